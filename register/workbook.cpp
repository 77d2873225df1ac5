#include "register/workbook.h"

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

namespace kelvora {

namespace {

// The limits of the formats themselves and of what one import may hold.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr qint64 MaxPartBytes = 512LL * 1024 * 1024;
constexpr qint64 MaxCells = 64LL * 1024 * 1024;
constexpr int MaxSheets = 4096;

struct Failure
{
    QString reason;
};

// Collects the cells of one sheet, bounded.
class SheetBuilder
{
public:
    bool put(int row, int column, const QString& text)
    {
        if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns)
            return false;
        if (text.isEmpty())
            return true;
        if (static_cast<int>(m_sheet.rows.size()) < row)
            m_sheet.rows.resize(row);
        QStringList& cells = m_sheet.rows[row - 1];
        if (cells.size() < column) {
            m_cells += column - cells.size();
            if (m_cells > MaxCells)
                return false;
            cells.resize(column);
        }
        cells[column - 1] = text;
        m_sheet.rowCount = std::max(m_sheet.rowCount, row);
        m_sheet.columnCount = std::max(m_sheet.columnCount, column);
        return true;
    }
    Worksheet take()
    {
        m_sheet.rows.resize(m_sheet.rowCount);
        return std::move(m_sheet);
    }

private:
    Worksheet m_sheet;
    qint64 m_cells = 0;
};

// ---- .xlsx --------------------------------------------------------------

std::optional<QByteArray> readPart(QuaZip& zip, const QString& name, QString* why)
{
    QString inZip = name;
    while (inZip.startsWith(QLatin1Char('/')))
        inZip.remove(0, 1);
    if (!zip.setCurrentFile(inZip, QuaZip::csInsensitive)) {
        *why = QStringLiteral("missing part ") + inZip;
        return std::nullopt;
    }
    QuaZipFileInfo64 info;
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
        data.append(buffer, n);
    }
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
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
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
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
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
    if (digits == 0 || r < 1)
        return false;
    *column = static_cast<int>(c);
    *row = static_cast<int>(r);
    return true;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool isBuiltInTimeOnly(int id)
{
    return (id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33 ||
           id == 55 || id == 56;
}

struct CellStyle
{
    bool date = false;
    bool timeOnly = false;
};

class XlsxReader
{
public:
    explicit XlsxReader(QIODevice* device) : m_zip(device) {}

    WorkbookResult read(int sheetIndex)
    {
        WorkbookResult result;
        if (!m_zip.open(QuaZip::mdUnzip)) {
            result.error = QStringLiteral("not a readable zip archive");
            return result;
        }
        QString why;
        if (!readWorkbook(&result.sheetNames, &why)) {
            result.error = why;
            return result;
        }
        if (sheetIndex < 0) {
            result.ok = true;
            return result;
        }
        if (sheetIndex >= m_sheetTargets.size()) {
            result.error = QStringLiteral("no sheet at that position");
            return result;
        }
        if (!readSharedStrings(&why) || !readStyles(&why)) {
            result.error = why;
            return result;
        }
        std::optional<Worksheet> sheet = readSheet(m_sheetTargets[sheetIndex], &why);
        if (!sheet) {
            result.error = why;
            return result;
        }
        result.sheet = std::move(*sheet);
        result.ok = true;
        return result;
    }

private:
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
                QString id;
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                if (names->size() >= MaxSheets) {
                    *why = QStringLiteral("too many sheets");
                    return false;
                }
                *names << a.value(QLatin1String("name")).toString();
                m_sheetTargets << targets.value(id);
            }
        }
        if (xml.hasError()) {
            *why = QStringLiteral("damaged workbook: ") + xml.errorString();
            return false;
        }
        return true;
    }

    bool readSharedStrings(QString* why)
    {
        const QString name = QStringLiteral("xl/sharedStrings.xml");
        if (!partExists(m_zip, name))
            return true;
        const std::optional<QByteArray> data = readPart(m_zip, name, why);
        if (!data)
            return false;
        QXmlStreamReader xml(*data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                m_strings << readStringItem(xml);
        }
        if (xml.hasError()) {
            *why = QStringLiteral("damaged shared strings: ") + xml.errorString();
            return false;
        }
        return true;
    }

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
                    if (custom.contains(id)) {
                        style.date = IsDateFormatCode(custom.value(id));
                        style.timeOnly = style.date && isTimeOnlyCode(custom.value(id));
                    } else {
                        style.date = isBuiltInDateFormat(id);
                        style.timeOnly = isBuiltInTimeOnly(id);
                    }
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

    static bool isTimeOnlyCode(const QString& code)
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

    QString cellText(const QString& type, const QString& value, const QString& inlineText,
                     int style) const
    {
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.trimmed().toInt(&ok);
            return ok && i >= 0 && i < m_strings.size() ? m_strings[i] : QString();
        }
        if (type == QLatin1String("inlineStr"))
            return inlineText;
        if (type == QLatin1String("str") || type == QLatin1String("e"))
            return value;
        if (type == QLatin1String("b"))
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == QLatin1String("d")) {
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
        if (style >= 0 && style < m_styles.size() && m_styles[style].date) {
            const QString text = WorkbookSerialDateText(number, m_date1904, m_styles[style].timeOnly);
            if (!text.isEmpty())
                return text;
        }
        return WorkbookNumberText(number);
    }

    std::optional<Worksheet> readSheet(const QString& part, QString* why)
    {
        if (part.isEmpty()) {
            *why = QStringLiteral("the sheet has no part");
            return std::nullopt;
        }
        const std::optional<QByteArray> data = readPart(m_zip, part, why);
        if (!data)
            return std::nullopt;
        SheetBuilder builder;
        QXmlStreamReader xml(*data);
        int row = 0;
        int column = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("row")) {
                bool ok = false;
                const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                row = ok ? r : row + 1;
                column = 0;
                if (row < 1 || row > MaxRows) {
                    *why = QStringLiteral("row out of range");
                    return std::nullopt;
                }
            } else if (xml.name() == QLatin1String("c")) {
                const auto a = xml.attributes();
                const QString ref = a.value(QLatin1String("r")).toString();
                int r = row, c = column + 1;
                if (!ref.isEmpty() && !parseReference(ref, &c, &r)) {
                    *why = QStringLiteral("bad cell reference");
                    return std::nullopt;
                }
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
                while (!xml.atEnd()) {
                    const auto token = xml.readNext();
                    if (token == QXmlStreamReader::StartElement) {
                        if (xml.name() == QLatin1String("v"))
                            value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                        else if (xml.name() == QLatin1String("is"))
                            inlineText = readStringItem(xml);
                        else if (xml.name() == QLatin1String("f"))
                            xml.skipCurrentElement();
                    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                        break;
                    }
                }
                if (!builder.put(r, c, cellText(type, value, inlineText, style))) {
                    *why = QStringLiteral("the sheet is too large");
                    return std::nullopt;
                }
            }
        }
        if (xml.hasError()) {
            *why = QStringLiteral("damaged sheet: ") + xml.errorString();
            return std::nullopt;
        }
        return builder.take();
    }

    QuaZip m_zip;
    bool m_date1904 = false;
    QStringList m_sheetTargets;
    QStringList m_strings;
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

