#include "register/workbook.h"
#include "tests/register/lobook.h"
#include "tests/register/xlsxwriter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>

using namespace kelvora;

namespace {

QString sourceFile(const char* relative)
{
    return QStringLiteral(KELVORA_SOURCE_DIR "/") + QString::fromUtf8(relative);
}

} // namespace

TEST(WorkbookText, NumbersAndSerialDates)
{
    const std::pair<double, const char*> numbers[] = {
        {1, "1"},          {-3, "-3"},           {0.1, "0.1"},       {1250.5, "1250.5"},
        {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}, {0, "0"}, {123456789012.0, "123456789012"},
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(WorkbookNumberText(value), QString::fromLatin1(text)) << text;

    struct DateCase
    {
        double serial;
        bool date1904;
        bool timeOnly;
        const char* text;
    };
    const DateCase dates[] = {
        {40066, false, false, "2009-09-10"},
        {40066.5, false, false, "2009-09-10 12:00:00"},
        {38604, true, false, "2009-09-10"},   // the same day counted from 1904
        {59, false, false, "1900-02-28"},     // before the day that never was
        {61, false, false, "1900-03-01"},
        {0.75, false, true, "18:00:00"},
        {-1, false, false, ""},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(WorkbookSerialDateText(c.serial, c.date1904, c.timeOnly), QString::fromLatin1(c.text))
            << c.serial;

    const std::pair<const char*, bool> codes[] = {
        {"yyyy/m/d", true},      {"yyyy\"年\"m\"月\"d\"日\"", true}, {"0.00", false},
        {"General", false},      {"[Red]#,##0", false},             {"\"day\"0", false},
        {"[$-804]yyyy-mm", true}, {"[h]:mm", true},                  {"0.00E+00", false},
    };
    for (const auto& [code, date] : codes)
        EXPECT_EQ(IsDateFormatCode(QString::fromUtf8(code)), date) << code;
}

// Every kind of cell an .xlsx stores, read back as shown.
TEST(WorkbookXlsx, CellsReadAsShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.xlsx");
    test::XlsxBook book;
    book.sharedStrings = {"<t>器具名称</t>", "<r><t>富</t></r><r><t>文本</t></r><rPh><t>ふ</t></rPh>",
                          "<t xml:space=\"preserve\">001</t>"};
    book.numFmts = {"<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"};
    book.cellXfNumFmts = {0, 14, 164, 2};
    test::XlsxSheet first;
    first.name = "台帐";
    first.cells = {
        {"A1", "t=\"s\"><v>0</v>"},
        {"B1", "t=\"s\"><v>1</v>"},
        {"C1", "t=\"s\"><v>2</v>"},
        test::NumberCell("A2", "40066", 1),       // built-in date
        test::NumberCell("B2", "40066.25", 2),    // custom date with a time
        test::NumberCell("C2", "1.0"),            // trailing .0
        test::NumberCell("D2", "1E+20"),          // exponent
        test::NumberCell("E2", "3.5", 3),         // number format 0.00 stays a number
        {"A3", "t=\"b\"><v>1</v>"},
        {"B3", "t=\"str\"><f>A1&amp;\"x\"</f><v>器具名称x</v>"},
        {"C3", "><f>1+1</f><v>2</v>"},
        {"D3", "t=\"e\"><v>#N/A</v>"},
        test::InlineCell("E3", "行内"),
        // A cell with a style only, below the last value: not a bound.
        {"A9", "s=\"1\">"},
        {"G5", "t=\"inlineStr\"><is><t></t></is>"},
    };
    test::XlsxSheet second;
    second.name = "Sheet2";
    book.sheets = {first, second};
    ASSERT_TRUE(test::WriteXlsx(path, book));

    const WorkbookResult names = ReadWorkbookSheetNames(path);
    ASSERT_TRUE(names.ok) << names.error.toStdString();
    EXPECT_EQ(names.sheetNames, QStringList({"台帐", "Sheet2"}));

    const WorkbookResult r = ReadWorkbookSheet(path, 0);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.rowCount, 3);
    EXPECT_EQ(r.sheet.columnCount, 5);
    const char* expected[3][5] = {
        {"器具名称", "富文本", "001", "", ""},
        {"2009-09-10", "2009-09-10 06:00:00", "1", "100000000000000000000", "3.5"},
        {"TRUE", "器具名称x", "2", "#N/A", "行内"},
    };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(r.sheet.cell(row + 1, col + 1), QString::fromUtf8(expected[row][col]))
                << row + 1 << "," << col + 1;
    EXPECT_EQ(r.sheet.cell(9, 1), "");
    EXPECT_EQ(r.sheet.cell(0, 0), "");

    // The 1904 flag moves every serial date.
    book.date1904 = true;
    ASSERT_TRUE(test::WriteXlsx(path, book));
    EXPECT_EQ(ReadWorkbookSheet(path, 0).sheet.cell(2, 1), "2013-09-11");

    // The second (empty) sheet has no bounds; a position past the end fails.
    const WorkbookResult empty = ReadWorkbookSheet(path, 1);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.sheet.rowCount, 0);
    EXPECT_FALSE(ReadWorkbookSheet(path, 2).ok);
}

