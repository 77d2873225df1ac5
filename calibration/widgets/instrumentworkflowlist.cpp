/*
 * Runs the list window shared by the instrument workflow lists: a change of year, month or state
 * asks the list's statement routine for SQL and parameters, re-opens ADS_Records on them and
 * applies the window's filter again. Adding, modifying and deleting work on that one dataset and
 * the rows chosen in DBGridEh1, and the list is read again after the editor returns or a guarded
 * delete fails. SetEditor has to run before add or modify can be used, since both call the routine
 * it stores. OpenCurrentPeriod makes the first query itself, without going through the change
 * handler.
 */
#include "calibration/widgets/instrumentworkflowlist.h"

#include "calibration/itemrepair.h"
#include "calibration/widgets/instrumentlist.h"
#include "core/clock.h"
#include "core/errorlog.h"
#include "core/messages.h"
#include "core/recordpick.h"
#include "core/saverefused.h"
#include "core/transaction.h"
#include "core/widgets/application.h"
#include "core/widgets/navtrees.h"

#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace kelvora {

namespace {

const QString kSearchFailed = QStringLiteral("数据检索发生异常，请重新启动软件后重试！");

} // namespace

TFrm_InstrumentWorkflowList::TFrm_InstrumentWorkflowList(const QString& kind,
                                                         const QStringList& states,
                                                         StatementRoutine statement,
                                                         QWidget* parent)
    : TFrm_BaseMaster(parent), FStatement(statement)
{
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    // The dataset is a member, so it is destroyed before the QObject base deletes its children;
    // the parent link does not lead to a second delete.
    ADS_Records.setParent(this);
    // Drops the connections the base made from these actions to this window; otherwise one click
    // would run the base's delete as well as the list's own.
    for (QAction* a : {bbDel, bbBatchDelete})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbDel, &QAction::triggered, this,
            Guarded(this, &TFrm_InstrumentWorkflowList::bbDelClick));
    connect(bbBatchDelete, &QAction::triggered, this,
            Guarded(this, &TFrm_InstrumentWorkflowList::bbBatchDeleteClick));

    const PeriodStateRow row = AddPeriodStateRow(this, kind, states);
    RzComboBox1 = row.year;
    RzComboBox2 = row.month;
    RG_State = row.states;
    // Year, month and state share one re-query, so setting two of them in code without blocking
    // signals runs the statement twice.
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    if (RG_State)
        connect(RG_State, &QButtonGroup::idClicked, this, Guarded([this] { RzComboBox1Change(); }));
}

QStringList TFrm_InstrumentWorkflowList::YearItems(const QSqlDatabase&, int currentYear) const
{
    return ListYears(currentYear);
}

void TFrm_InstrumentWorkflowList::SetEditor(EditorRoutine editor, const QString& addText,
                                            const QString& editText, const QString& addCaption,
                                            const QString& editCaption,
                                            const QStringList& requiredFields)
{
    FEditor = editor;
    FAddCaption = addCaption;
    FEditCaption = editCaption;
    FEditorFields = requiredFields;
    bbitemopation->setText(QStringLiteral("器具详情"));
    bbitemopation->setVisible(true);
    bbAdd->setText(addText);
    bbEdit->setText(editText);
    bbDel->setText(QStringLiteral("删除"));
    bbBatchDelete->setText(QStringLiteral("批量删除"));
    bbRefresh->setText(QStringLiteral("显示全部"));
    bbCopyAdd->setVisible(false);
    // Removing the earlier connections first also keeps a second call of SetEditor from making one
    // click open the editor twice.
    for (QAction* a : {bbAdd, bbEdit})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this,
            Guarded(this, &TFrm_InstrumentWorkflowList::bbAddClick));
    connect(bbEdit, &QAction::triggered, this,
            Guarded(this, &TFrm_InstrumentWorkflowList::bbEditClick));
}

bool TFrm_InstrumentWorkflowList::RzComboBox1Change()
{
    // "全部" becomes month 0, the whole year; "7" becomes 7.
    const int month =
        RzComboBox2->currentText() == QStringLiteral("全部") ? 0 : RzComboBox2->currentText().toInt();
    try {
        QVariantList params;
        // QButtonGroup gives -1 when nothing is ticked, which max turns into state 0. The
        // statement is built before the dataset is closed, so a throw here leaves the old rows
        // showing.
        const QString sql =
            FStatement(ADS_Records.connection(), RG_State ? std::max(0, RG_State->checkedId()) : 0,
                          RzComboBox1->currentText().toInt(), month, params);
        ADS_Records.close();
        ADS_Records.setCommandText(sql, params);
        ADS_Records.open();
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("检索列表"), e);
        ShowMessageBox(kSearchFailed);
        return false;
    }
    return true;
}

void TFrm_InstrumentWorkflowList::OpenCurrentPeriod()
{
    const QDate today = Clock::today();
    {
        // Filling an empty box and setting its text both change the index, and each change would
        // re-query. The blockers end with this block, so the operator's later changes are heard.
        const QSignalBlocker yearBlock(RzComboBox1);
        const QSignalBlocker monthBlock(RzComboBox2);
        RzComboBox1->addItems(YearItems(ADS_Records.connection(), today.year()));
        // A box that is not editable takes a text just when it is among its items, so an override
        // of YearItems must include the current year or the box and the opened list disagree.
        RzComboBox1->setCurrentText(QString::number(today.year()));
        RzComboBox2->setCurrentText(QString::number(today.month()));
    }
    // Unlike RzComboBox1Change, this first query catches nothing: a failure goes to the caller.
    QVariantList params;
    ADS_Records.setCommandText(
        FStatement(ADS_Records.connection(), 0, today.year(), today.month(), params), params);
    ADS_Records.open();
    SetMainGrid(DBGridEh1);
    SetMainDataSet(&ADS_Records);
}

