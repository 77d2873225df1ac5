#include "calibration/widgets/itemmeasurefrm.h"
#include "core/widgets/application.h"

#include "calibration/itemmeasure.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "core/clock.h"
#include "core/recordpick.h"
#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/report.h"
#include "core/saverefused.h"
#include "core/transaction.h"
#include "core/widgets/reportview.h"
#include "core/widgets/navtrees.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

namespace kelvora {

namespace {

const QString StateColumn = QStringLiteral("维修检定状态");
const QString DeleteFailed = QStringLiteral("删除发生错误，请重新启动软件后重新操作！");

// The year and month boxes of 录入日期 in the free row above the grid; the
// caller adds what else the row holds and ends it.
QHBoxLayout* AddPeriodRow(TFrm_BaseMaster* list, QComboBox*& year, QComboBox*& month)
{
    auto* row = new QWidget(list->RzPanel5);
    row->setObjectName(QStringLiteral("Pan_State"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 0, 9, 0);
    year = new QComboBox(row);
    year->setObjectName(QStringLiteral("RzComboBox1"));
    month = new QComboBox(row);
    month->setObjectName(QStringLiteral("RzComboBox2"));
    for (int m = 1; m <= 12; ++m)
        month->addItem(QString::number(m));
    month->addItem(ItemMeasureAllMonths);
    line->addWidget(new QLabel(QStringLiteral("录入年份："), row));
    line->addWidget(year);
    line->addWidget(new QLabel(QStringLiteral("录入月份："), row));
    line->addWidget(month);
    auto* holder = new QHBoxLayout(list->RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(row);
    list->RzPanel5->show();
    return line;
}

// Sets the boxes to the years the data holds and today's year and month,
// without re-querying.
void PresetPeriod(QComboBox* year, QComboBox* month, const QSqlDatabase& db, const QDate& today)
{
    const QSignalBlocker yearBlock(year);
    const QSignalBlocker monthBlock(month);
    year->addItems(ItemMeasureYears(db, today.year()));
    year->setCurrentText(QString::number(today.year()));
    month->setCurrentText(QString::number(today.month()));
}

int MonthOf(const QComboBox* month)
{
    return month->currentText() == ItemMeasureAllMonths ? 0 : month->currentText().toInt();
}

// The other-attribute tree of both lists: the record's result, regime,
// place and kind of calibration, and the instrument kinds.
void LoadMeasureAttributeTree(TFrm_BaseMaster& list)
{
    list.FOtherItems = {QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                        QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                        QStringLiteral("检定分类")};
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           list.TV_OtherOpation, list.FOtherItems);
    AddItemKindBranch(list.TV_OtherOpation);
}

void MeasureAttributeClick(TFrm_BaseMaster& list)
{
    const QTreeWidgetItem* node = list.TV_OtherOpation->currentItem();
    // A record keeps its own result and place under the new names.
    QString column = node && node->parent() ? node->parent()->text(0) : QString();
    if (column == QStringLiteral("检定结果"))
        column = QStringLiteral("新检定结果");
    else if (column == QStringLiteral("检定地点"))
        column = QStringLiteral("本次检定地点");
    list.FFilterParts[1] = PickAttributePart(TreeNodeDepth(node), column,
                                             node ? node->text(0) : QString(), list.FFilterParts[1]);
    list.applyFilterSafely();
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
    ADS_ItemMeasure.setDisplayFormat(QStringLiteral("环境状态时间"), QStringLiteral("hh:mm:ss"));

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
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_ItemMeasure::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_ItemMeasure::bbEditClick));
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_ItemMeasure::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMeasure::bbBatchDeleteClick));

    // The year and month of 录入日期 and the workflow states, in the free
    // row above the grid.
    QHBoxLayout* line = AddPeriodRow(this, RzComboBox1, RzComboBox2);
    line->addSpacing(12);
    RG_State = new QButtonGroup(this);
    const QStringList captions = ItemMeasureStateCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], line->parentWidget());
        r->setObjectName(QStringLiteral("RB_State%1").arg(i));
        RG_State->addButton(r, i);
        line->addWidget(r);
    }
    RG_State->button(0)->setChecked(true);
    line->addStretch(1);

    // "打印" drops down the list's own report tools and the certificates.
    auto* printMenu = new QMenu(this);
    printMenu->addAction(bbPreviewRep);
    printMenu->addAction(bb_EditRep);
    printMenu->addAction(bb_PrintSel);
    printMenu->addSeparator();
    PM_Certificate = printMenu->addMenu(QStringLiteral("证书打印"));
    PM_Design = printMenu->addMenu(QStringLiteral("设计证书"));
    const QList<ItemMeasurePrint>& prints = ItemMeasurePrints();
    for (int i = 0; i < prints.size(); ++i) {
        QAction* print = PM_Certificate->addAction(prints[i].caption);
        print->setObjectName(QStringLiteral("bbCertificatePrint%1").arg(i + 1));
        SetCommandTag(print, OpPrint);
        connect(print, &QAction::triggered, this, Guarded([this, i] { PrintCertificate(i); }));
        FPrintActions << print;
        QAction* design = PM_Design->addAction(prints[i].designCaption);
        design->setObjectName(QStringLiteral("bbCertificateDesign%1").arg(i + 1));
        SetCommandTag(design, OpEditReport);
        connect(design, &QAction::triggered, this, Guarded([this, i] { DesignCertificate(i); }));
        FDesignActions << design;
    }
    disconnect(bbPrint, &QAction::triggered, this, nullptr);
    bbPrint->setMenu(printMenu);
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(bbPrint)))
        b->setPopupMode(QToolButton::InstantPopup);
    // The list's report is the grid's print preview.
    disconnect(bbPreviewRep, &QAction::triggered, this, nullptr);
    connect(bbPreviewRep, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbPrintClick));

    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RG_State, &QButtonGroup::idClicked, this, Guarded([this] { RzComboBox1Change(); }));
}

