#pragma once

#include "core/fieldtable.h"
#include "register/workbook.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvora {

// The rules of the two import wizards, which bring instruments (器具库) and
// persons (人员管理) in from a workbook sheet: the columns offered, the
// mapping templates, the row conversion, the row writes and the register's
// steps after the rows. Every function runs on the connection given and
// throws DbError where it says so.

enum class ImportKind
{
    Register,
    Personnel
};

// What differs between the two wizards: the key column, its numbering, the
// template marker and the texts.
struct ImportProfile
{
    ImportKind kind;
    QString table;
    QString keyColumn;
    QString numberKind;
    QString templateMarker;
    static const ImportProfile& of(ImportKind kind);
};

// A destination column: a column of the table that its field table offers
// for import, with the 字段类型 that decides the conversion.
struct ImportDestination
{
    QString name; // as the field table spells it
    FieldTableType type = FieldTableType::Text;
};

// The destinations in 字段表 sysid order: for the register the rows whose
// 导入显示 is true, for persons those whose 是否显示 is true; only columns
// the table really has. Throws DbError.
QList<ImportDestination> ImportDestinations(const QSqlDatabase& db, const ImportProfile& profile);

// ---- templates -----------------------------------------------------------

// The template text: the grid's row count (sheet columns + 1), the marker,
// then one line per sheet column with its destination (empty when not
// mapped); UTF-8 with CR LF line ends.
QByteArray TemplateText(const QString& marker, const QStringList& destinations);

struct TemplateLoad
{
    enum Status
    {
        Loaded,
        NotTemplate, // line 2 is not the marker
        TooShort     // fewer lines than the grid has rows; the rows read are set
    };
    Status status = Loaded;
    // One entry per sheet column, as far as the file went: the destination
    // or empty. A name the offered destinations lack is left empty and
    // listed in refused.
    QStringList destinations;
    QStringList refused;
};

// Reads a template for a grid of columns sheet columns; the bytes are
// UTF-8, or GB18030 when they are not valid UTF-8. Names are matched to the
// offered ones without regard to case.
TemplateLoad ReadTemplate(const QByteArray& bytes, const QString& marker, int columns,
                          const QList<ImportDestination>& offered);

// ---- the import ----------------------------------------------------------

// One mapped sheet column, in grid order.
struct ImportMapping
{
    int sheetColumn = 0; // 1-based
    QString title;       // the text of the sheet's first row in that column
    ImportDestination destination;
};

struct ImportOptions
{
    bool autoNumber = true;
    bool updateExisting = true;
    // Applied to every "日期" cell before it is read; empty: none.
    std::function<QString(const QString&)> dateNormaliser;
};

struct ImportOutcome
{
    int total = 0;    // data rows of the sheet (blank rows at its end left out)
    int imported = 0; // inserted or updated
    int updated = 0;  // of those, existing rows updated
    int failed = 0;
    QStringList problems; // the problem list
    QStringList log;      // the log's lines (register only)
    // The keys of the rows inserted or updated, in sheet order; a row that
    // failed is not among them.
    QStringList importedKeys;
    // The rows could not be saved at all (the transaction failed): nothing
    // was imported; the reason for the log.
    bool aborted = false;
    QString abortReason;
};

// The first mapping must be the key column of sheet column 1; the texts
// "系统规定第一列必须为…编号，请核对！" are the caller's.
bool FirstColumnIsKey(const QList<ImportMapping>& mappings, const ImportProfile& profile);

// The number of data rows: the sheet's rows below the titles, without the
// rows at the end whose mapped cells are all blank.
int ImportRowCount(const Worksheet& sheet, const QList<ImportMapping>& mappings);

// Imports the sheet's data rows into the profile's table in one
// transaction: converts each row (the problems of conversion go to the
// problem list), inserts it, or updates the row of the same key when the
// key exists and updateExisting is on. Keys already stored are read once
// before the rows; the database's own duplicate-key error (by its code) is
// treated alike. Persons get their pinyin code and, from the department
// name, the department's code and level code, where the sheet does not
// give them. The numbering failures show their boxes. progress(i) is
// called after data row i. A transaction left open on the connection is
// rolled back first.
ImportOutcome RunImport(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
                        const QList<ImportMapping>& mappings, const ImportOptions& options,
                        const std::function<void(int)>& progress = {});

// The summary shown after an import that failed for some rows.
QString ImportSummaryText(const ImportOutcome& outcome);
// The text shown when every row came in.
QString ImportAllDoneText(const ImportOutcome& outcome);

// The log file's name for the moment: log/ + yyyyMMddhhmmss + ".txt" in the
// home folder; the folder is made when missing. Writes the lines (UTF-8);
// false when it cannot.
QString ImportLogPath();
bool WriteImportLog(const QString& path, const QStringList& lines);

// ---- the register's steps after the rows ---------------------------------

// Fills the register's NULL text columns with empty text and its NULL
// numeric columns with 0 (all but the key and "HOOP-UP编码"), in one
// statement; a failure ends the step silently.
void FillNullDefaults(const QSqlDatabase& db);

// The department chosen for the import: the register's department texts
// become its sub-departments.
struct ChosenDepartment
{
    QString code;
    QString levelCode;
    QString path;
};

struct GenerateDepartmentsResult
{
    enum Status
    {
        Done,
        NumberFailed,  // detail: the numbering's "-1" or "-2"
        Duplicate,     // a drawn code was taken already
        DatabaseFailed // detail: the database's message
    };
    Status status = Done;
    QString detail;
    int created = 0;
};

// Links the imported register rows to the departments their 使用部门 names
// (the top-level ones, or the sub-departments of the chosen one, whose
// path is then put in front of the name) and creates the missing ones, in
// a transaction of its own; all or nothing. progress(k) after the k-th key.
GenerateDepartmentsResult GenerateDepartments(const QSqlDatabase& db, const QStringList& importedKeys,
                                              const ChosenDepartment* chosen,
                                              const std::function<void(int)>& progress = {});

// The message for a failed generation.
QString GenerateDepartmentsFailureText(const GenerateDepartmentsResult& result);

} // namespace kelvora
