#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// A secret kept in a shared table (the sender mailbox's password in
// systemset.emailpw) must be readable by every installation that works on
// the database, without a file copied from one home folder to another. It
// is enciphered with the database's own key: 32 random bytes made on first
// use and kept in the one row of DatabaseKey. The stored form is "{dbk}"
// and the Base64 of a random nonce followed by the XSalsa20-Poly1305 box
// (libsodium's secretbox) of the text's UTF-8 bytes.
//
// What this protects: the secret never stands in the clear in the column,
// in a window, a log, an export of the settings table or a screenshot. What
// it does not: whoever can read the whole database (a dump, a copy of the
// SQLite file, a backup) holds the key as well. The database's own access
// control guards the secret, as it guards every row; whoever may use the
// database may send through the mailbox with the program anyway.

// Makes the database's key when it has none; a key another program made
// meanwhile is kept. A damaged key (empty, not Base64, not 32 bytes) reads
// nothing and is replaced by a new one: a secret stored under it must be
// typed again (*replaced then says so). False when the key can be neither
// read nor made. Runs its statements as they come: call it outside a
// transaction.
bool EnsureDatabaseKey(const QSqlDatabase& db, bool* replaced = nullptr);

// The stored form of plainText under the database's key; "-1" when the
// database has no key (EnsureDatabaseKey makes it) or it cannot be read.
QString EncipherSharedSecret(const QSqlDatabase& db, const QString& plainText);

// The text of a stored secret: the "{dbk}" form with the database's key;
// any other form (stored by an earlier version) with this installation's
// own key (DecipherColumnSecret), so it keeps working where it was saved.
// That form carries no check: a reading with a character nobody types (a
// control, unassigned or private-use character), as another installation's
// key or a damaged value gives, counts as unreadable. Empty for an empty
// value, "-1" when it cannot be deciphered: such a password is never sent.
QString DecipherSharedSecret(const QSqlDatabase& db, const QString& stored);

// Whether a stored value is in the database-key form.
bool IsSharedSecretForm(const QString& stored);

} // namespace kelvora