enum XlsRecord : std::uint8_t
{
    XlsName = 1,
    XlsInt = 2,
    XlsDouble = 3,
    XlsText = 4,
    XlsDateTime = 5,
    XlsEnd = 9,
};

// The child's writer: plain system calls, no Qt.
class PipeWriter
{
public:
    explicit PipeWriter(int fd) : m_fd(fd) {}
    ~PipeWriter() { flush(); }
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
    template <class T> void value(T v) { bytes(&v, sizeof v); }
    void text(const char* t)
    {
        const std::uint32_t n = t ? static_cast<std::uint32_t>(std::strlen(t)) : 0;
        value(n);
        bytes(t, n);
    }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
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

[[noreturn]] void xlsChild(const char* path, int sheetIndex, int fd)
{
#if KELVORA_SANITIZED
    // Under the fuzzer a fault here is the child's own: the parent's run
    // must neither stop nor record it as its crash.
    __sanitizer_set_death_callback(nullptr);
#endif
    rlimit memory{XlsMemoryBytes, XlsMemoryBytes};
    ::setrlimit(RLIMIT_AS, &memory);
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
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK ||
            rows > static_cast<unsigned int>(MaxRows))
            ::_exit(1);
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
                case FREEXL_CELL_DATETIME:
                    type = XlsDateTime;
                    break;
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
    out.flush();
    freexl_close(handle);
    ::_exit(0);
}

