/*
 * Exercises the grid export from its writers up to the dialogs around them. Grids built in memory
 * go to the writers, and the bytes are taken apart here: xls by a small reader for the compound
 * file and its BIFF records, txt and htm by comparing text. Files are also converted by
 * LibreOffice and parsed into a table to compare, so the checks do not rest on the reader here
 * alone. The export action runs with a recording message sink and a fixed clock; answers to its
 * dialogs are queued before the call, and messages, filters and files are compared afterwards.
 */
#include "core/clock.h"
#include "core/gridexport.h"
#include "tests/support/dbfixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace kelvora;

namespace {

// A grid held in memory.
class MemoryGrid : public GridSource
{
public:
    // Holds the hidden columns too. A row, and a footer that is not empty, must have one value for
    // each entry here, since the accessors below index without a check of their own: the sample
    // has 9 columns, so 9 values a row.
    QList<GridColumn> columns;
    QList<QVariantList> rows;
    QVariantList footer; // empty: no footer row
    bool open = true;

    bool isOpen() const override { return open; }
    // Counts hidden columns as well; leaving them out is up to the writers, which is why the
    // sample's 9 columns give 8 in the output.
    int columnCount() const override { return int(columns.size()); }
    GridColumn column(int index) const override { return columns[index]; }
    int rowCount() const override { return int(rows.size()); }
    QVariant cellValue(int row, int column) const override { return rows[row][column]; }
    bool hasFooter() const override { return !footer.isEmpty(); }
    QVariant footerValue(int column) const override { return footer[column]; }
};

// An invalid QVariant, in the place of a database NULL. The writers must make an empty cell of it,
// not a 0.
const QVariant Null;

// Chinese titles and text, integers (one beyond the RK range, one
// negative), decimals, dates, empty cells, a hidden column, a column
// without a field, and a footer.
MemoryGrid sampleGrid()
{
    // Built anew on each call, so a test may change its grid without touching the others.
    MemoryGrid g;
    g.columns = {
        {"计量器具编号", "计量器具编号", GridFieldKind::Text, true},
        {"计量器具名称", "计量器具名称", GridFieldKind::Text, true},
        {"数量", "数量", GridFieldKind::Integer, true},
        {"单价", "单价", GridFieldKind::Currency, true},
        {"检定日期", "检定日期", GridFieldKind::Date, true},
        {"备注", "备注", GridFieldKind::Text, false},
        {"精度", "精度", GridFieldKind::Float, true},
        {"已借出", "是否借出", GridFieldKind::Bool, true},
        {"说明", "", GridFieldKind::Text, true},
    };
    // Some values are here for one rule: the date held as text at midnight loses its time
    // (2024-02-29) while 08:30 is kept, the Bool column takes 1, 0 and true, and the "x" under 说明
    // must not appear because that column names no field.
    g.rows = {
        {"JL-001", "游标卡尺", 12, 35.5, QDate(2024, 3, 1), "隐藏", 0.02, 1, "x"},
        {"JL-002", Null, Null, 1234.25, Null, Null, -3.75, 0, Null},
        {"JL-003", "千分尺，\"外径\"", qint64(700000000), 0.0, "2024-02-29 00:00:00", "", 0.001,
         Null, "x"},
        {"JL-004", "压力表 <0-1.6MPa> & 表", -5, Null, QDateTime(QDate(2023, 12, 31), QTime(8, 30)),
         Null, Null, true, Null},
    };
    // The footer is given, not computed: 单价 shows 12.5 although its cells add up to 1269.75, so a
    // writer that did its own sum would fail.
    g.footer = {"合计", Null, qint64(700000007), 12.5, Null, Null, Null, Null, Null};
    return g;
}

// The sample grid as every reader should see it: visible columns only.
const QList<QStringList> SampleTable = {
    {"计量器具编号", "计量器具名称", "数量", "单价", "检定日期", "精度", "已借出", "说明"},
    {"JL-001", "游标卡尺", "12", "35.5", "2024-03-01", "0.02", "是", ""},
    {"JL-002", "", "", "1234.25", "", "-3.75", "否", ""},
    {"JL-003", "千分尺，\"外径\"", "700000000", "0", "2024-02-29", "0.001", "", ""},
    {"JL-004", "压力表 <0-1.6MPa> & 表", "-5", "", "2023-12-31 08:30:00", "", "是", ""},
    {"合计", "", "700000007", "12.5", "", "", "", ""},
};

// A writer that returns false is reported here but does not stop the caller, which then gets
// whatever bytes were written.
QByteArray writeToBytes(bool (*writer)(const GridSource&, QIODevice&), const GridSource& grid)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writer(grid, buffer));
    return buffer.data();
}

// A file that cannot be opened gives empty bytes, so the problem shows in the caller's comparison
// and not here.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// --- BIFF records -------------------------------------------------------

struct Record
{
    // The record type. data leaves out the 4-byte record header, so offsets given to u16, u32 and
    // f64 count from the first payload byte. They do not check the length: the caller must know
    // that the record is long enough.
    quint16 id;
    QByteArray data;
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(data.constData() + at); }
    quint32 u32(int at) const { return qFromLittleEndian<quint32>(data.constData() + at); }
    double f64(int at) const
    {
        // The byte order is settled on an integer first and the bits are copied after that,
        // because the payload need not be aligned for a double.
        const quint64 bits = qFromLittleEndian<quint64>(data.constData() + at);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
};

// Reading outside the bytes gives 0xFFFFFFFF, which is no usable sector number. The loops in
// workbookStream take it as the end of a list or chain, so a truncated file ends them instead of
// leading past the buffer.
quint32 le32(const QByteArray& b, qint64 at)
{
    return at >= 0 && at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0xFFFFFFFFu;
}

