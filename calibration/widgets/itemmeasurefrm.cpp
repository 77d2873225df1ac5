/*
 * Builds two record lists on one shared base: a calibration list that adds, edits, deletes and
 * prints records, and a certificate list that hides the add and edit commands but can still
 * delete. Both read the same dataset, since ADS_ItemMeasure is a second name for the base's
 * ADS_Records. A delete in the calibration list judges the state shown in the grid, asks its
 * questions, then passes the ids with the permitted states into one savepoint, where the stored
 * state decides; a reload follows. Printing and designing carry an index into ItemMeasurePrints()
 * from the menu action to the template.
 */
#include "calibration/widgets/itemmeasurefrm.h"
#include "core/widgets/application.h"

#include "calibration/itemmeasure.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/report.h"
#include "core/widgets/reportview.h"

#include <QToolButton>

namespace kelvora {

namespace {

// The checks below compare this column with literal captions, so a reworded state has to be
// changed in each comparison as well.
const QString StateColumn = QStringLiteral("维修检定状态");

} // namespace

TFrm_CalibrationList::TFrm_CalibrationList(const QStringList& states,
                                           StatementRoutine statement, QWidget* parent)
    : TFrm_InstrumentWorkflowList(QStringLiteral("录入"), states, statement, parent)
{
    FFormName = QStringLiteral("Frm_ItemMeasure");
    // Set here for both lists. Neither derived constructor changes it, so the certificate list
    // carries the same rights name as the calibration list.
    FRightsFunction = QStringLiteral("计量器具检定校准");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FReportTitle = QStringLiteral("器具检定信息报表");
    FModuleName = QStringLiteral("器具检定");
    // The editor keeps only a time of day in this field, with 1899-12-30 as the date part of a new
    // value, so the column leaves the date out.
    ADS_Records.setDisplayFormat(QStringLiteral("环境状态时间"), QStringLiteral("hh:mm:ss"));
}

QStringList TFrm_CalibrationList::YearItems(const QSqlDatabase& db, int currentYear) const
{
    return ItemMeasureYears(db, currentYear);
}

void TFrm_CalibrationList::LoadOtherAttributeTree()
{
    // 检定结果 and 检定地点 appear again as keys in TV_OtherOpationClick; renaming either here means
    // renaming it there too.
    LoadDictionaryAttributeTree({QStringLiteral("检定结果"), QStringLiteral("法制管理类别"),
                                 QStringLiteral("管理类别"), QStringLiteral("检定地点"),
                                 QStringLiteral("检定分类")});
}

void TFrm_CalibrationList::TV_OtherOpationClick()
{
    // A record keeps its own result and place under the new names.
    PickAttributeNode({{QStringLiteral("检定结果"), QStringLiteral("新检定结果")},
                       {QStringLiteral("检定地点"), QStringLiteral("本次检定地点")}});
}

TFrm_ItemMeasure::TFrm_ItemMeasure(QWidget* parent)
    : TFrm_CalibrationList(ItemMeasureStateCaptions(), &ItemMeasureStatement, parent)
{
    SetEditor(&ShowItemMeasureEdit, QStringLiteral("增加检定"), QStringLiteral("修改检定"),
              QStringLiteral("增加检定记录"), QStringLiteral("修改检定记录"));

    // "打印" drops down the list's own report tools and the certificates.
    auto* printMenu = new QMenu(this);
    printMenu->addAction(bbPreviewRep);
    printMenu->addAction(bb_EditRep);
    printMenu->addAction(bb_PrintSel);
    printMenu->addSeparator();
    PM_Certificate = printMenu->addMenu(QStringLiteral("证书打印"));
    PM_Design = printMenu->addMenu(QStringLiteral("设计证书"));
    const QList<ItemMeasurePrint>& prints = ItemMeasurePrints();
    // One print and one design action are appended per pass, so index i means the same print in
    // FPrintActions, FDesignActions and ItemMeasurePrints(). Object names count from 1: index 0
    // gives bbCertificatePrint1 and bbCertificateDesign1.
    for (int i = 0; i < prints.size(); ++i) {
        QAction* print = PM_Certificate->addAction(prints[i].caption);
        print->setObjectName(QStringLiteral("bbCertificatePrint%1").arg(i + 1));
        SetCommandTag(print, OpPrint);
        // The index is captured by value because the loop variable no longer exists when the
        // action fires.
        connect(print, &QAction::triggered, this, Guarded([this, i] { PrintCertificate(i); }));
        FPrintActions << print;
        QAction* design = PM_Design->addAction(prints[i].designCaption);
        design->setObjectName(QStringLiteral("bbCertificateDesign%1").arg(i + 1));
        SetCommandTag(design, OpEditReport);
        connect(design, &QAction::triggered, this, Guarded([this, i] { DesignCertificate(i); }));
        FDesignActions << design;
    }
    // The button now serves to open the menu, so its links to this list are cut; an inherited
    // print handler left connected could still run on a trigger.
    disconnect(bbPrint, &QAction::triggered, this, nullptr);
    bbPrint->setMenu(printMenu);
    // widgetForAction returns null when the action has no widget on the bar, and the cast does so
    // for a widget that is not a tool button.
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(bbPrint)))
        b->setPopupMode(QToolButton::InstantPopup);
    // The list's report is the grid's print preview.
    disconnect(bbPreviewRep, &QAction::triggered, this, nullptr);
    // connect adds to what is already connected, which is why the earlier links are removed first:
    // one click would otherwise run both handlers.
    connect(bbPreviewRep, &QAction::triggered, this, Guarded(this, &TFrm_BaseMaster::bbPrintClick));
}