void TFrm_InstrumentWorkflowList::bbAddClick()
{
    bbRefreshClick();
    // The flags say not from the selection, no batch, append. The returned text is not examined,
    // so the list is read again even when nothing was added.
    FEditor(this, FEditorFields, DBGridEh1, false, false, true, 2, FAddCaption, &ADS_Records);
    // The save writes its rows by key: read them back.
    try {
        ADS_Records.close();
        ADS_Records.open();
        ADS_Records.last();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("增加后重新读取列表"), e);
        ShowMessageBox(kSearchFailed);
    }
}

void TFrm_InstrumentWorkflowList::bbEditClick()
{
    if (!MayEditChosen())
        return;
    // The flags are the reverse of those for adding: from the selection, batch, no append.
    FEditor(this, FEditorFields, DBGridEh1, true, true, false, 2, FEditCaption, &ADS_Records);
    // The save rewrites the records by key; the list shows what is stored.
    ReloadList();
}

QList<int> TFrm_InstrumentWorkflowList::ChosenRows(const QString& noneText) const
{
    // These are row positions in the dataset, not keys; they go stale as soon as the list is
    // re-opened or filtered differently.
    const QList<int> chosen = DBGridEh1->selectedRecNos();
    if (!ADS_Records.isActive() || chosen.isEmpty()) {
        ShowMessageBox(noneText);
        return {};
    }
    return chosen;
}

bool TFrm_InstrumentWorkflowList::AnyRowHolds(const QList<int>& rows, const QString& column,
                                              const QString& value) const
{
    // Values are compared as exact text. A null reads as empty text, so it matches an empty value;
    // no rows at all give false.
    return std::any_of(rows.begin(), rows.end(), [&](int no) {
        return ADS_Records.valueAt(no, column).toString() == value;
    });
}

QVariantList TFrm_InstrumentWorkflowList::KeysOf(const QList<int>& rows, const QString& key) const
{
    QVariantList ids;
    for (int no : rows)
        ids << ADS_Records.valueAt(no, key);
    return ids;
}

void TFrm_InstrumentWorkflowList::DeleteOneOrSeveral(
    const QString& noneText, const QString& key, const std::function<bool()>& question,
    const std::function<void(const QVariantList&)>& deleteChosen)
{
    const QList<int> chosen = ChosenRows(noneText);
    if (chosen.isEmpty())
        return;
    // The one chosen row need not be the current one, and bbDelClick works on the current row, so
    // the cursor moves first. The question is not asked on this path.
    if (chosen.size() == 1) {
        ADS_Records.moveTo(chosen.first());
        bbDelClick();
        return;
    }
    if (!question())
        return;
    // Row positions become keys before anything is deleted: with rows 2 and 5 chosen, deleting row
    // 2 first would otherwise shift the other to row 4.
    deleteChosen(KeysOf(chosen, key));
}

QString TFrm_InstrumentWorkflowList::DeleteFailedText()
{
    return QStringLiteral("删除发生错误，请重新启动软件后重新操作！");
}

bool TFrm_InstrumentWorkflowList::DeleteInSavepoint(const std::function<void()>& deletes,
                                                    const QString& failedText)
{
    // A failing commit is handled like a failing delete, because it sits inside the same try.
    // After success the list is not reloaded here; that is left to the caller.
    Savepoint part(ADS_Records.connection());
    try {
        deletes();
        part.commit();
    } catch (const SaveRefused& refused) {
        // The rollback comes before the message box, so the changes are not held open while the
        // operator reads it. A refusal is not logged, other failures are.
        part.rollback();
        ShowMessageBox(refused.text());
        ReloadList();
        return false;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("删除记录"), e);
        part.rollback();
        ShowMessageBox(failedText.isEmpty() ? DeleteFailedText() : failedText);
        ReloadList();
        return false;
    }
    return true;
}

void TFrm_InstrumentWorkflowList::LoadDictionaryAttributeTree(const QStringList& items)
{
    FOtherItems = items;
    // The statement ends in an open "=", to be completed with an item. Row a is the item and the b
    // rows are its values, tied by parid; the left join still gives one row, with a null value,
    // for an item without any.
    FillOtherAttributeTree(QStringLiteral("内容"),
                           QStringLiteral("select b.内容 from 数据字典表 a left join 数据字典表 b "
                                          "on a.sysid =b.parid where a.项目名称="),
                           TV_OtherOpation, FOtherItems);
    AddItemKindBranch(TV_OtherOpation);
}

void TFrm_InstrumentWorkflowList::PickAttributeNode(const QMap<QString, QString>& columns)
{
    const QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    const QString parent = node && node->parent() ? node->parent()->text(0) : QString();
    // A parent text missing from columns is used as the column name itself. Just part 1 of the
    // filter is replaced; the other parts stay in force when the filter is applied. Without a
    // current node both texts are empty.
    FFilterParts[1] = PickAttributePart(TreeNodeDepth(node), columns.value(parent, parent),
                                        node ? node->text(0) : QString(), FFilterParts[1]);
    applyFilterSafely();
}

} // namespace kelvora
