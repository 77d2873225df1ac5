#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QPagedPaintDevice;

namespace kelvora {

class DataSet;

// A report template: a UTF-8 HTML file report/<name>.htm. The shipped
// templates travel inside the program (":/report/<name>.htm"); a file of
// the same name in the home folder's report/ (an operator's edited copy)
// wins over the shipped one.
//
// Placeholders:
// - {{memo_company}}: a memo the window fills by name (SetMemo); unknown
//   or unset gives an empty text.
// - <!--band:detail--> … <!--/band:detail-->: a band whose content is
//   repeated once per row of the band; inside it {{列名}} is the row's value
//   of the column (names compare without case), {{@row}} the row's number
//   (1, 2, …). Outside a band {{列名}} is the value of the first row of band
//   "master" when that band is set.
// - {{@today}}: today's date (the clock's), {{@count:band}}: the number of
//   rows of a band.
// Every value is HTML-escaped (line breaks become <br/>); dates read
// yyyy-MM-dd, date-times without a zero time, booleans 是/否.
// The page: <meta name="kelvora-page" content="A4 portrait"> (A4 or A5,
// portrait or landscape; an optional third word gives the margins in mm);
// A4 portrait with 15 mm margins by default.
class ReportTemplate
{
public:
    ReportTemplate() = default;

    // name without ".htm"; a name that is no plain file name is refused.
    // An invalid template comes back with the reason in error.
    static ReportTemplate Load(const QString& name, QString* error = nullptr);
    // A template from HTML text (tests, prints built in code).
    static ReportTemplate FromHtml(const QString& name, const QString& html);

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    // Where the template was read from (a file path or a resource path).
    QString source() const { return m_source; }

    void SetMemo(const QString& memo, const QString& text);
    QString Memo(const QString& memo) const;
    void SetBand(const QString& band, const QList<QVariantMap>& rows);
    // Every row of the dataset as it shows them (filter and sort applied),
    // its columns by name.
    void SetBand(const QString& band, DataSet* data);
    int BandRowCount(const QString& band) const;

    // The filled document.
    QString Html() const;
    QPageLayout PageLayout() const;
    // The page footer "第 n 页/共 m页" is drawn unless this is false.
    void SetPageNumbers(bool on) { m_pageNumbers = on; }
    bool pageNumbers() const { return m_pageNumbers; }

    // Renders the filled document onto a printer or PDF writer whose page
    // layout is already set; returns the number of pages.
    int Render(QPagedPaintDevice& device) const;
    bool WritePdf(const QString& path, QString* error = nullptr) const;

    // A plain file name for a template: no folder parts, no control
    // characters, not empty.
    static bool IsValidName(const QString& name);
    // The operator's copy (home report/) and the shipped resource.
    static QString LocalPath(const QString& name);
    static QString ShippedPath(const QString& name);

private:
    struct Band
    {
        QStringList columns;
        QHash<QString, int> index; // lower-case name -> column
        QList<QVariantList> rows;
    };
    void setBandData(const QString& band, Band data);

    bool m_valid = false;
    bool m_pageNumbers = true;
    QString m_name;
    QString m_source;
    QString m_html;
    QMap<QString, QString> m_memos; // lower-case name -> text
    QHash<QString, Band> m_bands;   // band name -> rows
};

// The text a template shows for a value: HTML-escaped, dates as
// yyyy-MM-dd, date-times without a zero time, booleans 是/否.
QString ReportValueHtml(const QVariant& value);

} // namespace kelvora