// Workbooks LibreOffice wrote (from register-lo.fods beside them): Chinese
// titles, text "001", dates in two formats, numbers, a trailing row of
// formatted empty cells and a blank; the same content from .xlsx and .xls.
TEST(WorkbookFiles, AnotherProgramsWorkbooksReadAlike)
{
    for (const char* file : {"tests/register/data/register-lo.xlsx", "tests/register/data/register-lo.xls"}) {
        SCOPED_TRACE(file);
        const WorkbookResult r = ReadWorkbookSheet(sourceFile(file), 0);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.sheetNames, QStringList({"器具清单", "Sheet2"}));
        // The blank text is a value; the formatted empty cells are not.
        EXPECT_EQ(r.sheet.rowCount, 5);
        EXPECT_EQ(r.sheet.cell(5, 2), " ");
        EXPECT_EQ(r.sheet.columnCount, 6);
        const char* expected[4][6] = {
            {"编号", "器具名称", "检定日期", "购买价格", "是否借出", "使用部门"},
            {"001", "游标卡尺", "2009-09-10", "1250.5", "否", "质检部"},
            {"002", "压力表", "2010-01-05", "300", "是", "质检部"},
            {"3", "温度计", "", "", "否", "生产部"},
        };
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 6; ++col)
                EXPECT_EQ(r.sheet.cell(row + 1, col + 1), QString::fromUtf8(expected[row][col]))
                    << row + 1 << "," << col + 1;
    }
}

