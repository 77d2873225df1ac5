#include "register/widgets/itemmasterfrm.h"

#include "calibration/validdate.h"
#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/pinyin.h"
#include "core/transaction.h"
#include "core/utils.h"
#include "register/dictionary.h"
#include "register/itemmaster.h"
#include "register/itemrecord.h"
#include "register/widgets/itemmasteredit.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString AllInfo = QStringLiteral("所有信息");
const QString Unspecified = QStringLiteral("<未指定>");
const QString NumberColumn = QStringLiteral("计量器具编号");
const QString NameColumn = QStringLiteral("计量器具名称");
const QString RelatedQuestion =
    QStringLiteral("是否删除器具其他关联信息，如：修理信息、借用信息、检定信息、溯源信息等");
const QString RelatedFailed = QStringLiteral("删除操作发生异常错误，请重新启动软件后重试！");

bool AskYesNo(const QString& text)
{
    return ApplicationMessageBox(text, QStringLiteral("系统提示"), mb::YesNo + mb::IconQuestion) !=
           mb::IdNo;
}

// A related-rows delete that failed: told apart from the register's own.
struct RelatedDeleteFailed
{
};

} // namespace

TFrm_ItemMaster::TFrm_ItemMaster(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_ItemMaster");
    FRightsFunction = ItemMasterRightsFunction;
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    FReportTitle = QStringLiteral("器具台帐");
    FModuleName = QStringLiteral("器具库");
    ADS_ItemMaster.setParent(this);

    // The tool bar: the base's commands under this list's captions.
    bbitemopation->setText(QStringLiteral("溯源信息"));
    bbitemopation->setVisible(true);
    bbAdd->setText(QStringLiteral("增加器具"));
    bbCopyAdd->setVisible(true);
    bbEdit->setText(QStringLiteral("修改器具"));
    bbsort->setVisible(false);
    Btn_BatchCount->setText(QStringLiteral("批量计算有效日期"));
    Btn_BatchCount->setVisible(true);
    auto make = [this](QAction*& a, const char* name, const QString& caption, int code) {
        a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        SetCommandTag(a, code);
        return a;
    };
    make(bbBatchMenu, "bbBatchMenu", QStringLiteral("批量修改"), OpNone);
    make(bbBatchEditOther, "bbBatchEditOther", QStringLiteral("其他批量修改"), 10);
    make(bbPinyin, "bbPinyin", QStringLiteral("生成简码"), 12);
    make(bbPrintLedger, "bbPrintLedger", QStringLiteral("计量器具台账"), 23);
    make(bbLedgerShort, "bbLedgerShort", QStringLiteral("计量器具台账（精简）"), 24);
    make(bbLedgerShortEdit, "bbLedgerShortEdit", QStringLiteral("计量器具台账（精简）-设计"), 25);
    make(bbLedgerShort1, "bbLedgerShort1", QStringLiteral("计量器具台账（精简）1"), 26);
    make(bbLedgerShort1Edit, "bbLedgerShort1Edit", QStringLiteral("计量器具台账（精简）1-设计"),
         27);

    auto* batchMenu = new QMenu(this);
    batchMenu->addActions({bbBatchEdit, bbBatchEditOther, Btn_BatchCount});
    bbBatchMenu->setMenu(batchMenu);
    dxBarManager1->insertAction(bbBatchEdit, bbBatchMenu);
    dxBarManager1->removeAction(bbBatchEdit);
    dxBarManager1->removeAction(Btn_BatchCount);
    dxBarManager1->insertAction(bbDesktop, bbPinyin);
    auto* printMenu = new QMenu(this);
    printMenu->addActions({bbPreviewRep, bb_EditRep, bb_PrintSel, bbPrintLedger, bbLedgerShort,
                           bbLedgerShortEdit, bbLedgerShort1, bbLedgerShort1Edit});
    bbPrint->setMenu(printMenu);
    for (QAction* a : {bbBatchMenu, bbPrint})
        if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(a)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
    AdvPopupMenu1->insertAction(bbDesktop, bbBatchEditOther);
    AdvPopupMenu1->insertAction(bbDesktop, Btn_BatchCount);
    AdvPopupMenu1->insertAction(bbDesktop, bbPinyin);

    // The base's copy-add, delete and batch delete give way to this list's.
    disconnect(bbCopyAdd, &QAction::triggered, this, nullptr);
    disconnect(bbDel, &QAction::triggered, this, nullptr);
    disconnect(bbBatchDelete, &QAction::triggered, this, nullptr);
    disconnect(bbRefresh, &QAction::triggered, this, nullptr);
    disconnect(Btn_BatchCount, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, &TFrm_ItemMaster::bbAddClick);
    connect(bbEdit, &QAction::triggered, this, &TFrm_ItemMaster::bbEditClick);
    connect(bbCopyAdd, &QAction::triggered, this, &TFrm_ItemMaster::CopyAddClick);
    connect(bbDel, &QAction::triggered, this, &TFrm_ItemMaster::bbDelClick);
    connect(bbBatchDelete, &QAction::triggered, this, &TFrm_ItemMaster::BatchDeleteClick);
    connect(bbRefresh, &QAction::triggered, this, &TFrm_ItemMaster::ShowAllClick);
    connect(bbBatchMenu, &QAction::triggered, this, &TFrm_ItemMaster::BatchEditMenuClick);
    connect(bbBatchEditOther, &QAction::triggered, this, &TFrm_ItemMaster::BatchEditOtherClick);
    connect(Btn_BatchCount, &QAction::triggered, this, &TFrm_ItemMaster::BatchValidDateClick);
    connect(bbPinyin, &QAction::triggered, this, &TFrm_ItemMaster::PinyinClick);
    connect(bbPrintLedger, &QAction::triggered, this, &TFrm_BaseMaster::bbPrintClick);
    for (QAction* a : {bbLedgerShort, bbLedgerShortEdit, bbLedgerShort1, bbLedgerShort1Edit})
        connect(a, &QAction::triggered, this, [] { ShowMessageBox(NotYetProvidedText()); });

    // The workflow states beside the quick search, in a group of their own.
    // They take the free row above the grid, below the quick search: both in
    // one row would not fit the narrowest screen.
    Pan_State = new QWidget(RzPanel5);
    Pan_State->setObjectName(QStringLiteral("Pan_State"));
    auto* stateRow = new QHBoxLayout(Pan_State);
    stateRow->setContentsMargins(9, 0, 9, 0);
    RG_State = new QButtonGroup(this);
    const QStringList captions = QStringList{QStringLiteral("全部")} + ItemWorkflowRadioStates();
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], Pan_State);
        r->setObjectName(QStringLiteral("RB_State%1").arg(i));
        RG_State->addButton(r, i);
        stateRow->addWidget(r);
    }
    RG_State->button(1)->setChecked(true);
    Btn_MoreState = new QToolButton(Pan_State);
    Btn_MoreState->setObjectName(QStringLiteral("Btn_MoreState"));
    Btn_MoreState->setText(QStringLiteral("其他更多状态"));
    PM_MoreState = new QMenu(this);
    for (const QString& state : ItemWorkflowMoreStates())
        PM_MoreState->addAction(state)->setCheckable(true);
    stateRow->addWidget(Btn_MoreState);
    stateRow->addStretch(1);
    auto* stateHolder = new QHBoxLayout(RzPanel5);
    stateHolder->setContentsMargins(0, 0, 0, 0);
    stateHolder->addWidget(Pan_State);
    RzPanel5->show();
    connect(RG_State, &QButtonGroup::idClicked, this, &TFrm_ItemMaster::StateRadioClick);
    connect(Btn_MoreState, &QToolButton::clicked, this,
            [this] { PM_MoreState->popup(QCursor::pos()); });
    connect(PM_MoreState, &QMenu::triggered, this, &TFrm_ItemMaster::MoreStateClick);

    // The state tabs below the grid.
    TabSet_State = new QTabBar(DBGridEh1->parentWidget());
    TabSet_State->setObjectName(QStringLiteral("TabSet_State"));
    TabSet_State->setShape(QTabBar::RoundedSouth);
    TabSet_State->setExpanding(false);
    TabSet_State->addTab(AllInfo);
    TabSet_State->addTab(Unspecified);
    if (auto* column = qobject_cast<QVBoxLayout*>(DBGridEh1->parentWidget()->layout()))
        column->insertWidget(column->indexOf(DBGridEh1) + 1, TabSet_State);
    connect(TabSet_State, &QTabBar::currentChanged, this, &TFrm_ItemMaster::StateTabChange);
}

