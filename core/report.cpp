/*
 * Fills HTML templates with data and lays the result out as pages for a paged device or a PDF.
 * Band values are turned into plain text when they are stored and escaped when placeholders are
 * replaced; filling can also record where repeated rows landed. ReportPages works on its own copy
 * of the template and picks a way of paging: one whole document, rows measured and painted from
 * the data, pages laid out one at a time, or nested reports for groups. The device's page layout
 * must be set before ReportPages is built, because the constructor reads the sizes and plans the
 * pages that paintPage later draws.
 */
#include "core/report.h"

#include "core/apppaths.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/dataset.h"
#include "core/richtext.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvora {

namespace {

// Blanks just inside the braces stay out of the capture, so "{{ Total }}" yields "Total"; a name
// may hold inner blanks but no braces. At least one character is required, so a captured name is
// never empty, which Segment relies on.
const QRegularExpression& PlaceholderPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{\\{\\s*([^{}]+?)\\s*\\}\\}"));
    return re;
}

// The back reference makes a band end at the first closing marker of its own name. A band of
// another name inside it is therefore part of its content, and fillText does not repeat that inner
// band separately.
const QRegularExpression& BandPattern()
{
    static const QRegularExpression re(
        QStringLiteral("<!--\\s*band:([^\\s<>]+?)\\s*-->(.*?)<!--\\s*/band:\\1\\s*-->"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The name attribute has to come directly before content in the tag; group 1 is the content value,
// a list of words read by both PageLayout and FitsOnePage.
const QRegularExpression& PageMetaPattern()
{
    static const QRegularExpression re(
        QStringLiteral("<meta\\s+name\\s*=\\s*[\"']kelvora-page[\"']\\s+content\\s*=\\s*[\"']([^\"']*)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The plain text of a value (not yet escaped).
QString ValueText(const QVariant& value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (kind) {
    case FieldKind::DateTime: {
        // A time of exactly midnight counts as a plain date: 2024-03-05 00:00:00 prints as
        // 2024-03-05, while 08:30 the same day prints with its time. A value that does not convert
        // keeps its own text.
        const QDateTime t = TBast::ToDateTime(value);
        if (!t.isValid())
            return value.toString();
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldKind::Bool:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case FieldKind::Blob:
        return {};
    case FieldKind::Money: {
        bool ok = false;
        // An amount has two decimals, so 3 prints as "3.00"; text that is no number passes through
        // as it is.
        const double d = value.toDouble(&ok);
        return ok ? QString::number(d, 'f', 2) : value.toString();
    }
    case FieldKind::Float: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Fifteen significant digits hide binary rounding: 0.30000000000000004 prints as "0.3".
        // From 1e15 upwards this format changes to exponent notation.
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    default:
        return PlainTextOf(value.toString());
    }
}

// Guesses a kind from the type a variant holds, for rows that come without field definitions. It
// never answers Money, so a double of 12.5 given in a row map prints as "12.5", while a data set's
// Money field prints "12.50".
FieldKind KindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    case QMetaType::Bool:
        return FieldKind::Bool;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::Text;
    }
}

QString EscapeText(const QString& text)
{
    // Escaping has to come first, or the break tags added below would be escaped too. The
    // two-character line end is replaced before the single one so that no carriage return is left
    // behind: "a<b", line end, "c" becomes "a&lt;b<br/>c".
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return html;
}

// The names a text's placeholders use, lower case.
QSet<QString> UsedNames(const QString& html)
{
    QSet<QString> names;
    // The whole text is scanned, inside bands and out, so a column named anywhere in the template
    // counts as used.
    auto it = PlaceholderPattern().globalMatch(html);
    while (it.hasNext())
        names.insert(it.next().captured(1).toLower());
    return names;
}

// A piece of a template: literal text, or a placeholder when text is empty
// and name is not.
struct Segment
{
    QString text;
    QString name;
};

// Cuts a text into literals and placeholders in their order: "No. {{id}}!" gives "No. ", id and
// "!". Empty literals are left out and an empty text gives an empty list. Parsing once lets a
// band's content be filled for many rows without running the pattern again.
QList<Segment> SegmentsOf(const QString& text)
{
    QList<Segment> segments;
    qsizetype at = 0;
    auto it = PlaceholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at)
            segments << Segment{text.mid(at, m.capturedStart() - at), {}};
        segments << Segment{{}, m.captured(1)};
        // From here to the next match is literal text; what remains after the last match is added
        // below the loop.
        at = m.capturedEnd();
    }
    if (at < text.size())
        segments << Segment{text.mid(at), {}};
    return segments;
}

// A band of more table rows than this is laid out page by page.
constexpr int PagedBandRows = 120;

// Both numbers are meant for the reader, so the page counts from 1; paintPage adds one to its
// zero-based number.
QString FooterText(int page, int pages)
{
    return QStringLiteral("第 ") + QString::number(page) + QStringLiteral(" 页/共 ") +
           QString::number(pages) + QStringLiteral("页");
}

QFont ReportFont(double pointSize)
{
    // The size is in points, so the font keeps its printed size whatever the device's resolution.
    // Qt tries the families in order and takes the first it can use.
    QFont f;
    f.setFamilies(ReportFontFamilies());
    f.setPointSizeF(pointSize);
    return f;
}

} // namespace

namespace {

// Group 1 holds the property name with its colon and group 2 the list. WithChineseFaces replaces
// group 2 alone, so the declaration keeps its spelling and its closing quote or semicolon.
const QRegularExpression& FontFamilyPattern()
{
    // A family list: quoted or bare names separated by commas; it ends
    // where the declaration or an attribute's quote does.
    static const QRegularExpression re(
        QStringLiteral("(font-family\\s*:\\s*)((?:\"[^\"<>]*\"|'[^'<>]*'|[^;}<>\"',]+)"
                       "(?:,\\s*(?:\"[^\"<>]*\"|'[^'<>]*'|[^;}<>\"',]+))*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Every font-family list of a template (or an operator's copy) names a
// Simplified Chinese Song face before its generic family: a template that
// asks only for "宋体" or SimSun where neither is installed is then not set
// in whatever face the system falls back to for Han text (a Japanese one,
// whose PDF text reads back as radicals). The names go in unquoted, so an
// attribute's quotes stay whole.
QString WithChineseFaces(const QString& html)
{
    if (!html.contains(QLatin1String("font-family"), Qt::CaseInsensitive))
        return html;
    static const QString faces = QStringLiteral("AR PL UMing CN, Noto Serif CJK SC");
    QString out;
    out.reserve(html.size() + 256);
    qsizetype at = 0;
    auto it = FontFamilyPattern().globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        // Everything up to the start of the list is copied unchanged, including the property name.
        out += html.mid(at, m.capturedStart(2) - at);
        QString families = m.captured(2);
        // A list that already names one of these faces is left alone, so running the function
        // again on its own output changes nothing.
        if (!families.contains(QLatin1String("UMing"), Qt::CaseInsensitive) &&
            !families.contains(QLatin1String("CJK SC"), Qt::CaseInsensitive)) {
            // Splitting may also cut a quoted name that contains a comma, but the pieces before
            // and after the insertion are joined with the same comma, so such a name comes back
            // whole.
            QStringList parts = families.split(QLatin1Char(','));
            qsizetype generic = parts.size();
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const QString name = parts[i].trimmed().toLower();
                if (name == QLatin1String("serif") || name == QLatin1String("sans-serif") ||
                    name == QLatin1String("monospace")) {
                    generic = i;
                    break;
                }
            }
            // For "SimSun, serif" the generic name is at index 1 and the result is "SimSun, AR PL
            // UMing CN, Noto Serif CJK SC, serif". Without a generic name the faces go at the end;
            // when the generic name stands first they go before it with no leading comma.
            if (generic == parts.size())
                families = families.trimmed() + QStringLiteral(", ") + faces;
            else
                families = QStringList(parts.mid(0, generic)).join(QLatin1Char(',')) +
                           (generic > 0 ? QStringLiteral(", ") : QString()) + faces +
                           QLatin1Char(',') + QStringList(parts.mid(generic)).join(QLatin1Char(','));
        }
        out += families;
        at = m.capturedEnd(2);
    }
    out += html.mid(at);
    return out;
}

// The widest a value of a cell that keeps to one line may shrink to before
// it is cut.
constexpr double SmallestFit = 0.5;

// A cell that keeps its text on one line (white-space: nowrap) in a column
// of a set width (not per cent) keeps that width: a longer text is set
// smaller until it fits, down to half its size, and what still overflows
// is cut. A form printed onto pre-printed stock then keeps every value in
// its box.
void FitFixedCells(QTextDocument& doc, const QPaintDevice* device)
{
    // Column widths and paddings are in units of 96 to the inch, while the font metrics below are
    // in device pixels. At 192 dpi the scale is 2; without a device it is 1.
    const double scale = (device ? device->logicalDpiX() : 96) / 96.0;
    QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        // Child frames join the queue, so tables nested in cells of other tables are visited as
        // well.
        frames += frame->childFrames();
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        const QTextTableFormat format = table->format();
        const QList<QTextLength> widths = format.columnWidthConstraints();
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns() && c < widths.size(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt gives a merged cell for every position it covers; comparing its own row
                // and column handles it once, at its origin. A cell across several columns has no
                // single width to keep and is passed over.
                if (!cell.isValid() || cell.row() != r || cell.column() != c ||
                    cell.columnSpan() != 1 || widths[c].type() != QTextLength::FixedLength)
                    continue;
                const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                // A padding set on the cell wins over the table's common padding.
                const double left = cellFormat.hasProperty(QTextFormat::TableCellLeftPadding)
                                        ? cellFormat.leftPadding()
                                        : format.cellPadding();
                const double right = cellFormat.hasProperty(QTextFormat::TableCellRightPadding)
                                         ? cellFormat.rightPadding()
                                         : format.cellPadding();
                // A column of 100 with paddings of 4 and 4 leaves 92, which at 192 dpi is 184
                // device pixels of room.
                const double room = (widths[c].rawValue() - left - right) * scale;
                if (room <= 0)
                    continue;
                const int last = cell.lastCursorPosition().block().blockNumber();
                for (QTextBlock block = cell.firstCursorPosition().block();
                     block.isValid() && block.blockNumber() <= last; block = block.next()) {
                    // This block property is how the document represents nowrap; paragraphs
                    // without it may wrap and need no fitting.
                    if (!block.blockFormat().nonBreakableLines())
                        continue;
                    // Adds up the fragments, since one paragraph can mix fonts. It is measured
                    // afresh on each call because the block is changed between calls, first by
                    // shrinking and then by cutting. Properties a fragment does not set come from
                    // the document's default font.
                    auto width = [&] {
                        double w = 0;
                        for (auto it = block.begin(); !it.atEnd(); ++it) {
                            const QTextFragment f = it.fragment();
                            w += QFontMetricsF(f.charFormat().font().resolve(doc.defaultFont()),
                                               const_cast<QPaintDevice*>(device))
                                     .horizontalAdvance(f.text());
                        }
                        return w;
                    };
                    const double natural = width();
                    if (natural <= room)
                        continue;
                    // With 184 of room, a text 300 wide is scaled by about 0.61 and fits. One 500
                    // wide would need 0.37, is held at 0.5, comes out near 250, and is then cut.
                    const double factor = std::max(SmallestFit, room / natural);
                    // The positions are collected before any format is changed, because merging
                    // formats can rearrange the fragments an iterator is walking over. Changing a
                    // format moves no text, so the positions stay good.
                    QList<std::pair<int, int>> spans;
                    for (auto it = block.begin(); !it.atEnd(); ++it)
                        spans << std::pair{it.fragment().position(), it.fragment().length()};
                    for (const auto& [at, length] : spans) {
                        QTextCursor cursor(&doc);
                        cursor.setPosition(at);
                        cursor.setPosition(at + length, QTextCursor::KeepAnchor);
                        QTextCharFormat smaller;
                        const QFont font = cursor.charFormat().font().resolve(doc.defaultFont());
                        // One factor is applied to each fragment's own size, so larger and smaller
                        // parts of a line keep their proportion.
                        smaller.setFontPointSize(font.pointSizeF() * factor);
                        cursor.mergeCharFormat(smaller);
                    }
                    // What still overflows is cut, a character at a time.
                    while (block.length() > 1 && width() > room) {
                        QTextCursor cursor(block);
                        cursor.movePosition(QTextCursor::EndOfBlock);
                        cursor.deletePreviousChar();
                    }
                }
            }
    }
}

} // namespace

QStringList ReportFontFamilies()
{
    // Order of preference: Song-style serif faces first, sans-serif Han faces as a fallback.
    // ReportFont uses the list for both the documents' default font and the footer.
    return {QStringLiteral("宋体"),           QStringLiteral("SimSun"),
            QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
}

QString ReportValueHtml(const QVariant& value)
{
    // Takes the same route as a value in a row map: kind from the variant's type, then plain text,
    // then escaping. The result can go straight into HTML.
    return EscapeText(ValueText(value, KindOf(value)));
}

// Decides whether a name may become part of a file path. LocalPath and ShippedPath paste the name
// in unchecked, so Load calls this before either of them.
bool ReportTemplate::IsValidName(const QString& name)
{
    if (name.trimmed().isEmpty() || name != name.trimmed() || name.size() > 200)
        return false;
    // The test for a leading dot covers "." and ".." too, so no name can stand for a directory.
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        name.startsWith(QLatin1Char('.')))
        return false;
    // Separators and the colon would let a name point to another directory or drive; control
    // characters are refused as well.
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString ReportTemplate::LocalPath(const QString& name)
{
    return AppPaths::reportDir() + QLatin1Char('/') + name + QStringLiteral(".htm");
}

QString ReportTemplate::ShippedPath(const QString& name)
{
    // The path prefix addresses Qt's resource system, so shipped templates are read from within
    // the program and not from disk.
    return QStringLiteral(":/report/") + name + QStringLiteral(".htm");
}

// Builds a template from text already in memory. It is marked valid whatever the text holds, even
// when empty, and no source path is recorded.
ReportTemplate ReportTemplate::FromHtml(const QString& name, const QString& html)
{
    ReportTemplate t;
    t.m_name = name;
    t.m_html = html;
    t.m_valid = true;
    return t;
}

// Reads a template by name, preferring a file in the report directory over the shipped one. On
// failure the returned template carries the name but is not marked valid, and the reason goes to
// error when that is given.
ReportTemplate ReportTemplate::Load(const QString& name, QString* error)
{
    ReportTemplate t;
    t.m_name = name;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return t;
    };
    if (!IsValidName(name))
        return fail(QStringLiteral("报表模板名称无效：") + name);
    QString path = LocalPath(name);
    // Only a regular file hides the shipped template; a directory of the same name does not.
    if (!QFileInfo(path).isFile())
        path = ShippedPath(name);
    QFile file(path);
    if (!file.exists())
        return fail(QStringLiteral("没有找到报表模板：") + name + QStringLiteral(".htm"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("报表模板无法读取：") + path);
    const QByteArray bytes = file.readAll();
    // Templates are UTF-8; a byte order mark is dropped.
    t.m_html = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    t.m_source = path;
    t.m_valid = true;
    // An earlier message is cleared on success, so a caller may reuse one string across several
    // loads.
    if (error)
        error->clear();
    return t;
}

void ReportTemplate::SetMemo(const QString& memo, const QString& text)
{
    // Keys are trimmed and lower-cased because valueText looks names up in lower case. Setting the
    // same memo again replaces its text.
    m_memos.insert(memo.trimmed().toLower(), text);
}

QString ReportTemplate::Memo(const QString& memo) const
{
    // A memo that was never set and one set to an empty text both give an empty string here.
    return m_memos.value(memo.trimmed().toLower());
}

void ReportTemplate::setBandData(const QString& band, Band data)
{
    // Column names are indexed in lower case, so placeholders match them whatever their case; if
    // two columns differ in case alone, the later one is found. The band's own name is stored as
    // given and must match the template's marker exactly.
    for (int c = 0; c < data.columns.size(); ++c)
        data.index.insert(data.columns[c].toLower(), c);
    m_bands.insert(band, std::move(data));
}

// Turns row maps into a table of text whose columns are the union of the keys, in the order they
// are first met. Rows {A:1} and {a:2, B:3} give columns A and B with the values "1", "" and "2",
// "3".
ReportTemplate::Band ReportTemplate::MakeBand(const QList<QVariantMap>& rows)
{
    Band b;
    QHash<QString, int> seen;
    for (const QVariantMap& row : rows)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!seen.contains(it.key().toLower())) {
                seen.insert(it.key().toLower(), b.columns.size());
                b.columns << it.key();
            }
    for (const QVariantMap& row : rows) {
        // Each row gets the full number of columns, with empty text where its map lacks a key;
        // valueText indexes into rows without checking their length.
        QStringList values(b.columns.size());
        for (auto it = row.begin(); it != row.end(); ++it)
            values[seen.value(it.key().toLower())] = ValueText(it.value(), KindOf(it.value()));
        b.rows << values;
    }
    b.index = seen;
    return b;
}

void ReportTemplate::SetBand(const QString& band, const QList<QVariantMap>& rows)
{
    setBandData(band, MakeBand(rows));
}

// Adds one more set of bands, for which the template's body is repeated. As soon as one group
// exists, fill takes its rows from the groups and no longer from the bands set with SetBand.
void ReportTemplate::AddGroup(const QMap<QString, QList<QVariantMap>>& bands)
{
    Bands group;
    for (auto it = bands.constBegin(); it != bands.constEnd(); ++it)
        group.insert(it.key(), MakeBand(it.value()));
    m_groups << group;
}

// Copies a data set's rows as text at the time of the call, so later changes to the data do not
// reach the report. The template's HTML decides which columns are taken and must be loaded
// beforehand.
void ReportTemplate::SetBand(const QString& band, DataSet* data)
{
    Band b;
    // Without an open data set the band is still stored, empty, which also replaces rows set
    // earlier under that name.
    if (!data || !data->isActive()) {
        setBandData(band, std::move(b));
        return;
    }
    // Only the columns the template names are kept: a register of 100,000
    // rows holds a hundred columns, a ledger prints a dozen.
    const QSet<QString> used = UsedNames(m_html);
    QList<int> fields;
    for (int f = 0; f < data->fieldCount(); ++f)
        if (used.contains(data->field(f).name.toLower())) {
            fields << f;
            b.columns << data->field(f).name;
        }
    const int rows = data->recordCount();
    b.rows.reserve(rows);
    // Records are counted from 1 here, fields from 0.
    for (int r = 1; r <= rows; ++r) {
        QStringList values;
        values.reserve(fields.size());
        for (int f : fields)
            values << ValueText(data->valueAt(r, f), data->field(f).kind);
        b.rows << values;
    }
    setBandData(band, std::move(b));
}

// Lists each name once, in order of first appearance and in its first spelling; {{Name}} followed
// by {{NAME}} gives "Name". Built-in names beginning with @ are included.
QStringList ReportTemplate::PlaceholderNames() const
{
    QStringList names;
    QSet<QString> seen;
    auto it = PlaceholderPattern().globalMatch(m_html);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!seen.contains(name.toLower())) {
            seen.insert(name.toLower());
            names << name;
        }
    }
    return names;
}

