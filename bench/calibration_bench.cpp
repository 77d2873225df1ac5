// Times saving one finished calibration for 1,000 picked instruments in one
// save, against the same statements run bare on the connection, on SQLite
// and (when the KELVORA_TEST_PG* variables name a server) on PostgreSQL.
// Each instrument was calibrated once before, so the save takes the people
// of that calibration. The bare side runs the statements the save runs: the
// one read of the previous calibrations, the one read of the instruments'
// register rows (locked on PostgreSQL), then per instrument the register's
// cycle where the list row has none, the record insert, the register state
// read, the register update, the status log row where the usage state
// changes and the cycle log row; each statement shape prepared once a round,
// as the save prepares it once a save. Each round runs in a transaction that
// is rolled back, so every round starts alike. Fails when the save takes
// more than twice the bare statements.
#include "bench/bench_support.h"
#include "bench/register_data.h"

#include "calibration/calibrationsave.h"
#include "core/currentoperator.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

using namespace kelvora;

namespace {

constexpr int kInstruments = 1000;
constexpr double kMaxRatio = 2.0;

// The columns the save takes from the previous calibration.
const QStringList& PeopleColumns()
{
    static const QStringList columns =
        QString::fromUtf8("本次检定员编号 本次检定员 本次核验员编号 本次核验员 "
                          "本次批准主任编号 本次批准主任 本次检定地点 新检定费 "
                          "新检定单位 新联系电话 送检单位 送检单位编号 "
                          "送检单位层次编号")
            .split(QLatin1Char(' '));
    return columns;
}

// One statement of the bare side: a read is fetched whole, an insert's key
// is taken.
struct BareStatement
{
    enum class Use
    {
        Read,
        Write,
        Insert
    };
    QString sql;
    QVariantList values;
    Use use = Use::Write;
};

struct Target : bench::Connection
{
    CalibrationSave save;
    QList<QSqlRecord> records;           // what one save writes
    QList<BareStatement> bareStatements; // the same statements, bare
};

// An earlier finished calibration of every instrument, with its people.
void insertEarlierCalibrations(const Target& t)
{
    QSqlQuery q(t.db);
    const QString sql = QStringLiteral(
        "insert into 器具检定 (计量器具编号, 计量器具名称, 维修检定状态, 新检定日期, "
        "新检定结果, 本次检定员编号, 本次检定员, 本次检定地点, 新检定单位, 新检定费, "
        "录入日期) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql, KindOf(t.db));
    const QDateTime before(Clock::today().addYears(-1), QTime(0, 0));
    for (const QVariantMap& in : t.save.instruments) {
        const QVariantList values = {in.value(QStringLiteral("计量器具编号")),
                                     in.value(QStringLiteral("计量器具名称")),
                                     QString::fromUtf8(kStateFinished),
                                     before,
                                     QStringLiteral("合格"),
                                     QStringLiteral("P01"),
                                     QStringLiteral("李工"),
                                     QStringLiteral("一号实验室"),
                                     QStringLiteral("市计量所"),
                                     80.0,
                                     before};
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, BindValue(values.at(i)));
        if (!q.exec())
            throw DbError(q.lastError(), sql, KindOf(t.db));
    }
}

int rowCount(const QSqlDatabase& db, const char* table)
{
    return SelectValue(db, QStringLiteral("select count(*) from ") + QString::fromUtf8(table))
        .toInt();
}

QList<BareStatement> bareStatements(const Target& t);
int bareWrites(const Target& t);

bool prepare(Target& t)
{
    QList<bench::Instrument> instruments =
        bench::GenerateInstruments(kInstruments, Clock::today());
    // Only instruments in use are picked for a calibration.
    for (bench::Instrument& i : instruments)
        if (IsOutOfUseState(i.state))
            i.state = QStringLiteral("在用");
    bench::InsertInstruments(t.db, instruments);
    const QList<QSqlRecord> rows = SelectRows(t.db, QStringLiteral("select * from 器具库"));
    t.save.state = kStateFinished;
    t.save.operatorId = QStringLiteral("1");
    t.save.operatorName = QStringLiteral("bench");
    t.save.entry = {{QStringLiteral("新检定日期"), QDateTime(Clock::today(), QTime(0, 0))},
                    {QStringLiteral("新检定结果"), QStringLiteral("合格")},
                    {QStringLiteral("检后状态"), QStringLiteral("在用")},
                    {QStringLiteral("录入日期"), QDateTime(Clock::today(), QTime(0, 0))}};
    for (const QSqlRecord& r : rows) {
        QVariantMap row;
        for (const QString& column : CalibrationListColumns())
            row[column] = r.value(column);
        t.save.instruments << row;
    }
    insertEarlierCalibrations(t);
    const qint64 earlier =
        SelectValue(t.db, QStringLiteral("select max(ID) from 器具检定")).toLongLong();
    // One save, rolled back, gives the records the bare writes repeat
    // and the rows both sides must write.
    const char* tables[] = {"器具检定", "检定周期修改记录", "状态管理"};
    int owner = 0;
    if (!Transactions::begin(t.db, &owner))
        return false;
    const CalibrationSaveResult r = SaveCalibrations(t.db, t.save);
    t.records = SelectRows(t.db, QStringLiteral("select * from 器具检定 where ID > ? order by ID"),
                           {earlier});
    QList<int> saved;
    for (const char* table : tables)
        saved << rowCount(t.db, table);
    Transactions::rollback(t.db, &owner);
    if (!r.ok || t.records.size() != kInstruments) {
        bench::Out() << t.label << ": the save failed: " << r.message << Qt::endl;
        return false;
    }
    if (!Transactions::begin(t.db, &owner))
        return false;
    t.bareStatements = bareStatements(t);
    const int statements = bareWrites(t);
    QList<int> bare;
    for (const char* table : tables)
        bare << rowCount(t.db, table);
    Transactions::rollback(t.db, &owner);
    if (bare != saved) {
        bench::Out() << t.label << ": the bare statements write other rows than the save"
                     << Qt::endl;
        return false;
    }
    bench::Out() << t.label << ": " << statements << " statements a round" << Qt::endl;
    return true;
}

// The bare statements run straight on the connection: each shape prepared
// once a round, values bound, no savepoint or reconnect of the statement
// helpers; returns how many ran.
int bareWrites(const Target& t)
{
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> queries;
    int count = 0;
    for (const BareStatement& statement : t.bareStatements) {
        std::unique_ptr<QSqlQuery>& q = queries[statement.sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(t.db);
            if (!q->prepare(statement.sql))
                throw DbError(q->lastError(), statement.sql, KindOf(t.db));
        }
        for (int i = 0; i < statement.values.size(); ++i)
            q->bindValue(i, BindValue(statement.values.at(i)));
        if (!q->exec())
            throw DbError(q->lastError(), statement.sql, KindOf(t.db));
        if (statement.use == BareStatement::Use::Read) {
            while (q->next())
                q->record();
            q->finish();
        } else if (statement.use == BareStatement::Use::Insert) {
            q->lastInsertId();
        }
        ++count;
    }
    return count;
}

// The save's statements without any of its rules, from the records one
// save wrote.
QList<BareStatement> bareStatements(const Target& t)
{
    QList<BareStatement> out;
    const auto read = [&out](const QString& sql, const QVariantList& values) {
        out.append({sql, values, BareStatement::Use::Read});
    };
    const auto write = [&out](const QString& sql, const QVariantList& values) {
        out.append({sql, values, BareStatement::Use::Write});
    };
    const QString operatorId = t.save.operatorId, operatorName = t.save.operatorName;
    {
        QStringList rows;
        QVariantList values;
        for (const QVariantMap& in : t.save.instruments) {
            rows << QStringLiteral("(?, cast(? as bigint))");
            values << in.value(QStringLiteral("计量器具编号"))
                   << std::numeric_limits<qint64>::max();
        }
        read(QStringLiteral("with w (n, b) as (values ") + rows.join(QStringLiteral(", ")) +
                 QStringLiteral(") select w.n, w.b, r.ID, r.") +
                 PeopleColumns().join(QStringLiteral(", r.")) +
                 QStringLiteral(" from w join 器具检定 r on r.ID = (select max(ID) from "
                                "器具检定 where 计量器具编号 = w.n and ID < w.b)"),
             values);
    }
    {
        QStringList marks;
        QVariantList values;
        for (const QVariantMap& in : t.save.instruments) {
            marks << QStringLiteral("?");
            values << in.value(QStringLiteral("计量器具编号"));
        }
        read(QStringLiteral("select ") + CalibrationListColumns().join(QStringLiteral(", ")) +
                 QStringLiteral(" from 器具库 where 计量器具编号 in (") +
                 marks.join(QStringLiteral(", ")) +
                 (KindOf(t.db) == pPostgres ? QStringLiteral(") for update")
                                            : QStringLiteral(")")),
             values);
    }
    for (int i = 0; i < t.records.size(); ++i) {
        const QSqlRecord& row = t.records.at(i);
        const QVariantMap& in = t.save.instruments.at(i);
        const auto v = [&row](const char* column) { return row.value(QString::fromUtf8(column)); };
        if (in.value(QStringLiteral("检定周期值")).toString().isEmpty() ||
            in.value(QStringLiteral("检定周期单位")).toString().isEmpty())
            read(QStringLiteral(
                     "select 检定周期值, 检定周期单位 from 器具库 where 计量器具编号 = ?"),
                 {v("计量器具编号")});
        QStringList names, marks;
        QVariantList values;
        for (int c = 0; c < row.count(); ++c) {
            if (row.fieldName(c).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
                row.value(c).isNull())
                continue;
            names << TBast::IdentifierSql(row.fieldName(c));
            marks << QStringLiteral("?");
            values << row.value(c);
        }
        const QString insert = QStringLiteral("insert into 器具检定 (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                               marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (KindOf(t.db) == pPostgres)
            read(insert + QStringLiteral(" returning ID"), values);
        else
            out.append({insert, values, BareStatement::Use::Insert});
        const QVariant picked = in.value(QStringLiteral("维修检定状态"));
        read(QStringLiteral("select 维修检定状态 from 器具库 where 计量器具编号 = ?"),
             {v("计量器具编号")});
        write(QStringLiteral(
                  "update 器具库 set 检定日期2 = 检定日期1, 确认间隔2 = 确认间隔1, "
                  "检定周期2 = 检定周期1, 有效日期2 = 有效日期1, 检定周期值2 = 检定周期值1, "
                  "检定周期单位2 = 检定周期单位1, 检定结果2 = 检定结果1, "
                  "检定日期1 = 检定日期, 确认间隔1 = 确认间隔, 检定周期1 = 检定周期, "
                  "有效日期1 = 有效日期, 检定周期值1 = 检定周期值, 检定周期单位1 = 检定周期单位, "
                  "检定结果1 = 检定结果, "
                  "状态 = ?, 确认间隔 = ?, 检定周期 = ?, 检定周期值 = ?, 检定周期单位 = ?, "
                  "检定日期 = ?, 有效日期 = ?, 检定结果 = ?, "
                  "检定单位 = ?, 检定员编号 = ?, 检定员 = ?, 检定地点 = ?, "
                  "维修检定状态 = ? where 计量器具编号 = ? and (维修检定状态 in (?)) is true"),
              {v("检后状态"), v("新确认间隔"), v("新检定周期"), v("新检定周期值"),
               v("新检定周期单位"), v("新检定日期"), v("新有效日期"), v("新检定结果"),
               v("新检定单位"), v("本次检定员编号"), v("本次检定员"), v("本次检定地点"),
               QStringLiteral("正常"), v("计量器具编号"),
               picked.toString().trimmed().isEmpty() ? QStringLiteral("正常") : picked});
        if (v("状态").toString() != v("检后状态").toString())
            write(QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, "
                                 "操作员编号, 操作员, 操作类别, 操作日期) "
                                 "values (?, ?, ?, ?, ?, ?, ?)"),
                  {v("计量器具编号"), v("状态"), v("检后状态"), operatorId, operatorName,
                   QStringLiteral("检定后修改"), QDateTime(Clock::today(), QTime(0, 0))});
        write(
            QStringLiteral("insert into 检定周期修改记录 (计量器具编号, 计量器具名称, 拼音简码, "
                           "计量器具分类编号, 计量器具分类, 计量器具分类层次编号, 计量器具类别, "
                           "计量器具种别, 检定结果, 管理类别, 法制管理类别, 检定地点, 原确认间隔, "
                           "新确认间隔, 原检定周期值, 原检定周期单位, 原检定周期, 新检定周期, "
                           "新检定周期值, 新检定周期单位, 原检定日期, 新检定日期, 原有效日期, "
                           "新有效日期, 操作类别, 修改日期) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {v("计量器具编号"),
             v("计量器具名称"),
             v("拼音简码"),
             v("计量器具分类编号"),
             v("计量器具分类"),
             v("计量器具分类层次编号"),
             v("计量器具类别"),
             v("计量器具种别"),
             v("检定结果"),
             v("管理类别"),
             v("法制管理类别"),
             v("检定地点"),
             v("确认间隔"),
             v("新确认间隔"),
             v("检定周期值"),
             v("检定周期单位"),
             v("检定周期"),
             v("新检定周期"),
             v("新检定周期值"),
             v("新检定周期单位"),
             v("检定日期"),
             v("新检定日期"),
             v("有效日期"),
             v("新有效日期"),
             QStringLiteral("检定后修改"),
             QDateTime(Clock::today(), QTime(0, 0))});
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::RunTargets<Target>(
        argc, argv, QStringLiteral("calibration save"), prepare,
        [](Target& t) {
            Target* target = &t;
            bench::RegisterRolledBack(t.label + QStringLiteral("/bare"), t.db,
                                      [target] { bareWrites(*target); });
            bench::RegisterRolledBack(t.label + QStringLiteral("/save"), t.db, [target] {
                const CalibrationSaveResult r = SaveCalibrations(target->db, target->save);
                if (!r.ok || r.recordIds.size() != kInstruments)
                    throw std::runtime_error("the save failed");
            });
        },
        [](const bench::RecordingReporter& reporter, Target& t) {
            return bench::RatioWithin(reporter, t.label, "save", "save", kMaxRatio, false);
        });
}