// One unfit row refuses the whole choice. The check for 检后待修 comes first and applies to operators
// with the calibration right as well; the 待检 check concerns only those without it.
bool TFrm_ItemMeasure::MayEditChosen()
{
    const QList<int> chosen =
        ChosenRows(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
    if (chosen.isEmpty())
        return false;
    if (AnyRowHolds(chosen, StateColumn, QStringLiteral("检后待修"))) {
        ShowMessageBox(QStringLiteral("您选择的数据存在检后待修的器具，不能执行批量修改！"));
        return false;
    }
    // Without the calibration right only 待检 can be written: a record in
    // any other state is not his to change, as it is not his to delete.
    if (!LoginMeasurePopedomFlag)
        for (int no : chosen)
            if (ADS_ItemMeasure.valueAt(no, StateColumn).toString() != QStringLiteral("待检")) {
                ShowMessageBox(QStringLiteral("您没有修改此数据的权限！"));
                return false;
            }
    return true;
}

// Works on the dataset's current record, whereas the batch delete goes through the rows chosen in
// the grid.
void TFrm_ItemMeasure::bbDelClick()
{
    DataSet& ds = ADS_ItemMeasure;
    if (!ds.isActive() || ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据！"));
        return;
    }
    // Read once before the dialogs, so that the rights check, the second question and the list of
    // permitted states all judge the same value.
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
    // Example with the right: a shown state of 检后待修 gives the list 待检, 正在检定, 检后待修. A shown state
    // of 待检 leaves it at the first two, so a record that has reached 检后待修 since is refused: the
    // second question was not asked for it.
    if (LoginMeasurePopedomFlag) {
        allowed << QStringLiteral("正在检定");
        if (!allowed.contains(state))
            allowed << state;
    }
    if (!DeleteRecords({ds.value(ds.keyField())}, allowed))
        return;
    ReloadList();
    ShowMessageBox(QStringLiteral("删除成功！"));
}

bool TFrm_ItemMeasure::DeleteRecords(const QVariantList& ids, const QStringList& allowed)
{
    return DeleteInSavepoint([&] {
        // The true has the instrument put back to 正常 along with the delete; the certificate list
        // passes false to leave the register alone.
        for (const QVariant& id : ids)
            DeleteCalibrationRecord(ADS_ItemMeasure.connection(), id, true, allowed);
    });
}

void TFrm_ItemMeasure::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemMeasure;
    const QList<int> chosen = ChosenRows(
        QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据，批量删除操作，"
                       "只能删除待检或者正在检定的器具！"));
    if (chosen.isEmpty())
        return;
    if (!AskOkCancel(QStringLiteral(
            "系统不会删除“检定完毕”和“检后待修”的器具，确实要删除您所选择计量器具吗？")))
        return;
    QVariantList ids;
    // Rows that may not be deleted are skipped, not refused. Of two 待检, one 正在检定 and two 检后待修
    // rows, an operator with the calibration right deletes three and one without it deletes two.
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
    if (!DeleteRecords(ids, allowed))
        return;
    ReloadList();
    ShowMessageBox(QStringLiteral("删除完成！"));
}

