#include "register/mastertree.h"

#include "core/autoid.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace kelvora {

namespace {

QString id(const QString& name)
{
    return TBast::IdentifierSql(name);
}

// One table that copies a node: its code column, the path column and the
// level code column (none for the tables that keep no level code).
// ownName: the path column holds the node's own name, not its path.
struct CopyColumns
{
    QString table;
    QString codeColumn;
    QString pathColumn;
    QString levelColumn;
    bool ownName = false;
};

const QList<CopyColumns>& CopiesOf(MasterTree tree)
{
    static const QList<CopyColumns> departments = {
        {"器具库", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具库", "请购部门编号", "请购部门", {}},
        {"器具库", "借用部门编号", "借用部门", "借用部门层次编号"},
        {"修理库", "修理部门编号", "修理部门", "修理部门层次编号"},
        {"检定通知明细", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具检定", "使用部门编号", "使用部门", "使用部门层次编号"},
        {"器具借用", "借用部门编号", "借用部门", "借用部门层次编号"},
        {"器具借用", "原使用部门编号", "原使用部门", "原使用部门层次编号"},
        {"检定通知", "送检部门编号", "送检部门", "送检部门层次编号"},
        {"人员管理", "所属部门编号", "所属部门名称", "所属部门层次编号"},
        {"培训人员", "所属部门编号", "所属部门名称", "所属部门层次编号"},
        {"年检计划汇总", "使用部门编号", "使用部门", {}, true},
    };
    static const QList<CopyColumns> classes = [] {
        QList<CopyColumns> list;
        for (const char* table :
             {"器具库", "修理库", "检定通知明细", "器具检定", "器具借用", "检定周期修改记录"})
            list.append({QString::fromUtf8(table), "计量器具分类编号", "计量器具分类",
                         "计量器具分类层次编号"});
        return list;
    }();
    return tree == MasterTree::Department ? departments : classes;
}

// The register's columns that name a node by text, code and level code.
const CopyColumns& RegisterColumnsOf(MasterTree tree)
{
    return CopiesOf(tree).first();
}

QList<MasterTreeRow> ReadAllRows(const QSqlDatabase& db, MasterTree tree)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    QList<MasterTreeRow> rows;
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select sysid, parid, %1, %2, %3 from %4 order by sysid")
                     .arg(id(t.nameColumn), id(t.codeColumn), id(t.levelColumn), id(t.table))))
        rows.append({r.value(0).toInt(), r.value(1).toInt(), r.value(2).toString(),
                     r.value(3).toString(), r.value(4).toString()});
    return rows;
}

void RewriteCopiesOf(const QSqlDatabase& db, MasterTree tree, const QString& oldCode,
                     const MasterTreeRow& node, const QString& path)
{
    for (const CopyColumns& c : CopiesOf(tree)) {
        QString sets = QStringLiteral("%1 = ?, %2 = ?").arg(id(c.codeColumn), id(c.pathColumn));
        QVariantList values{node.code, c.ownName ? node.name : path};
        if (!c.levelColumn.isEmpty()) {
            sets += QStringLiteral(", %1 = ?").arg(id(c.levelColumn));
            values << node.levelCode;
        }
        values << oldCode;
        RunSql(db,
               QStringLiteral("update %1 set %2 where %3 = ?")
                   .arg(id(c.table), sets, id(c.codeColumn)),
               values);
    }
}

// The operators' scope columns that list a tree's level codes.
QStringList ScopeColumnsOf(MasterTree tree)
{
    if (tree == MasterTree::Department)
        return {QStringLiteral("DepartTreeCode"), QStringLiteral("DepartTreeCreate")};
    return {QStringLiteral("ItemTreeCode"), QStringLiteral("ItemTreeCreate")};
}