// The "Workbook" stream of an OLE2 compound file with 512-byte sectors, read
// the way the format says (header, FAT through the header's and the DIFAT
// sectors' lists, directory, the stream's chain); empty when any of it
// does not hold.
QByteArray workbookStream(const QByteArray& file)
{
    // The eight bytes are the compound file signature. At 0x1E stands the sector size as a power
    // of two: 9 gives 2^9 = 512, the one size the arithmetic below handles.
    if (!file.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")) ||
        qFromLittleEndian<quint16>(file.constData() + 0x1E) != 9)
        return {};
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048. Past
    // the end of the file mid() gives fewer bytes or none.
    auto sector = [&](quint32 s) { return file.mid(512 + qint64(s) * 512, 512); };
    const quint32 fatCount = le32(file, 0x2C);
    QList<quint32> fatSectors;
    // The header has room for 109 FAT sector numbers, from 0x4C on. Stopping at fatCount keeps its
    // unused slots out of the list.
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
        fatSectors << le32(file, 0x4C + 4 * i);
    // Larger files go on in DIFAT sectors: 127 numbers, then the next DIFAT sector's number in the
    // last four bytes, at 508. Values from 0xFFFFFFFA up are markers, not sectors, and end the
    // walk, as does having all fatCount numbers.
    for (quint32 d = le32(file, 0x44); quint32(fatSectors.size()) < fatCount && d < 0xFFFFFFFAu;) {
        const QByteArray difat = sector(d);
        for (int i = 0; i < 127 && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors << le32(difat, 4 * i);
        d = le32(difat, 508);
    }
    QList<quint32> fat;
    for (quint32 f : fatSectors) {
        const QByteArray bytes = sector(f);
        // Entry i of the FAT describes sector i by its position alone, so a short FAT sector would
        // shift what follows. The whole file then counts as unreadable.
        if (bytes.size() != 512)
            return {};
        for (int i = 0; i < 128; ++i)
            fat << le32(bytes, 4 * i);
    }
    // Follows a stream through the FAT, where fat[s] is the sector after s. The end mark is larger
    // than any index, so the first condition ends the loop, for a bad start sector too. The second
    // stops a chain that runs in circles through the file's sectors, once it has given more bytes
    // than the file has.
    auto chain = [&](quint32 start) {
        QByteArray out;
        for (quint32 s = start; s < quint32(fat.size()) && out.size() <= file.size(); s = fat[s])
            out += sector(s);
        return out;
    };
    const QByteArray dir = chain(le32(file, 0x30));
    for (qint64 at = 0; at + 128 <= dir.size(); at += 128) {
        // The length at 0x40 counts bytes and includes the closing null: for Workbook it is 18,
        // and 18 / 2 - 1 = 8 characters. A zeroed entry gives -1, with which fromUtf16 reads up to
        // the first null and yields an empty name.
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(dir.constData() + at),
                                                qFromLittleEndian<quint16>(dir.constData() + at + 0x40) / 2 - 1);
        // Type 2 at 0x42 is a stream. Its chain comes in whole sectors, so it is cut to the size
        // at 0x78; otherwise up to 511 stray bytes would follow the data.
        if (dir[at + 0x42] == 2 && name == "Workbook")
            return chain(le32(dir, at + 0x74)).left(le32(dir, at + 0x78));
    }
    return {};
}

// The records of a workbook stream from its first BOF to the EOF of its
// last substream (what follows, zeros filling the stream up, left out).
QList<Record> records(const QByteArray& stream)
{
    QList<Record> out;
    int at = 0;
    // Counts the open substreams: BOF (0x0809) goes up, EOF (0x000A) down. A zero id ends the walk
    // at depth 0, where it is filling; inside a substream it is kept as a record.
    int depth = 0;
    while (at + 4 <= stream.size()) {
        Record r;
        r.id = qFromLittleEndian<quint16>(stream.constData() + at);
        // Id and length make a 4-byte header before the payload. A record of length 0 still moves
        // the position on by 4, so the loop cannot stand still.
        const quint16 len = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        if (r.id == 0 && depth == 0)
            break;
        r.data = stream.mid(at + 4, len);
        // mid() stops at the end of the stream, so a record that claims more than is left shows as
        // a shorter payload.
        EXPECT_EQ(r.data.size(), len) << "record cut short";
        out << r;
        at += 4 + len;
        if (r.id == 0x0809)
            ++depth;
        else if (r.id == 0x000A)
            --depth;
    }
    EXPECT_EQ(stream.mid(at).count('\0'), stream.size() - at) << "only zeros after the last EOF";
    return out;
}

// The cell records BLANK, NUMBER, LABEL and RK, in the order tested. All four begin with row,
// column and format index, two bytes each, so callers can read u16(0), u16(2) and u16(4) without
// telling them apart.
bool isCell(const Record& r)
{
    return r.id == 0x0201 || r.id == 0x0203 || r.id == 0x0204 || r.id == 0x027E;
}

// Returns a pointer into recs, valid while that list lives unchanged, or nullptr when there is no
// such cell. Row 0 holds the titles, and hidden columns are not counted.
const Record* cellAt(const QList<Record>& recs, int row, int col)
{
    for (const Record& r : recs)
        if (isCell(r) && r.u16(0) == row && r.u16(2) == col)
            return &r;
    return nullptr;
}

// The text of a LABEL record: a BIFF8 string (length, flags, one or two
// bytes a character).
QString labelText(const Record& r)
{
    // Row, column and format take 6 bytes, the character count two more, and the flag byte stands
    // at 8, so the text starts at 9. "A" makes 9 + 1 = 10 bytes; with the flag set each unit takes
    // two.
    const int n = r.u16(6);
    const bool wide = r.data[8] & 1;
    EXPECT_EQ(r.data.size(), 9 + n * (wide ? 2 : 1));
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(r.data.constData() + 9), n);
    return QString::fromLatin1(r.data.constData() + 9, n);
}

// --- LibreOffice ------------------------------------------------------------

