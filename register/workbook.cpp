/*
 * Reads the sheet names and the cell texts of one sheet from .xlsx and .xls workbooks, within
 * fixed bounds. readFile, or ReadWorkbookData for bytes in memory, chooses the route by the first
 * bytes. An .xlsx is read in this process by XlsxReader; an .xls is read by freexl in a forked
 * child that sends records over a pipe, and its formula results are then taken from the file
 * itself. Both routes fill a SheetBuilder, whose take() gives the finished Worksheet. A limit the
 * builder stops at is carried into the result, where WorkbookLimitText can put it into words.
 */
#include "register/workbook.h"

#include "core/textcodec.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <freexl.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVORA_SANITIZED 1
#include <sanitizer/common_interface_defs.h>
#endif
#endif
#ifndef KELVORA_SANITIZED
// Defined in the other case too, so that xlsChild can test it with a plain #if.
#define KELVORA_SANITIZED 0
#endif

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <algorithm>
#include <memory>

namespace kelvora {

namespace {

// The limits of the formats themselves and of what one import may hold.
constexpr int MaxRows = WorkbookMaxRows;
// The last column is XFD, for which parseReference counts 24, 630 and then 16384.
constexpr int MaxColumns = 16384;
// Caps an unpacked .xlsx part, a stream inside an .xls file and the .xls file when it is read
// again for its formulas.
constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;
constexpr qint64 MaxCells = WorkbookMaxCells;
// The longest text between two tags of an .xlsx part: a cell text at its
// limit, every character written as an entity of up to six bytes.
constexpr qint64 MaxTextRunBytes = qint64(WorkbookMaxCellText) * 6;
// Checked while the sheet list of an .xlsx is read and, for an .xls, in the child before it sends
// the first name.
constexpr int MaxSheets = 4096;

struct Failure
{
    QString reason;
};

} // namespace

// Collects the cells of one sheet, bounded: the cells held count against
// WorkbookMaxCells (rows times columns), the texts against
// WorkbookMaxSharedStringBytes.
class SheetBuilder
{
    // Lets Worksheet::appendRow store its texts through the private static keep().
    friend struct Worksheet;

public:
    // A text kept in the store; cells that hold it refer to it.
    struct Text
    {
        quint32 offset = 0;
        // Lengths are cut to 16 bits, so WorkbookMaxCellText must not pass 65535.
        quint16 length = 0;
    };

    // Stores a text for cells to refer to (the shared texts); false past
    // a limit.
    bool store(const QString& text, Text* out)
    {
        // Tested before the charge, so an over-long text is reported as CellText and not as
        // SharedStrings.
        if (text.size() > WorkbookMaxCellText) {
            m_limit = WorkbookLimit::CellText;
            return false;
        }
        // An empty text costs the overhead too, so a long list of empty items still meets the
        // limit. Ten characters cost 40 + 2 * 10 = 60 bytes.
        if (!charge(SharedStringOverhead + 2 * text.size()))
            return false;
        keep(text, out);
        return true;
    }

    // Stores a text of the cell's own and then an entry for it. The place is checked first, so a
    // cell out of bounds costs no text. An empty text is accepted, but it leaves no entry and does
    // not widen the sheet.
    bool put(int row, int column, const QString& text)
    {
        if (!grow(row, column))
            return false;
        if (text.size() > WorkbookMaxCellText) {
            m_limit = WorkbookLimit::CellText;
            return false;
        }
        if (text.isEmpty())
            return true;
        // No overhead is charged here, unlike in store(), because putStored bounds the number of
        // entries itself.
        if (!charge(2 * text.size()))
            return false;
        Text stored;
        keep(text, &stored);
        return putStored(row, column, stored);
    }
    // A cell holding a stored text.
    bool putStored(int row, int column, Text text)
    {
        if (!grow(row, column))
            return false;
        // A shared text that could not be found arrives with length 0 and is dropped like an empty
        // cell.
        if (text.length == 0)
            return true;
        // Repeated cells at one place add entries without making the sheet larger, so rows times
        // columns does not bound this list and the entries are counted as well.
        if (qint64(m_entries.size()) >= MaxCells) {
            m_limit = WorkbookLimit::Cells;
            return false;
        }
        const Worksheet::Entry e{quint32(row), text.offset, quint16(column), text.length};
        // Cells that come row by row and left to right need no sort. A step back or a repeated
        // place clears the flag, and take() then sorts.
        if (!m_entries.empty()) {
            const Worksheet::Entry& last = m_entries.back();
            if (last.row > e.row || (last.row == e.row && last.column >= e.column))
                m_sorted = false;
        }
        m_entries.push_back(e);
        // The size follows the cells held, not a dimension the workbook declares, so blank cells
        // at the edge do not count.
        m_sheet.rowCount = std::max(m_sheet.rowCount, row);
        m_sheet.columnCount = std::max(m_sheet.columnCount, column);
        return true;
    }
    // A formula cell whose result the workbook does not give.
    bool markUnread(int row, int column)
    {
        // The fixed charge bounds a sheet full of formulas without results. The mark goes into a
        // set beside the texts, which Worksheet::formulaWithoutValue asks.
        if (!grow(row, column) || !charge(SharedStringOverhead))
            return false;
        m_sheet.unreadFormulas.insert(Worksheet::cellKey(row, column));
        // A mark widens the sheet like a text does, so a last row made up of unread formulas still
        // lies within rowCount.
        m_sheet.rowCount = std::max(m_sheet.rowCount, row);
        m_sheet.columnCount = std::max(m_sheet.columnCount, column);
        return true;
    }
    // Turns the collected entries into the Worksheet: sorts them if needed, drops repeated places
    // and builds the row index that Worksheet::cell searches. The sheet is moved out together with
    // its texts, so the builder must not be used afterwards.
    Worksheet take()
    {
        if (!m_sorted)
            // The later of two cells at one place wins.
            std::stable_sort(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
        std::deque<Worksheet::Entry>& entries = m_sheet.m_entries;
        entries.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            // Repeats now stand side by side, and an entry is passed over when the next one has
            // the same place. Of "a" and then "b", both at row 2, column 3, only "b" is left.
            if (i + 1 < m_entries.size() && m_entries[i + 1].row == m_entries[i].row &&
                m_entries[i + 1].column == m_entries[i].column)
                continue;
            entries.push_back(m_entries[i]);
        }
        m_entries.clear();
        m_entries.shrink_to_fit();
        // The index has one slot more than there are rows: row r owns the entries from slot r - 1
        // up to slot r. Two cells in row 1, none in row 2 and one in row 3 give 0, 2, 2, 3.
        m_sheet.m_rowStarts.assign(std::size_t(m_sheet.rowCount) + 1, 0);
        std::size_t at = 0;
        for (int r = 1; r <= m_sheet.rowCount; ++r) {
            m_sheet.m_rowStarts[r - 1] = quint32(at);
            while (at < entries.size() && entries[at].row == quint32(r))
                ++at;
        }
        m_sheet.m_rowStarts[m_sheet.rowCount] = quint32(at);
        return std::move(m_sheet);
    }
    // None after a refused cell means that the place itself was out of range; readXls takes that
    // for damaged output.
    WorkbookLimit limit() const { return m_limit; }

private:
    // What one shared text or formula without result costs besides its
    // characters.
    static constexpr qint64 SharedStringOverhead = 40;

    void keep(const QString& text, Text* out) { keep(m_sheet, text, out); }
    // Appends a text to the last piece, or opens a new piece when it would not fit, so a text lies
    // within one piece and can be cut out with a single mid(). It checks no limit and charges
    // nothing; the callers bound the text first.
    static void keep(Worksheet& sheet, const QString& text, Text* out)
    {
        std::vector<QString>& pieces = sheet.m_texts;
        constexpr qsizetype Piece = qsizetype(1) << Worksheet::TextPieceBits;
        if (pieces.empty() || pieces.back().size() + text.size() > Piece) {
            pieces.emplace_back();
            pieces.back().reserve(Piece);
        }
        // The number of the piece goes into the high bits and the place within it into the low
        // TextPieceBits bits. The first text of the second piece gets 1 << TextPieceBits, and one
        // that follows five characters there gets 5 more.
        out->offset = quint32((pieces.size() - 1) << Worksheet::TextPieceBits | pieces.back().size());
        out->length = quint16(text.size());
        pieces.back() += text;
    }

    // The total grows even when the charge is refused, so once the limit is passed later charges
    // fail too.
    bool charge(qint64 bytes)
    {
        m_textBytes += bytes;
        if (m_textBytes > WorkbookMaxSharedStringBytes) {
            m_limit = WorkbookLimit::SharedStrings;
            return false;
        }
        return true;
    }
    // Whether the sheet may reach the cell: within the format, and its
    // rows times its columns within the limit.
    bool grow(int row, int column)
    {
        // Only this test reports Rows. The range test after it sets no limit, because such a place
        // is damage and not size.
        if (row > WorkbookMaxRows) {
            m_limit = WorkbookLimit::Rows;
            return false;
        }
        if (row < 1 || column < 1 || column > MaxColumns)
            return false;
        // Measures the rectangle the sheet would span with this cell. A sheet of 10 rows and 2
        // columns that gets a cell at row 3, column 5 would span 10 * 5 = 50 cells, however few of
        // them hold text.
        const qint64 rows = std::max(m_sheet.rowCount, row);
        const qint64 columns = std::max(m_sheet.columnCount, column);
        if (rows * columns > MaxCells) {
            m_limit = WorkbookLimit::Cells;
            return false;
        }
        return true;
    }

