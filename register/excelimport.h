#pragma once

#include "core/fieldtable.h"
#include "register/workbook.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// The department chosen for a register import ("部门选择"): the register's
// department texts name its sub-departments.
struct ChosenDepartment
{
    QString code;
    QString levelCode;
    QString path;
};

struct ImportOptions
{
    bool autoNumber = true;
    bool updateExisting = true;
    // Applied to every "日期" cell before it is read; empty: none.
    std::function<QString(const QString&)> dateNormaliser;
    // Register: every row is written as the wizard leaves it, in the same
    // transaction as the rows: the text and number columns the sheet does
    // not map get '' and 0 where they would be NULL, and the row is linked
    // to the department its 使用部门 names (the sheet's, else the stored
    // row's), which is made when missing. The department's path is walked
    // from the top level, or from the chosen department, whose path is put
    // in front of a text that does not already begin with it.
    bool completeRegisterRows = false;
    std::optional<ChosenDepartment> department;
    // Register: a condition on 器具库's columns (the operator's data
    // scope, ScopeCondition(LoginDataScope)). A stored row is updated only
    // when it meets it, and a row is kept only when it meets it as
    // written; other rows go to the problem list. Empty: every row.
    QString scope;
    // Register: who imports, for the status log rows of the updates that
    // change an instrument's 状态.
    QString operatorId;
    QString operatorName;
    // Register, where the sheet gives 计量器具分类: each row is written
    // linked to its instrument class as the class generation from the
    // register (GenerateTreeFromRegister) would link it after the import,
    // so that the generation finds it linked and leaves it alone. A text
    // that names a class (the first of that name) gives the row that
    // class's code and level code; a text no class has (not blank, no "\",
    // within a class name's length) gets a new top-level class, made in the
    // same transaction just before the first row naming it is written
    // (undone with that row when the row fails). The new classes' codes
    // are drawn from the classes' numbering at once before the rows, in
    // the order their texts first come (NextAutoIDs); a code no row takes
    // stays a gap. A class that cannot be made (the numbering fails or
    // runs out, the code is too long, the insert is refused) stops the
    // making: the rows of the texts left keep their codes, and the
    // generation deals with them and says why. A row whose text names no
    // class keeps the codes it has (the sheet's, else the stored ones,
    // else '').
    bool linkItemClasses = false;
};

// The page cache (KiB) a SQLite connection has while an import writes its
// rows (PRAGMA cache_size; the connection's own is 2 MiB): the register's
// table and its nine indexes stay in memory, so that a row costs the same
// however many came before it. The connection's own size comes back after.
constexpr int ImportPageCacheKiB = 128 * 1024;

struct ImportOutcome
{
    int total = 0;    // data rows of the sheet (blank rows at its end left out)
    int imported = 0; // inserted or updated
    int updated = 0;  // of those, existing rows updated
    int failed = 0;
    QStringList problems; // the problem list
    QStringList log;      // the log's lines (register only): the problems, a failed statement after its own
    // The keys of the rows inserted or updated, in sheet order; a row that
    // failed is not among them.
    QStringList importedKeys;
    int departmentsCreated = 0;
    int classesCreated = 0; // linkItemClasses
    // The rows could not be saved at all (the transaction failed): nothing
    // was imported; the reason for the log.
    bool aborted = false;
    QString abortReason;
};

// The first mapping must be the key column of sheet column 1; the texts
// "系统规定第一列必须为…编号，请核对！" are the caller's.
bool FirstColumnIsKey(const QList<ImportMapping>& mappings, const ImportProfile& profile);
// The same for a sheet that a list's export wrote: a leading "序号" column of
// row numbers (blank or whole numbers under the title) that is not mapped is
// passed over, and the key must be its next column.
bool FirstColumnIsKey(const Worksheet& sheet, const QList<ImportMapping>& mappings,
                      const ImportProfile& profile);

// The last data row (counted from the first row under the titles): the rows
// at the end whose mapped cells are all blank are not data rows. Blank rows
// before it are skipped by the import and not counted in its total.
int ImportRowCount(const Worksheet& sheet, const QList<ImportMapping>& mappings);

// Imports the sheet's data rows into the profile's table in one
// transaction: converts each row (the problems of conversion go to the
// problem list; a formula cell whose result the workbook does not hold
// fails its row), inserts it, or updates the row of the same key when the
// key exists and updateExisting is on. A drawn number is one that neither
// the table nor the sheet holds. Keys already stored are read once
// before the rows; the database's own duplicate-key error (by its code) is
// treated alike. Persons get their pinyin code and, from the department
// name, the department's code and level code, where the sheet does not
// give them. A register row is checked and completed as the register
// editor saves one: its coded columns (确认间隔, 检定周期值 and
// 检定周期单位, with their previous generations) must hold one of the
// editor's values or be blank; a blank 确认间隔 is 有效期管理 for a new row
// and keeps the stored regime of an updated one (有效期管理 where none is
// stored); 拼音简码 follows the name and 检定周期 the cycle value and unit
// where the sheet gives them. A number its column cannot hold (nan, inf,
// an amount past the column's range) is the row's problem. Every problem
// of a register row also goes to the log. The numbering failures show
// their boxes. An update that gives 状态 keeps the register editor's
// out-of-use rule against the stored row (read and locked first): an
// instrument whose 维修检定状态 is not 正常 is not put into 封存, 报废, 禁用
// or 遗失 (the row is a problem naming the instrument and why, the other
// rows go on), and a 状态 it changes is logged (状态管理, 台帐中修改, the
// options' operator) as the editor logs it. progress(i) is called after data row i. A transaction left
// open on the connection is rolled back first.
ImportOutcome RunImport(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
                        const QList<ImportMapping>& mappings, const ImportOptions& options,
                        const std::function<void(int)>& progress = {});

// Paces a progress display by time: due() is true at the first call and
// then once each interval has passed, so the display costs the same
// however fast the rows go.
class ProgressPace
{
public:
    explicit ProgressPace(int intervalMs = 100) : m_interval(intervalMs) { m_clock.start(); }
    bool due()
    {
        const qint64 now = m_clock.elapsed();
        if (m_first || now >= m_next) {
            m_first = false;
            m_next = now + m_interval;
            return true;
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_next = 0;
    int m_interval;
    bool m_first = true;
};

// The summary shown after an import that failed for some rows.
QString ImportSummaryText(const ImportOutcome& outcome);
// The text shown when every row came in.
QString ImportAllDoneText(const ImportOutcome& outcome);

// The log file's name for the moment: log/ + yyyyMMddhhmmss + ".txt" in the
// home folder; the folder is made when missing. Writes the lines (UTF-8);
// false when it cannot.
QString ImportLogPath();
bool WriteImportLog(const QString& path, const QStringList& lines);

} // namespace kelvora