// The scope text with every quoted level code found in levels replaced by
// its new code; the rest of the text stays as it stands.
QString RecodedScope(const QString& text, const QHash<QString, QString>& levels)
{
    QString out;
    int i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('\'')) {
            out += text[i++];
            continue;
        }
        // A quoted literal; a doubled apostrophe stands for one.
        int j = i + 1;
        QString value;
        bool closed = false;
        while (j < text.size()) {
            if (text[j] == QLatin1Char('\'')) {
                if (j + 1 < text.size() && text[j + 1] == QLatin1Char('\'')) {
                    value += QLatin1Char('\'');
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            value += text[j++];
        }
        if (!closed) {
            out += text.mid(i);
            break;
        }
        const auto found = levels.constFind(value);
        if (found != levels.constEnd())
            out += QLatin1Char('\'') + QString(*found).replace(QLatin1Char('\''), QStringLiteral("''")) +
                   QLatin1Char('\'');
        else
            out += text.mid(i, j - i + 1);
        i = j + 1;
    }
    return out;
}

// Rewrites the operators' scopes that name one of the old level codes, so
// a recoded node and its descendants stay within the same operators' scope.
void RewriteScopes(const QSqlDatabase& db, MasterTree tree, const QHash<QString, QString>& levels)
{
    if (levels.isEmpty())
        return;
    const QStringList columns = ScopeColumnsOf(tree);
    for (const QSqlRecord& r :
         SelectRows(db, QStringLiteral("select sysid, %1, %2 from login")
                            .arg(id(columns[0]), id(columns[1])))) {
        QVariantList values;
        bool changed = false;
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant stored = r.value(c + 1);
            if (stored.isNull()) {
                values << stored;
                continue;
            }
            const QString text = stored.toString();
            const QString recoded = RecodedScope(text, levels);
            changed = changed || recoded != text;
            values << recoded;
        }
        if (!changed)
            continue;
        values << r.value(0);
        RunSql(db,
               QStringLiteral("update login set %1 = ?, %2 = ? where sysid = ?")
                   .arg(id(columns[0]), id(columns[1])),
               values);
    }
}

} // namespace

const MasterTreeTable& TreeTableOf(MasterTree tree)
{
    static const MasterTreeTable departments{"部门表",   "departname",   "departcode",
                                             "部门描述", "部门层次编号", "部门编号"};
    static const MasterTreeTable classes{
        "器具分类", "分类名称", "分类编号", "分类描述", "计量器具分类层次编号", "器具分类编号"};
    return tree == MasterTree::Department ? departments : classes;
}

QList<MasterTreeRow> ReadTreeChildren(const QSqlDatabase& db, MasterTree tree, int parid)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    QList<MasterTreeRow> rows;
    for (const QSqlRecord& r :
         SelectRows(db,
                    QStringLiteral(
                        "select sysid, parid, %1, %2, %3 from %4 where parid = ? order by sysid")
                        .arg(id(t.nameColumn), id(t.codeColumn), id(t.levelColumn), id(t.table)),
                    {parid}))
        rows.append({r.value(0).toInt(), r.value(1).toInt(), r.value(2).toString(),
                     r.value(3).toString(), r.value(4).toString()});
    return rows;
}

std::optional<QString> StoredTreeLevelCode(const QSqlDatabase& db, MasterTree tree, int sysid,
                                           bool lock)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select %1 from %2 where sysid = ?").arg(id(t.levelColumn), id(t.table)) +
            (lock && KindOf(db) == pPostgres ? QStringLiteral(" for update") : QString()),
        {sysid});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(0).isNull() ? QString() : rows.first().value(0).toString();
}

QString CodeProblem(const QString& code)
{
    for (const QChar c : code)
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('%') ||
            c == QLatin1Char('_') || c == QLatin1Char('|'))
            return QStringLiteral("编号中不能含有引号、“%”、“_”或“|”，请修改编号！");
    return {};
}