    Worksheet m_sheet;
    std::deque<Worksheet::Entry> m_entries;
    // True while each entry lies behind the one before it, by row and then by column.
    bool m_sorted = true;
    qint64 m_textBytes = 0;
    WorkbookLimit m_limit = WorkbookLimit::None;
};

namespace {

// ---- .xlsx --------------------------------------------------------------

// A part's bytes. With textRuns, a text between two tags longer than a
// cell may hold stops the read at once (*limit set), before the rest of
// the part is read.
std::optional<QByteArray> readPart(QuaZip& zip, const QString& name, QString* why, WorkbookLimit* limit = nullptr)
{
    // Part names inside a workbook may begin with a slash, while the entry names of the zip do
    // not.
    QString inZip = name;
    while (inZip.startsWith(QLatin1Char('/')))
        inZip.remove(0, 1);
    if (!zip.setCurrentFile(inZip, QuaZip::csInsensitive)) {
        *why = QStringLiteral("missing part ") + inZip;
        return std::nullopt;
    }
    QuaZipFileInfo64 info;
    // Refuses a part by its declared size before anything is unpacked. Cast to signed, a size past
    // the signed range shows up as negative.
    if (!zip.getCurrentFileInfo(&info) || static_cast<qint64>(info.uncompressedSize) > MaxPartBytes ||
        static_cast<qint64>(info.uncompressedSize) < 0) {
        *why = QStringLiteral("part too large or unreadable: ") + inZip;
        return std::nullopt;
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot open part ") + inZip;
        return std::nullopt;
    }
    // The stored size may lie: read in pieces up to the limit.
    QByteArray data;
    char buffer[65536];
    qint64 run = 0;
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            *why = QStringLiteral("damaged part ") + inZip;
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (data.size() + n > MaxPartBytes) {
            *why = QStringLiteral("part too large: ") + inZip;
            return std::nullopt;
        }
        if (limit) {
            for (qint64 i = 0; i < n; ++i) {
                const char c = buffer[i];
                run = c == '<' || c == '>' ? 0 : run + 1;
                if (run > MaxTextRunBytes) {
                    *limit = WorkbookLimit::CellText;
                    *why = QStringLiteral("a text longer than a cell may hold in ") + inZip;
                    return std::nullopt;
                }
            }
        }
        data.append(buffer, n);
    }
    // The status is asked twice: here for an error while reading, and after close() for the
    // checksum, which the unzip library compares when the entry is closed.
    if (file.getZipError() != UNZ_OK) {
        *why = QStringLiteral("damaged part ") + inZip;
        return std::nullopt;
    }
    file.close();
    if (file.getZipError() != UNZ_OK) {
        *why = QStringLiteral("damaged part ") + inZip + QStringLiteral(" (checksum)");
        return std::nullopt;
    }
    return data;
}

// A part read as a stream, for the parts that grow with the sheet (its
// cells, the shared texts): the XML reader takes it piece by piece, so the
// part is never held whole. It ends the read (as a failed read) past
// MaxPartBytes or at a text between two tags longer than a cell may hold
// (*limit set), and tells the bytes read so far.
class PartStream : public QIODevice
{
public:
    // Keeps pointers to the zip and to the caller's limit, so both must outlive the stream. The
    // progress function is held as a copy.
    PartStream(QuaZip& zip, WorkbookLimit* limit, const WorkbookProgress& progress)
        : m_file(&zip), m_limit(limit), m_progress(progress)
    {
    }
    // Opens the zip's current part.
    bool openPart(QString* why, const QString& name)
    {
        // Expects the part to have been chosen with setCurrentFile, which openStream does just
        // before.
        QuaZipFileInfo64 info;
        if (!m_file.getZip()->getCurrentFileInfo(&info) || !m_file.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot open part ") + name;
            return false;
        }
        // The declared size only scales the progress. The bound on the read uses the bytes counted
        // in readData.
        m_size = qint64(std::min<quint64>(info.uncompressedSize, quint64(MaxPartBytes)));
        return open(QIODevice::ReadOnly);
    }
    // Why the read ended early; empty when it did not.
    QString failure() const { return m_failure; }
    // Whether the part's data checked out at its end.
    bool intact()
    {
        // To be called after the XML has been read to its end, since it closes the file to have
        // the checksum compared.
        if (m_file.getZipError() != UNZ_OK)
            return false;
        m_file.close();
        return m_file.getZipError() == UNZ_OK;
    }
    // A packed part can only be read forward.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Once a bound is passed the stream stays failed, even if the reader asks again.
        if (!m_failure.isEmpty())
            return -1;
        const qint64 n = m_file.read(data, max);
        if (n <= 0)
            return n;
        // Counted after unpacking, so a small archive with a huge part is stopped here whatever
        // size it declares.
        m_read += n;
        if (m_read > MaxPartBytes) {
            m_failure = QStringLiteral("part too large");
            return -1;
        }
        for (qint64 i = 0; i < n; ++i) {
            const char c = data[i];
            // The run is a member so that it carries on from one piece to the next. For <v>12</v>
            // it goes to 1 at v, 0 at the bracket, 2 after the digits and 0 again. The inside of a
            // tag counts as a run as well.
            m_run = c == '<' || c == '>' ? 0 : m_run + 1;
            if (m_run > MaxTextRunBytes) {
                *m_limit = WorkbookLimit::CellText;
                m_failure = QStringLiteral("a text longer than a cell may hold");
                return -1;
            }
        }
        if (m_progress && m_size > 0) {
            // Thousandths of the declared size: 500 of 2000 bytes give 250. The cap is needed
            // because a part may hold more than it declares. A value is passed on only when it
            // differs from the last one told.
            const int permille = int(std::min<qint64>(1000, m_read * 1000 / m_size));
            if (permille != m_told) {
                m_told = permille;
                m_progress(permille);
            }
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QuaZipFile m_file;
    WorkbookLimit* m_limit;
    WorkbookProgress m_progress;
    qint64 m_size = 0;
    qint64 m_read = 0;
    qint64 m_run = 0;
    // Starts at -1 so that a first value of 0 is told.
    int m_told = -1;
    QString m_failure;
};

// Answers whether an optional part is there. It also makes the part the zip's current one, which
// the callers do not rely on: openStream and readPart choose it again.
bool partExists(QuaZip& zip, const QString& name)
{
    QString inZip = name;
    while (inZip.startsWith(QLatin1Char('/')))
        inZip.remove(0, 1);
    return zip.setCurrentFile(inZip, QuaZip::csInsensitive);
}

// Text of the <t> children of the current element (shared string item or
// inline string), leaving out phonetic runs; the reader stands on the
// element's start and ends on its end.
QString readStringItem(QXmlStreamReader& xml)
{
    // A text with mixed formatting is split into runs, each with its own t element. They are
    // joined in order, so the runs "ab" and "cd" give "abcd".
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Phonetic runs hold t elements too; the counter keeps their text out until the
            // matching end tag.
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// Column and row of a reference such as "AB12"; false when malformed.
bool parseReference(QStringView ref, int* column, int* row)
{
    int i = 0;
    qint64 c = 0;
    // Both isLetter and isDigit accept characters of other scripts, hence the tests for ASCII here
    // and below.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Counts in base 26 with A as 1. In AB12, A gives 1 and B gives 1 * 26 + 2 = 28; the row
        // is 12. Stopping as soon as MaxColumns is passed also keeps a long row of letters from
        // overflowing.
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > MaxColumns)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    qint64 r = 0;
    int digits = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > MaxRows)
            return false;
        ++digits;
    }
    // Refuses "A", which has no row, and "A0". The outputs are written only after this last test,
    // so they keep their values on failure.
    if (digits == 0 || r < 1)
        return false;
    *column = static_cast<int>(c);
    *row = static_cast<int>(r);
    return true;
}

// Format numbers that a workbook can use without defining their code. Both callers ask for a code
// defined under the number first and come here only without one.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Each of these numbers also lies in a range of isBuiltInDateFormat, so time-only implies date. A
// number added here has to be covered there as well.
bool isBuiltInTimeOnly(int id)
{
    return (id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33 ||
           id == 55 || id == 56;
}

// Time only means an h or an s with neither y nor d. The letter m decides nothing, since it can
// mean month or minute: mm:ss counts through its s, while yyyy-mm-dd hh:mm is ruled out by its y.
// The callers ask this only about codes that IsDateFormatCode has accepted.
bool isTimeOnlyCode(const QString& code)
{
    QString plain;
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted)
            plain += ch.toLower();
    }
    return !plain.contains(QLatin1Char('y')) && !plain.contains(QLatin1Char('d')) &&
           (plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s')));
}

// What one style says about showing a number. A cell names its style by position in m_styles;
// without a style there, the number is shown plainly.
struct CellStyle
{
    bool date = false;
    bool timeOnly = false;
};

// Reads one .xlsx from an open device. The workbook part comes first, because it tells where the
// sheet is; shared texts and styles must be loaded before the cells, which name them by position.
// An object serves one read, since that fills its lists and gives the builder's content away.
class XlsxReader
{
public:
    explicit XlsxReader(QIODevice* device) : m_zip(device) {}

