/*
 * Writes the rows of a worksheet into 器具库 or 人员管理 through column mappings, inside one transaction.
 * The free functions offer the destinations, read and write mapping templates and check the sheet;
 * RunImport hands the work to an ImportRun, which prepares its statements, then builds, links and
 * writes row after row. A failed row is listed and the run goes on, while a DbError rolls the
 * whole import back. The sets of known keys, departments and classes held in memory mirror what
 * the transaction has written, so a rollback to a savepoint has to take them back too.
 */
#include "register/excelimport.h"

#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/numberlimits.h"
#include "core/schemacatalog.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/textcodec.h"
#include "core/transaction.h"
#include "core/pinyin.h"
#include "register/importdates.h"
#include "register/itemrecord.h"
#include "register/mastertree.h"
#include "register/personnel.h"

#include <QDir>
#include <QSqlRecord>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringConverter>
#include <QStringDecoder>

#include <cmath>
#include <optional>
#include <vector>

namespace kelvora {

// Both profiles are function statics, built on the first call and kept until the program ends, so
// a caller such as ImportRun can hold the reference. A kind other than Register gets the personnel
// profile.
const ImportProfile& ImportProfile::of(ImportKind kind)
{
    static const ImportProfile reg{ImportKind::Register, QStringLiteral("器具库"),
                                   QStringLiteral("计量器具编号"), QStringLiteral("器具编号"),
                                   QStringLiteral("Kelvora模板")};
    static const ImportProfile person{ImportKind::Personnel, QStringLiteral("人员管理"),
                                      QStringLiteral("人员编号"), QStringLiteral("人员编号"),
                                      QStringLiteral("Quellan人事模板")};
    return kind == ImportKind::Register ? reg : person;
}

// Offers the columns that 字段表 flags for the table, in its sysid order, as long as the table really
// has them. The flag is 导入显示 for the register and 是否显示 for personnel.
QList<ImportDestination> ImportDestinations(const QSqlDatabase& db, const ImportProfile& profile)
{
    const QString flag = profile.kind == ImportKind::Register ? QStringLiteral("导入显示")
                                                              : QStringLiteral("是否显示");
    const QList<QSqlRecord> rows =
        SelectRows(db,
                   QStringLiteral("select 列名, 字段类型 from 字段表 where 表名 = ? and ") + flag +
                       QStringLiteral(" = 1 order by sysid"),
                   {profile.table});
    QSet<QString> columns;
    // Names are compared in lower case, so a different spelling in 字段表 still matches. The name
    // offered keeps the spelling of 字段表, and the first of two rows for the same column wins.
    for (const QString& c : TableColumns(db, profile.table))
        columns.insert(c.toLower());
    QList<ImportDestination> result;
    QSet<QString> seen;
    for (const QSqlRecord& r : rows) {
        const QString name = r.value(0).toString();
        if (name.isEmpty() || !columns.contains(name.toLower()) || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        FieldTableType type = FieldTableTypeOf(r.value(1).toString());
        // A type the import has no rule for is treated as text, so buildRowValues takes the cell
        // as it stands.
        if (type == FieldTableType::Other)
            type = FieldTableType::Text;
        result << ImportDestination{name, type};
    }
    return result;
}

QByteArray TemplateText(const QString& marker, const QStringList& destinations)
{
    QStringList lines;
    lines << QString::number(destinations.size() + 1) << marker;
    lines << destinations;
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Decodes the text, checks the marker on the second line and then takes one name per sheet column:
// column r stands in lines[r + 1], so three columns use lines[2] to lines[4]. The names are
// matched without regard to case and returned in the spelling of the offered list. The number on
// the first line plays no part.
TemplateLoad ReadTemplate(const QByteArray& bytes, const QString& marker, int columns,
                          const QList<ImportDestination>& offered)
{
    QString text;
    {
        // Stateless makes a sequence cut off at the end count as an error at once instead of being
        // kept for a next call, so such bytes are tried as GB18030 as well. If that fails too the
        // text is empty, and the check on the number of lines answers NotTemplate.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = fromGb18030(bytes).value_or(QString());
    }
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    // The pairs go first; replacing the single "\r" before them would turn each "\r\n" into two
    // line ends and put an empty line after each name.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A closing line end makes split return one more, empty, line. Left in, it would pass for an
    // unmapped column and a template one line short would not be noticed.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    TemplateLoad load;
    if (lines.size() < 2 || lines[1].trimmed() != marker) {
        load.status = TemplateLoad::NotTemplate;
        return load;
    }
    for (int r = 1; r <= columns; ++r) {
        if (r + 1 >= lines.size()) {
            // The destinations read so far stay in the result, so a short template still fills the
            // first columns.
            load.status = TemplateLoad::TooShort;
            break;
        }
        const QString name = lines[r + 1].trimmed();
        QString matched;
        for (const ImportDestination& d : offered)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
                matched = d.name;
                break;
            }
        // A name that is not offered is reported, yet its empty entry is still appended below. The
        // position in destinations therefore stays the sheet column minus one.
        if (!name.isEmpty() && matched.isEmpty())
            load.refused << name;
        load.destinations << matched;
    }
    return load;
}

// The first mapping of sheet column 1 decides; when that column is not mapped the answer is false.
bool FirstColumnIsKey(const QList<ImportMapping>& mappings, const ImportProfile& profile)
{
    for (const ImportMapping& m : mappings)
        if (m.sheetColumn == 1)
            return m.destination.name.compare(profile.keyColumn, Qt::CaseInsensitive) == 0;
    return false;
}

// Allows for a sheet with a leading column of row numbers: when column 1 is one, the key is
// expected in column 2, otherwise the plain check on column 1 applies.
bool FirstColumnIsKey(const Worksheet& sheet, const QList<ImportMapping>& mappings,
                      const ImportProfile& profile)
{
    // Column 1 counts as row numbers only with the heading 序号, a second column beside it, no
    // mapping of its own, and blank or positive whole numbers below. One other text, or a formula
    // without a saved result, is enough to treat it as an ordinary column.
    const auto rowNumbers = [&] {
        if (sheet.columnCount < 2 || sheet.cell(1, 1).trimmed() != QStringLiteral("序号"))
            return false;
        for (const ImportMapping& m : mappings)
            if (m.sheetColumn == 1)
                return false;
        for (int row = 2; row <= sheet.rowCount; ++row) {
            const QString text = sheet.cell(row, 1).trimmed();
            if (sheet.formulaWithoutValue(row, 1))
                return false;
            bool whole = false;
            // toInt gives 0 for a text it cannot read, so "abc", "2.0", "0" and "-1" are all
            // turned down here, while "17" passes.
            if (!text.isEmpty() && (text.toInt(&whole) < 1 || !whole))
                return false;
        }
        return true;
    };
    if (!rowNumbers())
        return FirstColumnIsKey(mappings, profile);
    for (const ImportMapping& m : mappings)
        if (m.sheetColumn == 2)
            return m.destination.name.compare(profile.keyColumn, Qt::CaseInsensitive) == 0;
    return false;
}

// Searches upwards from the last row for the first one with something in a mapped column. Row 1 is
// the heading, so a last filled sheet row 12 gives 11. Blank rows between filled ones are inside
// the count, blank rows at the end are not.
int ImportRowCount(const Worksheet& sheet, const QList<ImportMapping>& mappings)
{
    for (int row = sheet.rowCount; row >= 2; --row)
        for (const ImportMapping& m : mappings)
            if (!sheet.cell(row, m.sheetColumn).trimmed().isEmpty() ||
                sheet.formulaWithoutValue(row, m.sheetColumn))
                return row - 1;
    return 0;
}

namespace {

// Text for the log, not a statement to run: quotes inside a value are not doubled. NULL is shown
// without quotes, to tell it from an empty text.
QString statementWithValues(const QString& sql, const QVariantList& values)
{
    QStringList shown;
    for (const QVariant& v : values)
        shown << (v.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + BindValue(v).toString() + QLatin1Char('\''));
    return sql + QStringLiteral("  [") + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The driver's message on one line: PostgreSQL's runs over several (the
// error, its detail, the driver's note), and the problem list and the log
// give each problem one message line.
QString databaseMessage(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    // Falls back to the full error text when the driver gives no message of the database.
    if (text.isEmpty())
        text = error.text().trimmed();
    QStringList parts;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!line.trimmed().isEmpty())
            parts << line.simplified();
    return parts.join(QLatin1Char(' '));
}

// Decides two things: whether a number cell is bound as a number or as text, and whether a column
// missing from the sheet is filled with 0.
bool isNumericKind(FieldKind kind)
{
    return kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::Money;
}

// The statements of one import: prepared once, run many times, on the
// connection as it is (no statement savepoint, no re-prepare).
class Statement
{
public:
    // A statement that cannot be prepared throws. ImportRun creates its statements in prepare,
    // before the first row, so this ends the import with nothing written.
    Statement(const QSqlDatabase& db, const QString& sql) : m_db(db), m_query(db), m_sql(sql)
    {
        if (!m_query.prepare(sql))
            throw DbError(m_query.lastError(), sql, KindOf(db));
    }
    // False with the error on failure.
    bool exec(const QVariantList& values, QSqlError* error, int* affected = nullptr)
    {
        if (!runBound(values, error))
            return false;
        if (affected)
            *affected = m_query.numRowsAffected();
        // Closes the result but keeps the prepared statement, so it can run again and holds no
        // open result when a savepoint or the transaction ends.
        m_query.finish();
        return true;
    }
    // The columns of the first row (empty when there is none); nothing
    // with the error on failure.
    std::optional<QVariantList> row(const QVariantList& values, QSqlError* error)
    {
        if (!runBound(values, error))
            return std::nullopt;
        // An empty list means that no row was found, nothing at all means that the statement
        // failed. updateExisting relies on the difference.
        QVariantList out;
        if (m_query.next())
            for (int i = 0; i < m_query.record().count(); ++i)
                out << m_query.value(i);
        m_query.finish();
        return out;
    }
    // The first column of the first row; nothing with the error on failure.
    std::optional<QVariant> first(const QVariantList& values, QSqlError* error)
    {
        const std::optional<QVariantList> columns = row(values, error);
        if (!columns)
            return std::nullopt;
        // value(0) of an empty list is an invalid QVariant, so a missing row does not count as an
        // error here.
        return columns->value(0);
    }
    const QString& sql() const { return m_sql; }

private:
    // Binds the values and runs the statement; false with the error on
    // failure. A lost connection is reopened and thrown as the loss. The
    // caller holds a StallGuard over its whole loop: one per statement
    // would cost more than a statement on loopback.
    bool runBound(const QVariantList& values, QSqlError* error)
    {
        // Values are bound by position. The list has to follow the order of the placeholders and
        // have as many entries as there are, because a value left from the run before would
        // otherwise stay bound.
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, BindValue(values[i]));
        if (m_query.exec())
            return true;
        *error = m_query.lastError();
        // A lost connection cannot be one row's problem, so it is thrown past the callers that
        // list failures. Transactions is told of the loss before the connection is reopened, and
        // its answer goes into the error.
        if (IsConnectionLoss(m_db, *error)) {
            const bool lost = Transactions::connectionLost(m_db);
            ReopenConnection(m_db);
            throw DbError(ConnectionLossError(*error, lost), m_sql, KindOf(m_db));
        }
        return false;
    }
    QSqlDatabase m_db;
    QSqlQuery m_query;
    QString m_sql;
};

// Thrown in a PostgreSQL chunk's fast pass when a write failed: the chunk is
// rolled back and run again row by row.
struct ChunkFailed
{
};

const QString RegisterDepartText = QStringLiteral("使用部门");
const QString RegisterDepartCode = QStringLiteral("使用部门编号");
const QString RegisterDepartLevel = QStringLiteral("使用部门层次编号");
const QString RegisterRegime = QStringLiteral("确认间隔");
const QString RegisterName = QStringLiteral("计量器具名称");
const QString RegisterPinyin = QStringLiteral("拼音简码");
const QString RegisterCycle = QStringLiteral("检定周期");
const QString RegisterCycleValue = QStringLiteral("检定周期值");
const QString RegisterCycleUnit = QStringLiteral("检定周期单位");
const QString RegisterState = QStringLiteral("状态");
const QString RegisterWorkflow = QStringLiteral("维修检定状态");
const QString RegisterClassText = QStringLiteral("计量器具分类");
const QString RegisterClassCode = QStringLiteral("计量器具分类编号");
const QString RegisterClassLevel = QStringLiteral("计量器具分类层次编号");

// A SQLite connection's page cache at ImportPageCacheKiB while the import
// runs, its own size again after.
class ImportPageCache
{
public:
    explicit ImportPageCache(const QSqlDatabase& db) : m_db(db)
    {
        if (KindOf(db) == pPostgres)
            return;
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA cache_size")) || !q.next())
            return;
        m_before = q.value(0);
        q.finish();
        // SQLite reads a negative cache_size as KiB and a positive one as pages, hence the minus
        // sign. When the change fails, m_before is cleared and the destructor leaves the size
        // alone.
        if (!q.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(ImportPageCacheKiB)))
            m_before = QVariant();
    }
    ~ImportPageCache()
    {
        if (!m_before.isValid())
            return;
        QSqlQuery q(m_db);
        // The old value goes back with its own sign, so it keeps its unit: -2000 was 2000 KiB
        // before and is again.
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_before.toLongLong()));
    }
    // A copy would restore the size a second time, perhaps in the middle of the import.
    ImportPageCache(const ImportPageCache&) = delete;
    ImportPageCache& operator=(const ImportPageCache&) = delete;

private:
    QSqlDatabase m_db;
    QVariant m_before;
};

