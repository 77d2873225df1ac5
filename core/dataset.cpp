#include "core/dataset.h"

#include "core/bast.h"
#include "core/datamodule.h"
#include "core/numberlimits.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/transaction.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace kelvora {

// ---- DataSet::StoredRow -----------------------------------------------------
//
// A row is one malloc'd block:
//   quint16 columns, quint16 cells, quint8 wide, three bytes unused
//   quint64 bitmap[(columns + 63) / 64]: bit c set when column c holds a value
//   ends[cells]: where each cell's bytes end, quint16 (quint32 when wide)
//   quint8 tags[cells]
//   the cells' bytes in column order, from an even offset; a cell starts
//   where the one before it ends (UTF-16 text at the next even offset).
// Texts of Latin-1 characters keep one byte a character, other texts UTF-16;
// whole numbers take the fewest bytes that hold them, a date its day and
// millisecond as one 64-bit number, a boolean only its tag. Anything else is
// kept in QDataStream form.

namespace {

// A statement of a single row, through the dataset's batch statements when
// it has them on its connection.
bool InBatch(const PreparedStatements* statements, const QSqlDatabase& db)
{
    return statements && statements->database().connectionName() == db.connectionName();
}

QList<QSqlRecord> SelectRowsOf(PreparedStatements* statements, const QSqlDatabase& db,
                               const QString& sql, const QVariantList& values)
{
    return InBatch(statements, db) ? statements->select(sql, values) : SelectRows(db, sql, values);
}

QSqlQuery RunSqlOf(PreparedStatements* statements, const QSqlDatabase& db, const QString& sql,
                   const QVariantList& values)
{
    return InBatch(statements, db) ? statements->run(sql, values) : RunSql(db, sql, values);
}


enum CellTag : quint8
{
    NullCell = 0,
    Latin1Text,
    Utf16Text,
    Int8,
    Int16,
    Int32,
    Int64,
    Real,
    True,
    False,
    Moment, // Julian day * kMsecsPerDay + millisecond of the day, local time
    Bytes,
    Streamed,
};

constexpr qint64 kMsecsPerDay = 86400000;
constexpr qint64 kMaxMomentDay = 100000000000LL; // keeps day * kMsecsPerDay in range
constexpr int kHeaderBytes = 8;

bool isText(quint8 tag)
{
    return tag == Latin1Text || tag == Utf16Text;
}

bool isWhole(quint8 tag)
{
    return tag >= Int8 && tag <= Int64;
}

bool isNumeric(quint8 tag)
{
    return isWhole(tag) || tag == Real || tag == True || tag == False;
}

template <typename Cell> qint64 wholeOf(const Cell& c)
{
    switch (c.tag) {
    case Int8:
        return qint8(c.data[0]);
    case Int16: {
        qint16 v;
        std::memcpy(&v, c.data, sizeof v);
        return v;
    }
    case Int32: {
        qint32 v;
        std::memcpy(&v, c.data, sizeof v);
        return v;
    }
    default: {
        qint64 v;
        std::memcpy(&v, c.data, sizeof v);
        return v;
    }
    }
}

template <typename Cell> double realOf(const Cell& c)
{
    if (c.tag == Real) {
        double v;
        std::memcpy(&v, c.data, sizeof v);
        return v;
    }
    if (c.tag == True || c.tag == False)
        return c.tag == True ? 1 : 0;
    return double(wholeOf(c));
}

template <typename Cell> qint64 momentOf(const Cell& c)
{
    qint64 v;
    std::memcpy(&v, c.data, sizeof v);
    return v;
}

// A date-time as the store keeps it; false when it must be streamed (not
// local time, or out of range).
bool packMoment(const QDateTime& t, qint64* packed)
{
    if (!t.isValid() || t.timeSpec() != Qt::LocalTime)
        return false;
    const qint64 day = t.date().toJulianDay();
    if (day <= -kMaxMomentDay || day >= kMaxMomentDay)
        return false;
    *packed = day * kMsecsPerDay + t.time().msecsSinceStartOfDay();
    return true;
}

// The stored date form "yyyy-MM-dd HH:mm:ss" read straight into a moment.
bool packStoredDate(QStringView text, qint64* packed)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':')
        return false;
    bool ok = true;
    auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                ok = false;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const QDate d(number(0, 4), number(5, 2), number(8, 2));
    const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
    if (!ok || !d.isValid() || h > 23 || m > 59 || s > 59)
        return false;
    *packed = d.toJulianDay() * kMsecsPerDay + ((h * 60 + m) * 60 + s) * qint64(1000);
    return true;
}

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename Cell> int compareText(const Cell& a, const Cell& b)
{
    if (a.tag == Latin1Text && b.tag == Latin1Text) {
        const int common = std::min(a.size, b.size);
        const int c = common ? std::memcmp(a.data, b.data, size_t(common)) : 0;
        return c != 0 ? (c < 0 ? -1 : 1) : sign(a.size, b.size);
    }
    auto utf16 = [](const Cell& c) {
        return QStringView(reinterpret_cast<const char16_t*>(c.data), c.size / 2);
    };
    auto latin1 = [](const Cell& c) { return QLatin1String(c.data, c.size); };
    int c;
    if (a.tag == Utf16Text && b.tag == Utf16Text)
        c = utf16(a).compare(utf16(b));
    else if (a.tag == Utf16Text)
        c = utf16(a).compare(latin1(b));
    else
        c = -utf16(b).compare(latin1(a));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// Gathers the cells of one row (columns ascending) and packs them into a
// block of exactly their size. One builder serves every row of a load.
class DataSet::StoredRow::Builder
{
public:
    void start(int columns)
    {
        m_columns = columns;
        m_cells.clear();
        m_bytes.clear();
    }

    // The columns a row's block covers (0 for a row without cells).
    static int columnsOf(const StoredRow& row)
    {
        if (!row.m_block)
            return 0;
        quint16 header[2];
        std::memcpy(header, row.m_block, sizeof header);
        return header[0];
    }

    void add(int column, const QVariant& v)
    {
        if (v.isNull())
            return;
        switch (v.metaType().id()) {
        case QMetaType::QString:
            addText(column, get<QString>(v));
            return;
        case QMetaType::Bool:
            addRaw(column, get<bool>(v) ? True : False, nullptr, 0);
            return;
        case QMetaType::LongLong:
            addWhole(column, get<qlonglong>(v));
            return;
        case QMetaType::Double: {
            const double d = get<double>(v);
            addRaw(column, Real, reinterpret_cast<const char*>(&d), sizeof d);
            return;
        }
        case QMetaType::QDateTime: {
            qint64 packed = 0;
            if (packMoment(get<QDateTime>(v), &packed)) {
                addMoment(column, packed);
                return;
            }
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray& bytes = get<QByteArray>(v);
            addRaw(column, Bytes, bytes.constData(), int(bytes.size()));
            return;
        }
        default:
            break;
        }
        QByteArray streamed;
        QDataStream out(&streamed, QIODevice::WriteOnly);
        out << v;
        addRaw(column, Streamed, streamed.constData(), int(streamed.size()));
    }

    void addText(int column, QStringView text)
    {
        char16_t all = 0;
        for (const QChar c : text)
            all |= c.unicode();
        if (all < 0x100) {
            const size_t at = m_bytes.size();
            m_bytes.resize(at + size_t(text.size()));
            for (qsizetype i = 0; i < text.size(); ++i)
                m_bytes[at + size_t(i)] = char(text[i].unicode());
            pushCell(column, Latin1Text);
            return;
        }
        if (m_bytes.size() % 2)
            m_bytes.push_back(0);
        append(reinterpret_cast<const char*>(text.utf16()), int(text.size() * 2));
        pushCell(column, Utf16Text);
    }

    void addWhole(int column, qint64 n)
    {
        if (n >= std::numeric_limits<qint8>::min() && n <= std::numeric_limits<qint8>::max()) {
            const qint8 v = qint8(n);
            addRaw(column, Int8, reinterpret_cast<const char*>(&v), sizeof v);
        } else if (n >= std::numeric_limits<qint16>::min() &&
                   n <= std::numeric_limits<qint16>::max()) {
            const qint16 v = qint16(n);
            addRaw(column, Int16, reinterpret_cast<const char*>(&v), sizeof v);
        } else if (n >= std::numeric_limits<qint32>::min() &&
                   n <= std::numeric_limits<qint32>::max()) {
            const qint32 v = qint32(n);
            addRaw(column, Int32, reinterpret_cast<const char*>(&v), sizeof v);
        } else {
            addRaw(column, Int64, reinterpret_cast<const char*>(&n), sizeof n);
        }
    }

    void addMoment(int column, qint64 packed)
    {
        addRaw(column, Moment, reinterpret_cast<const char*>(&packed), sizeof packed);
    }

    // A cell as another row holds it.
    void addCell(int column, const Cell& c)
    {
        if (c.tag == NullCell)
            return;
        if (c.tag == Utf16Text && m_bytes.size() % 2)
            m_bytes.push_back(0);
        addRaw(column, c.tag, c.data, c.size);
    }

    StoredRow finish() const
    {
        StoredRow row;
        const int cells = int(m_cells.size());
        if (cells == 0)
            return row;
        const bool wide = m_bytes.size() > 0xFFFF;
        const size_t words = size_t(m_columns + 63) / 64;
        const size_t endBytes = size_t(cells) * (wide ? 4 : 2);
        size_t payload = kHeaderBytes + words * 8 + endBytes + size_t(cells);
        payload += payload % 2;
        char* block = static_cast<char*>(std::malloc(payload + m_bytes.size()));
        if (!block)
            throw std::bad_alloc();
        const quint16 header[2] = {quint16(m_columns), quint16(cells)};
        std::memcpy(block, header, sizeof header);
        block[4] = char(wide);
        block[5] = block[6] = block[7] = 0;
        auto* bits = reinterpret_cast<quint64*>(block + kHeaderBytes);
        std::fill(bits, bits + words, 0);
        char* ends = block + kHeaderBytes + words * 8;
        auto* tags = reinterpret_cast<quint8*>(ends + endBytes);
        for (int i = 0; i < cells; ++i) {
            const PendingCell& c = m_cells[size_t(i)];
            bits[c.column / 64] |= quint64(1) << (c.column % 64);
            if (wide)
                std::memcpy(ends + i * 4, &c.end, 4);
            else {
                const quint16 end = quint16(c.end);
                std::memcpy(ends + i * 2, &end, 2);
            }
            tags[i] = c.tag;
        }
        if (payload > kHeaderBytes + words * 8 + endBytes + size_t(cells))
            block[payload - 1] = 0;
        if (!m_bytes.empty())
            std::memcpy(block + payload, m_bytes.data(), m_bytes.size());
        row.m_block = block;
        return row;
    }

    // The one cell gathered since start (a NULL cell when none), pointing
    // into the builder's bytes until the next start.
    Cell onlyCell() const
    {
        if (m_cells.empty())
            return {};
        Cell c;
        c.tag = m_cells.front().tag;
        c.size = int(m_cells.front().end);
        c.data = m_bytes.data();
        return c;
    }

private:
    struct PendingCell
    {
        quint16 column;
        quint8 tag;
        quint32 end;
    };

    template <typename T> static const T& get(const QVariant& v)
    {
        return *static_cast<const T*>(v.constData());
    }

    void append(const char* data, int size)
    {
        if (size > 0)
            m_bytes.insert(m_bytes.end(), data, data + size);
    }

    void addRaw(int column, quint8 tag, const char* data, int size)
    {
        append(data, size);
        pushCell(column, tag);
    }

    void pushCell(int column, quint8 tag)
    {
        m_cells.push_back({quint16(column), tag, quint32(m_bytes.size())});
    }

    int m_columns = 0;
    std::vector<PendingCell> m_cells;
    std::vector<char> m_bytes;
};

DataSet::StoredRow::StoredRow(const StoredRow& other)
{
    *this = other;
}

DataSet::StoredRow& DataSet::StoredRow::operator=(const StoredRow& other)
{
    if (this == &other)
        return *this;
    if (!other.m_block) {
        std::free(m_block);
        m_block = nullptr;
        return *this;
    }
    // The block's size: the end of its last cell past the cells' start.
    quint16 header[2];
    std::memcpy(header, other.m_block, sizeof header);
    const bool wide = other.m_block[4] != 0;
    const size_t words = size_t(header[0] + 63) / 64;
    const size_t endBytes = size_t(header[1]) * (wide ? 4 : 2);
    size_t payload = kHeaderBytes + words * 8 + endBytes + header[1];
    payload += payload % 2;
    quint32 last = 0;
    const char* ends = other.m_block + kHeaderBytes + words * 8;
    if (wide)
        std::memcpy(&last, ends + (header[1] - 1) * 4, 4);
    else {
        quint16 end;
        std::memcpy(&end, ends + (header[1] - 1) * 2, 2);
        last = end;
    }
    char* block = static_cast<char*>(std::malloc(payload + last));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, other.m_block, payload + last);
    std::free(m_block);
    m_block = block;
    return *this;
}

