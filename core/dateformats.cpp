/*
 * Reads the two patterns from the settings, each falling back to its default independently of the
 * other, and derives the short time pattern on request instead of storing it.
 */
#include "core/dateformats.h"

#include "core/settings.h"

#include <QRegularExpression>

namespace kelvora {

const QString DefaultShortDateFormat = QStringLiteral("yyyy-MM-dd");
const QString DefaultLongTimeFormat = QStringLiteral("hh:mm:ss");

QString DateFormats::shortTime() const
{
    // The separator goes with the seconds, so "hh.mm.ss" gives "hh.mm"; seconds that follow no
    // colon or dot stay in.
    static const QRegularExpression seconds(QStringLiteral("[:.]s+"));
    QString pattern = longTime;
    pattern.remove(seconds);
    return pattern;
}

DateFormats ReadDateFormats()
{
    const IniFile ini = SetIni();
    const QString section = QStringLiteral("DateFormat");
    DateFormats formats;
    // Only an absent key brings the default; the value of a present key is taken as read.
    formats.shortDate = ini.hasKey(section, QStringLiteral("ShortDateFormat"))
                            ? ini.readString(section, QStringLiteral("ShortDateFormat"))
                            : DefaultShortDateFormat;
    formats.longTime = ini.hasKey(section, QStringLiteral("LongTimeFormat"))
                           ? ini.readString(section, QStringLiteral("LongTimeFormat"))
                           : DefaultLongTimeFormat;
    return formats;
}

} // namespace kelvora
