#pragma once

#include "core/dataset.h"
#include "core/widgets/basemaster.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QMap>

#include <functional>

namespace kelvora {

// The base of the calibration, certificate, repair and loan lists: the
// records of a year and month of one date (and, where the list has them, of
// the ticked state) within the operator's scope. The row above the grid
// holds the year and month boxes and the state buttons; changing any of
// them re-opens the list on its statement. Add and modify run the list's
// editor (SetEditor): add on instruments picked first, modify as a batch
// edit of the chosen rows. A list keeps its own texts, its statement, its
// checks and its deletes.
class TFrm_InstrumentWorkflowList : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    // The list's statement of the state index (0 without state buttons),
    // the year and the month (0: the whole year).
    using StatementRoutine = QString (*)(const QSqlDatabase& db, int stateIndex, int year,
                                         int month, QVariantList& params);

    // The row above the grid: kind + "年份：" and kind + "月份：", then one
    // radio button per state (none: no state buttons). The instruments are
    // classified on 计量器具分类层次编号.
    TFrm_InstrumentWorkflowList(const QString& kind, const QStringList& states,
                                StatementRoutine statement, QWidget* parent = nullptr);
    // The year box's items: ListYears unless the list says otherwise.
    virtual QStringList YearItems(const QSqlDatabase& db, int currentYear) const;

    // Re-opens the list on the ticked state and the two boxes; false after
    // a failure, which it reports.
    bool RzComboBox1Change();

    // Add and modify through the editor given to SetEditor. Modify first
    // asks MayEditChosen.
    void bbAddClick();
    void bbEditClick();
    virtual void bbBatchDeleteClick() = 0;

    DataSet ADS_Records;
    QComboBox* RzComboBox1;
    QComboBox* RzComboBox2;
    QButtonGroup* RG_State = nullptr;

    // The editors' show routine (ShowItemMeasureEdit and its kin).
    using EditorRoutine = QString (*)(QDialog* owner, const QStringList& requiredFields,
                                      DBGridEh* sourceGrid, bool fromSelection, bool batch,
                                      bool append, int editType, const QString& caption,
                                      DataSet* dataSet);

protected:
    // The tools of a list with an editor: add and modify (captioned addText
    // and editText) run editor with the required fields under addCaption and
    // editCaption; "器具详情", "删除", "批量删除" and "显示全部" show, copy-add
    // does not.
    void SetEditor(EditorRoutine editor, const QString& addText, const QString& editText,
                   const QString& addCaption, const QString& editCaption,
                   const QStringList& requiredFields = {});
    // Whether the chosen rows may be modified together; says why not.
    virtual bool MayEditChosen() { return true; }

    // The rows chosen in the grid; none shows noneText.
    QList<int> ChosenRows(const QString& noneText) const;
    // Whether any of rows holds value in column.
    bool AnyRowHolds(const QList<int>& rows, const QString& column, const QString& value) const;
    // The keys of rows, in key column key.
    QVariantList KeysOf(const QList<int>& rows, const QString& key) const;
    // The batch delete of one row or several: none chosen shows noneText,
    // one is deleted as the current row (bbDelClick), several after
    // question answered Yes go to deleteChosen with their keys.
    void DeleteOneOrSeveral(const QString& noneText, const QString& key,
                            const std::function<bool()>& question,
                            const std::function<void(const QVariantList&)>& deleteChosen);
    // Runs deletes in one savepoint. A refusal shows its text, any other
    // failure failedText (DeleteFailedText when empty); either undoes all of
    // them, reloads the list and gives false.
    bool DeleteInSavepoint(const std::function<void()>& deletes,
                           const QString& failedText = QString());

    // The other-attribute tree: the dictionary's values of items, and the
    // instrument kinds.
    void LoadDictionaryAttributeTree(const QStringList& items);
    // Filters on the tree's current node; its parent's text names the
    // column, or columns maps it to the list's own.
    void PickAttributeNode(const QMap<QString, QString>& columns = {});

public:
    // The period boxes set to today's year and month without re-querying,
    // the list opened on the first state and made the window's main one:
    // the show routine's step.
    void OpenCurrentPeriod();

    static QString DeleteFailedText();

private:
    StatementRoutine FStatement;
    EditorRoutine FEditor = nullptr;
    QString FAddCaption;
    QString FEditCaption;
    QStringList FEditorFields;
};

// The show routine of a workflow list T under caption.
template <class T>
QString ShowWorkflowList(const QString& caption)
{
    return ShowListWindow<T>(caption, 2, 1, [](T& w) { w.OpenCurrentPeriod(); });
}

} // namespace kelvora