// The register's coded columns, checked as the editor's lists hold them:
// the regime, the cycle value and the cycle unit, with their two previous
// generations.
enum class CodedColumn
{
    None,
    Regime,
    CycleValue,
    CycleUnit
};

// Tries each base name bare and with 1 and 2 behind it, so 确认间隔, 确认间隔1 and 确认间隔2 all come out as
// Regime.
CodedColumn codedColumnOf(const QString& name)
{
    for (const QString& suffix : {QString(), QStringLiteral("1"), QStringLiteral("2")}) {
        if (name.compare(RegisterRegime + suffix, Qt::CaseInsensitive) == 0)
            return CodedColumn::Regime;
        if (name.compare(RegisterCycleValue + suffix, Qt::CaseInsensitive) == 0)
            return CodedColumn::CycleValue;
        if (name.compare(RegisterCycleUnit + suffix, Qt::CaseInsensitive) == 0)
            return CodedColumn::CycleUnit;
    }
    return CodedColumn::None;
}

// The cycle text the register editor writes: value + "/" + unit; a row
// without either has none.
QString cycleTextOf(const QString& value, const QString& unit)
{
    // "12" and "月" give "12/月", and a unit alone gives "/月". For neither the result is an empty
    // string, which Qt keeps apart from a null one.
    if (value.isEmpty() && unit.isEmpty())
        return QString(QLatin1String(""));
    return value + QLatin1Char('/') + unit;
}

// One object serves one import: its counters and sets start empty and are not reset. It keeps
// references to the profile, sheet, mappings and options, which have to outlive it. Its own
// address is the owner given to Transactions for begin, commit and rollback.
class ImportRun
{
public:
    // Scope and row completion apply to the register alone; for personnel both flags stay false
    // whatever the options say. m_scoped and m_pg together choose how a failed row is undone.
    ImportRun(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
              const QList<ImportMapping>& mappings, const ImportOptions& options)
        : m_db(db), m_profile(profile), m_sheet(sheet), m_mappings(mappings), m_options(options),
          m_pg(KindOf(db) == pPostgres),
          m_complete(profile.kind == ImportKind::Register && options.completeRegisterRows),
          m_scoped(profile.kind == ImportKind::Register && !options.scope.trimmed().isEmpty())
    {
    }

    // Failed rows are undone in three ways. With a scope each row has a savepoint of its own,
    // because a row may have to be taken back after it was written. Without one, PostgreSQL runs
    // chunks under a shared savepoint and repeats a chunk row by row when a write fails, which
    // saves savepoints as long as all goes well. SQLite without a scope needs none, since a failed
    // statement leaves its transaction usable.
    ImportOutcome run(const std::function<void(int)>& progress)
    {
        const int last = ImportRowCount(m_sheet, m_mappings);
        // Indexed by data row, so slot 0 is unused and data row i is sheet row i + 1. Blank rows
        // are left out of the total and are neither written nor reported.
        m_blank.assign(std::size_t(last) + 1, false);
        for (int i = 1; i <= last; ++i) {
            m_blank[i] = rowIsBlank(i + 1);
            if (!m_blank[i])
                ++m_out.total;
        }
        // The import needs a transaction of its own, so one still open on this connection is
        // rolled back first, in the name of its owner. Uncommitted work on the connection is lost
        // here.
        if (Transactions::inTransaction(m_db))
            Transactions::rollback(m_db, Transactions::owner(m_db));
        // Stands outside the try block, so the old cache size comes back only after the commit or
        // rollback.
        const ImportPageCache cache(m_db);
        QSqlError beginError;
        if (!Transactions::begin(m_db, this, Transactions::Mode::Writing, &beginError)) {
            m_out.aborted = true;
            m_out.abortReason = databaseMessage(beginError);
            return m_out;
        }
        try {
            // Watches every statement of the run: a server that stops
            // answering ends the import instead of hanging it.
            StallGuard watch(m_db);
            prepare();
            constexpr int ChunkRows = 256;
            int chunkStart = 0;
            Snapshot snapshot;
            for (int i = 1; i <= last; ++i) {
                if (m_blank[i]) {
                    if (progress)
                        progress(i);
                    continue;
                }
                // chunkStart 0 means that no chunk is open, which works because data rows begin at
                // 1. The savepoint and the snapshot are taken together and have to describe the
                // same moment, since the catch below goes back to both.
                if (m_pg && !m_scoped && chunkStart == 0) {
                    runPlain(QStringLiteral("SAVEPOINT kv_import"));
                    chunkStart = i;
                    snapshot = take();
                }
                try {
                    // A scoped row gets its own savepoint; otherwise this is the fast pass, where
                    // PostgreSQL answers a failed write with ChunkFailed.
                    importRow(i, m_scoped);
                } catch (const ChunkFailed&) {
                    // The database and the memory go back to the start of the chunk, then its rows
                    // run again, each in its own savepoint, so that only the bad ones fall out. If
                    // the chunk began at row 1 and row 40 failed, rows 1 to 40 are repeated and
                    // row 41 opens a new chunk.
                    runPlain(QStringLiteral("ROLLBACK TO SAVEPOINT kv_import"));
                    restore(snapshot);
                    for (int j = chunkStart; j <= i; ++j)
                        if (!m_blank[j])
                            importRow(j, true);
                    runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
                    chunkStart = 0;
                }
                // Blank rows inside a chunk count towards its size, but they skip this check. A
                // chunk begun at row 1 closes after row 256, or at the next filled row if 256 is
                // blank.
                if (m_pg && chunkStart != 0 && i - chunkStart + 1 >= ChunkRows) {
                    runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
                    chunkStart = 0;
                }
                if (progress)
                    progress(i);
            }
            // The last chunk is mostly not full and is still open here; releasing its savepoint
            // keeps its rows.
            if (chunkStart != 0)
                runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
            QSqlError error;
            if (!Transactions::commit(m_db, this, &error))
                throw DbError(error, QStringLiteral("COMMIT"), KindOf(m_db));
        } catch (const DbError& e) {
            // Nothing of the run remains in the database, so a fresh outcome replaces m_out: all
            // rows count as failed, and no key, problem line or new department of an undone row
            // reaches the caller.
            Transactions::rollback(m_db, this);
            ImportOutcome failed;
            failed.total = m_out.total;
            failed.failed = m_out.total;
            failed.aborted = true;
            failed.abortReason = QString::fromStdString(e.what());
            return failed;
        }
        return m_out;
    }

private:
    // Holds counters and list lengths instead of copies. The lists only grow at their end between
    // take and restore, so cutting them to the old length brings them back. The number of new
    // classes is not in here because forgetClassesAfter counts it down itself.
    struct Snapshot
    {
        int imported = 0, updated = 0, failed = 0, departs = 0;
        qsizetype problems = 0, log = 0, keys = 0, known = 0, departsAdded = 0, classesAdded = 0;
    };
    Snapshot take() const
    {
        // The values are matched to the fields of Snapshot by position; a new field has to go into
        // the same place in both.
        return {m_out.imported, m_out.updated, m_out.failed, m_out.departmentsCreated,
                m_out.problems.size(), m_out.log.size(), m_out.importedKeys.size(), m_knownAdded.size(),
                m_departsAdded.size(), m_classesAdded.size()};
    }
    void restore(const Snapshot& s)
    {
        m_out.imported = s.imported;
        m_out.updated = s.updated;
        m_out.failed = s.failed;
        m_out.departmentsCreated = s.departs;
        m_out.problems.resize(s.problems);
        m_out.log.resize(s.log);
        m_out.importedKeys.resize(s.keys);
        // A set has no order, so m_knownAdded remembers which keys are new and lets them be
        // removed from the latest back. Keys that were stored before the import are not in that
        // list and stay known.
        while (m_knownAdded.size() > s.known)
            m_known.remove(m_knownAdded.takeLast());
        forgetDepartsAfter(s.departsAdded);
        forgetClassesAfter(s.classesAdded);
    }
    void forgetDepartsAfter(qsizetype count)
    {
        // The rows of these departments are gone with the rollback. Forgetting them here lets
        // linkDepartment make them again instead of linking to a missing row. departmentsCreated
        // is not changed; the callers put it back.
        while (m_departsAdded.size() > count)
            m_departTree.remove(m_departsAdded.takeLast());
    }
    // The classes made after the first count are undone: their codes wait
    // for the next row that names them.
    void forgetClassesAfter(qsizetype count)
    {
        while (m_classesAdded.size() > count) {
            const QString name = m_classesAdded.takeLast();
            // The link moves back to the pending ones with its code, so the next row naming the
            // class uses the same code and no new one is drawn.
            m_classPending.insert(name, m_classes.take(name));
            --m_out.classesCreated;
        }
    }