DataSet::StoredRow& DataSet::StoredRow::operator=(StoredRow&& other) noexcept
{
    if (this != &other) {
        std::free(m_block);
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

DataSet::StoredRow::~StoredRow()
{
    std::free(m_block);
}

DataSet::StoredRow::Cell DataSet::StoredRow::cell(int column) const
{
    if (!m_block || column < 0)
        return {};
    quint16 header[2];
    std::memcpy(header, m_block, sizeof header);
    if (column >= header[0])
        return {};
    const auto* bits = reinterpret_cast<const quint64*>(m_block + kHeaderBytes);
    const int word = column / 64;
    const quint64 below = (quint64(1) << (column % 64)) - 1;
    if (!(bits[word] >> (column % 64) & 1))
        return {};
    int rank = std::popcount(bits[word] & below);
    for (int w = 0; w < word; ++w)
        rank += std::popcount(bits[w]);
    const bool wide = m_block[4] != 0;
    const int cells = header[1];
    const size_t words = size_t(header[0] + 63) / 64;
    const char* ends = m_block + kHeaderBytes + words * 8;
    const size_t endBytes = size_t(cells) * (wide ? 4 : 2);
    auto endOf = [&](int i) -> quint32 {
        if (wide) {
            quint32 e;
            std::memcpy(&e, ends + i * 4, 4);
            return e;
        }
        quint16 e;
        std::memcpy(&e, ends + i * 2, 2);
        return e;
    };
    size_t payload = kHeaderBytes + words * 8 + endBytes + size_t(cells);
    payload += payload % 2;
    Cell c;
    c.tag = quint8(ends[endBytes + size_t(rank)]);
    quint32 start = rank > 0 ? endOf(rank - 1) : 0;
    if (c.tag == Utf16Text)
        start += start % 2;
    c.data = m_block + payload + start;
    c.size = int(endOf(rank) - start);
    return c;
}

QVariant DataSet::StoredRow::decode(const Cell& c)
{
    switch (c.tag) {
    case NullCell:
        return {};
    case Latin1Text:
        return QString::fromLatin1(c.data, c.size);
    case Utf16Text:
        return QString(reinterpret_cast<const QChar*>(c.data), c.size / 2);
    case Int8:
    case Int16:
    case Int32:
    case Int64:
        return QVariant(qlonglong(wholeOf(c)));
    case Real:
        return realOf(c);
    case True:
        return true;
    case False:
        return false;
    case Moment: {
        const qint64 packed = momentOf(c);
        qint64 day = packed / kMsecsPerDay;
        qint64 ms = packed % kMsecsPerDay;
        if (ms < 0) {
            --day;
            ms += kMsecsPerDay;
        }
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    case Bytes:
        return QByteArray(c.data, c.size);
    default: {
        QVariant v;
        QDataStream in(QByteArray::fromRawData(c.data, c.size));
        in >> v;
        return v;
    }
    }
}

int DataSet::StoredRow::compare(const Cell& a, const Cell& b)
{
    if (a.tag == NullCell || b.tag == NullCell)
        return a.tag == b.tag ? 0 : (a.tag == NullCell ? -1 : 1);
    if (isText(a.tag) && isText(b.tag))
        return compareText(a, b);
    if (isWhole(a.tag) && isWhole(b.tag))
        return sign(wholeOf(a), wholeOf(b));
    if (isNumeric(a.tag) && isNumeric(b.tag)) {
        const double x = realOf(a), y = realOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.tag == Moment && b.tag == Moment)
        return sign(momentOf(a), momentOf(b));
    return compareValues(decode(a), decode(b));
}

template <class F> void DataSet::StoredRow::forEachCell(F&& f) const
{
    if (!m_block)
        return;
    quint16 header[2];
    std::memcpy(header, m_block, sizeof header);
    const bool wide = m_block[4] != 0;
    const int cells = header[1];
    const size_t words = size_t(header[0] + 63) / 64;
    const auto* bits = reinterpret_cast<const quint64*>(m_block + kHeaderBytes);
    const char* ends = m_block + kHeaderBytes + words * 8;
    const size_t endBytes = size_t(cells) * (wide ? 4 : 2);
    size_t payload = kHeaderBytes + words * 8 + endBytes + size_t(cells);
    payload += payload % 2;
    auto endOf = [&](int i) -> quint32 {
        if (wide) {
            quint32 e;
            std::memcpy(&e, ends + i * 4, 4);
            return e;
        }
        quint16 e;
        std::memcpy(&e, ends + i * 2, 2);
        return e;
    };
    int rank = 0;
    quint32 start = 0;
    for (size_t w = 0; w < words; ++w) {
        quint64 word = bits[w];
        while (word) {
            const int column = int(w * 64) + std::countr_zero(word);
            word &= word - 1;
            Cell c;
            c.tag = quint8(ends[endBytes + size_t(rank)]);
            quint32 from = start;
            if (c.tag == Utf16Text)
                from += from % 2;
            const quint32 end = endOf(rank);
            c.data = m_block + payload + from;
            c.size = int(end - from);
            f(column, c);
            start = end;
            ++rank;
        }
    }
}

DataSet::StoredRow DataSet::StoredRow::fromRow(const Row& row)
{
    Builder b;
    b.start(int(row.size()));
    for (int i = 0; i < row.size(); ++i)
        b.add(i, row[i]);
    return b.finish();
}

DataSet::Row DataSet::StoredRow::toRow(int columns) const
{
    Row row(columns);
    for (int i = 0; i < columns; ++i)
        row[i] = at(i);
    return row;
}

void DataSet::StoredRow::remap(const QVector<int>& newColumnOf)
{
    if (!m_block)
        return;
    QVector<std::pair<int, Cell>> cells;
    for (int i = 0; i < newColumnOf.size(); ++i)
        if (const Cell c = cell(i); c.tag != NullCell)
            cells.append({newColumnOf[i], c});
    std::sort(cells.begin(), cells.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Builder b;
    b.start(int(newColumnOf.size()));
    for (const auto& [column, c] : cells)
        b.addCell(column, c);
    *this = b.finish();
}

// ---- DataSet -------------------------------------------------------------

namespace {

// The kind of a column the schema catalogue does not list (a user-defined
// register column) from the type the database declares for it.
FieldKind KindOfDeclaredType(const QString& type)
{
    const QString t = type.trimmed().toLower();
    if (t.startsWith(QLatin1String("timestamp")) || t == QLatin1String("date"))
        return FieldKind::DateTime;
    if (t == QLatin1String("double precision"))
        return FieldKind::Float;
    if (t == QLatin1String("bytea") || t == QLatin1String("blob"))
        return FieldKind::Blob;
    if (t.startsWith(QLatin1String("character")))
        return FieldKind::Text;
    return SchemaCatalog::kindOfTypeWord(t);
}

// The names of a sort clause: "name ASC,other DESC", a name quoted when SQL
// must quote it, and whether it ascends. Unreadable parts are left out.
QList<QPair<QString, bool>> SortParts(const QString& clause)
{
    static const QRegularExpression part(
        QStringLiteral("^\\s*(\"(?:[^\"]|\"\")*\"|[^\\s\"]+)\\s*(\\w*)\\s*$"));
    // The entries end at the commas outside quotes: a quoted name may hold
    // a comma or a blank.
    QStringList texts{QString()};
    bool quoted = false;
    for (const QChar c : clause) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted)
            texts << QString();
        else
            texts.last() += c;
    }
    QList<QPair<QString, bool>> parts;
    for (const QString& text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        const auto m = part.match(text);
        if (!m.hasMatch())
            continue;
        parts << qMakePair(TBast::UnquoteIdentifier(m.captured(1)),
                           m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0);
    }
    return parts;
}

} // namespace


DataSetError::DataSetError(const QString& text, const QString& field)
    : std::runtime_error(text.toStdString()), m_text(text), m_field(field)
{
}

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::setConnection(const QSqlDatabase& db)
{
    m_db = db;
    m_hasDb = true;
}

QSqlDatabase DataSet::connection() const
{
    if (m_hasDb)
        return m_db;
    return DM ? DM->ADOConnection() : QSqlDatabase();
}

void DataSet::setCommandText(const QString& sql, const QVariantList& params)
{
    m_sql = sql;
    m_params = params;
}

void DataSet::setDisplayFormat(const QString& field, const QString& pattern)
{
    m_displayFormats.insert(field.toLower(), pattern);
    if (const int f = fieldIndex(field); f >= 0)
        m_fields[f].displayFormat = pattern;
}

void DataSet::setUpdateTable(const QString& table, const QString& keyField)
{
    m_table = table;
    m_key = keyField;
    m_tableGiven = !table.isEmpty();
    m_keyGiven = !keyField.isEmpty();
}

void DataSet::detectUpdateTable()
{
    if (!m_tableGiven) {
        // Only a statement over one table names it: with a join the table to
        // write is the caller's choice, never a guess.
        static const QRegularExpression join(
            QStringLiteral("\\bjoin\\b|\\bfrom\\s+[^\\s,;()]+(\\s+(as\\s+)?[^\\s,;()]+)?\\s*,"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([^\\s,;()]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        m_table = join.match(m_sql).hasMatch() ? QString() : from.match(m_sql).captured(1);
    }
    if (!m_keyGiven) {
        m_key.clear();
        if (const auto* t = SchemaCatalog::instance().table(m_table))
            m_key = t->key;
    }
}

void DataSet::detectKey()
{
    if (m_key.isEmpty()) {
        for (const QString& candidate : {QStringLiteral("sysid"), QStringLiteral("id")})
            if (hasField(candidate)) {
                m_key = candidate;
                break;
            }
    }
}

QVariant DataSet::normalize(const QVariant& value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (kind) {
    case FieldKind::Bool:
        if (value.metaType().id() == QMetaType::Bool)
            return value;
        return QVariant(value.toString().trimmed() != QLatin1String("0") &&
                        value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) !=
                            0 &&
                        !value.toString().trimmed().isEmpty());
    case FieldKind::DateTime: {
        const QDateTime t = TBast::ToDateTime(value);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldKind::Integer: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        return ok ? QVariant(n) : value;
    }
    case FieldKind::Float:
    case FieldKind::Money: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QVariant(d) : value;
    }
    case FieldKind::Blob:
        return value.toByteArray();
    case FieldKind::Text:
    case FieldKind::Memo:
        return value.toString();
    }
    return value;
}

bool DataSet::convertInput(const QVariant& value, FieldKind kind, QVariant* result)
{
    *result = QVariant();
    if (value.isNull() || !value.isValid())
        return true;
    const int type = value.metaType().id();
    const bool text = type == QMetaType::QString || type == QMetaType::QByteArray;
    const QString trimmed = text ? value.toString().trimmed() : QString();
    switch (kind) {
    case FieldKind::Integer: {
        if (text && trimmed.isEmpty())
            return true;
        bool ok = false;
        qlonglong n = text ? trimmed.toLongLong(&ok) : value.toLongLong(&ok);
        if (!ok || (type == QMetaType::Double && value.toDouble() != double(n))) {
            // A whole number written as a decimal ("12.0") still fits.
            const double d = text ? trimmed.toDouble(&ok) : value.toDouble(&ok);
            if (!ok || d != std::trunc(d) || std::abs(d) > 9.0e15)
                return false;
            n = qlonglong(d);
        }
        *result = n;
        return true;
    }
    case FieldKind::Float:
    case FieldKind::Money: {
        if (text && trimmed.isEmpty())
            return true;
        bool ok = false;
        const double d = text ? trimmed.toDouble(&ok) : value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        *result = d;
        return true;
    }
    case FieldKind::DateTime: {
        if (text && trimmed.isEmpty())
            return true;
        QDateTime t = TBast::ToDateTime(value);
        if (!t.isValid() && text) {
            for (const QString& form : {QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d")}) {
                const QDate d = QDate::fromString(trimmed, form);
                if (d.isValid()) {
                    t = QDateTime(d, QTime(0, 0));
                    break;
                }
            }
        }
        if (!t.isValid())
            return false;
        *result = t;
        return true;
    }
    case FieldKind::Bool:
    case FieldKind::Blob:
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    *result = normalize(value, kind);
    return true;
}

void DataSet::readTableColumns()
{
    m_columns.clear();
    m_limits.clear();
    m_columnOrder.clear();
    m_columnKinds.clear();
    if (isReadOnly())
        return;
    for (const auto& [name, type] : TableColumnTypes(connection(), m_table)) {
        m_columns.insert(name.toLower(), name);
        m_columnOrder << name;
        m_columnKinds.insert(name.toLower(), KindOfDeclaredType(type));
    }
    for (const ColumnLimit& c : TableColumnLimits(connection(), m_table)) {
        if (c.maxChars > 0)
            m_limits.insert(c.name.toLower(), c.maxChars);
    }
    m_numberLimits = TableNumberLimits(connection(), m_table);
}

QString DataSet::tableSql() const
{
    return TBast::IdentifierSql(m_table);
}

QString DataSet::columnSql(const QString& field) const
{
    // The table's own spelling, so a quoted name matches the created column.
    return TBast::IdentifierSql(m_columns.value(field.toLower(), field));
}

void DataSet::requireUpdateTable() const
{
    if (isReadOnly())
        throw DataSetError(QStringLiteral("数据集的语句连接了多个表，没有指定要保存的表，"
                                          "不能保存或删除记录。"));
}

void DataSet::open()
{
    close();
    m_partial.clear();
    m_wholeKeys.clear();
    detectUpdateTable();
    readTableColumns();
    m_goneColumns.clear();
    QVariantList values = m_params;
    const QVariantList link = masterValues();
    values << link;
    QSqlQuery query = RunSql(connection(), m_sql, values);
    m_linkValues = link;
    const QSqlRecord rec = query.record();
    m_fields.clear();
    const SchemaCatalog& catalog = SchemaCatalog::instance();
    for (int i = 0; i < rec.count(); ++i) {
        DataField f;
        f.name = rec.fieldName(i);
        if (const auto* col = catalog.column(m_table, f.name)) {
            f.name = col->name;
            f.kind = col->kind;
        } else if (const auto kind = m_columnKinds.constFind(f.name.toLower());
                   kind != m_columnKinds.cend()) {
            // A column of the table the shipped schema lacks (user-defined).
            f.name = m_columns.value(f.name.toLower());
            f.kind = kind.value();
        } else {
            switch (rec.field(i).metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                f.kind = FieldKind::Integer;
                break;
            case QMetaType::Double:
                f.kind = FieldKind::Float;
                break;
            case QMetaType::Bool:
                f.kind = FieldKind::Bool;
                break;
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                f.kind = FieldKind::DateTime;
                break;
            case QMetaType::QByteArray:
                f.kind = FieldKind::Blob;
                break;
            default:
                f.kind = FieldKind::Text;
            }
        }
        f.label = f.name;
        f.displayFormat = m_displayFormats.value(f.name.toLower());
        m_fields << f;
    }
    // The key may be spelt otherwise by the driver (lower case on PostgreSQL).
    if (const int k = fieldIndex(m_key); k >= 0)
        m_key = m_fields[k].name;
    else
        detectKey(); // the fields are known now: sysid or id

    // Each cell goes straight from the driver's value into the row's block:
    // texts without a copy, stored date texts read digit by digit, the rest
    // through normalize.
    const int n = int(m_fields.size());
    QVector<FieldKind> kinds(n);
    for (int i = 0; i < n; ++i)
        kinds[i] = m_fields[i].kind;
    StoredRow::Builder builder;
    std::optional<StallGuard> watch(std::in_place, connection());
    while (query.next()) {
        builder.start(n);
        for (int i = 0; i < n; ++i) {
            const QVariant v = query.value(i);
            if (v.isNull())
                continue;
            const bool isString = v.metaType().id() == QMetaType::QString;
            if (isString && (kinds[i] == FieldKind::Text || kinds[i] == FieldKind::Memo)) {
                builder.addText(i, *static_cast<const QString*>(v.constData()));
                continue;
            }
            qint64 moment = 0;
            if (isString && kinds[i] == FieldKind::DateTime &&
                packStoredDate(*static_cast<const QString*>(v.constData()), &moment)) {
                builder.addMoment(i, moment);
                continue;
            }
            builder.add(i, normalize(v, kinds[i]));
        }
        m_rows.append(builder.finish());
    }
    watch.reset();
    if (query.lastError().type() != QSqlError::NoError) {
        m_rows.clear();
        m_late.clear();
        CheckFetched(connection(), query, m_sql);
    }
    m_rows.squeeze();
    m_state = Browse;
    if (m_wholeRecords && !m_localOnly && keyIndex() >= 0) {
        QStringList missing;
        for (const QString& c : std::as_const(m_columnOrder))
            if (fieldIndex(c) < 0)
                missing << c;
        addTableFields(missing, true);
    }
    rebuildView();
    Q_EMIT afterOpen(this);
    Q_EMIT stateChanged(this);
}

void DataSet::close()
{
    if (m_state == Inactive)
        return;
    m_rows.clear();
    m_late.clear();
    m_lateFrom = std::numeric_limits<int>::max();
    m_view.clear();
    m_buffer.clear();
    m_editRow = -1;
    m_pos = -1;
    m_state = Inactive;
    Q_EMIT rowsReset(this);
    Q_EMIT stateChanged(this);
}

void DataSet::requery()
{
    const QVariant key = isActive() && !isEmpty() ? keyValueOf(rowOfPos(m_pos)) : QVariant();
    const DataFilter filter = m_filter;
    const QString sort = m_sort;
    open();
    m_filter = filter;
    m_sort = sort;
    rebuildView(key);
}

int DataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSet::setFieldOrder(const QList<int>& order)
{
    const int n = int(m_fields.size());
    if (order.size() != n)
        return;
    QVector<bool> seen(n, false);
    bool same = true;
    for (int i = 0; i < n; ++i) {
        const int from = order[i];
        if (from < 0 || from >= n || seen[from])
            return;
        seen[from] = true;
        same = same && from == i;
    }
    if (same)
        return;
    auto permute = [&](auto& list) {
        std::remove_reference_t<decltype(list)> moved;
        moved.reserve(n);
        for (int from : order)
            moved.append(std::move(list[from]));
        list = std::move(moved);
    };
    permute(m_fields);
    QVector<int> newColumnOf(n);
    for (int i = 0; i < n; ++i)
        newColumnOf[order[i]] = i;
    foldLate();
    for (StoredRow& row : m_rows)
        row.remap(newColumnOf);
    if (m_buffer.size() == n)
        permute(m_buffer);
    Q_EMIT rowsReset(this);
}

DataField* DataSet::fieldByName(const QString& name)
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

QVariant DataSet::value(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        return {};
    if (isEditing())
        return m_buffer[i];
    const int row = rowOfPos(m_pos);
    return row < 0 ? QVariant() : valueOfCell(row, i);
}

QString DataSet::text(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.metaType().id() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

bool DataSet::isBlank(const QString& name) const
{
    const QVariant v = value(name);
    return v.isNull() || text(name).trimmed().isEmpty();
}

void DataSet::setValue(const QString& name, const QVariant& v)
{
    int i = fieldIndex(name);
    // A value for a field the statement does not give and the table does not
    // hold would be lost without a word (a column name the driver spells
    // otherwise).
    const QString unknown = QStringLiteral("数据中没有“%1”这一项，它的值不能保存！").arg(name);
    if (i < 0 && !isTableColumn(name))
        throw DataSetError(unknown, name);
    if (m_state == Inactive)
        return;
    // A column of the table not held, or held only for whole rows, is read
    // first: the edit compares against the stored value.
    const bool partial = i >= 0 && m_partial.contains(name.toLower()) && m_state != Insert &&
                         !m_wholeKeys.contains(rowKeyText(isEditing() ? m_editRow : rowOfPos(m_pos)));
    if ((i < 0 && isTableColumn(name)) || partial) {
        fetchFields({name});
        i = fieldIndex(name);
    }
    if (i < 0)
        throw DataSetError(unknown, name);
    if (!isEditing()) {
        if (isEmpty())
            append();
        else
            edit();
    }
    if (!isEditing())
        return;
    const DataField& f = m_fields[i];
    QVariant normalized;
    if (!convertInput(v, f.kind, &normalized)) {
        const QString what = f.kind == FieldKind::DateTime  ? QStringLiteral("日期")
                             : f.kind == FieldKind::Integer ? QStringLiteral("整数")
                                                            : QStringLiteral("数值");
        throw DataSetError(QStringLiteral("%1：“%2”不是有效的%3，请重新输入！")
                               .arg(f.label.isEmpty() ? f.name : f.label, v.toString(), what),
                           f.name);
    }
    if (m_buffer[i] == normalized && m_buffer[i].isNull() == normalized.isNull())
        return;
    if (!m_localOnly && !normalized.isNull() &&
        (f.kind == FieldKind::Integer || f.kind == FieldKind::Float ||
         f.kind == FieldKind::Money)) {
        const auto limit = m_numberLimits.constFind(f.name.toLower());
        if (limit != m_numberLimits.cend() && isWritable(f.name) &&
            std::abs(normalized.toDouble()) > limit.value())
            throw DataSetError(DBErrorText(DbErrorClass::NumberOutOfRange, {},
                                           f.label.isEmpty() ? f.name : f.label),
                               f.name);
    }
    if (!m_localOnly && normalized.metaType().id() == QMetaType::QString) {
        // What a column of the table cannot hold whole is refused here, on
        // both kinds alike: SQLite would store it as it is (or cut it at a
        // NUL), PostgreSQL refuse it in its own words.
        const QString& text = *static_cast<const QString*>(normalized.constData());
        const QString caption = f.label.isEmpty() ? f.name : f.label;
        if (text.contains(QChar(0)))
            throw DataSetError(DBErrorText(DbErrorClass::NulInText, {}, caption), f.name);
        const int limit = m_limits.value(f.name.toLower());
        if (limit > 0 && isWritable(f.name) && TextChars(text) > limit)
            throw DataSetError(
                QStringLiteral("“%1”最多只能输入%2个字符，您输入了%3个字符，请核对！")
                    .arg(caption)
                    .arg(limit)
                    .arg(TextChars(text)),
                f.name);
    }
    m_buffer[i] = normalized;
    Q_EMIT fieldChanged(this, m_fields[i].name);
    Q_EMIT rowChanged(this, recNo());
}

void DataSet::setPos(int pos, bool notify)
{
    if (m_view.isEmpty())
        pos = -1;
    else
        pos = std::clamp(pos, 0, int(m_view.size()) - 1);
    if (m_wholeRecords && pos >= 0 && !isEditing())
        readWholeRowQuietly(m_view[pos]);
    const bool moved = pos != m_pos;
    m_pos = pos;
    if (notify && moved)
        Q_EMIT afterScroll(this);
}

void DataSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    Q_EMIT stateChanged(this);
}

void DataSet::first()
{
    if (isEditing() && !post())
        return;
    setPos(0);
}

void DataSet::prior()
{
    if (isEditing() && !post())
        return;
    setPos(m_pos - 1);
}

void DataSet::next()
{
    if (isEditing() && !post())
        return;
    setPos(m_pos + 1);
}

void DataSet::last()
{
    if (isEditing() && !post())
        return;
    setPos(int(m_view.size()) - 1);
}

void DataSet::moveTo(int no)
{
    if (isEditing() && !post())
        return;
    setPos(no - 1);
}

bool DataSet::locate(const QString& fieldName, const QVariant& v, Qt::CaseSensitivity cs)
{
    const int i = fieldIndex(fieldName);
    if (i < 0)
        return false;
    for (int p = 0; p < m_view.size(); ++p) {
        const QVariant cell = valueOfCell(m_view[p], i);
        const bool equal = (cell.isNull() && v.isNull()) ||
                           (!cell.isNull() && !v.isNull() &&
                            (cs == Qt::CaseInsensitive
                                 ? cell.toString().compare(v.toString(), Qt::CaseInsensitive) == 0
                                 : compareValues(cell, normalize(v, m_fields[i].kind)) == 0));
        if (equal) {
            if (isEditing() && !post())
                return false;
            setPos(p);
            return true;
        }
    }
    return false;
}

QVariant DataSet::valueAt(int no, int i) const
{
    if (i < 0 || i >= m_fields.size())
        return {};
    const int row = rowOfPos(no - 1);
    if (row < 0)
        return {};
    if (isEditing() && row == m_editRow)
        return m_buffer[i];
    return valueOfCell(row, i);
}

QVariant DataSet::valueAt(int no, const QString& fieldName) const
{
    return valueAt(no, fieldIndex(fieldName));
}

QVariant DataSet::keyValueOf(int row) const
{
    const int k = keyIndex();
    if (row < 0 || k < 0)
        return {};
    return m_rows[row].at(k);
}

void DataSet::append()
{
    if (m_state == Inactive)
        return;
    if (isEditing() && !post())
        return;
    m_buffer = Row(m_fields.size());
    // A detail row belongs to the master's current row.
    const QVariantList link = masterValues();
    for (int j = 0; j < link.size(); ++j)
        if (const int i = fieldIndex(m_detailFields.value(j)); i >= 0)
            m_buffer[i] = normalize(link[j], m_fields[i].kind);
    m_rows << StoredRow();
    m_editRow = int(m_rows.size()) - 1;
    m_view << m_editRow;
    Q_EMIT rowsReset(this);
    setState(Insert);
    setPos(int(m_view.size()) - 1);
    Q_EMIT newRecord(this);
}

void DataSet::edit()
{
    if (m_state != Browse || isEmpty())
        return;
    bool abort = false;
    Q_EMIT beforeEdit(this, &abort);
    if (abort)
        return;
    // The edit starts from the stored row, not from what was read earlier.
    refreshRow(rowOfPos(m_pos));
    m_editRow = rowOfPos(m_pos);
    m_buffer = heldRow(m_editRow);
    setState(Edit);
}

const DataSet::StoredRowStatement& DataSet::storedRowStatement()
{
    if (m_storedRowStatement && m_batchStatements)
        return *m_storedRowStatement;
    // The columns in the fields' order, each with the field it fills.
    StoredRowStatement made;
    QStringList columns;
    for (int i = 0; i < m_fields.size(); ++i)
        if (isTableColumn(m_fields[i].name)) {
            columns << columnSql(m_fields[i].name);
            made.fieldOf << i;
        }
    if (!columns.contains(columnSql(m_key))) {
        columns.prepend(columnSql(m_key));
        made.fieldOf.prepend(-1);
    }
    made.sql = QStringLiteral("select %1 from %2 where %3 = ?")
                   .arg(columns.join(QStringLiteral(", ")), tableSql(), columnSql(m_key));
    made.lockedSql = KindOf(connection()) == pPostgres ? made.sql + QStringLiteral(" for update")
                                                       : made.sql;
    m_storedRowStatement = std::move(made);
    return *m_storedRowStatement;
}

bool DataSet::readStoredColumns(const QVariant& key, bool lock, Row& values)
{
    const QSqlDatabase db = connection();
    for (int attempt = 0;; ++attempt) {
        const StoredRowStatement& statement = storedRowStatement();
        QList<QSqlRecord> rows;
        try {
            rows = SelectRowsOf(m_batchStatements, db, lock ? statement.lockedSql : statement.sql,
                                {key});
        } catch (const DbError&) {
            if (attempt > 0 || !columnsDropped())
                throw;
            continue;
        }
        if (rows.isEmpty())
            return false;
        const QSqlRecord& r = rows.first();
        const QVector<int>& fieldOf = statement.fieldOf;
        for (int j = 0; j < fieldOf.size() && j < r.count(); ++j)
            if (const int i = fieldOf[j]; i >= 0)
                values[i] = normalize(r.value(j), m_fields[i].kind);
        return true;
    }
}

bool DataSet::columnsDropped()
{
    if (isReadOnly() || m_localOnly || m_table.isEmpty())
        return false;
    QSet<QString> now;
    try {
        for (const QString& c : TableColumns(connection(), m_table))
            now.insert(c.toLower());
    } catch (const DbError&) {
        return false;
    }
    if (now.isEmpty())
        return false; // the table itself is gone: the statement's error says so
    QSet<QString> gone;
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it)
        if (!now.contains(it.key()))
            gone.insert(it.key());
    if (gone.isEmpty())
        return false;
    try {
        readTableColumns();
    } catch (const DbError&) {
        return false;
    }
    m_goneColumns.unite(gone);
    m_storedRowStatement.reset();
    return true;
}

void DataSet::refuseGoneFields(const QList<int>& fields, const QString& sql) const
{
    for (int i : fields) {
        if (i < 0 || i >= m_fields.size() || !m_goneColumns.contains(m_fields[i].name.toLower()))
            continue;
        // Left blank, the field loses nothing that could be written.
        if (m_buffer.value(i).isNull() || m_buffer.value(i).toString().isEmpty())
            continue;
        DbError e(ColumnGoneSqlError(), sql, KindOf(connection()));
        e.table = m_table;
        e.column = m_fields[i].name;
        e.caption = m_fields[i].label.isEmpty() ? m_fields[i].name : m_fields[i].label;
        throw e;
    }
}

bool DataSet::readStoredRow(const QVariant& key, Row& values)
{
    // Read to be written: nobody else changes it before this transaction ends.
    return readStoredColumns(key, Transactions::inWritePart(connection()), values);
}

void DataSet::refreshRow(int row)
{
    const int k = keyIndex();
    if (row < 0 || row >= m_rows.size() || k < 0 || isReadOnly() || m_localOnly)
        return;
    const QVariant key = keyValueOf(row);
    if (key.isNull())
        return;
    const bool writing = Transactions::inWritePart(connection());
    const Row held = heldRow(row);
    Row values = held;
    try {
        if (!readStoredRow(key, values)) {
            // Gone: inside a write the command stops here; otherwise the
            // post says so.
            if (writing)
                throw DbError(RowChangedSqlError(),
                              QStringLiteral("select * from ") + tableSql(), KindOf(connection()));
            return;
        }
    } catch (const DbError&) {
        if (writing)
            throw;
        return; // the row keeps what it holds; the post reads it again
    }
    const bool changed = values != held;
    storeRow(row, StoredRow::fromRow(values));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(key.toString());
    if (changed)
        if (const int p = int(m_view.indexOf(row)); p >= 0)
            Q_EMIT rowChanged(this, p + 1);
}

void DataSet::reloadRow(int row)
{
    const int k = keyIndex();
    if (k < 0 || m_buffer[k].isNull() || isReadOnly())
        return;
    if (!readStoredColumns(m_buffer[k], false, m_buffer))
        return;
    storeRow(row, StoredRow::fromRow(m_buffer));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(m_buffer[k].toString());
}

// Writes the edit buffer to the update table: an insert of the values
// given, or an update of the changed columns.
void DataSet::writeBuffer()
{
    const QSqlDatabase db = connection();
    const int k = keyIndex();
    QStringList names;
    QVariantList values;
    if (m_localOnly) {
        // Kept in memory only.
    } else if (m_state == Insert) {
        QList<int> written;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_buffer[i].isNull())
                continue;
            refuseGoneFields({i}, m_sql);
            if (!isWritable(m_fields[i].name))
                continue;
            names << columnSql(m_fields[i].name);
            values << m_buffer[i];
            written << i;
        }
        QString sql;
        if (names.isEmpty())
            sql = QStringLiteral("insert into %1 default values").arg(tableSql());
        else
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(tableSql(), names.join(QLatin1Char(',')),
                           QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        if (k >= 0)
            sql += QStringLiteral(" returning ") + columnSql(m_key);
        QSqlQuery q;
        try {
            q = RunSqlOf(m_batchStatements, db, sql, values);
        } catch (const DbError&) {
            // A column another program dropped meanwhile is named as such;
            // left blank, the row is written without it.
            if (!columnsDropped())
                throw;
            refuseGoneFields(written, sql);
            writeBuffer();
            return;
        }
        if (k >= 0 && q.next())
            m_buffer[k] = normalize(q.value(0), m_fields[k].kind);
    } else {
        const Row old = heldRow(m_editRow);
        const auto gone = [this](int i) {
            return m_goneColumns.contains(m_fields[i].name.toLower());
        };
        // The edit's own change: the columns it set to other values than
        // the row held when the edit began. A column another program
        // dropped meanwhile refuses a value typed into it.
        QList<int> own;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (i == k || (!gone(i) && !isWritable(m_fields[i].name)))
                continue;
            const bool same = old[i].isNull() == m_buffer[i].isNull() &&
                              (old[i].isNull() || old[i] == m_buffer[i]);
            if (same)
                continue;
            refuseGoneFields({i}, m_sql);
            if (!gone(i))
                own << i;
        }
        const auto setList = [&] {
            names.clear();
            values.clear();
            for (int i : std::as_const(own)) {
                names << columnSql(m_fields[i].name) + QStringLiteral(" = ?");
                values << m_buffer[i];
            }
        };
        setList();
        if (!names.isEmpty() && k >= 0 && !old[k].isNull()) {
            // Written on the stored row: read again by key inside the write
            // (locked on PostgreSQL, SQLite's writer transaction), the own
            // change applied to it; what another user changed meanwhile in
            // the other columns stays, and a row deleted meanwhile fails.
            std::optional<Savepoint> part;
            if (!Transactions::inWritePart(db))
                part.emplace(db);
            Row merged = m_buffer;
            if (!readStoredRow(old[k], merged))
                throw DbError(RowChangedSqlError(),
                              QStringLiteral("update ") + tableSql(), KindOf(db));
            // The read finds a column dropped since the open.
            refuseGoneFields(own, m_sql);
            own.removeIf(gone);
            setList();
            for (int i : std::as_const(own))
                merged[i] = m_buffer[i];
            if (!own.isEmpty()) {
                const QString sql = QStringLiteral("update %1 set %2 where %3 = ?")
                                        .arg(tableSql(), names.join(QStringLiteral(", ")),
                                             columnSql(m_key));
                values << old[k];
                int affected = 0;
                try {
                    affected = RunSqlOf(m_batchStatements, db, sql, values).numRowsAffected();
                } catch (const DbError&) {
                    if (columnsDropped())
                        refuseGoneFields(own, sql);
                    throw;
                }
                if (affected == 0)
                    throw DbError(RowChangedSqlError(), sql, KindOf(db));
            }
            if (part)
                part->commit();
            m_buffer = merged;
            m_bufferStored = true;
        } else if (!names.isEmpty()) {
            // A table without a key: the row is the one holding every old value.
            QStringList where;
            for (int i = 0; i < m_fields.size(); ++i) {
                if (!isWritable(m_fields[i].name) || m_fields[i].kind == FieldKind::Blob)
                    continue;
                if (old[i].isNull()) {
                    where << columnSql(m_fields[i].name) + QStringLiteral(" is null");
                } else {
                    where << columnSql(m_fields[i].name) + QStringLiteral(" = ?");
                    values << old[i];
                }
            }
            const QString sql = QStringLiteral("update %1 set %2 where %3")
                                    .arg(tableSql(), names.join(QStringLiteral(", ")),
                                         where.join(QStringLiteral(" and ")));
            // No row written: the row was deleted or its key changed meanwhile.
            if (RunSql(db, sql, values).numRowsAffected() == 0)
                throw DbError(RowChangedSqlError(), sql, KindOf(db));
        }
    }
}

bool DataSet::post()
{
    if (!isEditing())
        return true;
    // A read-only dataset refuses every write; an edit that changed nothing
    // writes nothing.
    if (!m_localOnly && isReadOnly() &&
        (m_state == Insert || heldRow(m_editRow) != m_buffer))
        requireUpdateTable();
    bool abort = false;
    Q_EMIT beforePost(this, &abort);
    if (abort)
        return false;
    m_bufferStored = false;
    try {
        writeBuffer();
    } catch (DbError& e) {
        // The field the error names, by the label the operator sees.
        if (e.caption.isEmpty() && !e.column.isEmpty())
            if (const int f = fieldIndex(e.column); f >= 0 && !m_fields[f].label.isEmpty())
                e.caption = m_fields[f].label;
        throw;
    }
    storeRow(m_editRow, StoredRow::fromRow(m_buffer));
    // An update read the stored row already; an insert reads it for the
    // database's defaults.
    if (m_bufferStored) {
        if (!m_partial.isEmpty())
            m_wholeKeys.insert(keyValueOf(m_editRow).toString());
    } else if (m_reloadAfterPost && !m_localOnly) {
        reloadRow(m_editRow);
    }
    const int editedRow = m_editRow;
    m_editRow = -1;
    setState(Browse);
    Q_EMIT afterPost(this);
    const int p = m_view.indexOf(editedRow);
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
    return true;
}

void DataSet::cancel()
{
    if (m_state == Insert) {
        // The inserted row is always the last one held.
        m_rows.removeLast();
        eraseLate(int(m_rows.size()));
        m_view.removeAll(m_editRow);
        m_editRow = -1;
        setState(Browse);
        setPos(std::min(m_pos, int(m_view.size()) - 1), false);
        Q_EMIT rowsReset(this);
        Q_EMIT afterScroll(this);
        return;
    }
    if (m_state == Edit) {
        m_editRow = -1;
        m_buffer.clear();
        setState(Browse);
        Q_EMIT rowChanged(this, recNo());
    }
}

void DataSet::remove()
{
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state != Browse && m_state != Edit)
        return;
    if (isEmpty())
        return;
    if (m_localOnly) {
        if (m_state == Edit)
            cancel();
        removeRows({recNo()});
        return;
    }
    requireUpdateTable();
    if (m_state == Edit)
        cancel();
    const int row = rowOfPos(m_pos);
    const QVariant key = keyValueOf(row);
    if (key.isNull())
        throw DbError(QSqlError(QStringLiteral("no key"),
                                QStringLiteral("the row has no key to delete by"),
                                QSqlError::StatementError),
                      m_sql, KindOf(connection()));
    const QString sql =
        QStringLiteral("delete from %1 where %2 = ?").arg(tableSql(), columnSql(m_key));
    if (RunSql(connection(), sql, {key}).numRowsAffected() == 0)
        throw DbError(RowChangedSqlError(), sql, KindOf(connection()));
    m_rows.removeAt(row);
    eraseLate(row);
    QVector<int> view;
    for (int r : m_view)
        if (r != row)
            view << (r > row ? r - 1 : r);
    m_view = view;
    const int pos = std::min(m_pos, int(m_view.size()) - 1);
    m_pos = -2; // force the scroll notice
    Q_EMIT rowsReset(this);
    setPos(pos);
}

void DataSet::appendRows(const QList<QVariantList>& rows)
{
    if (!m_localOnly)
        throw DataSetError(QStringLiteral("只有本地数据集可以成批增加记录。"));
    if (m_state == Inactive || rows.isEmpty())
        return;
    if (isEditing() && !post())
        return;
    // Every value is converted before any row is added: all or nothing.
    QList<StoredRow> added;
    added.reserve(rows.size());
    const int n = int(m_fields.size());
    Row row(n);
    for (const QVariantList& values : rows) {
        for (int i = 0; i < n; ++i) {
            const QVariant v = values.value(i);
            QVariant converted;
            if (!convertInput(v, m_fields[i].kind, &converted))
                throw DataSetError(m_fields[i].label + QStringLiteral("的值无效：") + v.toString(),
                                   m_fields[i].name);
            row[i] = converted;
        }
        added << StoredRow::fromRow(row);
    }
    const int first = int(m_rows.size());
    m_rows.append(added);
    for (int r = first; r < m_rows.size(); ++r)
        m_view << r;
    const int pos = int(m_view.indexOf(first));
    m_pos = -2; // force the scroll notice
    Q_EMIT rowsReset(this);
    setPos(pos);
}

void DataSet::removeRows(const QList<int>& recNos)
{
    if (!m_localOnly)
        throw DataSetError(QStringLiteral("只有本地数据集可以成批删除记录。"));
    if (m_state == Inactive || recNos.isEmpty())
        return;
    if (m_state == Insert)
        cancel();
    else if (m_state == Edit)
        cancel();
    QVector<bool> gone(m_rows.size(), false);
    bool any = false;
    for (int no : recNos) {
        const int row = rowOfPos(no - 1);
        if (row >= 0 && !gone[row]) {
            gone[row] = true;
            any = true;
        }
    }
    if (!any)
        return;
    // The rows left keep their order; the view follows their new indexes.
    foldLate();
    QVector<int> newIndex(m_rows.size(), -1);
    QList<StoredRow> kept;
    kept.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        if (gone[r])
            continue;
        newIndex[r] = int(kept.size());
        kept << std::move(m_rows[r]);
    }
    m_rows = std::move(kept);
    const int oldPos = m_pos;
    int removedBefore = 0;
    QVector<int> view;
    view.reserve(m_view.size());
    for (int p = 0; p < m_view.size(); ++p) {
        const int r = newIndex[m_view[p]];
        if (r >= 0)
            view << r;
        else if (p < oldPos)
            ++removedBefore;
    }
    m_view = view;
    const int pos = std::min(std::max(oldPos - removedBefore, 0), int(m_view.size()) - 1);
    m_pos = -2; // force the scroll notice
    Q_EMIT rowsReset(this);
    setPos(pos);
}

