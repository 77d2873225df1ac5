#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace kelvora {

// Reads spreadsheet workbooks for the import wizards: .xlsx (Office Open
// XML, through QuaZip and QXmlStreamReader) and .xls (BIFF, through
// freexl). The kind is told by the file's first bytes, not by its name.
//
// Every cell is given as the text a spreadsheet program shows for it, in
// the forms the wizards read back:
// - text as stored (shared, inline and rich text alike; "001" stays "001");
// - numbers in plain decimal notation, without exponent and without a
//   trailing ".0" (1 -> "1", 0.1 -> "0.1", 1e20 -> "100000000000000000000");
// - cells in a date format (built-in or custom, 1900 or 1904 based) as
//   "yyyy-MM-dd", with " hh:mm:ss" when the value has a time of day, a time
//   alone as "hh:mm:ss";
// - booleans as "TRUE" / "FALSE", error values as their text ("#N/A");
// - formulas as their cached value (the result the workbook stores with
//   the formula, in both formats); a formula cell without one is listed
//   in Worksheet::unreadFormulas.
//
// A damaged or hostile file never crashes or hangs the reader: every read
// is bounded (part sizes, the text of a cell, the shared texts, rows times
// columns, the row and column limits of the format) and ends with ok false
// and a reason.

class SheetBuilder;

struct Worksheet
{
    // The bounds: the last row and the last column holding a cell whose
    // text is not empty (0 for an empty sheet).
    int rowCount = 0;
    int columnCount = 0;

    // The text of the cell at 1-based row and column; empty outside the
    // bounds and for an empty cell.
    QString cell(int row, int column) const;

    // Appends the texts of the next row (row 1 first), as a sheet is built
    // by hand.
    void appendRow(const QStringList& cells);

    // Whether the cell holds a formula whose result the workbook does not
    // give (its text is then empty).
    bool formulaWithoutValue(int row, int column) const;
    static quint64 cellKey(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
    QSet<quint64> unreadFormulas;

private:
    friend class SheetBuilder;
    // The cells that hold a text, by row and then column: some 12 bytes a
    // cell besides its text, which lives in the text store (a text the
    // workbook shares is held once).
    struct Entry
    {
        quint32 row;
        quint32 offset; // in the text store
        quint16 column;
        quint16 length;
    };
    std::deque<Entry> m_entries;
    std::vector<quint32> m_rowStarts; // row r's entries from m_rowStarts[r - 1]
    // The text store in pieces of TextPiece characters; a text never
    // spans two.
    static constexpr int TextPieceBits = 20;
    std::vector<QString> m_texts;
    int m_appended = 0;
};

// What one import may hold; a workbook beyond a limit is refused (ok
// false, limit set) before it takes the memory it would need.
enum class WorkbookLimit
{
    None,
    CellText,      // a cell's text longer than WorkbookMaxCellText characters
    SharedStrings, // the shared texts of an .xlsx larger than WorkbookMaxSharedStringBytes
    Cells,         // the sheet's rows times its columns more than WorkbookMaxCells
    Rows           // a row beyond WorkbookMaxRows
};
constexpr int WorkbookMaxCellText = 32767; // the formats' own limit
// The texts held: the shared texts of an .xlsx and every other cell's text,
// 2 bytes a character and 40 bytes a shared text or a formula without
// result.
constexpr qint64 WorkbookMaxSharedStringBytes = 96LL * 1024 * 1024;
// A real sheet of 100,000 rows by 40 columns fits, with room; what is held
// stays some 200 MiB below the 512 MiB a read may take.
constexpr qint64 WorkbookMaxCells = 6LL * 1000 * 1000;
constexpr int WorkbookMaxRows = 1048576; // the .xlsx format's own limit

// The message the wizards show for a limit.
QString WorkbookLimitText(WorkbookLimit limit);

struct WorkbookResult
{
    bool ok = false;
    WorkbookLimit limit = WorkbookLimit::None; // why it failed, when a limit was passed
    QString error; // why it failed (for the log; the windows show their own texts)
    QStringList sheetNames; // in workbook order
    Worksheet sheet;        // the sheet asked for, when one was
};

// The names of the sheets, in workbook order.
WorkbookResult ReadWorkbookSheetNames(const QString& path);

// How far the read of a sheet has come, in thousandths, told as it goes
// (at most every 1/1000 of the way).
using WorkbookProgress = std::function<void(int permille)>;

// The names and the sheet at the 0-based position. The sheet is read as a
// stream: a workbook beyond a limit is refused when the read reaches it,
// having held no more than the limits allow.
WorkbookResult ReadWorkbookSheet(const QString& path, int sheetIndex, const WorkbookProgress& progress = {});

// The same over the bytes of a whole file (.xlsx read in memory, .xls
// through a private temporary copy): the fuzz target's entry.
WorkbookResult ReadWorkbookData(const QByteArray& data, int sheetIndex);

// The plain decimal text of a number cell.
QString WorkbookNumberText(double value);

// The date or date-time text of a serial day number of the 1900 (or, with
// date1904, the 1904) date system; timeOnly gives "hh:mm:ss".
QString WorkbookSerialDateText(double serial, bool date1904, bool timeOnly = false);

// Whether a number format code shows a date or a time.
bool IsDateFormatCode(const QString& code);

} // namespace kelvora
