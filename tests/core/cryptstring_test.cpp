#include "core/cryptstring.h"
#include "tests/support/dbfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

const QByteArray Phrase = "Kq7pLmZ2xR9tWv4bNc8sYd";

// Runs a command with the given standard input and returns its output.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The cipher computed by the openssl and iconv commands, with the key and
// the initial vector written out.
QString opensslCipher(const QByteArray& phrase, const QString& text)
{
    const QByteArray key =
        QCryptographicHash::hash(phrase, QCryptographicHash::Sha1).toHex() + "00000000";
    const QByteArray iv =
        run("openssl", {"enc", "-des-ede3", "-K", QString::fromLatin1(key), "-nopad"},
            QByteArray(8, '\0'))
            .toHex();
    const QByteArray gbk = run("iconv", {"-f", "UTF-8", "-t", "GBK"}, text.toUtf8());
    if (gbk.isEmpty())
        return {};
    return QString::fromLatin1(run("openssl",
                                   {"enc", "-des-ede3-cfb8", "-K", QString::fromLatin1(key), "-iv",
                                    QString::fromLatin1(iv), "-a", "-A"},
                                   gbk))
        .trimmed();
}

} // namespace

TEST(CryptString, MatchesTheIndependentComputation)
{
    for (const QString& text : {QStringLiteral("sa"), QStringLiteral("P@ssw0rd-2024"),
                                QStringLiteral("张三的密码"), QStringLiteral("计量abc123")}) {
        SCOPED_TRACE(text.toStdString());
        const QString mine = CryptStringWithPhrase(Phrase, text, "encrypt");
        EXPECT_EQ(mine, opensslCipher(Phrase, text));
        EXPECT_EQ(CryptStringWithPhrase(Phrase, mine, "Decrypt"), text);
    }
}

TEST(CryptString, LengthsModesAndFailures)
{
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "", "encrypt"), "");
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "", "Decrypt"), "");
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "abc", "encrypt").size(), 4);
    const QString four = CryptStringWithPhrase(Phrase, "abcd", "encrypt");
    EXPECT_EQ(four.size(), 8);
    EXPECT_TRUE(four.endsWith("=="));
    // Two bytes per Chinese character: six bytes, eight characters without padding.
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "计量器", "encrypt").size(), 8);
    // No salt: the same text gives the same stored form.
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "secret", "encrypt"),
              CryptStringWithPhrase(Phrase, "secret", "encrypt"));
    // The modes are compared exactly.
    EXPECT_EQ(CryptStringWithPhrase(Phrase, "secret", "Encrypt"), "");
    EXPECT_EQ(CryptStringWithPhrase(Phrase, four, "decrypt"), "");
    // Not Base64.
    for (const QString& bad :
         {QStringLiteral("@@@@"), QStringLiteral("abc"), QStringLiteral("YWJj!A==")})
        EXPECT_EQ(CryptStringWithPhrase(Phrase, bad, "Decrypt"), "-1") << bad.toStdString();
    // A character GBK cannot hold cannot be enciphered.
    EXPECT_EQ(CryptStringWithPhrase(Phrase, QString::fromUtf8("\xF0\x9F\x98\x80"), "encrypt"),
              "-1");
    // Another pass phrase gives another text.
    EXPECT_NE(CryptStringWithPhrase("another phrase of 22 ch", "secret", "encrypt"),
              CryptStringWithPhrase(Phrase, "secret", "encrypt"));
}

TEST(CryptString, PassPhraseIsAPrivateSettingOfTheHome)
{
    test::TempHome home;
    const QString text = CryptString("sa-password", "encrypt");
    const QString keyFile = home.file("db/cipher.key");
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QByteArray phrase = CipherPassPhrase();
    EXPECT_EQ(phrase.size(), 22);
    // The phrase is read again, not made again: a second program deciphers.
    EXPECT_EQ(CryptString(text, "Decrypt"), "sa-password");
    EXPECT_EQ(text, CryptStringWithPhrase(phrase, "sa-password", "encrypt"));
}
