/*
 * Reads files whole into memory and shows files kept in the database by way of a temporary copy on
 * disk. OpenStoredFileCopy asks StoredFileTypeOpens first, then writes the copy into the folder
 * that one process shares among its copies. The desktop gets the path after the write has
 * succeeded and IsSafeAttachment has accepted it.
 */
#include "register/storedfile.h"
#include "core/messages.h"
#include "register/itemrecord.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

namespace kelvora {

QByteArray ReadFileToString(const QString& path, bool* ok)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray content = opened ? file.readAll() : QByteArray();
    // An empty file and an unreadable one both give an empty array; ok tells them apart.
    if (ok)
        *ok = opened && file.error() == QFileDevice::NoError;
    return content;
}

namespace {

// One private folder per process, made owner-only and removed at exit; the
// copies stay readable while the desktop's program has them open.
const QTemporaryDir& PrivateFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kelvora-view-XXXXXX"));
    return dir;
}

} // namespace

bool StoredFileTypeOpens(const QString& extension)
{
    // ".doc" and "" match, ".tar.gz" does not because of its second dot; mid(1) then drops the dot
    // for the program check.
    static const QRegularExpression plain(QStringLiteral("^(\\.[A-Za-z0-9]{1,9})?$"));
    return plain.match(extension).hasMatch() && !IsProgramSuffix(extension.mid(1));
}

QString StoredFileRefusedText(const QString& extension)
{
    return QStringLiteral("此类型的文档不能直接打开：") + extension;
}

bool OpenStoredFileCopy(const QByteArray& content, const QString& extension, QString* copyPath)
{
    if (!StoredFileTypeOpens(extension))
        return false;
    const QTemporaryDir& dir = PrivateFolder();
    if (!dir.isValid())
        return false;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    QTemporaryFile file(dir.filePath(QStringLiteral("tmpBlob-XXXXXX") + extension));
    // The desktop's program reads the copy after this function has returned, so the file must
    // outlive its object.
    file.setAutoRemove(false);
    if (!file.open())
        return false;
    const bool written = file.write(content) == content.size() && file.flush();
    const QString path = file.fileName();
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (copyPath)
        *copyPath = path;
    return written && IsSafeAttachment(path) && messageSink().openUrl(QUrl::fromLocalFile(path));
}

} // namespace kelvora
