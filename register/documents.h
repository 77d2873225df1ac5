#pragma once

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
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

// Appends a document; false when the statement failed.
bool StoreDocument(const QSqlDatabase& db, const DocumentRecord& doc);

// Reads the document with the given sysid back; false when there is none.
bool ReadDocument(const QSqlDatabase& db, const QVariant& sysid, DocumentRecord& doc);

// "查看文档": opens the stored document from a private temporary copy; a
// stored program or script is refused. False when nothing was opened (the
// window then reports "打开失败，请关闭您刚才打开的文件").
bool ViewDocument(const QSqlDatabase& db, const QVariant& sysid);

} // namespace kelvora
