#include "core/upgrade.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/schema.h"
#include "core/schemacatalog.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/treenodes.h"
#include "core/utils.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>

namespace kelvora {

namespace {

const QString Failed = QStringLiteral("-1");

// Set while SchemaUpgradeAdditions walks the steps: the passes then run on
// an empty scratch database and only note what they would add.
struct Walk
{
    QSqlDatabase scratch;
    TBast dialect;
    SchemaAdditions* found = nullptr;
};
thread_local Walk* g_walk = nullptr;

// Whether the last upgrade routine on this thread failed because another
// program held the database past the wait.
thread_local bool t_lastUpgradeBusy = false;

void noteBusy(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        if (ClassifyDBError(db->error, db->kind) == DbErrorClass::Busy)
            t_lastUpgradeBusy = true;
}

// Thrown by a step of a reading pass that has something to change.
struct NeedsWriting
{
};

// Two programs logging in at once upgrade one after the other: an upgrade
// routine holds this while it asks the catalogue and makes its changes, so
// that none probes while the other changes. On PostgreSQL a session-level
// advisory lock; on SQLite a writer transaction begun before the first read
// (the steps are savepoints inside it), which also keeps another program
// from altering a table under a statement this one has prepared.
// Reading (SQLite only): a deferred transaction on a connection that may
// change nothing (query_only), which takes no lock another program waits
// for; the pass that runs in it only finds out whether anything is to
// change.
class UpgradeLock
{
public:
    explicit UpgradeLock(const QSqlDatabase& db, bool reading = false) : m_db(db)
    {
        if (reading && KindOf(db) == pSQLite && !Transactions::inTransaction(db)) {
            QSqlError error;
            if (!Transactions::begin(db, this, Transactions::Mode::Deferred, &error))
                throw DbError(error, QStringLiteral("BEGIN"), pSQLite);
            m_transaction = true;
            m_reading = true;
            try {
                RunSql(db, QStringLiteral("PRAGMA query_only = 1"));
                SelectValue(db, QStringLiteral("select count(*) from sqlite_master"));
            } catch (...) {
                endReading();
                throw;
            }
            return;
        }
        // The other program's upgrade may take longer than one lock wait
        // of the connection (its lock_timeout, its busy time-out).
        QElapsedTimer waited;
        waited.start();
        if (KindOf(db) == pPostgres) {
            for (;;) {
                try {
                    RunSql(db, QStringLiteral("select pg_advisory_lock(?)"), {UpgradeLockKey});
                    m_advisory = true;
                    return;
                } catch (const DbError& e) {
                    if (ClassifyDBError(e.error, e.kind) != DbErrorClass::Busy ||
                        waited.elapsed() >= UpgradeLockWaitMs())
                        throw;
                }
            }
        }
        if (Transactions::inTransaction(db))
            return; // the caller's writer transaction holds the file
        // Each begin waits the connection's busy time-out, but no longer
        // than what is left of the bound.
        const int ownBusyMs = SelectValue(db, QStringLiteral("PRAGMA busy_timeout")).toInt();
        const auto restoreBusy = [&] {
            RunSql(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(ownBusyMs));
        };
        for (;;) {
            QSqlError error;
            const qint64 left = std::max<qint64>(1, UpgradeLockWaitMs() - waited.elapsed());
            RunSql(db, QStringLiteral("PRAGMA busy_timeout = %1")
                           .arg(ownBusyMs > 0 ? std::min<qint64>(ownBusyMs, left) : left));
            const bool begun = Transactions::begin(db, this, Transactions::Mode::Writing, &error);
            restoreBusy();
            if (begun) {
                m_transaction = true;
                // The connection's copy of the schema may predate the other
                // program's upgrade: a first statement that prepares the
                // same whatever the tables hold brings it up to date, before
                // a "select *" is prepared on it.
                try {
                    SelectValue(db, QStringLiteral("select count(*) from sqlite_master"));
                } catch (...) {
                    Transactions::rollback(db, this);
                    throw;
                }
                return;
            }
            const DbError failure(error, QStringLiteral("BEGIN IMMEDIATE"), pSQLite);
            if (ClassifyDBError(error, pSQLite) != DbErrorClass::Busy ||
                waited.elapsed() >= UpgradeLockWaitMs())
                throw failure;
        }
    }
    ~UpgradeLock()
    {
        if (m_reading) {
            endReading();
            return;
        }
        try {
            if (m_advisory)
                RunSql(m_db, QStringLiteral("select pg_advisory_unlock(?)"), {UpgradeLockKey});
        } catch (const DbError&) {
            // A lost connection let go of the lock with the session.
        }
        if (m_transaction && !Transactions::commit(m_db, this))
            LogProblem(QStringLiteral("数据库升级的事务未能提交：") + m_db.lastError().text());
    }
    UpgradeLock(const UpgradeLock&) = delete;
    UpgradeLock& operator=(const UpgradeLock&) = delete;

private:
    // Ends the reading transaction, which wrote nothing, and lets the
    // connection write again.
    void endReading()
    {
        Transactions::rollback(m_db, this);
        try {
            RunSql(m_db, QStringLiteral("PRAGMA query_only = 0"));
        } catch (const DbError& e) {
            LogProblem(QStringLiteral("数据库升级后未能恢复写入：") + e.error.text());
        }
    }