// Converts a file with LibreOffice in a private profile; returns the
// converted file's bytes.
QByteArray convertWithLibreOffice(const QString& file, const QString& convertTo,
                                  const QString& inFilter = {})
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    // A machine without LibreOffice fails the test instead of skipping it.
    if (soffice.isEmpty()) {
        ADD_FAILURE() << "LibreOffice (soffice) is not installed: run scripts/setup.sh";
        return {};
    }
    // Both folders vanish when the function returns, so the result is read into memory before
    // that. A profile of its own keeps the run apart from the user's settings and from a
    // LibreOffice already open.
    QTemporaryDir profile;
    QTemporaryDir outDir;
    QStringList args = {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                        "--headless", "--norestore"};
    // Needed for web pages: the filter makes LibreOffice load the page as a spreadsheet, from
    // which CSV can be written.
    if (!inFilter.isEmpty())
        args << "--infilter=" + inFilter;
    args << "--convert-to" << convertTo << "--outdir" << outDir.path() << file;
    QProcess p;
    p.start(soffice, args);
    // Waits up to four minutes. A process that did not start ends up here too, since
    // waitForFinished() then returns false.
    if (!p.waitForFinished(240000)) {
        p.kill();
        ADD_FAILURE() << "LibreOffice did not finish";
        return {};
    }
    // The folder was empty before, so a single file in it is the result, whatever name LibreOffice
    // gave it. The exit code is not consulted.
    const QStringList produced = QDir(outDir.path()).entryList(QDir::Files);
    if (produced.size() != 1) {
        ADD_FAILURE() << "LibreOffice produced nothing: " << p.readAllStandardError().toStdString();
        return {};
    }
    return readFile(outDir.filePath(produced.first()));
}

// The options are the field separator (44, a comma), the quote (34), the character set (76, UTF-8)
// and the first line. parseCsv relies on the first three.
const QString CsvUtf8 = "csv:Text - txt - csv (StarCalc):44,34,76,1";

// Goes through the text once, with quoted telling whether separators count. Inside quotes a comma
// or line feed belongs to the cell and a doubled quote stands for one: "a""b,c",d gives the cells
// a"b,c and d. Outside quotes carriage returns are dropped, so both kinds of line end work.
QList<QStringList> parseCsv(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in place would become part of the first title and spoil its
    // comparison.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            cell.clear();
        } else if (c == '\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    // Takes in a last line without a line feed. After a closing line feed both are empty, and no
    // extra row is added.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}

// Compares the start of actual with expected. Short rows are padded, since trailing empty cells
// may be missing; columns past the expected width are not compared; rows past the expected count
// must be blank. A failed row count leaves this function but not the calling test.
void expectTable(const QList<QStringList>& actual, const QList<QStringList>& expected)
{
    ASSERT_GE(actual.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        QStringList got = actual[r];
        while (got.size() < expected[r].size())
            got << QString();
        EXPECT_EQ(got.mid(0, expected[r].size()).join(" | ").toStdString(),
                  expected[r].join(" | ").toStdString());
    }
    for (int r = expected.size(); r < actual.size(); ++r)
        EXPECT_TRUE(actual[r].join("").trimmed().isEmpty()) << "extra row " << r;
}

// Records the filter of each save question too.
class FilterRecorder : public test::MessageRecorder
{
public:
    QStringList filters;
    QString saveFileName(const QString& caption, const QString& startPath, const QString& filter,
                         QString* selectedFilter) override
    {
        // Stored before the base class answers, so a cancelled dialog leaves its filter too.
        filters << filter;
        return MessageRecorder::saveFileName(caption, startPath, filter, selectedFilter);
    }
};

class ScopedFilterRecorder
{
public:
    // Installs the recorder for the lifetime of this object. m_recorder must stay declared before
    // m_previous: members are initialised in that order, and setMessageSink() needs the recorder
    // to exist.
    ScopedFilterRecorder()
        : m_recorder(std::make_shared<FilterRecorder>()), m_previous(setMessageSink(m_recorder))
    {
    }
    // Runs also when a failed assertion ends the test early, so the next test finds the earlier
    // sink in place.
    ~ScopedFilterRecorder() { setMessageSink(m_previous); }
    FilterRecorder* operator->() { return m_recorder.get(); }

private:
    std::shared_ptr<FilterRecorder> m_recorder;
    std::shared_ptr<MessageSink> m_previous;
};

// Holds the clock at one moment for the length of a scope, so that the date in a proposed file
// name is known beforehand.
class ClockAt
{
public:
    explicit ClockAt(const QDateTime& moment) { Clock::setFixed(moment); }
    ~ClockAt() { Clock::reset(); }
};

} // namespace

// --- the xls workbook -------------------------------------------------------

