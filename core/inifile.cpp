#include "core/inifile.h"

#include "core/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

// Values are kept as the file's bytes; no wide-character conversion is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace kelvora {

namespace {

constexpr int LockWaitMs = 5000;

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

void prepare(CSimpleIniA& ini)
{
    ini.SetUnicode(true);
    // Duplicate keys are all kept, so that a rewrite drops none of them;
    // a read sees the first, as the platform's own INI routines do.
    ini.SetMultiKey(true);
    ini.SetSpaces(false);
}

Loaded load(const QString& path, CSimpleIniA& ini)
{
    prepare(ini);
    Loaded out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.result = LoadResult::Unreadable;
        return out;
    }
    out.raw = file.readAll();
    if (file.error() != QFileDevice::NoError ||
        ini.LoadData(out.raw.constData(), static_cast<size_t>(out.raw.size())) < 0) {
        out.result = LoadResult::Unreadable;
        return out;
    }
    out.result = LoadResult::Loaded;
    return out;
}

QString decode(const char* value)
{
    const QByteArray bytes(value);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    if (auto gbk = fromGbk(bytes))
        return *gbk;
    return text;
}

// The lines of an INI text that a rewrite must keep, counted: comments as
// written, keys as "key=value", and the lines that are none of these (which
// a rewrite would drop). Section names are collected without case, since
// two spellings of one section become one.
struct Lines
{
    QHash<QByteArray, int> kept; // "C" + comment, "K" + key=value
    QList<QByteArray> comments;  // in file order
    QSet<QByteArray> sections;
    bool droppable = false;
};

Lines meaningfulLines(const QByteArray& text)
{
    Lines out;
    const QList<QByteArray> lines = text.split('\n');
    bool first = true;
    for (QByteArray line : lines) {
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        first = false;
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(';') || line.startsWith('#')) {
            out.kept[QByteArray("C") + line] += 1;
            out.comments << line;
            continue;
        }
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0) {
                out.droppable = true;
                continue;
            }
            out.sections.insert(line.mid(1, close - 1).trimmed().toLower());
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed().isEmpty()) {
            out.droppable = true;
            continue;
        }
        out.kept[QByteArray("K") + line.left(eq).trimmed() + '=' + line.mid(eq + 1).trimmed()] += 1;
    }
    return out;
}

// Checks that saving the loaded file unchanged keeps every key and section.
// Comments that the writer would lose (those after the last key) are
// returned, to be added at the end of the new text.
bool rewriteKeepsAll(const QByteArray& raw, const CSimpleIniA& ini, QList<QByteArray>* lost)
{
    if (raw.contains('\0'))
        return false;
    const Lines before = meaningfulLines(raw);
    if (before.droppable)
        return false;
    std::string text;
    if (ini.Save(text) < 0)
        return false;
    const Lines after = meaningfulLines(QByteArray::fromStdString(text));
    if (!after.sections.contains(before.sections))
        return false;
    QHash<QByteArray, int> missing;
    for (auto it = before.kept.cbegin(); it != before.kept.cend(); ++it) {
        const int have = after.kept.value(it.key());
        if (have < it.value()) {
            if (!it.key().startsWith('C'))
                return false;
            missing[it.key().mid(1)] = it.value() - have;
        }
    }
    // Keep the lost comments in their order in the file.
    for (const QByteArray& comment : before.comments) {
        auto it = missing.find(comment);
        if (it != missing.end() && it.value() > 0) {
            lost->append(comment);
            --it.value();
        }
    }
    return true;
}

bool oneLine(const QString& text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(0));
}

bool validName(const QString& section, const QString& key)
{
    if (!oneLine(section) || section.contains(QLatin1Char(']')) || section.trimmed().isEmpty())
        return false;
    const QString k = key.trimmed();
    return oneLine(key) && !k.isEmpty() && !key.contains(QLatin1Char('=')) &&
           !k.startsWith(QLatin1Char('[')) && !k.startsWith(QLatin1Char(';')) &&
           !k.startsWith(QLatin1Char('#'));
}

bool store(const QString& path, const QByteArray& raw, const CSimpleIniA& ini,
           const QList<QByteArray>& lostComments)
{
    std::string saved;
    if (ini.Save(saved, raw.startsWith("\xEF\xBB\xBF")) < 0)
        return false;
    QByteArray text = QByteArray::fromStdString(saved);
    for (const QByteArray& comment : lostComments) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += comment + '\n';
    }
    // A file written with Windows line ends keeps them.
    if (raw.contains("\r\n"))
        text.replace("\r\n", "\n").replace("\n", "\r\n");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Loads, changes and stores the file under its lock.
template <typename Change> bool modify(const QString& path, Change change)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    CSimpleIniA ini;
    const Loaded loaded = load(path, ini);
    if (loaded.result == LoadResult::Unreadable)
        return false; // never replace a file we could not read
    QList<QByteArray> lost;
    if (loaded.result == LoadResult::Loaded && !rewriteKeepsAll(loaded.raw, ini, &lost))
        return false;
    if (!change(ini))
        return false;
    return store(path, loaded.raw, ini, lost);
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
    return ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) != nullptr;
}

std::optional<QString> IniFile::tryReadString(const QString& section, const QString& key,
                                              const QString& defaultValue) const
{
    CSimpleIniA ini;
    switch (load(m_path, ini).result) {
    case LoadResult::Missing:
        return defaultValue;
    case LoadResult::Unreadable:
        return std::nullopt;
    case LoadResult::Loaded:
        break;
    }
    const char* value =
        ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return value ? decode(value) : defaultValue;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    return tryReadString(section, key, defaultValue).value_or(defaultValue);
}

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
    return modify(m_path, [&](CSimpleIniA& ini) {
        // A key that exists keeps its spelling.
        QByteArray spelling = k;
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(s.constData(), keys);
        for (const auto& entry : keys)
            if (qstricmp(entry.pItem, k.constData()) == 0)
                spelling = entry.pItem;
        return ini.SetValue(s.constData(), spelling.constData(), v.constData(), nullptr, true) >= 0;
    });
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value) const
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::deleteKey(const QString& section, const QString& key) const
{
    if (!exists())
        return false;
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    return modify(m_path, [&](CSimpleIniA& ini) {
        ini.Delete(s.constData(), k.constData(), true);
        return true;
    });
}

} // namespace kelvora