    // The advisory lock's key, the same in every program.
    static constexpr qint64 UpgradeLockKey = 0x4b656c766f7261; // "Kelvora"
    QSqlDatabase m_db;
    bool m_advisory = false;
    bool m_transaction = false;
    bool m_reading = false;
};

// The connections and dialect a pass works with.
struct Ctx
{
    QSqlDatabase db;
    QSqlDatabase tpl;
    TBast dialect;
    QString pass; // the upgrade routine, named in the log of a failed step
    // When set, the schema additions are noted here and not made.
    SchemaAdditions* record = nullptr;
    // Held while the routine runs (not while the steps are walked).
    std::shared_ptr<UpgradeLock> lock = {};
    // A reading pass: a step that fails (it has something to change, which
    // the connection refuses) ends the pass with NeedsWriting.
    bool probing = false;
};

std::optional<Ctx> context(const char* pass, bool reading = false)
{
    if (g_walk)
        return Ctx{g_walk->scratch, g_walk->scratch, g_walk->dialect, QLatin1String(pass),
                   g_walk->found};
    if (!DM || !DM->ADOConnection().isOpen()) {
        LogProblem(QStringLiteral("数据库升级 %1 失败：数据库未联接").arg(QLatin1String(pass)));
        return std::nullopt;
    }
    std::shared_ptr<UpgradeLock> lock;
    try {
        lock = std::make_shared<UpgradeLock>(DM->ADOConnection(), reading);
    } catch (const std::exception& e) {
        if (reading)
            return std::nullopt; // the writing pass tries again and says why
        noteBusy(e);
        LogProblem(QStringLiteral("数据库升级 %1 失败：%2")
                       .arg(QLatin1String(pass), QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    return Ctx{DM->ADOConnection(), DM->ADOConnection_7(), DM->Bast1, QLatin1String(pass),
               nullptr, lock, reading && KindOf(DM->ADOConnection()) == pSQLite};
}

// A column a step adds: its name and, in the schema's type words, the type
// the step gives it when the shipped schema does not name one.
struct Col
{
    QString name;
    QString type;
};

bool containsName(const QStringList& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(), [&](const QString& n) {
        return n.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Splits a column list at the commas outside parentheses.
QStringList splitTopLevel(const QString& text)
{
    QStringList out;
    QString current;
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// The type and default of a column as the shipped schema creates it
// ("bit default 1", "varchar(50)"), without "not null" (a column added to a
// table with rows cannot be required); empty when the schema lacks it.
QString shippedColumnDefinition(const QString& table, const QString& column)
{
    const QStringList statements = ShippedTableStatements(table);
    if (statements.isEmpty())
        return {};
    const QString create = statements.first();
    const int open = create.indexOf(QLatin1Char('('));
    const int close = create.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return {};
    static const QRegularExpression notNull(QStringLiteral("\\bnot\\s+null\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& element : splitTopLevel(create.mid(open + 1, close - open - 1))) {
        const qsizetype blank = element.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank <= 0)
            continue;
        if (TBast::UnquoteIdentifier(element.left(blank)).compare(column, Qt::CaseInsensitive) != 0)
            continue;
        QString definition = element.mid(blank).trimmed();
        definition.remove(notNull);
        return definition.simplified();
    }
    return {};
}

// A type in the schema's words, with an optional default, as the kind writes it.
QString typeSql(const TBast& dialect, const QString& type)
{
    static const QRegularExpression word(
        QStringLiteral("^\\s*([A-Za-z]+(?:\\s*\\([^)]*\\))?)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression defTrue(QStringLiteral("\\bdefault\\s+true\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression defFalse(QStringLiteral("\\bdefault\\s+false\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto m = word.match(type);
    if (!m.hasMatch())
        return type;
    QString rest = m.captured(2);
    rest.replace(defTrue, QStringLiteral("default 1"));
    rest.replace(defFalse, QStringLiteral("default 0"));
    return (dialect.ColumnType(m.captured(1)) + rest).trimmed();
}

// Adds the columns of a group that are missing, in order; each column is
// asked for on its own, so a group an older program left half added is
// completed. Returns the names added.
QStringList addColumns(const Ctx& c, const QString& table, const QList<Col>& columns)
{
    if (c.record) {
        for (const Col& col : columns)
            c.record->columns[table.toLower()].insert(col.name.toLower());
        return {};
    }
    const QStringList present = TableColumns(c.db, table);
    QStringList added;
    for (const Col& col : columns) {
        if (containsName(present, col.name))
            continue;
        QString type = shippedColumnDefinition(table, col.name);
        if (type.isEmpty())
            type = col.type;
        try {
            RunSql(c.db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                             .arg(TBast::IdentifierSql(table), TBast::IdentifierSql(col.name),
                                  typeSql(c.dialect, type)));
        } catch (const DbError&) {
            // A column already there (a program that upgrades without the
            // lock added it meanwhile) counts as added by that program.
            if (ColumnExists(c.db, table, col.name))
                continue;
            throw;
        }
        added << col.name;
    }
    if (!added.isEmpty())
        EnsureShippedIndexes(c.db, c.dialect, table);
    return added;
}

bool addColumn(const Ctx& c, const QString& table, const Col& column)
{
    return !addColumns(c, table, {column}).isEmpty();
}

// Creates a table as the shipped schema does, with its indexes; false when
// it is there already.
bool createShippedTable(const Ctx& c, const QString& table)
{
    if (c.record) {
        c.record->tables.insert(table.toLower());
        return false;
    }
    if (TableExists(c.db, table))
        return false;
    const QStringList statements = ShippedTableStatements(table);
    if (statements.isEmpty())
        throw DbError(QSqlError(QStringLiteral("no shipped table ") + table, {},
                                QSqlError::StatementError),
                      table, c.dialect.DBObject());
    for (int i = 0; i < statements.size(); ++i) {
        try {
            RunSql(c.db, c.dialect.TranslateSchemaStatement(statements[i]));
        } catch (const DbError&) {
            // The same for a table another program created meanwhile.
            if (i == 0 && TableExists(c.db, table))
                return false;
            throw;
        }
    }
    return true;
}

bool hasRow(const Ctx& c, const QString& sql, const QVariantList& values = {})
{
    return SelectValue(c.db, sql, values).toInt() > 0;
}

// Runs one step in a transaction of its own (a savepoint inside an open
// one): either all of it is kept or nothing is. False when it failed.
// The cause of a failure goes to the log: the operator's message says only
// that the upgrade failed.
template <class F> bool runStep(const Ctx& c, F&& body)
{
    if (c.probing) {
        try {
            body();
            return true;
        } catch (const std::exception&) {
            throw NeedsWriting{};
        }
    }
    try {
        Savepoint sp(c.db);
        body();
        sp.commit();
        return true;
    } catch (const std::exception& e) {
        // Walking the steps, the statements of a step fail on the empty
        // scratch database once its additions are noted: the walk goes on.
        if (c.record)
            return true;
        noteBusy(e);
        LogProblem(QStringLiteral("数据库升级 %1 的一步失败：%2")
                       .arg(c.pass, QString::fromUtf8(e.what())));
        return false;
    }
}

// ---- operation catalogue ------------------------------------------------

// The catalogue rows an older database lacks: every template row whose
// function and operation codes have no row yet is added; the rows there
// (their names included) stay as they are.
void addMissingCatalogueRows(const Ctx& c)
{
    if (c.record)
        return; // rows only: no table or column to note
    QSet<QPair<int, int>> present;
    for (const QSqlRecord& r :
         SelectRows(c.db, QStringLiteral("select FunctionCode, OperatingCode from FunctionItem")))
        present.insert({r.value(0).toInt(), r.value(1).toInt()});
    const QList<QSqlRecord> shipped = SelectRows(
        c.tpl, QStringLiteral("select FunctionCode, FunctionName, OperatingCode, OperatingName "
                              "from FunctionItem order by FunctionCode, OperatingCode"));
    for (const QSqlRecord& r : shipped) {
        if (present.contains({r.value(0).toInt(), r.value(2).toInt()}))
            continue;
        RunSql(c.db,
               QStringLiteral("insert into FunctionItem (FunctionCode, FunctionName, "
                              "OperatingCode, OperatingName) values (?, ?, ?, ?)"),
               {BindValue(r.value(0)), BindValue(r.value(1)), BindValue(r.value(2)),
                BindValue(r.value(3))});
    }
}

// ---- field table --------------------------------------------------------

struct FieldRow
{
    QString table;
    QString column;
    QString caption;
    int order;
    int width;
    QString type;
    bool batch = false;
    bool dictionary = false;
    QString dictionarySql = {};
};

// Appends the field-table row of a new column unless the column has one.
// Only the field table's columns that exist are written: an older field
// table gains its sort and dictionary-update columns later in the pass.
void registerField(const Ctx& c, const FieldRow& r)
{
    if (hasRow(c, QStringLiteral("select count(*) from 字段表 where 表名=? and 列名=?"),
               {r.table, r.column}))
        return;
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("表名"), r.table},
        {QStringLiteral("列名"), r.column},
        {QStringLiteral("标题名"), r.caption},
        {QStringLiteral("字段类型"), r.type},
        {QStringLiteral("顺序号"), r.order},
        {QStringLiteral("原始顺序号"), r.order},
        {QStringLiteral("显示宽度"), r.width},
        {QStringLiteral("系统显示"), 1},
        {QStringLiteral("是否显示"), 1},
        {QStringLiteral("原始是否显示"), 1},
        {QStringLiteral("批量修改依据"), r.batch ? 1 : 0},
        {QStringLiteral("过滤依据"), 1},
        {QStringLiteral("查询依据"), 1},
        {QStringLiteral("排序显示"), 1},
        {QStringLiteral("排序选择"), 1},
        {QStringLiteral("升降序"), 0},
        {QStringLiteral("字典表标志"), r.dictionary ? 1 : 0},
        {QStringLiteral("字典表sql"), r.dictionarySql.isEmpty() ? QVariant() : r.dictionarySql},
        {QStringLiteral("字典表其他字段标志"), 0},
        {QStringLiteral("导入显示"), 1},
    };
    const QStringList present = TableColumns(c.db, QStringLiteral("字段表"));
    QStringList names;
    QStringList marks;
    QVariantList bound;
    for (const auto& [name, value] : values) {
        if (!containsName(present, name))
            continue;
        names << name;
        marks << QStringLiteral("?");
        bound << value;
    }
    RunSql(c.db, QStringLiteral("insert into 字段表 (%1) values (%2)")
                     .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
           bound);
}

// Replaces the field table by the template's when a marker row that the
// template holds is missing: once per template generation.
void replaceFieldTableWhenMissing(const Ctx& c, const QString& markerCondition,
                                  const QVariantList& values)
{
    if (hasRow(c, QStringLiteral("select count(*) from 字段表 where ") + markerCondition, values))
        return;
    CopyTemplateTable(c.db, c.tpl, c.dialect, QStringLiteral("字段表"));
}

// ---- module table -------------------------------------------------------

QStringList funIdList(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Appends the modules to the first locked role's list, each once.
void grantToFirstLockedRole(const Ctx& c, const QStringList& modules)
{
    const QList<QSqlRecord> roles = SelectRows(
        c.db, QStringLiteral("select PopedomID, FunID from popedom where lock=") +
                  c.dialect.GetTrueText() + QStringLiteral(" order by PopedomID"));
    if (roles.isEmpty())
        return;
    QString funid = roles.first().value(1).toString();
    const QStringList have = funIdList(funid);
    bool changed = false;
    for (const QString& m : modules)
        if (!have.contains(m)) {
            funid += m + QLatin1Char(',');
            changed = true;
        }
    if (changed)
        RunSql(c.db, QStringLiteral("update popedom set FunID=? where PopedomID=?"),
               {funid, roles.first().value(0)});
}

// The module-table extension: a module missing from fun is added under its
// parent and granted to the first locked role. True when it was added.
bool extendModules(const Ctx& c, int sysid, const QString& parent, const QString& name)
{
    if (hasRow(c, QStringLiteral("select count(*) from fun where funname=?"), {name}))
        return false;
    RunSql(c.db,
           QStringLiteral("insert into fun(sysid,funid,funname,keyid,formname) values (?,?,?,0,0)"),
           {sysid, parent, name});
    grantToFirstLockedRole(c, {QString::number(sysid)});
    return true;
}

// ---- main pass steps ----------------------------------------------------

const QString UserColumns = QStringLiteral("使用人员,使用部门");
const QString ReminderFields =
    QStringLiteral("计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,"
                   "计量器具分类编号,计量器具分类层次编号,使用人员,使用部门");
const QString ReminderItemOne = QStringLiteral("select ") + ReminderFields +
                                QStringLiteral(" from 器具库 where 有效日期=curdate");

// The reminder items' detail statements gain the user and department
// columns before their "from", once.
void upgradeReminderStatements(const Ctx& c)
{
    for (const QSqlRecord& row : SelectRows(c.db, QStringLiteral("select * from 到期提醒"))) {
        const QString query = row.value(QStringLiteral("查询语句")).toString();
        if (query.contains(UserColumns))
            continue;
        // Only the lower-case "from" counts; a statement without one is left alone.
        const qsizetype p = query.indexOf(QLatin1String("from"));
        if (p < 1)
            continue;
        const QString inserted = QStringLiteral(",使用人员,使用部门 ");
        const QString newQuery = query.left(p) + inserted + query.mid(p - 1);
        RunSql(c.db, QStringLiteral("update 到期提醒 set 查询语句=? where id=?"),
               {newQuery, row.value(QStringLiteral("id"))});
        const bool isProtected = row.value(QStringLiteral("系统保护")).toInt() != 0;
        const int fieldsAt = row.indexOf(QStringLiteral("字段名"));
        if (!isProtected && fieldsAt >= 0 && !row.value(fieldsAt).toString().isEmpty())
            RunSql(c.db, QStringLiteral("update 到期提醒 set 字段名=? where id=?"),
                   {row.value(fieldsAt).toString() + inserted, row.value(QStringLiteral("id"))});
    }
}

// Item 1 gets its current detail statement only while it holds a statement
// the system shipped (the older one, or what the step above made of it), so
// an operator's own statement stays.
void upgradeReminderItemOne(const Ctx& c)
{
    const QVariant current =
        SelectValue(c.db, QStringLiteral("select 查询语句 from 到期提醒 where id=1"));
    if (!current.isValid())
        return;
    auto normal = [](QString s) {
        s.remove(QStringLiteral(",使用人员,使用部门"));
        s.remove(QRegularExpression(QStringLiteral("\\s")));
        return s;
    };
    const QString text = current.toString();
    if (text == ReminderItemOne || normal(text) != normal(ReminderItemOne))
        return;
    RunSql(c.db, QStringLiteral("update 到期提醒 set 查询语句=? where id=1"), {ReminderItemOne});
}

const QStringList ImportShownRows = {
    QStringLiteral("检定日期1"), QStringLiteral("确认间隔1"), QStringLiteral("检定周期1"),
    QStringLiteral("有效日期1"), QStringLiteral("检定日期2"), QStringLiteral("确认间隔2"),
    QStringLiteral("检定周期2"), QStringLiteral("有效日期2"), QStringLiteral("借用部门"),
    QStringLiteral("借用人员"),  QStringLiteral("检定结果1"), QStringLiteral("检定结果2"),
};

void registerPreviousCalibrationFields(const Ctx& c)
{
    const QString reg = QStringLiteral("器具库");
    const QString notice = QStringLiteral("检定通知");
    const QString date = QStringLiteral("日期");
    const QString text = QStringLiteral("文本");
    if (!hasRow(c, QStringLiteral("select count(*) from 字段表 where 表名='器具库' and 列名='检定日期1'"))) {
        const QList<FieldRow> rows = {
            {reg, QStringLiteral("检定日期1"), QStringLiteral("前一次检定日期"), 30, 120, date},
            {reg, QStringLiteral("确认间隔1"), QStringLiteral("前一次确认间隔"), 31, 150, text},
            {reg, QStringLiteral("检定周期1"), QStringLiteral("前一次检定周期"), 32, 150, text},
            {reg, QStringLiteral("有效日期1"), QStringLiteral("前一次有效日期"), 33, 150, date},
            {reg, QStringLiteral("检定日期2"), QStringLiteral("前二次检定日期"), 34, 150, date},
            {reg, QStringLiteral("确认间隔2"), QStringLiteral("前二次确认间隔"), 35, 150, text},
            {reg, QStringLiteral("检定周期2"), QStringLiteral("前二次检定周期"), 36, 150, text},
            {reg, QStringLiteral("有效日期2"), QStringLiteral("前二次有效日期"), 37, 150, date},
            {reg, QStringLiteral("借用部门"), QStringLiteral("借用部门"), 38, 120, text, true, true,
             QStringLiteral("select departname from 部门表")},
            {reg, QStringLiteral("借用人员"), QStringLiteral("借用人员"), 39, 80, text, true, true,
             QStringLiteral("select 姓名 from 人员管理")},
            {reg, QStringLiteral("检定结果1"), QStringLiteral("前一次检定结果"), 40, 150, text},
            {reg, QStringLiteral("检定结果2"), QStringLiteral("前二次检定结果"), 41, 150, text},
            {notice, QStringLiteral("通知单月份"), QStringLiteral("通知单月份"), 41, 80, text},
            {notice, QStringLiteral("送检部门"), QStringLiteral("送检部门"), 41, 80, text},
            {notice, QStringLiteral("标题备注"), QStringLiteral("报表标题备注"), 41, 120, text},
        };
        for (const FieldRow& r : rows)
            registerField(c, r);
        return;
    }
    // Only the rows that do not show yet: a file that has them writes nothing.
    const QList<QSqlRecord> hidden = SelectRows(
        c.db, QStringLiteral("select 列名 from 字段表 where 表名='器具库' and "
                             "(导入显示 is null or 导入显示<>") +
                  c.dialect.GetTrueText() + QStringLiteral(")"));
    for (const QString& column : ImportShownRows)
        if (std::any_of(hidden.begin(), hidden.end(),
                        [&](const QSqlRecord& r) { return r.value(0).toString() == column; }))
            RunSql(c.db,
                   QStringLiteral("update 字段表 set 导入显示 =") + c.dialect.GetTrueText() +
                       QStringLiteral(" where 表名='器具库' and 列名=?"),
                   {column});
}

void registerCycleFields(const Ctx& c)
{
    const QString reg = QStringLiteral("器具库");
    const QString text = QStringLiteral("文本");
    if (hasRow(c, QStringLiteral("select count(*) from 字段表 where 表名='器具库' and 列名='检定周期值1'")))
        return;
    for (const FieldRow& r : QList<FieldRow>{
             {reg, QStringLiteral("检定周期值1"), QStringLiteral("前一次检定周期值"), 32, 150, text},
             {reg, QStringLiteral("检定周期单位1"), QStringLiteral("前一次检定周期单位"), 32, 150, text},
             {reg, QStringLiteral("检定周期值2"), QStringLiteral("前二次检定周期值"), 32, 150, text},
             {reg, QStringLiteral("检定周期单位2"), QStringLiteral("前二次检定周期单位"), 32, 150, text},
         })
        registerField(c, r);
}

// The field table's flag columns that older server databases created as
// required; made nullable where they still are.
void relaxFieldTableFlags(const Ctx& c)
{
    if (c.dialect.DBObject() != pPostgres)
        return;
    for (const char* column : {"原始是否Excel导出", "是否Excel导出", "字典表标志", "导入显示",
                               "检定信息标志", "打印选择", "原始是否打印", "是否打印"}) {
        const QString name = QString::fromUtf8(column);
        const QString nullable = SelectValue(
            c.db,
            QStringLiteral("select is_nullable from information_schema.columns where "
                           "table_schema = current_schema() and table_name = ? and column_name = ?"),
            {QStringLiteral("字段表"), name.toLower()}).toString();
        if (nullable == QLatin1String("NO"))
            RunSql(c.db, QStringLiteral("ALTER TABLE 字段表 ALTER COLUMN %1 DROP NOT NULL")
                             .arg(TBast::IdentifierSql(name)));
    }
}

void createMonthNames(const Ctx& c)
{
    if (!createShippedTable(c, QStringLiteral("月份别名表")))
        return;
    const QStringList names = {
        QStringLiteral("一月份"), QStringLiteral("二月份"), QStringLiteral("三月份"),
        QStringLiteral("四月份"), QStringLiteral("五月份"), QStringLiteral("六月份"),
        QStringLiteral("七月份"), QStringLiteral("八月份"), QStringLiteral("九月份"),
        QStringLiteral("十月份"), QStringLiteral("十一月份"), QStringLiteral("十二月份"),
    };
    for (int month = 1; month <= 12; ++month)
        RunSql(c.db, QStringLiteral("insert into 月份别名表 (月份, 月份别名) values (?, ?)"),
               {month, names[month - 1]});
}

// Plans made by older versions get a code, a name and their year as dates.
void addPlanColumns(const Ctx& c)
{
    const QStringList added =
        addColumns(c, QStringLiteral("检定计划表"),
                   {{QStringLiteral("计划编号"), QStringLiteral("varchar(10)")},
                    {QStringLiteral("parid"), QStringLiteral("int")},
                    {QStringLiteral("报表名称"), QStringLiteral("varchar(50)")},
                    {QStringLiteral("计划名称"), QStringLiteral("varchar(50)")},
                    {QStringLiteral("批准人"), QStringLiteral("varchar(50)")},
                    {QStringLiteral("开始日期"), QStringLiteral("datetime")},
                    {QStringLiteral("结束日期"), QStringLiteral("datetime")}});
    if (!containsName(added, QStringLiteral("计划编号")))
        return;
    int n = 0;
    for (const QSqlRecord& row :
         SelectRows(c.db, QStringLiteral("select sysid, 年度 from 检定计划表 order by sysid"))) {
        ++n;
        const QString code = QString::number(n);
        const QVariant yearValue = row.value(1);
        if (yearValue.isNull()) {
            RunSql(c.db, QStringLiteral("update 检定计划表 set parid=0, 计划编号=? where sysid=?"),
                   {code, row.value(0)});
            continue;
        }
        const int year = yearValue.toInt();
        const QString y = QString::number(year);
        RunSql(c.db,
               QStringLiteral("update 检定计划表 set parid=0, 计划编号=?, 计划名称=?, 报表名称=?, "
                              "开始日期=?, 结束日期=? where sysid=?"),
               {code, y + QStringLiteral("年"), y + QStringLiteral("年检定计划"),
                BindValue(QDate(year, 1, 1)), BindValue(QDate(year, 12, 31)), row.value(0)});
        RunSql(c.db, QStringLiteral("update 年检计划汇总 set 计划编号=? where 年份=?"), {code, year});
    }
}

void addReminderCombination(const Ctx& c)
{
    const QStringList added =
        addColumns(c, QStringLiteral("到期提醒"),
                   {{QStringLiteral("组合类型"), QStringLiteral("bit default true")},
                    {QStringLiteral("表名"), QStringLiteral("varchar(20)")},
                    {QStringLiteral("字段名"), QStringLiteral("varchar(255)")},
                    {QStringLiteral("查询字段名"), QStringLiteral("varchar(20)")}});
    if (!containsName(added, QStringLiteral("表名")))
        return;
    RunSql(c.db,
           QStringLiteral("update 到期提醒 set 组合类型=%1, 表名='器具库', 字段名=?, "
                          "查询字段名='有效日期' where 系统保护=%2")
               .arg(c.dialect.GetTrueText(), c.dialect.GetFalseText()),
           {ReminderFields});
}

// A new reminder item takes its id from the database. SQLite's integer
// primary key already draws one; on PostgreSQL an older key column without
// a default becomes an identity that continues after the largest id.
void reminderKeyFromDatabase(const Ctx& c)
{
    if (c.dialect.DBObject() != pPostgres || !TableExists(c.db, QStringLiteral("到期提醒")))
        return;
    const QVariant identity = SelectValue(
        c.db, QStringLiteral("select is_identity from information_schema.columns where "
                             "table_schema = current_schema() and table_name = ? and "
                             "column_name = 'id' and column_default is null"),
        {QStringLiteral("到期提醒")});
    if (identity.isNull() || identity.toString().compare(QLatin1String("NO"), Qt::CaseInsensitive))
        return;
    RunSql(c.db, QStringLiteral("alter table 到期提醒 alter column id add generated by default as "
                                "identity"));
    RunSql(c.db, QStringLiteral("select setval(pg_get_serial_sequence('到期提醒', 'id'), "
                                "coalesce((select max(id) from 到期提醒), 0) + 1, false)"));
}

// Trainees of the employee table (部门编号 set, 所属部门编号 empty) take
// their department's code, path and level code; a code of no department
// keeps the employee's department text as its name. One statement per
// department met.
void MendEmployeeTraineeDepartments(const QSqlDatabase& db)
{
    for (const char* column : {"部门编号", "所属部门", "所属部门编号", "所属部门名称", "所属部门层次编号"})
        if (!ColumnExists(db, QStringLiteral("培训人员"), QString::fromUtf8(column)))
            return;
    const QString stale = QStringLiteral("(所属部门编号 is null or 所属部门编号 = '') and "
                                         "部门编号 is not null and 部门编号 <> ''");
    const QList<QSqlRecord> codes = SelectRows(
        db, QStringLiteral("select 部门编号 from 培训人员 where ") + stale +
                QStringLiteral(" group by 部门编号"));
    if (codes.isEmpty())
        return;
    QHash<QString, TreeCopy> departments;
    for (const TreeCopy& node : ReadTreeCopies(db, true))
        if (!departments.contains(node.code))
            departments.insert(node.code, node);
    for (const QSqlRecord& r : codes) {
        const QString code = r.value(0).toString();
        const auto found = departments.constFind(code);
        if (found == departments.cend())
            continue;
        RunSql(db,
               QStringLiteral("update 培训人员 set 所属部门编号 = ?, 所属部门名称 = ?, "
                              "所属部门层次编号 = ? where ") +
                   stale + QStringLiteral(" and 部门编号 = ?"),
               {found->code, found->path, found->levelCode, code});
    }
    RunSql(db, QStringLiteral("update 培训人员 set 所属部门编号 = 部门编号, 所属部门名称 = 所属部门 "
                              "where ") +
                   stale);
}

bool indexExists(const QSqlDatabase& db, const QString& name);

void mendHalfWrittenCopies(const Ctx& c)
{
    const QString marker = QStringLiteral("ix_器具库_借用部门编号");
    if (c.record || indexExists(c.db, marker) ||
        !ColumnExists(c.db, QStringLiteral("器具库"), QStringLiteral("借用部门编号")))
        return;
    // The scope columns an older login table lacks come with the permission
    // tables, without codes.
    bool scopes = true;
    for (const char* column : {"ItemTreeCode", "ItemTreeCreate", "DepartTreeCode", "DepartTreeCreate"})
        scopes = scopes && ColumnExists(c.db, QStringLiteral("login"), QString::fromUtf8(column));
    if (scopes)
        DropVanishedScopeCodes(c.db);
    MendEmployeeTraineeDepartments(c.db);
    MendDepartmentCopies(c.db, QStringLiteral("器具库"), QStringLiteral("借用部门编号"),
                         QStringLiteral("借用部门"), QStringLiteral("借用部门层次编号"));
    EnsureShippedIndexes(c.db, c.dialect, QStringLiteral("器具库"));
}

// The columns a claim of the daily mail gained after the table was first
// shipped: who claimed it and whether the mail server took the mail.
QList<Col> MailClaimColumns()
{
    return {{QStringLiteral("Claimant"), QStringLiteral("varchar(255)")},
            {QStringLiteral("ClaimToken"), QStringLiteral("varchar(40)")},
            {QStringLiteral("ClaimedAt"), QStringLiteral("datetime")},
            {QStringLiteral("Sent"), QStringLiteral("bit default 0")}};
}

struct MainStep
{
    std::function<void(const Ctx&)> run;
    bool fatal;
};

QList<MainStep> mainSteps()
{
    auto columns = [](const QString& table, QList<Col> cols) {
        return [table, cols](const Ctx& c) { addColumns(c, table, cols); };
    };
    auto withFill = [](const QString& table, Col col, QString fill) {
        return [table, col, fill](const Ctx& c) {
            if (addColumn(c, table, col))
                RunSql(c.db, fill.contains(QLatin1String("%1")) ? fill.arg(c.dialect.GetTrueText())
                                                                : fill);
        };
    };
    auto table = [](const QString& name) {
        return [name](const Ctx& c) { createShippedTable(c, name); };
    };
    auto module = [](int sysid, const QString& parent, const QString& name) {
        return [=](const Ctx& c) { extendModules(c, sysid, parent, name); };
    };
    auto field = [](FieldRow r) { return [r](const Ctx& c) { registerField(c, r); }; };
    const QString vc10 = QStringLiteral("varchar(10)");
    const QString vc50 = QStringLiteral("varchar(50)");
    const QString vc255 = QStringLiteral("varchar(255)");
    const QString dt = QStringLiteral("datetime");
    const QString bitTrue = QStringLiteral("bit default true");

    QList<Col> previous;
    for (const char* n : {"检定日期1", "确认间隔1", "检定周期1", "有效日期1", "检定周期值1",
                          "检定周期单位1", "检定日期2", "确认间隔2", "检定周期2", "有效日期2",
                          "检定周期值2", "检定周期单位2", "借用部门编号", "借用部门",
                          "借用部门层次编号", "借用人员编号", "借用人员", "检定结果1", "检定结果2"}) {
        const QString name = QString::fromUtf8(n);
        QString type = vc10;
        if (name.startsWith(QStringLiteral("检定日期")) || name.startsWith(QStringLiteral("有效日期")))
            type = dt;
        else if (name.startsWith(QStringLiteral("确认间隔")) || name == QStringLiteral("借用部门") ||
                 name == QStringLiteral("借用人员"))
            type = vc50;
        else if (name.startsWith(QStringLiteral("检定周期值")))
            type = QStringLiteral("varchar(6)");
        else if (name == QStringLiteral("借用部门层次编号"))
            type = vc255;
        previous << Col{name, type};
    }
    QList<Col> certificates;
    for (int i = 1; i <= 5; ++i)
        certificates << Col{QStringLiteral("检定证书%1").arg(i), QStringLiteral("varchar(100)")};
    certificates << Col{QStringLiteral("检定证书内容"), QStringLiteral("image")};
    for (int i = 1; i <= 5; ++i)
        certificates << Col{QStringLiteral("检定证书内容%1").arg(i), QStringLiteral("image")};
    certificates << Col{QStringLiteral("检定证书扩展名"), vc10};
    for (int i = 1; i <= 5; ++i)
        certificates << Col{QStringLiteral("检定证书扩展名%1").arg(i), vc10};

    return {
        {columns(QStringLiteral("器具库"), {{QStringLiteral("预定归还日期"), dt}}), true},
        {columns(QStringLiteral("器具借用"), {{QStringLiteral("预定归还日期"), dt}}), true},
        {field({QStringLiteral("器具库"), QStringLiteral("预定归还日期"), QStringLiteral("预定归还日期"),
                73, 150, QStringLiteral("日期")}),
         false},
        {field({QStringLiteral("器具借用"), QStringLiteral("预定归还日期"),
                QStringLiteral("预定归还日期"), 22, 150, QStringLiteral("日期")}),
         false},
        {columns(QStringLiteral("login"), {{QStringLiteral("UNDepartFlag"), QStringLiteral("bit")}}),
         true},
        {relaxFieldTableFlags, false},
        {withFill(QStringLiteral("systemset"), {QStringLiteral("MeasureWeekInt"), QStringLiteral("int")},
                  QStringLiteral("Update systemset set MeasureWeekInt=-1")),
         true},
        {table(QStringLiteral("周检率统计信息")), true},
        {columns(QStringLiteral("周检率统计信息"), {{QStringLiteral("状态"), vc255}}), true},
        {withFill(QStringLiteral("到期提醒"), {QStringLiteral("是否邮件提醒"), bitTrue},
                  QStringLiteral("update 到期提醒 set 是否邮件提醒=%1")),
         true},
        {table(QStringLiteral("周检率统计")), true},
        {columns(QStringLiteral("检定通知"), {{QStringLiteral("通知单月份"), vc10},
                                              {QStringLiteral("送检部门编号"), vc10},
                                              {QStringLiteral("送检部门"), vc50},
                                              {QStringLiteral("送检部门层次编号"), vc255},
                                              {QStringLiteral("标题备注"), vc50}}),
         true},
        {columns(QStringLiteral("器具库"), previous), true},
        {columns(QStringLiteral("器具借用"), {{QStringLiteral("借用人编号"), vc10}}), true},
        {columns(QStringLiteral("器具借用"), {{QStringLiteral("借用人员编号"), vc10}}), true},
        {module(57, QStringLiteral("1"), QStringLiteral("设置")), false},
        {module(56, QStringLiteral("38"), QStringLiteral("周检率统计")), false},
        {[](const Ctx& c) {
             // Asked first: a file that has them writes nothing.
             for (const auto& [funid, name] : {std::pair{"10", "开机提醒设置"},
                                               std::pair{"19", "年度检定计划"}})
                 if (hasRow(c,
                            QStringLiteral("select count(*) from fun where funname=? and "
                                           "(funid is null or funid<>?)"),
                            {QString::fromUtf8(name), QString::fromUtf8(funid)}))
                     RunSql(c.db, QStringLiteral("update fun set funid=? where funname=?"),
                            {QString::fromUtf8(funid), QString::fromUtf8(name)});
         },
         false},
        {registerPreviousCalibrationFields, false},
        {registerCycleFields, false},
        {createMonthNames, true},
        {table(QStringLiteral("年检计划汇总")), true},
        {module(53, QStringLiteral("1"), QStringLiteral("短信猫设置")), false},
        {module(54, QStringLiteral("1"), QStringLiteral("开机提醒设置")), false},
        {upgradeReminderItemOne, false},
        {module(55, QStringLiteral("1"), QStringLiteral("年度检定计划")), false},
        {columns(QStringLiteral("器具库"), {{QStringLiteral("MCP"), QStringLiteral("float")},
                                            {QStringLiteral("MCPT"), QStringLiteral("float")},
                                            {QStringLiteral("MCP3U1"), QStringLiteral("float")},
                                            {QStringLiteral("MCP2U"), QStringLiteral("float")}}),
         true},
        {columns(QStringLiteral("年检计划汇总"), {{QStringLiteral("计划编号"), vc10}}), true},
        {addPlanColumns, true},
        {columns(QStringLiteral("器具检定"), certificates), true},
        {addReminderCombination, true},
        {[bitTrue](const Ctx& c) {
             const QStringList added = addColumns(c, QStringLiteral("字段表"),
                                                  {{QStringLiteral("排序显示"), bitTrue},
                                                   {QStringLiteral("排序选择"), bitTrue},
                                                   {QStringLiteral("升降序"), bitTrue}});
             if (containsName(added, QStringLiteral("排序显示")))
                 RunSql(c.db, QStringLiteral("update 字段表 set 排序显示=") + c.dialect.GetTrueText());
         },
         true},
        // What a repair and a loan keep to undo themselves.
        {columns(QStringLiteral("修理库"), {{QStringLiteral("待检记录ID"), QStringLiteral("int")}}),
         true},
        {columns(QStringLiteral("器具借用"), {{QStringLiteral("原使用人员编号"), vc10},
                                              {QStringLiteral("原使用人员"), vc50},
                                              {QStringLiteral("原使用部门编号"), vc10},
                                              {QStringLiteral("原使用部门"), vc50},
                                              {QStringLiteral("原使用部门层次编号"), vc255}}),
         true},
        {columns(QStringLiteral("字段表"), {{QStringLiteral("字典表其他字段标志"), bitTrue},
                                            {QStringLiteral("字典表更新SQL"), QStringLiteral("varchar(200)")},
                                            {QStringLiteral("字典表更新字段"), QStringLiteral("varchar(100)")},
                                            {QStringLiteral("字典表更新字段主键"), vc50},
                                            {QStringLiteral("更新对应字段"), vc50}}),
         true},
        {reminderKeyFromDatabase, true},
        // What every installation and daemon of one database shares: the key
        // of the shared secrets and the daily mails taken on.
        {table(QStringLiteral("DatabaseKey")), true},
        {table(QStringLiteral("MailClaim")), true},
        {columns(QStringLiteral("MailClaim"), MailClaimColumns()), true},
        // Generated plan and rate rows belong to the scope they were counted in.
        {columns(QStringLiteral("年检计划汇总"), {{QStringLiteral("统计范围"), QStringLiteral("varchar(40)")}}),
         true},
        {columns(QStringLiteral("周检率统计"), {{QStringLiteral("统计范围"), QStringLiteral("varchar(40)")}}),
         true},
        // Data older versions left half written, mended once: scopes that
        // still grant classes or departments deleted or cleared before (a
        // code drawn again must grant nothing), employees enrolled as
        // trainees with only their department's code and text, and loan
        // departments a batch edit wrote as text alone. The index on the
        // loan department's code, which the mend adds, marks a database
        // that has been through it.
        {mendHalfWrittenCopies, false},
    };
}

// Runs the steps of a gated upgrade in order; the first that fails ends it.
QString runSteps(const Ctx& c, const QList<std::function<void(const Ctx&)>>& steps)
{
    for (const auto& s : steps)
        if (!runStep(c, [&] { s(c); }))
            return Failed;
    return {};
}

// Runs an upgrade routine. On SQLite it first runs as a reader that may
// change nothing: a database that is up to date is checked without the
// write lock, so another program's open write does not hold the login up.
// Only when a step has something to change does the routine run again as
// the writer, which waits for the write lock.
QString runPass(const char* pass, QString (*body)(const Ctx*))
{
    t_lastUpgradeBusy = false;
    if (!g_walk && DM && KindOf(DM->ADOConnection()) == pSQLite &&
        !Transactions::inTransaction(DM->ADOConnection())) {
        try {
            if (const std::optional<Ctx> c = context(pass, true))
                return body(&*c);
        } catch (const NeedsWriting&) {
            // Something to change: the writing pass below does it.
        }
    }
    const std::optional<Ctx> c = context(pass);
    if (!c)
        return Failed;
    return body(&*c);
}

std::function<void(const Ctx&)> fieldTableMarker(const QString& table, const QString& column)
{
    return [=](const Ctx& c) {
        replaceFieldTableWhenMissing(c, QStringLiteral("表名=? and 列名=?"), {table, column});
    };
}

std::function<void(const Ctx&)> copyWhenMissing(const QString& table, bool showProgress = true)
{
    return [=](const Ctx& c) {
        if (c.record)
            c.record->tables.insert(table.toLower());
        else if (!TableExists(c.db, table))
            CopyTemplateTable(c.db, c.tpl, c.dialect, table, showProgress);
    };
}

std::function<void(const Ctx&)> columnsStep(const QString& table, const QList<Col>& cols)
{
    return [=](const Ctx& c) { addColumns(c, table, cols); };
}

// A shipped index: whether it is unique, its name, its table and its
// column list as the schema writes it.
struct ShippedIndex
{
    bool unique;
    QString name;
    QString table;
    QString columns;
};

const QList<ShippedIndex>& shippedIndexes()
{
    static const QList<ShippedIndex> indexes = [] {
        static const QRegularExpression index(
            QStringLiteral("^\\s*create\\s+(unique\\s+)?index\\s+(\\S+)\\s+on\\s+(\\S+?)\\s*\\((.*)\\)\\s*$"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        QList<ShippedIndex> out;
        for (const QString& s : ShippedIndexStatements()) {
            const auto m = index.match(s);
            if (m.hasMatch())
                out << ShippedIndex{!m.captured(1).isEmpty(), m.captured(2),
                                    TBast::UnquoteIdentifier(m.captured(3)), m.captured(4)};
        }
        return out;
    }();
    return indexes;
}

bool indexExists(const QSqlDatabase& db, const QString& name)
{
    if (KindOf(db) == pSQLite)
        return SelectValue(db,
                           QStringLiteral("select count(*) from sqlite_master where type='index' "
                                          "and name = ? collate nocase"),
                           {name})
                   .toInt() > 0;
    return SelectValue(db,
                       QStringLiteral("select count(*) from pg_indexes where "
                                      "schemaname = current_schema() and indexname = ?"),
                       {name.toLower()})
               .toInt() > 0;
}

// Whether two rows of the table agree on every column of a unique index's
// column list (as the shipped schema writes it); a row with a NULL in one
// of them clashes with none, as in the index.
bool holdsDuplicates(const QSqlDatabase& db, const QString& table, const QString& columns)
{
    QStringList notNull;
    for (const QString& column : columns.split(QLatin1Char(',')))
        notNull << column.trimmed() + QStringLiteral(" is not null");
    return !SelectRows(db, QStringLiteral("select 1 from %1 where %2 group by %3 having count(*) > 1 limit 1")
                               .arg(TBast::IdentifierSql(table), notNull.join(QStringLiteral(" and ")),
                                    columns))
                .isEmpty();
}

} // namespace

std::function<void()>& UpgradeProgressHook()
{
    static std::function<void()> hook;
    return hook;
}

QStringList EnsureShippedIndexes(const QSqlDatabase& db, const TBast& dialect, const QString& table)
{
    QStringList refused;
    const QStringList present = TableColumns(db, table);
    if (present.isEmpty())
        return refused;
    for (const ShippedIndex& index : shippedIndexes()) {
        if (index.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        bool all = true;
        for (const QString& column : index.columns.split(QLatin1Char(',')))
            all = all && containsName(present, TBast::UnquoteIdentifier(column.trimmed()));
        if (!all || indexExists(db, index.name))
            continue;
        // Rows the unique index would refuse are found by reading: the
        // index is then left out without a statement that writes, so a
        // login that finds the same duplicates again changes nothing and
        // needs no write lock.
        if (index.unique && holdsDuplicates(db, table, index.columns)) {
            refused << index.name;
            continue;
        }
        const QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                                .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                                     index.name, TBast::IdentifierSql(table), index.columns);
        try {
            // Inside a transaction the statement runs in a savepoint of its own.
            RunSql(db, sql);
        } catch (const DbError& e) {
            // Rows the unique index refuses stay as they are; the table
            // works without it until they are cleared. Anything else fails
            // the step.
            if (ClassifyDBError(e.error, e.kind) != DbErrorClass::Duplicate)
                throw;
            refused << index.name;
        }
    }
    Q_UNUSED(dialect);
    return refused;
}

int& UpgradeLockWaitMs()
{
    static int bound = 120000;
    return bound;
}

bool LastUpgradeBusy()
{
    return t_lastUpgradeBusy;
}

QString DuplicateKeyIndexText(const QList<QPair<QString, QStringList>>& refused)
{
    QStringList lines;
    for (const auto& [table, indexes] : refused)
        lines << QStringLiteral("数据表“%1”中有重复的数据，唯一索引 %2 未能建立。")
                     .arg(table, indexes.join(QStringLiteral("、")));
    return lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n请清除重复的数据后重新登录，系统将再次建立这些索引。");
}

void CopyTemplateTable(const QSqlDatabase& db, const QSqlDatabase& templateDb,
                       const TBast& dialect, const QString& table, bool showProgress)
{
    const QString name = TBast::IdentifierSql(table);
    if (!templateDb.isOpen())
        throw DbError(QSqlError(QStringLiteral("template database not open"), {},
                                QSqlError::ConnectionError),
                      table, dialect.DBObject());
    // The template's rows are in hand before anything in the working
    // database changes.
    const QList<QSqlRecord> rows =
        SelectRows(templateDb, QStringLiteral("select * from ") + name);
    QStringList create;
    if (dialect.DBObject() == pSQLite) {
        for (const QSqlRecord& r : SelectRows(
                 templateDb,
                 QStringLiteral("select sql from sqlite_master where tbl_name = ? collate nocase "
                                "and sql is not null order by case type when 'table' then 0 "
                                "else 1 end, rowid"),
                 {table}))
            create << r.value(0).toString();
    } else {
        for (const QString& s : ShippedTableStatements(table))
            create << dialect.TranslateSchemaStatement(s);
    }
    if (create.isEmpty())
        throw DbError(QSqlError(QStringLiteral("no template table ") + table, {},
                                QSqlError::StatementError),
                      table, dialect.DBObject());

    Savepoint sp(db);
    if (TableExists(db, table))
        RunSql(db, QStringLiteral("DROP TABLE ") + name);
    for (const QString& s : create)
        RunSql(db, s);
    const QStringList target = TableColumns(db, table);
    if (!rows.isEmpty()) {
        QStringList columns;
        QList<int> positions;
        const QSqlRecord& first = rows.first();
        for (int i = 0; i < first.count(); ++i)
            if (containsName(target, first.fieldName(i))) {
                columns << TBast::IdentifierSql(first.fieldName(i));
                positions << i;
            }
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(name, columns.join(QLatin1Char(',')),
                                        marks.join(QLatin1Char(',')));
        for (const QSqlRecord& row : rows) {
            QVariantList values;
            for (int i : positions)
                values << BindValue(row.value(i));
            RunSql(db, insert, values);
        }
    }
    if (dialect.DBObject() == pPostgres) {
        const SchemaCatalog::Table* shipped = SchemaCatalog::instance().table(table);
        if (shipped && !shipped->key.isEmpty())
            RunSql(db, QStringLiteral("select setval(pg_get_serial_sequence(?, ?), "
                                      "coalesce((select max(%2) from %1), 0) + 1, false)")
                           .arg(name, TBast::IdentifierSql(shipped->key)),
                   {table.toLower(), shipped->key.toLower()});
    }
    sp.commit();
    if (const auto& hook = UpgradeProgressHook(); hook && showProgress)
        hook();
}

static QString upgradeDatabase(const Ctx* c)
{
    if (!runStep(*c, [&] { upgradeReminderStatements(*c); })) {
        ShowMessageBox(QStringLiteral("到期查询升级失败"), QStringLiteral("系统提示"), true);
        return Failed;
    }
    for (const MainStep& step : mainSteps())
        if (!runStep(*c, [&] { step.run(*c); }) && step.fatal)
            return Failed;
    // The shipped indexes an older database lacks, on every table: the
    // duplicate checks rely on the unique ones. A unique index that rows
    // already there refuse is named, and the pass goes on without it.
    QList<QPair<QString, QStringList>> refused;
    runStep(*c, [&] {
        refused.clear();
        QStringList tables = SchemaCatalog::instance().tableNames();
        tables.sort();
        for (const QString& table : tables) {
            const QStringList names = EnsureShippedIndexes(c->db, c->dialect, table);
            if (!names.isEmpty())
                refused.append({SchemaCatalog::instance().table(table)->name, names});
        }
    });
    // The login runs the pass twice (when its window opens and after the
    // password): each database's refused indexes are said once a run.
    static QSet<QString> said;
    const QString database = c->db.hostName() + QLatin1Char('/') + c->db.databaseName();
    QList<QPair<QString, QStringList>> unsaid;
    for (const auto& [table, names] : std::as_const(refused)) {
        QStringList fresh;
        for (const QString& name : names)
            if (!said.contains(database + QLatin1Char('/') + name)) {
                said.insert(database + QLatin1Char('/') + name);
                fresh << name;
            }
        if (!fresh.isEmpty())
            unsaid.append({table, fresh});
    }
    if (!unsaid.isEmpty()) {
        const QString text = DuplicateKeyIndexText(unsaid);
        LogProblem(text);
        ShowMessageBox(text);
    }
    return {};
}

void EnsureDaemonTables(const QSqlDatabase& db, const TBast& dialect)
{
    const QList<Col> claimColumns = MailClaimColumns();
    const auto complete = [&] {
        if (!TableExists(db, QStringLiteral("DatabaseKey")) ||
            !TableExists(db, QStringLiteral("MailClaim")))
            return false;
        const QStringList present = TableColumns(db, QStringLiteral("MailClaim"));
        return std::all_of(claimColumns.begin(), claimColumns.end(),
                           [&](const Col& col) { return containsName(present, col.name); });
    };
    // Asked first, so that a daemon on an upgraded database takes no lock.
    if (complete())
        return;
    // The login's upgrade and other daemons make the same tables: one at a
    // time, each finding what the one before made.
    UpgradeLock lock(db);
    const Ctx c{db, db, dialect, QStringLiteral("Sentrel")};
    for (const QString& table : {QStringLiteral("DatabaseKey"), QStringLiteral("MailClaim")}) {
        Savepoint sp(db);
        createShippedTable(c, table);
        sp.commit();
    }
    Savepoint sp(db);
    addColumns(c, QStringLiteral("MailClaim"), claimColumns);
    EnsureShippedIndexes(db, dialect, QStringLiteral("MailClaim"));
    sp.commit();
}

QString UpgradeDatabase()
{
    return runPass("UpgradeDatabase", &upgradeDatabase);
}

static QString upgradePermissionTables(const Ctx* c)
{
    return runSteps(
        *c,
        {
            [](const Ctx& c) {
                // Operators of older databases see every class and department
                // they created and every department.
                const QString login = QStringLiteral("login");
                if (addColumn(c, login, {QStringLiteral("ItemTreeCreate"), QStringLiteral("ntext")}))
                    RunSql(c.db, QStringLiteral("Update login set ItemTreeCreate=ItemTreeCode"));
                if (addColumn(c, login, {QStringLiteral("DepartTreeCode"), QStringLiteral("ntext")}))
                    RunSql(c.db, QStringLiteral("Update login set DepartTreeCode=?"),
                           {QStringLiteral("(使用部门层次编号 like '%' or 使用部门层次编号 is null)")});
                if (addColumn(c, login, {QStringLiteral("DepartTreeCreate"), QStringLiteral("ntext")}))
                    RunSql(c.db, QStringLiteral("Update login set DepartTreeCreate=?"),
                           {QStringLiteral("(部门层次编号 like '%' or 部门层次编号 is null)")});
            },
            [](const Ctx& c) {
                if (addColumn(c, QStringLiteral("SystemSet"),
                              {QStringLiteral("OldMeasureShow"), QStringLiteral("bit")}))
                    RunSql(c.db, QStringLiteral("update systemset set oldmeasureshow=") +
                                     c.dialect.GetTrueText());
            },
            columnsStep(QStringLiteral("检定计划表"), {{QStringLiteral("userid"), QStringLiteral("int")}}),
            // The rights tables are copied without the please-wait window.
            copyWhenMissing(QStringLiteral("FunctionLogin"), false),
            copyWhenMissing(QStringLiteral("FunctionItem"), false),
            [](const Ctx& c) {
                // The cycle-change page has no 增加: the catalogue of older
                // databases offers none either.
                if (hasRow(c, QStringLiteral("select count(*) from FunctionItem where "
                                             "FunctionCode = 1402 and OperatingCode = 11")))
                    RunSql(c.db, QStringLiteral("delete from FunctionItem where FunctionCode = "
                                                "1402 and OperatingCode = 11"));
            },
            // Commands whose rights came later get their catalogue rows.
            addMissingCatalogueRows,
        });
}

QString UpgradePermissionTables()
{
    return runPass("UpgradePermissionTables", &upgradePermissionTables);
}

static QString upgradeCalibrationDates(const Ctx* c)
{
    bool changed = false;
    const bool ok = runStep(*c, [&] {
        if (addColumn(*c, QStringLiteral("器具检定"), {QStringLiteral("操作日期"), QStringLiteral("datetime")})) {
            RunSql(c->db, QStringLiteral("Update 器具检定 set 操作日期=?"), {BindValue(Clock::today())});
            changed = true;
        }
        if (addColumn(*c, QStringLiteral("检定结果统计明细"),
                      {QStringLiteral("使用部门层次编号"), QStringLiteral("varchar(255)")}))
            changed = true;
    });
    if (!ok)
        return Failed;
    if (changed)
        ShowMessageBox(QStringLiteral("软件升级成功！"));
    return {};
}

QString UpgradeCalibrationDates()
{
    return runPass("UpgradeCalibrationDates", &upgradeCalibrationDates);
}

static QString upgradeSchema10510(const Ctx* c)
{
    return runSteps(*c, {[](const Ctx& c) {
                        replaceFieldTableWhenMissing(
                            c,
                            QStringLiteral("表名='器具库' and 列名='存放地点' and 字典表sql like '%字典表%'"),
                            {});
                    }});
}

QString UpgradeSchema10510()
{
    return runPass("UpgradeSchema10510", &upgradeSchema10510);
}

static QString upgradeSchema10550(const Ctx* c)
{
    return runSteps(
        *c,
        {
            fieldTableMarker(QStringLiteral("检定通知"), QStringLiteral("送检者")),
            columnsStep(QStringLiteral("检定通知"), {{QStringLiteral("送检者"), QStringLiteral("varchar(50)")}}),
            copyWhenMissing(QStringLiteral("自定义项目")),
            [](const Ctx& c) {
                if (hasRow(c, QStringLiteral("select count(*) from fun where sysid=35")))
                    return;
                RunSql(c.db, QStringLiteral("insert into fun(sysid,funid,funname,keyid,formname)"
                                            "values(35,'13','自定义器具项目',0,0)"));
                // The first role gains the modules of that generation; what it
                // holds already, modules other steps added among them, stays.
                const QStringList generation = funIdList(QStringLiteral(
                    "1,2,3,4,5,6,7,8,9,31,34,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
                    "27,28,29,30,31,32,33,34,35,"));
                QStringList known;
                for (const QSqlRecord& r : SelectRows(c.db, QStringLiteral("select sysid from fun")))
                    known << r.value(0).toString();
                const QVariant current =
                    SelectValue(c.db, QStringLiteral("select FunID from popedom where popedomid=1"));
                if (!current.isValid())
                    return;
                QString funid = current.toString();
                QStringList have = funIdList(funid);
                for (const QString& m : generation)
                    if (known.contains(m) && !have.contains(m)) {
                        funid += m + QLatin1Char(',');
                        have << m;
                    }
                RunSql(c.db, QStringLiteral("update popedom set FunID=? where popedomid=1"), {funid});
            },
        });
}

QString UpgradeSchema10550()
{
    return runPass("UpgradeSchema10550", &upgradeSchema10550);
}

// SQLite refuses to drop a column an index names; PostgreSQL drops such
// indexes with the column. An older program may have indexed the column.
void DropIndexesOnColumn(const Ctx& c, const QString& table, const QString& column)
{
    if (KindOf(c.db) != pSQLite)
        return;
    const QList<QSqlRecord> indexes = SelectRows(
        c.db, QStringLiteral("select name from sqlite_master where type = 'index' and "
                             "tbl_name = ? collate nocase and sql is not null"),
        {table});
    for (const QSqlRecord& index : indexes) {
        const QString name = index.value(0).toString();
        bool names = false;
        for (const QSqlRecord& col :
             SelectRows(c.db, QStringLiteral("select name from pragma_index_info(?)"), {name}))
            names = names || col.value(0).toString().compare(column, Qt::CaseInsensitive) == 0;
        if (names)
            RunSql(c.db, QStringLiteral("drop index %1").arg(TBast::IdentifierSql(name)));
    }
}

static QString upgradeSchema10720(const Ctx* c)
{
    return runSteps(
        *c,
        {
            fieldTableMarker(QStringLiteral("检定周期修改记录"), QStringLiteral("操作类别")),
            columnsStep(QStringLiteral("检定通知"), {{QStringLiteral("接收人"), QStringLiteral("varchar(20)")},
                                                    {QStringLiteral("接收日期"), QStringLiteral("datetime")}}),
            columnsStep(QStringLiteral("检定通知明细"),
                        {{QStringLiteral("制造厂家"), QStringLiteral("varchar(50)")}}),
            [](const Ctx& c) {
                if (addColumn(c, QStringLiteral("login"), {QStringLiteral("UNItemTypeFlag"), QStringLiteral("bit")}))
                    RunSql(c.db, QStringLiteral("update login set UNItemTypeFlag=") + c.dialect.GetTrueText());
            },
            [](const Ctx& c) {
                if (addColumn(c, QStringLiteral("数据字典表"), {QStringLiteral("生成标志"), QStringLiteral("bit")}))
                    RunSql(c.db, QStringLiteral("update 数据字典表 set 生成标志=%1 where 数据标志=%2 and "
                                                "项目名称 in ('检定结果','法制管理类别','管理类别',"
                                                "'检定地点','存放地点','状态')")
                                     .arg(c.dialect.GetTrueText(), c.dialect.GetFalseText()));
            },
            [](const Ctx& c) {
                const QString log = QStringLiteral("检定周期修改记录");
                if (addColumn(c, log, {QStringLiteral("操作类别"), QStringLiteral("varchar(20)")}) &&
                    ColumnExists(c.db, log, QStringLiteral("存放地点"))) {
                    DropIndexesOnColumn(c, log, QStringLiteral("存放地点"));
                    RunSql(c.db, QStringLiteral("ALTER TABLE 检定周期修改记录 DROP COLUMN 存放地点"));
                }
            },
            columnsStep(QStringLiteral("器具检定"), {{QStringLiteral("检定周期值"), QStringLiteral("varchar(6)")},
                                                    {QStringLiteral("检定周期单位"), QStringLiteral("varchar(10)")}}),
        });
}

QString UpgradeSchema10720()
{
    return runPass("UpgradeSchema10720", &upgradeSchema10720);
}

static QString upgradeSchema10730(const Ctx* c)
{
    return runSteps(*c, {[](const Ctx& c) {
                        const QStringList added = addColumns(
                            c, QStringLiteral("login"),
                            {{QStringLiteral("EMAILFLAG"), QStringLiteral("bit")},
                             {QStringLiteral("ReceiveAddress"), QStringLiteral("varchar(50)")},
                             {QStringLiteral("SendTime"), QStringLiteral("datetime")},
                             {QStringLiteral("MeasurePopedomFlag"), QStringLiteral("bit default true")}});
                        if (containsName(added, QStringLiteral("MeasurePopedomFlag")))
                            RunSql(c.db, QStringLiteral("update login set MeasurePopedomFlag=1"));
                    }});
}

QString UpgradeSchema10730()
{
    return runPass("UpgradeSchema10730", &upgradeSchema10730);
}

static QString upgradeSchema10101(const Ctx* c)
{
    const QString failed = runSteps(
        *c, {columnsStep(QStringLiteral("检定通知"),
                         {{QStringLiteral("待检数量"), QStringLiteral("int")},
                          {QStringLiteral("待通知数量"), QStringLiteral("int")},
                          {QStringLiteral("已通知数量"), QStringLiteral("int")},
                          {QStringLiteral("送检者手机"), QStringLiteral("varchar(11)")},
                          {QStringLiteral("送检者电子邮件"), QStringLiteral("varchar(50)")}}),
             columnsStep(QStringLiteral("人员管理"),
                         {{QStringLiteral("电子邮件"), QStringLiteral("varchar(50)")}})});
    if (!failed.isEmpty())
        return failed;
    // The two template copies report a failure but do not stop the step.
    QString status;
    for (const QString& table : {QStringLiteral("短信格式类别"), QStringLiteral("邮件格式")})
        if (!runStep(*c, [&] { copyWhenMissing(table)(*c); }))
            status = Failed;
    if (!runStep(*c, [&] {
            fieldTableMarker(QStringLiteral("检定通知"), QStringLiteral("待检数量"))(*c);
        }))
        status = Failed;
    return status;
}

QString UpgradeSchema10101()
{
    return runPass("UpgradeSchema10101", &upgradeSchema10101);
}

static QString upgradeSchema11200(const Ctx* c)
{
    const QString vc10 = QStringLiteral("varchar(10)");
    const QString vc50 = QStringLiteral("varchar(50)");
    const QString vc255 = QStringLiteral("varchar(255)");
    QList<Col> record;
    for (const auto& [n, t] : QList<QPair<const char*, QString>>{
             {"本次核验员编号", vc10}, {"本次核验员", vc50}, {"本次批准主任编号", vc10},
             {"本次批准主任", vc50}, {"送检单位编号", vc10}, {"送检单位", vc50},
             {"送检单位层次编号", vc255}, {"计量标准", QStringLiteral("memo")},
             {"检验规范类型", vc50}, {"检验规范名称", vc50}, {"检验规范代号", vc50},
             {"新复核日期", QStringLiteral("datetime")}, {"修正量", QStringLiteral("varchar(100)")},
             {"证书编号", vc50}, {"证书类型", vc50}, {"证书模板", vc50}, {"外部证书", QStringLiteral("bit")}})
        record << Col{QString::fromUtf8(n), t};
    return runSteps(
        *c,
        {
            columnsStep(QStringLiteral("部门表"), {{QStringLiteral("应配备数"), QStringLiteral("int")},
                                                  {QStringLiteral("已配备数"), QStringLiteral("int")}}),
            columnsStep(QStringLiteral("过滤条件"), {{QStringLiteral("实际字段"), vc50}}),
            columnsStep(QStringLiteral("器具检定"), record),
            columnsStep(QStringLiteral("状态管理"), {{QStringLiteral("操作原因"), vc255},
                                                    {QStringLiteral("存放地点"), vc50},
                                                    {QStringLiteral("批准人编号"), vc10},
                                                    {QStringLiteral("批准人"), vc50},
                                                    {QStringLiteral("备注"), vc255}}),
            [](const Ctx& c) {
                if (hasRow(c, QStringLiteral("select count(*) from fun where funname='人员导入'")))
                    return;
                RunSql(c.db, QStringLiteral("insert into fun(sysid,funid,funname,keyid,formname) "
                                            "values(52,'23','人员导入',0,0)"));
                // Every role of an older database gains the new module once,
                // together with the module row.
                RunSql(c.db, QStringLiteral("update popedom set FunID=COALESCE(FunID,'') || '52,' "
                                            "where ',' || COALESCE(FunID,'') not like '%,52,%'"));
            },
            fieldTableMarker(QStringLiteral("状态管理"), QStringLiteral("操作原因")),
        });
}

QString UpgradeSchema11200()
{
    return runPass("UpgradeSchema11200", &upgradeSchema11200);
}

const QList<GatedUpgradeStep>& GatedUpgradeSteps()
{
    static const QList<GatedUpgradeStep> steps = {
        {10510, &UpgradeSchema10510}, {10550, &UpgradeSchema10550}, {10720, &UpgradeSchema10720},
        {10730, &UpgradeSchema10730}, {10101, &UpgradeSchema10101}, {11200, &UpgradeSchema11200},
    };
    return steps;
}

const SchemaAdditions& SchemaUpgradeAdditions()
{
    // The passes the login runs on the embedded kind, walked once on an
    // empty scratch database: every addition a step makes goes through
    // addColumns, createShippedTable or copyWhenMissing, which note it.
    static const SchemaAdditions additions = [] {
        SchemaAdditions found;
        const QString name = QStringLiteral("kelvora-upgrade-walk");
        {
            QSqlDatabase scratch = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            scratch.setDatabaseName(QStringLiteral(":memory:"));
            scratch.open();
            Walk walk{scratch, {}, &found};
            walk.dialect.SetDBObject(pSQLite);
            g_walk = &walk;
            UpgradeDatabase();
            UpgradePermissionTables();
            UpgradeCalibrationDates();
            const int version = VersionNumber(GetFileVersionText());
            for (const GatedUpgradeStep& step : GatedUpgradeSteps())
                if (version > step.gate)
                    step.run();
            g_walk = nullptr;
            scratch.close();
        }
        QSqlDatabase::removeDatabase(name);
        return found;
    }();
    return additions;
}

int VersionNumber(const QString& versionText)
{
    QString digits = versionText.trimmed();
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    return ok && number >= 0 ? number : 0;
}

} // namespace kelvora
