/*
 * Packs a row's values into one malloc'd block and turns them back into QVariants. A Builder
 * gathers the cells, finish() lays them out as header, column bitmap, end offsets, tags and cell
 * bytes, and decode() reads a cell by its tag. Each row owns its block alone: copying duplicates
 * it, moving hands it over. A row without cells has no block, so a null pointer is a valid state.
 */
#include "core/storedrow_p.h"

#include <cstdlib>
#include <new>

namespace kelvora {

using namespace storedrow;

StoredRow StoredRow::Builder::finish() const
{
    StoredRow row;
    const int cells = int(m_cells.size());
    if (cells == 0)
        return row;
    // End offsets take two bytes while the cell bytes total at most 65,535, and four from 65,536
    // on.
    const bool wide = m_bytes.size() > 0xFFFF;
    const size_t words = size_t(m_columns + 63) / 64;
    const size_t endBytes = size_t(cells) * (wide ? 4 : 2);
    const size_t payload = PayloadBytes(m_columns, cells, wide);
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
        // Column 70 sets bit 6 of the second word. The ends and tags are indexed by cell, not by
        // column, so the bitmap is what ties a cell to its column.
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

// The assignment frees the current block first held, so m_block must start out null here.
StoredRow::StoredRow(const StoredRow& other)
{
    *this = other;
}

StoredRow& StoredRow::operator=(const StoredRow& other)
{
    if (this == &other)
        return *this;
    if (!other.m_block) {
        std::free(m_block);
        m_block = nullptr;
        return *this;
    }
    // The block's size: the end of its last cell past the cells' start.
    const BlockLayout layout(other.m_block);
    const size_t payload = layout.payload();
    // A block has at least one cell, since finish() makes none for an empty row, so the index is
    // never -1.
    const quint32 last = layout.end(layout.cells - 1);
    char* block = static_cast<char*>(std::malloc(payload + last));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, other.m_block, payload + last);
    // Freed only after the allocation succeeded: on bad_alloc the row keeps its old value.
    std::free(m_block);
    m_block = block;
    return *this;
}

StoredRow& StoredRow::operator=(StoredRow&& other) noexcept
{
    if (this != &other) {
        std::free(m_block);
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

StoredRow::~StoredRow()
{
    std::free(m_block);
}

QVariant StoredRow::decode(const Cell& c)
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
        // Integers of every stored width come back as qlonglong.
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
        // Division rounds toward zero, so a negative value leaves a negative remainder: -1 gives
        // day 0 and -1 ms, corrected to day -1 and the day's last millisecond.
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

StoredRow StoredRow::fromRow(const Row& row)
{
    Builder b;
    b.start(int(row.size()));
    for (int i = 0; i < row.size(); ++i)
        b.add(i, row[i]);
    return b.finish();
}

StoredRow::Row StoredRow::toRow(int columns) const
{
    Row row(columns);
    for (int i = 0; i < columns; ++i)
        row[i] = at(i);
    return row;
}

// Moves the value of column i to newColumnOf[i]: {2, 0, 1} puts column 0 at 2. The targets must be
// distinct and below the list's size, which becomes the new column count.
void StoredRow::remap(const QVector<int>& newColumnOf)
{
    if (!m_block)
        return;
    QVector<std::pair<int, Cell>> cells;
    for (int i = 0; i < newColumnOf.size(); ++i)
        if (const Cell c = cell(i); c.tag != NullCell)
            cells.append({newColumnOf[i], c});
    // Cells are stored in the order added, so they are sorted to follow the bitmap's column order.
    std::sort(cells.begin(), cells.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Builder b;
    b.start(int(newColumnOf.size()));
    for (const auto& [column, c] : cells)
        b.addCell(column, c);
    *this = b.finish();
}

} // namespace kelvora
