/*
 * Builds the program's paths from one home folder and narrows chosen folders and files to
 * owner-only access. The path getters go through inHome(), which works out home() anew on each
 * call, so nothing is cached. They create nothing; only privateFolder() and PrepareOwnerOnlyFile()
 * change the disk.
 */
#include "core/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

QString AppPaths::home()
{
    const QByteArray env = qgetenv("KELVORA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    // Without an application object applicationDirPath() is empty, and the test below would look
    // for /db at the root.
    if (!QCoreApplication::instance())
        return QDir::currentPath();
    // A program run from its own folder keeps its files there; an installed
    // one, whose folder holds no db/, keeps them in the user's data folder.
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo(own + QStringLiteral("/db")).isDir())
        return own;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/kelvora"));
}

QString AppPaths::inHome(const QString& relative)
{
    return home() + QLatin1Char('/') + relative;
}

QString AppPaths::privateFolder(const QString& relative)
{
    const QString base = home();
    QString path = base;
    // "a/b" makes a, then a/b, each with mode 0700; the home itself is not made, so a missing one
    // gives an empty result.
    for (const QString& part : QDir::cleanPath(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return {};
        // mkdir reports EEXIST for a plain file too, hence the folder test.
        if (!QFileInfo(path).isDir() || ::chmod(name.constData(), S_IRWXU) != 0)
            return {};
    }
    return path;
}

bool PrepareOwnerOnlyFile(const QString& path)
{
    // Without O_TRUNC existing content stays; the mode here applies only to a new file, so fchmod
    // must follow.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

QString AppPaths::dbDir()
{
    return inHome(QStringLiteral("db"));
}

QString AppPaths::setIni()
{
    return inHome(QStringLiteral("db/set.ini"));
}

QString AppPaths::workingDatabase()
{
    return inHome(QStringLiteral("db/Halvern.db"));
}

QString AppPaths::templateDatabase()
{
    return inHome(QStringLiteral("db/version7.0.db"));
}

QString AppPaths::reportDir()
{
    return inHome(QStringLiteral("report"));
}

} // namespace kelvora
