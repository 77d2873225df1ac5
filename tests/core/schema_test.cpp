/*
 * Checks the shipped schema by reading it back and using it: columns against the field table,
 * unique keys by inserting duplicates, and the seeded administrator, role and reminders by running
 * what they store. Both kinds of database are reduced to one TableShape by describeTable, which
 * lets the duplicate test build its statements from the catalogue and lets the two kinds be
 * compared as text. Most tests work on the connection of openDataModule; the comparison opens a
 * SQLite file beside it, and the last test runs kelvora-dbinit as a process of its own and then
 * looks into the database it made.
 */
#include "core/administrator.h"
#include "core/bast.h"
#include "core/dberror.h"
#include "core/password.h"
#include "core/schema.h"
#include "core/schemacatalog.h"
#include "core/sqlutil.h"
#include "tests/support/dbfixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace kelvora;

namespace {

// One table as the catalogue describes it, names lower-cased (PostgreSQL
// folds the ASCII ones), types reduced to the schema's type words.
struct TableShape
{
    // The first two lists must stay equally long, since describe() reads both with one index.
    QStringList columns;          // in their order
    QStringList types;            // same order
    QSet<QString> identity;       // auto-number columns
    QSet<QStringList> uniqueKeys; // primary keys and unique indexes
};

// SQLite keeps a column's type as the text it was declared with, so case and blanks are levelled
// first: NUMERIC(10, 2) becomes numeric(10,2), the spelling that postgresTypeWord builds. An
// unknown word passes through unchanged, so it shows up as a difference between the kinds instead
// of being hidden.
QString sqliteTypeWord(const QString& declared)
{
    QString t = declared.toLower().remove(QLatin1Char(' '));
    // SQLite accepts autoincrement only on a column declared INTEGER, so that word has to count as
    // the schema's int.
    if (t == QLatin1String("integer"))
        return QStringLiteral("int");
    if (t == QLatin1String("real"))
        return QStringLiteral("float");
    return t;
}

// Expects a record of the column query in describeTable and reads it by position: 1 is the type, 2
// the text length, 3 and 4 the precision and scale. Changing the order of that select list breaks
// the mapping without an error.
QString postgresTypeWord(const QSqlRecord& r)
{
    const QString type = r.value(1).toString();
    // All widths of whole numbers become one word, so a smallint on one side and an integer on the
    // other count as equal.
    if (type == QLatin1String("integer") || type == QLatin1String("smallint") ||
        type == QLatin1String("bigint"))
        return QStringLiteral("int");
    // The length is kept apart from the type name in the catalogue and is put back here: character
    // varying with length 50 gives varchar(50). A column without a length would read as
    // varchar(0).
    if (type == QLatin1String("character varying"))
        return QStringLiteral("varchar(%1)").arg(r.value(2).toInt());
    if (type == QLatin1String("timestamp without time zone"))
        return QStringLiteral("datetime");
    if (type == QLatin1String("double precision"))
        return QStringLiteral("float");
    if (type == QLatin1String("numeric"))
        return QStringLiteral("numeric(%1,%2)").arg(r.value(3).toInt()).arg(r.value(4).toInt());
    if (type == QLatin1String("bytea"))
        return QStringLiteral("blob");
    return type;
}

TableShape describeTable(const QSqlDatabase& db, const QString& table)
{
    TableShape shape;
    if (KindOf(db) == pSQLite) {
        // pk is the column's place in the primary key, counted from 1, and 0 outside it. The map
        // sorts by that place: with columns a, b and the key (b, a), a has 2 and b has 1, and the
        // values come out as b, a.
        QMap<int, QString> primaryKey;
        for (const QSqlRecord& r :
             SelectRows(db, "select name, type, pk from pragma_table_info(?)", {table})) {
            shape.columns << r.value(0).toString().toLower();
            shape.types << sqliteTypeWord(r.value(1).toString());
            if (r.value(2).toInt() > 0)
                primaryKey.insert(r.value(2).toInt(), shape.columns.last());
        }
        // An integer primary key has no index of its own in SQLite, so the index list below would
        // miss it. Other primary keys turn up in both places, and the set keeps one copy.
        if (!primaryKey.isEmpty())
            shape.uniqueKeys.insert(primaryKey.values());
        // The auto-number is the one integer key declared autoincrement.
        const QString created =
            SelectValue(db, "select sql from sqlite_master where type = 'table' and name = ?",
                        {table})
                .toString();
        // The word is searched for in the whole create statement. That is enough with a key of one
        // column, as SQLite allows autoincrement nowhere else.
        if (primaryKey.size() == 1 && created.contains("autoincrement", Qt::CaseInsensitive))
            shape.identity.insert(primaryKey.first());
        // The column unique has to be quoted because it is also an SQL keyword.
        for (const QSqlRecord& index : SelectRows(
                 db, "select name from pragma_index_list(?) where \"unique\" = 1", {table})) {
            QStringList key;
            // The order by matters: a key is a list, and (a, b) and (b, a) are different members
            // of the set.
            for (const QSqlRecord& c : SelectRows(
                     db, "select name from pragma_index_info(?) order by seqno", {index.value(0)}))
                key << c.value(0).toString().toLower();
            shape.uniqueKeys.insert(key);
        }
        return shape;
    }
    // PostgreSQL stores unquoted names in lower case, so the table name is lowered before it is
    // bound. Restricting the query to the current schema keeps a table of the same name elsewhere
    // from adding its columns.
    for (const QSqlRecord& r : SelectRows(
             db,
             "select column_name, data_type, character_maximum_length, numeric_precision, "
             "numeric_scale, is_identity from information_schema.columns "
             "where table_schema = current_schema() and table_name = ? order by ordinal_position",
             {table.toLower()})) {
        shape.columns << r.value(0).toString().toLower();
        shape.types << postgresTypeWord(r);
        // The field holds the text YES or NO. A column numbered through a sequence default, as
        // serial makes it, says NO and would not be counted as an auto-number.
        if (r.value(5).toString() == QLatin1String("YES"))
            shape.identity.insert(shape.columns.last());
    }
    // The query returns one line for each column of a unique index, and collecting them under the
    // index name puts the keys together again, in index order thanks to k.ord. Primary keys are
    // included because their index is unique too. An expression in an index has no row in
    // pg_attribute and is left out of the key.
    QMap<QString, QStringList> keys;
    for (const QSqlRecord& r : SelectRows(
             db,
             "select ic.relname, a.attname from pg_index i "
             "join pg_class t on t.oid = i.indrelid "
             "join pg_class ic on ic.oid = i.indexrelid "
             "join pg_namespace n on n.oid = t.relnamespace "
             "cross join lateral unnest(i.indkey::smallint[]) with ordinality as k(attnum, ord) "
             "join pg_attribute a on a.attrelid = t.oid and a.attnum = k.attnum "
             "where i.indisunique and n.nspname = current_schema() and t.relname = ? "
             "order by ic.relname, k.ord",
             {table.toLower()}))
        keys[r.value(0).toString()] << r.value(1).toString().toLower();
    for (const QStringList& key : keys)
        shape.uniqueKeys.insert(key);
    return shape;
}

// Lower-cased table name -> the name as the catalogue spells it.
QMap<QString, QString> tablesOf(const QSqlDatabase& db)
{
    // The map keeps its keys sorted, so the table lists of two databases can be compared as joined
    // text, and a name taken from one map finds its table in the other.
    QMap<QString, QString> tables;
    for (const QString& t : UserTables(db))
        tables.insert(t.toLower(), t);
    return tables;
}

// Gives text such as "id int, name varchar(50)". The column order is kept on purpose, so that two
// tables with the same columns in a different order compare as different.
QString describe(const TableShape& s)
{
    QStringList parts;
    for (qsizetype i = 0; i < s.columns.size(); ++i)
        parts << s.columns[i] + QLatin1Char(' ') + s.types[i];
    return parts.join(QStringLiteral(", "));
}

// A QSet has no fixed order, so the keys are sorted as text before they are joined; otherwise
// equal sets could give different strings. The keys (id) and (a, b) always come out as "(a,b)
// (id)".
QString keysText(const QSet<QStringList>& keys)
{
    QStringList out;
    for (const QStringList& k : keys)
        out << QLatin1Char('(') + k.join(QLatin1Char(',')) + QLatin1Char(')');
    out.sort();
    return out.join(QLatin1Char(' '));
}

// Must match what TranslateDBError shows to the letter.
const QString DuplicateText = QStringLiteral("您输入的数据已经存在，请核对！");

} // namespace

