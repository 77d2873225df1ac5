/*
 * Keeps the signed-in operator's values in global variables and turns the scope texts of a login
 * row into SQL conditions on the class and department code columns. ScopeReader parses a stored
 * text into a CodeSet, and ScopeInList writes a fresh condition from that set, adding the codes
 * below the granted ones when asked to fold. ComposeDataScope joins the class and department
 * conditions, and SetCurrentOperator or RefreshOperatorScopes puts results into the globals. A
 * separate path, DropVanishedScopeCodes, rewrites the stored texts when codes have left the trees.
 */
#include "core/currentoperator.h"

#include "core/rights.h"
#include "core/sqlutil.h"

#include <QSqlRecord>

namespace kelvora {

QString LoginUserName;
QString LoginUserNameCopy;
QString LoginPassword;
QString LoginSysID;
QString LoginPopedomName;
bool LoginUNItemTypeFlag = false;
bool LoginUNDepartFlag = false;
bool LoginMeasurePopedomFlag = false;
QString LoginDataScope;
// An instrument without a usage state is in use: "not in" alone would drop
// it, since a NULL compares unknown.
const QString ItemScopeSuffix =
    QStringLiteral(" and (状态 is null or 状态 not in ('封存','报废','禁用','遗失'))");

// The same four states as in ItemScopeSuffix; the two lists have to change together. An empty
// state counts as in use here, and it passes the "not in" there too.
bool IsOutOfUseState(const QString& state)
{
    return state == QStringLiteral("封存") || state == QStringLiteral("报废") ||
           state == QStringLiteral("禁用") || state == QStringLiteral("遗失");
}

QString LoginItemTreeCreate;
QString LoginDepartTreeCreate;
QString LoginDepartTreeCode;
int SysMeasureWeekInt = 0;
bool SysOldMeasureShow = true;

// ScopeInList returns these two exact texts and bothScopes recognises the widest one by comparing
// strings, so a differently spelt equivalent such as "1=1" would not be simplified.
const QString NarrowestScope = QStringLiteral("(1=0)");
const QString WidestScope = QStringLiteral("(1=1)");

void SetCurrentOperator(const CurrentOperator& values)
{
    LoginUserName = values.userName;
    LoginUserNameCopy = values.userName;
    LoginPassword = values.password;
    LoginSysID = values.sysId;
    LoginPopedomName = values.popedomName;
    LoginUNItemTypeFlag = values.unItemTypeFlag;
    LoginUNDepartFlag = values.unDepartFlag;
    LoginMeasurePopedomFlag = values.measurePopedomFlag;
    LoginDataScope = values.dataScope;
    LoginItemTreeCreate = values.itemTreeCreate;
    LoginDepartTreeCreate = values.departTreeCreate;
    LoginDepartTreeCode = values.departTreeCode;
    SysMeasureWeekInt = values.measureWeekInt;
    SysOldMeasureShow = values.oldMeasureShow;
}

void ResetCurrentOperator()
{
    SetCurrentOperator(CurrentOperator{});
    LoginUserNameCopy.clear();
    // The granted functions are not among the values SetCurrentOperator copies, so they are
    // cleared separately.
    ClearGrantedFunctions();
}

// A grant without content admits no row instead of leaving the statement unrestricted. A text with
// any other character is returned as it stands, not parsed as in ScopeInList.
QString ScopeCondition(const QString& stored)
{
    // Blanks and parentheses alone ("", "()", "( )") hold no condition.
    for (const QChar c : stored)
        if (!c.isSpace() && c != QLatin1Char('(') && c != QLatin1Char(')'))
            return stored;
    return NarrowestScope;
}

namespace {

// The rows a scope text admits on its column: every non-null value, nulls,
// and single codes.
struct CodeSet
{
    // While this is set, codes stays empty: the parser and both set operations keep to that, and
    // ScopeInList relies on it. The empty code counts as a non-null value and is therefore
    // included.
    bool allValues = false;
    bool nulls = false;
    QStringList codes;

