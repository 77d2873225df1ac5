/*
 * Reads, lists, opens and files the documents of 文档管理 and their categories in 文档类别. ReadDocument
 * loads a row with its whole file and ViewDocument builds on it, while the list statement leaves
 * the file out. A document holds its category as plain text, not as a key, so renaming or deleting
 * a category row does not touch the documents; MoveDocumentsToCategory carries a new name over to
 * them. DeleteStoredDocumentCategory reads the stored name before it deletes by that name.
 */
#include "register/documents.h"
#include "core/bast.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "register/storedfile.h"

#include <QFileInfo>
#include <QSqlRecord>

namespace kelvora {

QString DocumentExtension(const QString& path)
{
    // QFileInfo takes what follows the last dot, so "a.tar.gz" gives ".gz" and "readme" gives an
    // empty text without a dot.
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool ReadDocument(const QSqlDatabase& db, const QVariant& sysid, DocumentRecord& doc)
{
    QList<QSqlRecord> rows;
    try {
        // The order of the columns here fixes the indexes 0 to 9 read below; change both together.
        rows = SelectRows(db,
                          QStringLiteral("select sysid, 标题, 文档类别, 颁布日期, 颁布形式, 通过日期, "
                                         "通过形式, 文档类型, 文档内容, 文档扩展名 from 文档管理 "
                                         "where sysid = ?"),
                          {sysid});
    } catch (const DbError&) {
        // A database error comes back as false, the same answer as for a missing row, so callers
        // get no DbError from here.
        return false;
    }
    if (rows.isEmpty())
        return false;
    const QSqlRecord& r = rows.first();
    doc.sysid = r.value(0);
    doc.title = r.value(1).toString();
    doc.category = r.value(2).toString();
    doc.issued = TBast::ToDateTime(r.value(3)).date();
    doc.issueForm = r.value(4).toString();
    doc.approved = TBast::ToDateTime(r.value(5)).date();
    doc.approvalForm = r.value(6).toString();
    doc.type = r.value(7).toString();
    doc.content = r.value(8).toByteArray();
    doc.extension = r.value(9).toString();
    return true;
}

DocumentView ViewDocument(const QSqlDatabase& db, const QVariant& sysid, QString* extension)
{
    DocumentRecord doc;
    if (!ReadDocument(db, sysid, doc))
        return DocumentView::Failed;
    // Handed out before the content and type checks, so the caller has the extension for NoFile
    // and TypeRefused as well.
    if (extension)
        *extension = doc.extension;
    if (doc.content.isEmpty())
        return DocumentView::NoFile;
    // The type is checked first, so the bytes of a refused type do not reach OpenStoredFileCopy.
    if (!StoredFileTypeOpens(doc.extension))
        return DocumentView::TypeRefused;
    return OpenStoredFileCopy(doc.content, doc.extension) ? DocumentView::Opened
                                                         : DocumentView::Failed;
}

QString DocumentListSql()
{
    return QStringLiteral("select sysid, 标题, 文档类别, 颁布日期, 颁布形式, 通过日期, 通过形式, "
                          "文档类型, 文档扩展名 from 文档管理 order by sysid");
}

QStringList ReadDocumentCategories(const QSqlDatabase& db)
{
    QStringList names;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select 文档类别 from 文档类别 order by sysid")))
        names << r.value(0).toString();
    return names;
}

QList<DocumentCategory> ReadDocumentCategoryRows(const QSqlDatabase& db)
{
    QList<DocumentCategory> rows;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select sysid, 文档类别 from 文档类别 order by sysid")))
        rows.append({r.value(0), r.value(1).toString()});
    return rows;
}

QString StoredDocumentCategory(const QSqlDatabase& db, const QVariant& sysid)
{
    return RequireStoredRow(db, QStringLiteral("文档类别"), QStringLiteral("sysid"), sysid,
                            {QStringLiteral("文档类别")}, true)
        .value(QStringLiteral("文档类别"))
        .toString();
}

bool DocumentCategoryExists(const QSqlDatabase& db, const QString& name,
                            const QVariant& exceptSysid)
{
    // In SQL "sysid <> NULL" is true for no row, so a null key needs the shorter statement;
    // otherwise the count would be 0 for a name that exists.
    const bool except = exceptSysid.isValid() && !exceptSysid.isNull();
    const QString sql = except
        ? QStringLiteral("select count(*) from 文档类别 where 文档类别 = ? and sysid <> ?")
        : QStringLiteral("select count(*) from 文档类别 where 文档类别 = ?");
    const QVariantList values = except ? QVariantList{name, exceptSysid} : QVariantList{name};
    return SelectValue(db, sql, values).toInt() > 0;
}

int MoveDocumentsToCategory(const QSqlDatabase& db, const QString& oldName,
                            const QString& newName)
{
    // Without this the update would rewrite each document of the category with its own name and
    // report them as moved.
    if (oldName == newName)
        return 0;
    QSqlQuery q = RunSql(db, QStringLiteral("update 文档管理 set 文档类别 = ? where 文档类别 = ?"),
                         {newName, oldName});
    return q.numRowsAffected();
}

void DeleteDocumentCategory(const QSqlDatabase& db, const QString& name)
{
    RunSql(db, QStringLiteral("delete from 文档类别 where 文档类别 = ?"), {name});
}

void DeleteStoredDocumentCategory(const QSqlDatabase& db, const QVariant& sysid)
{
    // The name is read and the rows are deleted inside one savepoint; a DbError from either step
    // leaves before the commit.
    Savepoint part(db);
    DeleteDocumentCategory(db, StoredDocumentCategory(db, sysid));
    part.commit();
}

void WriteDocumentContent(const QSqlDatabase& db, const QVariant& sysid,
                          const QByteArray& content, const QString& extension)
{
    const QString sql = QStringLiteral("update 文档管理 set 文档内容 = ?, 文档扩展名 = ? where sysid = ?");
    if (RunSql(db, sql, {content, extension, sysid}).numRowsAffected() < 1)
        ThrowRowChanged(db, sql);
}

QString DocumentTypeForExtension(const QString& extension)
{
    static const QList<QPair<QStringList, QString>> kinds = {
        {{".doc", ".docx", ".wps", ".rtf", ".odt"}, QStringLiteral("Word文档")},
        {{".xls", ".xlsx", ".et", ".ods", ".csv"}, QStringLiteral("Excel文档")},
        {{".pdf"}, QStringLiteral("PDF文档")},
        {{".ppt", ".pptx", ".dps", ".odp"}, QStringLiteral("演示文稿")},
        {{".txt"}, QStringLiteral("文本文件")},
        {{".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff"}, QStringLiteral("图片")},
    };
    // The table above is in lower case with dots, so ".PDF" finds "PDF文档". The dot has to be
    // there: the fallback cuts off the first character, which turns ".dwg" into "DWG文件".
    const QString ext = extension.toLower();
    for (const auto& [suffixes, kind] : kinds)
        if (suffixes.contains(ext))
            return kind;
    // An empty extension and a lone "." have nothing after the dot to show.
    if (ext.size() < 2)
        return QStringLiteral("文件");
    return ext.mid(1).toUpper() + QStringLiteral("文件");
}

} // namespace kelvora
