/*
 * Saves one template record together with a list of entries, and builds the form that shows both.
 * SaveRecord is the centre: it checks a pending edit, opens a savepoint, posts the template, calls
 * SaveListHook and only then commits the owned transaction. In a batch edit BeforePostCheck locks
 * the chosen rows and compares them with the database, and a mismatch is thrown as a DbError that
 * undoes the savepoint. Exceptions end in saveFailed, which keeps the form open, while a hook that
 * answers "-1" closes it. The instrument variant rearranges the same parts and adds a symbol
 * keypad.
 */
#include "core/widgets/basemasterbatchedit.h"

#include "core/bast.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/application.h"
#include "core/widgets/editorparts.h"

#include <QHBoxLayout>
#include <QSet>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const QString ListFailedClosingText =
    QStringLiteral("保存操作发生未知异常，未能同步保存，系统将关闭本窗体。您可以尝试重新启动软件后重"
                   "试此操作！");
const QString ListFailedText =
    QStringLiteral("保存操作发生未知异常，未能同步保存。您可以尝试重新启动软件后重试此操作！");
const QString SaveFailedText =
    QStringLiteral("保存操作发生未知异常，保存失败。您可以尝试重新启动软件后重试此操作！");
const QString AddFailedText = QStringLiteral("系统已成功保存数据，但新增操作发生未知异常，系统将关"
                                             "闭本窗体。您可以尝试重新启动软件后重试此操作！");

} // namespace

TFrm_BaseMasterBatchEdit::TFrm_BaseMasterBatchEdit(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    resize(798, 566);
    ADS_List.setLocalOnly(true);
    ADS_Temp.setLocalOnly(true);
    DS_CustomerList.setDataSet(&ADS_List);

    auto* work = new QFrame(workArea());
    work->setObjectName(QStringLiteral("BatchWork"));
    // Kept as a member because the instrument variant turns this row into a column and puts
    // another frame in place of the edit area.
    m_workRow = new QHBoxLayout(work);
    m_workRow->setContentsMargins(0, 0, 0, 0);
    m_workRow->setSpacing(0);

    Pan_Left = new QFrame(work);
    Pan_Left->setObjectName(QStringLiteral("Pan_Left"));
    Pan_Left->setFixedWidth(260);
    auto* left = new QVBoxLayout(Pan_Left);
    left->setContentsMargins(5, 5, 5, 5);
    RzGroupBox1 = new QGroupBox(QStringLiteral("人员列表"), Pan_Left);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzGroupBox1->setStyleSheet(QStringLiteral("QGroupBox { color: blue; }"));
    left->addWidget(RzGroupBox1);
    auto* box = new QVBoxLayout(RzGroupBox1);
    box->setContentsMargins(2, 2, 2, 2);
    RzPanel6 = new QFrame(RzGroupBox1);
    RzPanel6->setObjectName(QStringLiteral("RzPanel6"));
    box->addWidget(RzPanel6);
    auto* listColumn = new QVBoxLayout(RzPanel6);
    listColumn->setContentsMargins(0, 0, 0, 0);
    DBGridEh1 = new DBGridEh(RzPanel6);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataSet(&ADS_List);
    listColumn->addWidget(DBGridEh1, 1);

    PanCusSelect = new QFrame(RzPanel6);
    PanCusSelect->setObjectName(QStringLiteral("PanCusSelect"));
    PanCusSelect->setFixedHeight(41);
    auto* tools = new QHBoxLayout(PanCusSelect);
    tools->setContentsMargins(4, 4, 4, 4);
    Btn_CusSelect = new QPushButton(QStringLiteral("其他人员"), PanCusSelect);
    Btn_CusSelect->setObjectName(QStringLiteral("Btn_CusSelect"));
    Btn_CusDel = new QPushButton(QStringLiteral("删除"), PanCusSelect);
    Btn_CusDel->setObjectName(QStringLiteral("Btn_CusDel"));
    CB_UpdateAll = new QCheckBox(QStringLiteral("更新全部"), PanCusSelect);
    CB_UpdateAll->setObjectName(QStringLiteral("CB_UpdateAll"));
    // While hidden and unticked it has no effect: SaveRecord in mode "0" goes on to the next
    // template as long as the list has rows.
    CB_UpdateAll->hide();
    tools->addWidget(Btn_CusSelect);
    tools->addWidget(Btn_CusDel);
    tools->addWidget(CB_UpdateAll);
    tools->addStretch(1);
    listColumn->addWidget(PanCusSelect);

    m_editArea = new QFrame(work);
    m_editArea->setObjectName(QStringLiteral("BatchEditArea"));
    m_workRow->addWidget(Pan_Left);
    m_workRow->addWidget(m_editArea, 1);
    frame.workLayout->addWidget(work, 1);
}

