/*
 * Reads and edits INI files as a list of lines that keep their raw bytes beside the name and value
 * parsed from them. Lookups go from read through loadFile and parse to findKey; they take no lock,
 * and nothing is cached between calls. Changes go through modify, which takes the lock, loads the
 * file afresh, hands the parsed lines to a lambda and saves what serialize joins. A lambda must do
 * its own search in the document it is given, since an index found earlier may no longer fit the
 * file.
 */
#include "core/inifile.h"

#include "core/textcodec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

// The longest wait for another writer; tryLock asks again about every 10 ms until then.
constexpr int LockWaitMs = 5000;
const QByteArray Bom("\xEF\xBB\xBF");

// Missing and Unreadable are kept apart because a missing file reads as an empty one and may be
// created, while an unreadable one must stop a write.
enum class LoadResult
{
    Loaded,
    Missing,
    Unreadable
};

struct Loaded
{
    LoadResult result = LoadResult::Missing;
    QByteArray raw;
};

Loaded loadFile(const QString& path)
{
    Loaded out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.result = LoadResult::Unreadable;
        return out;
    }
    out.raw = file.readAll();
    // readAll hands back what it got even when it fails midway. Without the error check a cut-off
    // text could be taken for the whole file and saved over it.
    out.result = file.error() == QFileDevice::NoError ? LoadResult::Loaded : LoadResult::Unreadable;
    return out;
}

// One line of the file: its bytes without the line end, and the line end
// as it was ("\n", "\r\n", "\r", or nothing on a last line without one).
struct Line
{
    QByteArray text;
    QByteArray end;
    enum Kind
    {
        Other, // blank, comment or not understood: never touched
        Section,
        Key
    };
    Kind kind = Other;
    QByteArray name;  // section or key name, trimmed
    QByteArray value; // key value, trimmed
};

// Joining bom and then the text and end of each line gives the file's bytes again. Code that
// changes a line must therefore change its text, not just the parsed name and value.
struct Document
{
    QByteArray bom;
    QList<Line> lines;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Text of blanks only comes back empty: begin reaches end, and the second loop has nothing left to
// do.
QByteArray trimmedBlanks(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Fills in kind, name and value from the text and leaves the text alone. A line it returns early
// on stays Other, so it is written back but never matched.
void classify(Line& line)
{
    const QByteArray t = trimmedBlanks(line.text);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.contains('\0'))
        return;
    if (t.startsWith('[')) {
        // Anything after the "]" (a comment) is no part of the name.
        const qsizetype close = t.indexOf(']');
        if (close < 0)
            return;
        line.kind = Line::Section;
        // For "[DBSet] ; note" the bracket closes at 6, and the 5 bytes from position 1 give
        // "DBSet".
        line.name = trimmedBlanks(t.mid(1, close - 1));
        return;
    }
    const qsizetype eq = t.indexOf('=');
    // Covers both a line without "=" (-1) and one that starts with it (0), which has no name.
    if (eq <= 0)
        return;
    const QByteArray name = trimmedBlanks(t.left(eq));
    if (name.isEmpty())
        return;
    line.kind = Line::Key;
    line.name = name;
    // Only the first "=" divides, so "a=b=c" has the name "a" and the value "b=c".
    line.value = trimmedBlanks(t.mid(eq + 1));
}

Document parse(const QByteArray& raw)
{
    Document doc;
    qsizetype at = 0;
    // The mark is set aside so that a header on the first line still starts with "[".
    if (raw.startsWith(Bom)) {
        doc.bom = Bom;
        at = Bom.size();
    }
    while (at < raw.size()) {
        qsizetype stop = at;
        while (stop < raw.size() && raw[stop] != '\n' && raw[stop] != '\r')
            ++stop;
        Line line;
        line.text = raw.mid(at, stop - at);
        if (stop < raw.size()) {
            // CR LF is taken as one line end. In "a\r\nb" the scan stops at 1, the end is 2 bytes
            // long and the next line starts at 3; a lone CR or LF moves on by 1.
            const bool crlf = raw[stop] == '\r' && stop + 1 < raw.size() && raw[stop + 1] == '\n';
            line.end = raw.mid(stop, crlf ? 2 : 1);
        }
        classify(line);
        doc.lines << line;
        // Each round takes at least one byte, of text or of line end, so the loop ends. A file
        // that closes with a line end gets no extra empty line.
        at = stop + line.end.size();
    }
    return doc;
}

QByteArray serialize(const Document& doc)
{
    QByteArray out = doc.bom;
    for (const Line& line : doc.lines)
        out += line.text + line.end;
    return out;
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && a.toLower() == b.toLower();
}

// The line of the key in the section as reads see it: the first in the
// file, over every block of the section. -1 when there is none.
qsizetype findKey(const Document& doc, const QByteArray& section, const QByteArray& key)
{
    // Keys above the first header belong to no section and are never found.
    bool inSection = false;
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == Line::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Line::Key && sameName(line.name, key))
            return i;
    }
    return -1;
}

