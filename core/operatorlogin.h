#pragma once

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include <optional>

namespace kelvora {

// The one rule by which a name and a password identify an operator, for
// the program's login window and the daemon's service login alike.

// The login row of the operator with this name whose stored protected form
// verifies against the password as typed. Names compare without case (a
// row spelt exactly as typed is tried first). The name is bound; a read
// error counts as no row.
std::optional<QSqlRecord> FindOperator(const QSqlDatabase& db, const QString& name,
                                       const QString& password);

// The login window's whole check of what was typed: the name trimmed, a
// blank name or a password that is blank after trimming matches nobody,
// then FindOperator.
std::optional<QSqlRecord> CheckOperatorLogin(const QSqlDatabase& db, const QString& typedName,
                                             const QString& password);

} // namespace kelvora
