#include "core/dberror.h"

#include "core/messages.h"
#include "core/sqlutil.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

// SQLite result codes (primary code in the low byte).
constexpr int SqlitePerm = 3;
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteInterrupt = 9;
constexpr int SqliteReadonly = 8;
constexpr int SqliteAuth = 23;
constexpr int SqliteConstraintForeignKey = 787;
constexpr int SqliteConstraintPrimaryKey = 1555;
constexpr int SqliteConstraintUnique = 2067;

DbErrorClass classifySqlite(int code)
{
    switch (code) {
    case SqliteConstraintUnique:
    case SqliteConstraintPrimaryKey:
        return DbErrorClass::Duplicate;
    case SqliteConstraintForeignKey:
        return DbErrorClass::Referenced;
    case SqliteInterrupt:
        return DbErrorClass::Cancelled;
    default:
        break;
    }
    switch (code & 0xFF) {
    case SqlitePerm:
    case SqliteAuth:
    case SqliteReadonly:
        return DbErrorClass::Permission;
    case SqliteBusy:
    case SqliteLocked:
        return DbErrorClass::Busy;
    default:
        return DbErrorClass::Unknown;
    }
}

DbErrorClass classifyPostgres(const QString& state)
{
    if (state == QLatin1String("23505"))
        return DbErrorClass::Duplicate;
    if (state == QLatin1String("23503"))
        return DbErrorClass::Referenced;
    if (state == QLatin1String("42501"))
        return DbErrorClass::Permission;
    if (state == QLatin1String("57014"))
        return DbErrorClass::Cancelled;
    // lock_not_available: a lock time-out ran out.
    if (state == QLatin1String("55P03"))
        return DbErrorClass::Busy;
    // transaction_resolution_unknown: the connection broke inside a transaction.
    if (state == QLatin1String("08007"))
        return DbErrorClass::TransactionLost;
    // Connection exceptions and the server shutting down.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P0")))
        return DbErrorClass::ConnectionLost;
    return DbErrorClass::Unknown;
}

// The code of RowChangedSqlError: no driver code of either kind looks like it.
const QString RowChangedCode = QStringLiteral("kelvora-row-changed");

} // namespace

QSqlError RowChangedSqlError()
{
    return QSqlError(QStringLiteral("row changed"),
                     QStringLiteral("no row matched: changed or deleted by another user"),
                     QSqlError::StatementError, RowChangedCode);
}

DbErrorClass ClassifyDBError(const QSqlError& error, TDBObject kind)
{
    const QString code = error.nativeErrorCode().trimmed();
    if (code.isEmpty())
        // A server connection that could not be opened.
        return kind == pPostgres && error.type() == QSqlError::ConnectionError
                   ? DbErrorClass::ConnectionLost
                   : DbErrorClass::Unknown;
    if (code == RowChangedCode)
        return DbErrorClass::RowChanged;
    if (kind == pPostgres)
        return classifyPostgres(code);
    bool ok = false;
    const int value = code.toInt(&ok);
    return ok ? classifySqlite(value) : DbErrorClass::Unknown;
}

QString DBErrorText(DbErrorClass cls, const QString& statement)
{
    switch (cls) {
    case DbErrorClass::Duplicate:
        return QStringLiteral("您输入的数据已经存在，请核对！");
    case DbErrorClass::Referenced:
        return QStringLiteral("您输入的数据在其他地方已经引用，不能对其操作！");
    case DbErrorClass::Permission: {
        static const QRegularExpression verb(QStringLiteral("^\\s*(\\w+)"));
        const QString word = verb.match(statement).captured(1).toUpper();
        if (word == QLatin1String("SELECT"))
            return QStringLiteral("您没有查询操作的权限！");
        if (word == QLatin1String("DELETE"))
            return QStringLiteral("您没有删除操作的权限！");
        if (word == QLatin1String("UPDATE"))
            return QStringLiteral("您没有更新操作的权限！");
        if (word == QLatin1String("INSERT"))
            return QStringLiteral("您没有新增操作的权限！");
        if (word == QLatin1String("CALL") || word == QLatin1String("EXEC") ||
            word == QLatin1String("EXECUTE"))
            return QStringLiteral("您没有执行过程操作的权限！");
        return QStringLiteral("您没有此操作的权限！");
    }
    case DbErrorClass::RowChanged:
        return QStringLiteral("记录已被其他用户修改或删除，请刷新后重试。");
    case DbErrorClass::Busy:
        return QStringLiteral("数据库正被其他程序使用，请稍后再试！");
    case DbErrorClass::ConnectionLost:
        return QStringLiteral("与数据库服务器的联接已中断，请检查网络和服务器后重试！");
    case DbErrorClass::TransactionLost:
        return QStringLiteral(
            "与数据库服务器的联接已中断，尚未保存的数据已丢失，请检查网络和服务器后"
            "重新录入！");
    case DbErrorClass::Cancelled:
    case DbErrorClass::Unknown:
        break;
    }
    return {};
}

bool TranslateDBError(const QSqlError& error, TDBObject kind, const QString& statement)
{
    const DbErrorClass cls = ClassifyDBError(error, kind);
    if (cls == DbErrorClass::Unknown)
        return false;
    const QString text = DBErrorText(cls, statement);
    if (!text.isEmpty())
        ShowMessageBox(text);
    return true;
}

bool TranslateDBError(const DbError& error)
{
    return TranslateDBError(error.error, error.kind, error.statement);
}

} // namespace kelvora
