#pragma once

#include "core/dataset.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace kelvora {

// The rules of the batch attribute change of the register list: one
// attribute set to one value on every chosen instrument, or the regime and
// cycle of all of them changed at once, with a status-log or cycle-log row
// per instrument, all inside one transaction (a savepoint when one is open).

enum class BatchAttribute {
    None,
    Class,             // 器具分类
    RequestDepartment, // 请购部门
    Verifier,          // 检定员
    Engineer,          // 工程师
    UseDepartment,     // 使用部门
    User,              // 使用人员
    Norm,     // 检验规范
    State,             // 状态
    Cycle,             // 检定周期修改
};

// The register columns a picked attribute sets, in the order of the
// remembered texts (code, name or path, hierarchy code). Empty for 状态,
// 检定周期修改 and none.
QStringList BatchAttributeColumns(BatchAttribute attribute);

struct BatchChoice
{
    BatchAttribute attribute = BatchAttribute::None;
    // The remembered choice: up to three texts (for 状态 the value first).
    QStringList texts;
    // The cycle group.
    QString regime;
    QString cycleValue;
    QString cycleUnit;
    QDate checkDate; // null: the zero date
    QDate validDate;
    bool withDates = true; // the box that changes the dates as well
};

// The checks made before anything changes; the message, or empty.
QString CheckBatchChoice(const BatchChoice& choice);

// Applies the choice to the dataset's current row, which is being edited,
// writing its log row on db. Returns the message that refuses the row, or
// empty. Database failures throw DbError.
QString ApplyBatchChoice(const QSqlDatabase& db, DataSet& ds, const BatchChoice& choice,
                         const QString& operatorId, const QString& operatorName);

// The choice with its picked department or class node, or person, as
// stored now: the code the operator picked, with the node's path (the names
// from the top as stored) and level code, or the person's name. Read, and
// locked on PostgreSQL, inside the batch's write part, after the rows it
// writes; a node or person gone meanwhile throws the changed-row DbError
// (RowChangedSqlError). Any other choice is returned as it is.
BatchChoice StoredBatchChoice(const QSqlDatabase& db, const BatchChoice& choice);

// The refusal of a state change that would put an instrument in the
// workflow out of use, naming the instrument.
QString BatchStateRefusedText(const QString& number, const QString& workState,
                              const QString& state);

// The whole batch over the rows with the given keys that the dataset shows,
// in one transaction (a savepoint when one is open). The rows are found by
// key through one table made once and locked first in one statement. A
// state or a picked attribute, the same on every row, is then written
// set-based, the keys bound as one value: one read of what the state rule
// and the log need of every chosen row as stored, the status-log rows in
// one insert in the keys' order, the register in one update; after the
// commit the dataset's rows take the stored values in memory
// (DataSet::setStoredValues). A cycle change edits, changes and posts each
// row, read once as stored when its edit begins and written on that read.
// progress is called as the work goes, last with the number of keys. A
// picked node or person is copied as stored (StoredBatchChoice). A row gone
// throws the changed-row DbError; a refused row (the first in the keys'
// order) cancels everything and returns its message, which names the
// instrument; a database failure rolls back and is thrown on. Empty when
// every row was changed and committed. The rows that no longer match the
// dataset's filter leave it.
QString RunBatchEdit(DataSet& ds, const QVariantList& keys, const BatchChoice& choice,
                     const QString& operatorId, const QString& operatorName,
                     const std::function<void(int)>& progress = {});

} // namespace kelvora
