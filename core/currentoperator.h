#pragma once

#include "core/datamodule.h"

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kelvora {

// The current operator: who is working, under which role, which instruments
// and departments he may see, and two system settings. Process-wide values
// read by every window and by the list, tree and reminder logic. The login
// writes them once, all together (SetCurrentOperator); afterwards only the
// two system settings change (the date offset settings reload them).

// The name as typed, trimmed; the copy names the operator's own login row.
extern QString LoginUserName;
extern QString LoginUserNameCopy;
// The password as typed; kept in memory only.
extern QString LoginPassword;
// login.sysid as text.
extern QString LoginSysID;
// The role (login.PopedomName).
extern QString LoginPopedomName;
// login.UNItemTypeFlag and login.UNDepartFlag: the operator also sees the
// instruments without a class, or without a department (a NULL or empty
// level code), in every list and statistic (the data scope admits them).
extern bool LoginUNItemTypeFlag;
extern bool LoginUNDepartFlag;
// The calibration right.
extern bool LoginMeasurePopedomFlag;
// Appended after " and " to every statement that selects instruments or
// records about instruments: ComposeDataScope of the operator's class and
// department scopes, folded over the trees.
extern QString LoginDataScope;
// Appended directly after LoginDataScope where instruments that are sealed,
// scrapped, disabled or lost must never be offered.
extern const QString ItemScopeSuffix;
// The usage states ItemScopeSuffix leaves out (封存, 报废, 禁用, 遗失): an
// existing instrument may take one only while its workflow state is "正常",
// and no workflow command picks an instrument in one.
bool IsOutOfUseState(const QString& state);
// Appended after " and " to the class-tree and department-tree statements.
extern QString LoginItemTreeCreate;
extern QString LoginDepartTreeCreate;
// The department scope alone (the personnel list replaces its column),
// with the persons without a department when LoginUNDepartFlag is set.
extern QString LoginDepartTreeCode;
// systemset.MeasureWeekInt, for the valid-until rule; 0 until loaded.
extern int SysMeasureWeekInt;
// systemset.OldMeasureShow; true until loaded.
extern bool SysOldMeasureShow;

// Every value of the current operator, composed before any is set.
struct CurrentOperator
{
    QString userName;
    QString password;
    QString sysId;
    QString popedomName;
    bool unItemTypeFlag = false;
    bool unDepartFlag = false;
    bool measurePopedomFlag = false;
    QString dataScope;
    QString itemTreeCreate;
    QString departTreeCreate;
    QString departTreeCode;
    int measureWeekInt = 0;
    bool oldMeasureShow = true;
};

// Sets every value at once (LoginUserNameCopy is the user name).
void SetCurrentOperator(const CurrentOperator& values);
// Back to the values before any login.
void ResetCurrentOperator();

// The condition that stands for no row at all: the scope of a text that is
// empty or holds no condition.
extern const QString NarrowestScope;
// The condition that holds for every row: a scope that covers every class
// or every department needs no condition.
extern const QString WidestScope;

// A stored scope text made safe to append after " and ": as stored when it
// holds a condition, otherwise the narrowest scope.
QString ScopeCondition(const QString& stored);

// The level codes that exist: 器具分类.计量器具分类层次编号 and
// 部门表.部门层次编号. Without them a scope cannot be folded.
struct ScopeTrees
{
    QStringList classCodes;
    QStringList departCodes;
};
// Reads both trees; throws DbError.
ScopeTrees ReadScopeTrees(const QSqlDatabase& db);

// A stored scope text rewritten in the "in (...)" form. The text is read as
// the operator editor writes it: comparisons of one column with "=" (or
// "in"), "like '%'" and "is null", joined by "or" and "and" in
// parentheses. The codes become quoted literals of their own; a text in any
// other form, or a code with a control character or a backslash, gives the
// narrowest scope. The result is "(column in ('a','b'))", with
// " or column is null" when nulls are admitted; "like '%' or is null"
// gives the widest scope.
//
// With the tree's codes (fold true) a granted code also covers every code
// that starts with it (level codes: the node's descendants), and a scope
// that covers every code of the tree and the empty code ("" for no class
// or department) covers every row: the widest scope. Without them the
// codes stand as stored.
//
// With admitUnassigned the scope also admits the rows without a code (NULL
// or empty): "(column in (..., '') or column is null)". A text the reader
// refuses stays the narrowest scope.
QString ScopeInList(const QString& stored, const QStringList& treeCodes = {}, bool fold = false,
                    bool admitUnassigned = false);

// The codes a stored scope text grants, read as ScopeInList reads it;
// *everyCode is set when it admits every value ("like '%'"). False when
// the text is not in the editor's form.
bool ReadScopeCodes(const QString& stored, QStringList* codes, bool* everyCode);

// The stored scope text without the codes the tree no longer holds (a
// class or department deleted or cleared): such a code would otherwise be
// granted anew to the node that draws it later. The empty code (no class or
// department) stays. A text without such a code, or one the reader does not
// take, is given back as it stands; a changed text is written in the
// editor's form, with "like '%'" and "is null" where the text admitted
// them, or empty when no condition remains.
QString ScopeWithoutVanishedCodes(const QString& stored, const QSet<QString>& treeCodes);

// Drops from every operator's four scope texts (login) the codes that
// 器具分类 and 部门表 no longer hold, in the caller's transaction. Throws
// DbError.
void DropVanishedScopeCodes(const QSqlDatabase& db);

// Whether a level code can stand in a scope text: the reader refuses a
// backslash and control characters, so such a code would void the scope.
bool IsScopeCode(const QString& code);

// The editor's form of a scope: "(" + "column = 'code'" per code, joined
// by " or ", + ")", apostrophes doubled. Codes that IsScopeCode refuses
// are left out; empty when no code remains. The column comes from the
// program, never from data.
QString ComposeScopeText(const QString& column, const QStringList& codes);

// "(" + class scope + " and " + department scope + ")", each in the
// "in (...)" form and in its own parentheses; a part that is the widest
// scope is left out (both: the widest scope).
QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode);
// The same with each part folded over its tree.
QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode,
                         const ScopeTrees& trees);

