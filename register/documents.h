#pragma once

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvora {

// One row of 文档管理: a metrology document with its whole file.
struct DocumentRecord
{
    QVariant sysid;
    QString title;          // 标题
    QString category;       // 文档类别
    QDate issued;           // 颁布日期
    QString issueForm;      // 颁布形式
    QDate approved;         // 通过日期
    QString approvalForm;   // 通过形式
    QString type;           // 文档类型
    QByteArray content;     // 文档内容
    QString extension;      // 文档扩展名, with its dot
};

// The file's extension as a document stores it: "." and the suffix, or
// empty for a file without one.
QString DocumentExtension(const QString& path);

// Reads the document with the given sysid back; false when there is none.
bool ReadDocument(const QSqlDatabase& db, const QVariant& sysid, DocumentRecord& doc);

// What "查看文档" came to.
enum class DocumentView {
    Opened,
    // A stored program or script, or an extension that is no plain suffix:
    // never handed to the desktop.
    TypeRefused,
    // No such document, or its copy could not be written or opened.
    Failed,
    // A document saved without a file (or from an empty one): there is
    // nothing to hand to the desktop.
    NoFile,
};

// What "查看文档" says of a document without a file.
inline constexpr const char* DocumentNoFileText = "此文档没有保存文件内容，无法查看！";

// "查看文档": opens the stored document from a private temporary copy; its
// stored extension goes to extension.
DocumentView ViewDocument(const QSqlDatabase& db, const QVariant& sysid,
                          QString* extension = nullptr);

// The document list's statement: every column but the file itself, which
// is read only when a document is viewed.
QString DocumentListSql();

// The category names of 文档类别 in the order they were added.
QStringList ReadDocumentCategories(const QSqlDatabase& db);

// A category with its row's key, as the tree holds it.
struct DocumentCategory
{
    QVariant sysid;
    QString name;
};
// The categories in the order they were added.
QList<DocumentCategory> ReadDocumentCategoryRows(const QSqlDatabase& db);

// The name of the category sysid as stored, read and locked inside the
// caller's write part (StoredRows): what a document filed under it copies,
// and what its delete deletes. Throws the changed-row DbError when another
// operator deleted the category.
QString StoredDocumentCategory(const QSqlDatabase& db, const QVariant& sysid);

// Whether another category row (not the one with exceptSysid) has the name.
bool DocumentCategoryExists(const QSqlDatabase& db, const QString& name,
                            const QVariant& exceptSysid = {});

// A renamed category takes its documents along: they are filed under the
// new name. Returns how many documents moved; throws DbError.
int MoveDocumentsToCategory(const QSqlDatabase& db, const QString& oldName,
                            const QString& newName);

// Deletes the category rows with the name; the documents stay. Throws DbError.
void DeleteDocumentCategory(const QSqlDatabase& db, const QString& name);
// Deletes the category sysid as stored: the rows with its stored name (the
// tree's may be an older one), in one write part; a category gone throws
// the changed-row DbError and deletes nothing.
void DeleteStoredDocumentCategory(const QSqlDatabase& db, const QVariant& sysid);

// Stores a file's bytes and extension in the document with the sysid.
// Throws DbError; the DbError of RowChangedSqlError when the document is
// gone (another operator deleted it).
void WriteDocumentContent(const QSqlDatabase& db, const QVariant& sysid,
                          const QByteArray& content, const QString& extension);

// What the grid shows as 文档类型 for a file with the extension: "Word文档",
// "Excel文档" and the other common kinds, else the suffix in capitals and
// "文件" ("文件" alone without a suffix).
QString DocumentTypeForExtension(const QString& extension);

} // namespace kelvora
