#pragma once

#include "core/sqlutil.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace kelvora {

// The two maintenance trees of the register's master data: departments
// (部门表) and instrument classes (器具分类). Both are self-referencing
// tables (sysid, parid) whose rows carry a name, a code and a level code
// (the parent's level code + own code + "|"); other tables copy a node's
// code, level code and path name (the names from the top joined with "\").
// Every function runs on the connection given and throws DbError.

enum class MasterTree
{
    Department,
    ItemClass
};

struct MasterTreeTable
{
    QString table;
    QString nameColumn;
    QString codeColumn;
    QString descColumn;
    QString levelColumn;
    // The numbering kind of new codes.
    QString numberKind;
};

const MasterTreeTable& TreeTableOf(MasterTree tree);

// A row of a maintenance tree.
struct MasterTreeRow
{
    int sysid = 0;
    int parid = 0;
    QString name;
    QString code;
    QString levelCode;
};

// The rows whose parid is the given one, in sysid order.
QList<MasterTreeRow> ReadTreeChildren(const QSqlDatabase& db, MasterTree tree, int parid);

// The stored level code of the node sysid; nothing when no such node is
// stored (another program deleted it). lock: read to add or save a node
// under it, the row stays locked on PostgreSQL until the transaction ends,
// so that a delete of it waits for the save.
std::optional<QString> StoredTreeLevelCode(const QSqlDatabase& db, MasterTree tree, int sysid,
                                           bool lock);

// Why a code cannot be stored, or empty when it can. A code may not hold a
// quote, "%", "_" or "|": they would break the level codes built from it or
// the scope texts that list them.
QString CodeProblem(const QString& code);

// The path name of a node named name whose parent is parid: the names from
// its top-level ancestor down to itself joined with "\". A parent that
// cannot be found ends the walk.
QString TreePath(const QSqlDatabase& db, MasterTree tree, int parid, const QString& name);

// After a node was saved: rewrites every copy of it in the other tables
// (found by oldCode; for a class oldCode is its code), then gives each of
// its descendants the level code and path its place now implies and
// rewrites their copies too. When the node's level code changed from
// oldLevelCode, the operators' scopes (login) that name the old level codes
// of the node or of a descendant name the new ones. Call inside the save's
// transaction.
void RewriteTreeCopies(const QSqlDatabase& db, MasterTree tree, int sysid, const QString& oldCode,
                       const QString& oldLevelCode = {});

// A path that a copy of the tree could not hold whole: the path, its
// characters and the most characters the narrowest path column of the
// copies holds.
struct TreePathOverflow
{
    QString path;
    int chars = 0;
    int limit = 0;
};

// The longest of the paths a save would give: the node sysid (0 for a new
// node) named name under parid, and each of its descendants; nothing when
// every copy can hold them. Asked before the save writes anything, so that
// both kinds refuse alike (SQLite would store a longer text, PostgreSQL
// refuse the statement).
std::optional<TreePathOverflow> TreePathTooLong(const QSqlDatabase& db, MasterTree tree, int sysid,
                                                int parid, const QString& name);

// The message that refuses such a path.
QString TreePathTooLongText(MasterTree tree, const TreePathOverflow& overflow);

// Whether any register row names the code as its department or class.
bool TreeCodeInUse(const QSqlDatabase& db, MasterTree tree, const QString& code);

// Deletes the node and its whole subtree, all or nothing; the operators'
// scopes lose the deleted nodes' level codes.
void DeleteTreeSubtree(const QSqlDatabase& db, MasterTree tree, int sysid);

// The outcome of creating nodes from the register's texts.
struct GenerateOutcome
{
    enum Status
    {
        Done,
        NumberFailed,
        DuplicateNumber,
        DatabaseFailed,
        CodeTooLong
    };
    Status status = Done;
    int count = 0;
    // Done: the texts left out because a node's name cannot hold them, and
    // the most characters a name holds.
    QStringList skipped;
    int nameLimit = 0;
    // CodeTooLong: the most characters the code (or the level code) holds,
    // the drawn code in detail and the column's caption.
    int codeLimit = 0;
    QString codeCaption;
    // NumberFailed: the numbering's result ("-1", "-2"). DuplicateNumber: a
    // drawn code was taken already.
    QString detail;
    // DatabaseFailed: the failed statement, for the error mapping.
    std::optional<DbError> error;
};

// The description of a top-level node made from the register's texts.
QString GeneratedNodeDescription(MasterTree tree);

// Links the register rows to the nodes named by their department or class
// text and creates a top-level node for every text that names none. Texts
// empty after trimming and paths (holding "\") are left alone; rows that
// hold their node's code and level code already are not written. All or
// nothing: a failure undoes every change. A text longer than a node's name
// holds is left out (listed in the outcome); a drawn code longer than the
// code or level code holds stops it all (CodeTooLong).
GenerateOutcome GenerateTreeFromRegister(const QSqlDatabase& db, MasterTree tree);
// The lines that name the texts a generation left out for their length
// (what: "使用部门", "计量器具分类"); empty when none was.
QString GenerateSkippedText(const GenerateOutcome& outcome, const QString& what);

// Creates the missing classes from the register's class texts (the register
// import does so when it generates dictionary data). Shows only failures.
void DeriveItemClasses();

} // namespace kelvora