    // Keeps the order of first appearance: {01} with {01, 02} gives {01, 02}. Codes are dropped
    // once either side admits all values.
    static CodeSet unite(const CodeSet& a, const CodeSet& b)
    {
        CodeSet r;
        r.allValues = a.allValues || b.allValues;
        r.nulls = a.nulls || b.nulls;
        if (!r.allValues) {
            r.codes = a.codes;
            for (const QString& c : b.codes)
                if (!r.codes.contains(c))
                    r.codes << c;
        }
        return r;
    }
    // A side with all values leaves the other side's codes unchanged: all values with {01} gives
    // {01}. Nulls survive only if both sides admit them, since a comparison with a value never
    // matches NULL.
    static CodeSet intersect(const CodeSet& a, const CodeSet& b)
    {
        CodeSet r;
        r.allValues = a.allValues && b.allValues;
        r.nulls = a.nulls && b.nulls;
        if (!r.allValues) {
            if (a.allValues)
                r.codes = b.codes;
            else if (b.allValues)
                r.codes = a.codes;
            else
                for (const QString& c : a.codes)
                    if (b.codes.contains(c))
                        r.codes << c;
        }
        return r;
    }
};

// Reads the editor's form of a scope text: a small recursive descent over
// its tokens. Any other form fails, so that nothing of the stored text
// reaches a statement except its codes.
class ScopeReader
{
public:
    explicit ScopeReader(const QString& text) : m_text(text) {}

    // The whole text has to be used up: a token left over, such as a stray closing parenthesis,
    // fails the read. On failure the column is untouched but the set may be partly filled, so
    // callers ignore it.
    bool read(QString* column, CodeSet* set)
    {
        if (!tokenize() || m_tokens.isEmpty())
            return false;
        if (!expression(set) || m_pos != m_tokens.size())
            return false;
        *column = m_column;
        return true;
    }

private:
    enum Kind
    {
        Word,
        Text,
        Symbol
    };
    struct Token
    {
        Kind kind;
        QString value;
    };

    bool tokenize()
    {
        const QString& t = m_text;
        qsizetype i = 0;
        while (i < t.size()) {
            const QChar c = t[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == QLatin1Char('\'')) {
                QString value;
                ++i;
                for (;;) {
                    if (i >= t.size())
                        return false;
                    if (t[i] == QLatin1Char('\'')) {
                        // Two quotes inside a literal stand for one: 'O''B' is read as O'B. A
                        // literal that never closes runs to the end of the text and fails above.
                        if (i + 1 < t.size() && t[i + 1] == QLatin1Char('\'')) {
                            value += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // A code never holds these; they read differently on
                    // the two kinds or end a line.
                    if (t[i] == QLatin1Char('\\') || t[i].category() == QChar::Other_Control)
                        return false;
                    value += t[i++];
                }
                m_tokens.append({Text, value});
            } else if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('=') ||
                       c == QLatin1Char(',')) {
                m_tokens.append({Symbol, QString(c)});
                ++i;
            } else if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
                // Letters of any script count, so the Chinese column names are read as single
                // words. Numbers become words as well, and comparison refuses them as column
                // names.
                const qsizetype start = i;
                while (i < t.size() && (t[i].isLetterOrNumber() || t[i] == QLatin1Char('_')))
                    ++i;
                m_tokens.append({Word, t.mid(start, i - start)});
            } else {
                return false;
            }
        }
        return true;
    }

    // Looks at the current token without consuming it; without a value any token of the kind
    // matches. Case is ignored, so "AND" and "and" are the same keyword.
    bool at(Kind kind, const char* value = nullptr) const
    {
        if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != kind)
            return false;
        return !value ||
               m_tokens[m_pos].value.compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
    }
    bool take(Kind kind, const char* value = nullptr)
    {
        if (!at(kind, value))
            return false;
        ++m_pos;
        return true;
    }

    // Intersects the groups joined by "and": (c = '1' or c = '2') and (c = '2' or c = '3') leaves
    // only 2.
    bool expression(CodeSet* set)
    {
        if (!disjunction(set))
            return false;
        while (take(Word, "and")) {
            CodeSet next;
            if (!disjunction(&next))
                return false;
            *set = CodeSet::intersect(*set, next);
        }
        return true;
    }

    bool disjunction(CodeSet* set)
    {
        if (!primary(set))
            return false;
        while (take(Word, "or")) {
            CodeSet next;
            if (!primary(&next))
                return false;
            *set = CodeSet::unite(*set, next);
        }
        return true;
    }

