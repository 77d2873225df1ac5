/*
 * Turns a failed database call into the sentence the operator sees and an entry in the log.
 * ClassifyDBError reduces the driver's code to a DbErrorClass, DBErrorText picks the sentence for
 * that class, and the translating and read-failure functions log the error and then show or return
 * the text. Errors the program raises itself are built here with codes of their own, so they take
 * the same path as the driver's. An empty sentence stands for both a cancelled and an unknown
 * error, so callers that must tell these apart ask for the class first.
 */
#include "core/dberror.h"

#include "core/datamodule.h"
#include "core/errorlog.h"
#include "core/fieldtable.h"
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
constexpr int SqliteIoErr = 10;
constexpr int SqliteFull = 13;
constexpr int SqliteTooBig = 18;
constexpr int SqliteAuth = 23;
// The constraint codes are extended ones: the low byte is 19 for each and the higher bits give the
// kind, as in 2067 = 8 * 256 + 19.
constexpr int SqliteConstraintCheck = 275;
constexpr int SqliteConstraintForeignKey = 787;
constexpr int SqliteConstraintNotNull = 1299;
constexpr int SqliteConstraintPrimaryKey = 1555;
constexpr int SqliteConstraintUnique = 2067;

DbErrorClass classifySqlite(int code)
{
    // The whole code is compared first, because the constraint kinds share one low byte and could
    // not be told apart after the mask below.
    switch (code) {
    case SqliteConstraintUnique:
    case SqliteConstraintPrimaryKey:
        return DbErrorClass::Duplicate;
    case SqliteConstraintForeignKey:
        return DbErrorClass::Referenced;
    case SqliteConstraintNotNull:
        return DbErrorClass::NotNull;
    case SqliteConstraintCheck:
        return DbErrorClass::CheckFailed;
    case SqliteInterrupt:
        return DbErrorClass::Cancelled;
    default:
        break;
    }
    // The remaining errors need only the primary code, so extended variants fall together: 261 &
    // 0xFF is 5 and counts as Busy. A constraint kind not listed above, such as 1811, masks to 19
    // and ends as Unknown.
    switch (code & 0xFF) {
    case SqlitePerm:
    case SqliteAuth:
    case SqliteReadonly:
        return DbErrorClass::Permission;
    case SqliteBusy:
    case SqliteLocked:
        return DbErrorClass::Busy;
    case SqliteFull:
        return DbErrorClass::DiskFull;
    case SqliteIoErr:
        return DbErrorClass::IoError;
    case SqliteTooBig:
        return DbErrorClass::TooLong;
    default:
        return DbErrorClass::Unknown;
    }
}

