#pragma once

#include "core/datafilter.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace kelvora {

class ReportTemplate;

// The data of the notice prints: each line of a notice with its notice's
// header columns and the instrument's loan columns, in the order of the
// notices and their lines. The lines' filter of the list window applies.

// "检定通知单样式1" to "检定通知单样式3".
QString NoticeTemplateName(int style);
// "送检登记表".
QString RegisterFormTemplateName();

// The lines of one notice (number bound) within the data scope; throws
// DbError.
QList<QVariantMap> NoticeReportRows(const QSqlDatabase& db, const QString& notice,
                                    const QString& scope, const DataFilter& linesFilter);
// The lines within the data scope of every notice made in the year and
// month (0: the whole year).
QList<QVariantMap> NoticeReportRows(const QSqlDatabase& db, int year, int month,
                                    const QString& scope, const DataFilter& linesFilter);

// The company fields the period prints fill (SystemInfo's 单位全称, 地址 and
// 联系方式), as the memos Memo24, Memo25 and Memo26.
struct CompanyMemos
{
    QString name;
    QString address;
    QString contact;
};
CompanyMemos ReadCompanyMemos(const QSqlDatabase& db);

// Fills a loaded template: band "master" with the first row (the header
// fields), band "detail" with every row and, when given, the company memos.
// Rows of several notices print each notice under its own header, each on
// a page of its own (a group per notice).
void FillNoticeReport(ReportTemplate& report, const QList<QVariantMap>& rows,
                      const CompanyMemos* company);

} // namespace kelvora
