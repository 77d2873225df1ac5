#include "core/gridexport.h"

#include "core/clock.h"
#include "core/messages.h"
#include "core/richtext.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelvora {

namespace {

// One cell as every writer sees it.
struct Cell
{
    enum Type
    {
        Blank,
        Label,
        Integer,
        Number
    };
    Type type = Blank;
    QString text;
    qint64 integer = 0;
    double number = 0;
};

Cell label(const QString& text)
{
    if (text.isEmpty())
        return {};
    Cell c;
    c.type = Cell::Label;
    c.text = text;
    return c;
}

Cell number(double value)
{
    Cell c;
    c.type = Cell::Number;
    c.number = value;
    return c;
}

QString dateText(const QVariant& value)
{
    QDateTime moment;
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        moment = value.toDateTime();
        break;
    default: {
        const QString text = value.toString().trimmed();
        moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!moment.isValid())
            moment = QDateTime::fromString(text, Qt::ISODate);
        if (!moment.isValid()) {
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : text;
        }
    }
    }
    if (!moment.isValid())
        return {};
    if (moment.time() == QTime(0, 0))
        return moment.toString(QStringLiteral("yyyy-MM-dd"));
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool isNumericType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

Cell dataCell(const GridColumn& column, const QVariant& value)
{
    if (column.serial && value.isValid() && !value.isNull()) {
        bool ok = false;
        Cell c;
        c.integer = value.toLongLong(&ok);
        c.type = ok ? Cell::Integer : Cell::Blank;
        return c;
    }
    if (column.fieldName.isEmpty() || !value.isValid() || value.isNull())
        return {};
    bool ok = false;
    switch (column.kind) {
    case GridFieldKind::Integer: {
        const qint64 i = value.toLongLong(&ok);
        if (ok) {
            Cell c;
            c.type = Cell::Integer;
            c.integer = i;
            return c;
        }
        const double d = value.toDouble(&ok);
        if (ok && std::isfinite(d))
            return number(d);
        break;
    }
    case GridFieldKind::Float:
    case GridFieldKind::Currency: {
        const double d = value.toDouble(&ok);
        if (ok && std::isfinite(d))
            return number(d);
        break;
    }
    case GridFieldKind::Date:
        return label(dateText(value));
    case GridFieldKind::Bool:
        return label(value.toBool() ? QStringLiteral("是") : QStringLiteral("否"));
    case GridFieldKind::Text:
        break;
    }
    return label(PlainTextOf(value.toString()));
}

Cell footerCell(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (isNumericType(value)) {
        const double d = value.toDouble();
        return std::isfinite(d) ? number(d) : Cell{};
    }
    return label(value.toString());
}

// A grid's visible columns and its rows, read one row at a time as a
// writer asks (the records, then the footer): nothing of the grid is
// copied beyond the row being written.
class RowReader
{
public:
    explicit RowReader(const GridSource& grid) : m_grid(grid)
    {
        for (int c = 0; c < grid.columnCount(); ++c) {
            const GridColumn column = grid.column(c);
            if (!column.visible)
                continue;
            m_columns << c;
            m_defs << column;
            Cell title;
            title.type = Cell::Label;
            title.text = column.title;
            m_titles << title;
        }
        m_records = grid.isOpen() ? grid.rowCount() : 0;
        m_footer = grid.hasFooter();
    }

    const QList<Cell>& titles() const { return m_titles; }
    // The records and the footer row.
    int rowCount() const { return m_records + (m_footer ? 1 : 0); }
    bool isFooter(int row) const { return m_footer && row == m_records; }
    // The cells of a row into cells (reused from row to row).
    void read(int row, QList<Cell>& cells) const
    {
        cells.resize(m_columns.size());
        if (isFooter(row)) {
            for (int i = 0; i < m_columns.size(); ++i)
                cells[i] = footerCell(m_grid.footerValue(m_columns[i]));
            return;
        }
        for (int i = 0; i < m_columns.size(); ++i)
            cells[i] = dataCell(m_defs[i], m_grid.cellValue(row, m_columns[i]));
    }

private:
    const GridSource& m_grid;
    QList<int> m_columns;
    QList<GridColumn> m_defs;
    QList<Cell> m_titles;
    int m_records = 0;
    bool m_footer = false;
};