TEST(GridExportXls, WritesABiff8WorkbookInACompoundFile)
{
    MemoryGrid grid = sampleGrid();
    // Two rows for the limits. 536870911 is 2^29 - 1 and -536870912 is -2^29, the ends of the
    // 30-bit signed integer an RK record can hold, and 300 characters are more than the 255 of a
    // LABEL.
    grid.rows << QVariantList{"JL-005",
                              QString(300, QChar(0x6D4B)) /* 测 */,
                              qint64(536870911),
                              Null,
                              Null,
                              Null,
                              Null,
                              Null,
                              Null};
    grid.rows << QVariantList{"JL-006",
                              QString::fromUtf8("温度计\xF0\x9F\x8C\xA1 m² m³ µm Ø6"),
                              qint64(-536870912),
                              Null,
                              Null,
                              Null,
                              Null,
                              Null,
                              Null};
    const QByteArray file = writeToBytes(WriteGridXls, grid);
    // A compound file with this sector size is made of whole 512-byte blocks, its header included.
    EXPECT_EQ(file.size() % 512, 0);
    const QByteArray stream = workbookStream(file);
    ASSERT_GE(stream.size(), 4096) << "in the FAT, not the mini stream";
    const QList<Record> recs = records(stream);
    ASSERT_GE(recs.size(), 3);

    // The globals: BIFF8, Unicode, the sheet found where BOUNDSHEET says.
    EXPECT_EQ(recs.first().id, 0x0809);
    EXPECT_EQ(recs.first().u16(0), 0x0600);
    EXPECT_EQ(recs.first().u16(2), 0x0005);
    int sheetBof = -1, xfs = 0;
    quint32 sheetOffset = 0;
    // Starts after the BOF of the globals and stops at the next one, the sheet's. On the way it
    // checks the code page (0x0042, where 1200 is UTF-16), counts the cell formats (0x00E0) and
    // takes the sheet's position from 0x0085.
    for (int i = 1; i < recs.size(); ++i) {
        if (recs[i].id == 0x0042) {
            EXPECT_EQ(recs[i].u16(0), 1200);
        }
        if (recs[i].id == 0x00E0)
            ++xfs;
        if (recs[i].id == 0x0085)
            sheetOffset = recs[i].u32(0);
        if (recs[i].id == 0x0809) {
            sheetBof = i;
            break;
        }
    }
    ASSERT_GT(sheetBof, 0);
    // Sixteen formats have the indexes 0 to 15; the cells checked below refer to 15, the last of
    // them.
    EXPECT_EQ(xfs, 16);
    // The offset counts from the start of the stream. Past the 4-byte record header and the 2-byte
    // version, at + 6, the type must say worksheet (0x0010), where the globals had 0x0005.
    ASSERT_LT(qsizetype(sheetOffset) + 6, stream.size());
    EXPECT_EQ(qFromLittleEndian<quint16>(stream.constData() + sheetOffset), 0x0809);
    EXPECT_EQ(qFromLittleEndian<quint16>(stream.constData() + sheetOffset + 6), 0x0010);
    EXPECT_EQ(recs.last().id, 0x000A);

    // The sheet: its dimensions, then the cells in row-major order with the
    // cell format, 8 visible columns.
    const Record& dimensions = recs[sheetBof + 1];
    ASSERT_EQ(dimensions.id, 0x0200);
    // Both limits are one past the last index used: rows 0 to 7 give 8, and so do columns 0 to 7.
    EXPECT_EQ(dimensions.u32(4), 8u) << "titles, six rows and the footer";
    EXPECT_EQ(dimensions.u16(10), 8);
    // Counts along with the cells, so a missing, doubled or misplaced one breaks the match from
    // there on. Empty cells need a record too for this to hold: 8 rows of 8 columns make 64.
    int expectedRow = 0, expectedCol = 0;
    for (const Record& r : recs) {
        if (!isCell(r))
            continue;
        EXPECT_EQ(r.u16(0), expectedRow);
        EXPECT_EQ(r.u16(2), expectedCol);
        EXPECT_EQ(r.u16(4), 15);
        if (++expectedCol == 8) {
            expectedCol = 0;
            ++expectedRow;
        }
    }
    EXPECT_EQ(expectedRow, 8);

    // A missing cell or another record type gives a text that no cell here has, so it shows in the
    // comparison where the lambda is used.
    auto label = [&](int row, int col) -> QString {
        const Record* r = cellAt(recs, row, col);
        if (!r || r->id != 0x0204)
            return "<not a LABEL>";
        return labelText(*r);
    };
    struct Expect
    {
        const char* what;
        int row, col;
        quint16 id;
        double value; // RK and NUMBER
    };
    // Rows count from the titles: 1 to 6 are data, 7 is the footer. Columns count the visible
    // ones, so 精度, with index 6 in the grid, is 5 here because 备注 before it is hidden.
    const Expect numeric[] = {
        {"small integer as RK", 1, 2, 0x027E, 12},
        {"negative integer as RK", 4, 2, 0x027E, -5},
        {"largest RK integer", 5, 2, 0x027E, 536870911},
        {"smallest RK integer", 6, 2, 0x027E, -536870912},
        {"integer beyond RK as NUMBER", 3, 2, 0x0203, 700000000},
        {"currency as NUMBER", 2, 3, 0x0203, 1234.25},
        {"float as NUMBER", 1, 5, 0x0203, 0.02},
        {"footer sum as NUMBER", 7, 3, 0x0203, 12.5},
        {"integer footer as NUMBER", 7, 2, 0x0203, 700000007},
        {"null integer as BLANK", 2, 2, 0x0201, 0},
        {"null date as BLANK", 2, 4, 0x0201, 0},
        {"column without a field as BLANK", 1, 7, 0x0201, 0},
        {"empty footer cell as BLANK", 7, 1, 0x0201, 0},
    };
    for (const Expect& e : numeric) {
        SCOPED_TRACE(e.what);
        const Record* r = cellAt(recs, e.row, e.col);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, e.id);
        if (e.id == 0x027E) {
            ASSERT_EQ(r->data.size(), 10);
            // An RK number keeps two flags in its low bits: 2 marks an integer, 1 a value scaled
            // by 100. 12 is stored as 12 * 4 + 2 = 50, and 50 >> 2 is 12 again. The shift works on
            // the signed type so that -5, stored as -18, comes back negative.
            const quint32 rk = r->u32(6);
            EXPECT_EQ(rk & 3, 2u) << "integer flag, not scaled";
            EXPECT_EQ(static_cast<qint32>(rk) >> 2, static_cast<qint32>(e.value));
        } else if (e.id == 0x0203) {
            ASSERT_EQ(r->data.size(), 14);
            EXPECT_DOUBLE_EQ(r->f64(6), e.value);
        } else {
            // Position and format alone; a BLANK carries no value.
            EXPECT_EQ(r->data.size(), 6);
        }
    }
    EXPECT_EQ(label(0, 0), "计量器具编号");
    EXPECT_EQ(label(3, 1), "千分尺，\"外径\"");
    EXPECT_EQ(label(1, 4), "2024-03-01");
    EXPECT_EQ(label(7, 0), "合计");
    EXPECT_EQ(cellAt(recs, 1, 0)->data[8], 0) << "a text below U+0100 takes a byte a character";
    // 300 characters are cut to what a LABEL holds.
    EXPECT_EQ(label(5, 1), QString(255, QChar(0x6D4B)));
    // Characters without a GBK form are kept, a surrogate pair too.
    EXPECT_EQ(label(6, 1), QString::fromUtf8("温度计\xF0\x9F\x8C\xA1 m² m³ µm Ø6"));
}