// Damaged files end with a reason, never a crash: not a workbook, cut
// short, parts missing or malformed, references out of range, every byte
// of a real workbook flipped in turn within its first kilobytes.
TEST(WorkbookFiles, DamagedFilesFailCleanly)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    EXPECT_FALSE(ReadWorkbookSheetNames(write("empty.xlsx", {})).ok);
    EXPECT_FALSE(ReadWorkbookSheetNames(write("text.xls", "名称,编号\n1,2\n")).ok);
    EXPECT_FALSE(ReadWorkbookSheetNames(dir.filePath("missing.xlsx")).ok);

    test::XlsxBook noRels;
    noRels.withRels = false;
    noRels.sheets = {{"S", {test::InlineCell("A1", "x")}, {}}};
    ASSERT_TRUE(test::WriteXlsx(dir.filePath("norels.xlsx"), noRels));
    EXPECT_FALSE(ReadWorkbookSheet(dir.filePath("norels.xlsx"), 0).ok);

    const QStringList badSheets = {
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row><row", // unfinished XML
        "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",           // past the last column
        "<row r=\"1048577\"><c><v>1</v></c></row>",                 // past the last row
        "<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>",              // malformed reference
    };
    for (const QString& data : badSheets) {
        test::XlsxBook book;
        test::XlsxSheet sheet;
        sheet.name = "S";
        sheet.rawSheetData = data;
        book.sheets = {sheet};
        const QString path = dir.filePath("bad.xlsx");
        QFile::remove(path);
        ASSERT_TRUE(test::WriteXlsx(path, book));
        const WorkbookResult r = ReadWorkbookSheet(path, 0);
        EXPECT_FALSE(r.ok) << data.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }

    // A shared-string index out of range is an empty cell, not a crash.
    test::XlsxBook book;
    book.sheets = {{"S", {{"A1", "t=\"s\"><v>99</v>"}, {"B1", "t=\"s\"><v>-1</v>"}}, {}}};
    ASSERT_TRUE(test::WriteXlsx(dir.filePath("sst.xlsx"), book));
    EXPECT_TRUE(ReadWorkbookSheet(dir.filePath("sst.xlsx"), 0).ok);

    // A file on which the xls library reads past its buffers: its reader
    // runs apart, so the program lives on.
    {
        const WorkbookResult r = ReadWorkbookSheet(sourceFile("fuzz/corpus/freexl-overread.xls"), 0);
        if (!r.ok) {
            EXPECT_FALSE(r.error.isEmpty());
        }
    }

    for (const char* file : {"tests/register/data/register-lo.xlsx", "tests/register/data/register-lo.xls"}) {
        QFile f(sourceFile(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        // Cut short at many lengths.
        for (int n = 0; n < original.size(); n += 97)
            ReadWorkbookData(original.left(n), 0);
        // Random bytes overwritten, with a fixed seed.
        QRandomGenerator random(31);
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = original;
            for (int k = 0; k < 4; ++k)
                damaged[random.bounded(damaged.size())] = static_cast<char>(random.bounded(256));
            const WorkbookResult r = ReadWorkbookData(damaged, 0);
            if (!r.ok) {
                EXPECT_FALSE(r.error.isEmpty());
            }
        }
    }
}

// Formula cells give the result the workbook stores with them, from .xlsx
// and .xls alike (LibreOffice computes and stores them): dates, numbers,
// texts and errors. A formula stored without a result is marked, not read
// as a blank.
TEST(WorkbookFiles, FormulaCellsGiveTheirStoredResults)
{
    using test::FodsCell;
    QTemporaryDir dir;
    const QString fods = dir.filePath("formulas.fods");
    ASSERT_TRUE(test::WriteFods(fods, "公式",
                                {{FodsCell::text("检定日期"), FodsCell::text("有效日期"), FodsCell::text("数"),
                                  FodsCell::text("文本"), FodsCell::text("错误")},
                                 {FodsCell::date(QDate(2009, 9, 10)), FodsCell::formula("of:=[.A2]+364", true),
                                  FodsCell::formula("of:=1.5*3"), FodsCell::formula("of:=\"质检\"&\"部\""),
                                  FodsCell::formula("of:=1/0")},
                                 {FodsCell::date(QDate(2012, 2, 29), true), FodsCell::formula("of:=[.A3]+364", true),
                                  FodsCell::formula("of:=[.C2]*2"), FodsCell::formula("of:=\"\""),
                                  FodsCell::text("x")}}));
    for (const char* format : {"xlsx", "xls"}) {
        SCOPED_TRACE(format);
        const QString book = test::ConvertWithLibreOffice(fods, format, dir.path());
        ASSERT_FALSE(book.isEmpty());
        const WorkbookResult r = ReadWorkbookSheet(book, 0);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.sheetNames, QStringList({"公式"}));
        const char* expected[2][5] = {
            {"2009-09-10", "2010-09-09", "4.5", "质检部", "#DIV/0!"},
            {"2012-02-29", "2013-02-27", "9", "", "x"},
        };
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col) {
                EXPECT_EQ(r.sheet.cell(row + 2, col + 1), QString::fromUtf8(expected[row][col]))
                    << row + 2 << "," << col + 1;
                EXPECT_FALSE(r.sheet.formulaWithoutValue(row + 2, col + 1));
            }
    }

    test::XlsxBook bare;
    bare.sheets = {{"S", {test::NumberCell("A1", "2"), {"B1", "><f>A1+1</f>"}, {"C1", "t=\"str\"><f>\"a\"</f>"}}, {}}};
    ASSERT_TRUE(test::WriteXlsx(dir.filePath("bare.xlsx"), bare));
    const WorkbookResult r = ReadWorkbookSheet(dir.filePath("bare.xlsx"), 0);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.columnCount, 3);
    EXPECT_EQ(r.sheet.cell(1, 2), "");
    EXPECT_TRUE(r.sheet.formulaWithoutValue(1, 2));
    EXPECT_TRUE(r.sheet.formulaWithoutValue(1, 3));
    EXPECT_FALSE(r.sheet.formulaWithoutValue(1, 1));
}

