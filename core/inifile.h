#pragma once

#include <QString>

namespace kelvora {

// One value per access of an INI file: every read loads the file, every
// write loads it, changes the one key and replaces the file whole (a
// temporary file renamed over it), so a failed write leaves the old file.
// Sections and keys compare without case; values are stored as written.
class IniFile
{
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    bool exists() const;
    bool hasKey(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool writeString(const QString& section, const QString& key, const QString& value) const;
    bool writeInteger(const QString& section, const QString& key, int value) const;
    bool deleteKey(const QString& section, const QString& key) const;

private:
    QString m_path;
};

} // namespace kelvora
