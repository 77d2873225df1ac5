/*
 * Counts due and calibrated instruments in one query, turns the counts into rates and stores them
 * as rows of 周检率统计. GenerateCycle drives this: it reads the header, has StatusValuesOf split the
 * header's state text, and passes each pair of counts to CycleRate. ToggleStatusValue edits that
 * same quoted text, so the two must agree on its format. The existence check and the grid's
 * statement find rows by code and StatisticScopeKey, the pair GenerateCycle stores, while
 * RenameCycleRows goes by the code alone. Nothing is kept between calls except in the database.
 */
#include "calibration/measurecycle.h"

#include "calibration/measureplan.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/utils.h"

#include <QRegularExpression>
#include <QSqlRecord>

namespace kelvora {

namespace {

// A NULL 状态 reads as empty text, which GenerateCycle takes as no restriction on the states.
QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// The order counts: GenerateCycle builds its select columns, its state values and the positions it
// reads back by walking this list. The letters also become part of column names such as A应检, so a
// further class needs its columns in the table too.
const QStringList Classes{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// Generated rows go in this many to a statement.
constexpr int InsertChunk = 50;

} // namespace

// Only entries closed by a comma are found: "'a','b'" gives just a. A repeated value is kept once,
// at its first place.
QStringList StatusValuesOf(const QString& statusText)
{
    QStringList out;
    static const QRegularExpression item(QStringLiteral("'([^']*)',"));
    for (auto it = item.globalMatch(statusText); it.hasNext();) {
        const QString value = it.next().captured(1);
        if (!out.contains(value))
            out << value;
    }
    return out;
}

QString ToggleStatusValue(const QString& statusText, const QString& value, bool ticked)
{
    // The quotes and the comma belong to the searched text, so a value that is merely the tail of
    // a longer one does not match it.
    const QString entry = QLatin1Char('\'') + value + QStringLiteral("',");
    QString text = statusText;
    if (ticked) {
        if (!text.contains(entry))
            text += entry;
    } else {
        text.remove(entry);
    }
    // StatusValuesOf would miss a last entry without its comma.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(',')))
        text += QLatin1Char(',');
    return text;
}

QString CycleRate(qint64 part, qint64 whole)
{
    // A class without due instruments or without calibrations gets here with a zero divisor.
    if (whole == 0)
        return QStringLiteral("0.0");
    return FormatPercent(1, double(part) / double(whole));
}

bool CycleRowsExist(const QSqlDatabase& db, const QString& code, const QString& scope)
{
    // A statistic whose generation gave no rows looks the same as one never generated. Rows with a
    // NULL 统计范围 do not match.
    return !SelectRows(db,
                       QStringLiteral("select 使用部门编号 from 周检率统计 where 计划编号 = ? and "
                                      "统计范围 = ? limit 1"),
                       {code, StatisticScopeKey(scope)})
                .isEmpty();
}

QString CycleRowsStatement(QVariantList& params, const QString& code, const QString& scope)
{
    // Appended in the order of the statement's two placeholders.
    params << code << StatisticScopeKey(scope);
    return QStringLiteral("select * from 周检率统计 where 计划编号 = ? and 统计范围 = ? order by sysid");
}

void RenameCycleRows(const QSqlDatabase& db, const QString& oldCode, const QString& newCode)
{
    RunSql(db, QStringLiteral("update 周检率统计 set 计划编号 = ? where 计划编号 = ?"),
           {newCode, oldCode});
}

int GenerateCycle(const QSqlDatabase& db, const QString& code, const QString& scope)
{
    // One generation of a statistic at a time: its rows of 周检率统计信息 are
    // locked first (PostgreSQL; on SQLite the part is the writer already),
    // so a second program's generation waits for this one and then
    // replaces its rows instead of adding a second set beside them.
    Savepoint part(db);
    QString read = QStringLiteral("select 开始日期, 结束日期, 状态 from 周检率统计信息 where 计划编号 = ? "
                                  "order by sysid");
    if (KindOf(db) == pPostgres)
        read += QStringLiteral(" for update");
    const QList<QSqlRecord> headers = SelectRows(db, read, {code});
    if (headers.isEmpty())
        throw DbError(QSqlError(QStringLiteral("no statistic"), {}, QSqlError::StatementError),
                      code, KindOf(db));
    const QVariant start = TBast::ToDateTime(headers.first().value(0)).date();
    const QVariant end = TBast::ToDateTime(headers.first().value(1)).date();
    const QStringList states = StatusValuesOf(TextOf(headers.first().value(2)));

    // One set of expressions per class. The due sums carry no placeholders, the passed sums one
    // for each state. Calibrated counts come through a left join, so a group without any gives
    // NULL, which outCols turns into 0.
    QStringList dueCols, doneCols, outCols;
    QVariantList params;
    for (const QString& c : Classes) {
        dueCols << QStringLiteral("sum(case when 管理类别 = '%1' then 1 else 0 end) as %1应检").arg(c);
        doneCols << QStringLiteral("sum(case when 管理类别 = '%1' then 1 else 0 end) as %1实检").arg(c);
        QString passed = QStringLiteral("管理类别 = '%1' and 检定结果 = '合格'").arg(c);
        if (!states.isEmpty()) {
            QStringList marks;
            for (int i = 0; i < states.size(); ++i)
                marks << QStringLiteral("?");
            passed += QStringLiteral(" and 状态 in (%1)").arg(marks.join(QStringLiteral(",")));
        }
        doneCols << QStringLiteral("sum(case when %1 then 1 else 0 end) as %2合格").arg(passed, c);
        outCols << QStringLiteral("d.%1应检, COALESCE(c.%1实检, 0) as %1实检, COALESCE(c.%1合格, 0) as %1合格")
                       .arg(c);
    }
    // The state values sit in the select list of the calibrated count.
    QVariantList doneParams;
    // The whole state list is repeated for each class because each passed sum has its own "in"
    // list: two states give six values.
    for (int i = 0; i < Classes.size(); ++i)
        for (const QString& s : states)
            doneParams << s;
    // An instrument or record without a department or without a category
    // (a NULL or an empty text) counts in one row of no department or no
    // category, and its calibrations land in that row.
    const QString sql =
        QStringLiteral(
            "select d.使用部门编号, p.departname, d.计量器具类别, %1 from "
            "(select COALESCE(使用部门编号, '') as 使用部门编号, COALESCE(计量器具类别, '') as 计量器具类别, "
            "%2 from 器具库 "
            "where (%4) and 检定日期 between ? and ? "
            "group by COALESCE(使用部门编号, ''), COALESCE(计量器具类别, '')) d "
            "left join (select COALESCE(使用部门编号, '') as 使用部门编号, "
            "COALESCE(计量器具类别, '') as 计量器具类别, %3 from 器具检定 "
            "where (%4) and 新检定日期 between ? and ? and 维修检定状态 = '检定完毕' "
            "group by COALESCE(使用部门编号, ''), COALESCE(计量器具类别, '')) c "
            "on c.使用部门编号 = d.使用部门编号 and c.计量器具类别 = d.计量器具类别 "
            "left join 部门表 p on p.departcode = d.使用部门编号 "
            "order by d.使用部门编号, d.计量器具类别")
            .arg(outCols.join(QStringLiteral(", ")), dueCols.join(QStringLiteral(", ")),
                 doneCols.join(QStringLiteral(", ")), ScopeCondition(scope));
    // Values follow the placeholders through the text: the due range, the states inside the
    // calibrated select list, then the calibrated range. Moving a subquery or a condition means
    // reordering them here.
    params << start << end << doneParams << start << end;
    const QList<QSqlRecord> rows = SelectRows(db, sql, params);

    const QString key = StatisticScopeKey(scope);
    QStringList columns{QStringLiteral("计划编号"), QStringLiteral("统计范围"),
                        QStringLiteral("使用部门编号"), QStringLiteral("使用部门"),
                        QStringLiteral("计量器具类别")};
    // Five columns a class after the five leading ones, 20 in all, in the order the values are
    // appended below. A full chunk of 50 rows thus binds 1000 values.
    for (const QString& c : Classes)
        for (const char* part : {"应检", "实检", "周检率", "合格", "合格率"})
            columns << c + QString::fromUtf8(part);
    QList<QVariantList> values;
    for (const QSqlRecord& r : rows) {
        QVariantList v{code, key, r.value(0), r.value(1), r.value(2)};
        for (int k = 0; k < Classes.size(); ++k) {
            // Columns 0 to 2 are department, its name and category, then three counts a class: B
            // (k = 1) is read from 6, 7 and 8.
            const qint64 due = r.value(3 + 3 * k).toLongLong();
            const qint64 done = r.value(4 + 3 * k).toLongLong();
            const qint64 passed = r.value(5 + 3 * k).toLongLong();
            // With 4 due, 3 calibrated and 2 passed the rates are 3/4 and 2/3. 实检 counts records,
            // not instruments, so it can exceed 应检.
            v << due << done << CycleRate(done, due) << passed << CycleRate(passed, done);
        }
        values << v;
    }

    // Rows of an older database, counted in a scope nobody knows, go too.
    RunSql(db,
           QStringLiteral("delete from 周检率统计 where 计划编号 = ? and (统计范围 = ? or 统计范围 is null)"),
           {code, key});
    QStringList rowMarks;
    for (int i = 0; i < columns.size(); ++i)
        rowMarks << QStringLiteral("?");
    const QString tuple = QStringLiteral("(") + rowMarks.join(QStringLiteral(",")) + QStringLiteral(")");
    // 120 rows go in as 50, 50 and 20. Without rows no insert is run, but the old ones are deleted
    // all the same.
    for (qsizetype from = 0; from < values.size(); from += InsertChunk) {
        const qsizetype n = std::min<qsizetype>(InsertChunk, values.size() - from);
        QStringList tuples;
        QVariantList bound;
        for (qsizetype i = 0; i < n; ++i) {
            tuples << tuple;
            bound << values[from + i];
        }
        RunSql(db,
               QStringLiteral("insert into 周检率统计 (%1) values %2")
                   .arg(columns.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", "))),
               bound);
    }
    // Reached only when the delete and every insert succeeded; an earlier throw leaves the
    // function before the commit.
    part.commit();
    return int(values.size());
}

} // namespace kelvora