void TFrm_BaseMasterBatchEdit::SetSingleMode(bool flag)
{
    FSingleMode = flag;
    // The flag also picks the mode Btn_OKClick passes on: "1" closes after the save, "0" goes on
    // to the next template.
    PanCusSelect->setVisible(!flag);
}

void TFrm_BaseMasterBatchEdit::Btn_OKClick()
{
    QString r;
    // The result is dropped here, so everything that follows from a refused or failed save has to
    // happen inside SaveRecord.
    SaveRecord(FSingleMode ? QStringLiteral("1") : QStringLiteral("0"), r);
}

void TFrm_BaseMasterBatchEdit::SetEditType(int type)
{
    // The hiding is one way: a later call with another type does not bring the panel back.
    if (type == 3)
        Pan_Left->hide();
    TFrm_BaseMasterEdit::SetEditType(type);
}

void TFrm_BaseMasterBatchEdit::SaveListHook(QString&) {}

QList<int> TFrm_BaseMasterBatchEdit::ChosenRecNos() const
{
    QList<int> chosen;
    if (FSourceGrid)
        chosen = FSourceGrid->selectedRecNos();
    // The fallback applies only to an empty selection: with rows 3 and 5 selected and the cursor
    // on 7, the result is 3 and 5. If the dataset is missing, closed or empty as well, the list
    // stays empty.
    if (chosen.isEmpty() && FDataSet && FDataSet->isActive() && !FDataSet->isEmpty())
        chosen << FDataSet->recNo();
    return chosen;
}

void TFrm_BaseMasterBatchEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEdit::BeforePostCheck(dataSet, result);
    // Only an edit of FDataSet itself goes on. A save the base check has refused needs no locks, a
    // new row has no stored state to compare, and CheckChosenRows dereferences FDataSet without
    // testing it.
    if (result == QLatin1String("-1") || !FBatchMode || !FDataSet || dataSet != FDataSet.data() ||
        FDataSet->state() != DataSet::Edit)
        return;
    // The post writes one of the chosen rows: they are locked first, then
    // read as stored.
    LockChosenRows();
    CheckChosenRows();
}

namespace {

// Two values of one field alike for the state check: both blank, or the
// same text.
bool SameShown(const QVariant& stored, const QVariant& shown)
{
    // After trimming, a null, an empty text and a text of blanks all compare as equal, and "A "
    // equals "A".
    const QString a = stored.isNull() ? QString() : DataSet::TextOf(stored).trimmed();
    const QString b = shown.isNull() ? QString() : DataSet::TextOf(shown).trimmed();
    return a == b;
}

} // namespace