    // For the savepoint statements. A failure throws and ends the import, because without its
    // savepoint a row could no longer be undone.
    void runPlain(const QString& sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            throw DbError(q.lastError(), sql, KindOf(m_db));
    }

    // Only mapped columns count, so a row with text in other columns alone is blank. A formula
    // without a saved result counts as content, so that buildRowValues reports the row instead of
    // it being passed over.
    bool rowIsBlank(int sheetRow) const
    {
        for (const ImportMapping& m : m_mappings)
            if (!m_sheet.cell(sheetRow, m.sheetColumn).trimmed().isEmpty() ||
                m_sheet.formulaWithoutValue(sheetRow, m.sheetColumn))
                return false;
        return true;
    }

    // Where a column stands in the written values, appended when the sheet
    // does not map it.
    qsizetype columnPosition(QStringList& names, const QString& column)
    {
        // Reusing the mapped column matters: a column named twice would make the insert invalid.
        // Whether the sheet gave the column can be told later by comparing the position with
        // m_mappedCount.
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(column, Qt::CaseInsensitive) == 0)
                return i;
        names << column;
        return names.size() - 1;
    }

    // Sets up everything the rows share. The mapped columns come first in names, so mapping k and
    // values[k] belong together; columns the import works out are added behind them, and columns
    // with fixed fillings are put into the SQL last, without a placeholder. The positions kept
    // here are indexes into the list that buildRowValues returns, so both have to add columns in
    // the same order.
    void prepare()
    {
        const SchemaCatalog& catalog = SchemaCatalog::instance();
        QHash<QString, int> limits;
        // Keyed in lower case. A column without an entry reads as 0, which the checks take as no
        // limit.
        for (const ColumnLimit& c : TableColumnLimits(m_db, m_profile.table))
            limits.insert(c.name.toLower(), c.maxChars);
        const QHash<QString, double> numberLimits = TableNumberLimits(m_db, m_profile.table);
        QStringList names;
        for (const ImportMapping& m : m_mappings) {
            if (m.destination.name.compare(m_profile.keyColumn, Qt::CaseInsensitive) == 0)
                m_keyPos = names.size();
            names << m.destination.name;
            const SchemaCatalog::Column* column = catalog.column(m_profile.table, m.destination.name);
            m_numericColumn << (column && isNumericKind(column->kind));
            m_textLimit << limits.value(m.destination.name.toLower());
            m_numberLimit << numberLimits.value(m.destination.name.toLower());
            m_coded << (isRegister() ? codedColumnOf(m.destination.name) : CodedColumn::None);
        }
        const qsizetype mappedCount = names.size();
        if (m_profile.kind == ImportKind::Personnel) {
            const auto mapped = [&names](const char* c) {
                return names.contains(QString::fromUtf8(c), Qt::CaseInsensitive);
            };
            m_namePos = names.indexOf(QStringLiteral("姓名"));
            m_departPos = names.indexOf(QStringLiteral("所属部门名称"));
            m_addPinyin = m_namePos >= 0 && !mapped("拼音简码");
            // The codes are added only when the sheet maps neither of them; mapping one leaves
            // both to the sheet.
            m_addDepartCodes = m_departPos >= 0 && !mapped("所属部门编号") && !mapped("所属部门层次编号");
            if (m_addPinyin)
                names << QStringLiteral("拼音简码");
            if (m_addDepartCodes) {
                names << QStringLiteral("所属部门编号") << QStringLiteral("所属部门层次编号");
                const QList<QSqlRecord> departs = SelectRows(
                    m_db, QStringLiteral("select departname, departcode, 部门层次编号 from 部门表 order by sysid"));
                for (const QSqlRecord& d : departs) {
                    const QString name = d.value(0).toString().trimmed();
                    // Departments are looked up by name alone here, so of several with the same
                    // name the one with the lowest sysid is used.
                    if (!m_departs.contains(name))
                        m_departs.insert(name, {d.value(1), d.value(2)});
                }
            }
        }
        if (isRegister())
            prepareDerivedColumns(names, limits);
        bool departMapped = false;
        // The search for the mapped department text has to come before columnPosition adds the
        // column, or an added column would pass for one of the sheet's. m_departTextPos is
        // therefore set only for a mapped text, m_linkTextPos in each case.
        if (m_complete) {
            for (qsizetype i = 0; i < names.size(); ++i)
                if (names[i].compare(RegisterDepartText, Qt::CaseInsensitive) == 0) {
                    m_departTextPos = i;
                    departMapped = true;
                }
            m_linkTextPos = columnPosition(names, RegisterDepartText);
            m_linkCodePos = columnPosition(names, RegisterDepartCode);
            m_linkLevelPos = columnPosition(names, RegisterDepartLevel);
            m_departTextLimit = limits.value(RegisterDepartText.toLower());
            m_departNameLimit = ColumnMaxChars(m_db, QStringLiteral("部门表"), QStringLiteral("departname"));
            // The code is written both to 部门表 and to the instrument's row, so the smaller of the
            // two columns sets the limit. The level code below is treated alike.
            m_departCodeLimit = tighter(limits.value(RegisterDepartCode.toLower()),
                                        ColumnMaxChars(m_db, QStringLiteral("部门表"), QStringLiteral("departcode")));
            m_departLevelLimit = tighter(limits.value(RegisterDepartLevel.toLower()),
                                         ColumnMaxChars(m_db, QStringLiteral("部门表"), QStringLiteral("部门层次编号")));
            readDepartments();
        }
        if (isRegister() && m_options.linkItemClasses) {
            m_classTextPos = mappedPosition(names, RegisterClassText);
            if (m_classTextPos >= 0)
                prepareClassLinks(names, limits);
        }
        m_mappedCount = mappedCount;
        // Counted before the fixed fillings are added to the SQL, since those bind nothing. Each
        // insert takes exactly this many values, each update the same ones and then the key.
        m_boundCount = names.size();

        QStringList quoted, marks, sets;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& n = names[i];
            const QString name = TBast::IdentifierSql(n);
            quoted << name;
            if (i >= mappedCount && (i == m_classCodePos || i == m_classLevelPos)) {
                // A class link the import adds: NULL where the row's text
                // names no class, which keeps what is stored.
                marks << (m_complete ? QStringLiteral("COALESCE(?, '')") : QStringLiteral("?"));
                sets << name + QStringLiteral(" = COALESCE(?, ") + name +
                            (m_complete ? QStringLiteral(", '')") : QStringLiteral(")"));
                continue;
            }
            if (isRegister() && n.compare(RegisterRegime, Qt::CaseInsensitive) == 0) {
                // A row without a regime gets the one the editor gives a new
                // instrument; an update keeps the stored one.
                marks << QStringLiteral("COALESCE(NULLIF(?, ''), ") + defaultRegimeSql() + QLatin1Char(')');
                // The sheet's regime comes first, then the stored one, then the default. COALESCE
                // passes over NULL alone, so NULLIF first turns an empty text into NULL.
                sets << name + QStringLiteral(" = COALESCE(NULLIF(?, ''), NULLIF(") + name + QStringLiteral(", ''), ") +
                            defaultRegimeSql() + QLatin1Char(')');
                continue;
            }
            marks << QStringLiteral("?");
            sets << name + QStringLiteral(" = ?");
        }
        if (m_complete) {
            // The neutral values of the columns the sheet leaves out; a
            // column with a default of its own keeps it.
            const SchemaCatalog::Table* table = catalog.table(m_profile.table);
            // Starts at 1, so the first column of the catalogue gets no value here. Names the
            // sheet maps or the import already adds are passed over, as a second mention would
            // break the insert.
            for (int i = 1; table && i < table->columns.size(); ++i) {
                const SchemaCatalog::Column& c = table->columns[i];
                if (names.contains(c.name, Qt::CaseInsensitive) ||
                    c.name.compare(QStringLiteral("HOOP-UP编码"), Qt::CaseInsensitive) == 0)
                    continue;
                if (c.name.compare(RegisterRegime, Qt::CaseInsensitive) == 0) {
                    const QString name = TBast::IdentifierSql(c.name);
                    quoted << name;
                    marks << defaultRegimeSql();
                    sets << name + QStringLiteral(" = COALESCE(NULLIF(") + name + QStringLiteral(", ''), ") +
                                defaultRegimeSql() + QLatin1Char(')');
                    continue;
                }
                if (c.hasDefault)
                    continue;
                QString fill;
                if (c.kind == FieldKind::Text || c.kind == FieldKind::Memo)
                    fill = QStringLiteral("''");
                else if (isNumericKind(c.kind))
                    fill = QStringLiteral("0");
                else
                    continue;
                const QString name = TBast::IdentifierSql(c.name);
                quoted << name;
                marks << fill;
                // On an update the filling replaces only NULL, so a stored value survives a sheet
                // that lacks the column.
                sets << name + QStringLiteral(" = COALESCE(") + name + QStringLiteral(", ") + fill + QLatin1Char(')');
            }
        }
        const QString table = TBast::IdentifierSql(m_profile.table);
        const QString key = TBast::IdentifierSql(m_profile.keyColumn);
        m_insert.emplace(m_db, QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                                   quoted.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                                   marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        // The key comes last among the bound values, for the where clause; updateExisting appends
        // it.
        m_update.emplace(m_db, QStringLiteral("update ") + table + QStringLiteral(" set ") +
                                   sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + key +
                                   QStringLiteral(" = ?"));
        // The scope is an SQL condition placed behind "and" as it stands, so one that contains
        // "or" has to come in brackets.
        if (m_scoped)
            m_scopeCheck.emplace(m_db, QStringLiteral("select count(*) from ") + table + QStringLiteral(" where ") +
                                           key + QStringLiteral(" = ? and ") + m_options.scope);
        if (m_statePos >= 0) {
            // An update of the usage state reads the stored row first, locked
            // until the import ends: the out-of-use rule is checked, and the
            // change logged, against what is stored.
            m_stateRead.emplace(m_db, QStringLiteral("select 状态, 维修检定状态 from ") + table +
                                          QStringLiteral(" where ") + key + QStringLiteral(" = ?") +
                                          (m_pg ? QStringLiteral(" for update") : QString()));
            m_stateLog.emplace(m_db, QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, "
                                                    "操作员编号, 操作员, 操作类别) values (?, ?, ?, ?, ?, ?)"));
        }
        // The keys already stored: one read, so that a known key goes straight
        // to its update (or its problem) without a failing insert. The
        // department text comes along where the sheet does not give it.
        const bool withDepart = m_complete && !departMapped;
        // The stored value and unit are needed only when the sheet gives one of the two, because
        // the cycle text is made from both.
        const bool withCycle = m_cyclePos >= 0 && (m_cycleValuePos < 0 || m_cycleUnitPos < 0);
        // NULL stands in for the department when it is not needed, so the cycle columns keep the
        // indexes 2 and 3 in either case.
        QSqlQuery keys = RunSql(m_db, QStringLiteral("select ") + key +
                                          (withDepart ? QStringLiteral(", 使用部门") : QStringLiteral(", NULL")) +
                                          (withCycle ? QStringLiteral(", 检定周期值, 检定周期单位") : QString()) +
                                          QStringLiteral(" from ") + table + QStringLiteral(" where ") + key +
                                          QStringLiteral(" is not null"));
        while (keys.next()) {
            const QString k = keys.value(0).toString();
            m_known.insert(k);
            if (withDepart)
                m_storedDepart.insert(k, keys.value(1).toString());
            if (withCycle)
                m_storedCycle.insert(k, {keys.value(2).toString(), keys.value(3).toString()});
        }
        // next() returns false at the end and on an error alike. A read cut short would leave
        // stored keys out of m_known, so the fetch is checked before the set is used.
        CheckFetched(m_db, keys, QStringLiteral("select keys"));
        if (m_scoped) {
            // These are the keys whose rows lie in the scope before the import. updateExisting
            // asks this set first and checks the row again after writing it.
            QSqlQuery inScope = RunSql(m_db, QStringLiteral("select ") + key + QStringLiteral(" from ") + table +
                                                 QStringLiteral(" where ") + key + QStringLiteral(" is not null and ") +
                                                 m_options.scope);
            while (inScope.next())
                m_inScope.insert(inScope.value(0).toString());
            CheckFetched(m_db, inScope, QStringLiteral("select keys in scope"));
        }
        // The numbers the sheet writes itself: a drawn number keeps clear of them.
        if (m_keyPos >= 0) {
            const int column = m_mappings[m_keyPos].sheetColumn;
            for (int r = 2; r <= m_sheet.rowCount; ++r) {
                const QString k = m_sheet.cell(r, column).trimmed();
                if (!k.isEmpty())
                    m_sheetKeys.insert(k);
            }
        }
    }

    // The department tree, read once: the first department of a name under
    // each parent counts.
    void readDepartments()
    {
        const QList<QSqlRecord> rows = SelectRows(
            m_db, QStringLiteral("select sysid, parid, departname, departcode, 部门层次编号 from 部门表 order by sysid"));
        for (const QSqlRecord& r : rows) {
            // The parent's sysid is part of the key, so departments of the same name under two
            // parents stay apart.
            const DepartKey k{r.value(1).toLongLong(), r.value(2).toString().trimmed()};
            if (!m_departTree.contains(k))
                m_departTree.insert(k, Depart{r.value(0).toLongLong(), r.value(3).toString(), r.value(4).toString()});
            // A sysid below 0 means that the chosen department is still to be found, so the first
            // row with its code is taken.
            if (m_options.department && m_chosen.sysid < 0 && r.value(3).toString() == m_options.department->code)
                m_chosen = Depart{r.value(0).toLongLong(), r.value(3).toString(), r.value(4).toString()};
        }
        if (m_options.department) {
            // The code and level code come from the option; the table supplies the sysid under
            // which new departments are hung.
            m_chosen.code = m_options.department->code;
            m_chosen.level = m_options.department->levelCode;
        }
    }

    bool isRegister() const { return m_profile.kind == ImportKind::Register; }

    // The class links of linkItemClasses: the classes stored (the first of
    // each name), the statements that make and undo one, and the limits of
    // a new class's name, code and level code.
    void prepareClassLinks(QStringList& names, const QHash<QString, int>& limits)
    {
        // Runs after the mapped columns are known and before the SQL is put together, since it may
        // add the code and level columns to names.
        const MasterTreeTable& t = TreeTableOf(MasterTree::ItemClass);
        m_classCodePos = columnPosition(names, RegisterClassCode);
        m_classLevelPos = columnPosition(names, RegisterClassLevel);
        m_classNameLimit = ColumnMaxChars(m_db, t.table, t.nameColumn);
        // The code goes into the class table and into the instrument's row, so both columns have
        // to hold it; the level code likewise.
        m_classCodeLimit = tighter(ColumnMaxChars(m_db, t.table, t.codeColumn), limits.value(RegisterClassCode.toLower()));
        m_classLevelLimit =
            tighter(ColumnMaxChars(m_db, t.table, t.levelColumn), limits.value(RegisterClassLevel.toLower()));
        const QString table = TBast::IdentifierSql(t.table);
        const QString name = TBast::IdentifierSql(t.nameColumn);
        const QString code = TBast::IdentifierSql(t.codeColumn);
        const QString level = TBast::IdentifierSql(t.levelColumn);
        for (const QSqlRecord& r : SelectRows(m_db, QStringLiteral("select %1, %2, %3 from %4 order by sysid")
                                                         .arg(name, code, level, table))) {
            const QString n = r.value(0).toString();
            // Class names are kept without trimming, as linkClass looks up the cell's text
            // untrimmed. Of two classes with one name the first by sysid is used.
            if (!m_classes.contains(n))
                m_classes.insert(n, ClassLink{r.value(1).toString(), r.value(2).toString()});
        }
        // parid 0 puts a new class at the top of the tree. The four placeholders take the name,
        // code, description and level code, in that order.
        m_classInsert.emplace(m_db, QStringLiteral("insert into %1 (parid, %2, %3, %4, %5) values (0, ?, ?, ?, ?)")
                                        .arg(table, name, code, TBast::IdentifierSql(t.descColumn), level));
        m_classUndo.emplace(m_db, QStringLiteral("delete from %1 where %2 = ?").arg(table, code));
        // The codes of the classes the sheet's texts need, drawn at once in
        // the order the texts first come: one step of the counter, not a
        // few statements a class. A code that no row ends up taking (its
        // rows all failed) stays a gap, which the numbering allows.
        QStringList wanted;
        QSet<QString> seen;
        const int column = m_mappings[m_classTextPos].sheetColumn;
        for (std::size_t i = 1; i < m_blank.size(); ++i) {
            if (m_blank[i])
                continue;
            const QString text = m_sheet.cell(int(i) + 1, column);
            // No code is drawn for a blank text, a path with a backslash, a class already stored,
            // a name too long for its column or a text seen before. Such a new name is later found
            // in neither list, and linkClass leaves the row's codes alone.
            if (text.trimmed().isEmpty() || text.contains(QLatin1Char('\\')) || m_classes.contains(text) ||
                exceeds(text, m_classNameLimit) || seen.contains(text))
                continue;
            seen.insert(text);
            wanted << text;
        }
        const QStringList codes = NextAutoIDs(t.numberKind, m_db, int(wanted.size()));
        // Runs over the codes received and not over the names wanted, so a shorter answer leaves
        // the last names without a code.
        for (qsizetype i = 0; i < codes.size(); ++i) {
            // A class at the top has its own code and a bar as level code: "07" gives "07|".
            const ClassLink link{codes[i], codes[i] + QLatin1Char('|')};
            // A code too long stops the making here: the generation after
            // the import says so.
            if (exceeds(link.code, m_classCodeLimit) || exceeds(link.level, m_classLevelLimit))
                break;
            m_classPending.insert(wanted[i], link);
        }
    }

    // Links the row's values to the class its text names: a stored class,
    // or one to make (its code drawn before the rows, kept until a row
    // naming it is written). A text that names none, or whose class cannot
    // be made, leaves the row's codes as they are.
    void linkClass(QVariantList& values)
    {
        // Only puts the codes into the values and notes the class in m_rowClass; nothing is
        // written yet. The row can still be refused by a later check, and then no class should
        // have been made for it. storeRowClass does the writing just before the row's own write.
        const QString text = values[m_classTextPos].toString();
        if (text.trimmed().isEmpty() || text.contains(QLatin1Char('\\')))
            return;
        ClassLink link;
        const auto stored = m_classes.constFind(text);
        if (stored != m_classes.constEnd()) {
            link = *stored;
        } else {
            const auto pending = m_classPending.constFind(text);
            if (m_classesStopped || pending == m_classPending.constEnd())
                return;
            link = *pending;
            m_rowClass = text;
        }
        // Kept so that storeRowClass can put the row's own codes back if the class cannot be made.
        m_rowCodeBefore = values[m_classCodePos];
        m_rowLevelBefore = values[m_classLevelPos];
        values[m_classCodePos] = link.code;
        values[m_classLevelPos] = link.level;
    }

    // Makes the class the row is to be written with, when it is not stored
    // yet. A class that cannot be made stops the making, and the row keeps
    // the codes it had.
    void storeRowClass(QVariantList& values, bool ownRow)
    {
        // Nothing to do when the row names no new class, or when an earlier row has already made
        // it.
        if (m_rowClass.isEmpty() || m_classes.contains(m_rowClass))
            return;
        const ClassLink link = m_classPending.value(m_rowClass);
        QSqlError error;
        if (write(*m_classInsert,
                  {m_rowClass, link.code, GeneratedNodeDescription(MasterTree::ItemClass), link.level}, ownRow,
                  &error)) {
            m_classPending.remove(m_rowClass);
            m_classes.insert(m_rowClass, link);
            m_classesAdded << m_rowClass;
            ++m_out.classesCreated;
            return;
        }
        // Reached with a savepoint per row or on SQLite; in a PostgreSQL fast pass write has
        // thrown by now. From here on linkClass uses stored classes only, and this row is still
        // written, with the codes it had before the link.
        m_classesStopped = true;
        m_classPending.remove(m_rowClass);
        m_rowClass.clear();
        values[m_classCodePos] = m_rowCodeBefore;
        values[m_classLevelPos] = m_rowLevelBefore;
    }

    // Deletes the classes made after the first count, for a row that failed
    // with no savepoint to undo them.
    void undoClassesAfter(qsizetype count)
    {
        // The deletes come first, because the codes are looked up in m_classes and
        // forgetClassesAfter takes the entries out. A delete that fails throws and ends the
        // import, as a class without its instrument would otherwise stay.
        for (qsizetype k = count; k < m_classesAdded.size(); ++k) {
            QSqlError error;
            if (!m_classUndo->exec({m_classes.value(m_classesAdded[k]).code}, &error))
                throw DbError(error, m_classUndo->sql(), KindOf(m_db));
        }
        forgetClassesAfter(count);
    }

    // The smaller of two column limits, 0 meaning none.
    static int tighter(int a, int b) { return a <= 0 ? b : b <= 0 ? a : std::min(a, b); }

    // A text exactly as long as the limit still fits; a limit of 0 lets any length through.
    static bool exceeds(const QString& text, int limit) { return limit > 0 && TextChars(text) > limit; }

    // A row's problem: listed, and for the register logged too.
    void problem(const QString& line)
    {
        m_out.problems << line;
        if (isRegister())
            m_out.log << line;
    }

    // The first regime of the list as an SQL literal, for the places in the statements that have
    // no placeholder.
    static QString defaultRegimeSql() { return QLatin1Char('\'') + ItemRegimes().first() + QLatin1Char('\''); }

    // Like columnPosition, but a missing column is answered with -1 and not added.
    static qsizetype mappedPosition(const QStringList& names, const QString& column)
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(column, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // The columns a register save derives, as the editor writes them: the
    // pinyin code of the name (when the sheet gives the name) and the cycle
    // text (when it gives the cycle value or unit). They replace what the
    // sheet maps to them.
    void prepareDerivedColumns(QStringList& names, const QHash<QString, int>& limits)
    {
        // Runs before a register column is added to names, so a position found here means that the
        // sheet gives the column.
        m_regNamePos = mappedPosition(names, RegisterName);
        m_statePos = mappedPosition(names, RegisterState);
        m_cycleValuePos = mappedPosition(names, RegisterCycleValue);
        m_cycleUnitPos = mappedPosition(names, RegisterCycleUnit);
        if (m_regNamePos >= 0) {
            m_pinyinPos = columnPosition(names, RegisterPinyin);
            m_pinyinLimit = limits.value(RegisterPinyin.toLower());
        }
        // One of the two is enough; cycleOf takes the other from the stored row.
        if (m_cycleValuePos >= 0 || m_cycleUnitPos >= 0)
            m_cyclePos = columnPosition(names, RegisterCycle);
    }

    // The value a coded column stores, or nothing when the text is not one
    // of its codes. A blank stays blank; "日" is the day unit 天; a cycle
    // value is a whole number of the editor's list, 1 to 365.
    static std::optional<QString> codedValue(CodedColumn kind, const QString& text)
    {
        const QString t = text.trimmed();
        // A blank is accepted for each kind. For the regime column itself the SQL then keeps the
        // stored value or puts in the default.
        if (t.isEmpty())
            return QString(QLatin1String(""));
        switch (kind) {
        case CodedColumn::Regime:
            if (ItemRegimes().contains(t))
                return t;
            return std::nullopt;
        case CodedColumn::CycleUnit:
            if (t == QStringLiteral("日"))
                return QStringLiteral("天");
            if (t == QStringLiteral("天") || t == QStringLiteral("月") || t == QStringLiteral("年"))
                return t;
            return std::nullopt;
        case CodedColumn::CycleValue: {
            // A number cell may read "12.0".
            static const QRegularExpression whole(QStringLiteral("^([0-9]{1,9})(\\.0*)?$"));
            // Nine digits at most fit into an int, so toInt cannot overflow. "12.0" and "012" both
            // give "12"; "12.5", "0" and "366" give nothing.
            const QRegularExpressionMatch m = whole.match(t);
            if (!m.hasMatch())
                return std::nullopt;
            const int n = m.captured(1).toInt();
            if (n < 1 || n > 365)
                return std::nullopt;
            return QString::number(n);
        }
        case CodedColumn::None:
            break;
        }
        return text;
    }

    // Each text ends the sentence that buildRowValues begins with the row, the column title and
    // the value. The lists in it have to match what codedValue accepts.
    static QString codedProblem(CodedColumn kind)
    {
        switch (kind) {
        case CodedColumn::Regime:
            return QStringLiteral("不正确，请改为“有效期管理”、“检修期管理”、“一次性检定”或“不需确认”");
        case CodedColumn::CycleUnit:
            return QStringLiteral("不正确，请改为“天”、“月”或“年”");
        case CodedColumn::CycleValue:
            return QStringLiteral("不正确，请改为1到365之间的整数");
        case CodedColumn::None:
            break;
        }
        return QString();
    }

    // A number of the profile's numbering that neither the table nor the
    // sheet holds; empty when the numbering failed (its problem listed).
    QString drawFreeNumber(int sheetRow)
    {
        for (;;) {
            const QString number = NextAutoID(m_profile.numberKind, m_db);
            // NextAutoID reports its failures as the texts "-1" and "-2", the latter when the
            // numbering has run out.
            if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
                const bool exhausted = number == QLatin1String("-2");
                problem(exhausted ? QStringLiteral("编号设置已经超限，请在自动编号设置中重新设置！")
                                  : QStringLiteral("编号生成错误！"));
                // A row may be run a second time after its chunk was rolled back. The problem line
                // was taken back and is listed again, but the message box appears once per row.
                if (!m_boxShown.contains(sheetRow)) {
                    m_boxShown.insert(sheetRow);
                    ShowMessageBox(!exhausted ? AutoIdFailureText(number)
                                   : isRegister()
                                       ? QStringLiteral("您的计量器具自动编号设置已经超限，请在自动编号设置中重新设置！")
                                       : QStringLiteral("您的员工自动编号设置已经超限，请在自动编号设置中重新设置！"));
                }
                return QString();
            }
            // If the counter gives "J005" and a later row of the sheet carries that number itself,
            // the loop goes on to the next one. This keeps the later row from failing as a
            // duplicate.
            if (!m_known.contains(number) && !m_sheetKeys.contains(number))
                return number;
        }
    }

    // The department a 使用部门 text names: its stored text, code and
    // level code; missing departments along its path are made. False with
    // the row's problem when one cannot be made.
    bool linkDepartment(int sheetRow, const QString& text, QString* stored, QString* code, QString* level)
    {
        const QString t = text.trimmed();
        *stored = t;
        *code = QString(QLatin1String(""));
        *level = QString(QLatin1String(""));
        if (t.isEmpty())
            return true;
        // The walk starts above the top departments, with sysid 0 and an empty level code, unless
        // a department was chosen. Each part of the path is then looked up under the one before.
        Depart at{0, QString(QLatin1String("")), QString(QLatin1String(""))};
        QString rest = t;
        if (m_options.department) {
            const QString& path = m_options.department->path;
            at = m_chosen;
            // The text names the chosen department itself, so there is no path left to walk.
            if (t == path) {
                *code = at.code;
                *level = at.level;
                return true;
            }
            // The backslash is part of the test, so "一车间2" does not pass for a department below
            // "一车间". With "一车间" chosen, both "一车间\甲班" and "甲班" lead to 甲班 below it and are stored
            // as "一车间\甲班".
            if (t.startsWith(path + QLatin1Char('\\')))
                rest = t.mid(path.size() + 1);
            else
                *stored = path + QLatin1Char('\\') + t;
        }
        // What the row would store is checked before any department is
        // made for it: a refused row leaves none behind.
        if (exceeds(*stored, m_departTextLimit)) {
            problem(QStringLiteral("第") + QString::number(sheetRow) + QStringLiteral("行,") + RegisterDepartText +
                    (*stored != t ? QStringLiteral("（加上所选部门“") + m_options.department->path + QStringLiteral("”）")
                                  : QString()) +
                    QStringLiteral("最多只能有%1个字符，现有%2个字符").arg(m_departTextLimit).arg(TextChars(*stored)));
            return false;
        }
        for (const QString& part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
            if (exceeds(part.trimmed(), m_departNameLimit)) {
                problem(QStringLiteral("第") + QString::number(sheetRow) + QStringLiteral("行,") + RegisterDepartText +
                        QStringLiteral("中的部门名称“") + part.trimmed() +
                        QStringLiteral("”最多只能有%1个字符，现有%2个字符").arg(m_departNameLimit).arg(TextChars(part.trimmed())));
                return false;
            }
        // Empty parts are skipped and the others trimmed, so doubled backslashes and blanks around
        // a name make no department of their own.
        for (QString name : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            name = name.trimmed();
            if (name.isEmpty())
                continue;
            const DepartKey k{at.sysid, name};
            const auto found = m_departTree.constFind(k);
            if (found != m_departTree.constEnd()) {
                at = *found;
                continue;
            }
            const QString number = NextAutoID(QStringLiteral("部门编号"), m_db);
            if (number == QLatin1String("-1") || number == QLatin1String("-2"))
                return departFailed(sheetRow, AutoIdFailureText(number));
            // The level code is the parent's with the new number and a bar behind it: "01|" and
            // "05" give "01|05|". It grows with each level, so a deep path can pass the limit
            // where a short one does not.
            const QString newLevel = at.level + number + QLatin1Char('|');
            if (exceeds(number, m_departCodeLimit))
                return departFailed(sheetRow, AutoIdTooLongText(number, QStringLiteral("部门编号"), m_departCodeLimit));
            if (exceeds(newLevel, m_departLevelLimit))
                return departFailed(sheetRow, QStringLiteral("部门层次编号“") + newLevel +
                                                  QStringLiteral("”超过了允许的长度（%1个字符），部门层级过深或部门编号过长，请核对！")
                                                      .arg(m_departLevelLimit));
            try {
                RunSql(m_db,
                       QStringLiteral("insert into 部门表 (parid, departname, departcode, 部门描述, 部门层次编号) "
                                      "values (?, ?, ?, ?, ?)"),
                       {at.sysid, name, number,
                        at.sysid != 0 ? QStringLiteral("系统根据台账中的使用部门自动生成")
                                      : QStringLiteral("系统根据台帐中的使用部门自动生成！"),
                        newLevel});
                // Reads back the sysid of the new row, which the next part of the path needs as
                // its parid. The highest sysid with the code is the one just added.
                const QVariant id = SelectValue(
                    m_db, QStringLiteral("select sysid from 部门表 where departcode = ? order by sysid desc"), {number});
                at = Depart{id.toLongLong(), number, newLevel};
            } catch (const DbError& e) {
                const DbErrorClass kind = ClassifyDBError(e.error, e.kind);
                // A lost connection or transaction concerns the whole import, so it goes on to
                // run, which ends it. Other errors stay with this row.
                if (kind == DbErrorClass::ConnectionLost || kind == DbErrorClass::TransactionLost)
                    throw;
                return departFailed(sheetRow, kind == DbErrorClass::Duplicate
                                                  ? QStringLiteral("使用部门生成自动编号错误，结果已存在，请修改自动编号设置后重试！")
                                                  : QStringLiteral("从器具台帐中自动生成使用部门信息操作发生未知异常，请重新启动软件后重试！"));
            }
            // Later rows with the same path now find the department. The key is also noted in
            // m_departsAdded, so that a rollback can take it out again.
            m_departTree.insert(k, at);
            m_departsAdded << k;
            ++m_out.departmentsCreated;
        }
        *code = at.code;
        *level = at.level;
        return true;
    }

    bool departFailed(int sheetRow, const QString& text)
    {
        problem(QStringLiteral("第") + QString::number(sheetRow) + QStringLiteral("行，") + text);
        // Each failing row gets its own problem line, but the message box appears once in the
        // whole import.
        if (!m_departBoxShown) {
            m_departBoxShown = true;
            ShowMessageBox(text);
        }
        return false;
    }

    // The row's values in mapping order (then the columns the import adds)
    // and its key; nothing when the row failed (its problem listed).
    std::optional<QVariantList> buildRowValues(int sheetRow, QString* key, bool* drawn)
    {
        // Goes through the cells first, then the text lengths, then the columns the import adds.
        // The department link comes last because it may insert departments, so a row refused for a
        // bad cell makes none. Each branch of the loop has to add exactly one value or give up the
        // row, or values[k] would no longer belong to mapping k.
        QVariantList values;
        const QString s = QString::number(sheetRow);
        for (int k = 0; k < m_mappings.size(); ++k) {
            const ImportMapping& m = m_mappings[k];
            QString value = m_sheet.cell(sheetRow, m.sheetColumn);
            const QString& title = m.title;
            // Checked before the cell is read as text; such a cell could otherwise pass for a
            // blank one and store an empty value.
            if (m_sheet.formulaWithoutValue(sheetRow, m.sheetColumn)) {
                problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                        QStringLiteral("的公式没有保存计算结果，请在电子表格程序中重新计算并保存后再导入"));
                return std::nullopt;
            }
            if (k == m_keyPos) {
                value = value.trimmed();
                if (value.isEmpty()) {
                    if (!m_options.autoNumber) {
                        problem(QStringLiteral("第") + s + QStringLiteral("行，") +
                                (isRegister() ? QStringLiteral("计量器具编号不能为空")
                                              : QStringLiteral("人员编号不能为空")));
                        return std::nullopt;
                    }
                    // A blank key is replaced by a drawn number. drawn tells writeRow that it may
                    // draw another one if this number turns out to be taken, which it must not do
                    // with a key from the sheet.
                    value = drawFreeNumber(sheetRow);
                    if (value.isEmpty())
                        return std::nullopt;
                    *drawn = true;
                }
                *key = value;
                values << value;
                continue;
            }
            switch (m.destination.type) {
            case FieldTableType::Number: {
                const QString t = value.trimmed();
                bool ok = false;
                double number = t.toDouble(&ok);
                // A blank cell means 0, not an error.
                if (t.isEmpty()) {
                    number = 0;
                    ok = true;
                }
                // "nan" and "inf" read as numbers, but are none.
                if (ok && !std::isfinite(number))
                    ok = false;
                if (!ok) {
                    if (isRegister()) {
                        problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                                QStringLiteral("的数值格式不正确"));
                        return std::nullopt;
                    }
                    // Personnel rows take 0 for a text that is no number, where the register
                    // refuses the row.
                    number = 0;
                }
                // What the column cannot hold is the row's problem on both
                // kinds: SQLite would store it, PostgreSQL refuse it.
                if (m_numberLimit[k] > 0 && std::abs(number) > m_numberLimit[k]) {
                    problem(QStringLiteral("第") + s + QStringLiteral("行,") + title + QStringLiteral("的数值“") + t +
                            QStringLiteral("”超出了允许的范围"));
                    return std::nullopt;
                }
                // A numeric column gets the number. A text column gets the text as typed, so
                // "1.50" keeps its last zero.
                if (m_numericColumn[k])
                    values << number;
                else
                    values << (t.isEmpty() || !ok ? QStringLiteral("0") : t);
                break;
            }
            case FieldTableType::Date: {
                QString t = value.trimmed();
                // The optional normaliser sees the text first, so it can also turn a text into a
                // blank one, which then counts as no date.
                if (m_options.dateNormaliser)
                    t = m_options.dateNormaliser(t);
                if (t.isEmpty()) {
                    // An invalid QVariant is bound as NULL: a blank cell clears the date and is no
                    // problem.
                    values << QVariant();
                    break;
                }
                const QDate date = ReadImportDate(t);
                if (!date.isValid()) {
                    problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                            QStringLiteral("的日期格式不正确"));
                    return std::nullopt;
                }
                values << date;
                break;
            }
            case FieldTableType::Bool: {
                // Only the two words are accepted, so a blank cell fails the row here, unlike a
                // blank number or date.
                const QString t = value.trimmed();
                if (t == QStringLiteral("是")) {
                    values << true;
                } else if (t == QStringLiteral("否")) {
                    values << false;
                } else {
                    problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                            QStringLiteral("的格式不正确，请改为“是”或“否”"));
                    return std::nullopt;
                }
                break;
            }
            default:
                if (m_coded[k] != CodedColumn::None) {
                    const std::optional<QString> coded = codedValue(m_coded[k], value);
                    if (!coded) {
                        problem(QStringLiteral("第") + s + QStringLiteral("行,") + title + QStringLiteral("的值“") +
                                value.trimmed() + QStringLiteral("”") + codedProblem(m_coded[k]));
                        return std::nullopt;
                    }
                    // The stored form replaces the typed one, for example "天" for "日" and "12" for
                    // "12.0".
                    value = *coded;
                }
                values << value;
                break;
            }
        }
        // A text its column cannot hold whole is the row's problem on both
        // kinds: SQLite would store it as it is, PostgreSQL refuse it.
        for (int k = 0; k < m_mappings.size(); ++k) {
            // Numbers, dates and yes/no values have no text length. values still holds just the
            // mapped columns at this point, so k fits both lists.
            if (values[k].metaType().id() != QMetaType::QString)
                continue;
            const QString text = values[k].toString();
            const QString& title = m_mappings[k].title;
            // PostgreSQL cannot hold a NUL character in a text column, and refusing it for both
            // databases keeps the result the same.
            if (text.contains(QChar(0))) {
                problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                        QStringLiteral("中含有空字符（NUL），不能导入"));
                return std::nullopt;
            }
            if (m_textLimit[k] > 0 && TextChars(text) > m_textLimit[k]) {
                problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                        QStringLiteral("最多只能有%1个字符，现有%2个字符")
                            .arg(m_textLimit[k])
                            .arg(TextChars(text)));
                return std::nullopt;
            }
        }
        // The values added from here on have to come in the order in which prepare named the
        // columns: the pinyin code, then the department's code and level code.
        if (m_addPinyin)
            values << PersonPinyinCode(values[m_namePos].toString()).left(50);
        if (m_addDepartCodes) {
            QString name = values[m_departPos].toString().trimmed();
            // The last part of a path is the department's name, so "总厂\财务" is looked up as "财务". A
            // name that is not found gives NULL for both codes; personnel rows make no
            // departments.
            name = name.section(QLatin1Char('\\'), -1).trimmed();
            const auto found = m_departs.constFind(name);
            if (found != m_departs.constEnd())
                values << found->first << found->second;
            else
                values << QVariant() << QVariant();
        }
        if (isRegister()) {
            // Fills up to the number of bound values, so the derived and linked columns can be set
            // by position below. Those left alone go in as NULL.
            while (values.size() < m_boundCount)
                values << QVariant();
            if (m_pinyinPos >= 0) {
                QString code = GetPinyinCode(values[m_regNamePos].toString(), PinyinUnknownMark, 255);
                if (m_pinyinLimit > 0)
                    code = code.left(m_pinyinLimit);
                values[m_pinyinPos] = code;
            }
            if (m_cyclePos >= 0) {
                // Built from the value and unit the row will end up with, so a sheet that gives
                // only the unit still yields a full text for a stored instrument.
                const auto [value, unit] = cycleOf(*key, values);
                values[m_cyclePos] = cycleTextOf(value, unit);
            }
            if (m_classTextPos >= 0)
                linkClass(values);
        }
        if (m_complete) {
            // Without a department column in the sheet the stored text is linked again, which
            // brings the codes of an updated row in line with it. A new key has no stored text and
            // gets empty ones.
            const QString text = m_departTextPos >= 0 ? values[m_departTextPos].toString()
                                                      : m_storedDepart.value(*key);
            QString stored, code, level;
            if (!linkDepartment(sheetRow, text, &stored, &code, &level))
                return std::nullopt;
            values[m_linkTextPos] = stored;
            // A code or level code the sheet gives without a department
            // text is kept: there is no text to link it from.
            const bool named = !stored.isEmpty();
            // A position at or beyond m_mappedCount is a column the import added itself. It has no
            // value of the sheet to protect, so it takes the empty code.
            if (named || m_linkCodePos >= m_mappedCount)
                values[m_linkCodePos] = code;
            if (named || m_linkLevelPos >= m_mappedCount)
                values[m_linkLevelPos] = level;
        }
        return values;
    }

    // Runs one write. A row with a savepoint of its own (ownRow) reports a
    // failure; on PostgreSQL its statement runs in a savepoint too, so that
    // the transaction stays usable. In a PostgreSQL chunk's fast pass a
    // failure throws ChunkFailed.
    bool write(Statement& statement, const QVariantList& values, bool ownRow, QSqlError* error,
               int* affected = nullptr)
    {
        // SQLite goes on after a failed statement, so no savepoint is needed there. PostgreSQL
        // refuses further statements after an error until a rollback; without a savepoint around
        // this one the whole chunk has to go back.
        if (!m_pg || !ownRow) {
            const bool ok = statement.exec(values, error, affected);
            if (!ok && m_pg)
                throw ChunkFailed{};
            return ok;
        }
        runPlain(QStringLiteral("SAVEPOINT kv_import_statement"));
        const bool ok = statement.exec(values, error, affected);
        if (!ok)
            runPlain(QStringLiteral("ROLLBACK TO SAVEPOINT kv_import_statement"));
        // ROLLBACK TO undoes the work but leaves the savepoint standing, so it is released after a
        // failure as well. Otherwise they would pile up over the rows.
        runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import_statement"));
        return ok;
    }

    // Whether the row of the key meets the operator's scope as it now stands.
    bool inScope(const QString& key)
    {
        // Runs after the write and in the same transaction, so it judges the new values. That
        // catches a row whose new department or other value takes it out of the scope.
        QSqlError error;
        std::optional<QVariant> count = m_scopeCheck->first({key}, &error);
        if (!count)
            throw DbError(error, m_scopeCheck->sql(), KindOf(m_db));
        return count->toInt() > 0;
    }

    void outOfScope(int i, const QString& key, bool update)
    {
        // A scope exists for the register only, so the line goes into the log without asking for
        // the kind.
        ++m_out.failed;
        const QString line = QStringLiteral("第") + QString::number(i) + QStringLiteral("行，计量器具编号：") + key +
                             (update ? QStringLiteral("  该器具不在您的数据权限范围内，不能更新")
                                     : QStringLiteral("  导入后的器具不在您的数据权限范围内，不能导入"));
        m_out.problems << line;
        m_out.log << line;
    }

    // The row's cycle value and unit as it will be stored: the sheet's, and
    // for an update the stored row's where the sheet does not give one.
    std::pair<QString, QString> cycleOf(const QString& key, const QVariantList& values) const
    {
        const auto stored = m_storedCycle.constFind(key);
        // m_known is asked as well, because m_storedCycle can still hold a key whose row was
        // rolled back with its chunk.
        const bool known = stored != m_storedCycle.constEnd() && m_known.contains(key);
        // A value column in the sheet counts even when the cell is blank; the stored value is used
        // only when the sheet has no such column.
        const QString value = m_cycleValuePos >= 0 ? values[m_cycleValuePos].toString()
                              : known              ? stored->first
                                                   : QString();
        const QString unit = m_cycleUnitPos >= 0 ? values[m_cycleUnitPos].toString()
                             : known             ? stored->second
                                                 : QString();
        return {value, unit};
    }

    void accepted(const QString& key, bool updated, const QVariantList& values)
    {
        // The same key may come again further down the sheet. Its cycle text then has to start
        // from what this row has stored, not from what was there before the import.
        if (m_cyclePos >= 0 && (m_cycleValuePos < 0 || m_cycleUnitPos < 0))
            m_storedCycle.insert(key, cycleOf(key, values));
        ++m_out.imported;
        if (updated)
            ++m_out.updated;
        m_out.importedKeys << key;
        // Only keys new to the table go into m_knownAdded, so a restore does not forget one that
        // was stored all along. A second row with this key now becomes an update or a duplicate.
        if (!m_known.contains(key)) {
            m_known.insert(key);
            m_knownAdded << key;
        }
        if (m_scoped)
            m_inScope.insert(key);
        if (m_complete && m_departTextPos < 0)
            m_storedDepart.insert(key, values[m_linkTextPos].toString());
    }

    void logged(const QStringList& lines, const QString& statement)
    {
        // The problem list gets the readable lines; the statement with its values goes into the
        // register's log only.
        for (const QString& l : lines)
            m_out.problems << l;
        if (isRegister()) {
            m_out.log << lines;
            m_out.log << statement;
        }
    }

    // False when the row is to be undone.
    bool updateExisting(int i, const QString& key, const QVariantList& values, bool ownRow)
    {
        // Refused before anything is read or written for the key.
        if (m_scoped && !m_inScope.contains(key)) {
            outOfScope(i, key, true);
            return false;
        }
        // The usage state the row is to take, against the stored row: the
        // register editor's out-of-use rule, and its status log.
        std::optional<QString> stateBefore;
        if (m_statePos >= 0) {
            QSqlError readError;
            const std::optional<QVariantList> stored = m_stateRead->row({key}, &readError);
            if (!stored) {
                // On PostgreSQL the failed read has made the transaction unusable, so in a fast
                // pass the chunk is run again row by row. In other cases the error ends the
                // import.
                if (m_pg && !ownRow)
                    throw ChunkFailed{};
                throw DbError(readError, m_stateRead->sql(), KindOf(m_db));
            }
            if (!stored->isEmpty()) {
                const QString before = stored->at(0).toString();
                const QString work = stored->at(1).toString().trimmed();
                const QString state = values[m_statePos].toString();
                // An instrument may change to an out-of-use state only while its stored 维修检定状态 is
                // 正常. A row that keeps its stored state is not held up, whatever its work status.
                if (IsOutOfUseState(state) && state != before && work != QStringLiteral("正常")) {
                    ++m_out.failed;
                    problem(QStringLiteral("第") + QString::number(i) + QStringLiteral("行，计量器具编号：") + key +
                            QStringLiteral("  此器具处于“") + work + QStringLiteral("”,不能将器具置于“") + state +
                            QStringLiteral("”状态"));
                    return false;
                }
                // Stays unset when no row was found, and then no state change is logged.
                stateBefore = before;
            }
        }
        QVariantList withKey = values;
        withKey << key;
        QSqlError error;
        int affected = 0;
        const bool ok = write(*m_update, withKey, ownRow, &error, &affected);
        // An update that succeeds but touches no row is a failure too: the key is known, yet no
        // row has it any more.
        if (ok && affected > 0) {
            // The row was in the scope before, but the new values may have moved it out. Returning
            // false lets the row's savepoint undo the update.
            if (m_scoped && !inScope(key)) {
                outOfScope(i, key, true);
                return false;
            }
            const QString state = m_statePos >= 0 ? values[m_statePos].toString() : QString();
            // Logged after the update and only for a real change, with the state read before the
            // write as the old one. A log entry that cannot be written makes the row fail.
            if (stateBefore && state != *stateBefore) {
                const QVariantList log{key, *stateBefore, state, m_options.operatorId,
                                       m_options.operatorName, QStringLiteral("台帐中修改")};
                if (!write(*m_stateLog, log, ownRow, &error)) {
                    ++m_out.failed;
                    logged({QStringLiteral("第") + QString::number(i) +
                                QStringLiteral("行，更新发生错误，计量器具编号：") + key +
                                QStringLiteral("  系统错误信息如下："),
                            QStringLiteral("    ") + databaseMessage(error)},
                           statementWithValues(m_stateLog->sql(), log));
                    return false;
                }
            }
            accepted(key, true, values);
            return true;
        }
        ++m_out.failed;
        const QString n = QString::number(i);
        logged({isRegister() ? QStringLiteral("第") + n + QStringLiteral("行，更新发生错误，计量器具编号：") + key +
                                   QStringLiteral("  请核对计量器具编号")
                             : QStringLiteral("第") + n + QStringLiteral("行，更新发生错误，请核对人员编号")},
               statementWithValues(m_update->sql(), withKey));
        return false;
    }

    // For a key already known no insert has been run; the log then shows the statement that would
    // have been.
    void duplicate(int i, const QString& key, const QVariantList& values)
    {
        ++m_out.failed;
        const QString n = QString::number(i);
        logged({isRegister() ? QStringLiteral("第") + n + QStringLiteral("行，计量器具编号：") + key +
                                   QStringLiteral("  计量器具编号重复")
                             : QStringLiteral("第") + n + QStringLiteral("行，人员编号重复")},
               statementWithValues(m_insert->sql(), values));
    }

    // Data row i. With ownRow the row runs in a savepoint of its own, and
    // whatever it wrote (departments included) is undone when it fails.
    void importRow(int i, bool ownRow)
    {
        // The counts are taken before the row starts, so that what it adds can be told from what
        // earlier rows added.
        const qsizetype classes = m_classesAdded.size();
        if (!ownRow) {
            // Without a savepoint of its own a failed row is not rolled back, so the class made
            // for it is deleted by statement.
            if (!writeRow(i, false))
                undoClassesAfter(classes);
            return;
        }
        const qsizetype departs = m_departsAdded.size();
        const int created = m_out.departmentsCreated;
        runPlain(QStringLiteral("SAVEPOINT kv_import_row"));
        if (!writeRow(i, true)) {
            // The rollback removes the row, its departments and its classes from the database, and
            // the three lines after it do the same for the memory. Leaving one out would let later
            // rows link to something that no longer exists.
            runPlain(QStringLiteral("ROLLBACK TO SAVEPOINT kv_import_row"));
            forgetDepartsAfter(departs);
            forgetClassesAfter(classes);
            m_out.departmentsCreated = created;
        }
        runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import_row"));
    }

    // False when the row failed.
    bool writeRow(int i, bool ownRow)
    {
        QString key;
        bool drawn = false;
        // Cleared first, because linkClass sets it only for a new class; a name left from the row
        // before would be made for this one.
        m_rowClass.clear();
        // Data row i lies in sheet row i + 1, below the heading. Problems with a cell name the
        // sheet row, problems with the write name the data row.
        std::optional<QVariantList> values = buildRowValues(i + 1, &key, &drawn);
        if (!values) {
            ++m_out.failed;
            return false;
        }
        // A drawn number that another program took meanwhile is drawn again.
        for (int redraws = 0;; ++redraws) {
            // A known key goes to its update or its duplicate message without an insert that is
            // bound to fail. On PostgreSQL that also keeps a chunk from being run twice.
            if (m_known.contains(key)) {
                if (m_options.updateExisting) {
                    storeRowClass(*values, ownRow);
                    return updateExisting(i, key, *values, ownRow);
                }
                duplicate(i, key, *values);
                return false;
            }
            storeRowClass(*values, ownRow);
            QSqlError error;
            if (write(*m_insert, *values, ownRow, &error)) {
                // A new row can be judged only once it is stored, since the scope is a condition
                // on its columns.
                if (m_scoped && !inScope(key)) {
                    outOfScope(i, key, false);
                    return false;
                }
                accepted(key, false, *values);
                return true;
            }
            // The key was not in m_known, so it may have been stored by another connection since
            // the keys were read.
            const bool isDuplicate = ClassifyDBError(error, KindOf(m_db)) == DbErrorClass::Duplicate;
            // Up to 16 new numbers are tried; after that the row is reported as a duplicate. The
            // taken number is marked as known, without a place in m_knownAdded, so a restore does
            // not forget it.
            if (isDuplicate && drawn && redraws < 16) {
                m_known.insert(key);
                key = drawFreeNumber(i + 1);
                if (key.isEmpty()) {
                    ++m_out.failed;
                    return false;
                }
                (*values)[m_keyPos] = key;
                continue;
            }
            // A key the sheet gives is meant for that instrument or person, so the row turns into
            // an update. A drawn number is not: updating would overwrite a row that belongs to
            // someone else.
            if (isDuplicate && m_options.updateExisting && !drawn)
                return updateExisting(i, key, *values, ownRow);
            if (isDuplicate) {
                duplicate(i, key, *values);
                return false;
            }
            ++m_out.failed;
            const QString n = QString::number(i);
            const QString message = QStringLiteral("    ") + databaseMessage(error);
            QStringList lines;
            if (!isRegister())
                lines << QStringLiteral("第") + n + QStringLiteral("行，导入发生未知错误，请确定没有非法字符");
            else if (m_options.updateExisting)
                lines << QStringLiteral("第") + n + QStringLiteral("行，导入发生未知错误，计量器具编号：") + key +
                             QStringLiteral("  系统错误信息如下：")
                      << message;
            else
                lines << QStringLiteral("第") + n + QStringLiteral("行，计量器具编号：") + key +
                             QStringLiteral("  导入发生未知错误，系统错误信息如下：")
                      << message;
            logged(lines, statementWithValues(m_insert->sql(), *values));
            return false;
        }
    }

    struct Depart
    {
        // -1 stands for no department, while 0 is the parent of the top departments.
        qlonglong sysid = -1;
        QString code;
        QString level;
    };
    using DepartKey = std::pair<qlonglong, QString>;

    QSqlDatabase m_db;
    const ImportProfile& m_profile;
    const Worksheet& m_sheet;
    const QList<ImportMapping>& m_mappings;
    const ImportOptions& m_options;
    const bool m_pg;
    const bool m_complete;
    const bool m_scoped;
    ImportOutcome m_out;
    // The statements are optional because they are created in prepare, inside the transaction.
    // Those further down exist only when their feature is on, so m_scoped, m_statePos or
    // m_classTextPos has to be checked before they are used.
    std::optional<Statement> m_insert;
    std::optional<Statement> m_update;
    std::optional<Statement> m_scopeCheck;
    std::optional<Statement> m_stateRead;
    std::optional<Statement> m_stateLog;
    QList<bool> m_numericColumn;
    std::vector<bool> m_blank; // by data row: every mapped cell blank
    qsizetype m_keyPos = -1;
    QList<int> m_textLimit; // per mapping: the most characters its column holds, 0: no limit
    QList<double> m_numberLimit; // per mapping: the largest number its column holds, 0: no limit
    QList<CodedColumn> m_coded;  // per mapping
    qsizetype m_boundCount = 0;  // the values each statement binds
    // The register's derived columns (-1: not written).
    qsizetype m_regNamePos = -1;
    qsizetype m_pinyinPos = -1;
    int m_pinyinLimit = 0;
    qsizetype m_cyclePos = -1;
    qsizetype m_statePos = -1;
    qsizetype m_cycleValuePos = -1;
    qsizetype m_cycleUnitPos = -1;
    // Value and unit by key. Filled only when the sheet leaves out one of the two.
    QHash<QString, std::pair<QString, QString>> m_storedCycle;
    // The keys in the table as the import sees it, its own rows included. It decides between
    // insert and update.
    QSet<QString> m_known;
    QStringList m_knownAdded;
    QSet<QString> m_sheetKeys;
    QSet<QString> m_inScope;
    QSet<int> m_boxShown;
    bool m_departBoxShown = false;
    bool m_addPinyin = false;
    bool m_addDepartCodes = false;
    qsizetype m_namePos = -1;
    qsizetype m_departPos = -1;
    QHash<QString, std::pair<QVariant, QVariant>> m_departs;
    // The register's department linking.
    qsizetype m_departTextPos = -1; // the sheet's 使用部门, when mapped
    qsizetype m_mappedCount = 0; // the columns the sheet gives come first
    qsizetype m_linkTextPos = -1;
    // The most characters of the register's department text, of a
    // department's name, code and level code (0: no limit).
    int m_departTextLimit = 0;
    int m_departNameLimit = 0;
    int m_departCodeLimit = 0;
    int m_departLevelLimit = 0;
    qsizetype m_linkCodePos = -1;
    qsizetype m_linkLevelPos = -1;
    // By parent sysid and trimmed name, so one step of a path is one lookup.
    QHash<DepartKey, Depart> m_departTree;
    QList<DepartKey> m_departsAdded;
    Depart m_chosen;
    QHash<QString, QString> m_storedDepart;
    // The class links (linkItemClasses; -1: not linked).
    struct ClassLink
    {
        QString code;
        QString level;
    };
    qsizetype m_classTextPos = -1;
    qsizetype m_classCodePos = -1;
    qsizetype m_classLevelPos = -1;
    int m_classNameLimit = 0;
    int m_classCodeLimit = 0;
    int m_classLevelLimit = 0;
    // A class is either here or among the pending ones. storeRowClass moves it over when it is
    // made, and forgetClassesAfter moves it back.
    QHash<QString, ClassLink> m_classes;      // stored, by name
    QHash<QString, ClassLink> m_classPending; // drawn, not stored yet
    QStringList m_classesAdded;               // made by the import, in order
    bool m_classesStopped = false;
    std::optional<Statement> m_classInsert;
    std::optional<Statement> m_classUndo;
    // The row being written: the class it needs made (empty: none) and its
    // codes before the link.
    QString m_rowClass;
    QVariant m_rowCodeBefore;
    QVariant m_rowLevelBefore;
};

} // namespace