void TFrm_ItemMaster::FormCreate()
{
    TFrm_BaseMaster::FormCreate();
    if (DM) {
        const QSignalBlocker block(TabSet_State);
        for (const QString& state : DictionaryValuesOf(DM->Qry_Dic, QStringLiteral("状态")))
            TabSet_State->addTab(state);
    }
}

bool TFrm_ItemMaster::OpenList(const QString& workflowState)
{
    try {
        QVariantList params;
        const QString sql = ItemMasterStatement(FColumns, workflowState, params);
        ADS_ItemMaster.close();
        ADS_ItemMaster.setCommandText(sql, params);
        ADS_ItemMaster.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("数据查询发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_ItemMaster::clearMoreStates()
{
    for (QAction* a : PM_MoreState->actions())
        a->setChecked(false);
}

void TFrm_ItemMaster::StateRadioClick(int id)
{
    clearMoreStates();
    OpenList(id <= 0 ? QString() : RG_State->button(id)->text());
}

void TFrm_ItemMaster::MoreStateClick(QAction* item)
{
    clearMoreStates();
    item->setChecked(true);
    RG_State->setExclusive(false);
    for (QAbstractButton* b : RG_State->buttons())
        b->setChecked(false);
    RG_State->setExclusive(true);
    OpenList(WorkflowStateOfCaption(item->text()));
}

void TFrm_ItemMaster::StateTabChange(int index)
{
    FFilterParts[4] = index < 0 ? DataFilter() : ItemStateTabFilter(TabSet_State->tabText(index));
    QString unused;
    try {
        ApplyFilter(unused);
    } catch (...) {
    }
}

void TFrm_ItemMaster::ShowAllClick()
{
    bbRefreshClick();
    const QSignalBlocker block(TabSet_State);
    TabSet_State->setCurrentIndex(0);
}

// ---- add and modify -----------------------------------------------------------------

void TFrm_ItemMaster::editRow(bool add)
{
    const QString key = ADS_ItemMaster.keyField();
    DataSet row;
    try {
        if (add)
            row.setCommandText(QStringLiteral("select * from 器具库 where 1 = 0"));
        else
            row.setCommandText(QStringLiteral("select * from 器具库 where %1 = ?")
                                   .arg(TBast::IdentifierSql(key)),
                               {ADS_ItemMaster.value(key)});
        row.open();
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("读取数据失败，请重新启动软件后重试！"));
        return;
    }
    if (!add && row.isEmpty()) {
        // Deleted elsewhere meanwhile: the list follows the database.
        ReloadList();
        return;
    }
    QString result;
    EditItemMaster(this, &row, add ? QStringLiteral("增加计量器具") : QStringLiteral("修改计量器具"),
                   result, !add, add);
    if (result != QLatin1String("0") || row.isEmpty())
        return;
    try {
        ADS_ItemMaster.fetchRecord(row.value(key));
    } catch (const DbError&) {
        ReloadList(row.value(key));
    }
}

void TFrm_ItemMaster::bbAddClick()
{
    editRow(true);
}

void TFrm_ItemMaster::bbEditClick()
{
    if (!ADS_ItemMaster.isEmpty())
        editRow(false);
}

// ---- copy-add -----------------------------------------------------------------------

void TFrm_ItemMaster::CopyAddClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以复制的数据！"));
        return;
    }
    const QString key = ds.keyField();
    const QVariant fromId = ds.value(key);
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const QString name = ds.field(i).name;
        if (name.compare(key, Qt::CaseInsensitive) != 0)
            values << qMakePair(name, ds.value(name));
    }
    const QString number = NextAutoID(QStringLiteral("器具编号"), ds.connection());
    if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
        ShowMessageBox(ItemNumberFailureText(number));
        return;
    }
    Savepoint part(ds.connection());
    try {
        ds.append();
        for (const auto& [name, value] : values)
            ds.setValue(name, value);
        ds.setValue(NumberColumn, number);
        ds.setValue(QStringLiteral("维修检定状态"), QStringLiteral("正常"));
        ds.setValue(QStringLiteral("是否借出"), false);
        ds.post();
        // The columns the list does not hold: photo, long texts, loan data.
        CopyItemOtherColumns(ds.connection(), fromId, ds.value(key), FColumns);
        part.commit();
        WriteOperationLog(ItemCopyLogText(number, ds.text(NameColumn)));
    } catch (const DbError& e) {
        part.rollback();
        if (ds.isEditing())
            ds.cancel();
        else
            ReloadList(fromId); // the posted row was rolled back
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("复制增加失败，请重新启动软件后重试！"));
    } catch (const DataSetError& e) {
        part.rollback();
        if (ds.isEditing())
            ds.cancel();
        ShowMessageBox(e.text());
    }
}