int ReportTemplate::BandRowCount(const QString& band) const
{
    const auto it = m_bands.constFind(band);
    // An unknown band counts as zero rows. Rows that were added through AddGroup are not counted.
    return it == m_bands.constEnd() ? 0 : int(it->rows.size());
}

QString ReportTemplate::Html() const
{
    return fill(nullptr);
}

// Finds the text for one placeholder, unescaped. The order decides which source wins: inside a
// band the row's own columns, then the built-in names, then memos, then the first row of the band
// "master". A name found nowhere gives an empty text, so a misspelt placeholder leaves a blank in
// the report.
QString ReportTemplate::valueText(const QString& rawName, const Band* band, int rowIndex,
                                  const Bands* bands) const
{
    // Callers that paint straight from the data pass no bands and get the template's own; groups
    // pass theirs.
    if (!bands)
        bands = &m_bands;
    const QString name = rawName.toLower();
    if (band) {
        // The row number shown counts from 1 and exists only inside a band; elsewhere the name
        // falls through to the later sources.
        if (name == QLatin1String("@row"))
            return QString::number(rowIndex + 1);
        if (auto c = band->index.constFind(name); c != band->index.constEnd())
            return band->rows[rowIndex][*c];
    }
    if (name == QLatin1String("@today"))
        return Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
    if (name.startsWith(QLatin1String("@count:"))) {
        // The band name is taken from the original spelling, since bands are looked up by exact
        // case while the prefix is matched in lower case. "@Count: items" drops seven characters,
        // is trimmed, and counts the band "items".
        const auto counted = bands->constFind(rawName.mid(7).trimmed());
        return QString::number(counted == bands->constEnd() ? 0 : int(counted->rows.size()));
    }
    if (auto m = m_memos.constFind(name); m != m_memos.constEnd())
        return *m;
    if (auto it = bands->constFind(QStringLiteral("master"));
        it != bands->constEnd() && !it->rows.isEmpty())
        if (auto c = it->index.constFind(name); c != it->index.constEnd())
            return it->rows[0][*c];
    return {};
}