// Bytes on their way to the device, written in pieces of some ten
// kilobytes; ok() tells whether every write went through.
class Sink
{
public:
    explicit Sink(QIODevice& out) : m_out(out) { m_buffer.reserve(Chunk + 4096); }
    ~Sink() { flush(); }
    QByteArray& buffer() { return m_buffer; }
    void filled()
    {
        if (m_buffer.size() >= Chunk)
            flush();
    }
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_ok && m_out.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.resize(0); // keeps the allocation for the next piece
    }
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr qsizetype Chunk = 64 * 1024;
    QIODevice& m_out;
    QByteArray m_buffer;
    bool m_ok = true;
};

// A number as the grid shows it: up to 15 significant digits, no exponent.
QString numberText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    const int digitsBefore =
        std::max(1, static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1);
    const int decimals = std::clamp(15 - digitsBefore, 0, 15);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString cellText(const Cell& cell)
{
    switch (cell.type) {
    case Cell::Blank:
        return {};
    case Cell::Label:
        return cell.text;
    case Cell::Integer:
        return QString::number(cell.integer);
    case Cell::Number:
        return numberText(cell.number);
    }
    return {};
}

// --- xls ---------------------------------------------------------------
//
// A BIFF8 workbook of one worksheet, in the "Workbook" stream of an OLE2
// compound file (the container spreadsheet programs and the import's reader
// expect). Texts are LABEL records with BIFF8 strings: one byte a character
// when every character is below U+0100, else UTF-16, so every character
// stays as it is.

constexpr quint16 BofId = 0x0809;
constexpr quint16 CodePageId = 0x0042;
constexpr quint16 Window1Id = 0x003D;
constexpr quint16 FontId = 0x0031;
constexpr quint16 XfId = 0x00E0;
constexpr quint16 StyleId = 0x0293;
constexpr quint16 BoundSheetId = 0x0085;
constexpr quint16 DimensionsId = 0x0200;
constexpr quint16 Window2Id = 0x023E;
constexpr quint16 LabelId = 0x0204;
constexpr quint16 RkId = 0x027E;
constexpr quint16 NumberId = 0x0203;
constexpr quint16 BlankId = 0x0201;
constexpr quint16 EofId = 0x000A;
constexpr int MaxLabelChars = 255;
constexpr int MaxXlsRows = 65536;
constexpr int MaxXlsColumns = 256;
constexpr qint64 RkMin = -(qint64(1) << 29);
constexpr qint64 RkMax = (qint64(1) << 29) - 1;
// The cells' format: the first cell XF, after the 15 style XFs.
constexpr quint16 CellXf = 15;

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void record(QByteArray& out, quint16 id, quint16 size)
{
    put16(out, id);
    put16(out, size);
}

// How many UTF-16 units of the text a LABEL keeps: at most 255, a
// surrogate pair not split.
qsizetype labelLength(const QString& text)
{
    if (text.size() <= MaxLabelChars)
        return text.size();
    qsizetype n = MaxLabelChars;
    if (text[n - 1].isHighSurrogate())
        --n;
    return n;
}

