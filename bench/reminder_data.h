#pragma once

#include "core/bast.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora::bench {

// A register of generated instruments for timing the reminder counts, and
// the two ways of counting: the reminder rule with an operator's scope, and
// the same statements run bare on the connection.

// One generated instrument, as inserted.
struct Instrument
{
    QString number;
    QString classCode;  // 计量器具分类层次编号
    QString departCode; // 使用部门层次编号
    QDate validUntil;   // 有效日期
    QString workState;  // 维修检定状态
};

// The class level codes (eight groups of four below a parent: 40 codes) and
// the department level codes (four groups of four below a parent: 20).
QStringList ClassCodes();
QStringList DepartCodes();

// Generates count instruments, the same for the same seed: classes and
// departments spread evenly, 有效日期 from 30 days before the base date to
// 335 days after it, one in fifty waiting for calibration (待检).
QList<Instrument> GenerateInstruments(int count, const QDate& baseDate, quint32 seed = 20250301);

// Inserts the instruments into 器具库 in one transaction, then refreshes
// the planner's statistics. Throws DbError.
void InsertInstruments(const QSqlDatabase& db, const QList<Instrument>& instruments);

// The scope of the operator the timing uses: the classes of the first four
// groups and every department (with the empty department), composed as the
// login composes LoginDataScope, folded over the generated trees.
QString OperatorScope();
// Whether an instrument lies in OperatorScope().
bool InOperatorScope(const Instrument& instrument);

// The count statements of the built-in items (系统保护), expanded for the
// base date, in id order, without any filter.
QStringList BuiltInCountStatements(const QSqlDatabase& db, const TBast& bast,
                                   const QDate& baseDate);

// Runs each statement straight on the connection; the countstr values.
// Throws DbError.
QStringList BareCounts(const QSqlDatabase& db, const QStringList& statements);

// Counts every item by the reminder rule with the filter, through the
// reminder tree; the count of each item in id order. An item that fails
// gives its error text instead.
QStringList ScopedCounts(const QSqlDatabase& db, const TBast& bast, const QDate& baseDate,
                         const QString& filter);

// The planner's plan of a statement (EXPLAIN QUERY PLAN / EXPLAIN), one
// line per step; whether it reads an index.
QString QueryPlan(const QSqlDatabase& db, const QString& sql);
bool PlanUsesIndex(const QString& plan);

} // namespace kelvora::bench
