#pragma once

#include <QString>

namespace kelvora {

// The protected form of an operator's password: an Argon2id hash string
// with its own random salt and cost (libsodium). Shared by the login, the
// operator editor, the password change and the daemon's pop-up.
// Returns an empty text when the hash cannot be made.
QString HashPassword(const QString& password);

// True only when stored is a valid protected form of password; a stored
// value that is not such a form (empty, clear text, damaged) never matches.
bool VerifyPassword(const QString& password, const QString& stored);

} // namespace kelvora
