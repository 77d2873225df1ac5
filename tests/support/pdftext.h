#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kelvora::test {

// The text of a PDF file as pdftotext (poppler-utils) reads it, pages
// separated by form feeds; a failure of the program fails the test that
// asked (an empty text and a recorded failure).
QString PdfText(const QString& path, bool layout = false);
// The number of pages and the size of the first page in points, as pdfinfo
// reads them.
int PdfPageCount(const QString& path);
QSizeF PdfPageSize(const QString& path);

// A word of a PDF's text and where it stands on its page (points, from the
// page's top left), as pdftotext -bbox reads it.
struct PdfWord
{
    int page = 0; // 1-based
    QString text;
    QRectF box;
};
QList<PdfWord> PdfWords(const QString& path);

} // namespace kelvora::test
