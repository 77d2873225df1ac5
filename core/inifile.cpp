#include "core/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Values are kept as UTF-8 bytes; no wide-character conversion is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace kelvora {

namespace {

bool load(const QString& path, CSimpleIniA& ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    return ini.LoadData(data.constData(), static_cast<size_t>(data.size())) >= 0;
}

bool store(const QString& path, const CSimpleIniA& ini)
{
    std::string text;
    if (ini.Save(text) < 0)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    CSimpleIniA ini;
    load(m_path, ini);
    return ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) !=
           nullptr;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    CSimpleIniA ini;
    if (!load(m_path, ini))
        return defaultValue;
    const char* value =
        ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    const int value = readString(section, key).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString& section, const QString& key,
                          const QString& value) const
{
    CSimpleIniA ini;
    if (exists() && !load(m_path, ini))
        return false; // never replace a file we could not read
    if (ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(),
                     value.toUtf8().constData()) < 0)
        return false;
    return store(m_path, ini);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) const
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::deleteKey(const QString& section, const QString& key) const
{
    CSimpleIniA ini;
    if (!load(m_path, ini))
        return false;
    ini.Delete(section.toUtf8().constData(), key.toUtf8().constData(), true);
    return store(m_path, ini);
}

} // namespace kelvora
