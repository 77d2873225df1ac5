/*
 * Tests reading and writing of the settings files, along with the usage counters, the startup
 * trace and the stored passwords built on them. Each test gets its own temporary home, puts exact
 * bytes into a file there, calls the functions under test and then compares either the value read
 * back or the whole file. Much of it checks that a write touches one line only, that a failed
 * write touches none, and that passwords end up enciphered. The concurrency tests start this same
 * test program again as child processes, which share the parent's home through an environment
 * variable.
 */
#include "core/apppaths.h"
#include "core/cryptstring.h"
#include "core/settings.h"
#include "tests/support/dbfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvora;

namespace {

// A file that cannot be opened gives an empty array, so the caller's comparison reports the
// failure.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the
// calling test runs on.
void writeFile(const QString& path, const QByteArray& data)
{
    // The folder may not exist yet in a fresh home, and QFile does not make it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Counts lines whose first character after blanks is a bracket, whether or not the section name
// was seen before. Lines are split at the line feed, so a file with bare carriage returns would
// count as one line.
int sectionHeaders(const QByteArray& text)
{
    int n = 0;
    for (const QByteArray& line : text.split('\n'))
        if (line.trimmed().startsWith('['))
            ++n;
    return n;
}

// Runs a write while the folder of the file cannot be written. Root writes
// anywhere, so the write then runs under the unprivileged user id.
bool writeInReadOnlyFolder(const QString& folder, const std::function<bool()>& write)
{
    // Mode 0755 for the parent, so that the unprivileged user can still pass through it to the
    // folder.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther;
    QFile::setPermissions(QFileInfo(folder).absolutePath(), open);
    // Mode 0555: files in the folder can be reached and read, but none can be created, renamed or
    // removed there.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Only the effective id is changed. The real id stays root, which is what allows the switch
    // back after the write.
    const bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0)
        ADD_FAILURE() << "cannot drop the user id";
    const bool ok = write();
    if (root && seteuid(0) != 0)
        ADD_FAILURE() << "cannot restore the user id";
    // Gives the owner write access again, or later writes in the same test would fail too.
    // ADD_FAILURE does not return, so this line is reached even when changing the user id failed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ok;
}

} // namespace

class Settings : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no settings file carries over from one
    // test to the next.
    test::TempHome home;
    QString ini() const { return AppPaths::setIni(); }
};

TEST_F(Settings, EveryKeyHasItsDefaultWhenTheFileIsMissing)
{
    const struct
    {
        SetKey key;
        QString expected;
    } cases[] = {
        {setkeys::DataType, "pgsql"}, {setkeys::HostAddress, "127.0.0.1"},
        {setkeys::UserName, "sa"},    {setkeys::Password, ""},
        {setkeys::LogFlag, "0"},      {setkeys::BackupFolder, ""},
        {setkeys::BackupFlag, "0"},   {setkeys::ImeName, ""},
        {setkeys::SmsPort, "COM1"},   {setkeys::MessageCenterNum, "+8613800100500"},
        {setkeys::ServiceUser, ""},   {setkeys::ServicePassword, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key.section) + "/" + c.key.key);
        EXPECT_EQ(ReadSetting(c.key), c.expected);
    }
    // The stored or default kind comes back in capitals here, while ReadSetting returns it as
    // written: "pgsql" above, "PGSQL" here.
    EXPECT_EQ(ReadDataType(), "PGSQL");
    EXPECT_EQ(ReadSetting(DbServerSetIni(), setkeys::LinkUser), "sa");
    EXPECT_EQ(ReadSecret(DbServerSetIni(), setkeys::LinkPassword), "");
    // Has to come last, after all the reads that might have created the file.
    EXPECT_FALSE(QFileInfo::exists(ini())) << "reading creates no file";
}

