#pragma once

#include <QString>

namespace kelvora {

// Enciphers ("encrypt") or deciphers ("Decrypt") a stored secret: Triple DES
// keyed by the SHA-1 digest of the installation's pass phrase, 8-bit cipher
// feedback over the text's GBK bytes, Base64 text. The mode is compared
// exactly; any other mode gives an empty result. Any failure gives "-1".
QString CryptString(const QString& text, const QString& mode);

// The same over the text's UTF-8 bytes, for a secret holding a character
// that GBK lacks (a server password such as "Straße-Kalibrier-1"). The
// settings mark such a cipher apart, so each is read as it was written.
QString CryptStringUtf8(const QString& text, const QString& mode);

// A secret kept in a table column (the sender's mail password): the cipher
// of its GBK bytes, as the column has always held it, or, for a text with a
// character GBK lacks, "{enc8}" and the cipher of its UTF-8 bytes. "-1" when
// it cannot be enciphered.
QString EncipherColumnSecret(const QString& plainText);
// The text of a secret so kept (a leading "{enc}" is passed over); "-1"
// when it cannot be deciphered, empty for an empty one.
QString DecipherColumnSecret(const QString& stored);

// The same with a given pass phrase (the one above reads it from the
// installation's key file).
QString CryptStringWithPhrase(const QByteArray& passPhrase, const QString& text,
                              const QString& mode);

// The installation's pass phrase: db/cipher.key below the home folder, a
// file readable only by its owner, made with a random 22-character phrase
// when it is missing. Empty when it can be neither read nor made.
QByteArray CipherPassPhrase();
// The same; without makeWhenMissing a missing file is not made and the
// phrase is empty (nothing can then be deciphered).
QByteArray CipherPassPhrase(bool makeWhenMissing);

} // namespace kelvora