// A BIFF8 string without its length: the flags byte, then one byte a
// character when all are below U+0100, else UTF-16LE.
void putCharacters(QByteArray& out, const QChar* units, qsizetype n)
{
    bool wide = false;
    for (qsizetype i = 0; i < n && !wide; ++i)
        wide = units[i].unicode() > 0xFF;
    out.append(char(wide ? 1 : 0));
    const qsizetype at = out.size();
    out.resize(at + (wide ? 2 * n : n));
    char* p = out.data() + at;
    if (wide) {
        for (qsizetype i = 0; i < n; ++i) {
            qToLittleEndian<quint16>(units[i].unicode(), p);
            p += 2;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            *p++ = char(units[i].unicode());
    }
}

// Room for n more bytes at the end of out, the bytes to be written there.
char* grow(QByteArray& out, qsizetype n)
{
    const qsizetype at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

// A cell record's head: its id and size, the row, the column and the
// format, 10 bytes.
char* cellHead(char* p, quint16 id, quint16 size, quint16 row, quint16 col)
{
    qToLittleEndian(id, p);
    qToLittleEndian(size, p + 2);
    qToLittleEndian(row, p + 4);
    qToLittleEndian(col, p + 6);
    qToLittleEndian(CellXf, p + 8);
    return p + 10;
}

// Each record is written in place with one resize of the buffer: a cell is
// written for every value of an export, so appending field by field costs
// more than the values' own conversion.
void writeXlsCell(QByteArray& out, quint16 row, quint16 col, const Cell& cell)
{
    switch (cell.type) {
    case Cell::Blank:
        cellHead(grow(out, 10), BlankId, 6, row, col);
        return;
    case Cell::Label: {
        const qsizetype n = labelLength(cell.text);
        const QChar* units = cell.text.constData();
        bool wide = false;
        for (qsizetype i = 0; i < n && !wide; ++i)
            wide = units[i].unicode() > 0xFF;
        const qsizetype chars = wide ? 2 * n : n;
        char* p = cellHead(grow(out, 13 + chars), LabelId, quint16(9 + chars), row, col);
        qToLittleEndian(quint16(n), p);
        p[2] = char(wide ? 1 : 0);
        p += 3;
        if (wide) {
            for (qsizetype i = 0; i < n; ++i, p += 2)
                qToLittleEndian<quint16>(units[i].unicode(), p);
        } else {
            for (qsizetype i = 0; i < n; ++i)
                *p++ = char(units[i].unicode());
        }
        return;
    }
    case Cell::Integer:
        if (cell.integer >= RkMin && cell.integer <= RkMax) {
            char* p = cellHead(grow(out, 14), RkId, 10, row, col);
            qToLittleEndian(static_cast<quint32>(static_cast<qint32>(cell.integer) * 4 + 2), p);
            return;
        }
        // Beyond what an RK value holds: written as a double.
        qToLittleEndian(std::bit_cast<quint64>(static_cast<double>(cell.integer)),
                        cellHead(grow(out, 18), NumberId, 14, row, col));
        return;
    case Cell::Number:
        qToLittleEndian(std::bit_cast<quint64>(cell.number),
                        cellHead(grow(out, 18), NumberId, 14, row, col));
        return;
    }
}

void putBof(QByteArray& out, quint16 kind)
{
    record(out, BofId, 16);
    put16(out, 0x0600); // BIFF8
    put16(out, kind);   // 0x0005 workbook globals, 0x0010 worksheet
    put16(out, 0x0DBB); // build
    put16(out, 0x07CC); // year
    put32(out, 0);      // file history
    put32(out, 0x0006); // lowest version that reads it
}

// The workbook globals: one font (written five times, as readers expect
// font 4 to be skipped), the 15 style XFs and one cell XF, the Normal
// style and the sheets ("Sheet1", "Sheet2", ...). The first sheet's BOF
// follows at the globals' end; offsetAt receives, per sheet, where in the
// globals its stream offset is kept.
QByteArray xlsGlobals(int sheets = 1, QList<qsizetype>* offsetAt = nullptr)
{
    QByteArray g;
    putBof(g, 0x0005);
    record(g, CodePageId, 2);
    put16(g, 1200); // UTF-16
    record(g, Window1Id, 18);
    for (quint16 v : {quint16(0), quint16(0), quint16(0x3A5C), quint16(0x2328), quint16(0x0038), quint16(0),
                      quint16(0), quint16(1), quint16(0x0258)})
        put16(g, v);
    const QString fontName = QStringLiteral("宋体");
    for (int i = 0; i < 5; ++i) {
        const qsizetype head = g.size();
        record(g, FontId, 0);
        put16(g, 200);    // 10 points
        put16(g, 0);      // plain
        put16(g, 0x7FFF); // automatic colour
        put16(g, 400);    // normal weight
        put16(g, 0);      // no super- or subscript
        g.append(char(0)); // no underline
        g.append(char(0)); // family
        g.append(char(0x86)); // GB2312 character set
        g.append(char(0));
        g.append(char(fontName.size()));
        putCharacters(g, fontName.constData(), fontName.size());
        qToLittleEndian<quint16>(quint16(g.size() - head - 4), g.data() + head + 2);
    }
    for (int i = 0; i <= CellXf; ++i) {
        const bool style = i < CellXf;
        record(g, XfId, 20);
        put16(g, 0);                          // font
        put16(g, 0);                          // format: General
        put16(g, style ? 0xFFF5 : 0x0001);    // style XF / cell XF of style 0, locked
        g.append(char(0x20));                 // bottom aligned
        g.append(char(0));                    // rotation
        g.append(char(0));                    // indent
        g.append(char(style ? 0xF4 : 0x00));  // attributes of its own
        put32(g, 0);                          // no borders
        put32(g, 0);
        put16(g, 0x20C0);                     // pattern colours
    }
    record(g, StyleId, 4);
    put16(g, 0x8000); // built-in style of XF 0
    g.append(char(0)); // Normal
    g.append(char(0xFF));
    QList<qsizetype> offsets;
    for (int i = 1; i <= sheets; ++i) {
        const QString sheetName = QStringLiteral("Sheet%1").arg(i);
        record(g, BoundSheetId, quint16(4 + 2 + 2 + sheetName.size()));
        offsets << g.size();
        put32(g, 0);
        g.append(char(0)); // visible
        g.append(char(0)); // worksheet
        g.append(char(sheetName.size()));
        putCharacters(g, sheetName.constData(), sheetName.size());
    }
    record(g, EofId, 0);
    qToLittleEndian<quint32>(quint32(g.size()), g.data() + offsets.first());
    if (offsetAt)
        *offsetAt = offsets;
    return g;
}

// The compound file around the stream: 512-byte sectors, the header in
// front, the stream's sectors from sector 0 in one chain, then the FAT,
// the DIFAT sectors when the FAT has more than 109 sectors, and the
// directory (the root and "Workbook").
constexpr qint64 SectorSize = 512;
constexpr quint32 FreeSect = 0xFFFFFFFFu;
constexpr quint32 EndOfChain = 0xFFFFFFFEu;
constexpr quint32 FatSect = 0xFFFFFFFDu;
constexpr quint32 DifSect = 0xFFFFFFFCu;
constexpr quint32 NoStream = 0xFFFFFFFFu;
constexpr qint64 MiniStreamCutoff = 4096;

void directoryEntry(QByteArray& out, const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    const qsizetype at = out.size();
    out.resize(at + 128);
    char* p = out.data() + at;
    std::memset(p, 0, 128);
    for (qsizetype i = 0; i < name.size(); ++i)
        qToLittleEndian<quint16>(name[i].unicode(), p + 2 * i);
    qToLittleEndian<quint16>(quint16(name.isEmpty() ? 0 : 2 * (name.size() + 1)), p + 0x40);
    p[0x42] = char(type);
    p[0x43] = char(type == 0 ? 0 : 1); // black
    qToLittleEndian<quint32>(NoStream, p + 0x44);
    qToLittleEndian<quint32>(NoStream, p + 0x48);
    qToLittleEndian<quint32>(child, p + 0x4C);
    qToLittleEndian<quint32>(start, p + 0x74);
    qToLittleEndian<quint32>(size, p + 0x78);
}

// Ends the compound file whose stream of size bytes the sink has written
// after the header's place at headerAt; false when a write or seek fails.
bool finishCompoundFile(Sink& sink, QIODevice& out, qint64 headerAt, qint64 size)
{
    QByteArray& data = sink.buffer();
    qint64 written = size;
    // A stream under the cutoff would belong in the mini stream: it is
    // filled up with zeros behind the last EOF instead, as Excel does.
    if (written < MiniStreamCutoff) {
        data.append(QByteArray(MiniStreamCutoff - written, '\0'));
        written = MiniStreamCutoff;
    }
    if (written % SectorSize != 0)
        data.append(QByteArray(SectorSize - written % SectorSize, '\0'));
    sink.filled();
    const quint32 streamSectors = quint32((written + SectorSize - 1) / SectorSize);
    constexpr quint32 PerFat = SectorSize / 4;
    constexpr quint32 PerDifat = PerFat - 1;
    quint32 fat = 1, difat = 0;
    for (;;) {
        const quint32 total = streamSectors + fat + difat + 1;
        const quint32 needFat = (total + PerFat - 1) / PerFat;
        const quint32 needDifat = needFat > 109 ? (needFat - 109 + PerDifat - 1) / PerDifat : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    const quint32 fatStart = streamSectors;
    const quint32 difatStart = fatStart + fat;
    const quint32 dirSector = difatStart + difat;
    for (quint32 s = 0; s < fat * PerFat; ++s) {
        quint32 v = FreeSect;
        if (s + 1 < streamSectors)
            v = s + 1;
        else if (s + 1 == streamSectors || s == dirSector)
            v = EndOfChain;
        else if (s >= fatStart && s < difatStart)
            v = FatSect;
        else if (s >= difatStart && s < dirSector)
            v = DifSect;
        put32(data, v);
        sink.filled();
    }
    for (quint32 d = 0; d < difat; ++d) {
        for (quint32 i = 0; i < PerDifat; ++i) {
            const quint32 f = 109 + d * PerDifat + i;
            put32(data, f < fat ? fatStart + f : FreeSect);
        }
        put32(data, d + 1 < difat ? difatStart + d + 1 : EndOfChain);
        sink.filled();
    }
    directoryEntry(data, QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directoryEntry(data, QStringLiteral("Workbook"), 2, NoStream, 0, quint32(size < MiniStreamCutoff ? MiniStreamCutoff : size));
    directoryEntry(data, QString(), 0, NoStream, 0, 0);
    directoryEntry(data, QString(), 0, NoStream, 0, 0);
    if (!sink.finish())
        return false;

    QByteArray header;
    header.reserve(SectorSize);
    header += QByteArray::fromHex("d0cf11e0a1b11ae1");
    header += QByteArray(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9);
    put16(header, 6);
    header += QByteArray(6, '\0');
    put32(header, 0); // directory sectors (version 3: none counted)
    put32(header, fat);
    put32(header, dirSector);
    put32(header, 0);
    put32(header, quint32(MiniStreamCutoff));
    put32(header, EndOfChain); // no mini FAT
    put32(header, 0);
    put32(header, difat ? difatStart : EndOfChain);
    put32(header, difat);
    for (quint32 i = 0; i < 109; ++i)
        put32(header, i < fat ? fatStart + i : FreeSect);
    const qint64 end = out.pos();
    return out.seek(headerAt) && out.write(header) == header.size() && out.seek(end);
}

// --- rtf ---------------------------------------------------------------

QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('{') || ch == QLatin1Char('}')) {
            out += '\\';
            out += static_cast<char>(u);
        } else if (ch == QLatin1Char('\n')) {
            out += "\\line ";
        } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) {
            out += ' ';
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // UTF-16 units, signed as RTF writes them, with "?" for readers
            // that do not know \u.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
    return out;
}

// The text without control characters (tab and line ends stay), which a
// text file or web page cannot carry.
QString withoutControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            out += c;
    return out;
}

QString htmlText(const QString& text)
{
    QString out = withoutControls(text).toHtmlEscaped();
    out.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}


bool isNumeric(const Cell& cell)
{
    return cell.type == Cell::Integer || cell.type == Cell::Number;
}

} // namespace