TEST_F(Settings, SectionsAndKeysCompareWithoutCase)
{
    // Two blocks of the same section in different spelling, each with one of the keys. A lookup
    // that stopped at the first block would find logflag but miss DataType.
    writeFile(ini(), "[dbset]\nlogflag=1\n\n[DBSet]\nDataType=sqlite\n");
    EXPECT_EQ(ReadSetting(setkeys::LogFlag), "1");
    EXPECT_EQ(ReadDataType(), "SQLITE");
    EXPECT_EQ(SetIni().readString("DBSET", "DATATYPE"), "sqlite");

    // The key is in neither block, so it must be added to an existing one rather than under a
    // third header.
    ASSERT_TRUE(WriteSetting(setkeys::HostAddress, "10.0.0.5"));
    ASSERT_TRUE(SetIni().writeString("dbSet", "LOGFLAG", "0"));
    const QByteArray text = readFile(ini());
    EXPECT_EQ(sectionHeaders(text), 2) << "no header added, none dropped\n" << text.toStdString();
    EXPECT_EQ(ReadSetting(setkeys::HostAddress), "10.0.0.5");
    EXPECT_EQ(ReadSetting(setkeys::LogFlag), "0");
    EXPECT_EQ(ReadDataType(), "SQLITE");
    // QByteArray::count compares case, so this also shows that the file's own spelling "logflag"
    // survived a write made as "LOGFLAG".
    EXPECT_EQ(text.count("logflag"), 1) << "the key keeps its one line";
}

TEST_F(Settings, FirstTraceAddsLogFlagZeroAndWritesNoLog)
{
    // The file has no logflag key, which is the case where the first trace must add one with the
    // value 0.
    writeFile(ini(), "[dbset]\nDataType=SQLITE\n");
    TraceStartup("splash");
    EXPECT_EQ(ReadSetting(setkeys::LogFlag), "0");
    EXPECT_TRUE(SetIni().hasKey("DBSet", "logflag"));
    EXPECT_EQ(sectionHeaders(readFile(ini())), 1);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("log.txt")));
    // The second call finds the 0 stored by the first and must leave the log unwritten as well.
    TraceStartup("login");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::inHome("log.txt")));
}

TEST_F(Settings, TraceKeepsOnlyTheLastStep)
{
    ASSERT_TRUE(WriteSetting(setkeys::LogFlag, "1"));
    for (const char* step : {"splash", "DMcreate", "登录窗口", "mainform"})
        TraceStartup(step);
    // Each step replaces the file's content, so after four calls it holds one line and not four.
    EXPECT_EQ(readFile(AppPaths::inHome("log.txt")), "mainform\n");
}

