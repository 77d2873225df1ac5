/*
 * Provides the behaviour the editor windows share: the symbol keypad, moving between records, the
 * command keys and the blue labels of required fields. The functions keep no state between calls
 * apart from a constant caption list and a property set on marked labels; they work on the window,
 * dataset and callbacks passed in. Record moves check the ends of the data first, then ask the
 * caller's confirm, and only then move the dataset. Label marking finds the bound controls, looks
 * up a label for each through buddies and layouts, and restyles the labels in a second pass.
 */
#include "core/widgets/editorparts.h"

#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbcontrols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <typeinfo>

namespace kelvora {

// The position in the list gives the button its name, SpeedButton1 to SpeedButton21, so inserting
// a caption in the middle renames the buttons after it. ℃ stands at positions 1 and 10, so a
// caption alone does not identify a button.
const QStringList& SymbolKeypadCaptions()
{
    static const QStringList captions = {
        QStringLiteral("℃"),  QStringLiteral("±"), QStringLiteral("×"), QStringLiteral("＇"),
        QStringLiteral("＂"), QStringLiteral("≤"), QStringLiteral("≥"), QStringLiteral("△"),
        QStringLiteral("‰"),  QStringLiteral("℃"), QStringLiteral("℉"), QStringLiteral("α"),
        QStringLiteral("β"),  QStringLiteral("γ"), QStringLiteral("Ω"), QStringLiteral("μ"),
        QStringLiteral("～"), QStringLiteral("∑"), QStringLiteral("°"), QStringLiteral("·"),
        QStringLiteral("Φ")};
    return captions;
}

QFrame* BuildSymbolKeypad(QWidget* parent, const std::function<void(const QString&)>& onClick,
                          QList<QToolButton*>* buttons)
{
    auto* keypad = new QFrame(parent);
    keypad->setObjectName(QStringLiteral("RzPanel5"));
    keypad->setFixedWidth(28);
    auto* column = new QVBoxLayout(keypad);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(1);
    int n = 1;
    for (const QString& caption : SymbolKeypadCaptions()) {
        auto* b = new QToolButton(keypad);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(n++));
        b->setText(caption);
        b->setFixedSize(20, 19);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The lambda holds its own copies of onClick and the caption, since both references are
        // gone by the time a button is clicked. With keypad as the context object, the connection
        // ends when the keypad is destroyed.
        QObject::connect(b, &QToolButton::clicked, keypad,
                         Guarded([onClick, caption] { onClick(caption); }));
        column->addWidget(b);
        // The list is optional and is appended to, not cleared first.
        if (buttons)
            *buttons << b;
    }
    column->addStretch(1);
    return keypad;
}

// Works from the application's focus, which is why the keypad buttons must not take it. Focus in
// another window, or on a control other than the two exact types below, leaves everything
// unchanged.
void InsertSymbolAtFocus(QWidget* window, const QString& symbol)
{
    QWidget* active = QApplication::focusWidget();
    if (!active || active->window() != window)
        return;
    // typeid matches the exact class, so a control derived from DbEdit does not receive symbols.
    if (typeid(*active) == typeid(DbEdit)) {
        auto* edit = static_cast<DbEdit*>(active);
        // Selected text is kept: the symbol goes in front of the selection instead of replacing
        // it.
        const int pos = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        QString text = edit->text();
        text.insert(pos, symbol);
        edit->setText(text);
        // setText() does not emit textEdited, so it is emitted by hand to make the change look
        // typed to whoever listens for user edits.
        Q_EMIT edit->textEdited(text);
        // setText() leaves the caret at the end, so it is put back. With "25" and the caret at 2,
        // inserting ℃ gives "25℃" with the caret still at 2, and a following ± gives "25±℃".
        edit->setCursorPosition(pos);
    } else if (typeid(*active) == typeid(DbRichEdit)) {
        auto* edit = static_cast<DbRichEdit*>(active);
        QTextCursor c = edit->textCursor();
        const int pos = c.selectionStart();
        // Moving the cursor drops its selection; otherwise insertText() would replace the selected
        // text.
        c.setPosition(pos);
        c.insertText(symbol);
        c.setPosition(pos);
        edit->setTextCursor(c);
    }
}

// confirm runs last, so the user is not asked about pending changes when there is nowhere to go.
// At record 5 of 5, Next and Last show the message while First and Prior go on to confirm. confirm
// must hold a function, because calling an empty std::function throws.
bool RecordMoveAllowed(const DataSet* dataSet, bool towardsStart,
                       const std::function<bool()>& confirm)
{
    if (!dataSet)
        return false;
    if (towardsStart && dataSet->recNo() <= 1) {
        ShowMessageBox(QStringLiteral("已经是第一条记录！"));
        return false;
    }
    if (!towardsStart && dataSet->recNo() >= dataSet->recordCount()) {
        ShowMessageBox(QStringLiteral("已经是最后一条记录！"));
        return false;
    }
    return confirm();
}

bool MoveRecord(DataSet* dataSet, RecordMove move, const std::function<bool()>& confirm)
{
    const bool towardsStart = move == RecordMove::First || move == RecordMove::Prior;
    if (!RecordMoveAllowed(dataSet, towardsStart, confirm))
        return false;
    // Read after confirm has run, since confirm may save the record and so change its position;
    // the comparison below should cover only the move itself.
    const int before = dataSet->recNo();
    switch (move) {
    case RecordMove::First:
        dataSet->first();
        break;
    case RecordMove::Prior:
        dataSet->prior();
        break;
    case RecordMove::Next:
        dataSet->next();
        break;
    case RecordMove::Last:
        dataSet->last();
        break;
    }
    return dataSet->recNo() != before;
}