// Tests on the shipped database of the kind each instance runs on.
class Schema : public test::DbTest
{
};

KELVORA_DB_TEST_SUITE(Schema);

// Every row of the field table whose 表名 names a real table describes a
// column of it, and every column of such a table has its row. Modules that
// are not tables (views, reports) and tables without rows are not checked.
TEST_P(Schema, FieldTableDescribesEveryColumnOfItsTables)
{
    const QSqlDatabase conn = openDataModule().ADOConnection();
    const QMap<QString, QString> tables = tablesOf(conn);
    QMap<QString, QSet<QString>> rows;
    for (const QSqlRecord& r : SelectRows(conn, "select 表名, 列名 from 字段表"))
        rows[r.value(0).toString().toLower()].insert(r.value(1).toString().toLower());
    ASSERT_FALSE(rows.isEmpty());

    // Faults are collected over all tables and reported together, so one run lists every mismatch
    // instead of only the first.
    QStringList faults;
    int checked = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!tables.contains(it.key()))
            continue;
        ++checked;
        const QStringList columns = TableColumns(conn, tables.value(it.key()));
        QSet<QString> real;
        for (const QString& c : columns)
            real.insert(c.toLower());
        for (const QString& c : it.value())
            if (!real.contains(c))
                faults << it.key() + QStringLiteral(": row for missing column ") + c;
        // Keys and stored files are never grid columns; every other
        // column is described, shown or not.
        const SchemaCatalog::Table* shipped =
            SchemaCatalog::instance().table(tables.value(it.key()));
        for (const QString& c : columns) {
            if (it.value().contains(c.toLower()))
                continue;
            // Both lookups may come back null for a table or column that SchemaCatalog does not
            // know. Neither exception below applies then, and the column is reported if it has no
            // row.
            const SchemaCatalog::Column* col =
                SchemaCatalog::instance().column(tables.value(it.key()), c);
            if (shipped && shipped->key.compare(c, Qt::CaseInsensitive) == 0)
                continue;
            if (col && col->kind == FieldKind::Blob)
                continue;
            faults << it.key() + QStringLiteral(": no row for column ") + c;
        }
    }
    // If no 表名 matched a table, the loop would skip everything and find no faults, so at least one
    // table must have been checked.
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// Every unique key refuses a second row with the same key, and the error
// mapping shows its duplicate text. Seeded tables are checked by copying a
// seeded row; the keys of tables that ship empty by inserting a row twice.
TEST_P(Schema, UniqueKeysRejectDuplicates)
{
    const QSqlDatabase conn = openDataModule().ADOConnection();
    // Runs a statement that has to be refused. Acceptance is a failure, and a refusal must be
    // classed as a duplicate and show exactly one message, the duplicate text: two messages would
    // be joined by a bar and no longer match.
    auto expectDuplicate = [&](const QString& sql, const QVariantList& values) {
        messages->clear();
        try {
            RunSql(conn, sql, values);
            ADD_FAILURE() << "accepted: " << sql.toStdString();
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyDBError(e.error, kind()), DbErrorClass::Duplicate) << e.what();
            EXPECT_TRUE(TranslateDBError(e));
            EXPECT_EQ(messages->texts().join('|').toStdString(), DuplicateText.toStdString());
        }
    };

    int seededKeys = 0;
    for (const QString& table : UserTables(conn)) {
        const TableShape shape = describeTable(conn, table);
        // The auto-number is left out of the copy so that the database assigns a new one.
        // Otherwise the repeated number could cause the refusal, and the key under test would
        // prove nothing.
        QStringList copied;
        for (const QString& c : shape.columns)
            if (!shape.identity.contains(c))
                copied << c;
        for (const QStringList& key : shape.uniqueKeys) {
            if (key.size() == 1 && shape.identity.contains(key.first()))
                continue; // a copy gets a new number
            // Nulls do not collide in a unique index, so a row with a null in its key could be
            // copied without being refused. Only a row whose key columns are all filled can show
            // that the key works.
            QStringList present;
            for (const QString& c : key)
                present << c + QStringLiteral(" is not null");
            const QList<QSqlRecord> seeded =
                SelectRows(conn, QStringLiteral("select %1 from %2 where %3 limit 1")
                                     .arg(key.join(','), table, present.join(" and ")));
            // There is nothing to copy here. The statements listed after the loop bring rows of
            // their own for tables of this sort.
            if (seeded.isEmpty())
                continue;
            SCOPED_TRACE((table + QLatin1Char(' ') + key.join(',')).toStdString());
            ++seededKeys;
            QStringList match;
            QVariantList values;
            for (int i = 0; i < key.size(); ++i) {
                match << key[i] + QStringLiteral(" = ?");
                values << seeded.first().value(i);
            }
            // For a table T with the columns a, b, c and the key (a, b) this gives "insert into T
            // (a,b,c) select a,b,c from T where a = ? and b = ?". All other columns are repeated
            // as well, so in a table with two such keys either one may cause the refusal.
            expectDuplicate(QStringLiteral("insert into %1 (%2) select %2 from %1 where %3")
                                .arg(table, copied.join(','), match.join(" and ")),
                            values);
        }
    }
    // Keeps the loop from passing by skipping: at least seven keys must have had a seeded row to
    // copy.
    EXPECT_GE(seededKeys, 7);

    const struct
    {
        const char* sql;
        QVariantList values;
    } empty[] = {
        {"insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values (?, ?, ?)",
         {"质检员", "工作提醒", ",2,5,"}},
        {"insert into 自定义项目 (名称, 数据类型, 是否必输项, 实际字段) values (?, ?, 0, ?)",
         {"出厂编号2", "整数类型", "出厂编号2"}},
        {"insert into BaseInfo_E (ModeNameC) values (?)", {"输入法设置"}},
        {"insert into baseInfo_EDetail (tableid, fieldNameC) values (?, ?)", {1, "IMEName"}},
    };
    for (const auto& c : empty) {
        SCOPED_TRACE(c.sql);
        // The first insert has to succeed, since an error here is not caught; the same statement
        // with the same values is then the duplicate.
        RunSql(conn, c.sql, c.values);
        expectDuplicate(c.sql, c.values);
    }
}