// Maps each chosen key to the values shown, reads the same rows back with one select, then
// compares them column by column and counts the rows found. It throws instead of returning a flag,
// so the post does not go on and SaveRecord rolls back its savepoint. It has to run after
// LockChosenRows, or a row could change between the check and the write.
void TFrm_BaseMasterBatchEdit::CheckChosenRows()
{
    DataSet& ds = *FDataSet;
    const QString table = ds.updateTable();
    const QString key = ds.keyField();
    // Without an update table, a key field or a database behind the dataset there is nothing
    // stored to compare with, so the check passes silently.
    if (table.isEmpty() || key.isEmpty() || ds.isLocalOnly())
        return;
    QStringList columns;
    QList<FieldKind> kinds;
    // A state column the dataset does not have is left out of the comparison. The two lists grow
    // together, so the same index gives a column and its kind further down.
    for (const QString& column : ChosenRowStateColumns())
        if (const int f = ds.fieldIndex(column); f >= 0) {
            columns << ds.field(f).name;
            kinds << ds.field(f).kind;
        }
    // What the list showed of each chosen row; the edited row as loaded.
    // The keys go in as one bound value, a whole number key as a number.
    const int keyField = ds.fieldIndex(key);
    // A key that is not among the dataset's fields is treated as text.
    const bool numeric = keyField >= 0 && ds.field(keyField).kind == FieldKind::Integer;
    const int current = ds.recNo();
    QHash<QString, QVariantList> shown;
    QStringList texts;
    QList<qint64> numbers;
    for (const int no : ChosenRecNos()) {
        const QVariant k = ds.valueAt(no, key);
        // Rows without a key are skipped and repeated keys count once, because the number of
        // entries is compared with the number of rows found. Keys 7, 7, null and 9 give two
        // entries: two rows found pass, one row found throws.
        if (k.isNull() || shown.contains(k.toString()))
            continue;
        QVariantList values;
        // The edited row may already carry the operator's new values. Its loaded values are used
        // instead, so that the operator's own change is not taken for one made by another program.
        for (const QString& column : columns)
            values << (no == current ? LoadedValue(column) : ds.valueAt(no, column));
        shown.insert(k.toString(), values);
        if (numeric)
            numbers << k.toLongLong();
        else
            texts << k.toString();
    }
    const QSqlDatabase db = connection();
    // A changed row and a missing row end in the same error, so the save is refused the same way
    // for both.
    const auto changed = [&] {
        return DbError(RowChangedSqlError(), QStringLiteral("select from ") + table, KindOf(db));
    };
    // The key is selected first and the state columns follow in the order of columns, so column c
    // is found at position c + 1 of the result row.
    QStringList select{TBast::IdentifierSql(key)};
    for (const QString& column : columns)
        select << TBast::IdentifierSql(column);
    const TDBObject kind = KindOf(db);
    const QString sql = QStringLiteral("select %1 from %2 where %3")
                            .arg(select.join(QStringLiteral(", ")), TBast::IdentifierSql(table),
                                 InKeyList(kind, TBast::IdentifierSql(key), numeric));
    int found = 0;
    for (const QSqlRecord& row :
         SelectRows(db, sql, {numeric ? KeyListValue(kind, numbers) : KeyListValue(kind, texts)})) {
        const auto it = shown.constFind(row.value(0).toString());
        if (it == shown.constEnd())
            continue;
        ++found;
        // The stored value is brought to the field's kind before it is compared. One differing
        // column in one row is enough to refuse the whole save.
        for (int c = 0; c < columns.size(); ++c)
            if (!SameShown(DataSet::normalize(row.value(c + 1), kinds.at(c)), it->at(c)))
                throw changed();
    }
    // A chosen row another program deleted.
    if (found < shown.size())
        throw changed();
}

// True stands for a failed check. A problem already reported returns at once, so the message about
// the empty list does not follow it; any other result except Clear still fails after the list has
// been tested.
bool TFrm_BaseMasterBatchEdit::CheckRequiredFields()
{
    const RequiredCheck found = CheckRequiredFieldList();
    if (found == RequiredCheck::Reported)
        return true;
    if (!ADS_List.isActive() || ADS_List.isEmpty()) {
        // The group title is part of the text, so the instrument variant names its own list here
        // without an override.
        ShowMessageBox(RzGroupBox1->title() + QStringLiteral(" 不能为空"));
        return true;
    }
    return found != RequiredCheck::Clear;
}

