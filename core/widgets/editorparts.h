#pragma once

#include "core/dataset.h"

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QToolButton>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QLabel;

namespace kelvora {

// The symbols of the keypad, in the order of its buttons.
const QStringList& SymbolKeypadCaptions();

// The symbol keypad of the editors: a narrow column of flat buttons that do
// not take the focus, so the text box keeps its caret.
QFrame* BuildSymbolKeypad(QWidget* parent, const std::function<void(const QString&)>& onClick,
                          QList<QToolButton*>* buttons);

// Inserts the symbol at the caret of the window's focused bound text box
// (one line or rich text); the caret stays before the symbol.
void InsertSymbolAtFocus(QWidget* window, const QString& symbol);

// Whether the editor may move towards the start (or the end) of the
// records: says so at the first or last record, else asks confirm.
bool RecordMoveAllowed(const DataSet* dataSet, bool towardsStart,
                       const std::function<bool()>& confirm);

enum class RecordMove
{
    First,
    Prior,
    Next,
    Last
};

// The record navigation of the editors: at the first (or last) record says
// so, else moves when confirm allows (it offers to save the pending change).
// False when the record did not change.
bool MoveRecord(DataSet* dataSet, RecordMove move, const std::function<bool()>& confirm);

// The command keys of the dialogs and editors. Enter moves to the next
// control (Ctrl+Enter is left to multi-line boxes for a line break); Esc
// runs escape; F3 and F5 focus and click "保存新增 F3" and "确定 F5" when
// the window shows them and they are enabled. A button left out is a key
// the window does not take.
struct DialogKeys
{
    std::function<void()> escape;
    QAbstractButton* saveApp = nullptr; // F3
    QAbstractButton* ok = nullptr;      // F5
};

// Handles a key of the window by those rules; true when the key is used up.
bool HandleDialogKey(QWidget* window, const QKeyEvent* event, const DialogKeys& keys);

// The label of a bound control: its buddy, else the label left of it in its
// layout (or left of the layout row that holds it); null when there is none.
QLabel* LabelOfControl(QWidget* control);

// Writes the labels of the window's controls bound to the required fields
// (names without case) in blue, as the editors' header "蓝色字体标注为必填
// 信息" says, and makes each label the buddy of its control; the other
// labels the marking made blue before turn back.
void MarkRequiredLabels(QWidget* window, const QStringList& requiredFields);

} // namespace kelvora
