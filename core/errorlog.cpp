/*
 * Writes exceptions as single-line warnings of lcError. LogError tells a DbError from other
 * exceptions at run time: for a DbError it joins the masked message of DatabaseWords and the
 * masked SQL of StatementName, for others the readable type name and what(). LogUnknownError
 * serves handlers that have no exception object to pass.
 */
#include "core/errorlog.h"

#include "core/sqlutil.h"

#include <QRegularExpression>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace kelvora {

Q_LOGGING_CATEGORY(lcError, "kelvora.error", QtWarningMsg)

namespace {

QString kindName(TDBObject kind)
{
    return kind == pPostgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

QString typeName(const std::type_info& type)
{
    // __cxa_demangle returns a malloc'ed buffer, so the pointer frees it with std::free, not
    // delete. With a status other than 0 the mangled name is used.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

} // namespace

QString StatementName(const QString& sql)
{
    static const QRegularExpression quoted(QStringLiteral("'(?:[^']|'')*'?"));
    // A number that stands alone: not the digits at the end of a name.
    static const QRegularExpression number(
        QStringLiteral("(?<![\\w.])[-+]?\\d+(?:\\.\\d+)?(?:[eE][-+]?\\d+)?(?![\\w.])"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = sql;
    // Quoted text goes first, so digits inside it vanish with it. A doubled quote belongs to the
    // literal: 'O''Brien' becomes a single "?". An unclosed literal is masked to the end of the
    // text.
    text.replace(quoted, QStringLiteral("?"));
    // "limit 20" becomes "limit ?", while the 2 of "col2" stays. With Unicode properties on,
    // Chinese letters count as name characters too, so "表2" also stays.
    text.replace(number, QStringLiteral("?"));
    text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    constexpr int MaxLength = 200;
    // Cut only after masking, so a literal is never halved before the patterns see it.
    if (text.size() > MaxLength)
        text = text.left(MaxLength) + QStringLiteral("…");
    return text;
}

QString DatabaseWords(const DbError& error)
{
    // A quoted value after a colon is a value the statement was given
    // ("invalid input syntax for type integer: "…""); names the message
    // quotes (relation "x", column "y") follow no colon and stay.
    static const QRegularExpression value(QStringLiteral(":\\s*\"[^\"]*\"?"));
    auto firstLine = [](const QString& text) {
        return text.section(QLatin1Char('\n'), 0, 0).trimmed();
    };
    QString words = firstLine(error.error.databaseText());
    if (words.isEmpty())
        words = firstLine(error.error.driverText());
    // A value with a line break has lost its closing quote to firstLine, so the pattern accepts a
    // missing one and masks to the end of the line.
    words.replace(value, QStringLiteral(": \"?\""));
    const QString code = error.error.nativeErrorCode().trimmed();
    if (!code.isEmpty())
        words += QStringLiteral(" (") + code + QLatin1Char(')');
    return words;
}

void LogError(const QString& context, const std::exception& error)
{
    if (const auto* db = dynamic_cast<const DbError*>(&error)) {
        QString line = context + QStringLiteral(": ") + kindName(db->kind) +
                       QStringLiteral(" error: ") + DatabaseWords(*db);
        if (!db->statement.isEmpty())
            line += QStringLiteral("; statement: ") + StatementName(db->statement);
        qCWarning(lcError).noquote() << line;
        return;
    }
    // typeid on the reference gives the thrown object's own type, not std::exception.
    qCWarning(lcError).noquote() << context + QStringLiteral(": ") + typeName(typeid(error)) +
                                        QStringLiteral(": ") + QString::fromUtf8(error.what());
}

void LogUnknownError(const QString& context)
{
    qCWarning(lcError).noquote() << context + QStringLiteral(": an exception of unknown type");
}

} // namespace kelvora