// The line end new lines take: the file's first, LF in a file without one.
QByteArray newLineEnd(const Document& doc)
{
    for (const Line& line : doc.lines)
        if (!line.end.isEmpty())
            return line.end;
    return "\n";
}

Line keyLine(const QByteArray& key, const QByteArray& value, const QByteArray& end)
{
    Line line;
    line.text = key + '=' + value;
    line.end = end;
    line.kind = Line::Key;
    line.name = key;
    line.value = value;
    return line;
}

// Sets the key: its first line changes, or a line is added after the last
// key of the section's first block, or the section is added at the end.
void setKey(Document& doc, const QByteArray& section, const QByteArray& key,
            const QByteArray& value)
{
    const QByteArray end = newLineEnd(doc);
    const qsizetype found = findKey(doc, section, key);
    if (found >= 0) {
        Line& line = doc.lines[found];
        // The key keeps its spelling and indentation.
        qsizetype indent = 0;
        // Only the blanks in front are carried over; those around "=" are not. Setting 2 on "
        // Port = 1" gives "  Port=2", with the line's old end.
        while (indent < line.text.size() && isBlank(line.text[indent]))
            ++indent;
        line = keyLine(line.text.left(indent) + line.name, value, line.end);
        return;
    }
    qsizetype header = -1;
    for (qsizetype i = 0; i < doc.lines.size() && header < 0; ++i)
        if (doc.lines[i].kind == Line::Section && sameName(doc.lines[i].name, section))
            header = i;
    // The new lines go in right behind this index. With the header at 2, keys at 3 and 5 and the
    // next header at 6, it becomes 5 and the key is inserted at 6, so blank or comment lines after
    // the last key stay below the new one.
    qsizetype after = header;
    if (header >= 0) {
        for (qsizetype i = header + 1; i < doc.lines.size(); ++i) {
            if (doc.lines[i].kind == Line::Section)
                break;
            if (doc.lines[i].kind == Line::Key)
                after = i;
        }
    } else {
        // An empty file gives -1, so the insertion starts at 0.
        after = doc.lines.size() - 1;
    }
    // A last line without a line end gets one, or the added text would run on in the same line.
    if (after >= 0 && doc.lines[after].end.isEmpty())
        doc.lines[after].end = end;
    QList<Line> added;
    if (header < 0) {
        // A new section is set off by a blank line, unless the file is empty or already ends in
        // one.
        if (after >= 0 && !trimmedBlanks(doc.lines[after].text).isEmpty()) {
            Line blank;
            blank.end = end;
            added << blank;
        }
        Line head;
        head.text = '[' + section + ']';
        head.end = end;
        head.kind = Line::Section;
        head.name = section;
        added << head;
    }
    added << keyLine(key, value, end);
    for (qsizetype i = 0; i < added.size(); ++i)
        doc.lines.insert(after + 1 + i, added[i]);
}