// ---- delete -------------------------------------------------------------------------

void TFrm_ItemMaster::rereadAfterFailure()
{
    // What a rolled-back batch changed in memory comes back from the database.
    ReloadList();
}

void TFrm_ItemMaster::bbDelClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty())
        return;
    // Both questions come before the transaction: a cancel leaves none open
    // and no transaction waits on an answer.
    if (!AskOkCancel(QStringLiteral("确实要删除所选择的信息吗?")))
        return;
    const bool related = AskOkCancel(RelatedQuestion);
    const QString number = ds.text(NumberColumn);
    const QString name = ds.text(NameColumn);
    const QVariant id = ds.value(ds.keyField());
    Savepoint part(ds.connection());
    try {
        ds.remove();
        if (related) {
            try {
                DeleteItemRecords(ds.connection(), number);
            } catch (const DbError&) {
                throw RelatedDeleteFailed{};
            }
        }
        part.commit();
        WriteOperationLog(ItemDeleteLogText(false, number, name));
    } catch (const RelatedDeleteFailed&) {
        part.rollback();
        ShowMessageBox(RelatedFailed);
        ReloadList(id);
    } catch (const DbError& e) {
        part.rollback();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
        ReloadList(id);
    }
}

void TFrm_ItemMaster::BatchDeleteClick()
{
    DataSet& ds = ADS_ItemMaster;
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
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
    const bool related = AskOkCancel(RelatedQuestion);
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, ds.keyField());
    QStringList logs;
    // All of them or none: one transaction for the whole batch.
    Savepoint part(ds.connection());
    try {
        for (const QVariant& key : keys) {
            if (!ds.locate(ds.keyField(), key))
                continue;
            const QString number = ds.text(NumberColumn);
            logs << ItemDeleteLogText(true, number, ds.text(NameColumn));
            ds.remove();
            if (related) {
                try {
                    DeleteItemRecords(ds.connection(), number);
                } catch (const DbError&) {
                    throw RelatedDeleteFailed{};
                }
            }
        }
        part.commit();
        for (const QString& text : logs)
            WriteOperationLog(text);
        ShowMessageBox(QStringLiteral("删除成功！"));
    } catch (const RelatedDeleteFailed&) {
        part.rollback();
        ShowMessageBox(RelatedFailed);
        rereadAfterFailure();
    } catch (const DbError&) {
        part.rollback();
        ShowMessageBox(QStringLiteral("删除发生错误，请重新启动软件后重新操作！"));
        rereadAfterFailure();
    }
}