bool HandleDialogKey(QWidget* window, const QKeyEvent* event, const DialogKeys& keys)
{
    // A null button returns false, leaving the key to others, while a hidden or disabled one
    // returns true and so uses the key up.
    auto clickIfShown = [window](QAbstractButton* b) {
        if (!b)
            return false;
        // A hidden or disabled button is neither focused nor clicked, but
        // its key is still the window's.
        if (b->isVisibleTo(window) && b->isEnabled()) {
            // In the active window, taking the focus first lets the control being edited handle
            // its focus loss before the button's handler runs. The click may close the window, so
            // nothing after it uses the button or the window.
            b->setFocus();
            b->click();
        }
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & Qt::ControlModifier)
            return false;
        FocusNextControl(window);
        return true;
    case Qt::Key_Escape:
        if (!keys.escape)
            return false;
        keys.escape();
        return true;
    case Qt::Key_F3:
        return clickIfShown(keys.saveApp);
    case Qt::Key_F5:
        return clickIfShown(keys.ok);
    default:
        return false;
    }
}

namespace {

// The layout that holds item directly, searched from layout down.
QLayout* HolderOf(QLayout* layout, QLayoutItem* item)
{
    if (!layout)
        return nullptr;
    // A nested layout is itself a layout item, so item can be either a widget's item or a whole
    // sub-layout. The search goes through nested layouts but not into layouts that belong to child
    // widgets.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* child = layout->itemAt(i);
        if (child == item)
            return layout;
        if (QLayout* found = HolderOf(child->layout(), item))
            return found;
    }
    return nullptr;
}

QLayoutItem* ItemOfWidget(QLayout* layout, QWidget* widget)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* child = layout->itemAt(i);
        if (child->widget() == widget)
            return child;
        if (QLayoutItem* found = ItemOfWidget(child->layout(), widget))
            return found;
    }
    return nullptr;
}

// The label just left of item in holder, if any.
QLabel* LabelLeftOf(QLayout* holder, QLayoutItem* item)
{
    const int index = holder->indexOf(item);
    if (index < 0)
        return nullptr;
    QWidget* left = nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(holder)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        // Column 0 has nothing to its left. An item at row 2, column 3 is checked against the cell
        // at row 2, column 2.
        if (column > 0)
            if (QLayoutItem* cell = grid->itemAtPosition(row, column - 1))
                left = cell->widget();
    } else if (auto* form = qobject_cast<QFormLayout*>(holder)) {
        int row = 0;
        QFormLayout::ItemRole role;
        form->getItemPosition(index, &row, &role);
        if (role == QFormLayout::FieldRole)
            if (QLayoutItem* cell = form->itemAt(row, QFormLayout::LabelRole))
                left = cell->widget();
    } else if (qobject_cast<QBoxLayout*>(holder) && index > 0) {
        left = holder->itemAt(index - 1)->widget();
    }
    // A spacer or nested layout on the left leaves the pointer null, and the cast then gives null
    // as well.
    return qobject_cast<QLabel*>(left);
}

} // namespace

// A buddy wins over position. Otherwise the search climbs: with a label in grid cell (0,0) and a
// box holding an edit and a button in cell (0,1), the edit is first in its box, so the box is
// looked up in the grid and the label is found. The button is second, with the edit before it, so
// it gets null.
QLabel* LabelOfControl(QWidget* control)
{
    QWidget* window = control->window();
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label;
    QWidget* parent = control->parentWidget();
    if (!parent)
        return nullptr;
    QLayout* top = parent->layout();
    QLayoutItem* item = ItemOfWidget(top, control);
    // Up through the layouts that hold the control, as long as it is their
    // first item: the label stands left of the outermost one.
    while (item) {
        QLayout* holder = HolderOf(top, item);
        if (!holder)
            return nullptr;
        if (QLabel* label = LabelLeftOf(holder, item))
            return label;
        // Climbing on is right only from the first place in a box; further along, the outer label
        // would belong to an earlier control. The parent's own layout is the last level tried.
        if (!qobject_cast<QBoxLayout*>(holder) || holder->indexOf(item) > 0 || holder == top)
            return nullptr;
        item = holder;
    }
    return nullptr;
}

// Can be called again with a changed field list. The first pass collects all required labels
// before any is restyled, so a label is turned back only when none of its controls is required. An
// empty list turns back the labels marked earlier.
void MarkRequiredLabels(QWidget* window, const QStringList& requiredFields)
{
    static const char* const Marked = "kelvoraRequiredLabel";
    static const QString Blue = QStringLiteral("color: blue;");
    QSet<QLabel*> required;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // DataLink is not a base of QWidget, so a cross cast is needed to pick out the bound
        // controls.
        auto* link = dynamic_cast<DataLink*>(w);
        if (!link || !requiredFields.contains(link->dataField(), Qt::CaseInsensitive))
            continue;
        QLabel* label = LabelOfControl(w);
        if (!label)
            continue;
        // A buddy that is already set is kept.
        if (!label->buddy())
            label->setBuddy(w);
        required.insert(label);
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const bool marked = label->property(Marked).toBool();
        // Labels that are blue by their own style sheet are neither changed nor marked, so a later
        // call does not strip their colour. The frame's Label_NotNull is such a label.
        if (required.contains(label) && !marked && !label->styleSheet().contains(Blue)) {
            label->setStyleSheet(label->styleSheet() + Blue);
            label->setProperty(Marked, true);
        } else if (!required.contains(label) && marked) {
            // Marking had appended exactly this text, so removing it restores the former sheet:
            // "font-weight: bold;color: blue;" becomes "font-weight: bold;" again.
            label->setStyleSheet(label->styleSheet().remove(Blue));
            label->setProperty(Marked, false);
        }
    }
}

} // namespace kelvora