// Removes every line of the key in every block of the section; true when
// one was there.
bool removeKey(Document& doc, const QByteArray& section, const QByteArray& key)
{
    bool inSection = false;
    bool removed = false;
    for (qsizetype i = 0; i < doc.lines.size();) {
        const Line& line = doc.lines[i];
        if (line.kind == Line::Section)
            inSection = sameName(line.name, section);
        if (inSection && line.kind == Line::Key && sameName(line.name, key)) {
            // The next line moves into this index, so it is looked at without stepping on.
            doc.lines.removeAt(i);
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

// UTF-8 is tried first because it rejects most text in other encodings. When GBK fails too, the
// UTF-8 result is returned with replacement characters for the bad bytes.
QString decode(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error, so such bytes reach the GBK
    // attempt too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    if (auto gbk = fromGbk(bytes))
        return *gbk;
    return text;
}

bool oneLine(const QString& text)
{
    // A null character is refused along with line ends, because classify ignores a line holding
    // one and the key could not be read back.
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(0));
}

// Refuses names that classify would read as something else: "]" would end a header early, "="
// would cut a key short, and a key starting with "[", ";" or "#" would turn into a header or a
// comment.
bool validName(const QString& section, const QString& key)
{
    if (!oneLine(section) || section.contains(QLatin1Char(']')) || section.trimmed().isEmpty())
        return false;
    const QString k = key.trimmed();
    return oneLine(key) && !k.isEmpty() && !key.contains(QLatin1Char('=')) &&
           !k.startsWith(QLatin1Char('[')) && !k.startsWith(QLatin1Char(';')) &&
           !k.startsWith(QLatin1Char('#'));
}

// An exclusive lock on a lock file beside the settings file, held by the
// kernel for the open file: it ends when its holder ends, however it ends.
// The file is removed on release; a waiter that then holds the lock of a
// removed file tries again on the new one.
class FileLock
{
public:
    explicit FileLock(const QString& path) : m_path(QFile::encodeName(path)) {}
    ~FileLock()
    {
        // The name is removed while the lock is still held. After the close another process could
        // hold the lock on this very file, and the unlink would take its name away.
        if (m_fd >= 0) {
            ::unlink(m_path.constData());
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor and remove the lock file a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool tryLock(int waitMs)
    {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            // O_CLOEXEC matters for the lock: a started program that inherited the descriptor
            // would keep it held after this object is gone.
            const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat held
                {
                };
                struct stat named
                {
                };
                // The name may have been removed, or given to a new file, between open and flock.
                // Only the same device and inode show that the lock is on the file other writers
                // will open.
                if (::fstat(fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    m_fd = fd;
                    return true;
                }
                ::close(fd); // removed by the holder before us: take the new one
                continue;
            }
            // Kept before close, which may overwrite errno.
            const int error = errno;
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
                // A file system without locks: writes go on unserialised.
                m_fd = fd;
                return true;
            }
            ::close(fd);
            if (error != EWOULDBLOCK && error != EINTR)
                return false;
            // Looked at after an attempt, so even a wait of 0 tries once.
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Loads, changes and stores the file under its lock. The change returns
// false to refuse, and sets unchanged when there is nothing to write.
template <typename Change> bool modify(const QString& path, Change change)
{
    // The first write may come before the folder exists, and the lock file needs it as well.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The lock sits on a file of its own, such as set.ini.lock, because each save puts a new file
    // in place of the settings file and a lock on the old one would no longer keep others out.
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    // Must follow the lock: loaded earlier, the text could lack another writer's change and the
    // save would undo it.
    const Loaded loaded = loadFile(path);
    if (loaded.result == LoadResult::Unreadable)
        return false; // never replace a file we could not read
    // A missing file has no bytes and parses to an empty document, from which the change builds
    // the first content.
    Document doc = parse(loaded.raw);
    bool unchanged = false;
    if (!change(doc, unchanged))
        return false;
    // Leaves before the save, so the file itself is not replaced when nothing changed.
    if (unchanged)
        return true;
    return SaveFileOwnerOnly(path, serialize(doc));
}

// Needs no lock, since a save renames a finished file into place and the open file is either the
// old or the new one. A missing file gives an empty document, an unreadable one nothing.
std::optional<Document> read(const QString& path)
{
    const Loaded loaded = loadFile(path);
    switch (loaded.result) {
    case LoadResult::Missing:
        return Document{};
    case LoadResult::Unreadable:
        return std::nullopt;
    case LoadResult::Loaded:
        break;
    }
    return parse(loaded.raw);
}

} // namespace

bool SaveFileOwnerOnly(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Before anything is written: the temporary file becomes the file.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    // Only here does the new content take the file's name; until then the old file stands.
    return file.commit();
}

bool AppendFileOwnerOnly(const QString& path, const QByteArray& data)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // The mode given to open counts only for a file it creates. This narrows one that was there
    // before, ahead of the first byte written.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        // write may take fewer bytes than offered, so the loop goes on from what was taken: after
        // 300 of 1000 the next call offers 700.
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 ends the loop as a failure, where trying again might never finish.
        ok = n > 0;
        if (ok)
            written += n;
    }
    ::close(fd);
    return ok;
}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const auto doc = read(m_path);
    // False for an unreadable file too, so a caller cannot tell that from an absent key.
    return doc && findKey(*doc, section.trimmed().toUtf8(), key.trimmed().toUtf8()) >= 0;
}

std::optional<QString> IniFile::tryReadString(const QString& section, const QString& key,
                                              const QString& defaultValue) const
{
    const auto doc = read(m_path);
    if (!doc)
        return std::nullopt;
    const qsizetype at = findKey(*doc, section.trimmed().toUtf8(), key.trimmed().toUtf8());
    // A key that is there with nothing after "=" gives an empty string, not the default.
    return at >= 0 ? decode(doc->lines[at].value) : defaultValue;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    return tryReadString(section, key, defaultValue).value_or(defaultValue);
}

// Text that is no whole number, such as "12abc", or that does not fit an int, such as
// "3000000000", gives the default, as an absent key does.
int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    const int value = readString(section, key).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) const
{
    if (!validName(section, key) || !oneLine(value))
        return false;
    const QByteArray s = section.trimmed().toUtf8();
    const QByteArray k = key.trimmed().toUtf8();
    const QByteArray v = value.toUtf8();
    return modify(m_path, [&](Document& doc, bool& unchanged) {
        const qsizetype found = findKey(doc, s, k);
        // A value that reads back the same already is left as it stands.
        unchanged = found >= 0 && doc.lines[found].value == trimmedBlanks(v);
        if (!unchanged)
            setKey(doc, s, k, v);
        return true;
    });
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) const
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeStrings(const QList<Entry>& entries) const
{
    // Every entry is checked before the file is touched, so one bad entry stops the write with
    // none stored.
    for (const Entry& e : entries)
        if (!validName(e.section, e.key) || !oneLine(e.value))
            return false;
    return modify(m_path, [&](Document& doc, bool& unchanged) {
        // Stays true for an empty list or when each value already stands, and then nothing is
        // saved.
        unchanged = true;
        for (const Entry& e : entries) {
            const QByteArray s = e.section.trimmed().toUtf8();
            const QByteArray k = e.key.trimmed().toUtf8();
            const QByteArray v = e.value.toUtf8();
            // Searched anew for each entry, since setKey may have inserted lines that shift the
            // indexes.
            const qsizetype found = findKey(doc, s, k);
            if (found >= 0 && doc.lines[found].value == trimmedBlanks(v))
                continue;
            setKey(doc, s, k, v);
            unchanged = false;
        }
        return true;
    });
}

