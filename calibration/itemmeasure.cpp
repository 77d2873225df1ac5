/*
 * Builds the queries behind the calibration and certificate lists, deletes calibration records
 * together with their traces in other tables, and fills the printed certificates and labels. A
 * radio button index becomes a set of stored state names and then a select whose placeholders and
 * params grow in step; the certificate list reuses that path with a fixed index. The delete reads
 * its row first and bases the later statements on that read, so its steps must keep their order
 * and run in one transaction. A print goes from an index to a loaded template, then to the
 * record's rows and a company name.
 */
#include "calibration/itemmeasure.h"

#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/dberror.h"
#include "core/report.h"
#include "core/saverefused.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"

#include <QDateTime>
#include <QSqlRecord>

#include <algorithm>

namespace kelvora {

namespace {

// Null and blank both come back as an empty string, so callers need only isEmpty(). Trimming lets
// a padded stored state still equal the literals it is compared with.
QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString().trimmed();
}

} // namespace

const QString ItemMeasureAllMonths = QStringLiteral("全部");

const QStringList& ItemMeasureStateCaptions()
{
    // The positions here are the case numbers of ItemMeasureStatesOf, so both must change
    // together. The first caption covers two stored states and is no state name itself, which is
    // why captions are not bound as query values.
    static const QStringList captions{QStringLiteral("待检(及修后待检)"), QStringLiteral("正在检定"),
                                      QStringLiteral("检定完毕"), QStringLiteral("检后待修"),
                                      QStringLiteral("全部")};
    return captions;
}

QStringList ItemMeasureStatesOf(int stateIndex)
{
    switch (stateIndex) {
    case 1:
        return {QStringLiteral("正在检定")};
    case 2:
        return {QStringLiteral("检定完毕")};
    case 3:
        return {QStringLiteral("检后待修")};
    case 4:
        // The last button names the five states instead of dropping the condition, so a row whose
        // state is null or something else stays out of the list even here.
        return {QStringLiteral("待检"), QStringLiteral("正在检定"), QStringLiteral("检定完毕"),
                QStringLiteral("检后待修"), QStringLiteral("修后待检")};
    // Index 0 lands here, and so does any index outside 1 to 4, such as the -1 of no selection.
    default:
        return {QStringLiteral("待检"), QStringLiteral("修后待检")};
    }
}

// Values must be appended in the order of the question marks: states, year, month. Index 0 with
// 2024 and 3 gives "in (?, ?)", a year test and a month test, with 待检, 修后待检, 2024 and 3 appended.
// Whatever params already holds stays in front.
QString ItemMeasureStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                             QVariantList& params)
{
    const TBast b = DialectOf(db);
    const QStringList states = ItemMeasureStatesOf(stateIndex);
    QStringList marks;
    for (const QString& state : states) {
        marks << QStringLiteral("?");
        params << state;
    }
    // Both texts go into one arg() call, so a percent sign inside the date expression cannot be
    // mistaken for a second placeholder.
    QString sql = QStringLiteral("select * from 器具检定 where 维修检定状态 in (%1) and %2 = ?")
                      .arg(marks.join(QStringLiteral(", ")),
                           b.DatePartSql(QStringLiteral("yyyy"), QStringLiteral("录入日期")));
    params << year;
    if (month > 0) {
        sql += QStringLiteral(" and %1 = ?")
                   .arg(b.DatePartSql(QStringLiteral("mm"), QStringLiteral("录入日期")));
        params << month;
    }
    // The scope is joined on as finished SQL text and adds nothing to params.
    sql += QStringLiteral(" and ") + ScopeCondition(LoginDataScope);
    return sql;
}

QStringList ItemMeasureYears(const QSqlDatabase& db, int currentYear)
{
    return DistinctYears(db, QStringLiteral("器具检定"), QStringLiteral("录入日期"), currentYear);
}

QString CalibrationDeleteRefusedText(const QString& number)
{
    return QStringLiteral("计量器具编号：") + number +
           QStringLiteral("的检定记录已被其他用户修改，本次删除未执行，请刷新后重试！");
}

