#pragma once

#include <QDate>

class QWidget;

namespace kelvora {

class DataSet;

// Previews the cost analysis's print over its result rows; a template that
// cannot be loaded is reported.
void PreviewCostReport(bool byDepartment, DataSet* rows, const QDate& from, const QDate& to,
                       QWidget* parent);

} // namespace kelvora
