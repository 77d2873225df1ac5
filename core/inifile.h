#pragma once

#include <QString>

#include <optional>

namespace kelvora {

// One value per access of an INI file: every read loads the file, every
// write loads it, changes the one key and replaces the file whole (a
// temporary file renamed over it), so a failed write leaves the old file.
// Sections and keys compare without case; values are stored as written and
// read back without surrounding blanks. A value that is not UTF-8 (a file
// written in GBK by hand) is read as GBK.
//
// A write never loses the rest of the file: it is refused when the file
// cannot be read, holds lines that a rewrite would drop (a line that is no
// section, key, comment or blank line; a NUL byte), or when the section,
// key or value would not stay on its one line. Comments survive a rewrite.
// Concurrent writers of the same file are serialised by a lock file beside
// it, so no writer undoes another's change.
class IniFile
{
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    bool exists() const;
    bool hasKey(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = {}) const;
    // As readString, but nothing when the file exists and cannot be read.
    // A missing file, section or key gives the default.
    std::optional<QString> tryReadString(const QString& section, const QString& key,
                                         const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool writeString(const QString& section, const QString& key, const QString& value) const;
    bool writeInteger(const QString& section, const QString& key, int value) const;
    bool deleteKey(const QString& section, const QString& key) const;

private:
    QString m_path;
};

} // namespace kelvora
