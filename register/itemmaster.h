#pragma once

#include "core/datafilter.h"
#include "core/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kelvora {

// The rules of the register list (器具库 over the operator's data scope):
// the statement it opens, its state filters and the cascading delete.

// The function whose denied operation codes hide the list's commands.
extern const QString ItemMasterRightsFunction; // 计量器具总台账

// The workflow states of the radio buttons (after "全部") and of the
// "其他更多状态" menu.
const QStringList& ItemWorkflowRadioStates();
const QStringList& ItemWorkflowMoreStates();
// The state a "其他更多状态" item stands for: its caption up to an opening
// parenthesis, the whole caption when it has none.
QString WorkflowStateOfCaption(const QString& caption);

// The columns the list reads: the key, the columns the field table shows
// for 器具库 in their order (user-defined ones included), then the ones its
// filters and commands need; only columns the register has, each once.
// Every other column is read when a command asks for it (DataSet::fetchFields). Photos and long texts that are
// not shown stay in the database.
QStringList ItemMasterColumns(const QSqlDatabase& db);

// The list's statement over those columns within the operator's data
// scope, by instrument number; a non-empty workflow state narrows it to
// that 维修检定状态 (bound, appended to params).
QString ItemMasterStatement(const QStringList& columns, const QString& workflowState,
                            QVariantList& params);

// The condition of a state tab: none for "所有信息", an empty 状态 for
// "<未指定>" (NULL or ''), otherwise 状态 equal to the caption.
DataFilter ItemStateTabFilter(const QString& caption);

// Removes an instrument's rows from 修理库, 器具借用, 器具检定,
// 检定周期修改记录 and 状态管理, in that order, by instrument number (the
// calibration notices stay). Throws DbError.
void DeleteItemRecords(const QSqlDatabase& db, const QString& number);

// The columns copy-add writes after the list's own insert: the register's
// other columns (photo and long texts among them) with the values of the
// instrument with the key fromId, into the row with the key toId. Throws
// DbError.
void CopyItemOtherColumns(const QSqlDatabase& db, const QVariant& fromId, const QVariant& toId,
                          const QStringList& listColumns);

// The register reports. The columns of 器具库 among names (a report
// template's placeholders) that the list's dataset does not hold, spelled
// as the schema or the field table spells them; other names are no columns.
QStringList ItemReportExtraColumns(const DataSet& list, const QStringList& names);
// The rows a register report prints: the list's rows as it shows them
// (filter and sort), each with the register columns names lists; columns
// the list lacks are read in one statement over the operator's data scope
// and matched by key. Throws DbError.
QList<QVariantMap> ItemReportRows(const DataSet& list, const QStringList& names);

// The operation-log texts of the list's commands.
QString ItemCopyLogText(const QString& number, const QString& name);
QString ItemDeleteLogText(bool batch, const QString& number, const QString& name);

// The text of a failed draw of an instrument number ("-1" or "-2").
QString ItemNumberFailureText(const QString& result);

} // namespace kelvora