QString XlsLimitProblem(const GridSource& grid)
{
    int columns = 0;
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.column(c).visible)
            ++columns;
    if (columns > MaxXlsColumns)
        return QStringLiteral("Excel文件最多可容纳%1列，当前数据有%2列，无法导出为Excel文件！"
                              "\n\n请隐藏部分列后再导出，或导出为其他格式的文件。")
            .arg(MaxXlsColumns)
            .arg(columns);
    const qint64 rows =
        qint64(grid.isOpen() ? grid.rowCount() : 0) + 1 + (grid.hasFooter() ? 1 : 0);
    if (rows > MaxXlsRows)
        return QStringLiteral("Excel文件最多可容纳%1行，当前数据需要%2行（含标题行和合计行），"
                              "无法导出为Excel文件！\n\n请缩小查询范围后分批导出，"
                              "或导出为其他格式的文件。")
            .arg(MaxXlsRows)
            .arg(rows);
    return {};
}

namespace {

// The workbook of WriteGridXls; with continued, the rows that one worksheet
// cannot hold go on further worksheets, each beginning with the titles.
bool writeXlsWorkbook(const GridSource& grid, QIODevice& out, bool continued)
{
    // The header is written last, in front of the stream.
    if (out.isSequential())
        return false;
    if (!continued && !XlsLimitProblem(grid).isEmpty())
        return false;
    const RowReader reader(grid);
    if (reader.titles().size() > MaxXlsColumns)
        return false;
    constexpr int RowsPerSheet = MaxXlsRows - 1; // below the titles
    const int sheets = std::max(1, (reader.rowCount() + RowsPerSheet - 1) / RowsPerSheet);
    const qint64 headerAt = out.pos();
    Sink sink(out);
    QByteArray& data = sink.buffer();
    data.append(QByteArray(SectorSize, '\0'));
    qint64 size = -data.size(); // the stream's bytes, counted as they pass
    auto filled = [&] {
        if (data.size() >= 64 * 1024) {
            size += data.size();
            sink.flush();
        }
    };
    QList<qsizetype> offsetAt;
    data += xlsGlobals(sheets, &offsetAt);
    // Where each sheet's BOF begins in the stream, patched into the globals
    // once the sheets are written.
    QList<quint32> sheetAt;
    QList<Cell> cells;
    for (int sheet = 0; sheet < sheets; ++sheet) {
        sheetAt << quint32(size + data.size());
        const int first = sheet * RowsPerSheet;
        const int rows = std::min(RowsPerSheet, reader.rowCount() - first);
        putBof(data, 0x0010);
        record(data, DimensionsId, 14);
        put32(data, 0);
        put32(data, quint32(rows + 1));
        put16(data, 0);
        put16(data, quint16(reader.titles().size()));
        put16(data, 0);
        for (int c = 0; c < reader.titles().size(); ++c)
            writeXlsCell(data, 0, static_cast<quint16>(c), reader.titles()[c]);
        for (int r = 0; r < rows; ++r) {
            reader.read(first + r, cells);
            for (int c = 0; c < cells.size(); ++c)
                writeXlsCell(data, static_cast<quint16>(r + 1), static_cast<quint16>(c), cells[c]);
            filled();
        }
        record(data, Window2Id, 18);
        // Only the first sheet is the selected one.
        for (quint16 v : {quint16(sheet == 0 ? 0x06B6 : 0x00B6), quint16(0), quint16(0), quint16(0x40),
                          quint16(0), quint16(0), quint16(0), quint16(0), quint16(0)})
            put16(data, v);
        record(data, EofId, 0);
        filled();
    }
    size += data.size();
    if (!finishCompoundFile(sink, out, headerAt, size))
        return false;
    if (sheets == 1)
        return true; // the globals named the one sheet's place already
    const qint64 end = out.pos();
    for (int sheet = 0; sheet < sheets; ++sheet) {
        char b[4];
        qToLittleEndian(sheetAt[sheet], b);
        if (!out.seek(headerAt + SectorSize + offsetAt[sheet]) || out.write(b, 4) != 4)
            return false;
    }
    return out.seek(end);
}

} // namespace

