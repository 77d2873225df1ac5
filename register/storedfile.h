#pragma once

#include <QByteArray>
#include <QString>

namespace kelvora {

// The whole content of a file as bytes; empty (and ok false) when it cannot
// be read.
QByteArray ReadFileToString(const QString& path, bool* ok = nullptr);

// Views a file kept in the database: writes the bytes to a fresh file under a
// unique name in the process's private temporary folder (owner-only, not
// executable) and hands that copy to the desktop's program for it. The stored
// extension must be empty or a plain suffix such as ".doc"; a program or
// script is never handed over. Returns false when nothing was opened; the
// copy's path goes to copyPath when it was written.
// Whether a stored file of this extension is ever handed to the desktop:
// empty or a plain suffix such as ".doc", and no program or script.
bool StoredFileTypeOpens(const QString& extension);
// What a window says when the stored file's type is not opened.
QString StoredFileRefusedText(const QString& extension);

bool OpenStoredFileCopy(const QByteArray& content, const QString& extension,
                        QString* copyPath = nullptr);

} // namespace kelvora
