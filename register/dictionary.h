#pragma once

#include "core/datamodule.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvora {

// The system's pick-lists: table 数据字典表 holds named items (数据标志
// false, parid 0) and their values (数据标志 true, parid the item's sysid).
// Items of the register carry the name of the register column they fill.
// Every function runs on the connection given and throws DbError.

// The item that opens the instrument kinds list instead of holding values.
extern const QString ItemKindsItem;
// The item whose values are the instrument categories of the kinds.
extern const QString ItemCategoryItem;

struct DictionaryItem
{
    int sysid = 0;
    int parid = 0;
    QString name;
    QString group; // 类别
    bool autoFill = false;
    bool locked = false;
};

// The item rows (数据标志 false) in sysid order. Without the calibration
// right the items marked 检定信息标志 are left out.
QList<DictionaryItem> ReadDictionaryItems(const QSqlDatabase& db, bool calibrationRight);
std::optional<DictionaryItem> ReadDictionaryItem(const QSqlDatabase& db, int sysid);

// The register column (器具库) an item names, spelled as the catalogue
// spells it, or empty when the register has no such column. Only a name
// found here is ever written into SQL.
QString RegisterColumnOf(const QSqlDatabase& db, const QString& itemName);

// Whether a register row holds the value in the item's column; false when
// the register has no column of that name.
bool DictionaryValueInUse(const QSqlDatabase& db, const QString& itemName, const QString& value);

// The outcome of filling an item from the register.
struct DictionaryFillOutcome
{
    bool ok = false;
    int count = 0;
    QString detail; // why it failed
};

// Adds to the item a value row for every distinct text of the register
// column of the item's name that the item lacks; texts blank after
// trimming are skipped, NULL texts of the column become empty text. All
// or nothing.
DictionaryFillOutcome FillDictionaryFromRegister(const QSqlDatabase& db, const DictionaryItem& item);

// The values of an item as the data module's dictionary cache holds them,
// in sysid order; empty when the item is missing.
QStringList DictionaryValuesOf(const QueryRows& dictionary, const QString& itemName);

// The lookup statement of an item's values (the item's name bound), in the
// values' sysid order, giving 内容.
QString DictionaryValuesStatement();

} // namespace kelvora