// Workbooks that would take far more memory than their size are refused
// with the limit they pass: a shared text longer than a cell may hold (the
// read stops at it), more shared text than an import may hold, an inline
// text too long, a cell so far out that rows times columns pass the limit.
// A workbook just within the limits reads.
TEST(WorkbookFiles, LimitsRefuseWhatWouldExhaustMemory)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* what;
        test::XlsxBook book;
        WorkbookLimit limit;
    };
    QList<Case> cases;
    {
        test::XlsxBook b;
        b.sharedStrings = {"<t>" + QString(300000, 'a') + "</t>"};
        b.sheets = {{"S", {{"A1", "t=\"s\"><v>0</v>"}}, {}}};
        cases << Case{"one long shared text", b, WorkbookLimit::CellText};
    }
    {
        test::XlsxBook b;
        b.sharedStrings = {"<t>" + QString(WorkbookMaxCellText + 1, 'a') + "</t>"};
        b.sheets = {{"S", {{"A1", "t=\"s\"><v>0</v>"}}, {}}};
        cases << Case{"a shared text one past a cell", b, WorkbookLimit::CellText};
    }
    {
        test::XlsxBook b;
        // Short texts by the million cost more than their characters.
        const QString item = "<t>a</t>";
        for (qint64 i = 0; i < WorkbookMaxSharedStringBytes / 40; ++i)
            b.sharedStrings << item;
        b.sheets = {{"S", {{"A1", "t=\"s\"><v>0</v>"}}, {}}};
        cases << Case{"much shared text", b, WorkbookLimit::SharedStrings};
    }
    {
        test::XlsxBook b;
        b.sheets = {{"S", {test::InlineCell("A1", QString(WorkbookMaxCellText + 1, 'b'))}, {}}};
        cases << Case{"a long inline text", b, WorkbookLimit::CellText};
    }
    {
        test::XlsxBook b;
        b.sheets = {{"S", {test::NumberCell("A1", "1"), test::NumberCell("XFD2000", "1")}, {}}};
        cases << Case{"rows times columns", b, WorkbookLimit::Cells};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("limit.xlsx");
        QFile::remove(path);
        ASSERT_TRUE(test::WriteXlsx(path, c.book));
        const WorkbookResult r = ReadWorkbookSheet(path, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.limit, c.limit) << r.error.toStdString();
        EXPECT_FALSE(WorkbookLimitText(r.limit).isEmpty());
        EXPECT_TRUE(ReadWorkbookSheetNames(path).ok); // the names alone still read
    }

    test::XlsxBook within;
    within.sharedStrings = {"<t>" + QString(WorkbookMaxCellText, QChar(u'字')) + "</t>"};
    within.sheets = {{"S", {{"A1", "t=\"s\"><v>0</v>"}, test::NumberCell("XFD300", "2")}, {}}};
    ASSERT_TRUE(test::WriteXlsx(dir.filePath("within.xlsx"), within));
    const WorkbookResult r = ReadWorkbookSheet(dir.filePath("within.xlsx"), 0);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.cell(1, 1).size(), WorkbookMaxCellText);
    EXPECT_EQ(r.sheet.cell(300, 16384), "2");
}

