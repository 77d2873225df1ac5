#pragma once

#include "core/datafilter.h"
#include "core/dataset.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kelvora {

// The rules of the record picker, without a window: the candidate list is
// a local copy of one select statement's result (one statement, its values
// bound: no query per row, so a register of 100,000 instruments opens at
// once); the trees, the quick search and the department queries narrow it
// by filters of values; picked rows move between the candidates and the
// caller's target in memory.

// Opens the candidates: the statement with its values bound, kept as a
// local copy (rows moved away or back never reach the database). Throws
// DbError.
void OpenPickCandidates(DataSet& candidates, const QString& statement,
                        const QVariantList& values = {});

// The text between the end of the first "select" and the first "from"
// (both looked up as written, lower case), blanks included; empty when the
// statement has no such part.
QString PickColumnListText(const QString& statement);
// The names of the columns of that list: an alias after "as", else the
// name after the last ".".
QStringList PickColumnNames(const QString& statement);

// Whether the picker hides a column: "拼音简码" and the columns whose name
// holds "层次编号" or "分类编号".
bool IsHiddenPickColumn(const QString& fieldName);

// The filter parts of the picker. Each is empty (no narrowing) where the
// node or text narrows nothing.
//
// Class tree: the root narrows nothing; the "<未指定>" node (no level code)
// finds the instruments without a class; another node its class and the
// classes below it, by level code.
DataFilter PickClassPart(bool root, const QString& levelCode);
// Other-attribute tree, by the node's depth below the root: 3 an instrument
// kind; 2 a value of the column its parent names ("<未指定>": the rows
// without one); 0 nothing. Depth 1 keeps the part it had (previous).
DataFilter PickAttributePart(int depth, const QString& parentText, const QString& text,
                             const DataFilter& previous);
// Quick search: the column holds the text; blank text narrows nothing.
DataFilter PickQuickSearchPart(const QString& column, const QString& text);
// Department queries: the department and the departments below it, by its
// level code (a department whose code begins another's is not matched).
DataFilter PickDepartmentPart(const QString& levelColumn, const QString& levelCode);

// Moves the visible rows with these record numbers (1-based) of one local
// dataset to the end of another: each target field takes the value of the
// source field of the same name (NULL when there is none). The moved rows
// leave the source; the target's current row becomes the first moved one.
// All or nothing: a value the target cannot hold throws DataSetError and
// moves nothing. Returns the number of rows moved.
int MovePickRows(DataSet& from, DataSet& to, const QList<int>& recNos);

} // namespace kelvora
