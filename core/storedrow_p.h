#pragma once

// Private to the dataset's sources (core/dataset.cpp and its parts): the
// layout of a held row's block, the cell tags, and the readers and the
// builder that the loops over many rows call, inline here so that they
// cost no call per cell.

#include "core/datafilter.h"
#include "core/storedrow.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvora {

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
namespace storedrow {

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

inline constexpr qint64 kMsecsPerDay = 86400000;
inline constexpr qint64 kMaxMomentDay = 100000000000LL; // keeps day * kMsecsPerDay in range
inline constexpr int kHeaderBytes = 8;

inline bool isText(quint8 tag)
{
    return tag == Latin1Text || tag == Utf16Text;
}

inline bool isWhole(quint8 tag)
{
    return tag >= Int8 && tag <= Int64;
}

inline bool isNumeric(quint8 tag)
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
inline bool packMoment(const QDateTime& t, qint64* packed)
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
inline bool packStoredDate(QStringView text, qint64* packed)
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

inline int sign(qint64 a, qint64 b)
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

// Where the cells' bytes start in a block of these columns and cells.
inline size_t PayloadBytes(int columns, int cells, bool wide)
{
    const size_t words = size_t(columns + 63) / 64;
    size_t payload = kHeaderBytes + words * 8 + size_t(cells) * (wide ? 4 : 2) + size_t(cells);
    return payload + payload % 2;
}

// The parts of a row's block, as its header gives them.
struct BlockLayout
{
    explicit BlockLayout(const char* b) : block(b)
    {
        quint16 header[2];
        std::memcpy(header, b, sizeof header);
        columns = header[0];
        cells = header[1];
    }
    bool wide() const { return block[4] != 0; }
    size_t words() const { return size_t(columns + 63) / 64; }
    const quint64* bits() const { return reinterpret_cast<const quint64*>(block + kHeaderBytes); }
    const char* ends() const { return block + kHeaderBytes + words() * 8; }
    size_t payload() const { return PayloadBytes(columns, cells, wide()); }
    // Where the rank-th cell's bytes end.
    quint32 end(int rank) const
    {
        if (wide()) {
            quint32 e;
            std::memcpy(&e, ends() + rank * 4, 4);
            return e;
        }
        quint16 e;
        std::memcpy(&e, ends() + rank * 2, 2);
        return e;
    }
    // The rank-th cell, its bytes from start (where the one before it ends).
    StoredRow::Cell cell(int rank, quint32 start) const
    {
        StoredRow::Cell c;
        c.tag = quint8(ends()[size_t(cells) * (wide() ? 4 : 2) + size_t(rank)]);
        if (c.tag == Utf16Text)
            start += start % 2;
        c.data = block + payload() + start;
        c.size = int(end(rank) - start);
        return c;
    }

    const char* block;
    int columns;
    int cells;
};

} // namespace storedrow

// Gathers the cells of one row (columns ascending) and packs them into a
// block of exactly their size. One builder serves every row of a load.
class StoredRow::Builder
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
        return row.m_block ? storedrow::BlockLayout(row.m_block).columns : 0;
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
            addRaw(column, get<bool>(v) ? storedrow::True : storedrow::False, nullptr, 0);
            return;
        case QMetaType::LongLong:
            addWhole(column, get<qlonglong>(v));
            return;
        case QMetaType::Double: {
            const double d = get<double>(v);
            addRaw(column, storedrow::Real, reinterpret_cast<const char*>(&d), sizeof d);
            return;
        }
        case QMetaType::QDateTime: {
            qint64 packed = 0;
            if (storedrow::packMoment(get<QDateTime>(v), &packed)) {
                addMoment(column, packed);
                return;
            }
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray& bytes = get<QByteArray>(v);
            addRaw(column, storedrow::Bytes, bytes.constData(), int(bytes.size()));
            return;
        }
        default:
            break;
        }
        QByteArray streamed;
        QDataStream out(&streamed, QIODevice::WriteOnly);
        out << v;
        addRaw(column, storedrow::Streamed, streamed.constData(), int(streamed.size()));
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
            pushCell(column, storedrow::Latin1Text);
            return;
        }
        if (m_bytes.size() % 2)
            m_bytes.push_back(0);
        append(reinterpret_cast<const char*>(text.utf16()), int(text.size() * 2));
        pushCell(column, storedrow::Utf16Text);
    }

    void addWhole(int column, qint64 n)
    {
        if (n >= std::numeric_limits<qint8>::min() && n <= std::numeric_limits<qint8>::max()) {
            const qint8 v = qint8(n);
            addRaw(column, storedrow::Int8, reinterpret_cast<const char*>(&v), sizeof v);
        } else if (n >= std::numeric_limits<qint16>::min() &&
                   n <= std::numeric_limits<qint16>::max()) {
            const qint16 v = qint16(n);
            addRaw(column, storedrow::Int16, reinterpret_cast<const char*>(&v), sizeof v);
        } else if (n >= std::numeric_limits<qint32>::min() &&
                   n <= std::numeric_limits<qint32>::max()) {
            const qint32 v = qint32(n);
            addRaw(column, storedrow::Int32, reinterpret_cast<const char*>(&v), sizeof v);
        } else {
            addRaw(column, storedrow::Int64, reinterpret_cast<const char*>(&n), sizeof n);
        }
    }

    void addMoment(int column, qint64 packed)
    {
        addRaw(column, storedrow::Moment, reinterpret_cast<const char*>(&packed), sizeof packed);
    }

    // A cell as another row holds it.
    void addCell(int column, const Cell& c)
    {
        if (c.tag == storedrow::NullCell)
            return;
        if (c.tag == storedrow::Utf16Text && m_bytes.size() % 2)
            m_bytes.push_back(0);
        addRaw(column, c.tag, c.data, c.size);
    }

    // The row of the cells gathered, in a block of exactly their size.
    StoredRow finish() const;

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

QVariant StoredRow::at(int column) const
{
    return decode(cell(column));
}

StoredRow::Cell StoredRow::cell(int column) const
{
    if (!m_block || column < 0)
        return {};
    const storedrow::BlockLayout layout(m_block);
    if (column >= layout.columns)
        return {};
    const quint64* bits = layout.bits();
    const int word = column / 64;
    const quint64 below = (quint64(1) << (column % 64)) - 1;
    if (!(bits[word] >> (column % 64) & 1))
        return {};
    int rank = std::popcount(bits[word] & below);
    for (int w = 0; w < word; ++w)
        rank += std::popcount(bits[w]);
    return layout.cell(rank, rank > 0 ? layout.end(rank - 1) : 0);
}

int StoredRow::compare(const Cell& a, const Cell& b)
{
    using namespace storedrow;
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

template <class F> void StoredRow::forEachCell(F&& f) const
{
    if (!m_block)
        return;
    const storedrow::BlockLayout layout(m_block);
    const quint64* bits = layout.bits();
    int rank = 0;
    quint32 start = 0;
    for (size_t w = 0; w < layout.words(); ++w) {
        quint64 word = bits[w];
        while (word) {
            const int column = int(w * 64) + std::countr_zero(word);
            word &= word - 1;
            f(column, layout.cell(rank, start));
            start = layout.end(rank);
            ++rank;
        }
    }
}

StoredRow::Cell LateColumn::cell(int row) const
{
    if (size_t(row) >= entries.size())
        return {};
    const Entry& e = entries[size_t(row)];
    StoredRow::Cell c;
    if (e.tag == storedrow::NullCell)
        return c;
    c.tag = e.tag;
    c.data = bytes.data() + e.offset;
    c.size = int(e.size);
    return c;
}

} // namespace kelvora
