#include "calibration/widgets/itemmeasurefrm.h"

#include "calibration/itemmeasure.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/navtrees.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace kelvora {

namespace {

const QString StateColumn = QStringLiteral("维修检定状态");
const QString Unspecified = QStringLiteral("<未指定>");
const QString DeleteFailed = QStringLiteral("删除发生错误，请重新启动软件后重新操作！");

int depthOf(const QTreeWidgetItem* node)
{
    int depth = 0;
    for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

} // namespace

TFrm_ItemMeasure::TFrm_ItemMeasure(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemMeasure");
    FRightsFunction = QStringLiteral("计量器具检定校准");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具检定信息报表");
    FModuleName = QStringLiteral("器具检定");
    ADS_ItemMeasure.setParent(this);

    bbitemopation->setText(QStringLiteral("器具详情"));
    bbitemopation->setVisible(true);
    bbAdd->setText(QStringLiteral("增加检定"));
    bbEdit->setText(QStringLiteral("修改检定"));
    bbDel->setText(QStringLiteral("删除"));
    bbBatchDelete->setText(QStringLiteral("批量删除"));
    bbRefresh->setText(QStringLiteral("显示全部"));
    bbCopyAdd->setVisible(false);

    for (QAction* a : {bbAdd, bbEdit, bbDel, bbBatchDelete})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, &TFrm_ItemMeasure::bbAddClick);
    connect(bbEdit, &QAction::triggered, this, &TFrm_ItemMeasure::bbEditClick);
    connect(bbDel, &QAction::triggered, this, &TFrm_ItemMeasure::bbDelClick);
    connect(bbBatchDelete, &QAction::triggered, this, &TFrm_ItemMeasure::bbBatchDeleteClick);

    // The year and month of 录入日期 and the workflow states, in the free
    // row above the grid.
    auto* row = new QWidget(RzPanel5);
    row->setObjectName(QStringLiteral("Pan_State"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 0, 9, 0);
    RzComboBox1 = new QComboBox(row);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox2 = new QComboBox(row);
    RzComboBox2->setObjectName(QStringLiteral("RzComboBox2"));
    for (int m = 1; m <= 12; ++m)
        RzComboBox2->addItem(QString::number(m));
    RzComboBox2->addItem(ItemMeasureAllMonths);
    line->addWidget(new QLabel(QStringLiteral("录入年份："), row));
    line->addWidget(RzComboBox1);
    line->addWidget(new QLabel(QStringLiteral("录入月份："), row));
    line->addWidget(RzComboBox2);
    line->addSpacing(12);
    RG_State = new QButtonGroup(this);
    const QStringList captions = ItemMeasureStateCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], row);
        r->setObjectName(QStringLiteral("RB_State%1").arg(i));
        RG_State->addButton(r, i);
        line->addWidget(r);
    }
    RG_State->button(0)->setChecked(true);
    line->addStretch(1);
    auto* holder = new QHBoxLayout(RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(row);
    RzPanel5->show();
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this, [this] { RzComboBox1Change(); });
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this, [this] { RzComboBox1Change(); });
    connect(RG_State, &QButtonGroup::idClicked, this, [this] { RzComboBox1Change(); });
}

void TFrm_ItemMeasure::LoadOtherAttributeTree()
{
    FOtherItems = {QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                   QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                   QStringLiteral("检定分类")};
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
    AddItemKindBranch(TV_OtherOpation);
}

void TFrm_ItemMeasure::TV_OtherOpationClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    const int depth = depthOf(node);
    DataFilter part;
    if (node && depth == 3) {
        part = DataFilter::compare(QStringLiteral("计量器具种别"), DataFilter::Op::Equal,
                                   node->text(0));
    } else if (node && depth == 2) {
        // A record keeps its own result and place under the new names.
        QString column = node->parent()->text(0);
        if (column == QStringLiteral("检定结果"))
            column = QStringLiteral("新检定结果");
        else if (column == QStringLiteral("检定地点"))
            column = QStringLiteral("本次检定地点");
        part = node->text(0) == Unspecified
                   ? DataFilter::compare(column, DataFilter::Op::IsBlank)
                   : DataFilter::compare(column, DataFilter::Op::Equal, node->text(0));
    } else if (node && depth == 1) {
        return;
    }
    FFilterParts[1] = part;
    QString unused;
    try {
        ApplyFilter(unused);
    } catch (const std::exception&) {
    }
}

