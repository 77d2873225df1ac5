#pragma once

#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/dialogframe.h"
#include "core/widgets/editorparts.h"

#include <QPointer>
#include <QSplitter>

#include <functional>

namespace kelvora {

// The base of the selection and display dialogs: a caption band, a white
// work area with an optional left panel, "确定 F5" and "取消&C". FResult is
// "-1" (cancelled) until a descendant sets it on confirmation.
class TFrm_BaseSelectDis : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_BaseSelectDis(QWidget* parent = nullptr);
    void FormCreate() override;

    virtual void SetDisplayMode(int mode);
    void SetDialogCaption(const QString& text);
    virtual void Btn_OKClick() {}
    virtual void Btn_CancelClick();

    QString FResult = QStringLiteral("-1");
    int FDisplayMode = 0;
    DialogFrame frame;
    QFrame* RzPanel5; // the left panel
    QSplitter* Splitter1;
    QFrame* clientArea; // right of the left panel

protected:
    bool FormKeyDown(QKeyEvent* event) override;
};

// The base of single-dataset edit dialogs with record navigation and
// "保存新增 F3", "确定 F5", "取消&C".
class TFrm_BaseEdit : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_BaseEdit(QWidget* parent = nullptr);
    virtual void Btn_OKClick() {}
    virtual void Btn_SaveAppClick() {}
    virtual void Btn_CancelClick();

    QPointer<DataSet> FDataSet;
    DialogFrame frame;

protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormClose() override;
};

// Finds the text for a table-driven lookup of an information editor: the
// field to return and the filter of the lookup's row. Empty when nothing
// was chosen. The pickers install the real one.
using InfoEditLookup = std::function<QString(const QString& returnField, const QString& filter)>;
InfoEditLookup& InfoEditLookupHook();

// A complete single-record editor: required fields, save, navigation, the
// symbol keypad and the table-driven lookup of its button edits.
class TFrm_BaseInfoEdit : public TFrm_BaseEdit
{
    Q_OBJECT
public:
    explicit TFrm_BaseInfoEdit(QWidget* parent = nullptr);
    void FormCreate() override;
    // Writes the required fields' labels in blue.
    void FormShow() override;

    // The second restyling pass, run by the show routine after creation.
    void ApplyInfoEditStyle();
    void InitNewRecord();
    bool CheckRequiredFields();
    bool SaveRecord(bool close);
    bool ConfirmLeaveRecord();

    void Btn_OKClick() override;
    void Btn_SaveAppClick() override;
    void TB_FirstClick();
    void TB_PriorClick();
    void TB_NextClick();
    void TB_LastClick();
    void SpeedButton1Click(const QString& symbol);
    void RzDBButtonEdit1ButtonClick(DbButtonEdit* sender);

    int FAnswer = 0;
    QStringList FRequiredFields;
    QFrame* RzPanel5; // the symbol keypad
    QList<QToolButton*> symbolButtons;
    QFrame* workArea; // right of the keypad

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveRecord(RecordMove move);
};

// "输入法设置": the input method edit controls start with.
class TFrm_IMESet : public TFrm_BaseInfoEdit
{
    Q_OBJECT
public:
    explicit TFrm_IMESet(QWidget* parent = nullptr);
    void FormCreate() override;
    void Btn_OKClick() override;
    void RzBitBtn1Click();

    DataSet DatasetMaster;
    DbComboBox* RzDBComboBox1;
    QPushButton* RzBitBtn1;
};

void ShowIMESet();

// The input methods this desktop offers, as their names.
QStringList InstalledInputMethods();

} // namespace kelvora
