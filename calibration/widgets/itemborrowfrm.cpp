/*
 * Shows the loan list and lets the operator add, change, return and delete loans. The constructor
 * gives the base list its texts, rights name and loan editor, and puts a return command in front
 * of delete. A return closes the loan and restores the register row inside one savepoint, so a
 * failure in either step undoes both. Rows on screen can be older than the database, so the
 * returned flag read from them is only a first check, and the list is reloaded after a change.
 */
#include "calibration/widgets/itemborrowfrm.h"
#include "core/widgets/application.h"

#include "calibration/itemborrow.h"
#include "calibration/widgets/itemborrowedit.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/transaction.h"

namespace kelvora {

namespace {

const QString kReturned = QStringLiteral("归还标志");

// A null flag counts as not returned. A Bool is read directly and other types as an integer, so 0
// is open and 1 or -1 is returned.
bool IsReturned(const QVariant& value)
{
    return !value.isNull() && (value.metaType().id() == QMetaType::Bool ? value.toBool()
                                                                         : value.toInt() != 0);
}

} // namespace

TFrm_ItemBorrow::TFrm_ItemBorrow(QWidget* parent)
    : TFrm_InstrumentWorkflowList(QStringLiteral("借用"), LoanStateCaptions(), &LoanListStatement,
                                  parent)
{
    FFormName = QStringLiteral("Frm_ItemBorrow");
    FRightsFunction = QStringLiteral("借用管理");
    FDepartLevelField = QStringLiteral("借用部门层次编号");
    FReportTitle = QStringLiteral("器具借用信息报表");
    FModuleName = QStringLiteral("器具借用");

    SetEditor(&ShowItemBorrowEdit, QStringLiteral("增加借用"), QStringLiteral("修改借用"),
              QStringLiteral("增加借用记录"), QStringLiteral("修改借用记录"),
              {QStringLiteral("借用人员"), QStringLiteral("使用人员"), QStringLiteral("借用部门")});
    bbReturn = new QAction(QStringLiteral("器具归还"), this);
    bbReturn->setObjectName(QStringLiteral("bbReturn"));
    dxBarManager1->insertAction(bbDel, bbReturn);
    AdvPopupMenu1->insertAction(bbDel, bbReturn);
    connect(bbReturn, &QAction::triggered, this, Guarded(this, &TFrm_ItemBorrow::bbReturnClick));

    Pan_ItemInfo = AddInstrumentInfoPanel(this, &ADS_Records);
}

void TFrm_ItemBorrow::bbReturnClick()
{
    DataSet& ds = ADS_ItemBorrow;
    if (!ds.isActive() || ds.isEmpty())
        return;
    if (IsReturned(ds.value(kReturned))) {
        ShowMessageBox(QStringLiteral("此器具已归还，不能重复归还！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要归还此器具吗？")))
        return;
    const QVariant id = ds.value(QStringLiteral("ID"));
    // The loan and the register row change together or not at all.
    Savepoint part(ds.connection());
    try {
        // The row passed the check above, yet the loan may have been returned elsewhere since the
        // list was loaded. The result of ReturnLoan decides; reloading then brings the list up to
        // date before the message.
        if (ReturnLoan(ds.connection(), id) != LoanReturn::Returned) {
            part.rollback();
            ReloadList();
            ShowMessageBox(QStringLiteral("此器具已归还，不能重复归还！"));
            return;
        }
    } catch (const DbError& e) {
        // Roll back before a message box opens, so the transaction does not stay open while the
        // operator reads it.
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("归还失败，请重新启动软件后重试！"));
        return;
    }
    try {
        // The loan is already marked returned here but not committed. If this step throws, the
        // rollback takes that mark back too, and the form closes.
        RestoreLoanedInstrument(ds.connection(), id);
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("状态更新失败，请重启软件后重试！"));
        Close();
        return;
    }
    ReloadList();
    ShowMessageBox(QStringLiteral("归还成功！"));
}

void TFrm_ItemBorrow::bbDelClick()
{
    DataSet& ds = ADS_ItemBorrow;
    if (!ds.isActive() || ds.isEmpty())
        return;
    if (!IsReturned(ds.value(kReturned))) {
        ShowMessageBox(QStringLiteral("未归还器具不能删除！"));
        return;
    }
    TFrm_BaseMaster::bbDelClick();
}

void TFrm_ItemBorrow::deleteLoans(const QVariantList& ids)
{
    // Filled inside the savepoint through the reference capture. Zero after a successful run means
    // that no loan among ids was deleted, which gets the refusal text.
    int deleted = 0;
    if (!DeleteInSavepoint([&] { deleted = DeleteReturnedLoans(ADS_ItemBorrow.connection(), ids); }))
        return;
    ReloadList();
    ShowMessageBox(deleted > 0 ? QStringLiteral("删除成功！") : QStringLiteral("未归还器具不能删除！"));
}

void TFrm_ItemBorrow::bbBatchDeleteClick()
{
    DeleteOneOrSeveral(
        QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"), QStringLiteral("ID"),
        [] {
            return ApplicationMessageBox(QStringLiteral("确实要删除所选择的所有信息吗？"),
                                         QStringLiteral("系统提示"),
                                         mb::YesNo + mb::IconQuestion) == mb::IdYes;
        },
        [this](const QVariantList& ids) { deleteLoans(ids); });
}

void ShowItemBorrow()
{
    ShowWorkflowList<TFrm_ItemBorrow>(QStringLiteral("器具借用"));
}

} // namespace kelvora