// Exact states must be tested before the two prefixes at the end: 08007 also begins with "08" and
// would otherwise be reported as ConnectionLost instead of TransactionLost.
DbErrorClass classifyPostgres(const QString& state)
{
    // unique_violation, then foreign_key_violation.
    if (state == QLatin1String("23505"))
        return DbErrorClass::Duplicate;
    if (state == QLatin1String("23503"))
        return DbErrorClass::Referenced;
    // insufficient_privilege.
    if (state == QLatin1String("42501"))
        return DbErrorClass::Permission;
    // query_canceled.
    if (state == QLatin1String("57014"))
        return DbErrorClass::Cancelled;
    // not_null_violation, then check_violation.
    if (state == QLatin1String("23502"))
        return DbErrorClass::NotNull;
    if (state == QLatin1String("23514"))
        return DbErrorClass::CheckFailed;
    // string_data_right_truncation: a text longer than its column.
    if (state == QLatin1String("22001"))
        return DbErrorClass::TooLong;
    // numeric_value_out_of_range, datetime_field_overflow.
    if (state == QLatin1String("22003"))
        return DbErrorClass::NumberOutOfRange;
    if (state == QLatin1String("22008"))
        return DbErrorClass::DateOutOfRange;
    // character_not_in_repertoire: the NUL character in a text.
    if (state == QLatin1String("22021"))
        return DbErrorClass::NulInText;
    // deadlock_detected, serialization_failure.
    if (state == QLatin1String("40P01") || state == QLatin1String("40001"))
        return DbErrorClass::Conflict;
    // disk_full, then io_error.
    if (state == QLatin1String("53100"))
        return DbErrorClass::DiskFull;
    if (state == QLatin1String("58030"))
        return DbErrorClass::IoError;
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

// The codes of RowChangedSqlError, NulInTextSqlError and
// StatementRefusedSqlError: no driver code of either kind looks like them.
const QString RowChangedCode = QStringLiteral("kelvora-row-changed");
const QString NulInTextCode = QStringLiteral("kelvora-nul-in-text");
const QString StatementRefusedCode = QStringLiteral("kelvora-statement-refused");
// The code of ColumnGoneSqlError. ClassifyDBError compares these codes whatever the kind of
// database, so a new one must not look like a number or an SQLSTATE.
const QString ColumnGoneCode = QStringLiteral("kelvora-column-gone");

// The caption of a table's column in the field table (its module is the
// table), else the column's own name. Asked only while showing an error, so
// a failing read leaves the name.
QString captionOf(const QString& table, const QString& column)
{
    // An empty column comes back as an empty caption, which makes DBErrorText choose its general
    // sentence. Without a table or a data module the bare column name has to do.
    if (column.isEmpty() || table.isEmpty() || !DM)
        return column;
    try {
        const QSqlDatabase db = DM->ADOConnection();
        if (!db.isOpen())
            return column;
        const QList<FieldTableRow> rows = ReadFieldTable(db, table);
        // A caption of nothing but spaces counts as none, and the column's name is returned below.
        if (const FieldTableRow* row = FindFieldTableRow(rows, column);
            row && !row->caption.trimmed().isEmpty())
            return row->caption.trimmed();
    } catch (const DbError&) {
        // Only the caption is lost: the error being explained names the column.
    }
    return column;
}

QString quoted(const QString& caption)
{
    return QStringLiteral("“") + caption + QStringLiteral("”");
}

// Every error the mapping is asked about goes to the log: the operator
// reads a fixed text (or, for a cancelled operation, nothing), so the
// database's own words would be lost otherwise. An error the mapping does
// not know is logged too; its caller shows a text of its own.
void LogTranslated(const DbError& error, const QString& shown)
{
    // Unknown alone does not decide the wording: ReadFailureText passes the caller's own text for
    // such an error, and that is logged as shown. A known class with an empty text is a cancelled
    // operation.
    if (ClassifyDBError(error.error, error.kind) == DbErrorClass::Unknown && shown.isEmpty())
        LogError(QStringLiteral("not recognised, the window shows its own text"), error);
    else if (shown.isEmpty())
        LogError(QStringLiteral("passed over in silence"), error);
    else
        LogError(QStringLiteral("shown as “") + shown + QStringLiteral("”"), error);
}

} // namespace

QSqlError NulInTextSqlError()
{
    // The fourth argument is what nativeErrorCode() gives back, and ClassifyDBError recognises the
    // error by it, not by the two texts.
    return QSqlError(QStringLiteral("NUL in text"),
                     QStringLiteral("a bound text holds the NUL character"),
                     QSqlError::StatementError, NulInTextCode);
}

ErrorColumn SqliteErrorColumn(const QSqlError& error)
{
    // "NOT NULL constraint failed: 表.列" (sqlite3's own fixed form).
    bool ok = false;
    // An SQLSTATE with letters or an empty code fails the conversion and gives an empty pair, as
    // does any number other than 1299.
    const int code = error.nativeErrorCode().trimmed().toInt(&ok);
    if (!ok || code != SqliteConstraintNotNull)
        return {};
    // Tied to the end of the message: "NOT NULL constraint failed: orders.qty" gives "orders" and
    // "qty". A table or column name with a space in it does not match, and the error then names no
    // field.
    static const QRegularExpression named(QStringLiteral(":\\s*([^.\\s]+)\\.(\\S+)\\s*$"));
    const auto m = named.match(error.databaseText().trimmed());
    if (!m.hasMatch())
        return {};
    return {m.captured(1), m.captured(2)};
}

QSqlError StatementRefusedSqlError()
{
    return QSqlError(QStringLiteral("statement refused"),
                     QStringLiteral("a stored statement that is not one select was not run"),
                     QSqlError::StatementError, StatementRefusedCode);
}

// To either database an update or delete that matches no row is a success, so there is no driver
// error to pass on and the dataset has to raise this one.
QSqlError RowChangedSqlError()
{
    return QSqlError(QStringLiteral("row changed"),
                     QStringLiteral("no row matched: changed or deleted by another user"),
                     QSqlError::StatementError, RowChangedCode);
}

