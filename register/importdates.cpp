#include "register/importdates.h"

#include "core/textcodec.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

const QString ErrorText = QStringLiteral("Error");

// The bytes from start to end (1-based, inclusive) of the GBK text, decoded
// again; nothing when a position is not a number or the cut splits a
// character.
std::optional<QString> bytesBetween(const QByteArray& gbk, const QString& start, const QString& end)
{
    bool okStart = false, okEnd = false;
    int from = start.trimmed().toInt(&okStart);
    const int to = end.trimmed().toInt(&okEnd);
    if (!okStart || !okEnd)
        return std::nullopt;
    if (from < 1)
        from = 1;
    if (to < from || from > gbk.size())
        return QString();
    return fromGbk(gbk.mid(from - 1, to - from + 1));
}

} // namespace

QDate ReadImportDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:\\s+\\d{1,2}:\\d{1,2}(?::\\d{1,2})?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

SeparatorDateSettings& ImportSeparatorDateSettings()
{
    static SeparatorDateSettings settings;
    return settings;
}

PositionDateSettings& ImportPositionDateSettings()
{
    static PositionDateSettings settings;
    return settings;
}

QString BuildDateBySeparators(const QString& text, const SeparatorDateSettings& s)
{
    QString result;
    QString rest = text;
    // The year: the text before the first separator after it, or all of it.
    QString year = text;
    if (!s.yearSeparator.isEmpty()) {
        const int at = text.indexOf(s.yearSeparator);
        year = at < 0 ? text : text.left(at);
    }
    result = s.yearPrefix.trimmed() + year;
    if (s.hasMonth) {
        const int at = s.yearSeparator.isEmpty() ? -1 : text.indexOf(s.yearSeparator);
        rest = at < 0 ? QString() : text.mid(at + s.yearSeparator.size());
        QString month = rest;
        if (!s.monthSeparator.isEmpty()) {
            const int m = rest.indexOf(s.monthSeparator);
            if (m >= 0)
                month = rest.left(m);
        }
        result += QLatin1Char('-') + month;
    } else {
        result += QLatin1Char('-') + s.monthSubstitute;
    }
    if (s.hasDay) {
        const int at = s.monthSeparator.isEmpty() ? -1 : rest.indexOf(s.monthSeparator);
        const QString day = at < 0 ? QString() : rest.mid(at + s.monthSeparator.size());
        result += QLatin1Char('-') + day;
    } else {
        result += QLatin1Char('-') + s.daySubstitute;
    }
    return result;
}

QString BuildDateByPositions(const QString& text, const PositionDateSettings& s)
{
    const std::optional<QByteArray> gbk = toGbk(text);
    if (!gbk)
        return ErrorText;
    const auto part = [&gbk](bool has, const QString& start, const QString& end,
                             const QString& substitute) -> std::optional<QString> {
        if (!has)
            return substitute;
        return bytesBetween(*gbk, start, end);
    };
    const std::optional<QString> year = part(s.hasYear, s.yearStart, s.yearEnd, s.yearSubstitute);
    const std::optional<QString> month = part(s.hasMonth, s.monthStart, s.monthEnd, s.monthSubstitute);
    const std::optional<QString> day = part(s.hasDay, s.dayStart, s.dayEnd, s.daySubstitute);
    if (!year || !month || !day)
        return ErrorText;
    return s.yearPrefix + *year + QLatin1Char('-') + *month + QLatin1Char('-') + *day;
}

QString NormalizeImportDateBySeparators(const QString& text, const SeparatorDateSettings& settings)
{
    if (ReadImportDate(text).isValid())
        return text;
    if (text.isEmpty())
        return QString();
    return BuildDateBySeparators(text, settings);
}

QString NormalizeImportDateByPositions(const QString& text, const PositionDateSettings& settings)
{
    if (ReadImportDate(text).isValid())
        return text;
    if (text.isEmpty())
        return QString();
    const QString built = BuildDateByPositions(text, settings);
    return ReadImportDate(built).isValid() ? built : ErrorText;
}

QString NormalizeImportDateBySeparators(const QString& text)
{
    return NormalizeImportDateBySeparators(text, ImportSeparatorDateSettings());
}

QString NormalizeImportDateByPositions(const QString& text)
{
    return NormalizeImportDateByPositions(text, ImportPositionDateSettings());
}

} // namespace kelvora