// A new ImportRun for each call keeps counters and sets of an earlier import out. progress may be
// empty; otherwise it is called with each data row number once the row is dealt with, blank rows
// included.
ImportOutcome RunImport(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
                        const QList<ImportMapping>& mappings, const ImportOptions& options,
                        const std::function<void(int)>& progress)
{
    ImportRun run(db, profile, sheet, mappings, options);
    return run.run(progress);
}

QString ImportSummaryText(const ImportOutcome& o)
{
    QString text = QStringLiteral("共有") + QString::number(o.total) + QStringLiteral("条数据需要导入，其中成功导入") +
                   QString::number(o.imported) + QStringLiteral("条数据，失败") + QString::number(o.failed) +
                   QStringLiteral("条数据，请点击问题列表查看失败原因！");
    // Updated rows are part of the imported ones: 10 rows with 8 imported and 2 failed may name 3
    // updates among the 8.
    if (o.updated > 0)
        text += QStringLiteral("（成功导入的数据中有") + QString::number(o.updated) +
                QStringLiteral("条更新了原有数据）");
    return text;
}

QString ImportAllDoneText(const ImportOutcome& o)
{
    QString text = QStringLiteral("数据已经全部导入成功，共") + QString::number(o.total) + QStringLiteral("条数据");
    if (o.updated > 0)
        text += QStringLiteral("（其中") + QString::number(o.updated) + QStringLiteral("条更新了原有数据）");
    return text;
}

QString ImportLogPath()
{
    // Without an AM/PM part Qt writes hh in 24 hours, so the file names sort by time.
    return AppPaths::inHome(QStringLiteral("log/") +
                            Clock::now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                            QStringLiteral(".txt"));
}

bool WriteImportLog(const QString& path, const QStringList& lines)
{
    // The log names instruments and their values: its folder and the file
    // are the owner's only.
    const QString folder = QFileInfo(path).absolutePath();
    // Each step has to succeed before the next; if the folder or the file cannot be prepared,
    // false is returned and no line is written.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !PrepareOwnerOnlyFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // Fewer bytes taken than given counts as a failure, so a partly written log is not reported as
    // saved.
    return file.write(data) == data.size();
}

} // namespace kelvora
