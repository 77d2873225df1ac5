#pragma once

#include "core/dataset.h"

#include <QString>

namespace kelvora {

class DBGridEh;

// Lays a list's grid out from the module's rows of 字段表: the serial
// column first, then one column per row whose field the dataset has, in
// 顺序号 order, with its caption, width and visibility; the dataset's
// fields get the same labels, widths and visibility (the others are
// hidden). Reports nothing: without readable rows the grid holds only the
// serial column.
void ApplyFieldLayout(const QString& module, DataSet* dataset, DBGridEh* grid);

// Columns for a dataset without field-table rows: the serial column, then
// every field in field order, titled with its name and 10 pixels wide per
// byte of the name (a Chinese character counts two).
void BuildGridColumns(DataSet* dataset, DBGridEh* grid);

// The width BuildGridColumns gives a column named so.
int DefaultColumnWidth(const QString& fieldName);

} // namespace kelvora
