#include "register/documents.h"
#include "core/sqlutil.h"
#include "register/storedfile.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace kelvora {

QString DocumentExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool StoreDocument(const QSqlDatabase& db, const DocumentRecord& doc)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "insert into 文档管理 (标题, 文档类别, 颁布日期, 颁布形式, 通过日期, 通过形式, 文档类型, "
        "文档内容, 文档扩展名) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(doc.title);
    q.addBindValue(doc.category);
    q.addBindValue(doc.issued.isValid() ? QVariant(doc.issued) : QVariant(QMetaType(QMetaType::QDate)));
    q.addBindValue(doc.issueForm);
    q.addBindValue(doc.approved.isValid() ? QVariant(doc.approved)
                                          : QVariant(QMetaType(QMetaType::QDate)));
    q.addBindValue(doc.approvalForm);
    q.addBindValue(doc.type);
    q.addBindValue(doc.content);
    q.addBindValue(doc.extension);
    return q.exec();
}

bool ReadDocument(const QSqlDatabase& db, const QVariant& sysid, DocumentRecord& doc)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select sysid, 标题, 文档类别, 颁布日期, 颁布形式, 通过日期, 通过形式, "
                             "文档类型, 文档内容, 文档扩展名 from 文档管理 where sysid = ?"));
    q.addBindValue(sysid);
    if (!q.exec() || !q.next())
        return false;
    doc.sysid = q.value(0);
    doc.title = q.value(1).toString();
    doc.category = q.value(2).toString();
    doc.issued = q.value(3).toDate();
    doc.issueForm = q.value(4).toString();
    doc.approved = q.value(5).toDate();
    doc.approvalForm = q.value(6).toString();
    doc.type = q.value(7).toString();
    doc.content = q.value(8).toByteArray();
    doc.extension = q.value(9).toString();
    return true;
}

bool ViewDocument(const QSqlDatabase& db, const QVariant& sysid)
{
    DocumentRecord doc;
    return ReadDocument(db, sysid, doc) && OpenStoredFileCopy(doc.content, doc.extension);
}

} // namespace kelvora
