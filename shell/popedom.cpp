/*
 * Reads and writes what a role may do: a comma-separated list of module numbers in Popedom and,
 * per function, a list of denied operation codes in FunctionLogin. ReadRoleEditLimit turns the
 * editing operator's own role into a limit, which LimitedModuleList, SaveDeniedOperations and
 * AddLimitDenials apply. StoreModuleChanges, and SaveDeniedOperations when told what the editor
 * showed, read the row as it stands now and put only the editor's differences onto it. Operators
 * and denials refer to a role by name, so a rename or a deletion has to take them along.
 */
#include "shell/popedom.h"

#include "core/dberror.h"
#include "core/rights.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QHash>

#include <algorithm>
#include <functional>

namespace kelvora {

std::optional<QList<int>> ParseModuleList(const QString& funId)
{
    QList<int> numbers;
    QString rest = funId;
    // Each round that goes on removes at least two characters, an entry and its comma, so the text
    // length is a sufficient bound.
    for (qsizetype round = 0, rounds = funId.size(); round < rounds; ++round) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        const QString entry = comma < 0 ? QString() : rest.left(comma);
        // A missing comma was turned into an empty entry above, so both stops share this test:
        // "3,7,12" gives 3 and 7, and "3,,7," gives 3 alone.
        if (entry.isEmpty())
            break;
        bool ok = false;
        const int number = entry.toInt(&ok, 10);
        // One bad entry rejects the numbers already read as well: "3,x," gives no list at all,
        // whereas an empty text gives an empty list.
        if (!ok)
            return std::nullopt;
        numbers.append(number);
        rest.remove(0, comma + 1);
    }
    return numbers;
}

QString ReadRoleModuleList(const QSqlDatabase& db, const QString& popedomName)
{
    return SelectValue(db, QStringLiteral("select FunID from Popedom where PopedomName = ?"),
                       {popedomName})
        .toString();
}

QList<ModuleRow> ReadModules(const QSqlDatabase& db)
{
    QList<ModuleRow> rows;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select sysid, FunID, FunName from fun order by sysid")))
        rows.append({r.value(0).toInt(), r.value(1).toInt(), r.value(2).toString()});
    return rows;
}

int RoleOperatorCount(const QSqlDatabase& db, const QString& popedomName)
{
    return SelectValue(db, QStringLiteral("select count(*) from login where popedomname = ?"),
                       {popedomName})
        .toInt();
}

void RenameRole(const QSqlDatabase& db, const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    // The Popedom row itself is not touched here. These two updates become one unit with its
    // renaming only inside a transaction of the caller.
    RunSql(db, QStringLiteral("update login set PopedomName = ? where PopedomName = ?"),
           {to, from});
    RunSql(db, QStringLiteral("update FunctionLogin set PopedomName = ? where PopedomName = ?"),
           {to, from});
}

void DeleteRoleOperations(const QSqlDatabase& db, const QVariant& popedomId)
{
    // The name is looked up through Popedom, so this has to run while the role's row still exists.
    // Once the row is gone the subquery yields null, which equals no name, and nothing is deleted.
    RunSql(db,
           QStringLiteral("delete from FunctionLogin where PopedomName = (select PopedomName "
                          "from Popedom where PopedomID = ?)"),
           {popedomId});
}

int StoredRoleOperatorCount(const QSqlDatabase& db, const QVariant& popedomId)
{
    // Gives 0 when the key has no row, so a count of 0 does not prove that the role exists.
    return SelectValue(db,
                       QStringLiteral("select count(*) from login where popedomname = (select "
                                      "PopedomName from Popedom where PopedomID = ?)"),
                       {popedomId})
        .toInt();
}

bool RoleEditLimit::mayChangeModule(int number) const
{
    return unlimited || modules.contains(number);
}

bool RoleEditLimit::mayChangeOperation(const QString& functionName, int code) const
{
    return unlimited || !DenyListDenies(denyLists.value(functionName), code);
}

RoleEditLimit ReadRoleEditLimit(const QSqlDatabase& db, const QString& ownRole)
{
    RoleEditLimit limit;
    // The struct starts out unlimited, so both early returns hand back a limit that blocks
    // nothing.
    if (ownRole.isEmpty())
        return limit;
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select FunID, lock from Popedom where PopedomName = ?"),
                   {ownRole});
    if (!rows.isEmpty() && rows.first().value(1).toBool())
        return limit;
    // From here on the operator is limited. A role name without a row, or a module list that does
    // not parse, leaves the set empty, and mayChangeModule then refuses every number.
    limit.unlimited = false;
    if (!rows.isEmpty()) {
        const QList<int> numbers =
            ParseModuleList(rows.first().value(0).toString()).value_or(QList<int>());
        limit.modules = QSet<int>(numbers.begin(), numbers.end());
    }
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral("select FunctionName, OperatingCode from FunctionLogin "
                                   "where PopedomName = ?"),
                    {ownRole}))
        limit.denyLists.insert(r.value(0).toString(), r.value(1).toString());
    return limit;
}

