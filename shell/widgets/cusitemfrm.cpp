/*
 * Lists the user-defined items and edits one at a time, keeping the real database column in step
 * with the item's row. Add and edit both go through ShowCusItemEdit, whose editor creates or
 * updates the column in CheckBeforeSave and reports "0" or "-1"; on "0" the list is read again.
 * Delete does not use the editor: it looks for reminders that use the column, asks, drops the
 * column and reloads. Each path handles its database errors by showing a message.
 */
#include "shell/widgets/cusitemfrm.h"
#include "core/widgets/application.h"

#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "shell/customitem.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString ItemsTable = QStringLiteral("自定义项目");
const QString NameField = QStringLiteral("名称");
const QString TypeField = QStringLiteral("数据类型");
const QString RequiredField = QStringLiteral("是否必输项");
// The real column behind an item. It is filled with the item's name on adding and then used to
// find the column for update and delete, because 名称 can be edited later.
const QString ColumnField = QStringLiteral("实际字段");

} // namespace

// ---- the item list ----------------------------------------------------------------

TFrm_CusItem::TFrm_CusItem(QWidget* parent) : TFrm_BaseMaster(parent)
{
    // 增加, 修改, 删除, 关闭 only.
    for (QAction* a : dxBarManager1->actions())
        if (a != bbAdd && a != bbEdit && a != bbDel && a != bbExit && !a->isSeparator())
            a->setVisible(false);
    TidyToolBar();
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_CusItem::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_CusItem::bbEditClick));
    // Only sets the query; ShowCusItem opens it once the window exists.
    ADS_CusItem.setCommandText(QStringLiteral("select * from 自定义项目 order by id"));

    auto* note = new QVBoxLayout(RzPanel5);
    note->setContentsMargins(8, 4, 8, 4);
    Lab_Note = new QLabel(QStringLiteral("如果您的器具台账中需要特殊的项目信息，您可以在此处新增、"
                                         "修改数据后，\n\n将出现在器具台账的自定义页面中"),
                          RzPanel5);
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    Lab_Note->setWordWrap(true);
    note->addWidget(Lab_Note);
    RzPanel5->show();
}

void TFrm_CusItem::bbAddClick()
{
    ShowCusItemEdit(this, &ADS_CusItem, windowTitle(), false, true, {NameField, TypeField});
}

void TFrm_CusItem::bbEditClick()
{
    if (ADS_CusItem.isEmpty())
        return;
    ShowCusItemEdit(this, &ADS_CusItem, windowTitle(), true, false, {NameField, TypeField});
}

void TFrm_CusItem::bbDelClick()
{
    if (ADS_CusItem.isEmpty())
        return;
    // The real column, not the caption: after a rename the caption no longer has to match it.
    const QString column = ADS_CusItem.text(ColumnField).trimmed();
    try {
        // A column that reminders use is not dropped; the message names them. If this lookup
        // itself fails the deletion stops too, since it is then unknown whether a reminder needs
        // the column.
        const QStringList reminders = RemindersUsingColumn(ADS_CusItem.connection(), column);
        if (!reminders.isEmpty()) {
            ShowMessageBox(CustomUsedByRemindersText(column, reminders));
            return;
        }
    } catch (const DbError&) {
        ShowMessageBox(CustomDeleteFailedText());
        return;
    }
    if (!AskOkCancel(CustomDeleteQuestion(column)))
        return;
    try {
        DropCustomColumn(ADS_CusItem.connection(), column);
    } catch (const std::exception&) {
        ShowMessageBox(CustomDeleteFailedText());
        return;
    }
    ReloadList();
}

void ShowCusItem()
{
    // The dataset is closed before it is opened, so the query runs afresh, and it is open before
    // it becomes the window's main dataset.
    ShowListWindow<TFrm_CusItem>(ItemsTable, 0, 0, [](TFrm_CusItem& w) {
        w.ADS_CusItem.close();
        w.ADS_CusItem.open();
        w.FModuleName = ItemsTable;
        w.FReportTitle = ItemsTable;
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_CusItem);
    });
}

// ---- the item editor ----------------------------------------------------------------