QString TreePath(const QSqlDatabase& db, MasterTree tree, int parid, const QString& name)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    QString path = name;
    QSet<int> seen; // a damaged table with a cycle must not loop forever
    while (parid != 0 && !seen.contains(parid)) {
        seen.insert(parid);
        const QList<QSqlRecord> rows =
            SelectRows(db,
                       QStringLiteral("select parid, %1 from %2 where sysid = ?")
                           .arg(id(t.nameColumn), id(t.table)),
                       {parid});
        if (rows.isEmpty())
            break;
        path = rows.first().value(1).toString() + QLatin1Char('\\') + path;
        parid = rows.first().value(0).toInt();
    }
    return path;
}

void RewriteTreeCopies(const QSqlDatabase& db, MasterTree tree, int sysid, const QString& oldCode,
                       const QString& oldLevelCode)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    const QList<MasterTreeRow> all = ReadAllRows(db, tree);
    QMultiHash<int, int> children; // parid -> index in all
    const MasterTreeRow* node = nullptr;
    for (int i = 0; i < all.size(); ++i) {
        children.insert(all[i].parid, i);
        if (all[i].sysid == sysid)
            node = &all[i];
    }
    if (!node)
        return;
    const QString path = TreePath(db, tree, node->parid, node->name);
    RewriteCopiesOf(db, tree, oldCode, *node, path);

    // Old level code -> new one, for the node and its descendants.
    QHash<QString, QString> levels;
    if (!oldLevelCode.isEmpty() && oldLevelCode != node->levelCode)
        levels.insert(oldLevelCode, node->levelCode);

    // The descendants take the level code and path their place implies.
    QSet<int> seen{sysid};
    std::function<void(int, const QString&, const QString&)> walk =
        [&](int parent, const QString& parentLevel, const QString& parentPath) {
            QList<int> below = children.values(parent);
            std::sort(below.begin(), below.end());
            for (int i : below) {
                MasterTreeRow child = all[i];
                if (seen.contains(child.sysid))
                    continue;
                seen.insert(child.sysid);
                child.levelCode = parentLevel + child.code + QLatin1Char('|');
                if (!all[i].levelCode.isEmpty() && all[i].levelCode != child.levelCode)
                    levels.insert(all[i].levelCode, child.levelCode);
                const QString childPath = parentPath + QLatin1Char('\\') + child.name;
                RunSql(db,
                       QStringLiteral("update %1 set %2 = ? where sysid = ?")
                           .arg(id(t.table), id(t.levelColumn)),
                       {child.levelCode, child.sysid});
                RewriteCopiesOf(db, tree, child.code, child, childPath);
                walk(child.sysid, child.levelCode, childPath);
            }
        };
    walk(sysid, node->levelCode, path);
    RewriteScopes(db, tree, levels);
}

std::optional<TreePathOverflow> TreePathTooLong(const QSqlDatabase& db, MasterTree tree, int sysid,
                                                int parid, const QString& name)
{
    // The narrowest path column among the copies (a column of the node's
    // own name is as wide as the tree's name column).
    int limit = 0;
    QHash<QString, QList<ColumnLimit>> limits;
    for (const CopyColumns& c : CopiesOf(tree)) {
        if (c.ownName)
            continue;
        if (!limits.contains(c.table))
            limits.insert(c.table, TableColumnLimits(db, c.table));
        for (const ColumnLimit& l : limits[c.table])
            if (l.maxChars > 0 && l.name.compare(c.pathColumn, Qt::CaseInsensitive) == 0 &&
                (limit == 0 || l.maxChars < limit))
                limit = l.maxChars;
    }
    if (limit == 0)
        return std::nullopt;

    const QString path = TreePath(db, tree, parid, name);
    TreePathOverflow longest{path, TextChars(path), limit};
    if (sysid != 0) {
        const QList<MasterTreeRow> all = ReadAllRows(db, tree);
        QMultiHash<int, int> children;
        for (int i = 0; i < all.size(); ++i)
            children.insert(all[i].parid, i);
        QSet<int> seen{sysid};
        std::function<void(int, const QString&)> walk = [&](int parent, const QString& parentPath) {
            for (int i : children.values(parent)) {
                if (seen.contains(all[i].sysid))
                    continue;
                seen.insert(all[i].sysid);
                const QString childPath = parentPath + QLatin1Char('\\') + all[i].name;
                if (TextChars(childPath) > longest.chars)
                    longest = {childPath, TextChars(childPath), limit};
                walk(all[i].sysid, childPath);
            }
        };
        walk(sysid, path);
    }
    if (longest.chars <= limit)
        return std::nullopt;
    return longest;
}