QList<int> LimitedModuleList(const QList<int>& ticked, const QList<int>& loaded,
                             const RoleEditLimit& limit)
{
    QList<int> kept;
    // With 2, 5 and 9 ticked, 5 loaded and a limit that grants only 2, the result is 2 and 5: 5
    // was there before, 9 would be a new grant.
    for (int number : ticked)
        if (limit.mayChangeModule(number) || loaded.contains(number))
            kept << number;
    return kept;
}

QStringList ReadFunctionNames(const QSqlDatabase& db)
{
    QStringList names;
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select FunctionName from FunctionItem group by "
                                       "FunctionName order by FunctionName")))
        names << r.value(0).toString();
    return names;
}

QList<RoleOperation> ReadRoleOperations(const QSqlDatabase& db, const QString& popedomName,
                                        const QString& functionName)
{
    const QString deny = SelectValue(db,
                                     QStringLiteral("select OperatingCode from FunctionLogin "
                                                    "where FunctionName = ? and PopedomName = ?"),
                                     {functionName, popedomName})
                             .toString();
    QList<RoleOperation> operations;
    // The rows come from FunctionItem, so a denied code without an item row is not listed.
    // SaveDeniedOperations leaves such a code in the stored list when it is given what was shown.
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral("select OperatingCode, OperatingName from FunctionItem "
                                   "where FunctionName = ? order by OperatingCode"),
                    {functionName})) {
        const int code = r.value(0).toInt();
        operations.append({code, r.value(1).toString(), !DenyListDenies(deny, code)});
    }
    return operations;
}

void SaveDeniedOperations(const QSqlDatabase& db, const QString& popedomName,
                          const QString& functionName, const QList<int>& deniedCodes,
                          const RoleEditLimit& limit, const ShownOperations* shown)
{
    Savepoint part(db);
    // Read to be written: another administrator's save waits for this one.
    QString read = QStringLiteral("select OperatingCode from FunctionLogin where "
                                  "FunctionName = ? and PopedomName = ?");
    // Only PostgreSQL gets the locking clause; SQLite's select does not know it.
    if (KindOf(db) == pPostgres)
        read += QStringLiteral(" for update");
    const QList<QSqlRecord> stored = SelectRows(db, read, {functionName, popedomName});
    QString storedDeny = stored.isEmpty() ? QString() : stored.first().value(0).toString();
    // A role not stored yet had nothing to keep: what the editor may not
    // allow is denied.
    if (stored.isEmpty() && !limit.unlimited &&
        SelectValue(db, QStringLiteral("select count(*) from Popedom where PopedomName = ?"),
                    {popedomName})
                .toInt() == 0)
        storedDeny = limit.denyLists.value(functionName);
    QList<int> denied;
    if (shown) {
        // The stored list with the editor's own changes.
        denied = DenyListCodes(storedDeny);
        for (int code : shown->codes) {
            if (!limit.mayChangeOperation(functionName, code))
                continue;
            // Compared with what was shown, not with what is stored. Say the list showed 1, 2 and
            // 3 with 1 denied, the editor now denies 1 and 2, and the row meanwhile denies 1 and
            // 3. Then 1 and 3 count as untouched, 2 is added, and the row ends as 1, 2, 3.
            const bool wanted = deniedCodes.contains(code);
            if (wanted == shown->denied.contains(code))
                continue;
            if (wanted && !denied.contains(code))
                denied << code;
            else if (!wanted)
                denied.removeAll(code);
        }
    } else {
        // Without a shown list the given codes replace the stored ones inside the limit, and the
        // stored ones survive outside it. If only 3 is outside, a row denying 2 and 3 saved with
        // just 1 becomes 1 and 3.
        for (int code : deniedCodes)
            if (limit.mayChangeOperation(functionName, code) && !denied.contains(code))
                denied << code;
        for (int code : DenyListCodes(storedDeny))
            if (!limit.mayChangeOperation(functionName, code) && !denied.contains(code))
                denied << code;
    }
    std::sort(denied.begin(), denied.end());
    const QString deny = ComposeDenyList(denied);
    // The row is written even when no code is left to deny. Its presence matters: AddLimitDenials
    // skips a function that already has a row.
    if (stored.isEmpty())
        RunSql(db,
               QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                              "OperatingCode) values (?, ?, ?)"),
               {popedomName, functionName, deny});
    else
        RunSql(db,
               QStringLiteral("update FunctionLogin set OperatingCode = ? where "
                              "FunctionName = ? and PopedomName = ?"),
               {deny, functionName, popedomName});
    part.commit();
}