// A small grid fills the stream up to the size that keeps it out of the
// mini stream; a grid whose FAT passes the header's 109 entries gets DIFAT
// sectors. Both read back whole.
TEST(GridExportXls, CompoundFileHoldsSmallAndLargeWorkbooks)
{
    MemoryGrid small;
    small.columns = {{"编号", "编号", GridFieldKind::Text, true}};
    small.rows << QVariantList{"A"};
    QList<Record> recs = records(workbookStream(writeToBytes(WriteGridXls, small)));
    ASSERT_NE(cellAt(recs, 1, 0), nullptr);
    EXPECT_EQ(labelText(*cellAt(recs, 1, 0)), "A");

    MemoryGrid large;
    for (int c = 0; c < 8; ++c)
        large.columns << GridColumn{QString("列%1").arg(c), QString("f%1").arg(c), GridFieldKind::Text, true};
    for (int r = 0; r < 60000; ++r) {
        QVariantList row;
        for (int c = 0; c < 8; ++c)
            row << QString("第%1行第%2列的文字").arg(r).arg(c);
        large.rows << row;
    }
    const QByteArray file = writeToBytes(WriteGridXls, large);
    // Each of the 109 FAT sectors has 128 entries for sectors of 512 bytes, which covers 7143424
    // bytes. A larger file needs DIFAT sectors, whose number the header gives at 0x48.
    ASSERT_GT(file.size(), 109 * 128 * 512) << "more than the header's FAT entries cover";
    EXPECT_GT(le32(file, 0x48), 0u) << "DIFAT sectors";
    recs = records(workbookStream(file));
    // The last cell lies near the end of the chain, so it is found when the FAT sectors listed in
    // the DIFAT are right as well. The titles take row 0, hence sheet row 60000 for grid row
    // 59999.
    ASSERT_NE(cellAt(recs, 60000, 7), nullptr);
    EXPECT_EQ(labelText(*cellAt(recs, 60000, 7)), "第59999行第7列的文字");
}

TEST(GridExportXls, RefusesMoreRowsThanTheFormatHolds)
{
    MemoryGrid grid;
    grid.columns = {{"编号", "编号", GridFieldKind::Integer, true}};
    // 65535 records and the title row make 65536, the most a BIFF8 sheet holds; the record added
    // further down is one too many.
    for (int i = 0; i < 65535; ++i)
        grid.rows << QVariantList{i};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteGridXls(grid, buffer)) << "65536 rows with the titles";
    grid.rows << QVariantList{1};
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    EXPECT_FALSE(WriteGridXls(grid, second));
}

// --- read back by another program ------------------------------------------

TEST(GridExportReadBack, XlsOpensInLibreOfficeWithEveryValueInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("导出.xls");
    ASSERT_TRUE(WriteGridFile(sampleGrid(), "xls", file));
    // The CSV holds the cells as LibreOffice shows them, so a number must also display as in
    // SampleTable: 35.5, not 35.50.
    expectTable(parseCsv(convertWithLibreOffice(file, CsvUtf8)), SampleTable);
}

// Units and symbols outside GBK stay what they are in the file LibreOffice
// reads.
TEST(GridExportReadBack, XlsKeepsCharactersOutsideGbk)
{
    MemoryGrid grid;
    grid.columns = {{"测量范围", "测量范围", GridFieldKind::Text, true},
                    {"规格", "规格", GridFieldKind::Text, true}};
    // The last text is a single character beyond U+FFFF, which takes two UTF-16 units in the cell.
    grid.rows = {{"0-10 m²", "Ø6 mm"}, {"0-2 m³", "0.5 µm"}, {"résumé ½", QString::fromUtf8("\xF0\x9F\x8C\xA1")}};
    QTemporaryDir dir;
    const QString file = dir.filePath("单位.xls");
    ASSERT_TRUE(WriteGridFile(grid, "xls", file));
    expectTable(parseCsv(convertWithLibreOffice(file, CsvUtf8)),
                {{"测量范围", "规格"},
                 {"0-10 m²", "Ø6 mm"},
                 {"0-2 m³", "0.5 µm"},
                 {"résumé ½", QString::fromUtf8("\xF0\x9F\x8C\xA1")}});
}

TEST(GridExportReadBack, RtfOpensInLibreOfficeWithEveryValueInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("导出.rtf");
    ASSERT_TRUE(WriteGridFile(sampleGrid(), "rtf", file));
    QString text = QString::fromUtf8(convertWithLibreOffice(file, "txt:Text (encoded):UTF8"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Writer's text export puts each table cell on a line of its own.
    const QStringList lines = text.split('\n');
    QList<QStringList> rows;
    const int columns = int(SampleTable.first().size());
    // Cuts the lines into groups of 8, one group for each table row. This works because no sample
    // text contains a line break. An incomplete group at the end is dropped.
    for (int r = 0; (r + 1) * columns <= lines.size(); ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << QString(lines[r * columns + c]).remove('\r');
        rows << row;
    }
    // Lines after the table may form further groups, so the list is cut to the expected length; a
    // table that is too short is still caught by the row count in expectTable.
    expectTable(rows.mid(0, SampleTable.size()), SampleTable);
}

TEST(GridExportReadBack, HtmOpensInLibreOfficeWithEveryValueInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("导出.htm");
    ASSERT_TRUE(WriteGridFile(sampleGrid(), "htm", file, "器具台帐"));
    const QByteArray html = readFile(file);
    EXPECT_TRUE(html.contains("<title>器具台帐</title>"));
    expectTable(parseCsv(convertWithLibreOffice(file, CsvUtf8, "HTML (StarCalc)")), SampleTable);
}

TEST(GridExportReadBack, TxtIsTabSeparatedUtf8)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("导出.txt");
    MemoryGrid grid = sampleGrid();
    // A line feed or tab kept inside a cell would add a row or a column to the file, so the writer
    // must make a blank of each.
    grid.rows << QVariantList{"JL-007", "两行\n文本\t带制表符", Null, Null, Null, Null, Null, Null,
                              Null};
    ASSERT_TRUE(WriteGridFile(grid, "txt", file));
    const QByteArray bytes = readFile(file);
    // The decoder remembers that it met invalid bytes, where QString::fromUtf8 would replace them
    // without a sign.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    ASSERT_FALSE(utf8.hasError());
    QStringList lines = text.split('\n');
    // split() leaves an empty string after the closing line feed; it must go before the rows are
    // counted.
    ASSERT_EQ(lines.takeLast(), "") << "every line ends with a line feed";
    QList<QStringList> rows;
    for (const QString& line : lines)
        rows << line.split('\t');
    QList<QStringList> expected = SampleTable;
    // The added record follows the other data but precedes the footer, which is the last expected
    // row.
    expected.insert(expected.size() - 1, {"JL-007", "两行 文本 带制表符", "", "", "", "", "", ""});
    ASSERT_EQ(rows.size(), expected.size());
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], expected[r]) << "row " << r;
}

