#pragma once

#include "bench/register_data.h"
#include "core/bast.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora::bench {

// The two ways of counting reminders over a generated register
// (register_data.h): the reminder rule with an operator's scope, and the
// same statements run bare on the connection.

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
