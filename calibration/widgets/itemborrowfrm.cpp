#include "calibration/widgets/itemborrowfrm.h"
#include "core/widgets/application.h"

#include "calibration/itemborrow.h"
#include "calibration/itemrepair.h"
#include "calibration/widgets/itemborrowedit.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/transaction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const QString kReturned = QStringLiteral("归还标志");
const QString kSearchFailed = QStringLiteral("数据检索发生异常，请重新启动软件后重试！");

bool IsReturned(const QVariant& value)
{
    return !value.isNull() && (value.metaType().id() == QMetaType::Bool ? value.toBool()
                                                                         : value.toInt() != 0);
}

bool AskYesNo(const QString& text)
{
    return ApplicationMessageBox(text, QStringLiteral("系统提示"), mb::YesNo + mb::IconQuestion) ==
           mb::IdYes;
}

} // namespace

TFrm_ItemBorrow::TFrm_ItemBorrow(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemBorrow");
    FRightsFunction = QStringLiteral("借用管理");
    FDepartLevelField = QStringLiteral("借用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具借用信息报表");
    FModuleName = QStringLiteral("器具借用");
    ADS_ItemBorrow.setParent(this);

    bbitemopation->setText(QStringLiteral("器具详情"));
    bbitemopation->setVisible(true);
    bbAdd->setText(QStringLiteral("增加借用"));
    bbEdit->setText(QStringLiteral("修改借用"));
    bbDel->setText(QStringLiteral("删除"));
    bbBatchDelete->setText(QStringLiteral("批量删除"));
    bbRefresh->setText(QStringLiteral("显示全部"));
    bbCopyAdd->setVisible(false);
    bbReturn = new QAction(QStringLiteral("器具归还"), this);
    bbReturn->setObjectName(QStringLiteral("bbReturn"));
    dxBarManager1->insertAction(bbDel, bbReturn);
    AdvPopupMenu1->insertAction(bbDel, bbReturn);
    for (QAction* a : {bbAdd, bbEdit, bbDel, bbBatchDelete})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemBorrow::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_ItemBorrow::bbEditClick));
    connect(bbReturn, &QAction::triggered, this, Guarded(this, &TFrm_ItemBorrow::bbReturnClick));
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_ItemBorrow::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemBorrow::bbBatchDeleteClick));

    const PeriodStateRow row = AddPeriodStateRow(this, QStringLiteral("借用"), LoanStateCaptions());
    RzComboBox1 = row.year;
    RzComboBox2 = row.month;
    RG_State = row.states;
    Pan_ItemInfo = AddInstrumentInfoPanel(this, &ADS_ItemBorrow);

    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RG_State, &QButtonGroup::idClicked, this, Guarded([this] { RzComboBox1Change(); }));
}

bool TFrm_ItemBorrow::RzComboBox1Change()
{
    const int month =
        RzComboBox2->currentText() == QStringLiteral("全部") ? 0 : RzComboBox2->currentText().toInt();
    try {
        QVariantList params;
        const QString sql =
            LoanListStatement(ADS_ItemBorrow.connection(), std::max(0, RG_State->checkedId()),
                              RzComboBox1->currentText().toInt(), month, params);
        ADS_ItemBorrow.close();
        ADS_ItemBorrow.setCommandText(sql, params);
        ADS_ItemBorrow.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception&) {
        ShowMessageBox(kSearchFailed);
        return false;
    }
    return true;
}

void TFrm_ItemBorrow::bbAddClick()
{
    bbRefreshClick();
    ShowItemBorrowEdit(this, {QStringLiteral("借用人员"), QStringLiteral("使用人员")}, DBGridEh1,
                       false, false, true, 2, QStringLiteral("增加借用记录"), &ADS_ItemBorrow);
    try {
        ADS_ItemBorrow.close();
        ADS_ItemBorrow.open();
        ADS_ItemBorrow.last();
    } catch (const std::exception&) {
        ShowMessageBox(kSearchFailed);
    }
}

void TFrm_ItemBorrow::bbEditClick()
{
    ShowItemBorrowEdit(this, {QStringLiteral("借用人员"), QStringLiteral("使用人员")}, DBGridEh1,
                       true, true, false, 2, QStringLiteral("修改借用记录"), &ADS_ItemBorrow);
    ReloadList();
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
        if (ReturnLoan(ds.connection(), id) != LoanReturn::Returned) {
            part.rollback();
            ReloadList();
            ShowMessageBox(QStringLiteral("此器具已归还，不能重复归还！"));
            return;
        }
    } catch (const DbError& e) {
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("归还失败，请重新启动软件后重试！"));
        return;
    }
    try {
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
    int deleted = 0;
    Savepoint part(ADS_ItemBorrow.connection());
    try {
        deleted = DeleteReturnedLoans(ADS_ItemBorrow.connection(), ids);
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除发生错误，请重新启动软件后重新操作！"));
        ReloadList();
        return;
    }
    ReloadList();
    ShowMessageBox(deleted > 0 ? QStringLiteral("删除成功！") : QStringLiteral("未归还器具不能删除！"));
}

void TFrm_ItemBorrow::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemBorrow;
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ds.isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (chosen.size() == 1) {
        ds.moveTo(chosen.first());
        bbDelClick();
        return;
    }
    if (!AskYesNo(QStringLiteral("确实要删除所选择的所有信息吗？")))
        return;
    QVariantList ids;
    for (int no : chosen)
        ids << ds.valueAt(no, QStringLiteral("ID"));
    deleteLoans(ids);
}

void ShowItemBorrow()
{
    ShowListWindow<TFrm_ItemBorrow>(QStringLiteral("器具借用"), 2, 1, [](TFrm_ItemBorrow& w) {
        const QDate today = Clock::today();
        {
            const QSignalBlocker yearBlock(w.RzComboBox1);
            const QSignalBlocker monthBlock(w.RzComboBox2);
            w.RzComboBox1->addItems(ListYears(today.year()));
            w.RzComboBox1->setCurrentText(QString::number(today.year()));
            w.RzComboBox2->setCurrentText(QString::number(today.month()));
        }
        QVariantList params;
        w.ADS_ItemBorrow.setCommandText(LoanListStatement(w.ADS_ItemBorrow.connection(), 0,
                                                          today.year(), today.month(), params),
                                        params);
        w.ADS_ItemBorrow.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemBorrow);
    });
}

} // namespace kelvora
