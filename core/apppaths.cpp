#include "core/apppaths.h"

#include <QCoreApplication>
#include <QDir>

namespace kelvora {

QString AppPaths::home()
{
    const QByteArray env = qgetenv("KELVORA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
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