void TFrm_BaseMasterBatchEdit::saveFailed(const std::exception& e,
                                          const DataSet::PendingEdit& pending, bool posted)
{
    const auto* db = dynamic_cast<const DbError*>(&e);
    if (db)
        RestartAfterFailedWrite(*db);
    // A refusal brings its own text. A database error that TranslateDBError accepts gets no
    // further box here, and everything else is shown under the general failure text with its
    // detail.
    if (const auto* refused = dynamic_cast<const SaveRefused*>(&e)) {
        ShowMessageBox(refused->text());
    } else if (!db || !TranslateDBError(*db)) {
        const QString detail = dynamic_cast<const DataSetError*>(&e)
                                   ? static_cast<const DataSetError&>(e).text()
                                   : QString::fromStdString(e.what());
        ShowMessageBox(SaveFailedText + QStringLiteral("\n错误信息如下:\n") + detail);
    }
    if (!FDataSet || !FDataSet->isActive())
        return;
    // What the post wrote is undone: the template is again the record being
    // entered, so that the next save writes it again.
    if (posted)
        FDataSet->restoreEdit(pending);
    // A post that threw may have left the dataset in edit with the entry intact. Edit is started
    // only where it has ended, so that the operator can correct the entry and save again.
    if (!FDataSet->isEditing())
        FDataSet->edit();
}

void TFrm_BaseMasterBatchEdit::SaveRecord(const QString& mode, QString& result)
{
    ResumeLostTransaction();
    const bool editing = FDataSet && FDataSet->isEditing();
    // The entry as it goes into the post, to put back if the save is undone.
    DataSet::PendingEdit pending;
    if (editing) {
        QString check;
        CheckBeforeSave(check);
        // This return comes before the savepoint and the post, so a refused check leaves nothing
        // to undo.
        if (check == QLatin1String("-1")) {
            result = QStringLiteral("-1");
            return;
        }
    }

    // True only from a successful post until the commit. In that span a failure must put the entry
    // back into the dataset, because the post has ended the edit.
    bool posted = false;
    // Starts as true so that a failure before the real value is read does not count as a save that
    // was the first to write.
    bool wroteBefore = true;
    try {
        // Without a pending edit there is no template to post, and each mode does only what
        // remains. Mode "0" commits and starts a new record in a new transaction, "1" still runs
        // the list hook in its own savepoint and closes, and "2" commits and sets FResult.
        if (!editing) {
            if (mode == QLatin1String("0")) {
                commitOwned();
                beginOwned();
                StartRecord(true);
                QString r;
                FocusFirstControl(r);
            } else if (mode == QLatin1String("1")) {
                Savepoint part(connection());
                QString hook;
                SaveListHook(hook);
                if (hook == QLatin1String("-1")) {
                    // The hook's writes are undone before the message box, which waits for the
                    // operator.
                    part.rollback();
                    ShowMessageBox(ListFailedClosingText);
                    closeOwnerForm();
                    result = QStringLiteral("-1");
                    Close();
                    return;
                }
                part.commit();
                commitOwned();
                Close();
            } else if (mode == QLatin1String("2")) {
                commitOwned();
                FResult = QStringLiteral("0");
            }
            return;
        }

        // The post and the list writes form one part of the transaction: a
        // failure anywhere in it undoes all of this save.
        wroteBefore = Transactions::isWriter(connection());
        Savepoint part(connection());
        // Taken after CheckBeforeSave, so that values set by the check are included, and before
        // the post ends the edit.
        pending = FDataSet->pendingEdit();
        try {
            // A post can refuse without throwing. The savepoint is undone and the form stays open,
            // but saveFailed is not involved.
            if (!FDataSet->post()) {
                part.rollback();
                ReleaseWriteLockOfUndoneSave(wroteBefore);
                result = QStringLiteral("-1");
                return;
            }
            posted = true;
            QString hook;
            SaveListHook(hook);
            if (hook == QLatin1String("-1")) {
                part.rollback();
                // The caller's dataset shows no row that the database lost.
                FDataSet->restoreEdit(pending);
                ShowMessageBox(ListFailedText);
                closeOwnerForm();
                result = QStringLiteral("-1");
                Close();
                return;
            }
            part.commit();
        } catch (...) {
            // Rolls back before the outer handler restores the dataset and shows a message. An
            // exception not derived from std::exception is undone here too, although the outer
            // handler does not catch it.
            part.rollback();
            throw;
        }
        commitOwned();
        // Cleared only after commitOwned, so that a commit that throws still restores the entry.
        posted = false;
        // What is stored now is what the next save compares against.
        takeLoadedValues(false);

        // Mode "2" matches neither branch: the save is committed and the form stays open.
        if (mode == QLatin1String("1")) {
            Close();
        } else if (mode == QLatin1String("0")) {
            ShowMessageBox(QStringLiteral("保存成功"));
            // SaveListHook may have taken entries off the list. If it removed three of ten, seven
            // remain and the next template starts; if none remain, the form closes.
            if (CB_UpdateAll->isChecked() || !ADS_List.isActive() || ADS_List.isEmpty()) {
                Close();
                return;
            }
            StartNextRecord(result);
        }
    } catch (const std::exception& e) {
        // Unlike the record editor the window stays open; the owned
        // transaction stays open until the next save or the close.
        saveFailed(e, pending, posted);
        ReleaseWriteLockOfUndoneSave(wroteBefore);
        result = QStringLiteral("-1");
    }
}

