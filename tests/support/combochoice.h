#pragma once

#include <QComboBox>
#include <QString>

namespace kelvora::test {

// Chooses the text from the box's own list as the keyboard does: Alt+Down
// opens the list (a box that fills its list on opening fills it then), the
// arrow keys move to the entry and Enter takes it. Fails the test and
// returns false when the box is hidden or disabled or its list lacks the
// text.
bool chooseFromList(QComboBox* box, const QString& text);

} // namespace kelvora::test