bool TFrm_ItemMeasure::RzComboBox1Change()
{
    const int month = RzComboBox2->currentText() == ItemMeasureAllMonths
                          ? 0
                          : RzComboBox2->currentText().toInt();
    try {
        QVariantList params;
        const QString sql =
            ItemMeasureStatement(ADS_ItemMeasure.connection(), std::max(0, RG_State->checkedId()),
                                 RzComboBox1->currentText().toInt(), month, params);
        ADS_ItemMeasure.close();
        ADS_ItemMeasure.setCommandText(sql, params);
        ADS_ItemMeasure.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("数据检索发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_ItemMeasure::bbAddClick()
{
    bbRefreshClick();
    ShowItemMeasureEdit(this, {}, DBGridEh1, false, false, true, 2,
                        QStringLiteral("增加检定记录"), &ADS_ItemMeasure);
    // The save writes its rows by key: read them back.
    try {
        ADS_ItemMeasure.close();
        ADS_ItemMeasure.open();
        ADS_ItemMeasure.last();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("数据检索发生异常，请重新启动软件后重试！"));
    }
}

void TFrm_ItemMeasure::bbEditClick()
{
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ADS_ItemMeasure.isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    for (int no : chosen)
        if (ADS_ItemMeasure.valueAt(no, StateColumn).toString() == QStringLiteral("检后待修")) {
            ShowMessageBox(
                QStringLiteral("您选择的数据存在检后待修的器具，不能执行批量修改！"));
            return;
        }
    ShowItemMeasureEdit(this, {}, DBGridEh1, true, true, false, 2,
                        QStringLiteral("修改检定记录"), &ADS_ItemMeasure);
    // The save rewrites the records by key; the list shows what is stored.
    ReloadList();
}

void TFrm_ItemMeasure::bbDelClick()
{
    DataSet& ds = ADS_ItemMeasure;
    if (!ds.isActive() || ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据！"));
        return;
    }
    const QString state = ds.text(StateColumn);
    if (!LoginMeasurePopedomFlag && state != QStringLiteral("待检")) {
        ShowMessageBox(QStringLiteral("您没有删除此数据的权限！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确实要删除您所选择计量器具吗？")))
        return;
    // Both questions come before the transaction: none waits on an answer.
    if (state != QStringLiteral("待检") && state != QStringLiteral("正在检定") &&
        !AskOkCancel(QStringLiteral(
            "此器具已经检定完毕，删除将会造成数据的不一致性，是否继续删除？")))
        return;
    const QVariant id = ds.value(ds.keyField());
    Savepoint part(ds.connection());
    try {
        DeleteCalibrationRecord(ds.connection(), id);
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(DeleteFailed);
        ReloadList();
        return;
    }
    ReloadList();
    ShowMessageBox(QStringLiteral("删除成功！"));
}

void TFrm_ItemMeasure::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemMeasure;
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ds.isActive() || chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据，批量删除操作，"
                                      "只能删除待检或者正在检定的器具！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral(
            "系统不会删除“检定完毕”和“检后待修”的器具，确实要删除您所选择计量器具吗？")))
        return;
    QVariantList ids;
    for (int no : chosen) {
        const QString state = ds.valueAt(no, StateColumn).toString();
        if (state != QStringLiteral("待检") && state != QStringLiteral("正在检定"))
            continue;
        if (!LoginMeasurePopedomFlag && state != QStringLiteral("待检"))
            continue;
        ids << ds.valueAt(no, ds.keyField());
    }
    Savepoint part(ds.connection());
    try {
        for (const QVariant& id : ids)
            DeleteCalibrationRecord(ds.connection(), id);
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(DeleteFailed);
        ReloadList();
        return;
    }
    ReloadList();
    ShowMessageBox(QStringLiteral("删除完成！"));
}

void ShowItemMeasure()
{
    ShowListWindow<TFrm_ItemMeasure>(QStringLiteral("计量器具检定"), 2, 1, [](TFrm_ItemMeasure& w) {
        const QDate today = Clock::today();
        {
            const QSignalBlocker yearBlock(w.RzComboBox1);
            const QSignalBlocker monthBlock(w.RzComboBox2);
            w.RzComboBox1->addItems(ItemMeasureYears(w.ADS_ItemMeasure.connection(), today.year()));
            w.RzComboBox1->setCurrentText(QString::number(today.year()));
            w.RzComboBox2->setCurrentText(QString::number(today.month()));
        }
        QVariantList params;
        w.ADS_ItemMeasure.setCommandText(ItemMeasureStatement(w.ADS_ItemMeasure.connection(), 0,
                                                              today.year(), today.month(), params),
                                         params);
        w.ADS_ItemMeasure.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemMeasure);
    });
}

} // namespace kelvora