TFrm_CusItemEdit::TFrm_CusItemEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    RzGroupBoxDefault->setTitle(ItemsTable);
    auto* form = new QFormLayout(RzGroupBoxDefault);
    Edt_Name = new DbEdit(RzGroupBoxDefault);
    Edt_Name->setObjectName(QStringLiteral("Edt_Name"));
    CB_Type = new DbComboBox(RzGroupBoxDefault);
    CB_Type->setObjectName(QStringLiteral("CB_Type"));
    // The refill function lets the box fetch the types again later; setChoices fills it for the
    // first showing.
    CB_Type->setRefill([] { return CustomItemTypes(); });
    CB_Type->setChoices(CustomItemTypes());
    CB_Required = new DbCheckBox(QStringLiteral("是否必输项"), RzGroupBoxDefault);
    CB_Required->setObjectName(QStringLiteral("CB_Required"));
    // Hidden but still bound to the record, so the flag has a control without being offered to the
    // operator.
    CB_Required->hide();
    // Both are required: blue labels.
    for (const auto& [text, field] : {std::pair<QString, QWidget*>{QStringLiteral("名称："), Edt_Name},
                                      {QStringLiteral("数据类型："), CB_Type}}) {
        auto* l = new QLabel(text, RzGroupBoxDefault);
        l->setStyleSheet(QStringLiteral("color: blue;"));
        form->addRow(l, field);
    }
    FFirstControl = Edt_Name;
    // Must come after the three controls are created, as it calls bind on each of them.
    bindControls();
    resize(420, 220);
}

void TFrm_CusItemEdit::bindControls()
{
    Edt_Name->bind(&DS_BaseMasterEdit, NameField);
    CB_Type->bind(&DS_BaseMasterEdit, TypeField);
    CB_Required->bind(&DS_BaseMasterEdit, RequiredField);
}

void TFrm_CusItemEdit::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    // The column's type is fixed once the item exists.
    CB_Type->setEnabled(adding);
}

void TFrm_CusItemEdit::CheckBeforeSave(QString& result)
{
    // Refusal is the starting answer, so every early return below leaves "-1"; only the last line
    // turns it into "0".
    result = QStringLiteral("-1");
    if (CheckRequiredFields() || !FDataSet)
        return;
    const QSqlDatabase db = connection();
    const QString name = FDataSet->text(NameField);
    const QString type = FDataSet->text(TypeField);
    try {
        if (IsNewRecord()) {
            // Both refusals return with the editor still open, so the operator can type another
            // name.
            switch (CheckNewCustomColumn(db, name)) {
            case CustomNameProblem::None:
                break;
            case CustomNameProblem::Taken:
                ShowMessageBox(CustomDuplicateText());
                return;
            case CustomNameProblem::Empty:
            case CustomNameProblem::Invalid:
                ShowMessageBox(CustomInvalidNameText());
                return;
            }
            const bool required = FDataSet->value(RequiredField).toBool();
            AddCustomColumn(db, DM->Bast1, name, type, required);
            // Set only after AddCustomColumn succeeded, so the row does not name a column that was
            // not created. An item added as "产地" gets 实际字段 "产地"; if it is later renamed "原产地", the
            // update branch still looks it up as "产地".
            FDataSet->setValue(ColumnField, name);
        } else {
            UpdateCustomColumn(db, FDataSet->text(ColumnField).trimmed(), name, type);
        }
    } catch (const DbError& e) {
        // A duplicate can be mended by another name, so the editor stays open. Other errors close
        // it, with the result still "-1".
        if (ClassifyDBError(e.error, e.kind) == DbErrorClass::Duplicate) {
            ShowMessageBox(CustomDuplicateText());
            return;
        }
        ShowMessageBox(CustomAlterFailedText());
        Close();
        return;
    } catch (const std::exception&) {
        ShowMessageBox(CustomAlterFailedText());
        Close();
        return;
    }
    result = QStringLiteral("0");
}

QString ShowCusItemEdit(TFrm_CusItem* list, DataSet* dataSet, const QString& caption, bool edit,
                        bool append, const QStringList& requiredFields)
{
    // Only edit without append opens the current record: add passes (false, true) and gives true,
    // edit passes (true, false) and gives false.
    const bool adding = append || !edit;
    const QString result =
        ShowRecordEditor<TFrm_CusItemEdit>(list, caption, 2, dataSet, requiredFields, adding);
    // Reloads only after a successful save; a null list is allowed and just skips the reload.
    if (list && result == QLatin1String("0"))
        list->ReloadList();
    return result;
}

} // namespace kelvora