// --- the export action --------------------------------------------------------

class ExportGridTest : public ::testing::Test
{
protected:
    // The members are made anew for each test: an empty folder, a fresh recorder, the clock at 1
    // March 2024 and an unchanged sample grid.
    QTemporaryDir dir;
    ScopedFilterRecorder messages;
    ClockAt clock{QDateTime(QDate(2024, 3, 1), QTime(9, 15))};
    MemoryGrid grid = sampleGrid();
};

// Control characters a cell may hold are dropped from the text and web
// page; tab and line ends become blanks and line breaks as before.
TEST(GridExportText, ControlCharactersAreDropped)
{
    MemoryGrid grid;
    grid.columns = {{QString("标\x01题"), "a", GridFieldKind::Text, true},
                    {"说明", "b", GridFieldKind::Text, true}};
    // Put together from pieces, because a null character inside a literal would end the string
    // there.
    const QString controls = QString("A") + QChar(0) + "B" + QChar(7) + "C" + QChar(0x1F) + "D";
    grid.rows = {{controls, QString("一\x1B[0m二\n三")}};
    const QByteArray text = writeToBytes(WriteGridText, grid);
    // Of the escape sequence just the escape character goes; [0m is printable and stays. The line
    // feed in the cell becomes a blank here and a break tag in the page.
    EXPECT_EQ(text, "标题\t说明\nABCD\t一[0m二 三\n");
    QBuffer page;
    page.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteGridHtml(grid, page, QString("台\x02帐")));
    const QByteArray html = page.data();
    EXPECT_TRUE(html.contains("<title>台帐</title>"));
    EXPECT_TRUE(html.contains("<th>标题</th>"));
    EXPECT_TRUE(html.contains(">ABCD</td>"));
    EXPECT_TRUE(html.contains(">一[0m二<br>三</td>"));
    // The line feed is exempt because the page's own source has line ends. A tab or carriage
    // return anywhere in the page would fail.
    for (char c = 0; c < 0x20; ++c)
        if (c != '\n') {
            EXPECT_FALSE(html.contains(c)) << int(c);
        }
}

