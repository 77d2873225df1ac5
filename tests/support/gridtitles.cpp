/*
 * Reports grid columns too narrow for their header text by comparing each visible section's size
 * with the header's size hint.
 */
#include "tests/support/gridtitles.h"

#include "core/widgets/dbgrid.h"

#include <QHeaderView>

namespace kelvora::test {

QStringList ClippedGridTitles(const DBGridEh* grid)
{
    QStringList clipped;
    const QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < grid->gridColumnCount(); ++c) {
        const QString title = grid->gridColumn(c).title;
        // A two-line title shares its band with its neighbours.
        if (header->isSectionHidden(c) || title.contains(QLatin1Char('\n')))
            continue;
        // Equal sizes count as fitting. A column 60 wide that needs 84 is listed as "Name (60 <
        // 84)".
        if (header->sectionSize(c) < header->sectionSizeHint(c))
            clipped << QStringLiteral("%1 (%2 < %3)")
                           .arg(title)
                           .arg(header->sectionSize(c))
                           .arg(header->sectionSizeHint(c));
    }
    return clipped;
}

} // namespace kelvora::test