bool WriteGridXls(const GridSource& grid, QIODevice& out)
{
    return writeXlsWorkbook(grid, out, false);
}

bool WriteGridXlsContinued(const GridSource& grid, QIODevice& out)
{
    return writeXlsWorkbook(grid, out, true);
}

QStringList XlsCutCells(const GridSource& grid)
{
    QStringList cut;
    if (!grid.isOpen())
        return cut;
    const RowReader reader(grid);
    auto fits = [](const QString& text) { return labelLength(text) == text.size(); };
    for (int c = 0; c < reader.titles().size(); ++c)
        if (!fits(reader.titles()[c].text))
            cut << QStringLiteral("标题行第%1列").arg(c + 1);
    QList<Cell> cells;
    for (int r = 0; r < reader.rowCount(); ++r) {
        reader.read(r, cells);
        for (int c = 0; c < cells.size(); ++c)
            if (cells[c].type == Cell::Label && !fits(cells[c].text))
                cut << (reader.isFooter(r) ? QStringLiteral("合计行") : QStringLiteral("第%1行").arg(r + 1)) +
                           QStringLiteral("“") + reader.titles()[c].text + QStringLiteral("”（") +
                           QString::number(cells[c].text.size()) + QStringLiteral("个字）");
    }
    return cut;
}

