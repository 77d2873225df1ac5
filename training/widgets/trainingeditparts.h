#pragma once

#include "core/dataset.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"

#include <QGridLayout>
#include <QList>
#include <QPair>
#include <QStringList>

#include <utility>

namespace kelvora {

// What the training record editors share: their boxes made and named, laid
// out in label and box pairs two to a row with memos across the width,
// bound from a table of columns and chained in tab order, and the save that
// draws a new record's number.

// A control of class T in parent, named name.
template <class T> T* NamedControl(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// A memo of at most height pixels that passes the tab key on.
DbMemo* TrainingMemo(QWidget* parent, const char* name, int height);

// The number box "Edt_Number" of an editor whose numbers are drawn at the
// save: read-only, with the hint "保存时自动编号".
DbEdit* DrawnNumberBox(QWidget* parent);

// Lays out label and control pairs two to a row from row on; the labels
// named in required are blue. Returns the next free row.
int AddTrainingPairs(QGridLayout* grid, QWidget* box, const QList<QPair<QString, QWidget*>>& pairs,
                     const QStringList& required, int row = 0);

// A memo across the width with its label on top.
void AddTrainingMemo(QGridLayout* grid, QWidget* box, int row, const QString& label, DbMemo* memo);

// The two control columns of the grid take the width.
void StretchTrainingColumns(QGridLayout* grid);

// Sets the tab order to the order of the list.
void ChainTabOrder(const QList<QWidget*>& order);

// Binds each control to its column of the editor's data source.
void BindColumns(DataSource* source, const QList<std::pair<DataLink*, QString>>& links);

// The common part of the editors' saves: the required fields, then for a
// new record with a blank number the number of kind (false after the
// failure text was shown), then the pinyin code of the name column when a
// pinyin column is given.
bool PrepareTrainingSave(TFrm_BaseMasterEdit& editor, DataSet* ds, const QString& kind,
                         const QString& numberColumn, const QString& failureText,
                         const QString& nameColumn = {}, const QString& pinyinColumn = {});

} // namespace kelvora