bool DataSet::fetchRecord(const QVariant& key)
{
    const int k = keyIndex();
    if (m_state != Browse || m_localOnly || isReadOnly() || k < 0 || key.isNull())
        return false;
    Row row(m_fields.size());
    if (!readStoredRow(key, row))
        return false;
    const QVariant stored = row[k];
    int held = -1;
    for (int i = 0; i < m_rows.size() && held < 0; ++i)
        if (m_rows[i].at(k) == stored)
            held = i;
    if (held >= 0)
        storeRow(held, StoredRow::fromRow(row));
    else
        m_rows.append(StoredRow::fromRow(row));
    if (!m_partial.isEmpty())
        m_wholeKeys.insert(stored.toString());
    rebuildView(stored);
    return true;
}

// ---- columns not held -------------------------------------------------------

DataField DataSet::tableField(const QString& column) const
{
    DataField f;
    if (const auto* col = SchemaCatalog::instance().column(m_table, column)) {
        f.name = col->name;
        f.kind = col->kind;
    } else {
        f.name = m_columns.value(column.toLower(), column);
        f.kind = m_columnKinds.value(column.toLower(), FieldKind::Text);
    }
    f.label = f.name;
    f.visible = false;
    f.displayFormat = m_displayFormats.value(f.name.toLower());
    return f;
}