// The record itself goes last, after the register, the repair and the notice line. A throw can
// therefore come after some writes, and the caller must roll back to leave nothing half undone.
void DeleteCalibrationRecord(const QSqlDatabase& db, const QVariant& id, bool resetInstrument,
                             const QStringList& allowed)
{
    // Everything below relies on these three values, so the row is locked as it is read and cannot
    // change between the checks and the writes.
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select 计量器具编号, 维修检定状态, 检定通知编号 from 器具检定 where ID = ?") +
            RowLock(db),
        {id});
    // A record another operator deleted meanwhile fails the delete: nothing
    // is reported deleted that was not.
    if (rows.isEmpty())
        throw DbError(RowChangedSqlError(), QStringLiteral("delete from 器具检定"), KindOf(db));
    const QString number = TextOf(rows.first().value(0));
    const QString state = TextOf(rows.first().value(1));
    const QString notice = TextOf(rows.first().value(2));
    // The decision was taken on the state the list showed: the stored one
    // must still allow it.
    if (!allowed.isEmpty() && !allowed.contains(state))
        throw SaveRefused(CalibrationDeleteRefusedText(number));
    // An older record's instrument may have moved on to a newer
    // calibration: its state is that record's, not this one's.
    const bool newer =
        SelectValue(db, QStringLiteral("select count(*) from 器具检定 where 计量器具编号 = ? and ID > ?"),
                    {number, id})
            .toInt() > 0;
    // Back to 正常 only while the register still shows the state this
    // record set: an instrument that a repair, a notice or a loan has taken
    // on since stays where it is.
    QStringList set;
    // The two waiting states count as one: a 待检 record also resets a register row showing 修后待检.
    // For 检定完毕 the set stays empty and the register is left alone.
    if (state == QStringLiteral("待检") || state == QStringLiteral("修后待检"))
        set = {QStringLiteral("待检"), QStringLiteral("修后待检")};
    else if (state == QStringLiteral("正在检定") || state == QStringLiteral("检后待修"))
        set = {state};
    // An empty set must not get through, as it would produce "in ()". The values follow the
    // statement: the new state, the number, then the states. Updating no row is a normal outcome
    // and is not checked.
    if (resetInstrument && !newer && !set.isEmpty()) {
        QStringList marks;
        QVariantList values = {QStringLiteral("正常"), number};
        for (const QString& s : set) {
            marks << QStringLiteral("?");
            values << s;
        }
        RunSql(db,
               QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? and "
                              "维修检定状态 in (") +
                   marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
               values);
    }
    if (state == QStringLiteral("检后待修")) {
        // Two statements are needed because "= ?" never matches a null column: a record without a
        // notice has to look for null or empty text explicitly.
        if (notice.isEmpty())
            RunSql(db,
                   QStringLiteral("delete from 修理库 where 计量器具编号 = ? and 修理状态 = ? and "
                                  "(检定通知编号 is null or 检定通知编号 = '')"),
                   {number, QStringLiteral("检后待修")});
        else
            RunSql(db,
                   QStringLiteral("delete from 修理库 where 计量器具编号 = ? and 修理状态 = ? and "
                                  "检定通知编号 = ?"),
                   {number, QStringLiteral("检后待修"), notice});
    }
    // A notice keeps the lines of the calibrations it brought about; only
    // the line of a record that still waits goes with it.
    if (!notice.isEmpty() && state == QStringLiteral("待检")) {
        WorkflowWrites writes(db);
        // The counts are rewritten only if a line really went. The notice is named to writes
        // before the recount is asked for.
        if (RunSql(db,
                   QStringLiteral("delete from 检定通知明细 where 检定通知编号 = ? and "
                                  "计量器具编号 = ? and 维修检定状态 = ?"),
                   {notice, number, QStringLiteral("待检")})
                .numRowsAffected() > 0) {
            writes.noticeChanged(notice);
            writes.recountNotices();
        }
    }
    // Anything but exactly one deleted row is an error, including the -1 a driver returns when it
    // cannot tell the number.
    if (RunSql(db, QStringLiteral("delete from 器具检定 where ID = ?"), {id}).numRowsAffected() != 1)
        throw DbError(RowChangedSqlError(), QStringLiteral("delete from 器具检定"), KindOf(db));
}

// The 2 is the index ItemMeasureStatesOf maps to 检定完毕, so it must follow any reordering of the
// buttons.
QString ItemCertificateStatement(const QSqlDatabase& db, int year, int month,
                                 QVariantList& params)
{
    // The 检定完毕 button of the calibration list.
    return ItemMeasureStatement(db, 2, year, month, params);
}