QString TreePathTooLongText(MasterTree tree, const TreePathOverflow& overflow)
{
    return QStringLiteral("%1路径“%2”有%3个字符，%1路径最多只能有%4个字符，请缩短名称！")
        .arg(tree == MasterTree::Department ? QStringLiteral("部门") : QStringLiteral("分类"),
             overflow.path)
        .arg(overflow.chars)
        .arg(overflow.limit);
}

bool TreeCodeInUse(const QSqlDatabase& db, MasterTree tree, const QString& code)
{
    const CopyColumns& c = RegisterColumnsOf(tree);
    return SelectValue(db,
                       QStringLiteral("select count(*) from %1 where %2 = ?")
                           .arg(id(c.table), id(c.codeColumn)),
                       {code})
               .toInt() > 0;
}

void DeleteTreeSubtree(const QSqlDatabase& db, MasterTree tree, int sysid)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    const QList<MasterTreeRow> all = ReadAllRows(db, tree);
    QMultiHash<int, int> children;
    for (const MasterTreeRow& r : all)
        children.insert(r.parid, r.sysid);
    // Deepest and last children first, the node itself last.
    QList<int> order;
    QSet<int> seen;
    std::function<void(int)> collect = [&](int node) {
        if (seen.contains(node))
            return;
        seen.insert(node);
        QList<int> below = children.values(node);
        std::sort(below.begin(), below.end(), std::greater<int>());
        for (int child : below)
            collect(child);
        order << node;
    };
    collect(sysid);
    Savepoint part(db);
    for (int node : order)
        RunSql(db, QStringLiteral("delete from %1 where sysid = ?").arg(id(t.table)), {node});
    // The deleted nodes leave the operators' scopes with them: a later node
    // that draws a freed code is granted to nobody.
    DropVanishedScopeCodes(db);
    part.commit();
}

