#include "core/widgets/editorparts.h"

#include "core/messages.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbcontrols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <typeinfo>

namespace kelvora {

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
        QObject::connect(b, &QToolButton::clicked, keypad,
                         [onClick, caption] { onClick(caption); });
        column->addWidget(b);
        if (buttons)
            *buttons << b;
    }
    column->addStretch(1);
    return keypad;
}

void InsertSymbolAtFocus(QWidget* window, const QString& symbol)
{
    QWidget* active = QApplication::focusWidget();
    if (!active || active->window() != window)
        return;
    if (typeid(*active) == typeid(DbEdit)) {
        auto* edit = static_cast<DbEdit*>(active);
        const int pos = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        QString text = edit->text();
        text.insert(pos, symbol);
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
        edit->setCursorPosition(pos);
    } else if (typeid(*active) == typeid(DbRichEdit)) {
        auto* edit = static_cast<DbRichEdit*>(active);
        QTextCursor c = edit->textCursor();
        const int pos = c.selectionStart();
        c.setPosition(pos);
        c.insertText(symbol);
        c.setPosition(pos);
        edit->setTextCursor(c);
    }
}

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
    auto clickIfShown = [window](QAbstractButton* b) {
        if (!b)
            return false;
        // A hidden or disabled button is neither focused nor clicked, but
        // its key is still the window's.
        if (b->isVisibleTo(window) && b->isEnabled()) {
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

} // namespace kelvora
