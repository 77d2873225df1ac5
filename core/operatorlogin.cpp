#include "core/operatorlogin.h"

#include "core/password.h"
#include "core/sqlutil.h"

namespace kelvora {

std::optional<QSqlRecord> FindOperator(const QSqlDatabase& db, const QString& name,
                                       const QString& password)
{
    QList<QSqlRecord> rows;
    try {
        // Names compare without case, as the operator editor keeps them
        // apart (lower() folds Latin letters alike on both kinds); a row
        // spelt exactly as typed is tried first.
        rows = SelectRows(db,
                          QStringLiteral("select * from login where lower(UserName) = lower(?) "
                                         "order by case when UserName = ? then 0 else 1 end, "
                                         "sysid"),
                          {name, name});
    } catch (const DbError&) {
        return std::nullopt;
    }
    for (const QSqlRecord& row : rows) {
        const QVariant pw = row.value(QStringLiteral("PW"));
        if (VerifyPassword(password, pw.isNull() ? QString() : pw.toString()))
            return row;
    }
    return std::nullopt;
}

std::optional<QSqlRecord> CheckOperatorLogin(const QSqlDatabase& db, const QString& typedName,
                                             const QString& password)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty() || password.trimmed().isEmpty())
        return std::nullopt;
    return FindOperator(db, name, password);
}

} // namespace kelvora
