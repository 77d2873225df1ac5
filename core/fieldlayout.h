#pragma once

#include "core/dataset.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace kelvora {

// One row of 字段表: how one column of a list is shown.
struct FieldLayoutRow
{
    QString fieldName;    // 列名
    QString caption;      // 标题名
    int order = 0;        // 顺序号
    int width = 0;        // 显示宽度
    bool visible = false; // 是否显示
};

// The rows of one module in 顺序号 order (rows of equal order in the order
// they were written). Throws DbError.
QList<FieldLayoutRow> ReadFieldLayout(const QSqlDatabase& db, const QString& module);

// Lays the dataset's fields out by the rows: every field hidden first, then
// each row's field gets its label, display width, visibility and field
// index. Rows whose field the dataset lacks are skipped. Returns the rows
// applied, in order: the grid's columns after the serial column.
QList<FieldLayoutRow> ApplyFieldLayoutToDataSet(const QList<FieldLayoutRow>& rows,
                                                DataSet* dataset);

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