const QList<ItemMeasurePrint>& ItemMeasurePrints()
{
    // The position in this list is the print argument of ItemMeasureReport. The last two entries
    // have no memo and withRecord false, so their templates are shown without any data.
    static const QList<ItemMeasurePrint> prints = {
        {QStringLiteral("检定证书（A5）-样式1"), QStringLiteral("设计检定证书（A5）-样式1"),
         QStringLiteral("检定证书样式1(A5)"), QStringLiteral("Memo18"), QStringLiteral("单位全称"),
         true},
        {QStringLiteral("校准证书（A5）-样式1"), QStringLiteral("设计校准证书（A5）-样式1"),
         QStringLiteral("校准证书样式1(A5)"), QStringLiteral("Memo18"), QStringLiteral("单位全称"),
         true},
        {QStringLiteral("器具合格证"), QStringLiteral("设计器具合格证"),
         QStringLiteral("器具合格证-小"), QStringLiteral("Memo1"), QStringLiteral("单位简称"), true},
        {QStringLiteral("器具合格证套打"), QStringLiteral("设计器具合格证套打"),
         QStringLiteral("器具合格证-套打"), QStringLiteral("Memo1"), QStringLiteral("单位简称"),
         true},
        {QStringLiteral("合格证1"), QStringLiteral("设计合格证1"), QStringLiteral("合格证1"),
         QString(), QString(), false},
        {QStringLiteral("合格证2"), QStringLiteral("设计合格证2"), QStringLiteral("合格证2"),
         QString(), QString(), false},
    };
    return prints;
}

QVariantMap ReadCompanyNames(const QSqlDatabase& db)
{
    // Both keys are set beforehand, so a lookup finds an empty name even when SystemInfo has no
    // row.
    QVariantMap names{{QStringLiteral("单位简称"), QString()}, {QStringLiteral("单位全称"), QString()}};
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select 单位简称, 单位全称 from SystemInfo order by sysid"));
    if (!rows.isEmpty()) {
        names[QStringLiteral("单位简称")] = TextOf(rows.first().value(0));
        names[QStringLiteral("单位全称")] = TextOf(rows.first().value(1));
    }
    return names;
}

QList<QVariantMap> ItemMeasureReportRows(const QSqlDatabase& db, const QString& number,
                                         const QVariant& id)
{
    static const QStringList dates{
        QStringLiteral("检定日期"),   QStringLiteral("有效日期"),   QStringLiteral("录入日期"),
        QStringLiteral("操作日期"),   QStringLiteral("新检定日期"), QStringLiteral("新有效日期"),
        QStringLiteral("新复核日期"), QStringLiteral("环境状况日期")};
    // The left join keeps a record whose instrument is missing from the register; the three joined
    // columns are then null.
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select r.*, k.制造厂家, k.测量范围, k.分度值 from 器具检定 r left join 器具库 k "
                       "on k.计量器具编号 = r.计量器具编号 where r.计量器具编号 = ? and r.ID = ?"),
        {number, id});
    QList<QVariantMap> out;
    for (const QSqlRecord& rec : rows) {
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i) {
            const QString name = rec.fieldName(i);
            // The stored files are not printed.
            if (name.startsWith(QStringLiteral("检定证书内容")))
                continue;
            QVariant value = rec.value(i);
            // A null keeps its key with an empty value, so the row still has the column and the
            // conversions below never meet a null.
            if (value.isNull()) {
                row.insert(name, QVariant());
                continue;
            }
            // A value that cannot be read as a date becomes an empty value rather than being
            // printed as stored.
            if (dates.contains(name)) {
                const QDateTime at = TBast::ToDateTime(value);
                value = at.isValid() ? QVariant(at.date()) : QVariant();
            } else if (name == QStringLiteral("环境状态时间")) {
                const QDateTime at = TBast::ToDateTime(value);
                value = at.isValid() ? at.time().toString(QStringLiteral("hh:mm:ss")) : QString();
            } else if (name == QStringLiteral("新检定费")) {
                bool ok = false;
                // A fee of 12.5 becomes the text "12.50"; a value that is no number passes through
                // unchanged.
                const double fee = value.toDouble(&ok);
                if (ok)
                    value = QString::number(fee, 'f', 2);
            }
            row.insert(name, value);
        }
        out << row;
    }
    return out;
}

ReportTemplate ItemMeasureReport(const QSqlDatabase& db, int print, const QString& number,
                                 const QVariant& id, QString* error)
{
    // at() does not tolerate a bad index, so print must be 0 to 5.
    const ItemMeasurePrint& p = ItemMeasurePrints().at(print);
    ReportTemplate report = ReportTemplate::Load(p.templateName, error);
    if (!report.isValid())
        return report;
    // A certificate or label is one sheet: no page numbers.
    report.SetPageNumbers(false);
    if (!p.withRecord)
        return report;
    // If the record is gone the band is simply empty: the template returned is still valid and
    // error is not set.
    report.SetBand(QStringLiteral("master"), ItemMeasureReportRows(db, number, id));
    if (!p.memo.isEmpty())
        report.SetMemo(p.memo, ReadCompanyNames(db).value(p.companyColumn).toString());
    return report;
}

} // namespace kelvora