TEST_P(Schema, AdministratorLogsInWithTheInstalledPassword)
{
    const QSqlDatabase conn = openDataModule().ADOConnection();
    if (kind() == pSQLite) {
        // The shipped template holds no password at all: nothing verifies.
        const QVariant shipped =
            SelectValue(conn, "select PW from login where UserName = ?", {"admin"});
        EXPECT_TRUE(shipped.isNull());
        EXPECT_FALSE(VerifyPassword("admin", shipped.toString()));
    }

    QString error;
    // The blanks are deliberate. The name is stored without those around it, as the lookup of 管理员
    // below shows, while the password keeps its leading blank: it verifies with the blank and
    // fails without it.
    ASSERT_TRUE(SetInitialAdministrator(conn, "  管理员 ", " s3cret pass", &error))
        << error.toStdString();
    const QList<QSqlRecord> rows =
        SelectRows(conn, "select PW, lock, PopedomName from login where UserName = ?", {"管理员"});
    ASSERT_EQ(rows.size(), 1);
    const QString stored = rows[0].value(0).toString();
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_TRUE(VerifyPassword(" s3cret pass", stored));
    EXPECT_FALSE(VerifyPassword("s3cret pass", stored));
    EXPECT_FALSE(VerifyPassword("admin", stored));
    EXPECT_EQ(rows[0].value(1).toInt(), 1);
    // His role is the reserved one.
    EXPECT_EQ(
        SelectValue(conn, "select lock from Popedom where PopedomName = ?", {rows[0].value(2)})
            .toInt(),
        1);
    // There is still one operator, so the new name went onto the reserved row and did not become a
    // second login.
    EXPECT_EQ(SelectValue(conn, "select count(*) from login").toInt(), 1);

    // Settings that cannot give a working login are refused and change nothing.
    const struct
    {
        QString name, password;
    } refused[] = {
        {"", "pw"},   {"   ", "pw"},   {QString(21, QLatin1Char('a')), "pw"},
        {"root", ""}, {"root", "   "},
    };
    // In each pair one part is unusable and the other is acceptable, so the refusal can be put
    // down to that part: an empty or blank name, a name of 21 characters, an empty or blank
    // password.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name.toStdString() + "/" + c.password.toStdString());
        QString why;
        EXPECT_FALSE(SetInitialAdministrator(conn, c.name, c.password, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(
            SelectValue(conn, "select UserName from login where lock = 1").toString().toStdString(),
            "管理员");
    }

    // A database without the reserved operator.
    RunSql(conn, "delete from login");
    // The name and password are set on the reserved operator's row, so without that row the call
    // has to fail. Its message may be shown or logged, and for that reason must not repeat the
    // password.
    EXPECT_FALSE(SetInitialAdministrator(conn, "admin", "Pa55word", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains("Pa55word"));
}

// The reserved role grants every module and function, listed as the role
// editor writes a fully ticked module tree: each group, then its functions,
// by number.
TEST_P(Schema, ReservedRoleGrantsTheWholeModuleTree)
{
    const QSqlDatabase conn = openDataModule().ADOConnection();
    QMap<QString, QList<int>> children;
    QSet<QString> numbers;
    // In fun, FunID is the number of the parent row, with 0 at the top; in Popedom the column of
    // the same name holds the whole list of granted numbers. Reading by sysid puts the children of
    // each parent in ascending order.
    for (const QSqlRecord& r : SelectRows(conn, "select sysid, FunID from fun order by sysid")) {
        children[r.value(1).toString()] << r.value(0).toInt();
        numbers.insert(r.value(0).toString());
    }
    QString treeOrder;
    // Writes a number before its children, depth first. With the groups 1 and 5, and 2 and 3 below
    // 1, the text becomes "1,2,3,5,", including the last comma. It is a std::function because the
    // lambda has to call itself by name.
    std::function<void(const QString&)> walk = [&](const QString& parent) {
        for (int n : children.value(parent)) {
            treeOrder += QString::number(n) + QLatin1Char(',');
            walk(QString::number(n));
        }
    };
    walk("0");
    // Every row hangs in the tree under a top-level group.
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        // The entry under 0 is the list of groups itself and has no parent row. Every other parent
        // must be in that list, which limits the tree to two levels.
        if (it.key() == "0")
            continue;
        EXPECT_TRUE(children.value("0").contains(it.key().toInt()))
            << "parent " << it.key().toStdString() << " is not a module group";
    }
    // Each visited row adds one comma, so the count equals the number of rows only if the walk
    // from 0 reached them all. A row whose parent does not exist would leave it short.
    EXPECT_EQ(treeOrder.count(','), numbers.size());

    const QList<QSqlRecord> roles =
        SelectRows(conn, "select PopedomName, FunID from Popedom where lock = 1");
    ASSERT_EQ(roles.size(), 1);
    // Compared as text, so the order and the closing comma matter as much as the numbers.
    EXPECT_EQ(roles[0].value(1).toString().toStdString(), treeOrder.toStdString());
    EXPECT_EQ(SelectValue(conn, "select count(*) from login where lock = 1 and PopedomName = ?",
                          {roles[0].value(0)})
                  .toInt(),
              1);
}

// The built-in reminder items run on either kind as the reader runs them:
// "curdate" replaced by a date literal, the operator's scope on a second line.
TEST_P(Schema, BuiltInRemindersRunAsStored)
{
    const QSqlDatabase conn = openDataModule().ADOConnection();
    const QList<QSqlRecord> items =
        SelectRows(conn, "select 项目名称, 统计语句, 查询语句, 组合类型 from 到期提醒 "
                         "where 系统保护 = 1 order by id");
    ASSERT_FALSE(items.isEmpty());
    for (const QSqlRecord& item : items) {
        EXPECT_EQ(item.value(3).toInt(), 0) << "built-in items use their stored statements";
        // Fields 1 and 2 are the counting and the listing statement. The operator's scope is
        // appended to them with "and", which is valid SQL only if the statement already has a
        // where clause.
        for (int i : {1, 2})
            EXPECT_TRUE(item.value(i).toString().contains(QRegularExpression("\\bwhere\\b")));
        EXPECT_TRUE(item.value(2).toString().contains("使用人员,使用部门"));
    }
    if (!TableExists(conn, "器具库"))
        GTEST_SKIP() << "the register table is not part of this schema yet";

    // The two columns hold complete SQL conditions, not bare codes, because they go into the where
    // clause just as they are stored.
    const QSqlRecord admin = SelectRows(conn, "select ItemTreeCode, DepartTreeCode from login "
                                              "where lock = 1")
                                 .first();
    const QString scope =
        "(" + admin.value(0).toString() + " and " + admin.value(1).toString() + ")";
    // A TBast of its own, set to the kind under test, so that the date literal is written in the
    // form this database reads.
    TBast dialect;
    dialect.SetDBObject(kind());
    const QString horizon = dialect.DateLiteral(QDate(2025, 3, 1));
    for (const QSqlRecord& item : items) {
        SCOPED_TRACE(item.value(0).toString().toStdString());
        // A statement ending in "where d <= curdate" is run with the date literal in place of
        // curdate, followed by a new line and "and (A and B)", where A and B are the operator's
        // two conditions.
        for (int i : {1, 2}) {
            QString sql = item.value(i).toString();
            sql.replace("curdate", horizon);
            EXPECT_NO_THROW(SelectRows(conn, sql + "\n and " + scope)) << sql.toStdString();
        }
        // The counting statement has to work without a scope too. It must return a single row, and
        // its number is looked up by the column name countstr, so the alias in the stored text may
        // not change.
        const QList<QSqlRecord> count =
            SelectRows(conn, item.value(1).toString().replace("curdate", horizon));
        ASSERT_EQ(count.size(), 1);
        EXPECT_TRUE(count[0].contains("countstr"));
    }
}

// Tests that compare the two kinds, run where PostgreSQL is at hand.
class SchemaKinds : public test::DbTest
{
};

// Only PostgreSQL is listed because the test opens the SQLite side itself; a second instance on
// SQLite would compare SQLite with itself.
INSTANTIATE_TEST_SUITE_P(Kinds, SchemaKinds, ::testing::Values(pPostgres), test::KindName);

// Both kinds are made from one SQL text: the same tables, columns in the same
// order and of the same type words, the same unique keys.
TEST_P(SchemaKinds, BothKindsHaveTheSameShape)
{
    const QSqlDatabase pgConn = openDataModule().ADOConnection();
    // The inner block exists for this name: the QSqlDatabase object must be gone before
    // removeDatabase is called, or Qt warns that the connection is still in use.
    const QString name = QStringLiteral("schema_sqlite_side");
    {
        QSqlDatabase lite = QSqlDatabase::addDatabase("QSQLITE", name);
        lite.setDatabaseName(home->file("db/version7.0.db"));
        ASSERT_TRUE(lite.open());
        const QMap<QString, QString> liteTables = tablesOf(lite);
        const QMap<QString, QString> pgTables = tablesOf(pgConn);
        EXPECT_EQ(liteTables.keys().join(',').toStdString(),
                  pgTables.keys().join(',').toStdString());
        for (auto it = liteTables.cbegin(); it != liteTables.cend(); ++it) {
            // A table found on one side only has already been reported by the comparison of the
            // name lists. Its shape would be compared with an empty one, so it is skipped.
            if (!pgTables.contains(it.key()))
                continue;
            SCOPED_TRACE(it.key().toStdString());
            const TableShape a = describeTable(lite, it.value());
            const TableShape b = describeTable(pgConn, pgTables.value(it.key()));
            EXPECT_EQ(describe(a).toStdString(), describe(b).toStdString());
            // The joined values need no sorting as keysText does, because a SQLite table has at
            // most one auto-number.
            EXPECT_EQ(QStringList(a.identity.values()).join(',').toStdString(),
                      QStringList(b.identity.values()).join(',').toStdString());
            EXPECT_EQ(keysText(a.uniqueKeys).toStdString(), keysText(b.uniqueKeys).toStdString());
        }
        lite.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// kelvora-dbinit gives the administrator of a database it makes fresh the
// installation's name and password, and leaves an existing one alone.
TEST_P(Schema, DatabaseInitialisationInstallsTheAdministrator)
{
    const QString tool = QStringLiteral(KELVORA_BINARY_DIR) + "/tools/dbinit/kelvora-dbinit";
    ASSERT_TRUE(QFileInfo::exists(tool));
    // The target is a directory on SQLite and the name of a database on the server on PostgreSQL.
    // Both lambdas below rely on that difference.
    const QString target = kind() == pSQLite ? home->file("made") : pgDatabase + "_made";
    // Starts the tool with the given administrator and returns its exit code. Name and password
    // travel in the environment of that process alone, so one call leaves nothing behind for the
    // next.
    auto run = [&](const QString& name, const QString& password) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_ADMIN_NAME", name);
        env.insert("KELVORA_ADMIN_PASSWORD", password);
        QStringList args;
        if (kind() == pSQLite) {
            args << "--home" << target;
        } else {
            // The PostgreSQL client library reads PGPASSWORD by itself, so the server password
            // does not have to appear among the arguments.
            env.insert("PGPASSWORD", pg->password);
            args << "--pgsql"
                 << "--host" << pg->address() << "--user" << pg->user << "--database" << target;
        }
        p.setProcessEnvironment(env);
        p.start(tool, args);
        p.waitForFinished(60000);
        return p.exitCode();
    };
    // Returns nothing both when the user is missing and when the database cannot be opened. An
    // absent user therefore proves something only next to a call that found one, as with boss and
    // admin below.
    auto storedPassword = [&](const QString& user) -> std::optional<QString> {
        const QString conn = "dbinit_check";
        std::optional<QString> out;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(kind() == pSQLite ? "QSQLITE" : "QPSQL", conn);
            if (kind() == pSQLite) {
                db.setDatabaseName(target + "/db/Halvern.db");
            } else {
                db.setHostName(pg->host);
                db.setPort(pg->port);
                db.setUserName(pg->user);
                db.setPassword(pg->password);
                db.setDatabaseName(target);
            }
            if (db.open()) {
                const QList<QSqlRecord> r =
                    SelectRows(db, "select PW from login where UserName = ?", {user});
                if (!r.isEmpty())
                    out = r.first().value(0).toString();
                db.close();
            }
        }
        // The connection object has gone out of scope by now, as removeDatabase needs, and the
        // name is free for the next call.
        QSqlDatabase::removeDatabase(conn);
        return out;
    };

    // A setting that cannot give a working login makes nothing.
    EXPECT_NE(run("boss", "  "), 0);
    if (kind() == pSQLite) {
        EXPECT_FALSE(QFileInfo::exists(target + "/db/Halvern.db"));
    }

    // The remaining checks read the database this run makes, so the test cannot go on without it.
    // The blank inside the password must reach the tool intact for the verification to succeed.
    ASSERT_EQ(run("boss", "Pa55 word"), 0);
    const std::optional<QString> first = storedPassword("boss");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(VerifyPassword("Pa55 word", *first));
    EXPECT_FALSE(storedPassword("admin").has_value());

    // A second run finds the database and keeps its administrator.
    ASSERT_EQ(run("other", "changed"), 0);
    EXPECT_EQ(storedPassword("boss"), first);
    EXPECT_FALSE(storedPassword("other").has_value());

    if (kind() == pPostgres) {
        // On PostgreSQL the new database lives on the server and not under the test's home
        // directory, so it is dropped here. This goes through the administrative connection, since
        // a session cannot drop the database it is connected to, and FORCE ends sessions that are
        // still open on it.
        QSqlQuery q(test::PgAdminConnection(*pg));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(target));
    }
}
