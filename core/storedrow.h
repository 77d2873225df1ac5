#pragma once

// The held rows of a DataSet: how core/dataset.h keeps them. Only the
// dataset's own sources use these classes; their inline readers and the
// block layout are in core/storedrow_p.h.

#include <QVariant>
#include <QVector>
#include <QtGlobal>

#include <vector>

namespace kelvora {

// A held row: one heap block with its non-NULL cells packed and typed
// (texts, whole numbers, doubles, booleans, dates, bytes), read back into
// a QVariant on demand. The layout is described in core/storedrow_p.h.
class StoredRow
{
public:
    using Row = QVector<QVariant>;

    // A cell as held, for comparing without decoding; tag 0 is NULL.
    struct Cell
    {
        quint8 tag = 0;
        const char* data = nullptr;
        int size = 0;
    };
    class Builder;

    StoredRow() = default;
    StoredRow(const StoredRow& other);
    StoredRow(StoredRow&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    StoredRow& operator=(const StoredRow& other);
    StoredRow& operator=(StoredRow&& other) noexcept;
    ~StoredRow();

    inline QVariant at(int column) const;
    inline Cell cell(int column) const;
    static QVariant decode(const Cell& cell);
    // The order of compareValues, texts, numbers and dates compared as held.
    static inline int compare(const Cell& a, const Cell& b);
    static StoredRow fromRow(const Row& row);
    Row toRow(int columns) const;
    // Calls f(column, cell) for each cell that holds a value, columns
    // ascending.
    template <class F> void forEachCell(F&& f) const;
    // Moves every cell to the column newColumnOf[old column].
    void remap(const QVector<int>& newColumnOf);

private:
    char* m_block = nullptr; // malloc'd; null when every cell is NULL
};

// Columns read for the rows after the open, held beside the rows rather
// than in their blocks: one entry per row (by row index) pointing into the
// column's bytes. A row's block wins for a column it covers (a row written
// or read whole since holds every field). The reads that fill it are in
// core/latecolumns.cpp.
struct LateColumn
{
    struct Entry
    {
        quint32 offset = 0;
        quint32 size = 0;
        quint8 tag = 0; // 0: NULL
    };
    std::vector<Entry> entries;
    std::vector<char> bytes;
    void set(int row, const StoredRow::Cell& cell);
    inline StoredRow::Cell cell(int row) const;
};

} // namespace kelvora