    WorkbookResult read(int sheetIndex, const WorkbookProgress& progress = {})
    {
        WorkbookResult result;
        if (!m_zip.open(QuaZip::mdUnzip)) {
            result.error = QStringLiteral("not a readable zip archive");
            return result;
        }
        QString why;
        // The names go straight into the result, so they are still there when a later part fails.
        if (!readWorkbook(&result.sheetNames, &why)) {
            result.error = why;
            return result;
        }
        // A negative index asks for the names only, and the parts that grow with the sheet are not
        // touched.
        if (sheetIndex < 0) {
            result.ok = true;
            return result;
        }
        if (sheetIndex >= m_sheetTargets.size()) {
            result.error = QStringLiteral("no sheet at that position");
            return result;
        }
        // The shared texts go into the same builder as the cells, so their offsets remain good in
        // the sheet that take() hands over.
        if (!readSharedStrings(&why) || !readStyles(&why)) {
            result.error = why;
            result.limit = m_limit;
            return result;
        }
        std::optional<Worksheet> sheet = readSheet(m_sheetTargets[sheetIndex], &why, progress);
        if (!sheet) {
            result.error = why;
            result.limit = m_limit;
            return result;
        }
        result.sheet = std::move(*sheet);
        result.ok = true;
        return result;
    }

private:
    // Makes a zip path from a relation's target. With the base xl, worksheets/sheet1.xml gives
    // xl/worksheets/sheet1.xml and ../a.xml gives a.xml; a target with a leading slash is taken
    // from the root. A step above the root is ignored.
    static QString resolve(const QString& base, const QString& target)
    {
        if (target.startsWith(QLatin1Char('/')))
            return target.mid(1);
        QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (p == QLatin1String(".."))
                parts.isEmpty() ? void() : parts.removeLast();
            else if (p != QLatin1String("."))
                parts << p;
        }
        return parts.join(QLatin1Char('/'));
    }

    // Lists the sheets in the workbook's order and pairs each with its part. A sheet element
    // carries only a relation id, so the relations are read first and kept by id.
    bool readWorkbook(QStringList* names, QString* why)
    {
        const std::optional<QByteArray> rels = readPart(m_zip, QStringLiteral("xl/_rels/workbook.xml.rels"), why);
        if (!rels)
            return false;
        QHash<QString, QString> targets;
        {
            QXmlStreamReader xml(*rels);
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                    const auto a = xml.attributes();
                    targets.insert(a.value(QLatin1String("Id")).toString(),
                                   resolve(QStringLiteral("xl"), a.value(QLatin1String("Target")).toString()));
                }
            }
            if (xml.hasError()) {
                *why = QStringLiteral("damaged workbook relations: ") + xml.errorString();
                return false;
            }
        }
        const std::optional<QByteArray> book = readPart(m_zip, QStringLiteral("xl/workbook.xml"), why);
        if (!book)
            return false;
        QXmlStreamReader xml(*book);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const QString v = xml.attributes().value(QLatin1String("date1904")).toString();
                m_date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.name() == QLatin1String("sheet")) {
                const auto a = xml.attributes();
                // The relation id is found by its local name, so the prefix used in the file does
                // not matter. The attribute sheetId has another local name and does not match.
                QString id;
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                if (names->size() >= MaxSheets) {
                    *why = QStringLiteral("too many sheets");
                    return false;
                }
                *names << a.value(QLatin1String("name")).toString();
                // Added for each name, even when the id is unknown and the target empty, so that
                // both lists keep the same positions. readSheet refuses an empty target.
                m_sheetTargets << targets.value(id);
            }
        }
        if (xml.hasError()) {
            *why = QStringLiteral("damaged workbook: ") + xml.errorString();
            return false;
        }
        return true;
    }

    // Where the part is, as a stream; nothing (why set) when it cannot be
    // opened.
    std::unique_ptr<PartStream> openStream(const QString& name, QString* why, const WorkbookProgress& progress = {})
    {
        QString inZip = name;
        while (inZip.startsWith(QLatin1Char('/')))
            inZip.remove(0, 1);
        if (!m_zip.setCurrentFile(inZip, QuaZip::csInsensitive)) {
            *why = QStringLiteral("missing part ") + inZip;
            return nullptr;
        }
        // The stream writes to m_limit itself when a text is too long, and read() copies that into
        // the result.
        auto stream = std::make_unique<PartStream>(m_zip, &m_limit, progress);
        if (!stream->openPart(why, inZip))
            return nullptr;
        return stream;
    }

    // Why a streamed part's read failed, or empty when it went through.
    QString streamFailure(PartStream& stream, const QXmlStreamReader& xml, const QString& what)
    {
        // The order matters. When the stream stops at a bound the XML reader sees only a cut
        // document, so the stream's own reason is asked first. The checksum comes last because
        // intact() closes the file.
        if (!stream.failure().isEmpty())
            return stream.failure() + QStringLiteral(" in ") + what;
        if (xml.hasError())
            return QStringLiteral("damaged ") + what + QStringLiteral(": ") + xml.errorString();
        if (!stream.intact())
            return QStringLiteral("damaged part ") + what + QStringLiteral(" (checksum)");
        return QString();
    }

    // Fills m_strings in the order of the si elements, since cells refer to them by position.
    // Empty items are kept too, or those after them would shift. A workbook without this part is
    // accepted.
    bool readSharedStrings(QString* why)
    {
        const QString name = QStringLiteral("xl/sharedStrings.xml");
        if (!partExists(m_zip, name))
            return true;
        std::unique_ptr<PartStream> stream = openStream(name, why);
        if (!stream)
            return false;
        QXmlStreamReader xml(stream.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                SheetBuilder::Text text;
                if (!m_builder.store(readStringItem(xml), &text)) {
                    m_limit = m_builder.limit();
                    *why = QStringLiteral("the shared texts pass the limit");
                    return false;
                }
                m_strings.push_back(text);
            }
        }
        *why = streamFailure(*stream, xml, QStringLiteral("shared strings"));
        return why->isEmpty();
    }

    // Builds m_styles so that a cell's style number is a position in it. Without the part the list
    // stays empty and numbers are shown plainly.
    bool readStyles(QString* why)
    {
        const QString name = QStringLiteral("xl/styles.xml");
        if (!partExists(m_zip, name))
            return true;
        const std::optional<QByteArray> data = readPart(m_zip, name, why);
        if (!data)
            return false;
        QHash<int, QString> custom;
        QXmlStreamReader xml(*data);
        // There are xf elements outside cellXfs too, and counting those would shift the positions
        // that cells refer to.
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const auto a = xml.attributes();
                if (xml.name() == QLatin1String("numFmt")) {
                    custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                  a.value(QLatin1String("formatCode")).toString());
                } else if (xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                    const int id = a.value(QLatin1String("numFmtId")).toInt();
                    CellStyle style;
                    // A code defined in the workbook goes before the built-in meaning of the
                    // number. The numFmt elements stand ahead of cellXfs in the part, so custom is
                    // filled by now.
                    if (custom.contains(id)) {
                        style.date = IsDateFormatCode(custom.value(id));
                        style.timeOnly = style.date && isTimeOnlyCode(custom.value(id));
                    } else {
                        style.date = isBuiltInDateFormat(id);
                        style.timeOnly = isBuiltInTimeOnly(id);
                    }
                    // Styles past this count are left out, and cells that use them show plain
                    // numbers.
                    if (m_styles.size() < 1000000)
                        m_styles << style;
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        if (xml.hasError()) {
            *why = QStringLiteral("damaged styles: ") + xml.errorString();
            return false;
        }
        return true;
    }

    // Turns a cell's raw content into the text shown, by its type attribute; a missing type means
    // a number. Shared texts do not come here, since readSheet puts them by reference.
    QString cellText(const QString& type, const QString& value, const QString& inlineText,
                     int style) const
    {
        if (type == QLatin1String("inlineStr"))
            return inlineText;
        // Text results of formulas and errors such as #N/A are stored the way they are shown.
        if (type == QLatin1String("str") || type == QLatin1String("e"))
            return value;
        if (type == QLatin1String("b"))
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == QLatin1String("d")) {
            // A time of midnight is left out: 2024-05-01T00:00:00 gives 2024-05-01, while
            // 2024-05-01T08:30:00 gives 2024-05-01 08:30:00. A date that cannot be read is shown
            // as written.
            const QDateTime moment = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            if (!moment.isValid())
                return value;
            return moment.time() == QTime(0, 0) ? moment.date().toString(QStringLiteral("yyyy-MM-dd"))
                                                : moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        // A number.
        if (value.isEmpty())
            return QString();
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return value;
        // When no date can be made of the serial, the plain number is shown: -1 in a date style
        // gives "-1".
        if (style >= 0 && style < m_styles.size() && m_styles[style].date) {
            const QString text = WorkbookSerialDateText(number, m_date1904, m_styles[style].timeOnly);
            if (!text.isEmpty())
                return text;
        }
        return WorkbookNumberText(number);
    }

    // Walks through the sheet in file order. The last row and column are remembered, because a row
    // number or a cell reference may be missing and the place then follows on from the one before.
    std::optional<Worksheet> readSheet(const QString& part, QString* why, const WorkbookProgress& progress)
    {
        if (part.isEmpty()) {
            *why = QStringLiteral("the sheet has no part");
            return std::nullopt;
        }
        std::unique_ptr<PartStream> stream = openStream(part, why, progress);
        if (!stream)
            return std::nullopt;
        SheetBuilder& builder = m_builder;
        QXmlStreamReader xml(stream.get());
        int row = 0;
        int column = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("row")) {
                bool ok = false;
                const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                // An unnumbered row after row 5 is row 6. The column goes back to 0, so that a
                // first cell without a reference lands in column 1.
                row = ok ? r : row + 1;
                column = 0;
                // A row past the format's end is a limit to tell the user about; a row below 1 is
                // damage. Only the first sets m_limit.
                if (row > MaxRows) {
                    m_limit = WorkbookLimit::Rows;
                    *why = QStringLiteral("row beyond the limit");
                    return std::nullopt;
                }
                if (row < 1) {
                    *why = QStringLiteral("row out of range");
                    return std::nullopt;
                }
            } else if (xml.name() == QLatin1String("c")) {
                const auto a = xml.attributes();
                const QString ref = a.value(QLatin1String("r")).toString();
                // A reference overrides the counters, and they go on from it: after C4, a cell
                // without a reference is D4.
                int r = row, c = column + 1;
                if (!ref.isEmpty() && !parseReference(ref, &c, &r)) {
                    *why = QStringLiteral("bad cell reference");
                    return std::nullopt;
                }
                // Reached only by a cell without a reference that comes before the first row
                // element; it is put in row 1.
                if (r < 1)
                    r = std::max(row, 1);
                row = r;
                column = c;
                const QString type = a.value(QLatin1String("t")).toString();
                bool styleOk = false;
                int style = a.value(QLatin1String("s")).toInt(&styleOk);
                if (!styleOk)
                    style = 0;
                QString value, inlineText;
                bool formula = false, hasValue = false;
                // Reads to the end of this cell. The v, is and f elements are consumed whole by
                // the calls below, so the c end tag that stops the loop is the cell's own.
                while (!xml.atEnd()) {
                    const auto token = xml.readNext();
                    if (token == QXmlStreamReader::StartElement) {
                        if (xml.name() == QLatin1String("v")) {
                            value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                            hasValue = true;
                        } else if (xml.name() == QLatin1String("is")) {
                            inlineText = readStringItem(xml);
                            hasValue = true;
                        } else if (xml.name() == QLatin1String("f")) {
                            formula = true;
                            xml.skipCurrentElement();
                        }
                    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                        break;
                    }
                }
                // A formula saved without its result is marked instead of being left blank, so
                // that it can be told from an empty cell.
                if (formula && !hasValue) {
                    if (!builder.markUnread(r, c)) {
                        m_limit = builder.limit();
                        *why = QStringLiteral("the sheet is too large");
                        return std::nullopt;
                    }
                    continue;
                }
                bool put = false;
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    // An index that is no number or lies outside the list gives an empty text, and
                    // so no cell, instead of failing the sheet. With three shared texts the good
                    // indexes are 0 to 2.
                    const qsizetype i = value.trimmed().toLongLong(&ok);
                    put = builder.putStored(r, c, ok && i >= 0 && i < qsizetype(m_strings.size())
                                                      ? m_strings[std::size_t(i)]
                                                      : SheetBuilder::Text{});
                } else {
                    put = builder.put(r, c, cellText(type, value, inlineText, style));
                }
                if (!put) {
                    m_limit = builder.limit();
                    *why = QStringLiteral("the sheet is too large");
                    return std::nullopt;
                }
            }
        }
        *why = streamFailure(*stream, xml, QStringLiteral("sheet"));
        // An error ends the loop just as the end of the part does, so the cells are given out only
        // after this check. Those read before a cut or a bad checksum are discarded.
        if (!why->isEmpty())
            return std::nullopt;
        return builder.take();
    }

    QuaZip m_zip;
    WorkbookLimit m_limit = WorkbookLimit::None;
    bool m_date1904 = false;
    QStringList m_sheetTargets;
    // Takes the shared texts and the cells, so both count against one total.
    SheetBuilder m_builder;
    std::vector<SheetBuilder::Text> m_strings;
    QList<CellStyle> m_styles;
};