void ShowItemMeasure()
{
    ShowWorkflowList<TFrm_ItemMeasure>(QStringLiteral("计量器具检定"));
}

// The certificates have no state buttons.
TFrm_ItemCertificate::TFrm_ItemCertificate(QWidget* parent)
    : TFrm_CalibrationList(
          {},
          [](const QSqlDatabase& db, int, int year, int month, QVariantList& params) {
              // The unnamed int of the routine's signature is not used, as this list is built with
              // no states to choose from.
              return ItemCertificateStatement(db, year, month, params);
          },
          parent)
{
    // The records are written by the calibration list: nothing to add or
    // modify here.
    bbAdd->setVisible(false);
    bbEdit->setVisible(false);
    bbCopyAdd->setVisible(false);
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
    // The lambda below holds the id by reference, which works because the delete runs before
    // DeleteInSavepoint returns its result.
    const QVariant id = ds.value(ds.keyField());
    if (DeleteInSavepoint([&] { DeleteCalibrationRecord(ds.connection(), id, false); },
                          QStringLiteral("删除失败，请重启软件后重试！")))
        ReloadList();
}

void TFrm_ItemCertificate::bbBatchDeleteClick()
{
    DataSet& ds = ADS_ItemMeasure;
    DeleteOneOrSeveral(
        QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"), ds.keyField(),
        [] {
            return ApplicationMessageBox(QStringLiteral("确实要删除所选择的所有信息吗？"),
                                         QStringLiteral("系统提示"),
                                         mb::YesNo + mb::IconQuestion) != mb::IdNo;
        },
        [this, &ds](const QVariantList& ids) {
            // All ids go through one savepoint, so the records are deleted together or not at all,
            // and the success message waits for that result.
            if (!DeleteInSavepoint([&] {
                    for (const QVariant& id : ids)
                        DeleteCalibrationRecord(ds.connection(), id, false);
                }))
                return;
            ReloadList();
            ShowMessageBox(QStringLiteral("删除成功！"));
        });
}

void ShowItemCertificate()
{
    ShowWorkflowList<TFrm_ItemCertificate>(QStringLiteral("计量证书管理"));
}

void TFrm_ItemMeasure::PrintCertificate(int print)
{
    // at() needs an index inside the table. The menu passes its own loop index, but the fixed
    // slots in the header pass 0 to 5, so the table must keep at least six entries for them.
    const ItemMeasurePrint& p = ItemMeasurePrints().at(print);
    DataSet& ds = ADS_ItemMeasure;
    // Only prints that show a record need a current row; the others go on even when the list is
    // empty.
    if (p.withRecord && (!ds.isActive() || ds.isEmpty())) {
        ShowMessageBox(QStringLiteral("没有可以打印的数据"));
        return;
    }
    ReportTemplate report;
    // An exception leaves an invalid template behind, so a thrown error and a template that came
    // back invalid end in the same message below.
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
    // The template is opened by name and no record is read, so designing also works while the list
    // is empty.
    DesignReport(ItemMeasurePrints().at(print).templateName, this);
}

} // namespace kelvora
