#include "calibration/widgets/itemrepairfrm.h"
#include "core/widgets/application.h"

#include "calibration/itemrepair.h"
#include "calibration/widgets/itemrepairedit.h"
#include "core/clock.h"
#include "core/recordpick.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/navtrees.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const QString kStateColumn = QStringLiteral("修理状态");
const QString kDeleteFailed = QStringLiteral("删除发生错误，请重新启动软件后重新操作！");
const QString kSearchFailed = QStringLiteral("数据检索发生异常，请重新启动软件后重试！");

} // namespace

TFrm_ItemRepair::TFrm_ItemRepair(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemRepair");
    FRightsFunction = QStringLiteral("计量器具修理");
    FDepartLevelField = QStringLiteral("修理部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具修理信息报表");
    FModuleName = QStringLiteral("修理库");
    ADS_ItemRepair.setParent(this);

    bbitemopation->setText(QStringLiteral("器具详情"));
    bbitemopation->setVisible(true);
    bbAdd->setText(QStringLiteral("增加"));
    bbEdit->setText(QStringLiteral("修改"));
    bbDel->setText(QStringLiteral("删除"));
    bbBatchDelete->setText(QStringLiteral("批量删除"));
    bbRefresh->setText(QStringLiteral("显示全部"));
    bbCopyAdd->setVisible(false);
    for (QAction* a : {bbAdd, bbEdit, bbDel, bbBatchDelete})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemRepair::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_ItemRepair::bbEditClick));
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_ItemRepair::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemRepair::bbBatchDeleteClick));

    const PeriodStateRow row = AddPeriodStateRow(this, QStringLiteral("修理"), RepairStateCaptions());
    RzComboBox1 = row.year;
    RzComboBox2 = row.month;
    RG_State = row.states;
    Pan_ItemInfo = AddInstrumentInfoPanel(this, &ADS_ItemRepair);

    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RG_State, &QButtonGroup::idClicked, this, Guarded([this] { RzComboBox1Change(); }));
}

void TFrm_ItemRepair::LoadOtherAttributeTree()
{
    FOtherItems = {QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                   QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                   QStringLiteral("存放地点"), QStringLiteral("修理前状态"),
                   QStringLiteral("修理后状态")};
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
    AddItemKindBranch(TV_OtherOpation);
}

void TFrm_ItemRepair::TV_OtherOpationClick()
{
    const QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    FFilterParts[1] = PickAttributePart(TreeNodeDepth(node),
                                        node && node->parent() ? node->parent()->text(0) : QString(),
                                        node ? node->text(0) : QString(), FFilterParts[1]);
    applyFilterSafely();
}

bool TFrm_ItemRepair::RzComboBox1Change()
{
    const int month =
        RzComboBox2->currentText() == QStringLiteral("全部") ? 0 : RzComboBox2->currentText().toInt();
    try {
        QVariantList params;
        const QString sql =
            RepairListStatement(ADS_ItemRepair.connection(), std::max(0, RG_State->checkedId()),
                                RzComboBox1->currentText().toInt(), month, params);
        ADS_ItemRepair.close();
        ADS_ItemRepair.setCommandText(sql, params);
        ADS_ItemRepair.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception&) {
        ShowMessageBox(kSearchFailed);
        return false;
    }
    return true;
}

void TFrm_ItemRepair::bbAddClick()
{
    bbRefreshClick();
    ShowItemRepairEdit(this, {}, DBGridEh1, false, false, true, 2, QStringLiteral("增加修理记录"),
                       &ADS_ItemRepair);
    try {
        ADS_ItemRepair.close();
        ADS_ItemRepair.open();
        ADS_ItemRepair.last();
    } catch (const std::exception&) {
        ShowMessageBox(kSearchFailed);
    }
}

void TFrm_ItemRepair::bbEditClick()
{
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ADS_ItemRepair.isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    for (int no : chosen)
        if (ADS_ItemRepair.valueAt(no, kStateColumn).toString() ==
            QString::fromUtf8(kRepairedToCheck)) {
            ShowMessageBox(QStringLiteral("您选择的数据存在修后待检的器具，不能执行批量修改！"));
            return;
        }
    ShowItemRepairEdit(this, {}, DBGridEh1, true, true, false, 2, QStringLiteral("修改修理记录"),
                       &ADS_ItemRepair);
    ReloadList();
}

void TFrm_ItemRepair::deleteRepairs(const QVariantList& ids)
{
    int deleted = 0;
    // The register, the calibration queue and the repair rows change
    // together or not at all.
    Savepoint part(ADS_ItemRepair.connection());
    try {
        for (const QVariant& id : ids)
            deleted += DeleteRepairRecord(ADS_ItemRepair.connection(), id) ? 1 : 0;
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(kDeleteFailed);
        ReloadList();
        return;
    }
    ReloadList();
    if (deleted > 0)
        ShowMessageBox(QStringLiteral("删除成功！"));
}

void TFrm_ItemRepair::bbDelClick()
{
    DataSet& ds = ADS_ItemRepair;
    if (!ds.isActive() || ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除您所选择计量器具吗？")))
        return;
    deleteRepairs({ds.value(QStringLiteral("ID"))});
}

void TFrm_ItemRepair::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemRepair;
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ds.isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除您所选择计量器具吗？")))
        return;
    QVariantList ids;
    for (int no : chosen)
        ids << ds.valueAt(no, QStringLiteral("ID"));
    deleteRepairs(ids);
}

void ShowItemRepair()
{
    ShowListWindow<TFrm_ItemRepair>(QStringLiteral("器具修理"), 2, 1, [](TFrm_ItemRepair& w) {
        const QDate today = Clock::today();
        {
            const QSignalBlocker yearBlock(w.RzComboBox1);
            const QSignalBlocker monthBlock(w.RzComboBox2);
            w.RzComboBox1->addItems(ListYears(today.year()));
            w.RzComboBox1->setCurrentText(QString::number(today.year()));
            w.RzComboBox2->setCurrentText(QString::number(today.month()));
        }
        QVariantList params;
        w.ADS_ItemRepair.setCommandText(RepairListStatement(w.ADS_ItemRepair.connection(), 0,
                                                            today.year(), today.month(), params),
                                        params);
        w.ADS_ItemRepair.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemRepair);
    });
}

} // namespace kelvora
