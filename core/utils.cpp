#include "core/utils.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlField>

#include <cmath>
#include <optional>

namespace kelvora {

QString AppVersionText;

namespace {

// --- field copies ------------------------------------------------------

QStringList listedNames(const QString& fieldList)
{
    QStringList names;
    for (const QString& part : fieldList.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QString textOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return TBast::DateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return TBast::DateTimeText(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

QDateTime parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime moment = QDateTime::fromString(t, QLatin1String(format));
        if (moment.isValid())
            return moment;
    }
    return QDateTime::fromString(t, Qt::ISODate);
}

// The text form of a value turned into the target's type.
std::optional<QVariant> fromText(const QString& text, const QMetaType& type)
{
    bool ok = true;
    switch (type.id()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
        return QVariant(text);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long: {
        const int v = text.trimmed().toInt(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::LongLong: {
        const qint64 v = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const quint64 v = text.trimmed().toULongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::Bool: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true"))
            return QVariant(true);
        if (t == QLatin1String("0") || t == QLatin1String("false"))
            return QVariant(false);
        return std::nullopt;
    }
    case QMetaType::QDateTime: {
        const QDateTime moment = parseDateTime(text);
        return moment.isValid() ? std::optional<QVariant>(QVariant(moment)) : std::nullopt;
    }
    case QMetaType::QDate: {
        const QDateTime moment = parseDateTime(text);
        return moment.isValid() ? std::optional<QVariant>(QVariant(moment.date())) : std::nullopt;
    }
    default: {
        QVariant v(text);
        if (!v.convert(type))
            return std::nullopt;
        return v;
    }
    }
}

// Copies one value through its text form; false on failure.
bool copyValue(const QSqlRecord& source, int from, QSqlRecord& target, int to)
{
    if (from < 0 || to < 0)
        return false;
    const QSqlField targetField = target.field(to);
    if (targetField.isReadOnly())
        return false;
    const QVariant value = source.value(from);
    if (value.isNull() || !value.isValid()) {
        target.setNull(to);
        return true;
    }
    // Binary values have no text form; they are copied as they are.
    if (value.metaType().id() == QMetaType::QByteArray) {
        target.setValue(to, value);
        return true;
    }
    const auto converted = fromText(textOf(value), targetField.metaType());
    if (!converted)
        return false;
    target.setValue(to, *converted);
    return true;
}

// --- dates -------------------------------------------------------------

const QDate SerialEpoch(1899, 12, 30);

QDate dateOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (moment.date() == SerialEpoch && moment.time() == QTime(0, 0))
            return {};
        return moment.date();
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const double serial = value.toDouble();
        if (!std::isfinite(serial) || serial == 0 || std::fabs(serial) > 3e6)
            return {};
        return SerialEpoch.addDays(static_cast<qint64>(std::floor(serial)));
    }
    default: {
        const QDateTime moment = parseDateTime(value.toString());
        if (!moment.isValid() || (moment.date() == SerialEpoch && moment.time() == QTime(0, 0)))
            return {};
        return moment.date();
    }
    }
}

// Width of a character in GBK bytes: one for ASCII, two for the rest.
int gbkWidth(QChar c)
{
    return c.unicode() < 0x80 ? 1 : 2;
}

} // namespace

void CopyFieldValues(const QSqlRecord& source, QSqlRecord& target, const QString& fieldList,
                     QString& status)
{
    if (!fieldList.trimmed().isEmpty()) {
        for (const QString& name : listedNames(fieldList)) {
            const int from = source.indexOf(name);
            if (from < 0) {
                status = QStringLiteral("-1");
                return;
            }
            if (source.field(from).isAutoValue())
                continue;
            if (!copyValue(source, from, target, target.indexOf(name))) {
                status = QStringLiteral("-1");
                return;
            }
        }
        return;
    }
    const int count = std::min(source.count(), target.count());
    for (int i = 0; i < count; ++i) {
        if (target.field(i).isAutoValue())
            continue;
        if (!copyValue(source, i, target, i)) {
            status = QStringLiteral("-1");
            return;
        }
    }
}

void CopyNamedFieldValues(const QSqlRecord& source, QSqlRecord& target, const QString& fieldList,
                          QString& status)
{
    QStringList names = listedNames(fieldList);
    if (fieldList.trimmed().isEmpty())
        for (int i = 0; i < target.count(); ++i)
            names << target.fieldName(i);
    for (const QString& name : names) {
        if (!copyValue(source, source.indexOf(name), target, target.indexOf(name))) {
            status = QStringLiteral("-1");
            return;
        }
    }
}

QString FormatDateTimeText(const QDateTime& moment, const QString& pattern)
{
    QString out;
    bool afterHour = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < n && pattern[i + run].toLower() == lower)
            ++run;
        const bool two = run >= 2;
        auto number = [&](int v) {
            return two ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v);
        };
        switch (lower.unicode()) {
        case 'y':
            out += run <= 2 ? QStringLiteral("%1").arg(moment.date().year() % 100, 2, 10,
                                                       QLatin1Char('0'))
                            : QString::number(moment.date().year());
            afterHour = false;
            break;
        case 'm':
            out += afterHour ? number(moment.time().minute()) : number(moment.date().month());
            afterHour = false;
            break;
        case 'd':
            out += number(moment.date().day());
            afterHour = false;
            break;
        case 'h':
            out += number(moment.time().hour());
            afterHour = true;
            break;
        case 'n':
            out += number(moment.time().minute());
            afterHour = false;
            break;
        case 's':
            out += number(moment.time().second());
            afterHour = false;
            break;
        default:
            out += pattern.mid(i, run);
            break;
        }
        i += run;
    }
    return out;
}