// Appends the filled text to out, repeating each band's content once per row and recording where
// it landed. Text between bands is filled without a row. The markers are not copied, and a band
// with no data leaves nothing behind.
void ReportTemplate::fillText(const QString& text, const Bands& bands, QList<BandSpan>* spans,
                              int leaveLonger, QString& out) const
{
    auto fillSegments = [&](const QList<Segment>& segments, const Band* band, int row) {
        for (const Segment& s : segments)
            out += s.name.isEmpty() ? s.text : EscapeText(valueText(s.name, band, row, &bands));
    };
    qsizetype at = 0;
    auto matches = BandPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto m = matches.next();
        fillSegments(SegmentsOf(text.mid(at, m.capturedStart() - at)), nullptr, 0);
        const auto band = bands.constFind(m.captured(1));
        BandSpan span;
        span.band = m.captured(1);
        span.content = m.captured(2);
        // Positions are offsets into out, not into the template; they serve as positions in the
        // finished HTML because the callers that ask for spans start with an empty out.
        span.start = out.size();
        // Content that does not begin with a table row is never treated as pageable rows, however
        // long it is.
        span.tableRows = m.captured(2).trimmed().startsWith(QLatin1String("<tr"), Qt::CaseInsensitive);
        if (band != bands.constEnd()) {
            span.rows = int(band->rows.size());
            // A long band of table rows is left out but its row count is still recorded. With a
            // limit of 120, a band of 500 rows gets rows = 500, no rowEnds, and start equal to
            // end; ReportPages recognises it by that. A negative limit fills everything.
            if (leaveLonger < 0 || !span.tableRows || span.rows <= leaveLonger) {
                const QList<Segment> segments = SegmentsOf(m.captured(2));
                for (int r = 0; r < band->rows.size(); ++r) {
                    fillSegments(segments, &*band, r);
                    // Row r therefore runs from the previous row's end, or from start for the
                    // first, up to rowEnds[r]. setUpTrial cuts its pages at these offsets.
                    span.rowEnds << out.size();
                }
            }
        }
        span.end = out.size();
        if (spans)
            *spans << span;
        at = m.capturedEnd();
    }
    fillSegments(SegmentsOf(text.mid(at)), nullptr, 0);
}