// ---- .xls ----------------------------------------------------------------
//
// freexl is not safe on damaged files (it reads past its buffers on some),
// so it runs in a child process: the child opens the file, writes the sheet
// names and the cells of the sheet asked for to a pipe and ends; the parent
// reads them within a time limit and bounds. A child that crashes, runs out
// of its memory limit or takes too long gives a failed read, never a crash
// or hang of the program.

constexpr int XlsSeconds = 60;
constexpr rlim_t XlsMemoryBytes = rlim_t(2) * 1024 * 1024 * 1024;

// The tags of the records on the pipe. The fixed type matters, as the child writes a tag in its
// own size and the parent reads one byte. A text follows XlsName, row and column counts follow
// XlsDimensions, nothing follows XlsEnd, and row, column and value follow the others.
enum XlsRecord : std::uint8_t
{
    XlsName = 1,
    XlsInt = 2,
    XlsDouble = 3,
    XlsText = 4,
    XlsDateTime = 5,
    XlsDimensions = 6,
    XlsEnd = 9,
};

// The child's writer: plain system calls, no Qt.
class PipeWriter
{
public:
    explicit PipeWriter(int fd) : m_fd(fd) {}
    ~PipeWriter() { flush(); }
    // Copies in as many steps as the room allows and flushes whenever the buffer is full. With
    // 65530 bytes in use, 10 more go in as 6, a flush and 4.
    void bytes(const void* data, std::size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const std::size_t room = sizeof m_buffer - m_used;
            const std::size_t take = n < room ? n : room;
            std::memcpy(m_buffer + m_used, p, take);
            m_used += take;
            p += take;
            n -= take;
            if (m_used == sizeof m_buffer)
                flush();
        }
    }
    // Sent in the machine's own size and byte order, which is enough because both ends are the
    // same program.
    template <class T> void value(T v) { bytes(&v, sizeof v); }
    void text(const char* t)
    {
        // A null text is sent as length 0. No closing zero is written, since the length tells
        // where the text ends.
        const std::uint32_t n = t ? static_cast<std::uint32_t>(std::strlen(t)) : 0;
        value(n);
        bytes(t, n);
    }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            // A write may take only part of the buffer, so the loop goes on from done. An
            // interrupted call is repeated; after another failure the child ends with a status
            // that readXls does not accept.
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                ::_exit(3);
            }
            done += static_cast<std::size_t>(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[65536];
    std::size_t m_used = 0;
};

// The process's address space in bytes (the first field of
// /proc/self/statm, in pages); 0 when it cannot be read. Plain system calls:
// it runs in the forked child.
rlim_t xlsAddressSpace()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    rlim_t pages = 0;
    // Takes the digits up to the first other character. With pages of 4096 bytes, 2560 of them
    // give 10485760 bytes.
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + rlim_t(text[i] - '0');
    return pages * rlim_t(::getpagesize());
}

// Runs in the forked child and ends through _exit, which skips the exit handlers and destructors
// inherited from the parent. Status 0 means that the records were sent to the end. The path comes
// encoded already, so that no Qt call is needed on this side.
[[noreturn]] void xlsChild(const char* path, int sheetIndex, int fd)
{
#if KELVORA_SANITIZED
    // Under the fuzzer a fault here is the child's own: the parent's run
    // must neither stop nor record it as its crash.
    __sanitizer_set_death_callback(nullptr);
    // Its reports too: freexl's faults end the child, whose read then fails.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(devNull)));
#endif
    // The memory limit counts from the address space the child starts with:
    // a program's own mappings (an AddressSanitizer build reserves terabytes
    // for its shadow and heap) do not use up freexl's share.
    const rlim_t limit = xlsAddressSpace() + XlsMemoryBytes;
    rlimit memory{limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
    // Limits processor time, while the parent's clock limits elapsed time. This one holds even
    // when the parent is gone.
    rlimit cpu{XlsSeconds, XlsSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const void* handle = nullptr;
    if (freexl_open(path, &handle) != FREEXL_OK || !handle)
        ::_exit(1);
    PipeWriter out(fd);
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count > MaxSheets)
        ::_exit(1);
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK)
            ::_exit(1);
        out.value(XlsName);
        out.text(name);
    }
    if (sheetIndex >= 0) {
        if (sheetIndex >= static_cast<int>(count) ||
            freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheetIndex)) != FREEXL_OK)
            ::_exit(1);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            ::_exit(1);
        // The parent refuses a sheet beyond the limits from these.
        out.value(XlsDimensions);
        out.value(static_cast<std::uint32_t>(rows));
        out.value(static_cast<std::uint32_t>(columns));
        // Sent at once instead of waiting for a full buffer, so the parent can refuse an oversized
        // sheet while the child has hardly begun with its cells.
        out.flush();
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                    ::_exit(1);
                std::uint8_t type = 0;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    type = XlsInt;
                    break;
                case FREEXL_CELL_DOUBLE:
                    type = XlsDouble;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_TIME:
                    type = XlsText;
                    break;
                // freexl gives this kind as text too. It has a tag of its own because the parent
                // cuts a midnight time from it.
                case FREEXL_CELL_DATETIME:
                    type = XlsDateTime;
                    break;
                // Empty cells and other kinds send nothing; the continue goes to the next column.
                default:
                    continue;
                }
                out.value(type);
                out.value(static_cast<std::uint32_t>(r + 1));
                out.value(static_cast<std::uint32_t>(c + 1));
                if (type == XlsInt)
                    out.value(static_cast<std::int32_t>(cell.value.int_value));
                else if (type == XlsDouble)
                    out.value(cell.value.double_value);
                else
                    out.text(cell.value.text_value);
            }
        }
    }
    out.value(XlsEnd);
    // Needed because _exit does not run the writer's destructor, and what is still in the buffer,
    // the end tag included, would be lost.
    out.flush();
    freexl_close(handle);
    ::_exit(0);
}