bool WriteGridRtf(const GridSource& grid, QIODevice& out)
{
    const RowReader reader(grid);
    constexpr int CellWidth = 1800; // twips
    QByteArray rowHead = "\\trowd\\trgaph108\\trleft-108";
    for (int c = 0; c < reader.titles().size(); ++c)
        rowHead += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                   "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
                   QByteArray::number(CellWidth * (c + 1));
    rowHead += '\n';

    Sink sink(out);
    QByteArray& data = sink.buffer();
    data += "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
            "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n"
            "\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\n";
    auto writeRow = [&](const QList<Cell>& cells, bool bold) {
        data += rowHead;
        for (const Cell& cell : cells) {
            data += "\\pard\\intbl";
            data += isNumeric(cell) ? "\\qr" : "\\ql";
            data += "\\f0\\fs18";
            data += bold ? "\\b " : " ";
            data += rtfText(cellText(cell));
            data += bold ? "\\b0\\cell\n" : "\\cell\n";
        }
        data += "\\row\n";
        sink.filled();
    };
    writeRow(reader.titles(), true);
    QList<Cell> cells;
    for (int r = 0; r < reader.rowCount(); ++r) {
        reader.read(r, cells);
        writeRow(cells, reader.isFooter(r));
    }
    data += "\\pard\\par}\n";
    return sink.finish();
}