void TFrm_ItemMeasure::LoadOtherAttributeTree()
{
    LoadMeasureAttributeTree(*this);
}

void TFrm_ItemMeasure::TV_OtherOpationClick()
{
    MeasureAttributeClick(*this);
}

bool TFrm_ItemMeasure::RzComboBox1Change()
{
    try {
        QVariantList params;
        const QString sql = ItemMeasureStatement(
            ADS_ItemMeasure.connection(), std::max(0, RG_State->checkedId()),
            RzComboBox1->currentText().toInt(), MonthOf(RzComboBox2), params);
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
    // Without the calibration right only 待检 can be written: a record in
    // any other state is not his to change, as it is not his to delete.
    if (!LoginMeasurePopedomFlag)
        for (int no : chosen)
            if (ADS_ItemMeasure.valueAt(no, StateColumn).toString() != QStringLiteral("待检")) {
                ShowMessageBox(QStringLiteral("您没有修改此数据的权限！"));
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
    // The questions were asked of the state shown; the stored record must
    // still be in a state they cover.
    QStringList allowed{QStringLiteral("待检")};
    if (LoginMeasurePopedomFlag) {
        allowed << QStringLiteral("正在检定");
        if (!allowed.contains(state))
            allowed << state;
    }
    const QVariant id = ds.value(ds.keyField());
    if (!DeleteRecords(ds, {id}, allowed))
        return;
    ReloadList();
    ShowMessageBox(QStringLiteral("删除成功！"));
}

bool TFrm_ItemMeasure::DeleteRecords(DataSet& ds, const QVariantList& ids,
                                     const QStringList& allowed)
{
    Savepoint part(ds.connection());
    try {
        for (const QVariant& id : ids)
            DeleteCalibrationRecord(ds.connection(), id, true, allowed);
        part.commit();
    } catch (const SaveRefused& refused) {
        part.rollback();
        ShowMessageBox(refused.text());
        ReloadList();
        return false;
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(DeleteFailed);
        ReloadList();
        return false;
    }
    return true;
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
    // A record finished meanwhile fails the whole batch.
    const QStringList allowed =
        LoginMeasurePopedomFlag ? QStringList{QStringLiteral("待检"), QStringLiteral("正在检定")}
                                : QStringList{QStringLiteral("待检")};
    if (!DeleteRecords(ds, ids, allowed))
        return;
    ReloadList();
    ShowMessageBox(QStringLiteral("删除完成！"));
}

void ShowItemMeasure()
{
    ShowListWindow<TFrm_ItemMeasure>(QStringLiteral("计量器具检定"), 2, 1, [](TFrm_ItemMeasure& w) {
        const QDate today = Clock::today();
        PresetPeriod(w.RzComboBox1, w.RzComboBox2, w.ADS_ItemMeasure.connection(), today);
        QVariantList params;
        w.ADS_ItemMeasure.setCommandText(ItemMeasureStatement(w.ADS_ItemMeasure.connection(), 0,
                                                              today.year(), today.month(), params),
                                         params);
        w.ADS_ItemMeasure.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_ItemMeasure);
    });
}

TFrm_ItemCertificate::TFrm_ItemCertificate(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemMeasure");
    FRightsFunction = QStringLiteral("计量器具检定校准");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具检定信息报表");
    FModuleName = QStringLiteral("器具检定");
    ADS_ItemMeasure.setParent(this);
    ADS_ItemMeasure.setDisplayFormat(QStringLiteral("环境状态时间"), QStringLiteral("hh:mm:ss"));
    // The records are written by the calibration list: nothing to add or
    // modify here.
    bbAdd->setVisible(false);
    bbEdit->setVisible(false);
    bbCopyAdd->setVisible(false);
    for (QAction* a : {bbDel, bbBatchDelete})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbDel, &QAction::triggered, this, Guarded(this, &TFrm_ItemCertificate::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemCertificate::bbBatchDeleteClick));

    QHBoxLayout* line = AddPeriodRow(this, RzComboBox1, RzComboBox2);
    line->addStretch(1);
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
}

