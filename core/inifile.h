#pragma once

#include <QList>
#include <QString>

#include <functional>

#include <optional>

namespace kelvora {

// One value per access of an INI file: every read loads the file, every
// write loads it, changes the one key and replaces the file whole (a
// temporary file renamed over it, readable by its owner only), so a failed
// or killed write leaves the old file. Sections and keys compare without
// case (ASCII); values are stored as written and read back without
// surrounding blanks. A value that is not UTF-8 (a file written in GBK by
// hand) is read as GBK.
//
// Lines end in LF, CR LF or CR. A line is a section header ("[name]", with
// anything after the "]" ignored), a comment (";" or "#"), a key ("key =
// value") or blank; any other line is ignored by reads. A write changes only
// the line of its own key (the first one in the section, the one reads see),
// or adds it to the section's first block, or adds the section at the end:
// every other line stays exactly as it was, byte for byte, with its line
// end. A write is refused when the file cannot be read, or when the section,
// key or value would not stay on its one line.
//
// Concurrent writers of the same file are serialised by a lock held on a
// lock file beside it; the lock dies with its holder, so a lock file left
// by a killed program is taken over at once.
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
    // Several keys in one write under the file's lock: all of them are
    // stored or none (a refused key refuses the whole write).
    struct Entry
    {
        QString section;
        QString key;
        QString value;
    };
    bool writeStrings(const QList<Entry>& entries) const;
    // Reads the key's value (the default when absent) and writes what change
    // makes of it, both under the file's lock, so that no other writer comes
    // between. change returns nothing to leave the file as it is.
    bool updateString(const QString& section, const QString& key, const QString& defaultValue,
                      const std::function<std::optional<QString>(const QString&)>& change) const;
    // Removes every line of the key in the section; the section's other
    // lines stay.
    bool deleteKey(const QString& section, const QString& key) const;

private:
    QString m_path;
};

// Replaces the file with the bytes, atomically (a temporary file synced and
// renamed over it) and readable by its owner only. False when it could not
// be written; the old file is then left as it was.
bool SaveFileOwnerOnly(const QString& path, const QByteArray& data);
// Appends the bytes to the file, made readable by its owner only (also when
// it was there before with wider rights). False when it could not be written.
bool AppendFileOwnerOnly(const QString& path, const QByteArray& data);

} // namespace kelvora
