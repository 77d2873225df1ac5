#include "core/dberror.h"
#include "core/sqlutil.h"
#include "register/documents.h"
#include "register/storedfile.h"
#include "tests/support/dbfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;

class DocumentsTest : public test::DataModuleTest
{
protected:
    // Files a document with the given file bytes and extension as the
    // document window does: the row, then its file; its sysid.
    QVariant store(const QString& title, const QByteArray& content, const QString& ext)
    {
        RunSql(db(),
               "insert into 文档管理 (标题, 文档类别, 颁布日期, 颁布形式, 通过日期, 通过形式, 文档类型) "
               "values (?, ?, ?, ?, ?, ?, ?)",
               {title, QStringLiteral("规程"), QDate(2024, 3, 1), QStringLiteral("文件"),
                QDate(2024, 2, 20), QStringLiteral("会议"), QStringLiteral("Word文档")});
        const QVariant id =
            SelectValue(db(), "select max(sysid) from 文档管理 where 标题 = ?", {title});
        WriteDocumentContent(db(), id, content, ext);
        return id;
    }
};

// A file is stored byte for byte with its extension and read back whole,
// including bytes that are no text.
TEST_P(DocumentsTest, ADocumentIsStoredAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("检定规程.doc");
    const QByteArray bytes("\xD0\xCF\x11\xE0\x00\x01\xFF binary\r\n", 18);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    bool ok = false;
    EXPECT_EQ(ReadFileToString(path, &ok), bytes);
    EXPECT_TRUE(ok);
    ReadFileToString(dir.filePath("missing.doc"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(DocumentExtension(path), ".doc");
    EXPECT_EQ(DocumentExtension(dir.filePath("README")), "");

    const QVariant id = store("检定规程", bytes, DocumentExtension(path));
    DocumentRecord back;
    ASSERT_TRUE(ReadDocument(db(), id, back));
    EXPECT_EQ(back.title, "检定规程");
    EXPECT_EQ(back.category, "规程");
    EXPECT_EQ(back.issued, QDate(2024, 3, 1));
    EXPECT_EQ(back.approved, QDate(2024, 2, 20));
    EXPECT_EQ(back.issueForm, "文件");
    EXPECT_EQ(back.approvalForm, "会议");
    EXPECT_EQ(back.type, "Word文档");
    EXPECT_EQ(back.content, bytes);
    EXPECT_EQ(back.extension, ".doc");
    EXPECT_FALSE(ReadDocument(db(), id.toInt() + 1000, back));
    // A document another operator deleted takes no file: the changed-row
    // error, never a silent success.
    try {
        WriteDocumentContent(db(), id.toInt() + 1000, bytes, ".doc");
        ADD_FAILURE() << "stored into no document";
    } catch (const DbError& e) {
        EXPECT_EQ(ClassifyDBError(e.error, e.kind), DbErrorClass::RowChanged);
    }
}

// Viewing writes a fresh owner-only copy in a private folder and hands only
// that copy to the desktop; each view gets its own name, so an earlier copy
// still open elsewhere does not stand in the way. A file without extension
// is viewed without one.
TEST_P(DocumentsTest, ViewingOpensAPrivateTemporaryCopy)
{
    const QVariant doc = store("表格", "table,1\n", ".csv");
    const QVariant plain = store("说明", "just text", "");

    ASSERT_EQ(ViewDocument(db(), doc), DocumentView::Opened);
    ASSERT_EQ(ViewDocument(db(), doc), DocumentView::Opened);
    ASSERT_EQ(ViewDocument(db(), plain), DocumentView::Opened);
    ASSERT_EQ(messages->openedUrls().size(), 3);
    const QString first = messages->openedUrls()[0].toLocalFile();
    const QString second = messages->openedUrls()[1].toLocalFile();
    const QString third = messages->openedUrls()[2].toLocalFile();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.endsWith(".csv"));
    EXPECT_EQ(QFileInfo(third).suffix(), "");
    EXPECT_TRUE(QFileInfo(third).fileName().startsWith("tmpBlob"));

    const QFileInfo copy(first);
    EXPECT_EQ(copy.absolutePath(), QFileInfo(second).absolutePath());
    EXPECT_EQ(QFile::permissions(first) & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeOwner | QFileDevice::ExeUser),
              QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(copy.absolutePath()) &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("table,1\n"));
}

// A stored script or program, or an extension that would lead out of the
// private folder, is never handed to the desktop.
TEST_P(DocumentsTest, AStoredScriptIsNotOpened)
{
    for (const char* ext : {".sh", ".SH", ".desktop", ".py", ".exe", "/../../x.pdf", ".a b"}) {
        SCOPED_TRACE(ext);
        const QVariant id = store(QString("脚本") + ext, "#!/bin/sh\ntouch /tmp/pwned\n", ext);
        EXPECT_EQ(ViewDocument(db(), id), DocumentView::TypeRefused);
    }
    EXPECT_TRUE(messages->openedUrls().isEmpty());
    EXPECT_EQ(ViewDocument(db(), -1), DocumentView::Failed);
    EXPECT_TRUE(messages->openedUrls().isEmpty());
}

KELVORA_DB_TEST_SUITE(DocumentsTest);