void TFrm_ItemCertificate::LoadOtherAttributeTree()
{
    LoadMeasureAttributeTree(*this);
}

void TFrm_ItemCertificate::TV_OtherOpationClick()
{
    MeasureAttributeClick(*this);
}

bool TFrm_ItemCertificate::RzComboBox1Change()
{
    try {
        QVariantList params;
        const QString sql =
            ItemCertificateStatement(ADS_ItemMeasure.connection(),
                                     RzComboBox1->currentText().toInt(), MonthOf(RzComboBox2), params);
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

// A finished calibration already returned its instrument to 正常, and the
// instrument may have moved on since: the register stays as it is.
void TFrm_ItemCertificate::bbDelClick()
{
    DataSet& ds = ADS_ItemMeasure;
    if (!ds.isActive() || ds.isEmpty())
        return;
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    const QVariant id = ds.value(ds.keyField());
    Savepoint part(ds.connection());
    try {
        DeleteCalibrationRecord(ds.connection(), id, false);
        part.commit();
    } catch (const std::exception&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
    }
    ReloadList();
}

void TFrm_ItemCertificate::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemMeasure;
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
    if (ApplicationMessageBox(QStringLiteral("确实要删除所选择的所有信息吗？"),
                              QStringLiteral("系统提示"), mb::YesNo + mb::IconQuestion) == mb::IdNo)
        return;
    QVariantList ids;
    for (int no : chosen)
        ids << ds.valueAt(no, ds.keyField());
    Savepoint part(ds.connection());
    try {
        for (const QVariant& id : ids)
            DeleteCalibrationRecord(ds.connection(), id, false);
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

void ShowItemCertificate()
{
    ShowListWindow<TFrm_ItemCertificate>(
        QStringLiteral("计量证书管理"), 2, 1, [](TFrm_ItemCertificate& w) {
            const QDate today = Clock::today();
            PresetPeriod(w.RzComboBox1, w.RzComboBox2, w.ADS_ItemMeasure.connection(), today);
            QVariantList params;
            w.ADS_ItemMeasure.setCommandText(
                ItemCertificateStatement(w.ADS_ItemMeasure.connection(), today.year(),
                                         today.month(), params),
                params);
            w.ADS_ItemMeasure.open();
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_ItemMeasure);
        });
}

void TFrm_ItemMeasure::PrintCertificate(int print)
{
    const ItemMeasurePrint& p = ItemMeasurePrints().at(print);
    DataSet& ds = ADS_ItemMeasure;
    if (p.withRecord && (!ds.isActive() || ds.isEmpty())) {
        ShowMessageBox(QStringLiteral("没有可以打印的数据"));
        return;
    }
    ReportTemplate report;
    try {
        report = p.withRecord ? ItemMeasureReport(ds.connection(), print,
                                                  ds.text(QStringLiteral("计量器具编号")),
                                                  ds.value(ds.keyField()))
                              : ItemMeasureReport(ds.connection(), print, QString(), QVariant());
    } catch (const std::exception&) {
        report = ReportTemplate();
    }
    if (!report.isValid()) {
        ShowMessageBox(QStringLiteral("检索检定数据发生异常，请稍后重试！"));
        return;
    }
    PreviewReport(report, this);
}

void TFrm_ItemMeasure::DesignCertificate(int print)
{
    DesignReport(ItemMeasurePrints().at(print).templateName, this);
}

} // namespace kelvora
