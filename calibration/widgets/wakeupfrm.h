#pragma once

#include "calibration/reminder.h"
#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <functional>

namespace kelvora {

// The new-notice editor opened with the instruments a WHERE text selects
// (owner, notice dataset, lines dataset, WHERE text; caption "增加检定通知",
// edit type 2); returns its status text. The notice windows install it;
// while it is empty "生成通知单" says that the function is not provided.
using NoticeFromConditionEditor = std::function<QString(
    QDialog* owner, DataSet* notices, DataSet* lines, const DataFilter& condition)>;
NoticeFromConditionEditor& WakeUpNoticeEditorHook();

// "工作提醒": the reminder items with their counts for a chosen date, the
// instruments of the chosen item, the item's lead changed in place, the
// items added, edited and deleted through TFrm_WakeUpEdit, and a
// calibration notice made from an item.
class TFrm_WakeUp : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_WakeUp(QWidget* parent = nullptr);

    // Builds the item tree for the base date (the first item current).
    // Throws DbError when the items cannot be read.
    void BuildTree();
    // Makes the node with the absolute index current (0 the root, 1 the
    // first item; beyond the last: the last) and runs the selection step.
    void SelectNode(int absoluteIndex);
    // Makes the item with the id current (the first item when it is gone).
    void SelectItem(const QString& id);
    // The selection step: the chosen item's instruments, lead and name.
    void TV_OtherOpationClick() override;
    void UpdateToolButtons() override;
    void GridDblClick() override;

    void RzDateTimePicker1Change(const QDate& date);
    void RzButton1Click();
    void bbAddClick();
    void bbEditClick();
    void bbDelClick() override;
    void bbcreatenoticeClick();

    // The item node that is current; nullptr on the root.
    const WakeupNode* CurrentItem() const;
    // The tree's items as built.
    const QList<WakeupNode>& Items() const { return FItems; }

    QDate FBaseDate;
    // The current item's expanded detail statement, without the scope.
    QString FExpandedDetail;
    // The node made current when the window shows (ShowWakeUp's index).
    int FInitialNode = 1;

    DataSet ADS_Wakeup;
    DataSet ADSPub;
    DataSet ADS_MeasureNotice;
    DataSet ADS_OutTime;

    QDateEdit* RzDateTimePicker1;
    QLabel* Label3;
    QWidget* RzPanel1;
    QSpinBox* RzSpinEdit1;
    QComboBox* RzComboBox1;
    QPushButton* RzButton1;
    QAction* bbcreatenotice;

    void FormCreate() override;

protected:
    void FormShow() override;

private:
    void openDetail(const QList<QSqlRecord>& rows);
    void setGridColumns();
    // Rebuilds the tree and makes the item with the id current again.
    void rebuildAndSelect(const QString& id);

    QList<WakeupNode> FItems;
    bool FShown = false;
};

// The reminder item editor: name, lead, table, date column, mail flag.
class TFrm_WakeUpEdit : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_WakeUpEdit(QWidget* parent = nullptr);

    void CheckBeforeSave(QString& result) override;
    void InitNewRecord(QString& result) override;
    void Edt_DateFieldButtonClick();

    DbEdit* Edt_Name;
    DbSpinEdit* SE_Lead;
    QComboBox* CB_Unit;
    DbEdit* Edt_Table;
    DbButtonEdit* Edt_DateField;
    DbCheckBox* CB_Mail;

protected:
    void RecordLoaded(bool adding) override;
};

// Opens the work reminders window with the node of that absolute index
// current (0 the root, 1 the first item). "0", or "-1" when it could not
// be created.
QString ShowWakeUp(int treeIndex);

// The reminder item editor's show routine; result is its status text.
void ShowWakeUpEdit(QDialog* owner, DataSet* dataSet, const QString& caption, QString& result,
                    bool editing, bool appending, int editType, const QStringList& requiredFields);

} // namespace kelvora