    // A parenthesis starts again at the top rule, so groups may nest; the closing one is required.
    bool primary(CodeSet* set)
    {
        if (take(Symbol, "("))
            return expression(set) && take(Symbol, ")");
        return comparison(set);
    }

    bool comparison(CodeSet* set)
    {
        if (!at(Word) || isKeyword(m_tokens[m_pos].value))
            return false;
        const QString column = m_tokens[m_pos++].value;
        if (column[0].isDigit())
            return false;
        // The first spelling met becomes the name given to the caller, and later ones may differ
        // only in case.
        if (m_column.isEmpty())
            m_column = column;
        else if (m_column.compare(column, Qt::CaseInsensitive) != 0)
            return false; // one column per scope text
        if (take(Symbol, "=")) {
            if (!at(Text))
                return false;
            set->codes << m_tokens[m_pos++].value;
            return true;
        }
        if (take(Word, "like")) {
            // "%" is the only pattern accepted. It matches every value but not NULL, hence
            // allValues without nulls.
            if (!at(Text) || m_tokens[m_pos].value != QLatin1String("%"))
                return false;
            ++m_pos;
            set->allValues = true;
            return true;
        }
        if (take(Word, "is")) {
            if (!take(Word, "null"))
                return false;
            set->nulls = true;
            return true;
        }
        if (take(Word, "in") && take(Symbol, "(")) {
            // At least one literal is needed, so an empty list fails. Repeated codes are taken
            // once.
            do {
                if (!at(Text))
                    return false;
                const QString code = m_tokens[m_pos++].value;
                if (!set->codes.contains(code))
                    set->codes << code;
            } while (take(Symbol, ","));
            return take(Symbol, ")");
        }
        return false;
    }

