/*
 * Sets up the search panel of the training lists, turns a chosen period or tree node into the rows
 * shown, and fills editor rows from lookups and drawn numbers. The period boxes call back on a
 * change; a list can answer with ReopenPeriodPlans, which runs the query again and then reapplies
 * the list's filter. The functions keep no state of their own: they work on the list, data set or
 * editor passed in.
 */
#include "training/widgets/trainingparts.h"

#include "core/autoid.h"
#include "core/clock.h"
#include "core/errorlog.h"
#include "core/utils.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/pubdicshow.h"
#include "training/training.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace kelvora {

int TrainingNodeDepth(const QTreeWidgetItem* node)
{
    int depth = 0;
    // A null node gives 0, the same as a root, so a caller that treats the two differently tests
    // for null first.
    for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

void SetTrainingQuickSearch(TFrm_BaseMaster& list, const QString& label,
                            const QString& pinyinColumn, const QString& nameColumn,
                            const QString& nameCaption)
{
    if (!label.isEmpty())
        if (auto* l = list.Pan_FasterSearch->findChild<QLabel*>())
            l->setText(label);
    list.RzRadioButton1->setToolTip(pinyinColumn);
    list.RzRadioButton2->setToolTip(nameColumn);
    if (!nameCaption.isEmpty())
        list.RzRadioButton2->setText(nameCaption);
    list.RzRadioButton3->hide();
}

PeriodBoxes AddPeriodBoxes(TFrm_BaseMaster& list, const std::function<void()>& changed)
{
    QWidget* panel = list.Pan_FasterSearch;
    // Hidden before the new boxes are made, so that the loop catches just the widgets already in
    // the panel.
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();
    // The cast is unchecked: the panel must have a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(panel->layout());
    PeriodBoxes boxes;
    boxes.year = new QComboBox(panel);
    boxes.year->setObjectName(QStringLiteral("RzComboBox1"));
    boxes.month = new QComboBox(panel);
    boxes.month->setObjectName(QStringLiteral("RzComboBox2"));
    const QDate today = Clock::today();
    boxes.year->addItems(TrainingYears(today.year()));
    for (int m = 1; m <= 12; ++m)
        boxes.month->addItem(QString::number(m));
    // Both presets are set before the signals are connected, so filling the boxes does not run
    // changed() while the list is still being built.
    boxes.year->setCurrentText(NowText(QStringLiteral("yyyy")));
    boxes.month->setCurrentText(NowText(QStringLiteral("m")));
    // Inserting from index 0 puts the four widgets ahead of the hidden ones, which stay in the
    // layout.
    int at = 0;
    layout->insertWidget(at++, new QLabel(QStringLiteral("培训年份："), panel));
    layout->insertWidget(at++, boxes.year);
    layout->insertWidget(at++, new QLabel(QStringLiteral("培训月份："), panel));
    layout->insertWidget(at++, boxes.month);
    QObject::connect(boxes.year, &QComboBox::currentIndexChanged, &list,
                     Guarded([changed] { changed(); }));
    QObject::connect(boxes.month, &QComboBox::currentIndexChanged, &list,
                     Guarded([changed] { changed(); }));
    return boxes;
}

bool ReopenPeriodPlans(TFrm_BaseMaster& list, DataSet& plans, const PeriodBoxes& period)
{
    try {
        QVariantList params;
        // The statement is built before the data set is closed, so a failure here leaves the old
        // plans open.
        const QString sql =
            PlanStatement(plans.connection(), period.yearValue(), period.monthValue(), params);
        plans.close();
        plans.setCommandText(sql, params);
        plans.open();
        QString unused;
        list.ApplyFilter(unused);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("检索培训计划"), e);
        ShowMessageBox(QStringLiteral("数据检索发生异常，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void FilterByNameNode(TFrm_BaseMaster& list, QTreeWidget* tree)
{
    DataFilter part;
    try {
        QTreeWidgetItem* node = tree->currentItem();
        // A root or no selection leaves part as a default filter, which replaces the earlier
        // node's condition.
        if (node && TrainingNodeDepth(node) == 1)
            part = DataFilter::compare(node->parent()->text(0), DataFilter::Op::Equal,
                                       node->text(0));
        // The node's condition has slot 1 to itself, so the list's other filter parts stay as they
        // are and still apply.
        list.FFilterParts[1] = part;
        QString unused;
        list.ApplyFilter(unused);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("按节点筛选"), e);
        list.FFilterParts[1] = DataFilter();
        list.applyFilterSafely();
    }
}

void PickCodeAndName(DataSet* dataSet, const QString& statement, const QString& searchColumn,
                     const QString& codeColumn, const QString& nameColumn)
{
    if (!dataSet || !dataSet->isEditing())
        return;
    try {
        QString result;
        QStringList values;
        PickFromSql(statement, {}, searchColumn, {codeColumn, nameColumn}, result, values);
        // A result other than "0" or a short row leaves both columns untouched, so code and name
        // change together.
        if (result != QLatin1String("0") || values.size() < 2)
            return;
        dataSet->setValue(codeColumn, values[0]);
        dataSet->setValue(nameColumn, values[1]);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("读取选择列表"), e);
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
    }
}

std::optional<QString> DrawTrainingNumber(TFrm_BaseMasterEdit& editor, const QString& kind,
                                          const QString& failureText, bool planExhausted)
{
    const QString number = editor.DrawNumber(kind);
    // DrawNumber reports failure in the number itself, as "-1" or "-2". Both are caught here so
    // that neither is stored as a number.
    if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
        ShowMessageBox(TrainingNumberFailureText(number, failureText, planExhausted));
        return std::nullopt;
    }
    return number;
}

} // namespace kelvora