// Reads the child's records from the bytes as far as they have come: false
// when a value is not (yet) there; broken() when a text's length passes
// what a cell may hold.
class RecordReader
{
public:
    RecordReader(const QByteArray& data, qsizetype at) : m_data(data), m_pos(at) {}
    template <class T> bool value(T* v)
    {
        if (m_pos + static_cast<qsizetype>(sizeof(T)) > m_data.size())
            return false;
        std::memcpy(v, m_data.constData() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }
    bool text(QString* t)
    {
        std::uint32_t n = 0;
        if (!value(&n))
            return false;
        // A character takes at most four bytes in UTF-8. Without this bound, a damaged length
        // would have the parent collect data for a text that never completes.
        if (n > std::uint32_t(WorkbookMaxCellText) * 4) {
            m_broken = true;
            return false;
        }
        if (m_pos + static_cast<qsizetype>(n) > m_data.size())
            return false;
        *t = QString::fromUtf8(m_data.constData() + m_pos, n);
        m_pos += n;
        return true;
    }
    qsizetype pos() const { return m_pos; }
    bool broken() const { return m_broken; }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    bool m_broken = false;
};

// ---- .xls formula results -------------------------------------------------
//
// freexl leaves formula cells out, so their stored results are read here
// from the workbook stream: the compound file is walked to the "Workbook"
// (BIFF8) or "Book" (BIFF5) stream, and the sheet's FORMULA records give
// their cached results. Every offset is checked against the bytes held.

constexpr quint32 CfbEndOfChain = 0xFFFFFFFEu;

// Puts the value together from single bytes, low byte first, so neither the machine's byte order
// nor alignment matters: the bytes 34 12 give 0x1234. Outside the data v is left alone, which is
// why callers that ignore the return value set it to 0 first.
bool readU16(QByteArrayView d, qint64 at, quint16* v)
{
    if (at < 0 || at + 2 > d.size())
        return false;
    *v = quint16(quint8(d[at])) | quint16(quint8(d[at + 1])) << 8;
    return true;
}

bool readU32(QByteArrayView d, qint64 at, quint32* v)
{
    if (at < 0 || at + 4 > d.size())
        return false;
    *v = quint32(quint8(d[at])) | quint32(quint8(d[at + 1])) << 8 | quint32(quint8(d[at + 2])) << 16 |
         quint32(quint8(d[at + 3])) << 24;
    return true;
}

// Takes one stream out of a compound file, which is built like a small file system. A directory
// names the first sector of each stream, and m_fat names the sector that follows each sector. The
// object refers to the caller's bytes and does not copy them.
class CompoundFile
{
public:
    explicit CompoundFile(const QByteArray& data) : m_data(data) {}

    // The bytes of the stream of the first of the names that the file holds
    // (compared without regard to case); nothing when the file or the
    // stream cannot be read.
    std::optional<QByteArray> stream(const QStringList& names)
    {
        quint16 shift = 0, miniShift = 0;
        // Sectors may have 512 bytes (shift 9) or 4096 (shift 12). Mini sectors must have 64
        // (shift 6), the size that chain() works with.
        if (!readU16(m_data, 0x1E, &shift) || !readU16(m_data, 0x20, &miniShift) ||
            (shift != 9 && shift != 12) || miniShift != 6)
            return std::nullopt;
        m_sectorSize = qint64(1) << shift;
        // Also makes sure of the header fields read later: the last of them, the 109 table
        // entries, end at 0x4C + 4 * 109 = 512.
        if (m_data.size() < m_sectorSize)
            return std::nullopt;
        // Counts the sectors behind the header, with a short last one as a whole. A file of 1300
        // bytes in sectors of 512 has (788 + 511) / 512 = 2.
        m_sectors = (m_data.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize;
        if (!readFat())
            return std::nullopt;
        quint32 firstDir = 0, cutoff = 0, firstMiniFat = 0;
        if (!readU32(m_data, 0x30, &firstDir) || !readU32(m_data, 0x38, &cutoff) ||
            !readU32(m_data, 0x3C, &firstMiniFat))
            return std::nullopt;
        const std::optional<QByteArray> dir = chain(m_fat, firstDir, -1, false);
        if (!dir || dir->size() < 128)
            return std::nullopt;
        // The first directory entry is the root, whose start and size describe the mini stream.
        quint32 rootStart = 0, rootSize = 0;
        readU32(*dir, 0x74, &rootStart);
        readU32(*dir, 0x78, &rootSize);
        qint64 entry = -1;
        // The best position in names found so far. An earlier name wins whatever the order of the
        // directory, so Workbook is taken even if Book comes first.
        qsizetype rank = names.size();
        for (qint64 at = 0; at + 128 <= dir->size(); at += 128) {
            quint16 nameBytes = 0;
            readU16(*dir, at + 0x40, &nameBytes);
            const quint8 type = quint8((*dir)[at + 0x42]);
            if (type != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            QString name;
            // The length in bytes includes the closing zero. Book has 10 bytes, and i takes the
            // values 0, 2, 4 and 6.
            for (qint64 i = 0; i + 1 < nameBytes - 1; i += 2) {
                quint16 ch = 0;
                readU16(*dir, at + i, &ch);
                name += QChar(ch);
            }
            for (qsizetype i = 0; i < rank; ++i)
                if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
                    rank = i;
                    entry = at;
                }
        }
        if (entry >= 0) {
            const qint64 at = entry;
            quint32 start = 0, size = 0;
            readU32(*dir, at + 0x74, &start);
            readU32(*dir, at + 0x78, &size);
            if (size > quint64(MaxPartBytes) || size > quint64(m_data.size()))
                return std::nullopt;
            // From cutoff up, start is a sector of the file; below it, start is a 64-byte piece of
            // the mini stream with a table of its own.
            if (size >= cutoff)
                return chain(m_fat, start, size, false);
            // A small stream lives in the mini stream, which the root holds.
            const std::optional<QByteArray> miniFatBytes = chain(m_fat, firstMiniFat, -1, false);
            const std::optional<QByteArray> miniStream = chain(m_fat, rootStart, rootSize, false);
            if (!miniFatBytes || !miniStream)
                return std::nullopt;
            QList<quint32> miniFat;
            for (qint64 i = 0; i + 4 <= miniFatBytes->size(); i += 4) {
                quint32 v = 0;
                readU32(*miniFatBytes, i, &v);
                miniFat << v;
            }
            // Set before the call, because chain() reads from m_mini when its last argument is
            // true.
            m_mini = *miniStream;
            return chain(miniFat, start, size, true);
        }
        return std::nullopt;
    }

private:
    // Builds m_fat in two steps: first the list of the sectors that hold the table, then the table
    // from those sectors in order. The first 109 places of the list are in the header, the rest in
    // a chain of extra sectors.
    bool readFat()
    {
        quint32 fatSectors = 0, firstDifat = 0, difatSectors = 0;
        if (!readU32(m_data, 0x2C, &fatSectors) || !readU32(m_data, 0x44, &firstDifat) ||
            !readU32(m_data, 0x48, &difatSectors) || fatSectors > quint64(m_sectors))
            return false;
        QList<quint32> fatList;
        for (int i = 0; i < 109 && fatList.size() < qsizetype(fatSectors); ++i) {
            quint32 s = 0;
            readU32(m_data, 0x4C + 4 * i, &s);
            fatList << s;
        }
        quint32 next = firstDifat;
        // The last number in an extra sector names the next one, so a sector of 512 bytes holds
        // 127 entries and the link.
        const qint64 perSector = m_sectorSize / 4 - 1;
        for (quint32 n = 0; fatList.size() < qsizetype(fatSectors); ++n) {
            if (n >= difatSectors || next >= quint64(m_sectors))
                return false;
            const qint64 base = (qint64(next) + 1) * m_sectorSize;
            for (qint64 i = 0; i < perSector && fatList.size() < qsizetype(fatSectors); ++i) {
                quint32 s = 0;
                if (!readU32(m_data, base + 4 * i, &s))
                    return false;
                fatList << s;
            }
            if (!readU32(m_data, base + 4 * perSector, &next))
                return false;
        }
        for (quint32 s : std::as_const(fatList)) {
            if (s >= quint64(m_sectors))
                return false;
            // The header takes up the room of one sector, so sector 0 begins at m_sectorSize and
            // sector s at (s + 1) * m_sectorSize.
            const qint64 base = (qint64(s) + 1) * m_sectorSize;
            for (qint64 i = 0; i < m_sectorSize / 4; ++i) {
                quint32 v = 0;
                if (!readU32(m_data, base + 4 * i, &v))
                    v = CfbEndOfChain; // a short last sector
                m_fat << v;
            }
        }
        return true;
    }

    // The bytes of a chain: its sectors in order, cut to size (whole chain
    // when size is negative). Nothing on a broken or looping chain.
    std::optional<QByteArray> chain(const QList<quint32>& fat, quint32 start, qint64 size, bool mini)
    {
        const qint64 sectorSize = mini ? 64 : m_sectorSize;
        const QByteArray& from = mini ? m_mini : m_data;
        // The number of sectors there are. A chain that takes more steps than this has come back
        // on itself and is given up.
        const qint64 limit = mini ? m_mini.size() / 64 : m_sectors;
        QByteArray out;
        quint32 s = start;
        for (qint64 steps = 0; s != CfbEndOfChain; ++steps) {
            if (steps > limit || s >= quint64(limit) || s >= quint64(fat.size()))
                return std::nullopt;
            const qint64 base = mini ? qint64(s) * 64 : (qint64(s) + 1) * m_sectorSize;
            // The end of the file may cut the last sector short.
            const qint64 take = std::min(sectorSize, from.size() - base);
            if (take <= 0)
                return std::nullopt;
            out.append(from.constData() + base, take);
            if (size >= 0 && out.size() >= size)
                break;
            s = fat[s];
        }
        // A chain that ends before size is refused, and one that goes past it is cut. A size of
        // 1000 in sectors of 512 takes two sectors, 1024 bytes, and drops the last 24.
        if (size >= 0) {
            if (out.size() < size)
                return std::nullopt;
            out.truncate(size);
        }
        return out;
    }

    const QByteArray& m_data;
    QByteArray m_mini;
    qint64 m_sectorSize = 512;
    qint64 m_sectors = 0;
    QList<quint32> m_fat;
};

// Row and column count from 1, as in SheetBuilder. An empty text with unread false stands for a
// formula whose result is an empty text.
struct FormulaCell
{
    int row = 0;
    int column = 0;
    QString text;
    bool unread = false; // the workbook holds no result for it
};

// Steps through records made of a two-byte id, a two-byte length and that many bytes of data. The
// views handed out point into the stream, which has to stay unchanged while they are used.
class BiffRecords
{
public:
    explicit BiffRecords(const QByteArray& stream, qint64 at = 0) : m_s(stream), m_at(at) {}
    // The next record; false at the end or on a cut record.
    bool next(quint16* id, QByteArrayView* data)
    {
        quint16 length = 0;
        if (!readU16(m_s, m_at, id) || !readU16(m_s, m_at + 2, &length) || m_at + 4 + length > m_s.size())
            return false;
        *data = QByteArrayView(m_s.constData() + m_at + 4, length);
        m_at += 4 + length;
        return true;
    }
    bool peek(quint16* id) const { return readU16(m_s, m_at, id); }

private:
    const QByteArray& m_s;
    qint64 m_at;
};

QString error8Text(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#N/A");
    }
}

// Goes through the stream in two passes. The first collects the sheets, formats, code page and
// date system; the second starts at the sheet's offset and reads its formulas. The second needs
// the first complete, because a number's format decides whether it is shown as a date.
class XlsFormulaReader
{
public:
    explicit XlsFormulaReader(const QByteArray& file) : m_file(file) {}

