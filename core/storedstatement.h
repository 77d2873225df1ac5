#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace kelvora {

// Statements kept in the database (reminder items, the field table's
// dictionary lists) are read before they run: only one select that both
// kinds read alike may run.

// True when a stored statement is one select that both kinds read alike:
// it begins with "select", leaves no quote or comment open, and holds no
// ";", "$", "\\", "[", "]" or "`", no nested comment, no carriage return
// in a "--" comment (one kind ends the comment there, the other does not),
// no number run into a name and no name of the catalogues ("pg_...",
// "sqlite_...", information_schema) or of a server function that runs a
// text as a query. Statements run prepared as exactly one statement on
// both kinds in any case.
bool IsSingleSelect(const QString& sql);

// The same reading, collecting the names the statement uses (in lower
// case) and those that follow a "." (a qualified name).
bool ReadStoredSelect(const QString& sql, QStringList* names, QStringList* qualified);

// A character that belongs to a name as both kinds read it.
bool IsStatementNameChar(QChar c);

} // namespace kelvora