// ---- batch commands -----------------------------------------------------------------

void TFrm_ItemMaster::BatchEditMenuClick()
{
    // The group's own click is its first item that is shown.
    for (QAction* a : bbBatchMenu->menu()->actions())
        if (a->isVisible() && a->isEnabled()) {
            a->trigger();
            return;
        }
}

void TFrm_ItemMaster::BatchEditOtherClick()
{
    const int chosen = int(FMainGrid->selectedRecNos().size());
    if (chosen == 0) {
        ShowMessageBox(QStringLiteral("请选择要修改的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (chosen == 1) {
        ShowMessageBox(QStringLiteral("请选择大于一条数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    ShowMessageBox(NotYetProvidedText());
}

void TFrm_ItemMaster::BatchValidDateClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty())
        return;
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要计算的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    const bool several = chosen.size() > 1;
    if (several && !AskYesNo(QStringLiteral("确实要批量计算有效日期吗，计算后将不能恢复！")))
        return;
    const QString key = ds.keyField();
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, key);
    std::optional<Savepoint> part;
    if (several)
        part.emplace(ds.connection());
    bool complete = true; // the single row had every value the computation needs
    try {
        for (const QVariant& id : keys) {
            if (!ds.locate(key, id))
                continue;
            const QString cycle = ds.text(QStringLiteral("检定周期值")).trimmed();
            const QString unit = ds.text(QStringLiteral("检定周期单位")).trimmed();
            const QVariant start = ds.value(QStringLiteral("检定日期"));
            const QString regime = ds.text(QStringLiteral("确认间隔"));
            const QDate startDate = start.toDate();
            if (regime.isEmpty() || cycle.isEmpty() || unit.isEmpty() || !startDate.isValid()) {
                complete = false;
                continue;
            }
            if (!IsManagedRegime(regime))
                continue;
            bool whole = false;
            const int value = cycle.toInt(&whole);
            if (!whole)
                throw DataSetError(QStringLiteral("检定周期值"));
            const QDate valid = CalcValidDate(value, unit, startDate);
            if (!valid.isValid())
                continue;
            ds.edit();
            ds.setValue(QStringLiteral("有效日期"), QDateTime(valid, QTime(0, 0)));
            ds.post();
        }
        if (part)
            part->commit();
    } catch (const std::exception&) {
        // A database error, or a cycle value that is not a whole number.
        if (ds.isEditing())
            ds.cancel();
        if (part)
            part->rollback();
        ShowMessageBox(QStringLiteral("计算发生错误，请重新启动软件后重新操作！"));
        if (part)
            rereadAfterFailure();
        return;
    }
    if (several || complete)
        ShowMessageBox(QStringLiteral("有效期计算完成！"));
}

void TFrm_ItemMaster::PinyinClick()
{
    DataSet& ds = ADS_ItemMaster;
    if (ds.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以操作的数据！"));
        return;
    }
    // Only the chosen instruments, as the question says.
    const QList<int> chosen = FMainGrid->selectedRecNos();
    if (chosen.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要生成简码的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (!AskYesNo(QStringLiteral("确实要生成所选择器具的所有简码吗？")))
        return;
    const QString key = ds.keyField();
    QVariantList keys;
    for (int no : chosen)
        keys << ds.valueAt(no, key);
    Savepoint part(ds.connection());
    try {
        for (const QVariant& id : keys) {
            if (!ds.locate(key, id) || !ds.text(QStringLiteral("拼音简码")).isEmpty())
                continue;
            ds.edit();
            ds.setValue(QStringLiteral("拼音简码"),
                        GetPinyinCode(ds.text(NameColumn), PinyinUnknownMark, 255));
            ds.post();
        }
        part.commit();
        ShowMessageBox(QStringLiteral("批量生成简码成功！"));
    } catch (...) {
        if (ds.isEditing())
            ds.cancel();
        part.rollback();
        ShowMessageBox(QStringLiteral("批量生成简码发生错误，请重新启动软件后重新操作！"));
        rereadAfterFailure();
    }
}

// ---- show routine -------------------------------------------------------------------

void ShowItemMaster()
{
    ShowListWindow<TFrm_ItemMaster>(
        QStringLiteral("计量器具总台帐"), 2, 1, [](TFrm_ItemMaster& w) {
            w.FColumns = ItemMasterColumns(w.ADS_ItemMaster.connection());
            QVariantList params;
            w.ADS_ItemMaster.setCommandText(
                ItemMasterStatement(w.FColumns, QStringLiteral("正常"), params), params);
            w.ADS_ItemMaster.open();
            w.FModuleName = QStringLiteral("器具库");
            w.FReportTitle = QStringLiteral("器具台帐");
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_ItemMaster);
            w.PageControl_Search->setTabText(2, QStringLiteral("使用部门"));
        });
}

} // namespace kelvora