QString NowText(const QString& pattern)
{
    return FormatDateTimeText(Clock::now(), pattern);
}

QString DateSerialText(const QVariant& date)
{
    if (!date.isValid() || date.isNull())
        return QStringLiteral("null");
    const QDate day = dateOf(date);
    if (!day.isValid())
        return QStringLiteral("null");
    return QString::number(SerialEpoch.daysTo(day));
}

double RoundFloat(int decimals, double value)
{
    if (!std::isfinite(value) || decimals < 0)
        return 0;
    bool ok = false;
    const double rounded = QString::number(value, 'f', std::min(decimals, 15)).toDouble(&ok);
    return ok ? rounded : 0;
}

QString FormatPercent(int decimals, double ratio)
{
    const double percent = ratio * 100;
    if (!std::isfinite(percent) || decimals < 0 || decimals > 15)
        return QStringLiteral("-1");
    // Rounded as the decimal value reads (12 places), a half away from
    // zero: 1/16 gives 6.25 and "6.3", on every platform alike. Beyond what
    // twelve places can hold exactly, the binary value is formatted.
    constexpr int places = 12;
    const double magnitude = std::fabs(percent);
    if (decimals >= places || magnitude >= 1e6)
        return QString::number(percent, 'f', decimals);
    const QString text = QString::number(magnitude, 'f', places);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const qint64 scaled = (text.left(dot) + text.mid(dot + 1)).toLongLong();
    qint64 step = 1;
    for (int i = decimals; i < places; ++i)
        step *= 10;
    const qint64 rounded = (scaled + step / 2) / step;
    qint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    QString out = QString::number(rounded / unit);
    if (decimals > 0)
        out += QLatin1Char('.') + QString::number(rounded % unit).rightJustified(decimals, QLatin1Char('0'));
    if (percent < 0 && rounded != 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString InsertSymbolAt(const QString& text, int caretBytes, const QString& symbol)
{
    // The symbol's leading characters that fit in two bytes.
    QString insert;
    int width = 0;
    for (qsizetype i = 0; i < symbol.size();) {
        const qsizetype len = symbol[i].isHighSurrogate() && i + 1 < symbol.size() ? 2 : 1;
        const int w = gbkWidth(symbol[i]);
        if (width + w > 2)
            break;
        insert += symbol.mid(i, len);
        width += w;
        i += len;
    }

    QString out;
    int copied = 0;
    bool inserted = false;
    for (qsizetype i = 0; i < text.size();) {
        if (!inserted && copied == caretBytes) {
            out += insert;
            inserted = true;
        }
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out += text.mid(i, len);
        copied += gbkWidth(text[i]);
        i += len;
    }
    if (!inserted && copied == caretBytes)
        out += insert;
    return out;
}

namespace {

bool isThisProgram(const QString& file)
{
    if (file.isEmpty())
        return true;
    if (!QCoreApplication::instance())
        return false;
    const QFileInfo given(file);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    return given.exists() && given.canonicalFilePath() == self.canonicalFilePath();
}

} // namespace

QString GetProductVersion(const QString& file)
{
    return isThisProgram(file) ? QStringLiteral(KELVORA_VERSION) : QString();
}

QString GetFileVersionText(const QString& file)
{
    if (!isThisProgram(file))
        return {};
    // Always four numbers, as the upgrade gates compare them.
    QStringList parts = QStringLiteral(KELVORA_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

QString ExecSql(const QString& statement, const QVariantList& values)
{
    if (!DM)
        return QStringLiteral("-1");
    try {
        RunSql(DM->ADOConnection(), statement, values);
        return {};
    } catch (const std::exception&) {
        return QStringLiteral("-1");
    }
}

void WriteOperationLog(const QString& text)
{
    Q_UNUSED(text);
}

} // namespace kelvora