namespace {

// Gives every register row whose text is one of names the code and level
// code of that name, in one statement: the names, codes and level codes
// are bound each as one value and joined to the register by its text, so
// the register is read once however many names there are (no index serves
// the text; one update a name would read it once a name). Rows that hold
// their node's code and level code already are left as they are.
void LinkRegisterCopies(const QSqlDatabase& db, const CopyColumns& reg, const QStringList& names,
                        const QStringList& codes, const QStringList& levels)
{
    if (names.isEmpty())
        return;
    const TDBObject kind = KindOf(db);
    if (kind == pPostgres) {
        // Only the names some row does not hold linked yet come here (the
        // caller reads the register's distinct links first): on a register
        // never analysed the planner takes it for one row and compares each
        // row with every name.
        RunSql(db,
               QStringLiteral("update %1 set %2 = m.code, %3 = m.lvl from unnest(cast(? as "
                              "text[]), cast(? as text[]), cast(? as text[])) as m(name, code, "
                              "lvl) where %1.%4 = m.name and (%1.%2 is distinct from m.code or "
                              "%1.%3 is distinct from m.lvl)")
                   .arg(id(reg.table), id(reg.codeColumn), id(reg.levelColumn), id(reg.pathColumn)),
               {KeyListValue(kind, names), KeyListValue(kind, codes), KeyListValue(kind, levels)});
        return;
    }
    // SQLite reads the register once and looks each row's text up in the
    // names, materialized once (an update joined with "from" would read the
    // register once a name).
    QJsonArray rows;
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append(QJsonArray{names[i], codes.value(i), levels.value(i)});
    RunSql(db,
           QStringLiteral("with m as materialized (select json_extract(value, '$[0]') as name, "
                          "json_extract(value, '$[1]') as code, json_extract(value, '$[2]') as lvl "
                          "from json_each(?)) update %1 set (%2, %3) = (select m.code, m.lvl from "
                          "m where m.name = %1.%4) where %4 in (select name from m) and (%2, %3) "
                          "is not (select m.code, m.lvl from m where m.name = %1.%4)")
               .arg(id(reg.table), id(reg.codeColumn), id(reg.levelColumn), id(reg.pathColumn)),
           {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
}

} // namespace

QString GeneratedNodeDescription(MasterTree tree)
{
    return tree == MasterTree::Department ? QStringLiteral("系统根据台帐中的使用部门自动生成！")
                                          : QStringLiteral("系统根据台帐中的计量器具分类自动生成！");
}

GenerateOutcome GenerateTreeFromRegister(const QSqlDatabase& db, MasterTree tree)
{
    const MasterTreeTable& t = TreeTableOf(tree);
    const CopyColumns& reg = RegisterColumnsOf(tree);
    const QString description = GeneratedNodeDescription(tree);
    GenerateOutcome outcome;
    try {
        Savepoint part(db);
        QHash<QString, MasterTreeRow> byName;
        for (const MasterTreeRow& r : ReadAllRows(db, tree))
            if (!byName.contains(r.name))
                byName.insert(r.name, r);
        RunSql(db, QStringLiteral("update %1 set %2 = '', %3 = '', %4 = '' where %3 is null")
                       .arg(id(reg.table), id(reg.codeColumn), id(reg.pathColumn),
                            id(reg.levelColumn)));
        const auto tighter = [](int a, int b) { return a <= 0 ? b : b <= 0 ? a : std::min(a, b); };
        const int nameLimit = ColumnMaxChars(db, t.table, t.nameColumn);
        const int codeLimit =
            tighter(ColumnMaxChars(db, t.table, t.codeColumn), ColumnMaxChars(db, reg.table, reg.codeColumn));
        const int levelLimit =
            tighter(ColumnMaxChars(db, t.table, t.levelColumn), ColumnMaxChars(db, reg.table, reg.levelColumn));
        outcome.nameLimit = nameLimit;
        // The texts each linked to the node of that name, made or found,
        // where some row of the text does not hold that link yet: linked
        // all at once after the loop. The register's distinct texts with
        // the links their rows hold come in one read.
        QStringList linkNames;
        QStringList linkCodes;
        QStringList linkLevels;
        QHash<QString, QList<std::pair<QVariant, QVariant>>> held; // text: the links its rows hold
        QStringList texts;
        for (const QSqlRecord& r : SelectRows(db, QStringLiteral("select %1, %2, %3 from %4 group by %1, %2, %3")
                                                      .arg(id(reg.pathColumn), id(reg.codeColumn),
                                                           id(reg.levelColumn), id(reg.table)))) {
            const QString value = r.value(0).toString();
            if (!held.contains(value))
                texts << value;
            held[value].append({r.value(1), r.value(2)});
        }
        // Whether every row of the text holds the node's code and level code.
        const auto linked = [&held](const QString& value, const QString& code, const QString& level) {
            for (const auto& [c, l] : held.value(value))
                if (c.isNull() || l.isNull() || c.toString() != code || l.toString() != level)
                    return false;
            return true;
        };
        for (const QString& value : texts) {
            // Blank texts name nothing; a text with "\" is a path some
            // picker wrote, and its rows are linked already.
            if (value.trimmed().isEmpty() || value.contains(QLatin1Char('\\')))
                continue;
            if (byName.contains(value)) {
                const MasterTreeRow& found = byName[value];
                if (linked(value, found.code, found.levelCode))
                    continue;
                linkNames << value;
                linkCodes << found.code;
                linkLevels << found.levelCode;
                continue;
            }
            // A text that no node's name holds (another program stored it,
            // or an older SQLite database) makes no node.
            if (nameLimit > 0 && TextChars(value) > nameLimit) {
                outcome.skipped << value;
                continue;
            }
            const QString number = NextAutoID(t.numberKind, db);
            if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
                outcome.status = GenerateOutcome::NumberFailed;
                outcome.detail = number;
                outcome.skipped.clear();
                return outcome; // the savepoint undoes the changes
            }
            const QString level = number + QLatin1Char('|');
            const bool codeOver = codeLimit > 0 && TextChars(number) > codeLimit;
            if (codeOver || (levelLimit > 0 && TextChars(level) > levelLimit)) {
                outcome.status = GenerateOutcome::CodeTooLong;
                outcome.detail = codeOver ? number : level;
                outcome.codeLimit = codeOver ? codeLimit : levelLimit;
                const bool depart = tree == MasterTree::Department;
                outcome.codeCaption = codeOver ? (depart ? QStringLiteral("部门编号") : QStringLiteral("器具分类编号"))
                                               : (depart ? QStringLiteral("部门层次编号")
                                                         : QStringLiteral("计量器具分类层次编号"));
                outcome.skipped.clear();
                outcome.count = 0;
                return outcome; // the savepoint undoes the changes
            }
            RunSql(db,
                   QStringLiteral("insert into %1 (parid, %2, %3, %4, %5) values (0, ?, ?, ?, ?)")
                       .arg(id(t.table), id(t.nameColumn), id(t.codeColumn), id(t.descColumn),
                            id(t.levelColumn)),
                   {value, number, description, level});
            linkNames << value;
            linkCodes << number;
            linkLevels << level;
            byName.insert(value, {0, 0, value, number, level});
            ++outcome.count;
        }
        LinkRegisterCopies(db, reg, linkNames, linkCodes, linkLevels);
        part.commit();
    } catch (const DbError& e) {
        outcome.status = ClassifyDBError(e.error, e.kind) == DbErrorClass::Duplicate
                             ? GenerateOutcome::DuplicateNumber
                             : GenerateOutcome::DatabaseFailed;
        outcome.error = e;
        outcome.count = 0;
        outcome.skipped.clear();
    }
    return outcome;
}

QString GenerateSkippedText(const GenerateOutcome& outcome, const QString& what)
{
    if (outcome.skipped.isEmpty())
        return {};
    return QStringLiteral("以下%1超过了%2个字符，没有生成：").arg(what).arg(outcome.nameLimit) +
           QLatin1Char('\n') + outcome.skipped.join(QLatin1Char('\n'));
}

void DeriveItemClasses()
{
    const GenerateOutcome outcome =
        GenerateTreeFromRegister(DM->ADOConnection(), MasterTree::ItemClass);
    switch (outcome.status) {
    case GenerateOutcome::Done:
        if (!outcome.skipped.isEmpty())
            ShowMessageBox(GenerateSkippedText(outcome, QStringLiteral("计量器具分类")));
        break;
    case GenerateOutcome::NumberFailed:
        ShowMessageBox(AutoIdFailureText(outcome.detail));
        break;
    case GenerateOutcome::DuplicateNumber:
        ShowMessageBox(
            QStringLiteral("计量器具分类生成自动编号错误，结果已存在，请修改自动编号设置后重试！"));
        break;
    case GenerateOutcome::CodeTooLong:
        ShowMessageBox(AutoIdTooLongText(outcome.detail, outcome.codeCaption, outcome.codeLimit));
        break;
    case GenerateOutcome::DatabaseFailed:
        if (!outcome.error || !TranslateDBError(*outcome.error))
            ShowMessageBox(QStringLiteral(
                "从器具台帐中自动生成计量器具分类信息操作发生未知异常，请重新启动软件后重试！"));
        break;
    }
}

} // namespace kelvora
