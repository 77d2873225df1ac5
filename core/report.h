#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;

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
// A4 portrait with 15 mm margins by default. The word "fit" makes a form of
// one sheet: a document taller than the page is drawn smaller to fit it.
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
    // Prints the template's body once more for a group of rows with bands
    // of its own (a notice and its lines): each group after the first
    // starts a new page, and outside the bands {{列名}} reads the group's
    // band "master". Once a group is added, the bands set with SetBand are
    // not printed.
    void AddGroup(const QMap<QString, QList<QVariantMap>>& bands);
    int GroupCount() const { return int(m_groups.size()); }
    // The names the template's placeholders use, as written, each once
    // (the "@" names included).
    QStringList PlaceholderNames() const;

    // The filled document.
    QString Html() const;
    QPageLayout PageLayout() const;
    // The page's "fit": the whole document on one sheet.
    bool FitsOnePage() const;
    // The page footer "第 n 页/共 m页" is drawn unless this is false.
    void SetPageNumbers(bool on) { m_pageNumbers = on; }
    bool pageNumbers() const { return m_pageNumbers; }

    // Called after each page drawn with the pages done and the page count;
    // returning false stops the drawing.
    using Progress = std::function<bool(int done, int pages)>;

    // Renders the filled document onto a printer or PDF writer whose page
    // layout is already set; returns the number of pages, 0 when it failed
    // or was stopped.
    int Render(QPagedPaintDevice& device, const Progress& progress = {}) const;
    // A stopped or failed write leaves no file.
    bool WritePdf(const QString& path, QString* error = nullptr,
                  const Progress& progress = {}) const;

    // A plain file name for a template: no folder parts, no control
    // characters, not empty.
    static bool IsValidName(const QString& name);
    // The operator's copy (home report/) and the shipped resource.
    static QString LocalPath(const QString& name);
    static QString ShippedPath(const QString& name);

private:
    friend class ReportPages;
    // Where a band's rows landed in the filled document.
    struct BandSpan
    {
        QString band;              // its name
        QString content;           // the template's content of one row
        qsizetype start = 0;       // the first row's start
        qsizetype end = 0;         // after the last row
        int rows = 0;              // the band's rows
        QList<qsizetype> rowEnds;  // each row's end (empty when left unfilled)
        bool tableRows = false;    // the band's content is table rows
    };
    // The filled document. A band of table rows longer than leaveLonger
    // rows (when not negative) is left unfilled: its span holds where it
    // stands and how many rows it has, and its rows are drawn from the data.
    QString fill(QList<BandSpan>* spans, int leaveLonger = -1) const;
    struct Band
    {
        QStringList columns;
        QHash<QString, int> index; // lower-case name -> column
        QList<QStringList> rows;   // the values' plain text
    };
    // The plain text of a placeholder in a row of a band (band: nullptr
    // outside any band).
    using Bands = QHash<QString, Band>;
    QString valueText(const QString& rawName, const Band* band, int row,
                      const Bands* bands = nullptr) const;
    // Fills a piece of the template with a set of bands.
    void fillText(const QString& text, const Bands& bands, QList<BandSpan>* spans,
                  int leaveLonger, QString& out) const;
    static Band MakeBand(const QList<QVariantMap>& rows);
    void setBandData(const QString& band, Band data);

    bool m_valid = false;
    bool m_pageNumbers = true;
    QString m_name;
    QString m_source;
    QString m_html;
    QMap<QString, QString> m_memos; // lower-case name -> text
    Bands m_bands;                  // band name -> rows
    QList<Bands> m_groups;          // the body printed once per group
};

// The pages of a filled report laid out once for a printer or PDF writer
// whose page layout is set: the page count is known at once and each page
// is drawn on demand (a preview draws the pages it shows). A long band of
// table rows is measured row by row from its cells' fonts and widths and
// broken into pages by arithmetic; the rest of the document is laid out by
// QTextDocument.
class ReportPages
{
public:
    ReportPages(const ReportTemplate& report, QPagedPaintDevice& device);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    int pageCount() const;
    // The page's size in the device's pixels.
    QSizeF pageSize() const;
    // Draws page (0-based) with the painter's origin at the page's top
    // left, in the device's pixels (a preview scales the painter).
    void paintPage(QPainter& painter, int page) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The resolution (dots per inch) a report is laid out at, on paper, in a
// PDF and in its preview alike: text breaks into lines by its advances at
// the device's resolution, so a device of another resolution would wrap a
// text that just fits differently.
inline constexpr int ReportResolution = 300;

// The fonts printed text asks for, in order: "宋体" where installed, else
// AR PL UMing (a Song face whose PDF text reads back as written; the Noto
// CJK faces map some characters to radicals and lose digits after Latin
// letters in a PDF's text layer), then Noto.
QStringList ReportFontFamilies();

// The text a template shows for a value: HTML-escaped, dates as
// yyyy-MM-dd, date-times without a zero time, booleans 是/否.
QString ReportValueHtml(const QVariant& value);

} // namespace kelvora