void DataSet::addTableFields(const QStringList& columns, bool partial)
{
    if (columns.isEmpty())
        return;
    for (const QString& c : columns) {
        m_fields << tableField(c);
        if (partial)
            m_partial.insert(c.toLower());
    }
    if (partial)
        m_wholeKeys.clear(); // no row holds the new columns yet
    if (isEditing())
        m_buffer.resize(m_fields.size());
}

QString DataSet::rowKeyText(int row) const
{
    return row < 0 || row >= m_rows.size() ? QString() : keyValueOf(row).toString();
}

bool DataSet::selectListsOneTable(qsizetype* fromAt) const
{
    // "select <list> from <table> <rest>" over the update table alone, so that
    // another list before its "from" reads the same rows.
    if (m_tableGiven)
        return false;
    static const QRegularExpression head(QStringLiteral("^\\s*select\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression grouped(
        QStringLiteral("\\b(distinct|group\\s+by|having|union|intersect|except|join)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!head.match(m_sql).hasMatch() || grouped.match(m_sql).hasMatch())
        return false;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < m_sql.size(); ++i) {
        const QChar c = m_sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && i > 0 && m_sql[i - 1].isSpace() &&
                 m_sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0 &&
                 (i + 4 >= m_sql.size() || m_sql[i + 4].isSpace())) {
            *fromAt = i;
            return true;
        }
    }
    return false;
}

void DataSet::readFieldsForRows(const QList<int>& fields)
{
    const int k = keyIndex();
    const int n = int(fields.size());
    if (k < 0 || n == 0 || m_rows.isEmpty())
        return;
    // The held rows by key: whole numbers without decoding, else by text.
    bool whole = true;
    for (const StoredRow& row : std::as_const(m_rows)) {
        const quint8 tag = row.cell(k).tag;
        if (tag != NullCell && !isWhole(tag)) {
            whole = false;
            break;
        }
    }
    // The answer comes as a rule in the held rows' order: each key is first
    // compared with the row expected next, and only a miss builds the
    // lookup by key.
    QHash<qint64, int> rowOfWhole;
    QHash<QString, int> rowOfText;
    bool hashed = false;
    auto hashRows = [&] {
        for (int r = 0; r < m_rows.size(); ++r) {
            const StoredRow::Cell c = m_rows.at(r).cell(k);
            if (c.tag == NullCell)
                continue;
            if (whole)
                rowOfWhole.insert(wholeOf(c), r);
            else
                rowOfText.insert(StoredRow::decode(c).toString(), r);
        }
        hashed = true;
    };
    int expected = 0;
    auto rowOf = [&](const QVariant& key) {
        bool ok = true;
        const qint64 number = whole ? key.toLongLong(&ok) : 0;
        if (!ok)
            return -1;
        if (expected < m_rows.size()) {
            const StoredRow::Cell c = m_rows.at(expected).cell(k);
            if (c.tag != NullCell &&
                (whole ? wholeOf(c) == number
                       : StoredRow::decode(c).toString() == key.toString()))
                return expected++;
        }
        if (!hashed)
            hashRows();
        const int r = whole ? rowOfWhole.value(number, -1) : rowOfText.value(key.toString(), -1);
        if (r >= 0)
            expected = r + 1;
        return r;
    };
    // Columns behind all a row's block holds (the usual case: new fields)
    // go into the column store beside the rows as they are read, so no row
    // is copied; a row whose block covers a column read (read whole, or
    // written since) takes the values into its block after the read.
    const int columns = int(m_fields.size());
    const int lowest = *std::min_element(fields.begin(), fields.end());
    if (m_late.size() < size_t(columns))
        m_late.resize(size_t(columns));
    for (int f : fields)
        m_late[size_t(f)] = LateColumn();
    m_lateFrom = std::min(m_lateFrom, lowest);
    for (int f : fields)
        m_late[size_t(f)].entries.resize(size_t(m_rows.size()));
    QHash<int, Row> merged; // row -> the values read, for the rows whose block covers them
    std::vector<bool> seen(size_t(m_rows.size()), false);
    QVector<FieldKind> kinds(n);
    QStringList written{columnSql(m_key)};
    for (int c = 0; c < n; ++c) {
        kinds[c] = m_fields[fields[c]].kind;
        written << columnSql(m_fields[fields[c]].name);
    }
    const QSqlDatabase db = connection();
    StoredRow::Builder builder;
    auto take = [&](QSqlQuery& q, const QString& sql) {
        std::optional<StallGuard> watch(std::in_place, db);
        while (q.next()) {
            const int r = rowOf(q.value(0));
            if (r < 0)
                continue;
            seen[size_t(r)] = true;
            const bool beside = lowest >= StoredRow::Builder::columnsOf(m_rows[r]);
            const bool edited = isEditing() && r == m_editRow;
            Row* into = nullptr;
            if (!beside || edited) {
                into = &merged[r];
                into->resize(n);
            }
            for (int c = 0; c < n; ++c) {
                const QVariant v = q.value(c + 1);
                const bool text = kinds[c] == FieldKind::Text || kinds[c] == FieldKind::Memo;
                const bool isString = v.metaType().id() == QMetaType::QString;
                if (beside) {
                    builder.start(1);
                    if (text && isString)
                        builder.addText(0, *static_cast<const QString*>(v.constData()));
                    else
                        builder.add(0, normalize(v, kinds[c]));
                    m_late[size_t(fields[c])].set(r, builder.onlyCell());
                }
                if (into)
                    (*into)[c] = text && isString ? v : normalize(v, kinds[c]);
            }
        }
        watch.reset();
        CheckFetched(db, q, sql);
    };
    try {
        // Many rows: the statement again with these columns, one pass; the
        // rows it no longer gives (added or changed since) are read by key
        // below.
        qsizetype fromAt = 0;
        if (m_rows.size() > 256 && selectListsOneTable(&fromAt)) {
            const QString sql = QStringLiteral("select ") + written.join(QStringLiteral(", ")) +
                                QLatin1Char(' ') + m_sql.mid(fromAt);
            QSqlQuery q = RunSql(db, sql, m_params + m_linkValues);
            take(q, sql);
        }
        QVariantList keys;
        for (int r = 0; r < m_rows.size(); ++r)
            if (!seen[size_t(r)])
                if (const QVariant key = keyValueOf(r); !key.isNull())
                    keys << key;
        constexpr int Chunk = 500;
        for (qsizetype at = 0; at < keys.size(); at += Chunk) {
            const QVariantList part = keys.mid(at, Chunk);
            const QString sql =
                QStringLiteral("select %1 from %2 where %3 in (%4)")
                    .arg(written.join(QStringLiteral(", ")), tableSql(), columnSql(m_key),
                         QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            QSqlQuery q = RunSql(db, sql, part);
            take(q, sql);
        }
    } catch (...) {
        // Nothing read is kept: the fields go again (fetchFields).
        for (int f : fields)
            m_late[size_t(f)] = LateColumn();
        throw;
    }
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const int r = it.key();
        const Row& read = it.value();
        if (lowest < StoredRow::Builder::columnsOf(m_rows[r])) {
            Row values = heldRow(r);
            for (int c = 0; c < n; ++c)
                values[fields[c]] = read[c];
            storeRow(r, StoredRow::fromRow(values));
        }
        // The row being edited shows the values read where it holds none.
        if (isEditing() && r == m_editRow)
            for (int c = 0; c < n; ++c)
                if (m_buffer[fields[c]].isNull())
                    m_buffer[fields[c]] = read[c];
    }
}

DataSet::StoredRow::Cell DataSet::cellAt(int row, int field) const
{
    const StoredRow& stored = m_rows[row];
    if (field >= m_lateFrom && size_t(field) < m_late.size() &&
        field >= StoredRow::Builder::columnsOf(stored))
        return m_late[size_t(field)].cell(row);
    return stored.cell(field);
}

DataSet::Row DataSet::heldRow(int row) const
{
    Row values(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values[i] = valueOfCell(row, i);
    return values;
}

void DataSet::storeRow(int row, StoredRow&& stored)
{
    m_rows[row] = std::move(stored);
    for (LateColumn& column : m_late)
        if (size_t(row) < column.entries.size())
            column.entries[size_t(row)] = {};
}

void DataSet::eraseLate(int row)
{
    for (LateColumn& column : m_late)
        if (size_t(row) < column.entries.size())
            column.entries.erase(column.entries.begin() + row);
}

void DataSet::foldLate()
{
    if (m_late.empty())
        return;
    for (int r = 0; r < m_rows.size(); ++r) {
        const int held = StoredRow::Builder::columnsOf(m_rows[r]);
        bool any = false;
        for (size_t f = size_t(std::max(held, 0)); f < m_late.size() && !any; ++f)
            any = m_late[f].cell(r).tag != NullCell;
        if (any)
            m_rows[r] = StoredRow::fromRow(heldRow(r));
    }
    m_late.clear();
    m_lateFrom = std::numeric_limits<int>::max();
}

void DataSet::LateColumn::set(int row, const StoredRow::Cell& c)
{
    Entry& e = entries[size_t(row)];
    if (c.tag == NullCell) {
        e = {};
        return;
    }
    if (c.tag == Utf16Text && bytes.size() % 2)
        bytes.push_back(0);
    e.offset = quint32(bytes.size());
    e.size = quint32(c.size);
    e.tag = c.tag;
    bytes.insert(bytes.end(), c.data, c.data + c.size);
}

DataSet::StoredRow::Cell DataSet::LateColumn::cell(int row) const
{
    if (size_t(row) >= entries.size())
        return {};
    const Entry& e = entries[size_t(row)];
    StoredRow::Cell c;
    if (e.tag == NullCell)
        return c;
    c.tag = e.tag;
    c.data = bytes.data() + e.offset;
    c.size = int(e.size);
    return c;
}

void DataSet::fetchFields(const QStringList& names)
{
    if (m_state == Inactive || m_localOnly || isReadOnly() || keyIndex() < 0)
        return;
    QStringList added;
    QList<int> partial;
    for (const QString& name : names) {
        const QString lower = name.trimmed().toLower();
        if (!m_columns.contains(lower))
            continue;
        const int i = fieldIndex(lower);
        if (i < 0) {
            if (!added.contains(m_columns.value(lower), Qt::CaseInsensitive))
                added << m_columns.value(lower);
        } else if (m_partial.contains(lower) && !partial.contains(i)) {
            partial << i;
        }
    }
    if (added.isEmpty() && partial.isEmpty())
        return;
    // The values are read before anything changes: a failed read leaves the
    // dataset as it was.
    const int first = int(m_fields.size());
    const QList<DataField> before = m_fields;
    addTableFields(added, false);
    QList<int> fields = partial;
    for (int i = first; i < m_fields.size(); ++i)
        fields << i;
    try {
        readFieldsForRows(fields);
    } catch (...) {
        m_fields = before;
        if (isEditing())
            m_buffer.resize(m_fields.size());
        throw;
    }
    for (int i : partial)
        m_partial.remove(m_fields[i].name.toLower());
    if (!added.isEmpty())
        Q_EMIT rowsReset(this);
}

void DataSet::setWholeRecords(bool on)
{
    m_wholeRecords = on;
    if (!on || m_state == Inactive || m_localOnly || isReadOnly() || keyIndex() < 0)
        return;
    QStringList missing;
    for (const QString& c : std::as_const(m_columnOrder))
        if (fieldIndex(c) < 0)
            missing << c;
    if (!missing.isEmpty()) {
        addTableFields(missing, true);
        Q_EMIT rowsReset(this);
    }
    if (!isEditing())
        readWholeRowQuietly(rowOfPos(m_pos));
}

void DataSet::readWholeRecord()
{
    if (!isEditing())
        readWholeRow(rowOfPos(m_pos));
}

void DataSet::readWholeRow(int row)
{
    const int k = keyIndex();
    if (m_partial.isEmpty() || row < 0 || row >= m_rows.size() || k < 0 || isReadOnly() ||
        m_localOnly)
        return;
    const QVariant key = keyValueOf(row);
    if (key.isNull() || m_wholeKeys.contains(key.toString()))
        return;
    Row values = heldRow(row);
    if (!readStoredColumns(key, false, values))
        return;
    storeRow(row, StoredRow::fromRow(values));
    m_wholeKeys.insert(key.toString());
    const int p = int(m_view.indexOf(row));
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
}

bool DataSet::readWholeRowQuietly(int row)
{
    try {
        readWholeRow(row);
        return true;
    } catch (const DbError&) {
        // The row keeps what it holds; an edit of it writes only what changes.
        return false;
    }
}

QVariantList DataSet::rowValues(int no) const
{
    QVariantList values;
    const int row = rowOfPos(no - 1);
    if (row < 0)
        return values;
    const bool buffered = isEditing() && row == m_editRow;
    values.reserve(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values << (buffered ? m_buffer.value(i) : valueOfCell(row, i));
    return values;
}

DataSet::PendingEdit DataSet::pendingEdit() const
{
    PendingEdit pending;
    if (!isEditing())
        return pending;
    pending.state = m_state;
    pending.row = m_editRow;
    if (m_state == Edit)
        pending.oldValues = heldRow(m_editRow);
    pending.values = m_buffer;
    return pending;
}

void DataSet::restoreEdit(const PendingEdit& pending)
{
    if (pending.state != Edit && pending.state != Insert)
        return;
    if (pending.row < 0 || pending.row >= m_rows.size() ||
        pending.values.size() != m_fields.size())
        return;
    if (isEditing())
        cancel();
    if (pending.state == Insert && pending.row != m_rows.size() - 1)
        return; // rows were added since: the insert cannot be its last row again
    storeRow(pending.row, pending.state == Insert ? StoredRow()
                                                  : StoredRow::fromRow(pending.oldValues));
    m_editRow = pending.row;
    m_buffer = pending.values;
    const int p = int(m_view.indexOf(pending.row));
    if (p >= 0)
        setPos(p, false);
    setState(pending.state);
    if (p >= 0)
        Q_EMIT rowChanged(this, p + 1);
}

QVariantList DataSet::masterValues() const
{
    QVariantList values;
    if (!m_master)
        return values;
    for (const QString& f : m_masterFields)
        values << m_master->value(f);
    return values;
}

void DataSet::setMasterSource(DataSet* master, const QStringList& masterFields,
                              const QStringList& detailFields)
{
    for (const auto& c : m_masterLinks)
        disconnect(c);
    m_masterLinks.clear();
    m_master = master;
    m_masterFields = master ? masterFields : QStringList();
    m_detailFields = detailFields.isEmpty() ? m_masterFields : detailFields;
    if (!master)
        return;
    auto follow = [this](DataSet*) { followMaster(); };
    m_masterLinks << connect(master, &DataSet::afterScroll, this, follow)
                  << connect(master, &DataSet::afterOpen, this, follow)
                  << connect(master, &DataSet::afterPost, this, follow)
                  << connect(master, &DataSet::stateChanged, this, [this](DataSet* m) {
                         if (!m->isActive())
                             followMaster();
                     });
}

void DataSet::followMaster()
{
    if (!m_master || !m_master->isActive()) {
        if (isEditing())
            cancel();
        close();
        return;
    }
    if (isActive() && masterValues() == m_linkValues)
        return;
    // A pending detail row is written before the rows change.
    if (isEditing() && !post())
        cancel();
    open();
}

void DataSet::setFilter(const DataFilter& filter)
{
    if (isEditing() && !post())
        return;
    fetchFields(filter.fieldNames());
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_filter = filter;
    rebuildView(key);
}

void DataSet::reapplyFilter()
{
    if (isEditing() && !post())
        return;
    if (m_filter.isEmpty() && m_sort.isEmpty())
        return;
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    rebuildView(key);
}

void DataSet::setSort(const QString& clause)
{
    if (isEditing() && !post())
        return;
    QStringList names;
    for (const auto& part : SortParts(clause))
        names << part.first;
    fetchFields(names);
    const QVariant key = isEmpty() ? QVariant() : keyValueOf(rowOfPos(m_pos));
    m_sort = clause.trimmed();
    rebuildView(key);
}

// A filter of one comparison of a text with a column is matched on the
// cells as held (texts compare as QString::compare does); a cell that holds
// no text is decoded and matched as the filter matches it. False, with
// nothing done, for any other filter.
bool DataSet::rebuildViewOnCells()
{
    QString name;
    DataFilter::Op op;
    QVariant wanted;
    if (!m_filter.isComparison(&name, &op, &wanted) ||
        wanted.metaType().id() != QMetaType::QString || op > DataFilter::Op::GreaterEqual)
        return false;
    const int i = fieldIndex(name);
    if (i < 0)
        return false;
    StoredRow::Builder builder;
    builder.start(1);
    builder.addText(0, *static_cast<const QString*>(wanted.constData()));
    const StoredRow::Cell text = builder.onlyCell();
    for (int r = 0; r < m_rows.size(); ++r) {
        const StoredRow::Cell c = cellAt(r, i);
        bool match;
        if (c.tag == NullCell) {
            match = op == DataFilter::Op::NotEqual;
        } else if (isText(c.tag)) {
            const int order = compareText(c, text);
            switch (op) {
            case DataFilter::Op::Equal: match = order == 0; break;
            case DataFilter::Op::NotEqual: match = order != 0; break;
            case DataFilter::Op::Less: match = order < 0; break;
            case DataFilter::Op::LessEqual: match = order <= 0; break;
            case DataFilter::Op::Greater: match = order > 0; break;
            default: match = order >= 0; break;
            }
        } else {
            const QVariant v = StoredRow::decode(c);
            match = m_filter.matches([&](const QString&) { return v; });
        }
        if (match)
            m_view << r;
    }
    return true;
}

void DataSet::rebuildView(const QVariant& keepKey)
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    if (m_filter.isEmpty()) {
        for (int r = 0; r < m_rows.size(); ++r)
            m_view << r;
    } else if (!rebuildViewOnCells()) {
        // Field names are resolved once per name, not once per row.
        QHash<QString, int> indexOf;
        int row = -1;
        const std::function<QVariant(const QString&)> valueOf = [&](const QString& name) {
            auto it = indexOf.constFind(name);
            if (it == indexOf.cend())
                it = indexOf.insert(name, fieldIndex(name));
            return it.value() < 0 ? QVariant() : valueOfCell(row, it.value());
        };
        for (int r = 0; r < m_rows.size(); ++r) {
            row = r;
            if (m_filter.matches(valueOf))
                m_view << r;
        }
    }
    if (!m_sort.isEmpty()) {
        QList<QPair<int, bool>> keys; // field index, ascending
        for (const auto& [name, asc] : SortParts(m_sort))
            if (const int i = fieldIndex(name); i >= 0)
                keys << qMakePair(i, asc);
        if (!keys.isEmpty()) {
            // The cells of the first key are found once per row and compared
            // as held; later keys are looked at only on a tie.
            struct Entry
            {
                StoredRow::Cell first;
                int row;
            };
            std::vector<Entry> entries;
            entries.reserve(size_t(m_view.size()));
            for (int r : m_view)
                entries.push_back({cellAt(r, keys.first().first), r});
            const bool firstAsc = keys.first().second;
            std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
                int c = StoredRow::compare(a.first, b.first);
                if (c != 0)
                    return firstAsc ? c < 0 : c > 0;
                for (qsizetype k = 1; k < keys.size(); ++k) {
                    const auto& [i, asc] = keys[k];
                    c = StoredRow::compare(cellAt(a.row, i), cellAt(b.row, i));
                    if (c != 0)
                        return asc ? c < 0 : c > 0;
                }
                return false;
            });
            for (qsizetype p = 0; p < m_view.size(); ++p)
                m_view[p] = entries[size_t(p)].row;
        }
    }
    int pos = m_view.isEmpty() ? -1 : 0;
    if (!keepKey.isNull()) {
        const int k = keyIndex();
        for (int p = 0; p < m_view.size() && k >= 0; ++p)
            if (m_rows[m_view[p]].at(k) == keepKey) {
                pos = p;
                break;
            }
    }
    m_pos = -2;
    Q_EMIT rowsReset(this);
    setPos(pos);
}

DataSetBatch::DataSetBatch(DataSet& data)
    : m_data(data), m_previous(data.batchStatements()),
      m_statements(std::make_unique<PreparedStatements>(data.connection()))
{
    data.setBatchStatements(m_statements.get());
}

DataSetBatch::~DataSetBatch()
{
    m_data.setBatchStatements(m_previous);
}

} // namespace kelvora
