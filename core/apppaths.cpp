#include "core/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvora {

QString AppPaths::home()
{
    const QByteArray env = qgetenv("KELVORA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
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
