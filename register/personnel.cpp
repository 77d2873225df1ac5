#include "register/personnel.h"

#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/pinyin.h"

namespace kelvora {

const QString PersonDepartLevelColumn = QStringLiteral("所属部门层次编号");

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
           ScopeCondition(PersonnelScope(departScope));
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
    if (result == QLatin1String("-2"))
        return QStringLiteral("您的人员自动编号设置已经超限，请在自动编号设置中重新设置！");
    return AutoIdFailureText(result);
}

} // namespace kelvora
