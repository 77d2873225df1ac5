#include "core/storedstatement.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

bool isBlank(QChar c)
{
    // The blanks both kinds skip; every other character at or above 0x80
    // belongs to a name on both.
    return c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0d);
}

bool isNameChar(QChar c)
{
    return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Names no stored statement may use: the catalogues (they describe the
// rows of every table) and the server functions that run a text as a
// query.
bool isForbiddenName(const QString& lower)
{
    return lower.startsWith(QLatin1String("pg_")) || lower.startsWith(QLatin1String("sqlite_")) ||
           lower == QLatin1String("information_schema") ||
           lower.contains(QLatin1String("_to_xml")) || lower == QLatin1String("ts_stat") ||
           lower.startsWith(QLatin1String("dblink")) || lower == QLatin1String("uescape");
}

} // namespace

bool IsStatementNameChar(QChar c)
{
    return isNameChar(c);
}

bool ReadStoredSelect(const QString& sql, QStringList* names, QStringList* qualified)
{
    const QString text = sql.trimmed();
    static const QRegularExpression head(QStringLiteral("^select[\\s(*]"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!head.match(text).hasMatch())
        return false;
    bool afterDot = false;
    auto addName = [&](const QString& name) {
        const QString lower = name.toLower();
        names->append(lower);
        if (afterDot)
            qualified->append(lower);
        afterDot = false;
        return !isForbiddenName(lower);
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (isBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A text or a quoted name; a doubled quote stands for itself.
            // SQLite also takes a text as a table name, so both are names.
            QString value;
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (text[i] == c) {
                    if (i + 1 < n && text[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == QLatin1Char('\\')) {
                    // An escape on one kind, a character on the other.
                    return false;
                }
                value += text[i++];
            }
            if (!addName(value))
                return false;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // One kind ends the comment at a carriage return, the other not.
            while (i < n && text[i] != QLatin1Char('\n')) {
                if (text[i] == QLatin1Char('\r'))
                    return false;
                ++i;
            }
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i += 2;
            for (;;) {
                if (i + 1 >= n)
                    return false;
                // One kind nests comments and the other does not.
                if (text[i] == QLatin1Char('/') && text[i + 1] == QLatin1Char('*'))
                    return false;
                if (text[i] == QLatin1Char('*') && text[i + 1] == QLatin1Char('/')) {
                    i += 2;
                    break;
                }
                ++i;
            }
        } else if (isNameChar(c)) {
            const qsizetype start = i;
            while (i < n && isNameChar(text[i]))
                ++i;
            const QString word = text.mid(start, i - start);
            if (c.isDigit()) {
                // A number; digits run into a name are read differently.
                for (const QChar d : word)
                    if (!d.isDigit())
                        return false;
                afterDot = false;
            } else if (!addName(word))
                return false;
        } else if (c == QLatin1Char(';') || c == QLatin1Char('$') || c == QLatin1Char('\\') ||
                   c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('`')) {
            // A second statement, or quoting that only one kind knows.
            return false;
        } else {
            afterDot = c == QLatin1Char('.');
            ++i;
        }
    }
    return true;
}

bool IsSingleSelect(const QString& sql)
{
    QStringList names;
    QStringList qualified;
    return ReadStoredSelect(sql, &names, &qualified);
}

} // namespace kelvora