// Produces the filled HTML, either once from the template's own bands or with the body repeated
// per group. Spans are recorded only without groups; with groups the list stays untouched and no
// band is left out.
QString ReportTemplate::fill(QList<BandSpan>* spans, int leaveLonger) const
{
    QString out;
    out.reserve(m_html.size());
    if (m_groups.isEmpty()) {
        fillText(m_html, m_bands, spans, leaveLonger, out);
        return out;
    }
    // The body once per group, each group after the first on a new page;
    // the groups are laid out whole.
    qsizetype bodyStart = 0, bodyEnd = m_html.size();
    static const QRegularExpression open(QStringLiteral("<body\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Without a body tag the whole template is repeated. The closing tag is searched from the end,
    // and when it is absent the body runs to the end of the text.
    if (const auto m = open.match(m_html); m.hasMatch()) {
        bodyStart = m.capturedEnd();
        const qsizetype close = m_html.lastIndexOf(QLatin1String("</body"), -1, Qt::CaseInsensitive);
        if (close >= bodyStart)
            bodyEnd = close;
    }
    const QString body = m_html.mid(bodyStart, bodyEnd - bodyStart);
    // What surrounds the body, such as styles, appears once; placeholders there are answered from
    // the first group.
    fillText(m_html.left(bodyStart), m_groups.first(), nullptr, -1, out);
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        out += g == 0 ? QStringLiteral("<div>")
                      : QStringLiteral("<div style=\"page-break-before: always\">");
        fillText(body, m_groups[g], nullptr, -1, out);
        out += QStringLiteral("</div>");
    }
    fillText(m_html.mid(bodyEnd), m_groups.first(), nullptr, -1, out);
    return out;
}

// Reads the page from the template's meta tag, starting from A4 portrait with 15 mm margins. "A5
// landscape 10" gives A5, landscape, 10 mm on all four sides. When words contradict each other the
// last one wins, and unknown words are ignored.
QPageLayout ReportTemplate::PageLayout() const
{
    QPageSize size(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double margin = 15;
    const auto m = PageMetaPattern().match(m_html);
    if (m.hasMatch()) {
        const QStringList words =
            m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& w : words) {
            if (w.compare(QLatin1String("A5"), Qt::CaseInsensitive) == 0)
                size = QPageSize(QPageSize::A5);
            else if (w.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
                size = QPageSize(QPageSize::A4);
            else if (w.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0)
                orientation = QPageLayout::Landscape;
            else if (w.compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0)
                orientation = QPageLayout::Portrait;
            else if (w.compare(QLatin1String("fit"), Qt::CaseInsensitive) == 0)
                continue;
            else {
                bool ok = false;
                const double mm = w.toDouble(&ok);
                // A number outside 0 to 40 is ignored and leaves the margin as it was.
                if (ok && mm >= 0 && mm <= 40)
                    margin = mm;
            }
        }
    }
    return QPageLayout(size, orientation, QMarginsF(margin, margin, margin, margin),
                       QPageLayout::Millimeter);
}

// Looks for the word "fit" in the same meta value that PageLayout reads; without the tag the
// report is paginated as usual.
bool ReportTemplate::FitsOnePage() const
{
    const auto m = PageMetaPattern().match(m_html);
    if (!m.hasMatch())
        return false;
    const QStringList words =
        m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& w : words)
        if (w.compare(QLatin1String("fit"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- drawing a band of a page -----------------------------------------------------

namespace {

// Passes what a painter draws on to the page's painter, except text whose
// line lies outside a band of the page. QTextDocument draws, besides the
// lines that meet its clip, the last line of a block above it: on a page
// cut from a paginated document that is the previous page's last line,
// hidden by the clip but kept in a PDF's text. A line belongs to the page
// that holds its middle.
class BandEngine final : public QPaintEngine
{
public:
    // Claiming all features makes QPainter hand its calls over directly instead of emulating them.
    // The band's limits are in the target's coordinates as they are now; its current transform is
    // kept as a base to be added under everything drawn.
    BandEngine(QPainter& target, double top, double bottom)
        : QPaintEngine(AllFeatures), m_target(target), m_base(target.transform()), m_top(top),
          m_bottom(bottom)
    {
    }

    bool begin(QPaintDevice*) override
    {
        // Leaves exactly one saved state on the target, which end pops. sync depends on it: to
        // drop a clip it restores this state and saves it again.
        m_target.save();
        // The first drawing has to carry over the full state, whatever the target was set to
        // before.
        m_dirty = AllDirty;
        return true;
    }
    bool end() override
    {
        m_target.restore();
        return true;
    }
    Type type() const override { return User; }

    // Only remembers the new state; nothing reaches the target until sync runs ahead of a drawing.
    // Text dropped by drawTextItem thus causes no state changes on the page.
    void updateState(const QPaintEngineState& s) override
    {
        const DirtyFlags flags = s.state();
        if (flags & DirtyPen)
            m_pen = s.pen();
        if (flags & DirtyBrush)
            m_brush = s.brush();
        if (flags & DirtyBrushOrigin)
            m_brushOrigin = s.brushOrigin();
        if (flags & DirtyFont)
            m_font = s.font();
        if (flags & DirtyBackground)
            m_background = s.backgroundBrush();
        if (flags & DirtyBackgroundMode)
            m_backgroundMode = s.backgroundMode();
        if (flags & DirtyTransform)
            m_transform = s.transform();
        if (flags & DirtyHints)
            m_hints = s.renderHints();
        if (flags & DirtyCompositionMode)
            m_composition = s.compositionMode();
        if (flags & DirtyOpacity)
            m_opacity = s.opacity();
        if (flags & (DirtyClipPath | DirtyClipRegion)) {
            // Each clip comes with the transform it was set under.
            const Qt::ClipOperation op = s.clipOperation();
            // A replacing clip discards the earlier ones, while an intersecting clip is added to
            // the list and narrows them.
            if (op == Qt::NoClip || op == Qt::ReplaceClip)
                m_clips.clear();
            if (op != Qt::NoClip) {
                QPainterPath path;
                if (flags & DirtyClipPath)
                    path = s.clipPath();
                else
                    path.addRegion(s.clipRegion());
                // The transform is stored with the path because the painter may move on before the
                // clip is applied; under a later transform the clip would land elsewhere.
                m_clips << Clip{path, s.transform()};
            }
            m_clipOn = op != Qt::NoClip;
            // sync tests the path flag alone, so a clip that came as a region, or was merely
            // switched on or off, has to raise it too.
            m_dirty |= DirtyClipPath;
        }
        if (flags & DirtyClipEnabled) {
            m_clipOn = s.isClipEnabled();
            m_dirty |= DirtyClipPath;
        }
        m_dirty |= flags;
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The point is on the baseline, so the middle lies half of descent minus ascent from it.
        // With ascent 12, descent 4 and baseline 100 the line spans 88 to 104 and its middle is
        // 96.
        const double middle =
            m_transform.map(QPointF(p.x(), p.y() + (item.descent() - item.ascent()) / 2)).y();
        // The upper limit is included and the lower one is not, so a line whose middle falls
        // exactly on a page boundary is drawn on one page, the later one.
        if (middle < m_top || middle >= m_bottom)
            return;
        sync();
        m_target.drawTextItem(p, item);
    }
    void drawRects(const QRect* rects, int count) override
    {
        sync();
        m_target.drawRects(rects, count);
    }
    void drawRects(const QRectF* rects, int count) override
    {
        sync();
        m_target.drawRects(rects, count);
    }
    void drawLines(const QLine* lines, int count) override
    {
        sync();
        m_target.drawLines(lines, count);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        sync();
        m_target.drawLines(lines, count);
    }
    void drawEllipse(const QRectF& r) override
    {
        sync();
        m_target.drawEllipse(r);
    }
    void drawEllipse(const QRect& r) override
    {
        sync();
        m_target.drawEllipse(r);
    }
    void drawPath(const QPainterPath& path) override
    {
        sync();
        m_target.drawPath(path);
    }
    void drawPoints(const QPointF* points, int count) override
    {
        sync();
        m_target.drawPoints(points, count);
    }
    void drawPoints(const QPoint* points, int count) override
    {
        sync();
        m_target.drawPoints(points, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        sync();
        switch (mode) {
        case OddEvenMode:
            m_target.drawPolygon(points, count, Qt::OddEvenFill);
            break;
        case WindingMode:
            m_target.drawPolygon(points, count, Qt::WindingFill);
            break;
        case ConvexMode:
            m_target.drawConvexPolygon(points, count);
            break;
        case PolylineMode:
            m_target.drawPolyline(points, count);
            break;
        }
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        // Converted to floating-point points so that the fill modes are handled in one place, the
        // overload above.
        QPolygonF polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon << QPointF(points[i]);
        drawPolygon(polygon.constData(), count, mode);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override
    {
        sync();
        m_target.drawPixmap(r, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& at) override
    {
        sync();
        m_target.drawTiledPixmap(r, pixmap, at);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override
    {
        sync();
        m_target.drawImage(r, image, source, flags);
    }

private:
    struct Clip
    {
        QPainterPath path;
        QTransform transform;
    };
    // The painter's state as the page's painter's, under its transform and
    // within its clip.
    void sync()
    {
        // Nothing has changed since the last drawing, so the target's state is already right.
        if (!m_dirty)
            return;
        if (m_dirty & DirtyClipPath) {
            // Intersecting can only narrow a clip, so widening it means going back to the state
            // saved in begin and applying the remembered clips again from there.
            m_target.restore();
            m_target.save();
            if (m_clipOn)
                for (const Clip& clip : std::as_const(m_clips)) {
                    // The clip's own transform is applied first and the page's base after it, the
                    // same order as for the drawing itself.
                    m_target.setTransform(clip.transform * m_base);
                    m_target.setClipPath(clip.path, Qt::IntersectClip);
                }
            // Restoring also threw away pen, brush, font and the rest, so all of it has to be set
            // again below.
            m_dirty = AllDirty;
        }
        if (m_dirty & DirtyPen)
            m_target.setPen(m_pen);
        if (m_dirty & DirtyBrush)
            m_target.setBrush(m_brush);
        if (m_dirty & DirtyBrushOrigin)
            m_target.setBrushOrigin(m_brushOrigin);
        if (m_dirty & DirtyFont)
            m_target.setFont(m_font);
        if (m_dirty & DirtyBackground)
            m_target.setBackground(m_background);
        if (m_dirty & DirtyBackgroundMode)
            m_target.setBackgroundMode(m_backgroundMode);
        if (m_dirty & DirtyHints)
            m_target.setRenderHints(m_hints, true);
        if (m_dirty & DirtyCompositionMode)
            m_target.setCompositionMode(m_composition);
        if (m_dirty & DirtyOpacity)
            m_target.setOpacity(m_opacity);
        // Comes after the clips, since that loop leaves the target under the last clip's
        // transform.
        if (m_dirty & (DirtyTransform | DirtyClipPath))
            m_target.setTransform(m_transform * m_base);
        m_dirty = {};
    }

    // Borrowed: the target painter must outlive the engine and stay active while it is in use.
    QPainter& m_target;
    const QTransform m_base;
    const double m_top, m_bottom;
    // The parts of the state that have changed here but have not yet been passed to the target.
    DirtyFlags m_dirty;
    QPen m_pen;
    QBrush m_brush;
    QPointF m_brushOrigin;
    QFont m_font;
    QBrush m_background;
    Qt::BGMode m_backgroundMode = Qt::TransparentMode;
    QTransform m_transform;
    QPainter::RenderHints m_hints;
    QPainter::CompositionMode m_composition = QPainter::CompositionMode_SourceOver;
    double m_opacity = 1;
    // The clips in force, oldest first; the visible area is their intersection.
    QList<Clip> m_clips;
    bool m_clipOn = false;
};

// The device a band of a page is drawn on: the page's painter's device's
// size and resolution, its drawing passed on through a BandEngine.
class BandDevice final : public QPaintDevice
{
public:
    BandDevice(QPainter& target, double top, double bottom)
        : m_device(target.device()), m_engine(target, top, bottom)
    {
    }
    ~BandDevice() override = default;
    // QPaintDevice asks for a non-const engine from a const method, which is why the engine member
    // is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // Every measurement comes from the real device. A different resolution here would make
        // fonts and positions disagree with the document, which was laid out for that device.
        switch (metric) {
        case PdmWidth:
            return m_device->width();
        case PdmHeight:
            return m_device->height();
        case PdmWidthMM:
            return m_device->widthMM();
        case PdmHeightMM:
            return m_device->heightMM();
        case PdmNumColors:
            return m_device->colorCount();
        case PdmDepth:
            return m_device->depth();
        case PdmDpiX:
            return m_device->logicalDpiX();
        case PdmDpiY:
            return m_device->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_device->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_device->physicalDpiY();
        case PdmDevicePixelRatio:
            // The plain ratio has to be a whole number; the scaled one below carries the fraction.
            return int(std::lround(m_device->devicePixelRatio()));
        case PdmDevicePixelRatioScaled:
            return int(std::lround(m_device->devicePixelRatio() * devicePixelRatioFScale()));
        }
        return 0;
    }

private:
    QPaintDevice* m_device;
    mutable BandEngine m_engine;
};

} // namespace

// ---- ReportPages -----------------------------------------------------------------

struct ReportPages::Impl
{
    // A copy, so later changes to the caller's template do not affect pages already planned.
    ReportTemplate report;
    // Not owned; it must outlive these pages, because painting in Trial mode lays out documents on
    // it again.
    QPagedPaintDevice* device = nullptr;
    // The area inside the margins in device pixels, moved to start at 0, 0.
    QRectF page;
    double bodyHeight = 0, footerHeight = 0;
    QFont footerFont;

    enum class Mode { Whole, Measured, Trial, Groups } mode = Mode::Whole;
    bool footer = true; // the page numbers drawn (not by a group's own pages)
    std::unique_ptr<QTextDocument> doc; // the whole document, or the measured band's frame
    int wholePages = 1;
    double fitScale = 0; // a form drawn on one sheet at this scale; 0: paginated

    // A document laid out on the device: paginated, or as one long page.
    std::unique_ptr<QTextDocument> document(const QString& text, bool paginate) const
    {
        auto doc = std::make_unique<QTextDocument>();
        // The device is set before the HTML is loaded and measured, so that layout and
        // FitFixedCells both work at its resolution.
        doc->documentLayout()->setPaintDevice(device);
        doc->setDefaultFont(ReportFont(10.5));
        doc->setDocumentMargin(0);
        doc->setHtml(text);
        FitFixedCells(*doc, device);
        // With a page size the layout moves content over page boundaries every bodyHeight; with a
        // width alone the document is one continuous strip whose positions can be added and cut
        // freely.
        if (paginate)
            doc->setPageSize(QSizeF(page.width(), bodyHeight));
        else
            doc->setTextWidth(page.width());
        return doc;
    }
    // Draws the part [top, bottom) of a document at y.
    void drawPart(QPainter& painter, QTextDocument& doc, double top, double bottom, double y) const
    {
        // An empty or reversed part, such as a table with nothing after it, draws nothing.
        if (bottom <= top)
            return;
        // Through a band device: no text of a line outside the part.
        BandDevice band(painter, y, y + bottom - top);
        QPainter inner(&band);
        // Shifts the document so that its line top lands at y on the page: for a part starting at
        // 3000 drawn at 0, everything moves up by 3000.
        inner.translate(0, y - top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, page.width(), bottom - top);
        // Text without a colour of its own prints black even where the application's palette uses
        // light text.
        context.palette.setColor(QPalette::Text, Qt::black);
        inner.setClipRect(context.clip);
        doc.documentLayout()->draw(&inner, context);
    }

    // ---- a measured band: one table row of simple cells ----
    struct Column
    {
        QList<Segment> segments; // literal parts as plain text
        QFont font;
        QFontMetricsF metrics{QFont()};
        Qt::Alignment align = Qt::AlignLeft;
        QColor color = Qt::black;
        QBrush background;
        // The text rectangle inside the cell and the height of one line, in device pixels, taken
        // from the sample row.
        double left = 0, width = 0, lineHeight = 0;
        mutable QHash<char16_t, qreal> advances; // each character's advance, as met
    };
    // Points into this object's copy of the report, so the copy's bands must not change once the
    // rows are measured.
    const ReportTemplate::Band* band = nullptr;
    QList<Column> columns;
    QList<double> edges;       // the columns' borders, one more than the columns
    double border = 0;         // the border's width, 0: none
    QColor borderColor = Qt::black;
    double padTop = 0, extra = 0; // above the text, and above and below it
    // Vertical positions in the unpaginated sample document: the table's frame, the start of the
    // column titles to repeat, the first data row, the end of the two sample rows, and the end of
    // the document.
    double tableTop = 0, headTop = 0, rowTop = 0, tailTop = 0, docHeight = 0;
    QList<float> heights;      // each row's height

    // ---- a band of other rows: each page its own document ----
    QString html, before, after, continued, afterOnly;
    // The offsets refer to the string html above and are meaningless for any other filling.
    ReportTemplate::BandSpan span;

    // ---- groups: each the pages of a report of its own ----
    std::vector<std::unique_ptr<ReportPages>> groups;
    // Rises from 0, one entry per group; paintPage searches it to find the group that owns a page.
    QList<int> groupStarts; // each group's first page
    int groupPages = 0;

    // What one page shows: count rows starting at first, with the text after the table when
    // withAfter is set. With afterOnly the page has no rows and shows just that text.
    struct Plan
    {
        int first = 0, count = 0;
        bool withAfter = false, afterOnly = false;
    };
    QList<Plan> plans;

    QString cellText(const Column& column, int row) const
    {
        // The text is painted directly and never parsed as HTML, so unlike in fillText it must not
        // be escaped.
        QString text;
        for (const Segment& s : column.segments)
            text += s.name.isEmpty() ? s.text : report.valueText(s.name, band, row);
        return text;
    }
    // Whether a text stands on one line of its column. Shaping a text costs
    // far more than adding up its characters' advances, so a text whose
    // advances add up clearly narrower than the column is taken at once;
    // the rest are shaped whole.
    bool fitsOneLine(const Column& column, const QString& text) const
    {
        if (text.contains(QLatin1Char('\n')))
            return false;
        // The tenth held back allows for shaping, which can make a text wider than its characters
        // added up. In a column 200 wide a sum of 150 is accepted at once, while 185 is measured
        // properly.
        const qreal sure = column.width * 0.9;
        qreal sum = 0;
        for (const QChar ch : text) {
            if (ch.isSurrogate()) {
                // Half of a surrogate pair has no useful width of its own; pushing the sum past
                // the limit sends the text to the full measurement.
                sum = sure + 1;
                break;
            }
            auto it = column.advances.constFind(ch.unicode());
            // Advances are kept per column because they depend on its font.
            if (it == column.advances.constEnd())
                it = column.advances.insert(ch.unicode(), column.metrics.horizontalAdvance(ch));
            sum += *it;
            if (sum > sure)
                break;
        }
        return sum <= sure || column.metrics.horizontalAdvance(text) <= column.width;
    }
    // The lines a text takes in a column: one unless it is too wide or
    // holds line breaks.
    int lineCount(const Column& column, const QString& text) const
    {
        if (fitsOneLine(column, text))
            return 1;
        // A line separator breaks the line inside a single layout. The copy is needed because
        // replace alters the string it is called on.
        QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                           column.font, device);
        QTextOption option;
        // Breaks inside a word when the word alone is wider than the column, so long codes without
        // blanks do not run into the next cell.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(column.width);
            ++lines;
        }
        layout.endLayout();
        return std::max(1, lines);
    }
    // Breaks the text by the same rules and width as lineCount. The two have to stay in step: row
    // heights come from lineCount, and a line more here would run into the next row.
    void drawCell(QPainter& painter, const Column& column, const QString& text, double top) const
    {
        if (text.isEmpty())
            return;
        if (fitsOneLine(column, text)) {
            painter.drawText(QRectF(column.left, top, column.width, column.lineHeight),
                             column.align | Qt::AlignTop | Qt::TextSingleLine, text);
            return;
        }
        QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                           column.font, device);
        QTextOption option(column.align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(column.width);
            line.setPosition(QPointF(0, y));
            // Steps by the column's line height rather than the line's own, as the measured row
            // heights do.
            y += column.lineHeight;
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(column.left, top));
    }
    void drawRow(QPainter& painter, int row, double y, bool last) const
    {
        const double h = heights[row];
        for (int c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            // The background fills the cell from border to border and is painted first, so the
            // text and the border lines lie on top of it.
            if (column.background.style() != Qt::NoBrush)
                painter.fillRect(QRectF(edges[c], y, edges[c + 1] - edges[c], h), column.background);
            // Pen and font are set only on a change, which saves state changes over many cells of
            // the same look.
            if (painter.pen().color() != column.color)
                painter.setPen(column.color);
            if (painter.font() != column.font)
                painter.setFont(column.font);
            drawCell(painter, column, cellText(column, row), y + padTop);
        }
        if (border > 0) {
            painter.save();
            painter.setPen(QPen(borderColor, border));
            for (double x : edges)
                painter.drawLine(QPointF(x, y), QPointF(x, y + h));
            // Each row draws its top line, and the bottom line is left to the last row on the
            // page; neighbouring rows thus share one line, and the table is still closed at the
            // foot.
            painter.drawLine(QPointF(edges.first(), y), QPointF(edges.last(), y));
            if (last)
                painter.drawLine(QPointF(edges.first(), y + h), QPointF(edges.last(), y + h));
            painter.restore();
        }
    }

    // fixedColumns: only a table whose width and every column's width are
    // set.
    bool setUpMeasured(const ReportTemplate::BandSpan& big, const QString& filled,
                       bool fixedColumns = false);
    // False when a page could not hold what it was given (a row, or the
    // part before or after the table, taller than a page).
    bool setUpTrial(const ReportTemplate::BandSpan& big, const QString& filled);
    // Whether every page of a measured band holds what it draws: the part
    // before the table with the first row, the column titles with any
    // row, and what follows the table.
    bool measuredPagesFit() const
    {
        // The half pixel allowed in these comparisons absorbs rounding, and matches the tolerance
        // used when the pages were planned.
        const double head = rowTop - headTop, tail = docHeight - tailTop;
        const float tallest = heights.isEmpty() ? 0 : *std::max_element(heights.cbegin(), heights.cend());
        return rowTop + (heights.isEmpty() ? 0 : heights.first()) <= bodyHeight + 0.5 &&
               head + tallest <= bodyHeight + 0.5 && tail <= bodyHeight + 0.5;
    }
};

namespace {

// The plain text of a piece of HTML inside a cell.
QString PlainText(const QString& html)
{
    // Text without tags or entities needs no HTML parser; runs of blanks are collapsed and those
    // at either end removed.
    if (!html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')))
        return html.simplified();
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

const QRegularExpression& CellPattern()
{
    // Group 3 is the cell's content. The back reference pairs td with td and th with th, and the
    // lazy match stops at the first such closing tag.
    static const QRegularExpression re(QStringLiteral("<(td|th)\\b([^>]*)>(.*?)</\\1\\s*>"),
                                       QRegularExpression::DotMatchesEverythingOption |
                                           QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Marks the first cell of the sample rows a measured band is laid out with.
const QChar SampleMark(0x2063);

} // namespace

// Plans a long band without laying out its rows. Two sample rows stand in for the band in one
// document; fonts, columns and row spacing are read from them, and each row's height is computed
// from its text. False means the table is not simple enough; doc may already be replaced by then,
// so the caller has to reset or restore it.
bool ReportPages::Impl::setUpMeasured(const ReportTemplate::BandSpan& big, const QString& filled,
                                      bool fixedColumns)
{
    // One table row of plain cells: text and placeholders, no spans.
    const QString& content = big.content;
    // Merged cells, nested tables, images or several rows per record would break the assumption
    // that one record is one row of evenly shaped cells.
    if (content.count(QLatin1String("<tr"), Qt::CaseInsensitive) != 1 ||
        content.contains(QLatin1String("colspan"), Qt::CaseInsensitive) ||
        content.contains(QLatin1String("rowspan"), Qt::CaseInsensitive) ||
        content.contains(QLatin1String("<table"), Qt::CaseInsensitive) ||
        content.contains(QLatin1String("<img"), Qt::CaseInsensitive))
        return false;
    QList<Column> cols;
    QString sample;
    qsizetype at = 0;
    auto cells = CellPattern().globalMatch(content);
    while (cells.hasNext()) {
        const auto m = cells.next();
        Column column;
        for (Segment s : SegmentsOf(m.captured(3))) {
            if (s.name.isEmpty())
                s.text = PlainText(s.text);
            column.segments << s;
        }
        // The cell's tags and attributes are kept and its content is replaced by one Han
        // character, so the layout shows the cell's style with exactly one line of text.
        sample += content.mid(at, m.capturedStart(3) - at);
        sample += cols.isEmpty() ? QString(SampleMark) + QStringLiteral("国") : QStringLiteral("国");
        at = m.capturedEnd(3);
        cols << column;
    }
    sample += content.mid(at);
    if (cols.isEmpty())
        return false;
    // The second sample row carries no mark, so the search below can only find the first. It is
    // there because the distance between two rows gives the full height of one.
    const QString plain = QString(sample).replace(SampleMark, QString());
    const QString before = filled.left(big.start);
    const QString after = filled.mid(big.end);
    // The part before and the part after the band are laid out around the samples as one strip,
    // from which paintPage later cuts the heading and the tail.
    doc = document(before + sample + plain + after, false);

    QTextCursor mark = doc->find(QString(SampleMark));
    QTextTable* table = mark.isNull() ? nullptr : mark.currentTable();
    if (!table || table->columns() != cols.size())
        return false;
    if (fixedColumns) {
        const QTextTableFormat format = table->format();
        const QList<QTextLength> widths = format.columnWidthConstraints();
        // A column sized by its content would take its width from the single sample character and
        // not from the real rows.
        if (format.width().type() == QTextLength::VariableLength || widths.size() != cols.size() ||
            std::any_of(widths.cbegin(), widths.cend(), [](const QTextLength& w) {
                return w.type() == QTextLength::VariableLength;
            }))
            return false;
    }
    const int r0 = table->cellAt(mark.position()).row();
    if (r0 < 0 || r0 + 1 >= table->rows())
        return false;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    double top0 = 1e12, top1 = 1e12, lineMax = 0;
    for (int c = 0; c < cols.size(); ++c) {
        const QTextTableCell cell = table->cellAt(r0, c);
        const QTextTableCell next = table->cellAt(r0 + 1, c);
        if (!cell.isValid() || !next.isValid() || cell.column() != c || cell.columnSpan() != 1)
            return false;
        const QTextBlock block = cell.firstCursorPosition().block();
        const QRectF rect = layout->blockBoundingRect(block);
        top0 = std::min(top0, rect.top());
        top1 = std::min(top1, layout->blockBoundingRect(next.firstCursorPosition().block()).top());
        Column& column = cols[c];
        QTextCursor cursor(block);
        // At the end of the block the cursor reports the format of the sample character just
        // before it, including styles set on elements inside the cell.
        cursor.movePosition(QTextCursor::EndOfBlock);
        const QTextCharFormat format = cursor.charFormat();
        column.font = QFont(format.font(), device);
        column.metrics = QFontMetricsF(column.font, device);
        if (format.foreground().style() != Qt::NoBrush)
            column.color = format.foreground().color();
        // Rows are painted line by line and not justified, so a justified cell or one without
        // alignment is set to the left.
        column.align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (column.align == Qt::AlignJustify || !column.align)
            column.align = Qt::AlignLeft;
        column.background = cell.format().background();
        column.left = rect.left();
        column.width = rect.width();
        column.lineHeight = rect.height();
        lineMax = std::max(lineMax, rect.height());
    }
    // The distance between the two rows is the height of a one-line row. With tops at 500 and 560
    // and a line of 40, the pitch is 60, extra is 20, padTop is 10, the first row starts at 490
    // and the tail at 610.
    const double pitch = top1 - top0;
    if (pitch <= 0 || pitch < lineMax)
        return false;
    extra = pitch - lineMax;
    padTop = extra / 2;
    rowTop = top0 - padTop;
    tailTop = rowTop + 2 * pitch;
    tableTop = layout->frameBoundingRect(table).top();
    docHeight = doc->size().height();
    edges.clear();
    for (int c = 0; c <= cols.size(); ++c) {
        // An inner border lies halfway between neighbouring text rectangles; the outer ones are
        // padTop away. Columns at 10 with width 80 and at 110 with width 50, and padTop 10, give
        // the edges 0, 100 and 170.
        if (c == 0)
            edges << cols[0].left - padTop;
        else if (c == cols.size())
            edges << cols[c - 1].left + cols[c - 1].width + padTop;
        else
            edges << (cols[c - 1].left + cols[c - 1].width + cols[c].left) / 2;
    }
    const QTextTableFormat tableFormat = table->format();
    // Border widths are in units of 96 to the inch and are brought to device pixels here.
    border = tableFormat.border() * device->logicalDpiY() / 96.0;
    if (tableFormat.borderBrush().style() != Qt::NoBrush)
        borderColor = tableFormat.borderBrush().color();
    // The cells' own borders (a style's "border: 1px solid #000") win over
    // the table's.
    const QTextTableCellFormat cellFormat = table->cellAt(r0, 0).format().toTableCellFormat();
    if (cellFormat.hasProperty(QTextFormat::TableCellLeftBorder) && cellFormat.leftBorder() > 0) {
        border = std::max(border, cellFormat.leftBorder() * device->logicalDpiY() / 96.0);
        if (cellFormat.leftBorderBrush().style() != Qt::NoBrush)
            borderColor = cellFormat.leftBorderBrush().color();
    }
    columns = std::move(cols);
    // The lookup cannot miss: fillText leaves out rows only for a band it has found. It goes to
    // this object's own copy of the report, which keeps the pointer good.
    band = &*report.m_bands.constFind(big.band);

    // Every row measured once; pages by arithmetic.
    const int rows = int(band->rows.size());
    heights.resize(rows);
    for (int r = 0; r < rows; ++r) {
        double h = 0;
        for (const Column& column : columns) {
            const QString text = cellText(column, r);
            // An empty cell still takes the height of one line, and the tallest cell decides the
            // row.
            h = std::max(h, text.isEmpty() ? column.lineHeight
                                           : lineCount(column, text) * column.lineHeight);
        }
        heights[r] = float(h + extra);
    }
    // The column titles again on later pages, with the table's top line,
    // which is drawn a little above the table's frame.
    headTop = tableTop - 4 * border;
    const double headHeight = rowTop - headTop;
    const double tailHeight = docHeight - tailTop;
    Plan plan;
    double y = rowTop;
    for (int r = 0; r < rows; ++r) {
        // A page is closed only when it already has a row, so a row taller than a page gets one to
        // itself and the loop moves on. With bodyHeight 1000, rowTop 300, titles of 50 and rows of
        // 100, the first page takes 7 rows and the next ones 9.
        if (plan.count > 0 && y + heights[r] > bodyHeight + 0.5) {
            plans << plan;
            plan = Plan{r, 0, false, false};
            y = headHeight;
        }
        ++plan.count;
        y += heights[r];
    }
    // What follows the table goes with the last rows; when it does not fit
    // there, the last row goes with it onto a page of its own, so that no
    // page shows the close of the report without the table.
    if (y + tailHeight <= bodyHeight + 0.5) {
        plan.withAfter = true;
        plans << plan;
    } else if (plan.count > 1 && headHeight + heights[rows - 1] + tailHeight <= bodyHeight + 0.5) {
        // The last row is taken from this page and put on the next with the tail; more than one
        // row is required so that the page left behind is not empty.
        --plan.count;
        plans << plan << Plan{rows - 1, 1, true, false};
    } else {
        plans << plan << Plan{0, 0, false, true};
    }
    mode = Mode::Measured;
    return true;
}

// Plans pages by laying out candidate pages as documents of their own, for rows that cannot be
// measured by arithmetic. It needs a filling with every row in it, since the pages are cut from
// that HTML at the recorded row ends. Only the plans are kept; paintPage builds the documents
// again.
bool ReportPages::Impl::setUpTrial(const ReportTemplate::BandSpan& big, const QString& filled)
{
    bool allFit = true;
    html = filled;
    span = big;
    // Later pages: the head (styles) and the table's opening with its
    // column titles; a page after the table: what follows it.
    before = html.left(big.start);
    after = html.mid(big.end);
    // The nearest table opening before the band and the first closing after it are taken as the
    // band's table; the caller has checked that both exist.
    const qsizetype table = before.lastIndexOf(QLatin1String("<table"), -1, Qt::CaseInsensitive);
    const qsizetype tableEnd = after.indexOf(QLatin1String("</table>"), 0, Qt::CaseInsensitive);
    QString head;
    const qsizetype body = before.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (body >= 0 && body < table) {
        // Includes the whole opening body tag with its attributes, so later pages inherit the same
        // styles as the first.
        const qsizetype close = before.indexOf(QLatin1Char('>'), body);
        head = before.left(close + 1);
    }
    continued = head + before.mid(table);
    // Skips the eight characters of the closing table tag.
    afterOnly = head + after.mid(tableEnd + 8);

    const int rows = int(big.rowEnds.size());
    // With start 100 and row ends 150 and 210, row 0 is the text from 100 to 150 and row 1 from
    // 150 to 210.
    auto rowStart = [&](int r) { return r == 0 ? big.start : big.rowEnds[r - 1]; };
    // A page that stops in the middle of the table closes it itself, so its border is complete at
    // the foot.
    const QString closing = QStringLiteral("</tbody></table></body></html>");
    auto pageHtml = [&](int first, int count, bool withAfter) {
        return (first == 0 ? before : continued) +
               html.mid(rowStart(first), big.rowEnds[first + count - 1] - rowStart(first)) +
               (withAfter ? after : closing);
    };
    auto fits = [&](const QString& text) {
        // Each test lays out a complete document, which is why the search below tries to ask as
        // few times as it can.
        return document(text, false)->size().height() <= bodyHeight + 0.5;
    };
    // The most rows from first that fill a page (at least one), starting
    // from a guess: more rows never fit where fewer do not, so the count is
    // bracketed by doubling steps from the guess and then halved.
    auto rowsOnPage = [&](int first, int guess) {
        const int left = rows - first;
        auto fitsRows = [&](int count) { return fits(pageHtml(first, count, false)); };
        int fitting = 0, over = left + 1; // a count known to fit, one known not to
        const int start = std::clamp(guess, 1, left);
        if (fitsRows(start)) {
            fitting = start;
            // Say 37 rows fit and the guess is 30: 31, 33 and 37 fit, 45 does not, then halving
            // tries 41, 39 and 38 and settles on 37.
            for (int step = 1; fitting < left; step *= 2) {
                const int count = std::min(left, fitting + step);
                if (!fitsRows(count)) {
                    over = count;
                    break;
                }
                fitting = count;
            }
        } else {
            over = start;
        }
        while (over - fitting > 1) {
            const int count = (fitting + over) / 2;
            (fitsRows(count) ? fitting : over) = count;
        }
        // Not even one row fits. It is still placed, so that the loop over the rows advances, but
        // the result tells the caller that something is taller than its page.
        if (fitting == 0)
            allFit = false;
        return std::max(1, fitting);
    };
    // Just a starting point; from the second page on, the previous page's count is the guess,
    // which is close when rows are of similar height.
    int guess = 30;
    for (int first = 0; first < rows;) {
        const int count = rowsOnPage(first, guess);
        guess = count;
        if (first + count < rows) {
            plans << Plan{first, count, false, false};
            first += count;
            continue;
        }
        if (fits(pageHtml(first, count, true))) {
            plans << Plan{first, count, true, false};
        } else if (count > 1 && fits(pageHtml(rows - 1, 1, true))) {
            // The last row moves over to join the closing text, as in the measured plan.
            plans << Plan{first, count - 1, false, false} << Plan{rows - 1, 1, true, false};
        } else {
            plans << Plan{first, count, false, false} << Plan{0, 0, false, true};
            // The closing text on a page of its own is never split, so it has to fit there whole.
            allFit = allFit && fits(afterOnly);
        }
        break;
    }
    mode = Mode::Trial;
    return allFit;
}

// Chooses the way of paging and does all the planning, so pageCount is known before anything is
// drawn. Groups are handled first, then long bands, then forms of one sheet; anything else is
// paginated whole, and replanned when a table of rows runs over a page.
ReportPages::ReportPages(const ReportTemplate& report, QPagedPaintDevice& device)
    : d(std::make_unique<Impl>())
{
    d->report = report;
    // Printed Han text in a Simplified Chinese face.
    d->report.m_html = WithChineseFaces(d->report.m_html);
    d->device = &device;
    const int dpi = device.logicalDpiY();
    // The printable area at the device's resolution; changing the device's page layout afterwards
    // would not reach these pages.
    const QRectF paint = device.pageLayout().paintRectPixels(dpi);
    d->page = QRectF(0, 0, paint.width(), paint.height());
    d->footerFont = ReportFont(8);
    // Two lines' height is reserved for the page number, and nothing when numbers are turned off.
    d->footerHeight =
        report.m_pageNumbers ? QFontMetricsF(d->footerFont, &device).height() * 2 : 0;
    d->bodyHeight = d->page.height() - d->footerHeight;

    // Groups: each is a report of its own from a new page, laid out as any
    // report is, so that a group's table that runs over a page is paged and
    // closed there; the page numbers count through them all.
    if (report.m_groups.size() > 1) {
        d->mode = Impl::Mode::Groups;
        for (const ReportTemplate::Bands& group : report.m_groups) {
            // The copy holds this group's rows as its ordinary bands and no groups, so the nested
            // ReportPages goes through the paths below and does not nest further.
            ReportTemplate part = report;
            part.m_groups.clear();
            part.m_bands = group;
            auto pages = std::make_unique<ReportPages>(part, device);
            // The nested pages still reserve the footer's space, since the setting itself stays
            // on, but the number is drawn by the outer pages, which know the total.
            pages->d->footer = false;
            // Groups of 2, 3 and 1 pages start at 0, 2 and 5, and make 6 pages in all.
            d->groupStarts << d->groupPages;
            d->groupPages += pages->pageCount();
            d->groups.push_back(std::move(pages));
        }
        return;
    }

    // A long band of table rows: one document of thousands of table rows
    // costs minutes. Rows of plain cells are measured and drawn from the
    // data, so the document is first filled without them.
    QList<ReportTemplate::BandSpan> spans;
    QString html = d->report.fill(&spans, PagedBandRows);
    // Finds the first band of table rows longer than the limit, and gives null if that band has no
    // table opening before it or none closing after it.
    auto tableBand = [&](int longerThan) -> const ReportTemplate::BandSpan* {
        for (const auto& span : spans)
            if (span.tableRows && span.rows > longerThan) {
                const QString before = html.left(span.start);
                const QString after = html.mid(span.end);
                if (before.lastIndexOf(QLatin1String("<table"), -1, Qt::CaseInsensitive) < 0 ||
                    after.indexOf(QLatin1String("</table>"), 0, Qt::CaseInsensitive) < 0)
                    return nullptr;
                return &span;
            }
        return nullptr;
    };
    auto longBand = [&] { return tableBand(PagedBandRows); };
    const ReportTemplate::BandSpan* big = longBand();
    if (big && d->setUpMeasured(*big, html))
        return;
    // A failed attempt may have left its sample document behind, so the state is cleared before
    // another way is tried.
    d->doc.reset();
    d->columns.clear();
    d->plans.clear();
    // Otherwise every row is laid out from its HTML: fill them all.
    if (std::any_of(spans.cbegin(), spans.cend(),
                    [](const auto& span) { return span.tableRows && span.rows > PagedBandRows; })) {
        // The earlier offsets belong to the filling without the rows, and big points into the list
        // being cleared; both have to be obtained again from the full filling.
        spans.clear();
        html = d->report.fill(&spans);
        big = longBand();
    }
    if (big) {
        d->setUpTrial(*big, html);
        return;
    }
    d->mode = Impl::Mode::Whole;
    if (d->report.FitsOnePage()) {
        // A form of one sheet: when taller than the page, laid out wider by
        // the scale it is drawn at, so that it fills the page's width.
        d->doc = d->document(html, false);
        const double height = d->doc->size().height();
        // A form 1500 high on a body of 1000 gets the scale 0.667. On a page 900 wide it is then
        // laid out 1350 wide, which comes back to 900 when drawn. A form that fits gets 1.0, still
        // above 0, so paintPage takes the one-sheet path.
        d->fitScale = height > d->bodyHeight ? d->bodyHeight / height : 1.0;
        if (d->fitScale < 1.0)
            d->doc->setTextWidth(d->page.width() / d->fitScale);
        d->wholePages = 1;
        return;
    }
    d->doc = d->document(html, true);
    d->wholePages = std::max(1, d->doc->pageCount());
    if (d->wholePages == 1)
        return;
    // A table of band rows that runs over a page is paged as a long band
    // is, each page closing its part of the table: a document paginated
    // whole leaves the table open at the foot of the page.
    // The band of the most rows, when it is the only one of that many.
    const ReportTemplate::BandSpan* paged = nullptr;
    for (const auto& span : spans)
        if (span.tableRows && span.rows > 1 && (!paged || span.rows > paged->rows))
            paged = &span;
    // The search returns this same band unless the tags of a table are lacking around it, and then
    // the paginated document stays as it is.
    if (!paged || tableBand(paged->rows - 1) != paged)
        return;
    const ReportTemplate::BandSpan whole = *paged;
    QList<ReportTemplate::BandSpan> unfilledSpans;
    // A limit one below the band's size leaves out that band and any other as long. With bands of
    // 40 and 12 rows the limit is 39 and the 12 rows stay filled in.
    const QString unfilled = d->report.fill(&unfilledSpans, whole.rows - 1);
    const auto left = std::count_if(unfilledSpans.cbegin(), unfilledSpans.cend(),
                                    [](const auto& span) { return span.rowEnds.isEmpty(); });
    // More than one unfilled band means another is equally long or has no rows at all; the
    // measuring step could not tell which one to stand in for.
    if (left != 1)
        return;
    for (const auto& span : unfilledSpans)
        if (span.rowEnds.isEmpty()) {
            // setUpMeasured overwrites the document, so the paginated one is set aside and put
            // back if the attempt fails or a page would overflow.
            auto doc = std::move(d->doc);
            // Measured from a sample row only where the columns keep their
            // widths whatever they hold.
            if (d->setUpMeasured(span, unfilled, true) && d->measuredPagesFit())
                return;
            d->doc = std::move(doc);
            d->columns.clear();
            d->plans.clear();
            d->edges.clear();
            d->heights.clear();
            d->mode = Impl::Mode::Whole;
        }
    // Pages of their own, unless one of them could not hold its part: the
    // document broken where it breaks keeps everything.
    auto doc = std::move(d->doc);
    if (d->setUpTrial(whole, html))
        return;
    d->doc = std::move(doc);
    d->plans.clear();
    d->mode = Impl::Mode::Whole;
}

// Defined here, where Impl is a complete type, because the unique pointer to it needs that to
// delete it.
ReportPages::~ReportPages() = default;

int ReportPages::pageCount() const
{
    switch (d->mode) {
    case Impl::Mode::Whole:
        return d->wholePages;
    case Impl::Mode::Groups:
        return d->groupPages;
    default:
        // Measured and Trial keep one plan per page.
        return int(d->plans.size());
    }
}

QSizeF ReportPages::pageSize() const
{
    return d->page.size();
}

// Draws one page, counted from 0, at the painter's origin; a number out of range draws nothing.
// The painter's state is put back at the end, so pages can be painted in any order.
void ReportPages::paintPage(QPainter& painter, int pageNo) const
{
    const int pages = pageCount();
    if (pageNo < 0 || pageNo >= pages)
        return;
    painter.save();
    switch (d->mode) {
    case Impl::Mode::Groups: {
        // Finds the last group starting at or before the page. With starts 0, 2 and 5, page 4
        // belongs to group 1 and is that group's page 2.
        const auto next = std::upper_bound(d->groupStarts.cbegin(), d->groupStarts.cend(), pageNo);
        const auto g = std::distance(d->groupStarts.cbegin(), next) - 1;
        d->groups[size_t(g)]->paintPage(painter, pageNo - d->groupStarts[g]);
        break;
    }
    case Impl::Mode::Whole:
        if (d->fitScale > 0) {
            painter.save();
            painter.scale(d->fitScale, d->fitScale);
            QAbstractTextDocumentLayout::PaintContext context;
            // The painter is already scaled, so the clip is given in the document's larger units.
            context.clip = QRectF(0, 0, d->page.width() / d->fitScale, d->bodyHeight / d->fitScale);
            context.palette.setColor(QPalette::Text, Qt::black);
            d->doc->documentLayout()->draw(&painter, context);
            painter.restore();
            break;
        }
        // Cuts page n out of the tall paginated document, from n to n + 1 times the body height.
        d->drawPart(painter, *d->doc, pageNo * d->bodyHeight, (pageNo + 1) * d->bodyHeight, 0);
        break;
    case Impl::Mode::Measured: {
        const Impl::Plan& plan = d->plans[pageNo];
        if (plan.afterOnly) {
            d->drawPart(painter, *d->doc, d->tailTop, d->docHeight, 0);
            break;
        }
        double y = 0;
        if (pageNo == 0) {
            // The first page shows everything above the rows, column titles included; later pages
            // repeat only the strip with the titles, and their rows start right below it.
            d->drawPart(painter, *d->doc, 0, d->rowTop, 0);
            y = d->rowTop;
        } else {
            d->drawPart(painter, *d->doc, d->headTop, d->rowTop, 0);
            y = d->rowTop - d->headTop;
        }
        painter.save();
        // Keeps a row taller than the page from running over the page number.
        painter.setClipRect(QRectF(0, 0, d->page.width(), d->bodyHeight), Qt::IntersectClip);
        for (int r = plan.first; r < plan.first + plan.count; ++r) {
            d->drawRow(painter, r, y, r == plan.first + plan.count - 1);
            y += d->heights[r];
        }
        painter.restore();
        if (plan.withAfter)
            d->drawPart(painter, *d->doc, d->tailTop, d->docHeight, y);
        break;
    }
    case Impl::Mode::Trial: {
        const Impl::Plan& plan = d->plans[pageNo];
        const auto& big = d->span;
        auto rowStart = [&](int r) { return r == 0 ? big.start : big.rowEnds[r - 1]; };
        // This text must be put together exactly as pageHtml does in setUpTrial; otherwise the
        // page drawn is not the page whose height was tested.
        const QString closing = QStringLiteral("</tbody></table></body></html>");
        const QString text =
            plan.afterOnly
                ? d->afterOnly
                : (plan.first == 0 ? d->before : d->continued) +
                      d->html.mid(rowStart(plan.first),
                                  big.rowEnds[plan.first + plan.count - 1] - rowStart(plan.first)) +
                      (plan.withAfter ? d->after : closing);
        // Laid out anew on each call, so painting the same page twice does the work twice, but no
        // page's document is held in memory.
        auto doc = d->document(text, false);
        d->drawPart(painter, *doc, 0, d->bodyHeight, 0);
        break;
    }
    }
    if (d->report.m_pageNumbers && d->footer) {
        painter.setFont(d->footerFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, d->page.height() - d->footerHeight, d->page.width(),
                                d->footerHeight),
                         Qt::AlignHCenter | Qt::AlignBottom, FooterText(pageNo + 1, pages));
    }
    painter.restore();
}

// Draws all pages and returns their number; 0 means that painting could not begin or that progress
// asked to stop. The device's resolution and page layout have to be set before the call.
int ReportTemplate::Render(QPagedPaintDevice& device, const Progress& progress) const
{
    const ReportPages pages(*this, device);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const int count = pages.pageCount();
    for (int p = 0; p < count; ++p) {
        // The device starts out with its first page, so a new one is begun only between pages.
        if (p > 0)
            device.newPage();
        pages.paintPage(painter, p);
        // Called after each finished page with its number, counted from 1, and the total;
        // returning false ends the work, even after the last page.
        if (progress && !progress(p + 1, count)) {
            painter.end();
            return 0;
        }
    }
    painter.end();
    return count;
}

bool ReportTemplate::WritePdf(const QString& path, QString* error, const Progress& progress) const
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_valid)
        return fail(QStringLiteral("报表模板无效：") + m_name);
    bool drawn = false;
    {
        // The writer lives in a block of its own so that it is destroyed, and its file closed,
        // before the file is removed or its size checked below.
        QPdfWriter writer(path);
        writer.setResolution(ReportResolution);
        writer.setTitle(m_name);
        writer.setCreator(QStringLiteral("Kelvora"));
        // Set ahead of Render, because the pages take their size from the writer's layout.
        writer.setPageLayout(PageLayout());
        drawn = Render(writer, progress) > 0;
    }
    if (!drawn) {
        // A stopped or failed run may leave a partial file, which is removed; a stop through
        // progress is reported with the same message as a failure to write.
        QFile::remove(path);
        return fail(QStringLiteral("报表无法写入：") + path);
    }
    // Drawing can succeed while nothing reaches the disk, so the file itself is checked as well.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return fail(QStringLiteral("报表无法写入：") + path);
    if (error)
        error->clear();
    return true;
}

} // namespace kelvora