    // The formula cells of the sheet (by name, else by its position among
    // the worksheets); false when the workbook stream cannot be read.
    bool read(const QString& sheetName, int sheetIndex, std::vector<FormulaCell>* cells)
    {
        CompoundFile cfb(m_file);
        const std::optional<QByteArray> stream =
            cfb.stream({QStringLiteral("Workbook"), QStringLiteral("Book")});
        if (!stream)
            return false;
        m_stream = *stream;
        BiffRecords records(m_stream);
        quint16 id = 0;
        QByteArrayView data;
        if (!records.next(&id, &data) || id != 0x0809 || !readU16(data, 0, &m_version) ||
            (m_version != 0x0600 && m_version != 0x0500))
            return false;
        struct Sheet
        {
            quint32 offset;
            QString name;
        };
        QList<Sheet> sheets;
        while (records.next(&id, &data) && id != 0x000A) {
            quint16 v = 0;
            if (id == 0x0085 && data.size() >= 8) { // BOUNDSHEET
                quint32 offset = 0;
                readU32(data, 0, &offset);
                const quint8 kind = quint8(data[5]);
                // Other kinds are left out of the list, so a position in it counts worksheets
                // only.
                if (kind != 0)
                    continue;
                qint64 at = 7;
                sheets << Sheet{offset, shortText(data, quint8(data[6]), &at)};
            } else if (id == 0x00E0 && readU16(data, 2, &v)) { // XF
                // Kept in the order of the records, since a formula names its format by position
                // in this list.
                if (m_xfFormats.size() < 100000)
                    m_xfFormats << v;
            } else if (id == 0x041E && readU16(data, 0, &v)) { // FORMAT
                qint64 at = 2;
                QString code;
                // BIFF8 has a two-byte count at 2 and the text from 4; BIFF5 has a one-byte count
                // at 2 and the text from 3.
                if (m_version == 0x0600) {
                    quint16 n = 0;
                    if (readU16(data, 2, &n)) {
                        at = 4;
                        code = unicodeText(data, n, &at);
                    }
                } else if (data.size() >= 3) {
                    at = 3;
                    code = shortText(data, quint8(data[2]), &at);
                }
                m_formats.insert(v, code);
            } else if (id == 0x0022 && readU16(data, 0, &v)) { // DATEMODE
                m_date1904 = v == 1;
            } else if (id == 0x0042 && readU16(data, 0, &v)) { // CODEPAGE
                m_codePage = v;
            }
        }
        // The name decides, and the first sheet with an equal name is taken. The position is used
        // only when no name is equal.
        qint64 offset = -1;
        for (const Sheet& s : std::as_const(sheets))
            if (s.name == sheetName) {
                offset = s.offset;
                break;
            }
        if (offset < 0 && sheetIndex >= 0 && sheetIndex < sheets.size())
            offset = sheets[sheetIndex].offset;
        if (offset < 0 || offset >= m_stream.size())
            return false;
        BiffRecords sheet(m_stream, offset);
        if (!sheet.next(&id, &data) || id != 0x0809)
            return false;
        while (sheet.next(&id, &data) && id != 0x000A) {
            // Twenty bytes cover the fields read below, so those reads need no check of their own.
            if (id != 0x0006 || data.size() < 20)
                continue;
            quint16 row = 0, column = 0, xf = 0, marker = 0;
            readU16(data, 0, &row);
            readU16(data, 2, &column);
            readU16(data, 4, &xf);
            readU16(data, 12, &marker);
            FormulaCell cell;
            cell.row = int(row) + 1;
            cell.column = int(column) + 1;
            // The result takes the bytes 6 to 13. A double with 0xFFFF in its last two bytes is
            // not a number, so that pattern is free to mark the other kinds: byte 6 then tells the
            // kind, and byte 8 holds a truth value or an error code.
            if (marker != 0xFFFF) {
                double value = 0;
                std::memcpy(&value, data.constData() + 6, sizeof value); // little-endian IEEE
                cell.text = numberText(value, xf);
                // numberText gives an empty text only for a value that is infinite or not a
                // number.
                cell.unread = cell.text.isEmpty();
            } else {
                switch (quint8(data[6])) {
                case 0: { // text: the STRING record after the formula's own
                    bool found = false;
                    quint16 nextId = 0;
                    QByteArrayView text;
                    while (sheet.peek(&nextId) &&
                           (nextId == 0x04BC || nextId == 0x0221 || nextId == 0x0236 || nextId == 0x0207)) {
                        sheet.next(&nextId, &text);
                        if (nextId == 0x0207) {
                            cell.text = stringRecord(text, sheet);
                            found = true;
                            break;
                        }
                    }
                    cell.unread = !found;
                    break;
                }
                case 1:
                    cell.text = quint8(data[8]) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    break;
                case 2:
                    cell.text = error8Text(quint8(data[8]));
                    break;
                case 3:
                    break; // an empty text
                default:
                    cell.unread = true;
                    break;
                }
            }
            if (cells->size() >= size_t(MaxCells))
                return false;
            cells->push_back(cell);
        }
        return true;
    }

private:
    QString codePageText(QByteArrayView bytes) const
    {
        // GB18030 includes the characters of code page 936. Bytes that do not decode, and texts in
        // another code page, are read as Latin-1, one character for each byte.
        if (m_codePage == 936) {
            if (const std::optional<QString> t = fromGb18030(bytes.toByteArray()))
                return *t;
        }
        return QString::fromLatin1(bytes);
    }

    // A BIFF8 text of n characters at *at: its flags byte, then one or two
    // bytes a character (rich runs and extensions skipped).
    QString unicodeText(QByteArrayView data, qint64 n, qint64* at) const
    {
        if (*at >= data.size())
            return QString();
        // Flag 0x01 means two bytes a character. The flags 0x08 and 0x04 announce a count of two
        // and of four bytes ahead of the characters, which must be passed over to reach the text.
        const quint8 flags = quint8(data[*at]);
        ++*at;
        if (flags & 0x08)
            *at += 2;
        if (flags & 0x04)
            *at += 4;
        return characters(data, n, flags & 0x01, at);
    }

