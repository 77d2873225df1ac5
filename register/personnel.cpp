/*
 * Carries a person's number and name into the tables that copy them, and builds the personnel
 * list's statement from an operator's department scope. The scope is written for the register's
 * column, so it is first translated to the personnel table's column and then turned into the where
 * condition. The remaining functions supply the editor's required columns, the pinyin code and the
 * numbering messages.
 */
#include "register/personnel.h"

#include "core/autoid.h"
#include "core/bast.h"
#include "core/sqlutil.h"
#include "core/currentoperator.h"
#include "core/pinyin.h"

#include <array>

namespace kelvora {

const QString PersonDepartLevelColumn = QStringLiteral("所属部门层次编号");

void RewritePersonCopies(const QSqlDatabase& db, const QString& oldNumber,
                         const QString& newNumber, const QString& newName)
{
    // An empty old number would match every row whose number column is empty and give them all
    // this person's name.
    if (oldNumber.isEmpty())
        return;
    // Table, number column, name column.
    static const QList<std::array<const char*, 3>> copies = {
        {"器具库", "使用人员编号", "使用人员"},     {"器具库", "借用人员编号", "借用人员"},
        {"器具借用", "借用人员编号", "借用人员"},   {"器具借用", "使用人员编号", "使用人员"},
        {"器具借用", "原使用人员编号", "原使用人员"}, {"培训人员", "人员编号", "姓名"},
    };
    // Number and name are set together in one statement per column pair. The where clause tests
    // the number as it was before the update, so binding the old number last still finds the rows.
    for (const auto& c : copies)
        RunSql(db,
               QStringLiteral("update %1 set %2 = ?, %3 = ? where %2 = ?")
                   .arg(TBast::IdentifierSql(QString::fromUtf8(c[0])),
                        TBast::IdentifierSql(QString::fromUtf8(c[1])),
                        TBast::IdentifierSql(QString::fromUtf8(c[2]))),
               {newNumber, newName, oldNumber});
}

QString PersonnelScope(const QString& departScope)
{
    static const QString registerColumn = QStringLiteral("使用部门层次编号");
    QString out;
    out.reserve(departScope.size());
    bool inLiteral = false;
    for (int i = 0; i < departScope.size();) {
        const QChar c = departScope.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote inside a literal stays inside it.
            inLiteral = !inLiteral;
            out += c;
            ++i;
            continue;
        }
        // Only text outside quotes is a column reference; the same words inside a literal are data
        // and stay. For example, 使用部门层次编号 = '01|' becomes 所属部门层次编号 = '01|', with i moving on 8
        // characters past the replaced name.
        if (!inLiteral && QStringView(departScope).mid(i).startsWith(registerColumn)) {
            out += PersonDepartLevelColumn;
            i += int(registerColumn.size());
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString PersonnelStatement(const QString& departScope)
{
    // A scope without a condition admits nobody.
    return QStringLiteral("select * from 人员管理 where ") +
           ScopeCondition(PersonnelScope(departScope)) + QStringLiteral(" order by sysid");
}

QStringList PersonnelRequiredFields()
{
    return {QStringLiteral("人员类别"), QStringLiteral("所属部门名称"), QStringLiteral("人员编号"),
            QStringLiteral("姓名")};
}

QString PersonPinyinCode(const QString& name)
{
    return GetPinyinCode(name, PinyinUnknownMark, 255);
}

QString PersonNumberFailureText(const QString& result)
{
    // Only this result has a wording of its own for personnel; the others get the shared text.
    if (result == QLatin1String("-2"))
        return QStringLiteral("您的人员自动编号设置已经超限，请在自动编号设置中重新设置！");
    return AutoIdFailureText(result);
}

} // namespace kelvora