// Which rows without a code a data scope admits besides the granted codes:
// those without a class (login.UNItemTypeFlag) and those without a
// department (login.UNDepartFlag).
struct UnassignedScope
{
    bool classes = false;
    bool departs = false;
};
// The same with each part folded over its tree and admitting the rows
// without a code as the flags say.
QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode,
                         const ScopeTrees& trees, UnassignedScope unassigned);
// The flags of a login row (a NULL flag is not set).
UnassignedScope UnassignedScopeOf(const QSqlRecord& loginRow);
// The scopes of a login row as the current operator holds them: the data
// scope (OperatorDataScope), the department scope folded over its tree
// with the persons without a department as the flag says, and the two
// tree scopes as stored. The login sets them from it, and so does
// RefreshOperatorScopes.
void ComposeOperatorScopes(const QSqlRecord& loginRow, const ScopeTrees& trees,
                           CurrentOperator* values);
// Reads the current operator's own login row (by LoginSysID) and the trees
// again and sets his scopes from them: a save that rewrote the stored
// scopes or the trees (a recoded department) takes effect at once, not at
// the next login. Nothing changes when nobody is logged in or the row is
// gone. Throws DbError.
void RefreshOperatorScopes(const QSqlDatabase& db);
// Reads the current operator's name from his own login row (by
// LoginSysID): after he renamed himself, later statements and the status
// bar use the name as stored. Throws DbError.
void RefreshOperatorName(const QSqlDatabase& db);
// The data scope of a login row: its ItemTreeCode and DepartTreeCode
// folded over the trees, with its two flags. The login and the daemon
// compose the scope through it.
QString OperatorDataScope(const QSqlRecord& loginRow, const ScopeTrees& trees);

// A data scope (LoginDataScope) whose department part tests another level
// column than 使用部门层次编号 (the repairing or borrowing department):
// the column's name is replaced outside the quoted codes. The column comes
// from the program, never from data.
QString ScopeOnDepartColumn(const QString& scope, const QString& column);

// Reads the two system settings from the first systemset row of the data
// module's cache, reloading it; an empty table gives 0 and false. False
// when the table cannot be read (the values are then left alone).
bool ReadSystemSettings(TDM& dm, int* measureWeekInt, bool* oldMeasureShow);

} // namespace kelvora
