#include "core/gridexport.h"

#include "core/clock.h"
#include "core/messages.h"
#include "core/textcodec.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>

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

// A grid reduced to its visible columns and the rows to write.
struct Table
{
    QList<Cell> titles;
    QList<QList<Cell>> rows; // records, then the footer
    bool hasFooter = false;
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
    return label(value.toString());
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

Table tableOf(const GridSource& grid)
{
    Table table;
    QList<int> columns;
    QList<GridColumn> defs;
    for (int c = 0; c < grid.columnCount(); ++c) {
        const GridColumn column = grid.column(c);
        if (!column.visible)
            continue;
        columns << c;
        defs << column;
        Cell title;
        title.type = Cell::Label;
        title.text = column.title;
        table.titles << title;
    }
    const int rows = grid.isOpen() ? grid.rowCount() : 0;
    table.rows.reserve(rows + 1);
    for (int r = 0; r < rows; ++r) {
        QList<Cell> row;
        row.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row << dataCell(defs[i], grid.cellValue(r, columns[i]));
        table.rows << row;
    }
    if (grid.hasFooter()) {
        QList<Cell> row;
        for (int c : columns)
            row << footerCell(grid.footerValue(c));
        table.rows << row;
        table.hasFooter = true;
    }
    return table;
}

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

constexpr quint16 BofId = 0x0809;
constexpr quint16 CodePageId = 0x0042;
constexpr quint16 LabelId = 0x0204;
constexpr quint16 RkId = 0x027E;
constexpr quint16 NumberId = 0x0203;
constexpr quint16 BlankId = 0x0201;
constexpr quint16 EofId = 0x000A;
constexpr int MaxLabelBytes = 255;
constexpr int MaxXlsRows = 65536;
constexpr int MaxXlsColumns = 256;
constexpr qint64 RkMin = -(qint64(1) << 29);
constexpr qint64 RkMax = (qint64(1) << 29) - 1;

class RecordWriter
{
public:
    explicit RecordWriter(QByteArray& out) : m_out(out) {}

    void record(quint16 id, const QByteArray& data)
    {
        u16(id);
        u16(static_cast<quint16>(data.size()));
        m_out += data;
    }

    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_out.append(b, 2);
    }

private:
    QByteArray& m_out;
};

QByteArray le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray le64(quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    return QByteArray(b, 8);
}

// GBK bytes of a cell text, a character without a GBK form written as "?".
QByteArray gbkBytes(const QString& text)
{
    if (auto whole = toGbk(text))
        return *whole;
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const auto part = toGbk(text.mid(i, len));
        out += part ? *part : QByteArray("?");
        i += len;
    }
    return out;
}

// Cuts GBK text to at most max bytes without splitting a character.
QByteArray cutGbk(const QByteArray& bytes, int max)
{
    if (bytes.size() <= max)
        return bytes;
    int end = 0;
    while (end < bytes.size()) {
        const int width = static_cast<unsigned char>(bytes[end]) >= 0x81 ? 2 : 1;
        if (end + width > max)
            break;
        end += width;
    }
    return bytes.left(end);
}

void writeXlsCell(RecordWriter& w, quint16 row, quint16 col, const Cell& cell)
{
    const QByteArray where = le16(row) + le16(col) + le16(0);
    switch (cell.type) {
    case Cell::Blank:
        w.record(BlankId, where);
        return;
    case Cell::Label: {
        const QByteArray bytes = cutGbk(gbkBytes(cell.text), MaxLabelBytes);
        w.record(LabelId, where + le16(static_cast<quint16>(bytes.size())) + bytes);
        return;
    }
    case Cell::Integer:
        if (cell.integer >= RkMin && cell.integer <= RkMax) {
            const auto rk = static_cast<quint32>(static_cast<qint32>(cell.integer) * 4 + 2);
            w.record(RkId, where + le32(rk));
            return;
        }
        // Beyond what an RK value holds: written as a double.
        w.record(NumberId, where + le64(std::bit_cast<quint64>(static_cast<double>(cell.integer))));
        return;
    case Cell::Number:
        w.record(NumberId, where + le64(std::bit_cast<quint64>(cell.number)));
        return;
    }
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

bool writeAll(QIODevice& out, const QByteArray& data)
{
    return out.write(data) == data.size();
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

bool WriteGridXls(const GridSource& grid, QIODevice& out)
{
    if (!XlsLimitProblem(grid).isEmpty())
        return false;
    const Table table = tableOf(grid);
    QByteArray data;
    RecordWriter w(data);
    w.record(BofId, le16(0) + le16(0x0010) + le16(0) + le16(0));
    w.record(CodePageId, le16(936));
    for (int c = 0; c < table.titles.size(); ++c)
        writeXlsCell(w, 0, static_cast<quint16>(c), table.titles[c]);
    for (int r = 0; r < table.rows.size(); ++r)
        for (int c = 0; c < table.rows[r].size(); ++c)
            writeXlsCell(w, static_cast<quint16>(r + 1), static_cast<quint16>(c), table.rows[r][c]);
    w.record(EofId, {});
    return writeAll(out, data);
}

bool WriteGridRtf(const GridSource& grid, QIODevice& out)
{
    const Table table = tableOf(grid);
    constexpr int CellWidth = 1800; // twips
    QByteArray rowHead = "\\trowd\\trgaph108\\trleft-108";
    for (int c = 0; c < table.titles.size(); ++c)
        rowHead += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                   "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
                   QByteArray::number(CellWidth * (c + 1));
    rowHead += '\n';

    QByteArray data = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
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
    };
    writeRow(table.titles, true);
    for (int r = 0; r < table.rows.size(); ++r)
        writeRow(table.rows[r], table.hasFooter && r == table.rows.size() - 1);
    data += "\\pard\\par}\n";
    return writeAll(out, data);
}

bool WriteGridText(const GridSource& grid, QIODevice& out)
{
    const Table table = tableOf(grid);
    auto line = [](const QList<Cell>& cells) {
        QStringList parts;
        for (const Cell& cell : cells) {
            QString text = withoutControls(cellText(cell));
            text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '));
            parts << text;
        }
        return parts.join(QLatin1Char('\t')).toUtf8() + '\n';
    };
    QByteArray data = line(table.titles);
    for (const QList<Cell>& row : table.rows)
        data += line(row);
    return writeAll(out, data);
}

bool WriteGridHtml(const GridSource& grid, QIODevice& out, const QString& title)
{
    const Table table = tableOf(grid);
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>%1</title>\n</head>\n<body>\n"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n")
                       .arg(htmlText(title.trimmed()));
    html += QStringLiteral("<tr>");
    for (const Cell& cell : table.titles)
        html += QStringLiteral("<th>") + htmlText(cell.text) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (int r = 0; r < table.rows.size(); ++r) {
        const bool footer = table.hasFooter && r == table.rows.size() - 1;
        html += QStringLiteral("<tr>");
        for (const Cell& cell : table.rows[r]) {
            html +=
                isNumeric(cell) ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
            const QString text = htmlText(cellText(cell));
            html += footer && !text.isEmpty()
                        ? QStringLiteral("<b>") + text + QStringLiteral("</b>")
                        : text;
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return writeAll(out, html.toUtf8());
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