// Reads the child's records from the bytes; false when they are malformed.
class RecordReader
{
public:
    explicit RecordReader(const QByteArray& data) : m_data(data) {}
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
        if (!value(&n) || m_pos + static_cast<qsizetype>(n) > m_data.size())
            return false;
        *t = QString::fromUtf8(m_data.constData() + m_pos, n);
        m_pos += n;
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

WorkbookResult readXls(const QString& path, int sheetIndex)
{
    WorkbookResult result;
    const QByteArray local = QFile::encodeName(path);
    int fds[2];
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
    if (child == 0) {
        ::close(fds[0]);
        xlsChild(local.constData(), sheetIndex, fds[1]);
    }
    ::close(fds[1]);
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false, tooLarge = false;
    char buffer[65536];
    for (;;) {
        const qint64 left = XlsSeconds * 1000LL - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (data.size() + n > MaxPartBytes) {
            tooLarge = true;
            break;
        }
        data.append(buffer, n);
    }
    ::close(fds[0]);
    if (timedOut || tooLarge)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || tooLarge || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = timedOut ? QStringLiteral("the xls reader took too long")
                       : tooLarge ? QStringLiteral("the sheet is too large")
                                  : QStringLiteral("not a readable xls workbook");
        return result;
    }
    RecordReader in(data);
    SheetBuilder builder;
    for (;;) {
        std::uint8_t type = 0;
        if (!in.value(&type)) {
            result.error = QStringLiteral("the xls reader's output is cut short");
            return result;
        }
        if (type == XlsEnd)
            break;
        if (type == XlsName) {
            QString name;
            if (!in.text(&name)) {
                result.error = QStringLiteral("the xls reader's output is damaged");
                return result;
            }
            result.sheetNames << name;
            continue;
        }
        std::uint32_t row = 0, column = 0;
        if (!in.value(&row) || !in.value(&column)) {
            result.error = QStringLiteral("the xls reader's output is damaged");
            return result;
        }
        QString text;
        bool ok = true;
        if (type == XlsInt) {
            std::int32_t v = 0;
            ok = in.value(&v);
            text = QString::number(v);
        } else if (type == XlsDouble) {
            double v = 0;
            ok = in.value(&v);
            text = WorkbookNumberText(v);
        } else {
            ok = in.text(&text);
            if (type == XlsDateTime && text.endsWith(QLatin1String(" 00:00:00")))
                text.chop(9);
        }
        if (!ok || row > static_cast<std::uint32_t>(MaxRows) || column > static_cast<std::uint32_t>(MaxColumns) ||
            !builder.put(static_cast<int>(row), static_cast<int>(column), text)) {
            result.error = QStringLiteral("the xls reader's output is damaged");
            return result;
        }
    }
    if (sheetIndex >= 0)
        result.sheet = builder.take();
    result.ok = true;
    return result;
}

enum class Kind
{
    Unknown,
    Xlsx,
    Xls
};

Kind kindOf(const QByteArray& head)
{
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return Kind::Xlsx;
    if (head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return Kind::Xls;
    return Kind::Unknown;
}

WorkbookResult readFile(const QString& path, int sheetIndex)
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
        return reader.read(sheetIndex);
    }
    case Kind::Xls:
        file.close();
        return readXls(path, sheetIndex);
    case Kind::Unknown:
        break;
    }
    result.error = QStringLiteral("neither an xlsx nor an xls workbook");
    return result;
}

} // namespace

QString Worksheet::cell(int row, int column) const
{
    if (row < 1 || column < 1 || row > static_cast<int>(rows.size()))
        return QString();
    const QStringList& cells = rows[row - 1];
    return column <= cells.size() ? cells[column - 1] : QString();
}

WorkbookResult ReadWorkbookSheetNames(const QString& path)
{
    return readFile(path, -1);
}

WorkbookResult ReadWorkbookSheet(const QString& path, int sheetIndex)
{
    if (sheetIndex < 0) {
        WorkbookResult result;
        result.error = QStringLiteral("no sheet at that position");
        return result;
    }
    return readFile(path, sheetIndex);
}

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

QString WorkbookNumberText(double value)
{
    if (!std::isfinite(value))
        return QString();
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString WorkbookSerialDateText(double serial, bool date1904, bool timeOnly)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return QString();
    double days = std::floor(serial);
    qint64 seconds = std::llround((serial - days) * 86400.0);
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    if (timeOnly || (serial < 1 && !date1904 && seconds > 0))
        return time.toString(QStringLiteral("hh:mm:ss"));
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

bool IsDateFormatCode(const QString& code)
{
    // Quoted text, escaped characters and bracketed parts ([Red], [$-804],
    // but not the elapsed-time [h]) say nothing about dates.
    QString plain;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == QLatin1Char('"')) {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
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
