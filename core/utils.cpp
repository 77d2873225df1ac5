/*
 * Turns dates, numbers and the program's version into text for display and comparison. The
 * formatting functions work only from their arguments, except that the current time is read
 * through Clock. The version functions answer from the built-in version constant and open no file,
 * so a path serves only to decide whether this program itself is meant.
 */
#include "core/utils.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

namespace kelvora {

QString AppVersionText;


// Walks the pattern in runs of one letter, ignoring case. "m" means month unless an hour came
// before it, so "yyyy-mm-dd hh:mm" uses both meanings; "n" is always minutes.
QString FormatDateTimeText(const QDateTime& moment, const QString& pattern)
{
    QString out;
    bool afterHour = false;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A quote that is never closed takes the rest of the pattern as literal text.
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
        // One letter gives the bare number and two or more pad it to two digits: day 5 is "5" for
        // "d" and "05" for "dd".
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
            // afterHour stays set here, so the ":" in "hh:mm" does not turn the minutes back into
            // a month.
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

double RoundFloat(int decimals, double value)
{
    if (!std::isfinite(value) || decimals < 0)
        return 0;
    bool ok = false;
    // Rounds the stored binary value, not the decimal one typed: 2.675 at 2 places gives 2.67.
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
    // Dropping the dot scales by 10^12; the 1e6 limit above keeps the result within about 10^18,
    // which a qint64 holds.
    const qint64 scaled = (text.left(dot) + text.mid(dot + 1)).toLongLong();
    qint64 step = 1;
    for (int i = decimals; i < places; ++i)
        step *= 10;
    // For 6.25 at one decimal, scaled is 6250000000000 and step 10^11, which gives 63 and so
    // "6.3".
    const qint64 rounded = (scaled + step / 2) / step;
    qint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    QString out = QString::number(rounded / unit);
    // The padding keeps inner zeros: 605 at two decimals is "6.05", not "6.5".
    if (decimals > 0)
        out += QLatin1Char('.') + QString::number(rounded % unit).rightJustified(decimals, QLatin1Char('0'));
    // The sign was taken off before rounding; a value that rounds to zero gets none, so "-0.0"
    // never appears.
    if (percent < 0 && rounded != 0)
        out.prepend(QLatin1Char('-'));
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
    // A missing file has an empty canonical path, hence the test for existence first. Canonical
    // paths also match through symbolic links.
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
    // Without the padding "14.5" would read as 145 once the dots are removed, instead of 14500.
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

void WriteOperationLog(const QString& text)
{
    Q_UNUSED(text);
}

} // namespace kelvora