bool WriteGridText(const GridSource& grid, QIODevice& out)
{
    const RowReader reader(grid);
    Sink sink(out);
    QByteArray& data = sink.buffer();
    QString line;
    auto writeLine = [&](const QList<Cell>& cells) {
        line.clear();
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                line += QLatin1Char('\t');
            QString text = withoutControls(cellText(cells[c]));
            text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '));
            line += text;
        }
        line += QLatin1Char('\n');
        data += line.toUtf8();
        sink.filled();
    };
    writeLine(reader.titles());
    QList<Cell> cells;
    for (int r = 0; r < reader.rowCount(); ++r) {
        reader.read(r, cells);
        writeLine(cells);
    }
    return sink.finish();
}

bool WriteGridHtml(const GridSource& grid, QIODevice& out, const QString& title)
{
    const RowReader reader(grid);
    Sink sink(out);
    QByteArray& data = sink.buffer();
    // Text cells are marked as text (class "t": mso-number-format for
    // Excel, sdnum for LibreOffice), so a code such as "007" or "1e5"
    // stays as written when a spreadsheet opens the page.
    data += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>%1</title>\n"
                           "<style>\ntd.t { mso-number-format: \"\\@\"; }\n</style>\n"
                           "</head>\n<body>\n"
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n")
                .arg(htmlText(title.trimmed()))
                .toUtf8();
    QString line = QStringLiteral("<tr>");
    for (const Cell& cell : reader.titles())
        line += QStringLiteral("<th>") + htmlText(cell.text) + QStringLiteral("</th>");
    line += QStringLiteral("</tr>\n");
    data += line.toUtf8();
    QList<Cell> cells;
    for (int r = 0; r < reader.rowCount(); ++r) {
        reader.read(r, cells);
        const bool footer = reader.isFooter(r);
        line = QStringLiteral("<tr>");
        for (const Cell& cell : cells) {
            if (isNumeric(cell))
                line += QStringLiteral("<td align=\"right\">");
            else if (cell.type == Cell::Label)
                line += QStringLiteral("<td class=\"t\" sdnum=\"2052;0;@\">");
            else
                line += QStringLiteral("<td>");
            const QString text = htmlText(cellText(cell));
            line += footer && !text.isEmpty() ? QStringLiteral("<b>") + text + QStringLiteral("</b>")
                                              : text;
            line += QStringLiteral("</td>");
        }
        line += QStringLiteral("</tr>\n");
        data += line.toUtf8();
        sink.filled();
    }
    data += "</table>\n</body>\n</html>\n";
    return sink.finish();
}

bool WriteGridFile(const GridSource& grid, const QString& kind, const QString& path,
                   const QString& title)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    if (kind == QLatin1String("xls"))
        ok = WriteGridXls(grid, file);
    else if (kind == QLatin1String("xls-continued"))
        ok = WriteGridXlsContinued(grid, file);
    else if (kind == QLatin1String("rtf"))
        ok = WriteGridRtf(grid, file);
    else if (kind == QLatin1String("txt"))
        ok = WriteGridText(grid, file);
    else if (kind == QLatin1String("htm"))
        ok = WriteGridHtml(grid, file, title);
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

struct ExportKind
{
    const char* kind;
    const char16_t* filter;
    const char16_t* docName;
};