    static bool isKeyword(const QString& word)
    {
        // No rule reads "not", so a negated condition fails to parse; listing it also keeps it
        // from being taken as a column name.
        for (const char* k : {"and", "or", "like", "is", "null", "in", "not"})
            if (word.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Only a reference: the text has to outlive the reader. Callers use a temporary reader within
    // one expression.
    const QString& m_text;
    QList<Token> m_tokens;
    qsizetype m_pos = 0;
    QString m_column;
};

// Undoes what the tokenizer did to a literal: O'B becomes 'O''B' again.
QString quoted(const QString& code)
{
    QString text = code;
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Whether a code lies under one of the roots (starts with it); the empty
// code is no node's ancestor.
bool coveredBy(const QString& code, const QStringList& roots)
{
    // Codes carry their ancestors as a prefix, so 0102 lies under 01. A code also starts with
    // itself, so callers looking for a different ancestor have to take it out of the roots first.
    for (const QString& root : roots)
        if (!root.isEmpty() && code.startsWith(root))
            return true;
    return false;
}

QStringList treeCodes(const QSqlDatabase& db, const QString& table, const QString& column)
{
    QStringList codes;
    // NULL and empty codes are left out because they name no node. The table and column names go
    // into the statement as given; ReadScopeTrees passes constants.
    for (const QSqlRecord& row : SelectRows(
             db, QStringLiteral("select distinct ") + column + QStringLiteral(" from ") + table +
                     QStringLiteral(" where ") + column + QStringLiteral(" is not null and ") +
                     column + QStringLiteral(" <> ''")))
        codes << row.value(0).toString();
    return codes;
}

} // namespace

ScopeTrees ReadScopeTrees(const QSqlDatabase& db)
{
    ScopeTrees trees;
    trees.classCodes =
        treeCodes(db, QStringLiteral("器具分类"), QStringLiteral("计量器具分类层次编号"));
    trees.departCodes = treeCodes(db, QStringLiteral("部门表"), QStringLiteral("部门层次编号"));
    return trees;
}

// Gives the codes exactly as granted, without those below them. With everyCode set the list is
// empty, and a grant of nulls is not reported: "c is null" alone gives no codes and false. On
// failure neither output is touched.
bool ReadScopeCodes(const QString& stored, QStringList* codes, bool* everyCode)
{
    QString column;
    CodeSet set;
    if (!ScopeReader(stored).read(&column, &set))
        return false;
    *codes = set.codes;
    *everyCode = set.allValues;
    return true;
}

// Returns the very text it was given when it cannot be read or when nothing vanished, so a caller
// detects a change by comparing. With 02 gone, "(c = '01' or c = '02')" becomes "(c = '01')".
QString ScopeWithoutVanishedCodes(const QString& stored, const QSet<QString>& treeCodes)
{
    QString column;
    CodeSet set;
    if (!ScopeReader(stored).read(&column, &set))
        return stored;
    QStringList kept;
    // The empty code means that none is assigned. It is never in the tree, so it is kept instead
    // of being counted as vanished.
    for (const QString& code : std::as_const(set.codes))
        if (code.isEmpty() || treeCodes.contains(code))
            kept << code;
    if (kept.size() == set.codes.size())
        return stored;
    QStringList parts;
    for (const QString& code : std::as_const(kept))
        parts << column + QStringLiteral(" = ") + quoted(code);
    if (set.allValues)
        parts << column + QStringLiteral(" like '%'");
    if (set.nulls)
        parts << column + QStringLiteral(" is null");
    // No code left gives an empty text, which ScopeInList reads as NarrowestScope: losing the last
    // code does not widen the grant.
    if (parts.isEmpty())
        return {};
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

void DropVanishedScopeCodes(const QSqlDatabase& db)
{
    const ScopeTrees trees = ReadScopeTrees(db);
    const QSet<QString> classes(trees.classCodes.cbegin(), trees.classCodes.cend());
    const QSet<QString> departs(trees.departCodes.cbegin(), trees.departCodes.cend());
    // The order has to match the select list below, where sysid comes first: entry c is read from
    // field c + 1.
    const struct
    {
        const char* column;
        const QSet<QString>* codes;
    } columns[] = {{"ItemTreeCode", &classes},
                   {"ItemTreeCreate", &classes},
                   {"DepartTreeCode", &departs},
                   {"DepartTreeCreate", &departs}};
    // An update shape per set of columns changed, each prepared once.
    PreparedStatements statements(db);
    for (const QSqlRecord& row :
         SelectRows(db, QStringLiteral("select sysid, ItemTreeCode, ItemTreeCreate, "
                                       "DepartTreeCode, DepartTreeCreate from login"))) {
        QStringList sets;
        QVariantList values;
        for (int c = 0; c < 4; ++c) {
            const QVariant v = row.value(c + 1);
            // NULL stays NULL; only a text that is there can lose codes.
            if (v.isNull())
                continue;
            const QString text = v.toString();
            const QString kept = ScopeWithoutVanishedCodes(text, *columns[c].codes);
            if (kept == text)
                continue;
            sets << QString::fromUtf8(columns[c].column) + QStringLiteral(" = ?");
            values << kept;
        }
        if (sets.isEmpty())
            continue;
        // The sysid goes last because its placeholder follows those of the set list.
        values << row.value(0);
        statements.run(QStringLiteral("update login set ") + sets.join(QStringLiteral(", ")) +
                           QStringLiteral(" where sysid = ?"),
                       values);
    }
}

// Refuses the same characters as the tokenizer, so a scope text composed from accepted codes can
// be read back. The two tests have to stay alike.
bool IsScopeCode(const QString& code)
{
    for (const QChar c : code)
        if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Writes the form ScopeReader accepts. Without a usable code the text is empty, which later grants
// nothing.
QString ComposeScopeText(const QString& column, const QStringList& codes)
{
    QStringList parts;
    for (const QString& code : codes)
        if (IsScopeCode(code))
            parts << column + QStringLiteral(" = ") + quoted(code);
    if (parts.isEmpty())
        return {};
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString ScopeInList(const QString& stored, const QStringList& treeCodes, bool fold,
                    bool admitUnassigned)
{
    QString column;
    CodeSet set;
    // An empty text also ends here, since it has no tokens. As this comes before admitUnassigned
    // is looked at, the flag adds nothing to a text that cannot be read.
    if (!ScopeReader(stored).read(&column, &set))
        return NarrowestScope;
    if (admitUnassigned) {
        // No code at all: NULL, or the empty code the imports and the
        // register editor leave.
        set.nulls = true;
        if (!set.allValues && !set.codes.contains(QString()))
            set.codes << QString();
    }
    // Non-null values and nulls together are every row, so no condition on the column is needed.
    if (set.allValues && set.nulls)
        return WidestScope;

    QStringList codes = set.codes;
    // Adds the tree codes below the granted ones. Granted {01, 0101, 02} has the roots 01 and 02;
    // a tree of 01, 0101, 0102, 02 and 03 then adds 0102 and leaves 03 out.
    if (fold && !set.allValues) {
        // The roots: granted codes that no other granted code covers.
        QStringList roots;
        for (const QString& code : set.codes) {
            QStringList others = set.codes;
            // Without this the code would be found to cover itself and no root would remain.
            others.removeAll(code);
            if (!coveredBy(code, others))
                roots << code;
        }
        // An empty tree covers nothing: every code would then be unknown.
        bool coversTree = set.codes.contains(QString()) && !treeCodes.isEmpty();
        for (const QString& code : treeCodes) {
            if (code.isEmpty())
                continue;
            const bool covered = codes.contains(code) || coveredBy(code, roots);
            if (covered && !codes.contains(code))
                codes << code;
            // One tree code outside the grant is enough to keep the list. The empty code has to be
            // granted too, or rows holding it would be let in by WidestScope.
            coversTree = coversTree && covered;
        }
        if (coversTree)
            return WidestScope;
    }

    QStringList parts;
    // With nulls granted as well the function has already returned, so here NULL has to be shut
    // out.
    if (set.allValues) {
        parts << column + QStringLiteral(" is not null");
    } else if (!codes.isEmpty()) {
        QStringList literals;
        for (const QString& code : codes)
            literals << quoted(code);
        parts << column + QStringLiteral(" in (") + literals.join(QLatin1Char(',')) +
                     QLatin1Char(')');
    }
    // "in" never matches NULL, so nulls need a condition of their own.
    if (set.nulls)
        parts << column + QStringLiteral(" is null");
    // Reached when an "and" left nothing in common, as in c = '1' and c = '2'.
    if (parts.isEmpty())
        return NarrowestScope;
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

namespace {

// A side that restricts nothing is dropped. When both do, the bare WidestScope is returned, so it
// can still be recognised by comparison. NarrowestScope stays in the "and" and keeps the result
// empty.
QString bothScopes(const QString& classScope, const QString& departScope)
{
    if (classScope == WidestScope)
        return departScope == WidestScope ? WidestScope
                                          : QLatin1Char('(') + departScope + QLatin1Char(')');
    if (departScope == WidestScope)
        return QLatin1Char('(') + classScope + QLatin1Char(')');
    return QLatin1Char('(') + classScope + QStringLiteral(" and ") + departScope + QLatin1Char(')');
}

} // namespace

// Without the trees only the granted codes themselves are matched, not those below them.
QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode)
{
    return bothScopes(ScopeInList(itemTreeCode), ScopeInList(departTreeCode));
}

QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode,
                         const ScopeTrees& trees)
{
    return bothScopes(ScopeInList(itemTreeCode, trees.classCodes, true),
                      ScopeInList(departTreeCode, trees.departCodes, true));
}

QString ComposeDataScope(const QString& itemTreeCode, const QString& departTreeCode,
                         const ScopeTrees& trees, UnassignedScope unassigned)
{
    return bothScopes(ScopeInList(itemTreeCode, trees.classCodes, true, unassigned.classes),
                      ScopeInList(departTreeCode, trees.departCodes, true, unassigned.departs));
}

UnassignedScope UnassignedScopeOf(const QSqlRecord& loginRow)
{
    const auto flag = [&](const char* name) {
        // A NULL or absent column converts to 0, so the flag is then off.
        return loginRow.value(QLatin1String(name)).toInt() != 0;
    };
    return {flag("UNItemTypeFlag"), flag("UNDepartFlag")};
}

// A NULL scope column becomes an empty text and so NarrowestScope: a login without a grant for one
// tree sees no rows.
QString OperatorDataScope(const QSqlRecord& loginRow, const ScopeTrees& trees)
{
    const auto text = [&](const char* name) {
        const QVariant v = loginRow.value(QLatin1String(name));
        return v.isNull() ? QString() : v.toString();
    };
    return ComposeDataScope(text("ItemTreeCode"), text("DepartTreeCode"), trees,
                            UnassignedScopeOf(loginRow));
}

// Fills only the scope texts and the two unassigned flags; the name, password and other members of
// values stay as the caller set them.
void ComposeOperatorScopes(const QSqlRecord& loginRow, const ScopeTrees& trees,
                           CurrentOperator* values)
{
    const auto text = [&](const char* name) {
        const QVariant v = loginRow.value(QLatin1String(name));
        return v.isNull() ? QString() : v.toString();
    };
    const UnassignedScope unassigned = UnassignedScopeOf(loginRow);
    values->dataScope = OperatorDataScope(loginRow, trees);
    // The tree scopes also name partly ticked ancestors: never folded.
    values->departTreeCode =
        ScopeInList(text("DepartTreeCode"), trees.departCodes, true, unassigned.departs);
    values->itemTreeCreate = ScopeInList(text("ItemTreeCreate"));
    values->departTreeCreate = ScopeInList(text("DepartTreeCreate"));
    values->unItemTypeFlag = unassigned.classes;
    values->unDepartFlag = unassigned.departs;
}

void RefreshOperatorScopes(const QSqlDatabase& db)
{
    // An empty id means that nobody is signed in.
    if (LoginSysID.isEmpty())
        return;
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select * from login where sysid = ?"), {LoginSysID.toInt()});
    // If the login row is gone, the scopes already in force stay.
    if (rows.isEmpty())
        return;
    CurrentOperator values;
    ComposeOperatorScopes(rows.first(), ReadScopeTrees(db), &values);
    // Copied one by one, because the fresh structure holds only defaults for the name, password
    // and settings; SetCurrentOperator would overwrite those of the signed-in operator.
    LoginDataScope = values.dataScope;
    LoginDepartTreeCode = values.departTreeCode;
    LoginItemTreeCreate = values.itemTreeCreate;
    LoginDepartTreeCreate = values.departTreeCreate;
    LoginUNItemTypeFlag = values.unItemTypeFlag;
    LoginUNDepartFlag = values.unDepartFlag;
}

void RefreshOperatorName(const QSqlDatabase& db)
{
    if (LoginSysID.isEmpty())
        return;
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select UserName from login where sysid = ?"), {LoginSysID.toInt()});
    // A missing row or a NULL name keeps the name in use.
    if (rows.isEmpty() || rows.first().value(0).isNull())
        return;
    LoginUserName = rows.first().value(0).toString();
    LoginUserNameCopy = LoginUserName;
}

// Puts another column in place of the department column of a finished condition, so that it can be
// applied where the code has a different name. The column is matched in any letter case.
QString ScopeOnDepartColumn(const QString& scope, const QString& column)
{
    static const QString user = QStringLiteral("使用部门层次编号");
    QString out;
    bool quoted = false;
    for (int i = 0; i < scope.size();) {
        if (scope.at(i) == QLatin1Char('\'')) {
            // Inside a literal nothing is replaced, so a code that happens to contain the column
            // name is kept. A doubled quote flips the state twice and leaves it as it was.
            quoted = !quoted;
            out += scope.at(i++);
        } else if (!quoted && QStringView(scope).mid(i).startsWith(user, Qt::CaseInsensitive)) {
            out += column;
            i += user.size();
        } else {
            out += scope.at(i++);
        }
    }
    return out;
}

bool ReadSystemSettings(TDM& dm, int* measureWeekInt, bool* oldMeasureShow)
{
    if (!dm.OpenSystemSet())
        return false;
    // No settings row is a success with 0 and false. Only a failed open returns false, and then
    // neither output is written.
    if (dm.Qry_SystemSet.rows.isEmpty()) {
        *measureWeekInt = 0;
        *oldMeasureShow = false;
        return true;
    }
    const QSqlRecord& row = dm.Qry_SystemSet.rows.first();
    *measureWeekInt = row.value(QStringLiteral("MeasureWeekInt")).toInt();
    *oldMeasureShow = row.value(QStringLiteral("OldMeasureShow")).toInt() != 0;
    return true;
}

} // namespace kelvora
