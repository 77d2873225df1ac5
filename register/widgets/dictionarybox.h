#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace kelvora {

class DbComboBox;

// Makes the box offer a dictionary item's values, read again at each
// drop-down on the window's connection, an empty line first. A failed read
// says "获取数据失败，请重试！" (or the connection's own text) and offers the
// empty line, so a box is never silently empty.
void SetDictionaryRefill(DbComboBox* box, const QString& item,
                         std::function<QSqlDatabase()> connection);

} // namespace kelvora
