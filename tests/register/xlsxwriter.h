/*
 * Builds the XML parts of a workbook as strings and stores them as entries of a zip. WriteXlsx
 * turns an XlsxBook, its sheets and their cells into parts, and WriteTextXlsx builds such a book
 * from plain texts and passes it on. WriteLargeXlsx does without that model and streams its single
 * sheet from a callback. Raw fragments are inserted as they are, so a caller can produce broken
 * XML on purpose and must escape its own text. Parts are written one after another, and a failure
 * makes the writer return false.
 */
#pragma once

// Writes small .xlsx workbooks for the tests with QuaZip: each cell is given
// as its raw XML form, so a test decides how the workbook stores a value
// (shared or inline string, number with a style, boolean, formula).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace kelvora::test {

// The xml text lands between <c r="A1" and </c>, so it has to close the opening tag itself:
// "><v>2</v>" becomes <c r="A1" ><v>2</v></c>.
struct XlsxCell
{
    QString ref;   // "A1"
    QString xml;   // attributes and children, e.g. t="s"><v>0</v>
};

struct XlsxSheet
{
    QString name;
    // The order matters because a new row element starts whenever the row number changes: A1, A2,
    // B1 would write row 1 twice.
    QList<XlsxCell> cells; // in row order
    // The cells are then ignored, and nothing checks the text, so it may be cut short or
    // malformed.
    QString rawSheetData;  // when set, written as the sheetData instead
};

struct XlsxBook
{
    QList<XlsxSheet> sheets;
    // A cell with t="s" refers to these by position, counted from 0.
    QStringList sharedStrings; // each an <si> body, e.g. <t>abc</t>
    // Written only when cellXfNumFmts has entries, since both share the styles part.
    QStringList numFmts;       // e.g. <numFmt numFmtId="164" formatCode="yyyy/m/d"/>
    // With {0, 14, 164, 2}, a cell with s="2" gets number format 164.
    QList<int> cellXfNumFmts;  // numFmtId per style index
    bool date1904 = false;
    // When false, the relationships part is left out, so the r:id of each sheet leads to no part.
    bool withRels = true;
};

// Replaces <, >, & and double quotes, which suits both element text and the double-quoted
// attributes written here.
inline QString XmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}

// A text cell stored as an inline string.
inline XlsxCell InlineCell(const QString& ref, const QString& text)
{
    return {ref, QStringLiteral("t=\"inlineStr\"><is><t>") + XmlEscape(text) + QStringLiteral("</t></is>")};
}

// A number cell with an optional style index.
inline XlsxCell NumberCell(const QString& ref, const QString& value, int style = -1)
{
    // The value is text so that its spelling reaches the file unchanged, as with "1.0" or "1E+20".
    // A negative style leaves the s attribute out.
    return {ref, (style >= 0 ? QStringLiteral("s=\"%1\"").arg(style) : QString()) +
                     QStringLiteral("><v>") + value + QStringLiteral("</v>")};
}

// Opens, writes and closes one entry. The zip takes one open entry at a time, so the close has to
// come before the next part; it also finishes the entry, which is why the error is read after it.
inline bool WriteZipPart(QuaZip& zip, const QString& name, const QByteArray& data)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        return false;
    file.write(data);
    file.close();
    return file.getZipError() == 0;
}

inline bool WriteXlsx(const QString& path, const XlsxBook& book)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QString types = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    QString workbook = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
    // The schema wants workbookPr ahead of the sheets element.
    if (book.date1904)
        workbook += QStringLiteral("<workbookPr date1904=\"1\"/>");
    workbook += QStringLiteral("<sheets>");
    QString rels = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    // Once ok turns false, the && in the later steps skips their writes, but the function still
    // runs on to close the zip.
    bool ok = WriteZipPart(zip, QStringLiteral("[Content_Types].xml"), types.toUtf8());
    for (int i = 0; i < book.sheets.size(); ++i) {
        const XlsxSheet& s = book.sheets[i];
        // The second arg fills both %2 markers, so the second sheet gets sheetId 2 and rId2. The
        // relationship and the part name below use the same number, and the three must stay in
        // step.
        workbook += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>")
                        .arg(XmlEscape(s.name))
                        .arg(i + 1);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"worksheet\" "
                               "Target=\"worksheets/sheet%1.xml\"/>")
                    .arg(i + 1);
        QString data = s.rawSheetData;
        if (data.isEmpty()) {
            QString currentRow;
            for (const XlsxCell& c : s.cells) {
                QString digits;
                // The row number is the digits of the reference: "AB12" gives "12".
                for (const QChar ch : c.ref)
                    if (ch.isDigit())
                        digits += ch;
                if (digits != currentRow) {
                    if (!currentRow.isEmpty())
                        data += QStringLiteral("</row>");
                    data += QStringLiteral("<row r=\"%1\">").arg(digits);
                    currentRow = digits;
                }
                // The two-argument arg fills both markers in one pass, so a percent sign followed
                // by a digit inside the cell's XML is left alone.
                data += QStringLiteral("<c r=\"%1\" %2</c>").arg(c.ref, c.xml);
            }
            // Closes the last row; without cells no row was opened and sheetData stays empty.
            if (!currentRow.isEmpty())
                data += QStringLiteral("</row>");
        }
        const QString sheet = QStringLiteral(
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                                  "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                  "<sheetData>") +
                              data + QStringLiteral("</sheetData></worksheet>");
        ok = ok && WriteZipPart(zip, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheet.toUtf8());
    }
    workbook += QStringLiteral("</sheets></workbook>");
    rels += QStringLiteral("</Relationships>");
    // Written after the loop, which adds an entry for each sheet to both the workbook and the
    // relationships text.
    ok = ok && WriteZipPart(zip, QStringLiteral("xl/workbook.xml"), workbook.toUtf8());
    if (book.withRels)
        ok = ok && WriteZipPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8());
    if (!book.sharedStrings.isEmpty()) {
        QString sst = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
        for (const QString& si : book.sharedStrings)
            sst += QStringLiteral("<si>") + si + QStringLiteral("</si>");
        sst += QStringLiteral("</sst>");
        ok = ok && WriteZipPart(zip, QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());
    }
    if (!book.cellXfNumFmts.isEmpty()) {
        QString styles = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>");
        styles += book.numFmts.join(QString()) + QStringLiteral("</numFmts><cellXfs>");
        for (int id : book.cellXfNumFmts)
            styles += QStringLiteral("<xf numFmtId=\"%1\"/>").arg(id);
        styles += QStringLiteral("</cellXfs></styleSheet>");
        ok = ok && WriteZipPart(zip, QStringLiteral("xl/styles.xml"), styles.toUtf8());
    }
    // Closing writes the zip's central directory, so the error is read again afterwards.
    zip.close();
    return ok && zip.getZipError() == 0;
}

