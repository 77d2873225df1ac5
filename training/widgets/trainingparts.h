#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/basemasteredit.h"

#include <QComboBox>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kelvora {

// What the training windows share: the quick-search set-up, the year and
// month boxes, the filter of a one-level name tree, the lookup buttons of
// the editors and the draw of a number.

// Depth of a tree node: 0 for a root.
int TrainingNodeDepth(const QTreeWidgetItem* node);

// The quick search over the pinyin and the name column; the third choice
// hidden. An empty label keeps the base's caption.
void SetTrainingQuickSearch(TFrm_BaseMaster& list, const QString& label,
                            const QString& pinyinColumn, const QString& nameColumn,
                            const QString& nameCaption = {});

// The year ("培训年份：", 2009 to the current year) and
// month ("培训月份：", 1 to 12) boxes in the quick-search panel, in place of
// its text search, preset to today; changed() runs when either changes.
struct PeriodBoxes
{
    QComboBox* year = nullptr;
    QComboBox* month = nullptr;
    int yearValue() const { return year->currentText().toInt(); }
    int monthValue() const { return month->currentText().toInt(); }
};
PeriodBoxes AddPeriodBoxes(TFrm_BaseMaster& list, const std::function<void()>& changed);

// Re-opens plans with the plans starting in the boxes' year and month and
// applies the list's filter again; false after a failure, which it reports
// as "数据检索发生异常，请重新启动软件后重试！".
bool ReopenPeriodPlans(TFrm_BaseMaster& list, DataSet& plans, const PeriodBoxes& period);

// A click on a one-level name tree: a child filters the list by the root's
// caption (the column) equal to the child's caption, the root clears it.
void FilterByNameNode(TFrm_BaseMaster& list, QTreeWidget* tree);

// The lookup button of an editor: picks a row of the statement (searching
// searchColumn) and writes its code and name into the two columns of the
// row being edited. Nothing while the row is not being edited; a failure
// says "获取数据失败，请重试！".
void PickCodeAndName(DataSet* dataSet, const QString& statement, const QString& searchColumn,
                     const QString& codeColumn, const QString& nameColumn);

// Draws a number of the kind for the editor's new record (its DrawNumber):
// the number, or nothing after the failure text was shown.
std::optional<QString> DrawTrainingNumber(TFrm_BaseMasterEdit& editor, const QString& kind,
                                          const QString& failureText, bool planExhausted = false);

// Opens a record editor of class T as ShowRecordEditor does, after
// prepare(editor) ran (a preset from the list's tree, the plan a course
// belongs to).
template <class T>
QString ShowTrainingEditor(QDialog* list, const QString& caption, DataSet* dataSet,
                           const QStringList& required, bool adding,
                           const std::function<void(T&)>& prepare, int editType = 0)
{
    std::unique_ptr<T> editor;
    try {
        editor = CreateForm<T>();
        if (prepare)
            prepare(*editor);
    } catch (const std::exception&) {
        editor.reset();
    }
    return ShowRecordEditorImpl(std::unique_ptr<TFrm_BaseMasterEdit>(editor.release()), list,
                                caption, editType, dataSet, required, adding);
}

} // namespace kelvora