namespace {

// A read of the first sheet in a child process, measured: its peak
// resident memory (the pages it shares with this process at the fork
// counted too) and what it read.
struct MeasuredRead
{
    bool ok = false;
    int limit = 0;
    int rows = 0, columns = 0;
    QString lastCell;
    int lastPermille = -1;
    long peakMiB = 0;
    double seconds = 0;
};

MeasuredRead measuredRead(const QString& path)
{
    MeasuredRead m;
    int fds[2];
    if (::pipe(fds) != 0)
        return m;
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        int permille = -1;
        const WorkbookResult r = ReadWorkbookSheet(path, 0, [&](int p) { permille = std::max(permille, p); });
        const QByteArray out = QStringList{QString::number(r.ok), QString::number(int(r.limit)),
                                           QString::number(r.sheet.rowCount), QString::number(r.sheet.columnCount),
                                           r.sheet.cell(r.sheet.rowCount, r.sheet.columnCount),
                                           QString::number(permille)}
                                   .join('\n')
                                   .toUtf8();
        (void)!::write(fds[1], out.constData(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    m.seconds = clock.elapsed() / 1000.0;
    m.peakMiB = usage.ru_maxrss / 1024;
    const QStringList parts = QString::fromUtf8(text).split('\n');
    if (parts.size() == 6) {
        m.ok = parts[0] == "1";
        m.limit = parts[1].toInt();
        m.rows = parts[2].toInt();
        m.columns = parts[3].toInt();
        m.lastCell = parts[4];
        m.lastPermille = parts[5].toInt();
    }
    return m;
}

} // namespace

// Small workbooks of many cells: whether read or refused, a read stays
// under 512 MiB; one past the limits is refused with the limit it passes,
// and a real sheet of 100,000 rows by 40 columns reads whole, its progress
// told up to the end.
TEST(WorkbookFiles, LargeSheetsStayWithinTheirMemory)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* what;
        qint64 rows;
        int columns;
        bool ok;
        WorkbookLimit limit;
    };
    const Case cases[] = {
        {"8 million cells", 200000, 40, false, WorkbookLimit::Cells},
        {"3 million rows", 3000000, 1, false, WorkbookLimit::Rows},
        {"100,000 rows by 40 columns", 100000, 40, true, WorkbookLimit::None},
    };
    const QStringList shared = {"<t>游标卡尺</t>", "<t>质检部</t>", "<t>0-25mm</t>"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("large.xlsx");
        QFile::remove(path);
        ASSERT_TRUE(test::WriteLargeXlsx(
            path, c.rows, c.columns,
            [](qint64 r, int col) -> QByteArray {
                if (col % 4 == 1)
                    return " t=\"s\"><v>" + QByteArray::number((r + col) % 3) + "</v>";
                if (col % 4 == 2)
                    return "><v>" + QByteArray::number(r * 7 + col) + "</v>";
                if (col % 4 == 3)
                    return " t=\"inlineStr\"><is><t>JL-" + QByteArray::number(r) + "</t></is>";
                return "><v>1</v>";
            },
            shared));
        const MeasuredRead m = measuredRead(path);
        std::printf("[ measured ] %s: %.1f s, peak %ld MiB\n", c.what, m.seconds, m.peakMiB);
        EXPECT_LT(m.peakMiB, 512);
        EXPECT_EQ(m.ok, c.ok);
        EXPECT_EQ(m.limit, int(c.limit));
        if (c.ok) {
            EXPECT_EQ(m.rows, c.rows);
            EXPECT_EQ(m.columns, c.columns);
            EXPECT_EQ(m.lastCell, "1");
            EXPECT_EQ(m.lastPermille, 1000);
        }
    }
    EXPECT_FALSE(WorkbookLimitText(WorkbookLimit::Rows).isEmpty());
}

// The .xls reader's child runs in a program whose address space is already
// large (as an AddressSanitizer build's is): its memory limit counts from
// where it starts.
TEST(WorkbookFiles, XlsReaderRunsInALargeAddressSpace)
{
    const std::size_t reserved = std::size_t(4) * 1024 * 1024 * 1024;
    void* block = ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    const WorkbookResult r = ReadWorkbookSheet(sourceFile("tests/register/data/register-lo.xls"), 0);
    ::munmap(block, reserved);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.cell(2, 2), "游标卡尺");
}