constexpr ExportKind ExportKinds[] = {
    {"xls", u"Excel文件 (*.xls)", u"Excel文件"},
    {"rtf", u"Word文件 (*.rtf)", u"Word文件"},
    {"txt", u"文本文件 (*.txt)", u"文本文件"},
    {"htm", u"网页文件 (*.htm)", u"网页文件"},
};

} // namespace

bool ExportGrid(const GridSource& grid, const QString& title, const QString& kind)
{
    if (!grid.isOpen() || grid.rowCount() == 0) {
        ApplicationMessageBox(QStringLiteral("当前数据为空，没有可进行数据导出的对象！"),
                              QStringLiteral("系统提示"), mb::Ok + mb::IconWarning);
        return false;
    }

    const ExportKind* chosen = nullptr;
    for (const ExportKind& k : ExportKinds)
        if (kind == QLatin1String(k.kind))
            chosen = &k;

    QString filter;
    QString defaultName;
    if (chosen) {
        filter = QString::fromUtf16(chosen->filter);
        defaultName = QStringLiteral("导出") + title.trimmed() + QStringLiteral("为") +
                      QString::fromUtf16(chosen->docName) + QLatin1Char('(') +
                      Clock::today().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(')');
    }
    if (chosen && kind == QLatin1String("xls")) {
        const QString problem = XlsLimitProblem(grid);
        if (!problem.isEmpty()) {
            ApplicationMessageBox(problem, QStringLiteral("系统提示"), mb::Ok + mb::IconWarning);
            return false;
        }
        const QStringList cut = XlsCutCells(grid);
        if (!cut.isEmpty()) {
            constexpr int Named = 10;
            QString cells = cut.mid(0, Named).join(QLatin1Char('\n'));
            if (cut.size() > Named)
                cells += QStringLiteral("\n……等%1个单元格").arg(cut.size());
            const QString question =
                QStringLiteral("Excel文件的一个单元格最多可容纳255个字符，"
                               "以下单元格的内容超出，导出后将被截断：\n\n") +
                cells +
                QStringLiteral("\n\n是否仍然导出为Excel文件？\n\n选择“否”可改为导出为其他格式的文件，"
                               "以保留完整内容。");
            if (ApplicationMessageBox(question, QStringLiteral("系统提示"),
                                      mb::YesNo + mb::IconWarning) != mb::IdYes)
                return false;
        }
    }
    QString name = messageSink().saveFileName(QStringLiteral("另存为:"), defaultName, filter);
    if (name.isEmpty() || !chosen)
        return false;

    const QString ext = QString::fromLatin1(chosen->kind);
    if (!name.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive))
        name += QLatin1Char('.') + ext;

    if (QFileInfo::exists(name)) {
        const QString question = QStringLiteral("有同名文件:\n\n\"") + name +
                                 QStringLiteral("\"\n\n已经存在,是否替换原有文件？");
        if (ApplicationMessageBox(question, QStringLiteral("操作确认"),
                                  mb::YesNo + mb::IconWarning) != mb::IdYes)
            return false;
    }

    if (!WriteGridFile(grid, ext, name, title)) {
        // Nothing was written: the file is replaced only by a whole export.
        const QFileInfo folder(QFileInfo(name).absolutePath());
        const QString why = !folder.isDir()
                                ? QStringLiteral("所选的文件夹不存在，请重新选择保存位置。")
                                : QStringLiteral("无法写入该文件，请确认对所选的文件夹有写入权限、"
                                                 "磁盘空间充足，并且文件没有被其他程序占用。");
        ApplicationMessageBox(QStringLiteral("文件导出失败!\n\n导出路径为：\"") + name +
                                  QStringLiteral("\"\n\n") + why,
                              QStringLiteral("系统提示"), mb::Ok + mb::IconWarning);
        return false;
    }

    const QString done = QStringLiteral("文件成功导出!\n\n导出路径为：\"") + name +
                         QStringLiteral("\"\n\n是否马上打开查看所导出的文件？");
    if (ApplicationMessageBox(done, QStringLiteral("操作确认"), mb::YesNo + mb::IconInformation) ==
        mb::IdYes)
        messageSink().openUrl(QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
    return true;
}

} // namespace kelvora
