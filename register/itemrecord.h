#pragma once

#include "core/currentoperator.h"
#include "core/dataset.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvora {

// The rules of one instrument record of the register (器具库): the save
// check, the confirmation regimes, the valid-until date, the two previous
// generations of calibration data, the copies of the instrument's identity
// in the related tables and the two change logs. Every function works on
// the dataset the editor edits (its current row) and, where it writes, on
// the connection given; database failures throw DbError.

// The confirmation regimes of 确认间隔.
extern const QString RegimeValidUntil;  // 有效期管理
extern const QString RegimeMaintenance; // 检修期管理
extern const QString RegimeOneTime;     // 一次性检定
extern const QString RegimeNone;        // 不需确认
const QStringList& ItemRegimes();
// 有效期管理 and 检修期管理: cycle and both dates required, the valid-until
// date computed.
bool IsManagedRegime(const QString& regime);

// IsOutOfUseState (core/currentoperator.h): the usage states an existing
// instrument may take only while its workflow state is "正常".

// The values of the record that a save compares against: taken when the
// record is opened, moved to or saved.
struct ItemStartValues
{
    QString number;
    QString name;
    QString classLevel;
    QString state;
    QString regime;
    QString cycleValue;
    QString cycleUnit;
    QDate checkDate; // null when empty
    QDate validDate;
    QString result;
};

// The same from any source of the record's values (an editor's values as
// loaded); NULL reads as empty.
ItemStartValues ItemStartValuesOf(const std::function<QVariant(const QString&)>& value,
                                  const QString& number);

// Why the record cannot be saved: the message and the field whose control
// takes the focus (may be empty). No message: it can.
struct ItemSaveProblem
{
    QString message;
    QString field;
    bool ok() const { return message.isEmpty(); }
};

// The checks of a save in their order. Dates count as given when the row
// holds them (the editor stores an unticked date box as NULL first).
// modifying: an existing instrument is being saved.
ItemSaveProblem CheckItemRecord(const DataSet& ds, bool modifying);

// The valid-until date the row's cycle gives from start; null when the
// cycle is incomplete or gives none.
QDate ItemValidUntil(const DataSet& ds, const QDate& start);
// What a save completes after its checks: the valid-until date recomputed
// from 检定日期 for the managed regimes, the pinyin short code of the name
// and 检定周期 as value + "/" + unit.
void CompleteItemRecord(DataSet& ds);

// What the regime list writes when the operator chooses regime: the regime
// itself; for the managed regimes today in empty dates and the valid-until
// date recomputed; for 一次性检定 no cycle, no valid-until date and today in
// an empty 检定日期; for 不需确认 no cycle and neither date.
void ApplyItemRegime(DataSet& ds, const QString& regime);

// The defaults of a new instrument, after every date column was set to
// today: workflow state "正常", regime 有效期管理, valid until today + 365
// days; the previous generations, the loan's return date and the end of
// service life start empty, so that no made-up history is stored.
void InitNewItemRecord(DataSet& ds);

// Moves the previous calibration data down a generation when the result or
// the regime, cycle and dates differ from start. A record that was new when
// captured (no starting number) has no history to move. True when anything
// moved.
bool ShiftItemHistory(DataSet& ds, const ItemStartValues& start);

// What the save of a modified instrument finds stored: the register row
// read again by its key inside the save, after the editor's checks and
// before its history shift (locked on PostgreSQL until the transaction
// ends). gone: another program deleted the row. changed: a value this save's
// history shift or change logs start from (result, regime, cycle, dates,
// the first generation, 状态) is no longer what the editor loaded. refusal:
// the out-of-use rule against the stored workflow state.
struct StoredItemCheck
{
    bool gone = false;
    bool changed = false;
    QString refusal;
};
StoredItemCheck CheckStoredItem(const QSqlDatabase& db, const DataSet& ds,
                                const QString& keyColumn, const QVariant& key,
                                const std::function<QVariant(const QString&)>& loaded);

// The related tables that copy an instrument's identity, in the order they
// are rewritten.
const QStringList& ItemCopyTables();

// Rewrites the related tables' copies of the instrument when its number,
// name or class changed against start (found by the starting number). No
// starting number: nothing to rewrite.
void UpdateItemCopies(const QSqlDatabase& db, const DataSet& ds, const ItemStartValues& start);

// The log rows of a save: one 状态管理 row when 状态 changed, one
// 检定周期修改记录 row when the regime, cycle or dates changed, both with
// 操作类别 "台帐中修改". Nothing for a record that was new when captured.
// Returns how many rows were written.
int WriteItemChangeLogs(const QSqlDatabase& db, const DataSet& ds, const ItemStartValues& start,
                        const QString& operatorId, const QString& operatorName);

// A person (人员管理) by person number: number and name.
struct PersonRef
{
    QString number;
    QString name;
};
std::optional<PersonRef> FindPersonByNumber(const QSqlDatabase& db, const QString& number);
// A person by name: the first of that name by person number.
std::optional<PersonRef> FindPersonByName(const QSqlDatabase& db, const QString& name);
// Every person of that name, by person number.
QList<PersonRef> FindPersonsByName(const QSqlDatabase& db, const QString& name);
// The person number a typed name stands for, among the persons of that
// name (FindPersonsByName): kept, the stored number (the person the record
// held) or the current one when it is one of them; else the one person of
// that name. Empty when no person, or several and neither number among
// them (the box asks which one).
QString PersonNumberForName(const QList<PersonRef>& persons, const QString& stored,
                            const QString& current);

// The values of a dictionary item (数据字典表) in stored order, and the
// statement the pickers open for them (the item's name bound).
QString DictionaryValuesSql();
QStringList ReadDictionaryValues(const QSqlDatabase& db, const QString& item);

// One user-defined register field (自定义项目) whose column the register has.
struct CustomField
{
    QString caption;
    QString dataType; // 文本类型, 日期类型, 小数类型, 整数类型
    QString column;
    bool isDate() const;
};
// The rows in stored order; a row naming a column the register does not
// have (registerColumns) is left out.
QList<CustomField> ReadCustomFields(const QSqlDatabase& db, const QStringList& registerColumns);

// Where the index-th user-defined field goes on its page: two fields a row,
// rows 28 pixels apart.
struct CustomFieldPlace
{
    int labelX, labelY, controlX, controlY;
};
CustomFieldPlace PlaceCustomField(int index);
constexpr int CustomLabelWidth = 87;
constexpr int CustomControlWidth = 260;

// The operation-log text of a save.
QString ItemSaveLogText(bool adding, const QString& number, const QString& name);

// An attachment the "打开" command may hand to the desktop: an existing
// file that is no program (not executable, no program or script suffix).
bool IsSafeAttachment(const QString& path);
// Whether a file suffix (without the dot) names a program or script.
bool IsProgramSuffix(const QString& suffix);

} // namespace kelvora