// A one-sheet workbook of inline text cells: rows[r][c] is cell (r+1, c+1);
// an empty text writes no cell.
inline bool WriteTextXlsx(const QString& path, const QList<QStringList>& rows,
                          const QString& sheetName = QStringLiteral("Sheet1"))
{
    XlsxBook book;
    XlsxSheet sheet;
    sheet.name = sheetName;
    // Rows come from their cells alone, so a row of empty texts is left out while later rows keep
    // their numbers.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty()) {
                QString col;
                int n = c + 1;
                // Column letters count from 1 and have no zero digit, hence the n - 1. For n = 28,
                // 27 % 26 gives B and n becomes 1, which gives A: "AB". For n = 26 the result is
                // "Z".
                while (n > 0) {
                    col.prepend(QChar('A' + (n - 1) % 26));
                    n = (n - 1) / 26;
                }
                sheet.cells << InlineCell(col + QString::number(r + 1), rows[r][c]);
            }
    book.sheets << sheet;
    return WriteXlsx(path, book);
}

// A large one-sheet workbook written piece by piece (the sheet is never held
// whole): rows × columns cells, each cell(r, c) giving a cell's raw XML
// after "<c" (without a reference, the cells follow each other), e.g.
// "><v>1</v>"; an empty text writes no cell. Shared texts as in XlsxBook.
template <class CellXml>
inline bool WriteLargeXlsx(const QString& path, qint64 rows, int columns, CellXml cell,
                           const QStringList& sharedStrings = {})
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    bool ok = WriteZipPart(zip, QStringLiteral("[Content_Types].xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    ok = ok && WriteZipPart(zip, QStringLiteral("xl/workbook.xml"),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
                            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    ok = ok && WriteZipPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                            "</Relationships>");
    if (!sharedStrings.isEmpty()) {
        QByteArray sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (const QString& si : sharedStrings)
            sst += "<si>" + si.toUtf8() + "</si>";
        ok = ok && WriteZipPart(zip, QStringLiteral("xl/sharedStrings.xml"), sst + "</sst>");
    }
    // The sheet comes last because its entry stays open while the rows are produced, and no other
    // part can be written meanwhile.
    QuaZipFile file(&zip);
    // Fast compression: the test's time goes into the read.
    if (!ok || !file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("xl/worksheets/sheet1.xml")), nullptr,
                          0, Z_DEFLATED, 1))
        return false;
    QByteArray piece = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (qint64 r = 1; r <= rows; ++r) {
        piece += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= columns; ++c) {
            // Called row by row with both numbers counted from 1. The text follows "<c" directly,
            // so attributes need a leading space. Where no reference is given, a skipped cell lets
            // the next one take its column.
            const QByteArray xml = cell(r, c);
            if (!xml.isEmpty())
                piece += "<c" + xml + "</c>";
        }
        piece += "</row>";
        // Checked after each row, so the buffer holds about 1 MiB plus at most one row, however
        // many rows there are.
        if (piece.size() > (1 << 20)) {
            // A short write counts as a failure. The buffer is cleared even then, so it does not
            // grow over the remaining rows.
            ok = ok && file.write(piece) == piece.size();
            piece.clear();
        }
    }
    piece += "</sheetData></worksheet>";
    // Writes what is left since the last flush together with the closing tags; for zero rows this
    // is the whole sheet.
    ok = ok && file.write(piece) == piece.size();
    file.close();
    ok = ok && file.getZipError() == 0;
    zip.close();
    return ok && zip.getZipError() == 0;
}

} // namespace kelvora::test