QSqlError ColumnGoneSqlError()
{
    return QSqlError(QStringLiteral("column gone"),
                     QStringLiteral("the column was dropped by another user"),
                     QSqlError::StatementError, ColumnGoneCode);
}

DbErrorClass ClassifyDBError(const QSqlError& error, TDBObject kind)
{
    const QString code = error.nativeErrorCode().trimmed();
    // With no code only the error's type is left to go by, and it is used for PostgreSQL alone.
    if (code.isEmpty())
        // A server connection that could not be opened.
        return kind == pPostgres && error.type() == QSqlError::ConnectionError
                   ? DbErrorClass::ConnectionLost
                   : DbErrorClass::Unknown;
    // The program's own codes are compared before the kind is looked at, since both classifiers
    // below would return Unknown for them.
    if (code == RowChangedCode)
        return DbErrorClass::RowChanged;
    if (code == NulInTextCode)
        return DbErrorClass::NulInText;
    if (IsTooLongSqlError(error))
        return DbErrorClass::TooLong;
    // A transaction handled as lost (ConnectionLossError) on either kind:
    // on SQLite after an undo the database refused.
    if (code == QLatin1String("08007") && error.type() == QSqlError::ConnectionError)
        return DbErrorClass::TransactionLost;
    if (code == StatementRefusedCode)
        return DbErrorClass::StatementRefused;
    if (code == ColumnGoneCode)
        return DbErrorClass::ColumnGone;
    if (kind == pPostgres)
        return classifyPostgres(code);
    bool ok = false;
    // The 08007 test above has to come before this conversion: toInt would read it as 8007, whose
    // low byte 71 is no listed code, and the lost transaction would end as Unknown.
    const int value = code.toInt(&ok);
    return ok ? classifySqlite(value) : DbErrorClass::Unknown;
}

