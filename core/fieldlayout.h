#pragma once

#include "core/dataset.h"
#include "core/fieldtable.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// Lays the dataset's fields out by the rows: every field hidden first, then
// each row's field gets its label, display width, visibility and field
// index. Rows whose field the dataset lacks are skipped. Returns the rows
// applied, in order: the grid's columns after the serial column.
QList<FieldTableRow> ApplyFieldLayoutToDataSet(const QList<FieldTableRow>& rows, DataSet* dataset);

// The saved sort of a module: "name ASC,other DESC", each name as the
// dialect writes it (TBast::IdentifierSql); empty when no column
// is chosen; "-1" when the field table cannot be read.
QString GetSortClause(const QString& module);
// Sets the dataset's sort to the saved one (an empty one clears it); false,
// with the sort left as it was, when the field table cannot be read.
bool ApplySort(const QString& module, DataSet* dataset);

// The short type name the query tools key on: "Str", "Int", "Bool", "Date"
// or empty for memo and binary fields.
QString FieldTypeTag(const DataField& field);

} // namespace kelvora
