#pragma once

#include <QDate>
#include <QString>

namespace kelvora {

// Dates in the workbooks that the import wizards read are often not
// written year-month-day. Two sets of settings, kept in memory for the
// running program only, describe such dates; two routines turn a cell text
// into year-month-day text before the wizard converts it.

// A date as the wizards read it: year, month and day in that order
// (the short date patterns the program accepts are year-month-day), one
// or two digits for month and day, "-", "/" or "." between them; a time of
// day after a blank is allowed and dropped. Invalid when it does not read.
QDate ReadImportDate(const QString& text);

// The personnel import's settings: the parts are cut at separators.
struct SeparatorDateSettings
{
    bool active = false;
    bool hasYear = true; // always
    QString yearPrefix;
    QString yearSeparator;
    bool hasMonth = true;
    QString monthSeparator;
    bool hasDay = true;
    QString monthSubstitute;
    QString daySubstitute;
};

// The register import's settings: the parts are cut at byte positions
// (1-based, inclusive) of the text in GBK, where a Chinese character takes
// two positions.
struct PositionDateSettings
{
    bool active = false;
    bool hasYear = true;
    QString yearStart, yearEnd, yearSubstitute, yearPrefix;
    bool hasMonth = true;
    QString monthStart, monthEnd, monthSubstitute;
    bool hasDay = true;
    QString dayStart, dayEnd, daySubstitute;
};

// The one set of each per running program; both start inactive.
SeparatorDateSettings& ImportSeparatorDateSettings();
PositionDateSettings& ImportPositionDateSettings();

// The text built from the parts, without the pass-through rules below:
// what the dialogs test. "Error" when it cannot be built.
QString BuildDateBySeparators(const QString& text, const SeparatorDateSettings& settings);
QString BuildDateByPositions(const QString& text, const PositionDateSettings& settings);

// A text that already reads as a date comes back unchanged, an empty text
// empty; otherwise the built text: by separators unchecked, by positions
// only when it reads as a date, else "Error".
QString NormalizeImportDateBySeparators(const QString& text);
QString NormalizeImportDateByPositions(const QString& text);
QString NormalizeImportDateBySeparators(const QString& text, const SeparatorDateSettings& settings);
QString NormalizeImportDateByPositions(const QString& text, const PositionDateSettings& settings);

} // namespace kelvora