QList<int> MergeModuleList(const QList<int>& stored, const QSet<int>& ticked,
                           const QSet<int>& unticked, const QList<ModuleRow>& modules)
{
    QHash<int, QList<int>> children;
    // A row that is its own parent is left out of the tree. Unless another row places its number
    // there, the number counts as unknown below and keeps its stored state.
    for (const ModuleRow& r : modules)
        if (r.parent != r.number)
            children[r.parent] << r.number;
    for (QList<int>& kids : children)
        std::sort(kids.begin(), kids.end());
    // The modules in the order of the editor's tree: from the top-level
    // ones down, each before its sub-modules.
    QList<int> order;
    QSet<int> known;
    // Collects the numbers depth first. The known set stops repeats and loops, and the depth bound
    // caps the recursion. A module whose chain of parents never reaches 0 is not visited, so ticks
    // on it have no effect.
    std::function<void(int, int)> walk = [&](int parent, int depth) {
        if (depth > 32)
            return;
        for (int number : children.value(parent)) {
            if (known.contains(number))
                continue;
            known.insert(number);
            order << number;
            walk(number, depth + 1);
        }
    };
    walk(0, 0);
    QSet<int> granted(stored.begin(), stored.end());
    // Functions: the editor's change, else what is stored.
    for (int number : std::as_const(order)) {
        // A tick on a group itself is ignored; its state is worked out from its functions below. A
        // number in both sets counts as ticked.
        if (children.contains(number))
            continue;
        if (ticked.contains(number))
            granted.insert(number);
        else if (unticked.contains(number))
            granted.remove(number);
    }
    // Groups follow their modules, as the editor's tree shows them.
    QHash<int, bool> decided;
    // Tells whether a number belongs in the list: a function when it is granted, a group when all
    // its children hold. Results are kept in decided, so a group is worked out once.
    std::function<bool(int, int)> holds = [&](int number, int depth) -> bool {
        const QList<int> kids = children.value(number);
        if (kids.isEmpty())
            return granted.contains(number);
        if (const auto it = decided.constFind(number); it != decided.cend())
            return it.value();
        bool all = depth <= 32;
        decided.insert(number, false); // a loop in the table counts as not granted
        // The recursive call stands before "&& all" so that each child is still evaluated after
        // one has failed.
        for (int kid : kids)
            all = holds(kid, depth + 1) && all;
        decided.insert(number, all);
        return all;
    };
    QList<int> numbers;
    // Take group 1 with functions 11 and 12. Stored 11 plus a tick on 12 gives 1, 11, 12; stored
    // 1, 11, 12 with 12 unticked gives 11 alone, because the group no longer holds.
    for (int number : std::as_const(order))
        if (holds(number, 0))
            numbers << number;
    // Numbers outside the tree go last, in stored order and without duplicates.
    for (int number : stored)
        if (!known.contains(number) && !numbers.contains(number))
            numbers << number;
    return numbers;
}

QList<int> StoreModuleChanges(const QSqlDatabase& db, const QVariant& popedomId,
                              const QSet<int>& ticked, const QSet<int>& unticked)
{
    QString read = QStringLiteral("select FunID from Popedom where PopedomID = ?");
    if (KindOf(db) == pPostgres)
        read += QStringLiteral(" for update");
    const QList<QSqlRecord> rows = SelectRows(db, read, {popedomId});
    // The role's row is gone. Throwing here keeps the caller from taking an update that hits no
    // row for a successful save.
    if (rows.isEmpty())
        throw DbError(RowChangedSqlError(), read, KindOf(db));
    // A stored list that does not parse counts as empty, so the merge then starts from the
    // editor's ticks alone.
    const QList<int> stored =
        ParseModuleList(rows.first().value(0).toString()).value_or(QList<int>());
    const QList<int> merged = MergeModuleList(stored, ticked, unticked, ReadModules(db));
    RunSql(db, QStringLiteral("update Popedom set FunID = ? where PopedomID = ?"),
           {ComposeModuleList(merged), popedomId});
    return merged;
}

void AddLimitDenials(const QSqlDatabase& db, const QString& popedomName,
                     const RoleEditLimit& limit)
{
    if (limit.unlimited)
        return;
    for (auto it = limit.denyLists.cbegin(); it != limit.denyLists.cend(); ++it) {
        // A row already there wins, whatever it denies, so the operations chosen in the editor
        // have to be saved before this runs.
        if (SelectValue(db,
                        QStringLiteral("select count(*) from FunctionLogin where FunctionName = "
                                       "? and PopedomName = ?"),
                        {it.key(), popedomName})
                .toInt() > 0)
            continue;
        QList<int> denied = DenyListCodes(it.value());
        if (denied.isEmpty())
            continue;
        std::sort(denied.begin(), denied.end());
        RunSql(db,
               QStringLiteral("insert into FunctionLogin (PopedomName, FunctionName, "
                              "OperatingCode) values (?, ?, ?)"),
               {popedomName, it.key(), ComposeDenyList(denied)});
    }
}

QString ModuleRightsFailedText()
{
    return QStringLiteral("权限分配发生未知错误，系统将关闭，请重新启动软件！");
}


} // namespace kelvora
