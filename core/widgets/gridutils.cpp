#include "core/widgets/gridutils.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

namespace kelvora {

// Set again by SetGridColors at start-up; the same values before it, so a
// grid styled earlier (or in a test) looks the same.
QColor GridSerialColor(176, 199, 222);
QColor GridOddRowColor(238, 251, 244);
QColor GridFixedColor(176, 199, 222);

void SetGridColors()
{
    GridSerialColor = QColor(176, 199, 222);
    GridOddRowColor = QColor(238, 251, 244);
    GridFixedColor = QColor(176, 199, 222);
}

void FillComboItems(QComboBox* combo, const QStringList& items)
{
    if (!combo)
        return;
    combo->clear();
    combo->addItems(items);
}

void HideCodeColumns(QTableView* grid)
{
    if (!grid || !grid->model())
        return;
    const QAbstractItemModel* model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (title == QStringLiteral("姓名拼音码") || title.contains(QStringLiteral("层次编号")) ||
            title.contains(QStringLiteral("分类编号")))
            grid->setColumnHidden(c, true);
        grid->setColumnWidth(c, 80);
    }
}

void StretchImage(QLabel* source, QLabel* target, int width, int height)
{
    if (!source || !target)
        return;
    const QPixmap picture = source->pixmap();
    if (picture.isNull() || width <= 0 || height <= 0)
        target->setPixmap(QPixmap());
    else
        target->setPixmap(
            picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    source->update();
}

} // namespace kelvora
