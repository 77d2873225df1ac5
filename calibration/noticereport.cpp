/*
 * Prepares the data of the printed calibration notices. Both NoticeReportRows overloads, by notice
 * number or by year and month, build a statement and pass it to ReadRows, which turns each record
 * into a map from field name to value and drops the rows the filter rejects. FillNoticeReport then
 * splits these rows by notice number and hands them to the report as master and detail data. Field
 * names are compared without regard to case when the filter or the grouping looks them up.
 */
#include "calibration/noticereport.h"

#include "calibration/measurenotice.h"
#include "core/sqlutil.h"

#include <QDateTime>
#include <QSqlRecord>

#include "core/report.h"

namespace kelvora {

namespace {

// A stored date read back as text (SQLite) becomes a date-time, as the
// PostgreSQL driver gives it, so the report shows it as a date.
QVariant Typed(const QVariant& value)
{
    // Values that the driver already returned as a number, a date or another type pass through
    // unchanged.
    if (value.metaType().id() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    // A cheap test of the shape before parsing: "2024-03-05 08:00:00" qualifies, while
    // "2024-03-05" with its 10 characters stays text. A text of the right shape that is no real
    // date, such as 30 February, fails isValid and also stays text.
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(10) == QLatin1Char(' ')) {
        const QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (moment.isValid())
            return moment;
    }
    return value;
}

QList<QVariantMap> ReadRows(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                            const DataFilter& filter)
{
    QList<QVariantMap> rows;
    for (const QSqlRecord& record : SelectRows(db, sql, params)) {
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i) {
            // The key of a line is never printed.
            if (record.fieldName(i).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                continue;
            // The map holds one value per name, so if a statement returns two columns with the
            // same name, the later one replaces the earlier.
            row.insert(record.fieldName(i), Typed(record.value(i)));
        }
        // The filter works on the finished row: it compares converted dates, and a condition on a
        // field the row lacks, ID included, gets an invalid value.
        if (filter.isEmpty() || filter.matches([&row](const QString& field) {
                for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                    if (it.key().compare(field, Qt::CaseInsensitive) == 0)
                        return it.value();
                return QVariant();
            }))
            rows << row;
    }
    return rows;
}

QString Text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// A missing field gives an invalid value, which Text turns into an empty string, so the callers
// need no separate check.
QVariant ValueOf(const QVariantMap& row, const QString& field)
{
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

} // namespace

QString NoticeTemplateName(int style)
{
    // The number is appended without padding: style 2 gives "检定通知单样式2".
    return QStringLiteral("检定通知单样式") + QString::number(style);
}

QString RegisterFormTemplateName()
{
    return QStringLiteral("送检登记表");
}

QList<QVariantMap> NoticeReportRows(const QSqlDatabase& db, const QString& notice,
                                    const QString& scope, const DataFilter& linesFilter)
{
    QVariantList params;
    // The statement fills params while it is built, so it has to be complete before ReadRows gets
    // both.
    const QString sql = NoticeReportStatement(db, notice, scope, params);
    return ReadRows(db, sql, params, linesFilter);
}

QList<QVariantMap> NoticeReportRows(const QSqlDatabase& db, int year, int month,
                                    const QString& scope, const DataFilter& linesFilter)
{
    QVariantList params;
    const QString sql = NoticeReportStatement(db, year, month, scope, params);
    return ReadRows(db, sql, params, linesFilter);
}

CompanyMemos ReadCompanyMemos(const QSqlDatabase& db)
{
    CompanyMemos memos;
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select 单位全称, 地址, 联系方式 from SystemInfo order by sysid"));
    // Only the row with the lowest sysid counts; with an empty table the three texts stay empty.
    if (!rows.isEmpty()) {
        memos.name = Text(rows.first().value(0));
        memos.address = Text(rows.first().value(1));
        memos.contact = Text(rows.first().value(2));
    }
    return memos;
}

void FillNoticeReport(ReportTemplate& report, const QList<QVariantMap>& rows,
                      const CompanyMemos* company)
{
    // The rows come notice by notice; each notice prints under its own
    // header, a notice after the first on a new page.
    QList<QList<QVariantMap>> notices;
    QString last;
    for (const QVariantMap& row : rows) {
        const QString number = Text(ValueOf(row, QStringLiteral("检定通知编号")));
        // A row is compared only with the one before it, so the rows must arrive sorted by notice:
        // numbers A, A, B give two groups, but A, B, A would give three. The isEmpty test opens
        // the first group even when the first number is empty and thus equal to last.
        if (notices.isEmpty() || number != last)
            notices.append(QList<QVariantMap>());
        notices.last() << row;
        last = number;
    }
    // Several notices become groups, each with its first line as the header data and all its lines
    // as details. A single notice fills the bands directly; with no rows the detail band is set
    // empty and the master band is not set.
    if (notices.size() > 1) {
        for (const QList<QVariantMap>& lines : notices)
            report.AddGroup({{QStringLiteral("master"), {lines.first()}},
                             {QStringLiteral("detail"), lines}});
    } else {
        if (!rows.isEmpty())
            report.SetBand(QStringLiteral("master"), {rows.first()});
        report.SetBand(QStringLiteral("detail"), rows);
    }
    // A null company leaves the three memos as the template has them.
    if (company) {
        report.SetMemo(QStringLiteral("Memo24"), company->name);
        report.SetMemo(QStringLiteral("Memo25"), company->address);
        report.SetMemo(QStringLiteral("Memo26"), company->contact);
    }
}

} // namespace kelvora