// The switch names every class and has no default, so a compiler that warns about unhandled enum
// values points out a class added without a sentence. Such a class would fall through to the empty
// text, which TranslateDBError passes over without a box.
QString DBErrorText(DbErrorClass cls, const QString& statement, const QString& caption)
{
    switch (cls) {
    case DbErrorClass::NotNull:
        // Unlike the sentences below, this one takes the caption without quotation marks: 数量 gives
        // 数量不能为空！
        return caption.isEmpty() ? QStringLiteral("有必须填写的数据没有填写，请核对！")
                                 : caption + QStringLiteral("不能为空！");
    case DbErrorClass::CheckFailed:
        return caption.isEmpty() ? QStringLiteral("您输入的数据不符合要求，请核对！")
                                 : quoted(caption) + QStringLiteral("的值不符合要求，请核对！");
    case DbErrorClass::TooLong:
        return caption.isEmpty() ? QStringLiteral("您输入的文字超过了允许的长度，请核对！")
                                 : quoted(caption) + QStringLiteral("的内容超过了允许的长度，请核对！");
    case DbErrorClass::NulInText:
        return caption.isEmpty()
                   ? QStringLiteral("您输入的文字中含有空字符（NUL），不能保存，请删除后重试！")
                   : quoted(caption) +
                         QStringLiteral("中含有空字符（NUL），不能保存，请删除后重试！");
    case DbErrorClass::NumberOutOfRange:
        return caption.isEmpty() ? QStringLiteral("您输入的数值超出了允许的范围，请核对！")
                                 : quoted(caption) + QStringLiteral("的数值超出了允许的范围，请核对！");
    case DbErrorClass::DateOutOfRange:
        return caption.isEmpty() ? QStringLiteral("您输入的日期超出了允许的范围，请核对！")
                                 : quoted(caption) + QStringLiteral("的日期超出了允许的范围，请核对！");
    // The caption is ignored from here through Permission; these sentences are the same whichever
    // field was involved.
    case DbErrorClass::Conflict:
        return QStringLiteral("其他用户正在同时修改相关的数据，本次操作没有完成，请重试！");
    case DbErrorClass::DiskFull:
        return QStringLiteral("数据库所在的磁盘空间已满，数据没有保存，请清理磁盘空间后重试！");
    case DbErrorClass::IoError:
        return QStringLiteral("读写数据库时发生磁盘错误，数据没有保存，请检查磁盘后重试！");
    case DbErrorClass::StatementRefused:
        return QStringLiteral("此字段的取值列表语句不是一条查询语句，没有执行，列表为空！");
    case DbErrorClass::Duplicate:
        return QStringLiteral("您输入的数据已经存在，请核对！");
    case DbErrorClass::Referenced:
        return QStringLiteral("您输入的数据在其他地方已经引用，不能对其操作！");
    case DbErrorClass::Permission: {
        // The first word of the statement decides, in any letter case and after leading blanks: "
        // delete from t" gives DELETE. An empty statement, or one that starts with a bracket or a
        // comment, gives an empty word and so the general sentence at the end.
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
    case DbErrorClass::ColumnGone:
        return caption.isEmpty()
                   ? QStringLiteral("数据表的结构已被其他用户修改，请关闭窗口后重新打开！")
                   : QStringLiteral("字段") + quoted(caption) +
                         QStringLiteral("已被其他用户删除，不能保存，请关闭窗口后重新打开！");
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
    if (cls == DbErrorClass::Unknown) {
        LogTranslated(DbError(error, statement, kind), {});
        return false;
    }
    // Only SQLite's message is searched for a field. For PostgreSQL the pair stays empty and the
    // general sentence is used; the overload taking a DbError can do better, because that error
    // carries its table and column.
    const ErrorColumn named = kind == pSQLite ? SqliteErrorColumn(error) : ErrorColumn{};
    const QString text = DBErrorText(cls, statement, captionOf(named.table, named.column));
    // Logged before the box opens, so the entry does not depend on what happens while the box is
    // shown.
    LogTranslated(DbError(error, statement, kind), text);
    if (!text.isEmpty())
        ShowMessageBox(text);
    return true;
}

QString DBErrorText(const DbError& error)
{
    const DbErrorClass cls = ClassifyDBError(error.error, error.kind);
    // A caption carried by the error saves the lookup in the field table, which would need a
    // working connection.
    QString caption = error.caption;
    if (caption.isEmpty() && !error.column.isEmpty())
        caption = captionOf(error.table, error.column);
    // The limit is named only when both it and a caption are known; otherwise the general TooLong
    // sentence serves. With the caption 备注 and a maxChars of 50 the text begins “备注”最多只能有50个字符.
    // The arg call binds to the literal alone, so a "%1" inside a caption is left as it is.
    if (cls == DbErrorClass::TooLong && error.maxChars > 0 && !caption.isEmpty())
        return quoted(caption) + QStringLiteral("最多只能有%1个字符，超过了允许的长度，请核对！")
                                     .arg(error.maxChars);
    return DBErrorText(cls, error.statement, caption);
}

bool TranslateDBError(const DbError& error)
{
    // Settled by class before any text is made: an empty text alone would not tell an unknown
    // error, which the caller must show, from a cancelled one.
    if (ClassifyDBError(error.error, error.kind) == DbErrorClass::Unknown) {
        LogTranslated(error, {});
        return false;
    }
    const QString text = DBErrorText(error);
    LogTranslated(error, text);
    if (!text.isEmpty())
        ShowMessageBox(text);
    return true;
}

QString ReadFailureText(const std::exception& error, const QString& ownText)
{
    // The exception arrives by reference, so its real type survives and the cast finds a DbError;
    // for any other exception it gives null.
    if (const auto* db = dynamic_cast<const DbError*>(&error)) {
        const QString text = DBErrorText(*db);
        LogTranslated(*db, text.isEmpty() ? ownText : text);
        // An empty text, from an unknown or a cancelled error, gives way to ownText, so the window
        // has something to put in place. The log line above makes the same choice and quotes what
        // is really shown.
        return text.isEmpty() ? ownText : text;
    }
    LogError(QStringLiteral("shown as “") + ownText + QStringLiteral("”"), error);
    return ownText;
}

void ShowReadFailure(const std::exception& error, const QString& ownText)
{
    const auto* db = dynamic_cast<const DbError*>(&error);
    // The class is asked here rather than relying on TranslateDBError returning false, because
    // that call would already have logged the unknown error and the lines below would log it a
    // second time.
    if (db && ClassifyDBError(db->error, db->kind) != DbErrorClass::Unknown) {
        TranslateDBError(*db);
        return;
    }
    // Reached by exceptions that are no DbError and by database errors of class Unknown; the entry
    // quotes the caller's words next to the real cause.
    LogError(QStringLiteral("shown as “") + ownText + QStringLiteral("”"), error);
    ShowMessageBox(ownText);
}

} // namespace kelvora
