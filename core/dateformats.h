#pragma once

#include <QString>

namespace kelvora {

// The patterns this program shows and reads dates and times with (Qt's
// pattern letters). They live in the settings file, section DateFormat:
// ShortDateFormat (default "yyyy-MM-dd") and LongTimeFormat (default
// "hh:mm:ss"); the start-up check refuses patterns the program cannot use.
struct DateFormats
{
    QString shortDate;
    QString longTime;
    // The long time pattern without its seconds ("hh:mm:ss" gives "hh:mm").
    QString shortTime() const;
};

extern const QString DefaultShortDateFormat;
extern const QString DefaultLongTimeFormat;

// Reads both patterns from db/set.ini; a missing key gives its default.
DateFormats ReadDateFormats();

} // namespace kelvora