    // Takes up to n characters and moves *at behind them; at the end of the data it stops and
    // returns what it has. In the narrow form the byte is the character's code, so 0x41 gives A.
    static QString characters(QByteArrayView data, qint64 n, bool wide, qint64* at)
    {
        QString text;
        for (qint64 i = 0; i < n; ++i) {
            if (wide) {
                quint16 ch = 0;
                if (!readU16(data, *at, &ch))
                    break;
                text += QChar(ch);
                *at += 2;
            } else {
                if (*at >= data.size())
                    break;
                text += QChar(quint8(data[*at]));
                *at += 1;
            }
        }
        return text;
    }

    // A sheet name or a BIFF5 format: BIFF8 has a flags byte first.
    QString shortText(QByteArrayView data, qint64 n, qint64* at) const
    {
        if (m_version == 0x0600)
            return unicodeText(data, n, at);
        if (*at >= data.size())
            return QString();
        const qint64 take = std::min<qint64>(n, data.size() - *at);
        const QString text = codePageText(data.sliced(*at, take));
        *at += take;
        return text;
    }

    // The STRING record's text, continued in CONTINUE records.
    QString stringRecord(QByteArrayView data, BiffRecords& records) const
    {
        quint16 n = 0;
        if (!readU16(data, 0, &n))
            return QString();
        if (m_version != 0x0600) {
            const qint64 take = std::max<qint64>(0, std::min<qint64>(n, data.size() - 2));
            return codePageText(data.sliced(2, take));
        }
        if (data.size() < 3)
            return QString();
        bool wide = quint8(data[2]) & 0x01;
        qint64 at = 3;
        QString text;
        for (;;) {
            // Only what this record holds is taken. With 10 characters wanted and 7 here, 3 are
            // left for the record that continues it.
            const qint64 room = wide ? (data.size() - at) / 2 : data.size() - at;
            const qint64 take = std::min<qint64>(room, n - text.size());
            text += characters(data, take, wide, &at);
            quint16 id = 0;
            if (text.size() >= n || !records.peek(&id) || id != 0x003C)
                break;
            records.next(&id, &data);
            if (data.isEmpty())
                break;
            // Each continuation begins with a flags byte of its own, so the text can change
            // between one and two bytes a character at the seam.
            wide = quint8(data[0]) & 0x01;
            at = 1;
        }
        return text;
    }

    // Follows the same rules as XlsxReader::cellText, so a value with the same format reads the
    // same from both kinds of workbook. A format position outside the list gives the plain number.
    QString numberText(double value, quint16 xf) const
    {
        if (!std::isfinite(value))
            return QString();
        if (xf < m_xfFormats.size()) {
            const quint16 format = m_xfFormats[xf];
            const auto custom = m_formats.constFind(format);
            const bool date = custom != m_formats.constEnd() ? IsDateFormatCode(*custom) : isBuiltInDateFormat(format);
            const bool timeOnly = custom != m_formats.constEnd() ? date && isTimeOnlyCode(*custom)
                                                                 : isBuiltInTimeOnly(format);
            if (date) {
                const QString text = WorkbookSerialDateText(value, m_date1904, timeOnly);
                if (!text.isEmpty())
                    return text;
            }
        }
        return WorkbookNumberText(value);
    }

    const QByteArray& m_file;
    QByteArray m_stream;
    quint16 m_version = 0;
    quint16 m_codePage = 1252;
    bool m_date1904 = false;
    QList<quint16> m_xfFormats;
    QHash<quint16, QString> m_formats;
};

// Lets the child read the workbook, takes its records until the end tag, and then adds the formula
// results from the file. One builder receives both, so they count against the same limits. The
// path is encoded before the fork because the child uses no Qt.
WorkbookResult readXls(const QString& path, int sheetIndex, const WorkbookProgress& progress = {})
{
    WorkbookResult result;
    const QByteArray local = QFile::encodeName(path);
    int fds[2];
    // The flag keeps both ends out of programs that another thread might start meanwhile. The
    // child starts no program and keeps its copies.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = QStringLiteral("no pipe for the xls reader");
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        result.error = QStringLiteral("no process for the xls reader");
        return result;
    }
    // Each side closes the end it does not use. If the parent kept its writing end, read() would
    // never report the end of the data.
    if (child == 0) {
        ::close(fds[0]);
        xlsChild(local.constData(), sheetIndex, fds[1]);
    }
    ::close(fds[1]);
    // The child's records are taken as they come, so the bytes held stay
    // those of one piece of the pipe.
    QByteArray data;
    // The first byte not yet taken. It moves only past whole records, so a record cut by the end
    // of a piece is read again from its tag when more bytes have come.
    qsizetype used = 0;
    SheetBuilder builder;
    bool done = false, refused = false, damaged = false;
    quint32 sheetRows = 0;
    // Takes the whole records in data; false when the reading must stop.
    auto take = [&]() -> bool {
        for (;;) {
            RecordReader in(data, used);
            std::uint8_t type = 0;
            if (!in.value(&type))
                return true;
            if (type == XlsEnd) {
                done = true;
                return false;
            }
            if (type == XlsName) {
                QString name;
                // Tells waiting from damage: a text that has not come completely returns true and
                // waits, while one with an impossible length sets damaged and returns false.
                if (!in.text(&name))
                    return !in.broken() || (damaged = true, false);
                result.sheetNames << name;
                used = in.pos();
                continue;
            }
            std::uint32_t row = 0, column = 0;
            if (!in.value(&row) || !in.value(&column))
                return true;
            if (type == XlsDimensions) {
                // Decided from the declared size before the first cell. Rows are tested first, so
                // a sheet past both limits is reported as Rows.
                used = in.pos();
                sheetRows = row;
                if (qint64(row) > MaxRows) {
                    result.limit = WorkbookLimit::Rows;
                } else if (qint64(row) * column > MaxCells) {
                    result.limit = WorkbookLimit::Cells;
                } else {
                    continue;
                }
                refused = true;
                return false;
            }
            QString text;
            if (type == XlsInt) {
                std::int32_t v = 0;
                if (!in.value(&v))
                    return true;
                text = QString::number(v);
            } else if (type == XlsDouble) {
                double v = 0;
                if (!in.value(&v))
                    return true;
                text = WorkbookNumberText(v);
            } else {
                if (!in.text(&text))
                    return !in.broken() || (damaged = true, false);
                // The ending has nine characters with its space: "2024-05-01 00:00:00" becomes
                // "2024-05-01".
                if (type == XlsDateTime && text.endsWith(QLatin1String(" 00:00:00")))
                    text.chop(9);
            }
            used = in.pos();
            // The column is tested before the cast to int. A refusal with a limit is the sheet's
            // size; one without is a place that makes no sense and counts as damage.
            if (column > static_cast<std::uint32_t>(MaxColumns) ||
                !builder.put(static_cast<int>(row), static_cast<int>(column), text)) {
                result.limit = builder.limit();
                if (result.limit != WorkbookLimit::None)
                    refused = true;
                else
                    damaged = true;
                return false;
            }
            // Stays at 999 at most, as the formula results are still to come. Row 50 of 200 gives
            // 250, and the last row gives 999.
            if (progress && sheetRows > 0)
                progress(int(std::min<qint64>(999, qint64(row) * 1000 / sheetRows)));
        }
    };
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        // One budget for the whole transfer and not for each read, so a child that keeps sending
        // small pieces is stopped too.
        const qint64 left = XlsSeconds * 1000LL - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        // A wait that ran out or was interrupted starts the next round, where the clock is asked
        // again.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (!take())
            break;
        // Taken bytes are dropped only past 1 MiB, so that the rest is not moved after each small
        // piece.
        if (used > 1024 * 1024) {
            data.remove(0, used);
            used = 0;
        }
    }
    ::close(fds[0]);
    // Without the end tag the child may still be working or blocked in a write, and the wait below
    // could last as long.
    if (!done)
        ::kill(child, SIGKILL);
    int status = 0;
    // The child has to be collected, or it would stay behind as a zombie. An interrupted wait is
    // repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    data.clear();
    // Asked before the exit status, because a refused child was killed and would otherwise look
    // like a crash.
    if (refused) {
        result.error = QStringLiteral("the sheet passes a limit");
        return result;
    }
    if (timedOut || damaged || !done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = timedOut ? QStringLiteral("the xls reader took too long")
                       : damaged ? QStringLiteral("the xls reader's output is damaged")
                                 : QStringLiteral("not a readable xls workbook");
        return result;
    }
    if (sheetIndex >= 0) {
        // The formula cells' results, which freexl does not give.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPartBytes) {
            result.error = QStringLiteral("the xls workbook cannot be read again for its formulas");
            return result;
        }
        const QByteArray bytes = file.readAll();
        std::vector<FormulaCell> formulas;
        XlsFormulaReader formulaReader(bytes);
        if (!formulaReader.read(result.sheetNames.value(sheetIndex), sheetIndex, &formulas)) {
            result.error = QStringLiteral("the formula results of the xls workbook cannot be read");
            return result;
        }
        // Formula cells often lie between cells put earlier. The builder notices the broken order
        // and sorts in take().
        for (const FormulaCell& f : formulas) {
            const bool ok = f.unread ? builder.markUnread(f.row, f.column) : builder.put(f.row, f.column, f.text);
            if (!ok) {
                result.limit = builder.limit();
                result.error = QStringLiteral("the sheet is too large");
                return result;
            }
        }
        result.sheet = builder.take();
    }
    result.ok = true;
    return result;
}

