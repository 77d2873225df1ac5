/*
 * Makes and lays out the controls of the training editors and does the shared part of their saves.
 * The layout helpers put labels in grid columns 0 and 2 and controls in columns 1 and 3, and a
 * memo spans columns 1 to 3. At the save, PrepareTrainingSave works on the row being edited and
 * returns false when the caller must stop.
 */
#include "training/widgets/trainingeditparts.h"

#include "training/training.h"
#include "training/widgets/trainingparts.h"

#include <QLabel>

namespace kelvora {

DbMemo* TrainingMemo(QWidget* parent, const char* name, int height)
{
    auto* m = NamedControl<DbMemo>(parent, name);
    m->setTabChangesFocus(true);
    m->setMaximumHeight(height);
    return m;
}

DbEdit* DrawnNumberBox(QWidget* parent)
{
    auto* number = NamedControl<DbEdit>(parent, "Edt_Number");
    number->setReadOnly(true);
    number->setPlaceholderText(QStringLiteral("保存时自动编号"));
    return number;
}

int AddTrainingPairs(QGridLayout* grid, QWidget* box, const QList<QPair<QString, QWidget*>>& pairs,
                     const QStringList& required, int row)
{
    for (int i = 0; i < pairs.size(); ++i) {
        auto* label = new QLabel(pairs[i].first, box);
        if (required.contains(pairs[i].first))
            label->setStyleSheet(QStringLiteral("color: blue;"));
        // Pairs fill a row from left to right. From row 0, pair 4 goes to row 2, columns 0 and 1,
        // and pair 5 to row 2, columns 2 and 3.
        const int r = row + i / 2;
        const int c = (i % 2) * 2;
        grid->addWidget(label, r, c);
        grid->addWidget(pairs[i].second, r, c + 1);
    }
    // An odd count still uses up its half-filled last row: nine pairs from row 0 return 5.
    return row + int((pairs.size() + 1) / 2);
}

void AddTrainingMemo(QGridLayout* grid, QWidget* box, int row, const QString& label, DbMemo* memo)
{
    grid->addWidget(new QLabel(label, box), row, 0, Qt::AlignTop);
    grid->addWidget(memo, row, 1, 1, 3);
}

void StretchTrainingColumns(QGridLayout* grid)
{
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void ChainTabOrder(const QList<QWidget*>& order)
{
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void BindColumns(DataSource* source, const QList<std::pair<DataLink*, QString>>& links)
{
    for (const auto& [control, column] : links)
        control->bind(source, column);
}

bool PrepareTrainingSave(TFrm_BaseMasterEdit& editor, DataSet* ds, const QString& kind,
                         const QString& numberColumn, const QString& failureText,
                         const QString& nameColumn, const QString& pinyinColumn)
{
    if (editor.CheckRequiredFields()) // true: a required field is blank
        return false;
    // A number already in the row is kept, so a second save of the same new row does not draw
    // another one.
    if (editor.IsNewRecord() && ds->isBlank(numberColumn)) {
        const auto number = DrawTrainingNumber(editor, kind, failureText);
        if (!number)
            return false;
        ds->setValue(numberColumn, *number);
    }
    if (!pinyinColumn.isEmpty())
        ds->setValue(pinyinColumn, TrainingPinyinCode(ds->text(nameColumn)));
    return true;
}

} // namespace kelvora