TEST_F(Settings, CountUsageAddsOne)
{
    // Text that is no number counts as zero, so "abc" becomes "1". The largest 32-bit signed value
    // stays as it is instead of wrapping to a negative count.
    const struct
    {
        const char* stored; // nullptr: no key
        const char* expected;
    } cases[] = {
        {nullptr, "1"}, {"41", "42"}, {"abc", "1"}, {"", "1"}, {"2147483647", "2147483647"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // Removes the count left by the previous case; otherwise the case without a key would
        // start from that value.
        SetIni().deleteKey("count", "ACount");
        if (c.stored) {
            ASSERT_TRUE(SetIni().writeString("count", "ACount", c.stored));
        }
        CountUsage("ACount");
        EXPECT_EQ(SetIni().readString("count", "ACount"), c.expected);
    }
    EXPECT_EQ(UsageCounterKeys().size(), 17);
    EXPECT_TRUE(UsageCounterKeys().contains("AMeasureNotice"));
}

TEST_F(Settings, LoadImeNameReadsTheNameOrMinusOne)
{
    LoadImeName();
    EXPECT_EQ(DefaultImeName, "") << "no file: the default";
    ASSERT_TRUE(WriteSetting(setkeys::ImeName, "中文 - 拼音"));
    LoadImeName();
    EXPECT_EQ(DefaultImeName, "中文 - 拼音");
    // A file that cannot be read.
    QFile::remove(ini());
    // A directory in place of the file makes opening fail for every user, root included, which
    // file permissions would not do.
    QDir().mkpath(ini());
    LoadImeName();
    // "-1" marks a failed read and so differs from the empty name that a missing file gives.
    EXPECT_EQ(DefaultImeName, "-1");
    // DefaultImeName is a global and outlives the fixture, so it is cleared for the tests that
    // follow.
    DefaultImeName.clear();
}

TEST_F(Settings, GbkValuesOfAnOlderFileAreRead)
{
    QByteArray file = "[ime]\nimename=";
    file += QByteArray::fromHex("d6d0cec42028bcf2cce529"); // 中文 (简体) in GBK
    file += "\n";
    // The file is written as raw bytes, since the value is not valid UTF-8 and could not be passed
    // through a QString unchanged.
    writeFile(ini(), file);
    EXPECT_EQ(ReadSetting(setkeys::ImeName), "中文 (简体)");
    // A write elsewhere keeps the bytes of the other value.
    ASSERT_TRUE(WriteSetting(setkeys::SmsPort, "3"));
    // Had the rewrite decoded the whole file and encoded it again, these bytes would now be the
    // UTF-8 form of the same text.
    EXPECT_TRUE(readFile(ini()).contains(QByteArray::fromHex("d6d0cec42028bcf2cce529")));
}

TEST_F(Settings, RewriteKeepsCommentsDuplicatesAndLineEnds)
{
    const QByteArray before = "; written at installation\r\n"
                              "\r\n"
                              "[DBSet]\r\n"
                              "; the server\r\n"
                              "HostAddress = db.example \r\n"
                              "username=sa\r\n"
                              "username=second\r\n"
                              "[other]\r\n"
                              "中文键=值\r\n"
                              "; a note at the end\r\n";
    writeFile(ini(), before);
    EXPECT_EQ(ReadSetting(setkeys::UserName), "sa") << "the first of two equal keys";
    // The blanks around the equals sign and at the end of the line are not part of the value.
    EXPECT_EQ(ReadSetting(setkeys::HostAddress), "db.example");
    ASSERT_TRUE(WriteSetting(setkeys::BackupFolder, "/srv/backup/"));
    // The section did not exist, so it goes to the end after one blank line, with the line ends
    // the file already uses.
    EXPECT_EQ(readFile(ini()), before + "\r\n[backpath]\r\npath=/srv/backup/\r\n");
    ASSERT_TRUE(WriteSetting(setkeys::UserName, "kelvora"));
    QByteArray expected = before + "\r\n[backpath]\r\npath=/srv/backup/\r\n";
    // The search text includes the line end, so it matches "username=sa" and not
    // "username=second".
    expected.replace("username=sa\r\n", "username=kelvora\r\n");
    EXPECT_EQ(readFile(ini()), expected) << "only the first of two equal keys changes";
    EXPECT_EQ(ReadSetting(setkeys::UserName), "kelvora");
}

// Usage counters, the input method and every other write change their own
// line and keep every other line, understood or not, byte for byte.
TEST_F(Settings, WritesKeepEveryOtherLineAsItStands)
{
    const QByteArray good = "[DBSet]\nDataType=SQLITE\nHostAddress=10.1.1.1\n";
    // Where a new line goes can be read from the cases. A key joins the first block of its
    // section, before the blank line that closes it: username follows logflag in [dbset], not PW
    // in the later [DBSet]. "[count" without its bracket is no section, so the 3 below it is not
    // seen and the counter starts at 1 in a new block.
    const struct
    {
        const char* name;
        // The case with the NUL byte passes a length of 8 to QByteArray, because without it the
        // text would end at the NUL.
        QByteArray content;
        std::function<void()> write;
        // The whole file, byte for byte. When the last line has no end, the write first supplies
        // one in the file's style, so "DataType=SQLITE" gains a CR LF before logflag is added. A
        // replaced value takes its surrounding blanks with it, but the indentation before the key
        // stays: "  HostAddress = a" becomes "  HostAddress=c".
        QByteArray expected;
    } cases[] = {
        {"a line that is no key", good + "this line has no equals sign\n",
         [] { CountUsage("ACount"); },
         good + "this line has no equals sign\n\n[count]\nACount=1\n"},
        {"a section without its bracket", good + "[count\nACount=3\n", [] { CountUsage("ACount"); },
         good + "[count\nACount=3\n\n[count]\nACount=1\n"},
        {"a NUL byte", good + QByteArray("x=1\0y=2\n", 8),
         [] { ASSERT_TRUE(WriteSetting(setkeys::LogFlag, "1")); },
         good + "logflag=1\n" + QByteArray("x=1\0y=2\n", 8)},
        {"a comment after a section line", "[DBSet] ; 数据库设置\nDataType=SQLITE\n",
         [] { ASSERT_TRUE(WriteSetting(setkeys::DataType, "PGSQL")); },
         "[DBSet] ; 数据库设置\nDataType=PGSQL\n"},
        {"carriage-return line ends", "[DBSet]\rDataType=SQLITE\r; 注释\r\r[ime]\rimename=\r",
         [] { ASSERT_TRUE(WriteSetting(setkeys::ImeName, "中文 - 拼音")); },
         "[DBSet]\rDataType=SQLITE\r; 注释\r\r[ime]\rimename=中文 - 拼音\r"},
        {"no line end on the last line", "[DBSet]\r\nDataType=SQLITE",
         [] { ASSERT_TRUE(WriteSetting(setkeys::LogFlag, "0")); },
         "[DBSet]\r\nDataType=SQLITE\r\nlogflag=0\r\n"},
        {"blanks, a byte-order mark and a key twice",
         "\xEF\xBB\xBF[DBSet]\n  HostAddress = a \t\nHostAddress=b\n\n; 下一节\n[x]\n",
         [] { ASSERT_TRUE(WriteSetting(setkeys::HostAddress, "c")); },
         "\xEF\xBB\xBF[DBSet]\n  HostAddress=c\nHostAddress=b\n\n; 下一节\n[x]\n"},
        {"a key added to the first of two blocks", "[dbset]\nlogflag=1\n\n[x]\n[DBSet]\nPW=\n",
         [] { ASSERT_TRUE(WriteSetting(setkeys::UserName, "sa")); },
         "[dbset]\nlogflag=1\nusername=sa\n\n[x]\n[DBSet]\nPW=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(ini(), c.content);
        c.write();
        EXPECT_EQ(readFile(ini()), c.expected);
    }
    // Reads see what the writes wrote, around what they do not understand.
    writeFile(ini(), good + "garbage\n[ime]\nimename=五笔\n");
    CountUsage("ACount");
    CountUsage("ACount");
    LoadImeName();
    EXPECT_EQ(DefaultImeName, "五笔");
    EXPECT_EQ(SetIni().readString("count", "ACount"), "2");
    // The counter section may only be added behind the old content, hence a check of the beginning
    // alone.
    EXPECT_TRUE(readFile(ini()).startsWith(good + "garbage\n[ime]\nimename=五笔\n"));
    DefaultImeName.clear();
}

// A lock file whose owner is gone (killed while making it, or left by a
// program on another machine or before a restart) does not hold up a write.
TEST_F(Settings, ALockFileWithoutOwnerIsTakenOverAtOnce)
{
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"of another machine", "4194300\nPranvelADV\nother-host\n0123456789abcdef0123456789abcdef\n"
                               "01234567-89ab-cdef-0123-456789abcdef\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock lies beside the settings file under the same name with ".lock" added. Making it
        // here also creates the folder for the write.
        writeFile(ini() + ".lock", c.content);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(WriteSetting(setkeys::ImeName, c.name));
        // The limit in milliseconds tells taking over the lock at once from waiting for it to
        // expire.
        EXPECT_LT(timer.elapsed(), 2000);
        // The value differs in each case, so a write that was lost would show the earlier name or
        // the default.
        EXPECT_EQ(ReadSetting(setkeys::ImeName), c.name);
    }
}

TEST_F(Settings, FailedWriteLeavesTheOldFileWhole)
{
    const QByteArray good = "[DBSet]\nDataType=SQLITE\nHostAddress=10.1.1.1\n";
    // Each write must be refused as a whole. A line break in the value would smuggle in a second
    // [DBSet] with its own DataType, and the key "a=b" would be read back as key "a" with the
    // value "b=1".
    const struct
    {
        const char* name;
        QByteArray content;
        std::function<bool()> write;
    } cases[] = {
        {"a value with a line break", good,
         [] { return WriteSetting(setkeys::HostAddress, "h\n[DBSet]\nDataType=PGSQL"); }},
        {"a key with an equals sign", good,
         [] { return SetIni().writeString("DBSet", "a=b", "1"); }},
        {"a read-only folder", good,
         [this] {
             return writeInReadOnlyFolder(AppPaths::dbDir(),
                                          [] { return WriteSetting(setkeys::LogFlag, "1"); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(ini(), c.content);
        EXPECT_FALSE(c.write());
        EXPECT_EQ(readFile(ini()), c.content);
        // Neither a lock nor a half-written temporary file may stay behind beside the settings.
        EXPECT_EQ(QDir(AppPaths::dbDir()).entryList(QDir::Files), QStringList{"set.ini"});
    }
}

// The settings, the daemon's account file and the trace hold secrets or
// tell about them: only their owner reads them, whatever the umask.
TEST_F(Settings, FilesAreMadeOwnerOnly)
{
    // With logflag at 1 the trace below really writes log.txt, so that its mode can be checked
    // too.
    writeFile(ini(), "[DBSet]\nlogflag=1\n");
    // Mode 0644, wider than allowed, shows that a write also narrows an existing file. The other
    // two files are new in this home.
    QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                     QFile::ReadOther);
    ASSERT_TRUE(WriteSecret(SetIni(), setkeys::Password, "pg-secret"));
    ASSERT_TRUE(WriteSecret(DbServerSetIni(), setkeys::LinkPassword, "pg-secret"));
    TraceStartup("splash");
    for (const QString& file : {ini(), DbServerSetIni().path(), AppPaths::inHome("log.txt")}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFileInfo::exists(file));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// Several keys go in one write: all are stored, or none when one of them
// cannot be.
TEST_F(Settings, SeveralKeysAreWrittenTogetherOrNotAtAll)
{
    ASSERT_TRUE(SetIni().writeString("DBSet", "HostAddress", "old.example"));
    const QByteArray before = readFile(ini());
    // The first entry is valid and comes before the bad one, so writing entry by entry would
    // already have changed the host.
    EXPECT_FALSE(SetIni().writeStrings({{"DBSet", "HostAddress", "new.example"},
                                        {"DBSet", "username", "a\nb"}}));
    EXPECT_EQ(readFile(ini()), before);
    // The last entry also needs a new section, which must work within the same single write.
    EXPECT_TRUE(SetIni().writeStrings({{"DBSet", "HostAddress", "new.example"},
                                       {"DBSet", "username", "甲"},
                                       {"新节", "键", "值"}}));
    EXPECT_EQ(SetIni().readString("DBSet", "HostAddress"), "new.example");
    EXPECT_EQ(SetIni().readString("DBSet", "username"), "甲");
    EXPECT_EQ(SetIni().readString("新节", "键"), "值");
}

TEST_F(Settings, CountUsageInAReadOnlyFolderChangesNothing)
{
    ASSERT_TRUE(SetIni().writeString("count", "ABorrow", "7"));
    const QByteArray before = readFile(ini());
    // Both calls have something to write: the counter would go to 8, and the trace would add the
    // missing logflag. They return nothing, so the lambda reports true and the helper's result is
    // not used; the file is compared instead.
    writeInReadOnlyFolder(AppPaths::dbDir(), [] {
        CountUsage("ABorrow");
        TraceStartup("splash");
        return true;
    });
    EXPECT_EQ(readFile(ini()), before);
    EXPECT_EQ(SetIni().readString("count", "ABorrow"), "7");
}

TEST_F(Settings, PasswordsInTheClearAreUsedAndStoredEnciphered)
{
    const QString serverIni = DbServerSetIni().path();
    const struct
    {
        const char* name;
        QString file;
        SetKey key;
    } cases[] = {
        {"DBSet PW", ini(), setkeys::Password},
        {"ServiceLogin pw", ini(), setkeys::ServicePassword},
        {"DBLink PW", serverIni, setkeys::LinkPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile file(c.file);
        for (const QString& plain : {QStringLiteral("123456"), QStringLiteral("张三的密码"),
                                     QStringLiteral("P@ss word!")}) {
            // Puts clear text over the cipher left by the previous round, so each password starts
            // unenciphered.
            ASSERT_TRUE(file.writeString(c.key.section, c.key.key, plain));
            // This read returns the clear text and, as a side effect, replaces it in the file by
            // its marked cipher.
            EXPECT_EQ(ReadSecret(file, c.key), plain);
            const QString stored = file.readString(c.key.section, c.key.key);
            ASSERT_TRUE(stored.startsWith("{enc}")) << stored.toStdString();
            // Skips the five characters of the "{enc}" mark; what follows is the bare cipher.
            EXPECT_EQ(CryptString(stored.mid(5), "Decrypt"), plain);
            EXPECT_EQ(ReadSecret(file, c.key), plain);
            // Reading a value that is already marked must not write again, so the stored text
            // stays the same.
            EXPECT_EQ(file.readString(c.key.section, c.key.key), stored)
                << "read twice, written once";
        }
    }
    ASSERT_TRUE(WriteSetting(setkeys::ServiceUser, "张三"));
    EXPECT_EQ(ReadSetting(SetIni(), setkeys::ServiceUser), "张三");
    // Every key still holds the last password of the loop, which is why these final reads all
    // expect the same text.
    EXPECT_EQ(ReadSecret(SetIni(), setkeys::ServicePassword), "P@ss word!");
    ASSERT_TRUE(IniFile(serverIni).writeString("dblink", "USERNAME", "kelvora"));
    EXPECT_EQ(ReadSetting(DbServerSetIni(), setkeys::LinkUser), "kelvora");
    EXPECT_EQ(ReadSecret(DbServerSetIni(), setkeys::LinkPassword), "P@ss word!");
    EXPECT_EQ(ReadSecret(SetIni(), setkeys::Password), "P@ss word!");
}

// A value shaped like a cipher is never rewritten: it may be the only copy of
// a password enciphered under another installation's key.
TEST_F(Settings, ACipherOfAnotherKeyIsNeverRewritten)
{
    for (const char* phrase : {"another installation", "x", "a third key phrase"}) {
        // Enciphered under a different phrase and without the "{enc}" mark, so nothing in the file
        // says which key it belongs to.
        const QString foreign = CryptStringWithPhrase(phrase, "secret-password", "encrypt");
        ASSERT_TRUE(SetIni().writeString("DBSet", "PW", foreign));
        EXPECT_NE(ReadSecret(SetIni(), setkeys::Password), "secret-password");
        // Unlike clear text, which a read replaces by its cipher, this value must still be in the
        // file exactly as it was.
        EXPECT_EQ(SetIni().readString("DBSet", "PW"), foreign);
    }
}

// A password typed in the clear works whatever its characters, also when
// it looks like a cipher; a bare cipher of an earlier version keeps working.
TEST_F(Settings, EveryReadingOfAStoredPasswordIsACandidate)
{
    // A clear text that is exactly the bare cipher of another text.
    const QString cipherShaped = CryptString("abc123", "encrypt");
    const struct
    {
        const char* name;
        QString stored;
        // The order matters: the deciphered reading comes first and the text as stored second.
        // Text that does not decipher has itself as its one reading, as "{enc}no cipher" shows
        // despite its beginning.
        QStringList candidates;
    } cases[] = {
        {"empty", "", {""}},
        {"clear text", "P@ss word!", {"P@ss word!"}},
        {"marked cipher",
         "{enc}" + CryptString("postgres", "encrypt"),
         {"postgres", "{enc}" + CryptString("postgres", "encrypt")}},
        {"bare cipher of an earlier version",
         CryptString("旧的密码", "encrypt"),
         {"旧的密码", CryptString("旧的密码", "encrypt")}},
        {"clear text shaped like a cipher", cipherShaped, {"abc123", cipherShaped}},
        {"clear text starting like a marked cipher", "{enc}no cipher", {"{enc}no cipher"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetIni().writeString("DBSet", "PW", c.stored));
        // Compares the full list, so a missing, extra or misplaced candidate fails.
        EXPECT_EQ(SecretCandidates(SetIni(), setkeys::Password), c.candidates);
        EXPECT_EQ(SetIni().readString("DBSet", "PW"), c.stored)
            << "reading candidates writes nothing";
    }
    // A clear "postgres" in the daemon's file is among its candidates,
    // whatever it deciphers to under this installation's key.
    ASSERT_TRUE(IniFile(DbServerSetIni()).writeString("DBLink", "PW", "postgres"));
    // Only contains() is checked, because whether "postgres" also deciphers to something depends
    // on the key.
    EXPECT_TRUE(SecretCandidates(DbServerSetIni(), setkeys::LinkPassword).contains("postgres"));

    // Once a reading is accepted, it is stored enciphered and certain.
    ASSERT_TRUE(SetIni().writeString("DBSet", "PW", cipherShaped));
    // Before this call the same stored text would be read as "abc123" first. Confirming the other
    // reading settles it: the text is enciphered once more and marked, and from then on it comes
    // first.
    ConfirmSecret(SetIni(), setkeys::Password, cipherShaped);
    const QString stored = SetIni().readString("DBSet", "PW");
    EXPECT_TRUE(stored.startsWith("{enc}"));
    EXPECT_EQ(SecretCandidates(SetIni(), setkeys::Password).first(), cipherShaped);
    EXPECT_EQ(ReadSecret(SetIni(), setkeys::Password), cipherShaped);
    // Confirming again must not encipher afresh or add a second mark.
    ConfirmSecret(SetIni(), setkeys::Password, cipherShaped);
    EXPECT_EQ(SetIni().readString("DBSet", "PW"), stored) << "already stored enciphered";
}

TEST_F(Settings, WriteSecretStoresTheCipher)
{
    ASSERT_TRUE(WriteSecret(SetIni(), setkeys::Password, "pg-secret"));
    const QString stored = SetIni().readString("DBSet", "PW");
    // The clear text must not appear anywhere in the stored value, not even next to the cipher.
    EXPECT_FALSE(stored.contains("pg-secret"));
    EXPECT_EQ(ReadSecret(SetIni(), setkeys::Password), "pg-secret");
    ASSERT_TRUE(WriteSecret(SetIni(), setkeys::Password, ""));
    EXPECT_EQ(ReadSecret(SetIni(), setkeys::Password), "");
}

// Two programs writing different keys at once: each write keeps the other's.
TEST_F(Settings, ConcurrentWritersKeepEveryKey)
{
    // All the processes are started before any is waited for, so that their writes overlap.
    QList<QProcess*> writers;
    for (const char* prefix : {"a", "b", "c"}) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child at this test's home, so that all of them write to the same file.
        env.insert("KELVORA_HOME", home.path());
        // Serves the child both as its signal to run and as the prefix of its keys.
        env.insert("KELVORA_TEST_INI_WRITER", prefix);
        p->setProcessEnvironment(env);
        // Runs this same program again, with the filter limiting it to the one writer test.
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SettingsWriter.WritesKeys"});
        writers << p;
    }
    for (QProcess* p : writers) {
        EXPECT_TRUE(p->waitForFinished(60000));
        // A skipped test also exits with 0, so this alone does not prove that anything was
        // written; the keys read below do.
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
        delete p;
    }
    // Expects a0 to a39 and the same for b and c, 120 keys in all. A writer that replaced the file
    // from an outdated copy would have dropped some of another's.
    for (const char* prefix : {"a", "b", "c"})
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(SetIni().readString("count", QString("%1%2").arg(prefix).arg(i)),
                      QString::number(i));
}

// Programs counting the same key at once lose no count.
TEST_F(Settings, ConcurrentCountersLoseNoCount)
{
    // The same arrangement as for the writers, but here every child changes one shared key, so
    // reading the old count and storing the new one must happen under one lock.
    QList<QProcess*> counters;
    for (int i = 0; i < 3; ++i) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_HOME", home.path());
        env.insert("KELVORA_TEST_INI_COUNTER", "1");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SettingsWriter.CountsUsage"});
        counters << p;
    }
    for (QProcess* p : counters) {
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
        delete p;
    }
    // Three processes of 50 counts each. Any two that read the same old value would leave less
    // than 150.
    EXPECT_EQ(SetIni().readString("count", "AMeasure"), "150");
}

// The counting process of the test above; does nothing on its own.
TEST(SettingsWriter, CountsUsage)
{
    // Skips in a normal run of the whole suite. It does not use the Settings fixture, so it makes
    // no home of its own and works in the one named by KELVORA_HOME.
    if (qEnvironmentVariable("KELVORA_TEST_INI_COUNTER").isEmpty())
        GTEST_SKIP() << "run by ConcurrentCountersLoseNoCount";
    for (int i = 0; i < 50; ++i)
        CountUsage("AMeasure");
}

// The writer process of the test above; does nothing on its own.
TEST(SettingsWriter, WritesKeys)
{
    const QString prefix = qEnvironmentVariable("KELVORA_TEST_INI_WRITER");
    if (prefix.isEmpty())
        GTEST_SKIP() << "run by ConcurrentWritersKeepEveryKey";
    // Each value equals the number in its key, such as a7=7, so the parent can check it without
    // further data. A failed write ends the loop and makes the process exit with an error.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(SetIni().writeString("count", prefix + QString::number(i), QString::number(i)));
}