bool IniFile::updateString(const QString& section, const QString& key,
                           const QString& defaultValue,
                           const std::function<std::optional<QString>(const QString&)>& change) const
{
    if (!validName(section, key))
        return false;
    const QByteArray s = section.trimmed().toUtf8();
    const QByteArray k = key.trimmed().toUtf8();
    return modify(m_path, [&](Document& doc, bool& unchanged) {
        const qsizetype found = findKey(doc, s, k);
        const QString current = found >= 0 ? decode(doc.lines[found].value) : defaultValue;
        // Runs while the lock is held. If it wrote to the same file through an IniFile, that write
        // would wait for this lock until its time ran out and then fail.
        const std::optional<QString> next = change(current);
        if (!next) {
            unchanged = true;
            return true;
        }
        // The new value is known only now, so it is checked here; refusing it makes modify return
        // before the save.
        if (!oneLine(*next))
            return false;
        const QByteArray v = next->toUtf8();
        unchanged = found >= 0 && doc.lines[found].value == trimmedBlanks(v);
        if (!unchanged)
            setKey(doc, s, k, v);
        return true;
    });
}

bool IniFile::deleteKey(const QString& section, const QString& key) const
{
    // A missing file ends here with false, before modify could make its folder and a lock file for
    // nothing.
    if (!exists() || !validName(section, key))
        return false;
    const QByteArray s = section.trimmed().toUtf8();
    const QByteArray k = key.trimmed().toUtf8();
    return modify(m_path, [&](Document& doc, bool& unchanged) {
        // An absent key in a readable file is no failure: the call returns true and saves nothing.
        unchanged = !removeKey(doc, s, k);
        return true;
    });
}

} // namespace kelvora
