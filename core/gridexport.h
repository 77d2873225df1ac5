#pragma once

#include "core/gridsource.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace kelvora {

// The grid exports. Each writes the visible columns in grid order: the
// column titles as the first row, then one row per record, then the footer
// row when the grid shows one. The serial column holds the row numbers.
//
// xls: an Excel 97 workbook (BIFF8) of one worksheet "Sheet1" in an OLE2
// compound file, one LABEL, RK, NUMBER or BLANK record per cell; texts as
// Unicode strings, so every character is kept (², µ, Ø, 𝔸 alike), at most
// 255 characters per cell; at most 65536 rows (titles and footer included)
// and 256 columns. A grid beyond that writes nothing and gives false, as
// does a device that cannot seek (the container's header is written last).
bool WriteGridXls(const GridSource& grid, QIODevice& out);
// The same workbook for a grid of any number of rows: the rows one
// worksheet cannot hold continue on further worksheets ("Sheet2", ...), each
// beginning with the titles row. Used where no operator is asked to narrow
// the rows (the daemon's mail attachments).
bool WriteGridXlsContinued(const GridSource& grid, QIODevice& out);
// Why the grid does not fit an xls worksheet, as told to the operator;
// empty when it fits.
QString XlsLimitProblem(const GridSource& grid);
// The cells whose text an xls cell cannot hold whole (over 255 characters):
// "第3行“备注”（150个字）", the titles and the footer named as such; empty
// when every text fits.
QStringList XlsCutCells(const GridSource& grid);
// rtf: a table in a Word document.
bool WriteGridRtf(const GridSource& grid, QIODevice& out);
// txt: one line per row, cells separated by tabs, UTF-8. Here and in htm,
// control characters other than tab and line ends are dropped.
bool WriteGridText(const GridSource& grid, QIODevice& out);
// htm: a table in a web page with the title as the page's title; text
// cells are marked as text for spreadsheets (mso-number-format "\@" and
// LibreOffice's sdnum), numbers are not.
bool WriteGridHtml(const GridSource& grid, QIODevice& out, const QString& title = {});

// Writes the kind ("xls", "rtf", "txt", "htm"; "xls-continued" for
// WriteGridXlsContinued) to the file, replacing it only when the whole
// export was written.
bool WriteGridFile(const GridSource& grid, const QString& kind, const QString& path,
                   const QString& title = {});

// Every writer reads the grid one row at a time and writes as it reads,
// through one text converter per export.

// The 导出 action of a list: asks for the file (default name "导出" + title
// + "为Excel文件(" + today + ")" and the like), asks before replacing a file,
// writes it, and offers to open it. Every question goes through the
// message sink. Before an xls it names the cells whose text the format
// would cut and asks whether to go on. False when nothing was exported (no
// data, too many rows or columns for xls, long texts not to be cut,
// cancelled, another kind, or the file could not be written: each failure
// tells why, and leaves no partial file); the calling action then stops
// without a further message.
bool ExportGrid(const GridSource& grid, const QString& title, const QString& kind);

} // namespace kelvora