// ---- the instrument variant -------------------------------------------------------

TFrm_BaseMasterBatchEditMeasure::TFrm_BaseMasterBatchEditMeasure(QWidget* parent)
    : TFrm_BaseMasterBatchEdit(parent)
{
    resize(800, 707);
    frame.Btn_OK->setText(QStringLiteral("保存 F5"));
    RzGroupBox1->setTitle(QStringLiteral("器具列表"));
    Btn_CusSelect->setText(QStringLiteral("其他器具"));
    // The list becomes a band across the top.
    m_workRow->setDirection(QBoxLayout::TopToBottom);
    // The fixed width set by the base constrains both minimum and maximum, so both are lifted to
    // let the band span the form.
    Pan_Left->setMinimumWidth(0);
    Pan_Left->setMaximumWidth(QWIDGETSIZE_MAX);
    Pan_Left->setFixedHeight(188);

    RzPanel7 = new QFrame(m_editArea->parentWidget());
    RzPanel7->setObjectName(QStringLiteral("RzPanel7"));
    // The edit area moves from the row into RzPanel7, which takes over its stretching place. The
    // frame object stays the same, so editArea() remains valid for derived editors.
    m_workRow->removeWidget(m_editArea);
    m_workRow->addWidget(RzPanel7, 1);
    auto* column = new QVBoxLayout(RzPanel7);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_editArea->setParent(RzPanel7);
    column->addWidget(m_editArea, 1);

    RzPanel5 = new QFrame(RzPanel7);
    RzPanel5->setObjectName(QStringLiteral("RzPanel5"));
    RzPanel5->setFixedHeight(19);
    auto* band = new QHBoxLayout(RzPanel5);
    band->setContentsMargins(0, 0, 0, 0);
    RzPanel8 = new QFrame(RzPanel5);
    RzPanel8->setObjectName(QStringLiteral("RzPanel8"));
    // With buttons 19 pixels wide and no spacing, 400 pixels hold 21 of them (399).
    RzPanel8->setFixedWidth(400);
    band->addWidget(RzPanel8);
    band->addStretch(1);
    auto* keys = new QHBoxLayout(RzPanel8);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(0);
    int n = 1;
    for (const QString& caption : SymbolKeypadCaptions()) {
        auto* b = new QToolButton(RzPanel8);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(n++));
        b->setText(caption);
        b->setFixedSize(19, 19);
        b->setAutoRaise(true);
        // The text box keeps the focus and its caret.
        b->setFocusPolicy(Qt::NoFocus);
        // The caption is captured by value because the loop's reference does not outlive its pass.
        connect(b, &QToolButton::clicked, this,
                Guarded([this, caption] { SpeedButton1Click(caption); }));
        keys->addWidget(b);
        symbolButtons << b;
    }
    keys->addStretch(1);
    column->addWidget(RzPanel5);
}

void TFrm_BaseMasterBatchEditMeasure::SpeedButton1Click(const QString& symbol)
{
    // Relies on the keypad buttons not taking the focus on a click, so that the text box is still
    // the focused widget here.
    InsertSymbolAtFocus(this, symbol);
}

} // namespace kelvora
