/*
 * Turns rows of cells built in a test into a workbook file. The FodsCell factories fill the rows,
 * WriteFods puts them into one XML text on disk, and the path of that file then goes to
 * ConvertWithLibreOffice, which returns the path of the converted one. Failures are told in two
 * ways: WriteFods only returns false, while ConvertWithLibreOffice also records a test failure, so
 * its caller needs just to stop on an empty path.
 */
#pragma once

// Workbooks made by LibreOffice for the import tests: a sheet generated as a
// flat OpenDocument spreadsheet (.fods), converted headless into .xlsx or
// .xls as a user's spreadsheet program would save it. Formulas are written
// without results: LibreOffice computes them and stores the results.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvora::test {

// kind decides how value is read. value is kept raw: WriteFods escapes it, so text escaped
// beforehand would come out escaped twice.
struct FodsCell
{
    enum Kind
    {
        Empty,
        Text,
        Number,
        Date,        // yyyy-mm-dd
        ChineseDate, // yyyy年m月d日
        Formula,     // a number result
        DateFormula  // a result shown as yyyy-mm-dd
    };
    Kind kind = Empty;
    QString value; // the text, the number, the ISO date or the formula ("of:=[.C2]+364")

    static FodsCell text(const QString& t) { return {Text, t}; }
    // Fifteen significant digits keep 0.1 as "0.1"; seventeen would write 0.10000000000000001.
    static FodsCell number(double v) { return {Number, QString::number(v, 'g', 15)}; }
    static FodsCell date(const QDate& d, bool chinese = false)
    {
        // Both kinds store the same ISO text, such as 2024-03-05; they differ only in the cell
        // style WriteFods picks.
        return {chinese ? ChineseDate : Date, d.toString(Qt::ISODate)};
    }
    static FodsCell formula(const QString& f, bool asDate = false) { return {asDate ? DateFormula : Formula, f}; }
};

inline QString FodsEscape(QString t)
{
    // The ampersand goes first: replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;". Quotes matter because values also land inside double-quoted attributes.
    return t.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

// One sheet of rows; rows[r][c] is cell (r + 1, c + 1).
inline bool WriteFods(const QString& path, const QString& sheetName, const QList<QList<FodsCell>>& rows)
{
    // Cells name ce1 or ce2, which lead to the date formats D1 and D2. Long parts pad to two
    // digits, so 5 March shows as 03-05 in D1 and as 3月5日 in D2. The "of" namespace is declared
    // for the prefix that formulas carry.
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:styles>"
        "<number:date-style style:name=\"D1\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "</number:date-style>"
        "<number:date-style style:name=\"D2\"><number:year number:style=\"long\"/><number:text>年</number:text>"
        "<number:month/><number:text>月</number:text><number:day/><number:text>日</number:text></number:date-style>"
        "</office:styles>\n<office:automatic-styles>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"D1\"/>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"D2\"/>"
        "</office:automatic-styles>\n<office:body><office:spreadsheet>\n");
    x += QStringLiteral("<table:table table:name=\"%1\">\n").arg(FodsEscape(sheetName));
    for (const QList<FodsCell>& row : rows) {
        x += QStringLiteral("<table:table-row>");
        for (const FodsCell& c : row) {
            const QString v = FodsEscape(c.value);
            switch (c.kind) {
            case FodsCell::Empty:
                // An empty cell still has to be written, as position alone sets the column:
                // without it the cells after it would move left.
                x += QStringLiteral("<table:table-cell/>");
                break;
            case FodsCell::Text:
                // Typed as a string, so digits such as "0012" stay text and keep their zeros.
                x += QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>").arg(v);
                break;
            case FodsCell::Number:
                x += QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"/>").arg(v);
                break;
            case FodsCell::Date:
            case FodsCell::ChineseDate:
                // The two-argument arg fills both places in one pass, so a "%2" within a value is
                // not replaced.
                x += QStringLiteral("<table:table-cell table:style-name=\"%1\" office:value-type=\"date\" "
                                    "office:date-value=\"%2\"/>")
                         .arg(c.kind == FodsCell::Date ? "ce1" : "ce2", v);
                break;
            case FodsCell::Formula:
                x += QStringLiteral("<table:table-cell table:formula=\"%1\"/>").arg(v);
                break;
            case FodsCell::DateFormula:
                x += QStringLiteral("<table:table-cell table:style-name=\"ce1\" table:formula=\"%1\"/>").arg(v);
                break;
            }
        }
        x += QStringLiteral("</table:table-row>\n");
    }
    x += QStringLiteral("</table:table>\n</office:spreadsheet></office:body></office:document>\n");
    QFile f(path);
    // f closes on return, which flushes the text before the caller can hand the path on.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(x.toUtf8()) > 0;
}

// The file converted by LibreOffice into format ("xlsx" or "xls", its
// Excel 97 filter) in outDir; empty (with a failure) when it did not work.
inline QString ConvertWithLibreOffice(const QString& file, const QString& format, const QString& outDir)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        // ADD_FAILURE lets the test run on; the fatal gtest macros cannot be used in a function
        // that returns a value.
        ADD_FAILURE() << "LibreOffice (soffice) is not installed: run scripts/setup.sh";
        return {};
    }
    // A fresh profile keeps the run apart from a LibreOffice already open under the user's own.
    // Declared before p, it is removed only after the process object is gone.
    QTemporaryDir profile;
    // The part before the colon is the extension LibreOffice writes, and it must equal format,
    // from which the result's name is built below.
    const QString filter = format == "xls" ? QStringLiteral("xls:MS Excel 97") : QStringLiteral("xlsx:Calc MS Excel 2007 XML");
    QProcess p;
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                      "--norestore", "--convert-to", filter, "--outdir", outDir, file});
    // Waits up to four minutes; false also when the process could not start.
    if (!p.waitForFinished(240000)) {
        p.kill();
        ADD_FAILURE() << "LibreOffice did not finish";
        return {};
    }
    // Only the last suffix is dropped: "a.b.fods" gives "a.b.xlsx".
    const QString produced = QDir(outDir).filePath(QFileInfo(file).completeBaseName() + "." + format);
    // The file's presence decides, not the exit code.
    if (!QFile::exists(produced)) {
        ADD_FAILURE() << "LibreOffice produced nothing: " << p.readAllStandardError().toStdString();
        return {};
    }
    return produced;
}

} // namespace kelvora::test