enum class Kind
{
    Unknown,
    Xlsx,
    Xls
};

// Goes by the first bytes and not by the file's extension. The callers pass eight, the length of
// the longer mark; an empty file is Unknown.
Kind kindOf(const QByteArray& head)
{
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return Kind::Xlsx;
    if (head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return Kind::Xls;
    return Kind::Unknown;
}

WorkbookResult readFile(const QString& path, int sheetIndex, const WorkbookProgress& progress = {})
{
    WorkbookResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("the file cannot be opened: ") + file.errorString();
        return result;
    }
    switch (kindOf(file.peek(8))) {
    case Kind::Xlsx: {
        XlsxReader reader(&file);
        return reader.read(sheetIndex, progress);
    }
    case Kind::Xls:
        // This route works from the path, since the child and the formula reader each open the
        // file themselves.
        file.close();
        return readXls(path, sheetIndex, progress);
    case Kind::Unknown:
        break;
    }
    result.error = QStringLiteral("neither an xlsx nor an xls workbook");
    return result;
}

} // namespace

bool Worksheet::formulaWithoutValue(int row, int column) const
{
    return !unreadFormulas.isEmpty() && unreadFormulas.contains(cellKey(row, column));
}

// Finds the text by a binary search among the entries of the row, which are ordered by column.
// Blank places have no entry; they give an empty text, as places outside the sheet do.
QString Worksheet::cell(int row, int column) const
{
    if (row < 1 || column < 1 || row > rowCount || column > columnCount ||
        std::size_t(row) >= m_rowStarts.size())
        return QString();
    const auto begin = m_entries.begin() + m_rowStarts[row - 1];
    const auto end = m_entries.begin() + m_rowStarts[row];
    const auto at = std::lower_bound(begin, end, column,
                                     [](const Entry& e, int c) { return int(e.column) < c; });
    if (at == end || int(at->column) != column)
        return QString();
    // Takes apart the offset that SheetBuilder::keep packed: the high bits choose the piece, the
    // low ones the start within it.
    const QString& piece = m_texts[at->offset >> TextPieceBits];
    return piece.mid(at->offset & ((1u << TextPieceBits) - 1), at->length);
}

// Adds a row behind those appended before. Rows and columns only go up here, so the entries need
// no sort. A text longer than a cell may hold is cut, and cells past MaxColumns are dropped, both
// without an error.
void Worksheet::appendRow(const QStringList& cells)
{
    // Counted even for a row without text, so blank rows keep their place. rowCount moves only
    // when a row with text is added.
    const int row = ++m_appended;
    const quint32 start = quint32(m_entries.size());
    for (int c = 0; c < cells.size() && c < MaxColumns; ++c) {
        const QString text = cells[c].left(WorkbookMaxCellText);
        if (text.isEmpty())
            continue;
        SheetBuilder::Text stored;
        SheetBuilder::keep(*this, text, &stored);
        m_entries.push_back(Entry{quint32(row), stored.offset, quint16(c + 1), stored.length});
        columnCount = std::max(columnCount, c + 1);
    }
    if (m_entries.size() == start)
        return;
    if (m_rowStarts.empty())
        m_rowStarts.push_back(0);
    // Rows without text before it begin and end where it begins.
    m_rowStarts.resize(std::size_t(row), start);
    // Closes the row with the end of its entries. One cell, then a blank row, then one cell again
    // give the slots 0, 1, 1, 2.
    m_rowStarts.push_back(quint32(m_entries.size()));
    rowCount = row;
}

WorkbookResult ReadWorkbookSheetNames(const QString& path)
{
    return readFile(path, -1);
}

WorkbookResult ReadWorkbookSheet(const QString& path, int sheetIndex, const WorkbookProgress& progress)
{
    // Refused here because further on a negative index means names only, and the call would
    // succeed without a sheet.
    if (sheetIndex < 0) {
        WorkbookResult result;
        result.error = QStringLiteral("no sheet at that position");
        return result;
    }
    return readFile(path, sheetIndex, progress);
}

// Chooses the reader as readFile does, but from bytes. An .xlsx is read from memory; an .xls needs
// a file, because freexl opens a path.
WorkbookResult ReadWorkbookData(const QByteArray& data, int sheetIndex)
{
    switch (kindOf(data.left(8))) {
    case Kind::Xlsx: {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        XlsxReader reader(&buffer);
        return reader.read(sheetIndex);
    }
    case Kind::Xls: {
        QTemporaryFile copy;
        // The child and the formula reader open the copy by name, so bytes still in the buffer
        // would be missing without the flush. The copy has to live until readXls returns, as the
        // file is deleted with the object.
        if (!copy.open() || copy.write(data) != data.size() || !copy.flush()) {
            WorkbookResult result;
            result.error = QStringLiteral("no temporary copy");
            return result;
        }
        return readXls(copy.fileName(), sheetIndex);
    }
    case Kind::Unknown:
        break;
    }
    WorkbookResult result;
    result.error = QStringLiteral("neither an xlsx nor an xls workbook");
    return result;
}

// Gives the message for the user, while the result's error holds the technical reason. None gives
// an empty text, so a failure without a limit has no message here.
QString WorkbookLimitText(WorkbookLimit limit)
{
    switch (limit) {
    case WorkbookLimit::CellText:
        return QStringLiteral("工作表中有单元格的文字超过%1个字符，超出了导入的限度，请修改后再导入！")
            .arg(WorkbookMaxCellText);
    case WorkbookLimit::SharedStrings:
        return QStringLiteral("工作簿中的文字总量超出了导入的限度，请拆分成几个工作簿后再导入！");
    case WorkbookLimit::Cells:
        return QStringLiteral("工作表的行数乘以列数超出了导入的限度（%1个单元格），请拆分成几个工作表后再导入！")
            .arg(WorkbookMaxCells);
    case WorkbookLimit::Rows:
        return QStringLiteral("工作表的行数超出了导入的限度（%1行），请拆分成几个工作表后再导入！")
            .arg(WorkbookMaxRows);
    case WorkbookLimit::None:
        break;
    }
    return QString();
}

QString WorkbookNumberText(double value)
{
    if (!std::isfinite(value))
        return QString();
    // Negative zero compares equal as well and so loses its sign.
    if (value == 0)
        return QStringLiteral("0");
    // Writes the shortest digits that read back as the same double, without an exponent: 0.1 stays
    // 0.1 and 1e15 becomes 1000000000000000.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // Zeros are cut only when there is a decimal point; otherwise 100 would become 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// Splits the serial into whole days and a fraction of a day: 45292.5 in the 1900 system gives
// 2024-01-01 12:00:00. Outside the range the text is empty, and the callers then show the plain
// number.
QString WorkbookSerialDateText(double serial, bool date1904, bool timeOnly)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return QString();
    double days = std::floor(serial);
    qint64 seconds = std::llround((serial - days) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at 0
    // seconds. Without the carry the time would wrap to midnight of the wrong day.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    // In the 1900 system a fraction below one day is taken for a time: 0.75 gives 18:00:00. In the
    // 1904 system day 0 is 1 January 1904, so the date is kept unless the format shows time only.
    if (timeOnly || (serial < 1 && !date1904 && seconds > 0))
        return time.toString(QStringLiteral("hh:mm:ss"));
    // In the 1900 system day 59 gives 1900-02-28, and days 60 and 61 both give 1900-03-01, since
    // the starting date moves back by one from day 61 on.
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(static_cast<qint64>(days));
    } else {
        // The 1900 system counts a 29 February 1900 that never was (day 60).
        if (days < 61)
            date = QDate(1899, 12, 31).addDays(static_cast<qint64>(days));
        else
            date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    }
    if (!date.isValid())
        return QString();
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("hh:mm:ss"));
}

// Strips the code to the characters that matter and looks for a letter of a date or time. The code
// 0.00" m" is left as 0.00 and is no date; [h]:mm becomes h:mm and is one.
bool IsDateFormatCode(const QString& code)
{
    // Quoted text, escaped characters and bracketed parts ([Red], [$-804],
    // but not the elapsed-time [h]) say nothing about dates.
    QString plain;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == QLatin1Char('"')) {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the rest is ignored, and what came before it decides.
            if (end < 0)
                break;
            i = end;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            // The character behind the mark is skipped with it, so an escaped d does not count as
            // a day.
            ++i;
        } else if (ch == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (inner == QLatin1String("h") || inner == QLatin1String("hh") ||
                inner == QLatin1String("m") || inner == QLatin1String("mm") ||
                inner == QLatin1String("s") || inner == QLatin1String("ss"))
                plain += inner;
            i = end;
        } else if (ch == QLatin1Char(';')) {
            break; // the first section decides
        } else {
            plain += ch.toLower();
        }
    }
    if (plain == QLatin1String("general"))
        return false;
    for (const QChar ch : std::as_const(plain))
        if (ch == QLatin1Char('y') || ch == QLatin1Char('m') || ch == QLatin1Char('d') ||
            ch == QLatin1Char('h') || ch == QLatin1Char('s') || ch == QChar(0x5e74) /* 年 */ ||
            ch == QChar(0x6708) /* 月 */ || ch == QChar(0x65e5) /* 日 */)
            return true;
    return false;
}

} // namespace kelvora
