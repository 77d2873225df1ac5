#pragma once

#include "core/widgets/baseform.h"
#include "register/batchedit.h"

#include <QList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTableView;

namespace kelvora {

class DataSet;

// The batch attribute change of the register list: one attribute of every
// chosen row, or their regime and cycle, changed in one pass.
class TFrm_PubBatchEditOther : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_PubBatchEditOther(QWidget* parent = nullptr);

    // The list's dataset and the chosen rows' keys.
    void SetSource(DataSet* dataSet, const QVariantList& keys);
    // Fills the state list with an empty entry and the dictionary's states.
    void RefillStates();
    // What the window would apply now.
    BatchChoice CurrentChoice() const;
    // True when a database failure asks the list to close.
    bool ListMustClose() const { return m_listMustClose; }

    QList<QRadioButton*> Radios;  // the nine choices, in order
    QList<QLineEdit*> PickBoxes;  // the seven picker boxes
    QComboBox* CB_State = nullptr;
    QComboBox* CB_Regime = nullptr;
    QComboBox* CB_CycleValue = nullptr;
    QComboBox* CB_CycleUnit = nullptr;
    QDateEdit* DE_Check = nullptr;
    QDateEdit* DE_Valid = nullptr;
    QCheckBox* CK_Dates = nullptr;
    QProgressBar* Gauge = nullptr;
    QStringList Remembered;

public Q_SLOTS:
    void OkClick();
    void reject() override;

private:
    void radioChosen(int index);
    void pick(int index);
    void regimeChanged();
    void cycleChanged();
    QDate boxDate(QDateEdit* box) const;
    void setBoxDate(QDateEdit* box, const QDate& date);

    DataSet* m_ds = nullptr;
    QVariantList m_keys;
    bool m_running = false;
    bool m_listMustClose = false;
};

// Opens the window modally over the list's dataset and chosen rows. True
// when a database failure asks the list to close.
bool ShowBatchEditOther(QWidget* owner, DataSet& dataSet, const QVariantList& keys);

} // namespace kelvora
