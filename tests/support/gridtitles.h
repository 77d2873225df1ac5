#pragma once

#include <QStringList>

namespace kelvora {
class DBGridEh;
}

namespace kelvora::test {

// The titles of the grid's shown columns that their columns cut: the
// column narrower than its header needs for the whole title.
QStringList ClippedGridTitles(const DBGridEh* grid);

} // namespace kelvora::test