TEST_F(ExportGridTest, ProposesTheNameAndFilterOfEachKind)
{
    const struct
    {
        const char* kind;
        const char* name;
        const char* filter;
    } cases[] = {
        {"xls", "导出器具台帐为Excel文件(2024-03-01)", "Excel文件 (*.xls)"},
        {"rtf", "导出器具台帐为Word文件(2024-03-01)", "Word文件 (*.rtf)"},
        {"txt", "导出器具台帐为文本文件(2024-03-01)", "文本文件 (*.txt)"},
        {"htm", "导出器具台帐为网页文件(2024-03-01)", "网页文件 (*.htm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Answers are queued before the call because ExportGrid asks while it runs: first for the
        // path, then whether to open the file. The recorder is not cleared between cases, which is
        // why the checks look at last().
        messages->answerText(dir.filePath("台帐"));
        messages->answer(mb::IdNo); // do not open it
        EXPECT_TRUE(ExportGrid(grid, "  器具台帐 ", c.kind));
        // The blanks around the title passed in must be gone from the proposed name.
        EXPECT_EQ(messages->questions().last(), QString("另存为:|") + c.name);
        EXPECT_EQ(messages->filters.last(), c.filter);
        const QString written = dir.filePath(QString("台帐.") + c.kind);
        EXPECT_TRUE(QFileInfo(written).size() > 0);
        ASSERT_FALSE(messages->entries().isEmpty());
        const auto done = messages->entries().last();
        EXPECT_EQ(done.text, "文件成功导出!\n\n导出路径为：\"" + written +
                                 "\"\n\n是否马上打开查看所导出的文件？");
        EXPECT_EQ(done.caption, "操作确认");
        EXPECT_EQ(done.style, mb::YesNo + mb::IconInformation);
        EXPECT_TRUE(messages->openedUrls().isEmpty());
    }
}

TEST_F(ExportGridTest, AddsTheExtensionUnlessTheNameEndsInIt)
{
    // The whole ending counts, dot included and case ignored: 台帐.XLS is kept as it is, while
    // 台帐.xlsx and 台帐xls both get .xls added.
    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"台帐.XLS", "台帐.XLS"}, {"台帐.xls", "台帐.xls"},   {"台帐.xlsx", "台帐.xlsx.xls"},
        {"台帐", "台帐.xls"},     {"台帐xls", "台帐xls.xls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Empties the folder between cases. A file left over would turn up in the listing, and one
        // of the same name would bring the replace question, using up the answer meant for the
        // offer to open.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        messages->answerText(dir.filePath(c.chosen));
        messages->answer(mb::IdNo);
        EXPECT_TRUE(ExportGrid(grid, "台帐", "xls"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{c.written});
    }
}

TEST_F(ExportGridTest, AsksBeforeReplacingAFile)
{
    const QString file = dir.filePath("台帐.htm");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString question = "有同名文件:\n\n\"" + file + "\"\n\n已经存在,是否替换原有文件？";

    // A no to replacing must end the export there: one message, a false result and the old content
    // untouched.
    messages->answerText(file);
    messages->answer(mb::IdNo);
    EXPECT_FALSE(ExportGrid(grid, "台帐", "htm"));
    ASSERT_EQ(messages->entries().size(), 1);
    EXPECT_EQ(messages->entries()[0].text, question);
    EXPECT_EQ(messages->entries()[0].caption, "操作确认");
    EXPECT_EQ(messages->entries()[0].style, mb::YesNo + mb::IconWarning);
    EXPECT_EQ(readFile(file), "old");

    messages->clear();
    messages->answerText(file);
    messages->answer(mb::IdYes); // replace
    messages->answer(mb::IdYes); // open it
    EXPECT_TRUE(ExportGrid(grid, "台帐", "htm"));
    // The replace question and the success message. The file dialog does not count as an entry.
    EXPECT_EQ(messages->entries().size(), 2);
    EXPECT_TRUE(readFile(file).contains("<table"));
    ASSERT_EQ(messages->openedUrls().size(), 1);
    EXPECT_EQ(messages->openedUrls()[0], QUrl::fromLocalFile(file));
}

TEST_F(ExportGridTest, StopsWithoutAFile)
{
    const QString warning = "当前数据为空，没有可进行数据导出的对象！";
    struct Case
    {
        const char* name;
        std::function<void(MemoryGrid&)> prepare;
        const char* kind;
        std::optional<QString> answer; // the file dialog's answer; none: not asked
        QStringList messageTexts;
        QStringList filters;
    };
    // An empty answer is a cancelled dialog. With nullopt no answer is queued at all, since the
    // export must stop before it asks. The unknown kind is asked for with an empty filter and then
    // ends without a message.
    const Case cases[] = {
        {"no rows", [](MemoryGrid& g) { g.rows.clear(); }, "xls", std::nullopt, {warning}, {}},
        {"dataset closed",
         [](MemoryGrid& g) { g.open = false; },
         "txt",
         std::nullopt,
         {warning},
         {}},
        {"dialog cancelled", [](MemoryGrid&) {}, "xls", QString(), {}, {"Excel文件 (*.xls)"}},
        {"another kind", [](MemoryGrid&) {}, "pdf", "台帐.pdf", {}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryGrid g = sampleGrid();
        c.prepare(g);
        // clear() belongs to the base recorder and does not reach filters, so that list is emptied
        // separately; the checks below compare it as a whole.
        messages->clear();
        messages->filters.clear();
        if (c.answer)
            messages->answerText(c.answer->isEmpty() ? std::optional<QString>()
                                                     : dir.filePath(*c.answer));
        EXPECT_FALSE(ExportGrid(g, "台帐", c.kind));
        EXPECT_EQ(messages->texts(), c.messageTexts);
        EXPECT_EQ(messages->filters, c.filters);
        if (!c.messageTexts.isEmpty()) {
            EXPECT_EQ(messages->entries()[0].caption, "系统提示");
            EXPECT_EQ(messages->entries()[0].style, mb::Ok + mb::IconWarning);
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A failed export tells why and leaves no file, whole or partial.
TEST_F(ExportGridTest, AFailureSaysWhyAndLeavesNoFile)
{
    MemoryGrid big;
    big.columns = {{"编号", "编号", GridFieldKind::Integer, true}};
    for (int i = 0; i < 65535; ++i)
        big.rows << QVariantList{i};
    // 65535 records, the titles and this footer need 65537 rows, one more than the sheet has.
    big.footer = {QVariant(65535)};

    const QString failed = "文件导出失败!\n\n导出路径为：\"";
    struct Case
    {
        const char* name;
        // Points at the test's own grids, so the 65535 rows are not copied. big must stay as it is
        // until the loop is over.
        const MemoryGrid* grid;
        const char* kind;
        std::optional<QString> answer; // the file dialog's answer; none: not asked
        QString text;                  // how the message starts
        bool readOnlyFolder = false;
    };
    const Case cases[] = {
        {"more rows than xls holds", &big, "xls", std::nullopt,
         "Excel文件最多可容纳65536行，当前数据需要65537行（含标题行和合计行），"
         "无法导出为Excel文件！"},
        {"folder missing", &grid, "rtf", "missing/台帐.rtf",
         failed + dir.filePath("missing/台帐.rtf") + "\"\n\n所选的文件夹不存在"},
        {"folder read-only", &grid, "htm", "ro/台帐.htm",
         failed + dir.filePath("ro/台帐.htm") + "\"\n\n无法写入该文件", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        if (c.answer)
            messages->answerText(dir.filePath(*c.answer));
        bool exported = true;
        if (c.readOnlyFolder) {
            const QString folder = dir.filePath("ro");
            QDir().mkpath(folder);
            // Reading and entering are allowed, writing is not: the folder exists, so the export
            // gets past the check for a missing folder and fails at the file itself.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            // Root writes anywhere: the export runs under the unprivileged id.
            const bool root = geteuid() == 0;
            // QTemporaryDir gives access to its owner alone. The execute bits for group and others
            // let the unprivileged id pass through to the folder below.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ExeGroup |
                                                  QFile::ExeOther);
            // Changes just the effective id. The real one stays root, which allows the way back
            // after the export; that must come before the listing and the cleanup, since the other
            // id may not read this folder.
            ASSERT_TRUE(!root || seteuid(65534) == 0);
            exported = ExportGrid(*c.grid, "台帐", c.kind);
            ASSERT_TRUE(!root || seteuid(0) == 0);
        } else {
            exported = ExportGrid(*c.grid, "台帐", c.kind);
        }
        EXPECT_FALSE(exported);
        ASSERT_EQ(messages->entries().size(), 1) << messages->texts().join("|").toStdString();
        EXPECT_TRUE(messages->entries()[0].text.startsWith(c.text))
            << messages->entries()[0].text.toStdString();
        EXPECT_EQ(messages->entries()[0].caption, "系统提示");
        EXPECT_EQ(messages->entries()[0].style, mb::Ok + mb::IconWarning);
        QStringList left;
        // Hidden files and subfolders are included, so a temporary file left by a write that broke
        // off would be found too.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    }
    // 65535 records without a footer still fit.
    big.footer.clear();
    messages->clear();
    messages->answerText(dir.filePath("台帐.xls"));
    messages->answer(mb::IdNo);
    EXPECT_TRUE(ExportGrid(big, "台帐", "xls"));
}

// An xls cell holds 255 characters: before writing, the export names every
// cell it would cut and goes on only when the operator says so; what it
// writes opens in LibreOffice with the cut text whole characters.
TEST_F(ExportGridTest, XlsNamesTheCellsItWouldCut)
{
    MemoryGrid g = sampleGrid();
    const QString remark = QString(300, QChar(0x6D4B)); // 300 × 测
    const QString ascii = QString(300, QChar('a'));
    // Messages count records from 1, without the titles: g.rows[1] is 第2行 and g.rows[3] is 第4行.
    // With exactly 255 characters g.rows[2] is not named.
    g.rows[1][1] = remark;
    g.rows[3][0] = ascii;
    g.rows[2][1] = QString(255, QChar(0x6D4B)); // fits
    g.rows[0][5] = remark;                       // a hidden column is not written
    EXPECT_EQ(XlsCutCells(g),
              (QStringList{"第2行“计量器具名称”（300个字）", "第4行“计量器具编号”（300个字）"}));
    EXPECT_TRUE(XlsCutCells(sampleGrid()).isEmpty());

    // Answered no: nothing is written, and the file is not even asked for.
    const QString file = dir.filePath("台帐.xls");
    // One answer is enough because the question about cut cells comes before the file dialog. Were
    // the order reversed, questions() would not be empty below.
    messages->answer(mb::IdNo);
    EXPECT_FALSE(ExportGrid(g, "台帐", "xls"));
    ASSERT_EQ(messages->entries().size(), 1);
    const auto asked = messages->entries()[0];
    EXPECT_TRUE(asked.text.contains("第2行“计量器具名称”（300个字）")) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains("第4行“计量器具编号”（300个字）"));
    EXPECT_TRUE(asked.text.contains("255"));
    EXPECT_EQ(asked.style, mb::YesNo + mb::IconWarning);
    EXPECT_TRUE(messages->questions().isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    // Answered yes: written with the texts cut at a character.
    messages->clear();
    messages->answer(mb::IdYes);
    messages->answerText(file);
    messages->answer(mb::IdNo); // do not open it
    EXPECT_TRUE(ExportGrid(g, "台帐", "xls"));
    ASSERT_EQ(messages->entries().size(), 2);
    EXPECT_TRUE(messages->entries()[1].text.startsWith("文件成功导出!"));
    // Row 0 holds the titles, so g.rows[n] comes back as back[n + 1]: the cut texts are in rows 2
    // and 4, and the one that fitted, in row 3, is whole.
    const QList<QStringList> back = parseCsv(convertWithLibreOffice(file, CsvUtf8));
    ASSERT_GE(back.size(), 5);
    EXPECT_EQ(back[2][1], QString(255, QChar(0x6D4B)));
    EXPECT_EQ(back[3][1], QString(255, QChar(0x6D4B)));
    EXPECT_EQ(back[4][0], QString(255, QChar('a')));

    // Many cells: ten are named, then the count.
    MemoryGrid many = sampleGrid();
    // The sample has 4 records, so these are numbers 5 to 16. The ten that are named run from 5 to
    // 14, which is why 第14行 must appear and 第15行 must not, while the count given is all 12.
    for (int i = 0; i < 12; ++i)
        many.rows << QVariantList{remark, Null, Null, Null, Null, Null, Null, Null, Null};
    messages->clear();
    messages->answer(mb::IdNo);
    EXPECT_FALSE(ExportGrid(many, "台帐", "xls"));
    ASSERT_EQ(messages->entries().size(), 1);
    EXPECT_TRUE(messages->entries()[0].text.contains("第14行"));
    EXPECT_FALSE(messages->entries()[0].text.contains("第15行"));
    EXPECT_TRUE(messages->entries()[0].text.contains("等12个单元格"));
}

// Codes in a web page stay text when a spreadsheet opens it: leading
// zeros, long digit strings and exponent-like codes; numbers stay numbers.
TEST(GridExportReadBack, HtmKeepsCodesAsTextInLibreOffice)
{
    MemoryGrid grid;
    grid.columns = {{"计量器具编号", "计量器具编号", GridFieldKind::Text, true},
                    {"出厂编号", "出厂编号", GridFieldKind::Text, true},
                    {"数量", "数量", GridFieldKind::Integer, true},
                    {"检定日期", "检定日期", GridFieldKind::Date, true}};
    // Taken as numbers the codes would change: 007 to 7, 1e5 to 100000, 1.50 to 1.5, and the
    // 19-digit one would lose its last digits, as a double holds about 16.
    grid.rows = {{"007", "0012345678901234567", 3, QDate(2024, 3, 1)},
                 {"1e5", "1.50", 12, Null},
                 {"00-12", "+86 10", -4, Null}};
    QTemporaryDir dir;
    const QString file = dir.filePath("编号.htm");
    ASSERT_TRUE(WriteGridFile(grid, "htm", file, "编号"));
    const QByteArray html = readFile(file);
    // The style property through which a web page gives a spreadsheet the number format of a cell,
    // text being one of them.
    EXPECT_TRUE(html.contains("mso-number-format"));
    // Read back as the spreadsheet shows the cells (formatted), and as values.
    expectTable(parseCsv(convertWithLibreOffice(file, CsvUtf8, "HTML (StarCalc)")),
                {{"计量器具编号", "出厂编号", "数量", "检定日期"},
                 {"007", "0012345678901234567", "3", "2024-03-01"},
                 {"1e5", "1.50", "12", ""},
                 {"00-12", "+86 10", "-4", ""}});
}
