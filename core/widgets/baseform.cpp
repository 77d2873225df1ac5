/*
 * Supplies the look, key handling and closing path that the program's dialogs share. FormCreate
 * runs one styling pass, which stores a set of behaviour bits on a control and installs the styler
 * as its event filter. A key press meets the window's application-wide filter first and is offered
 * to FormKeyDown; the control's own filter sees it when that returns false. Closing by a close
 * event or through done() asks the same question and runs the same FormClose, with m_closing
 * keeping that from happening twice. Ending the program marks the top-level windows before it
 * closes them, so that they skip the question.
 */
#include "core/widgets/baseform.h"

#include "core/settings.h"
#include "core/widgets/application.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/gridutils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

#include <typeinfo>

namespace kelvora {

QFont DefaultFormFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("WenQuanYi Micro Hei")});
    f.setPointSize(9);
    return f;
}

namespace {

// Name of the dynamic property that EndProgram sets and ProgramEnding reads; both must use the
// same text.
const char* const EndingProperty = "kelvoraProgramEnding";

} // namespace

void UseOwnWindowCaptions()
{
    QGuiApplication::setApplicationDisplayName(QString());
}

// Works in two passes: the top-level widgets are marked before the first one is closed, so a
// window that closes as a result of another one closing skips its question too.
void EndProgram()
{
    // A QPointer turns null when its widget is destroyed, so the second pass can skip windows that
    // went away during the first closings.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->setProperty(EndingProperty, true);
        windows << w;
    }
    // Closing one window may free another.
    for (const QPointer<QWidget>& w : std::as_const(windows))
        if (w && w->isVisible())
            w->close();
    QCoreApplication::quit();
}

bool ProgramEnding(const QWidget* window)
{
    // The mark sits on the top-level window, so a child control may be passed as well. A window
    // without the mark gives an invalid QVariant, which reads as false.
    return window && window->window()->property(EndingProperty).toBool();
}

void FocusNextControl(QWidget* window)
{
    QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != window)
        return;
    // Controls made of several widgets move on from their last part.
    QWidget* next = w->nextInFocusChain();
    // The focus chain is a ring, so the walk ends at w when nothing else qualifies. Ancestors of w
    // are passed over because a control made of several widgets would otherwise take the focus
    // back from its own inner part.
    while (next && next != w &&
           (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(window) ||
            !next->isEnabled() || next->window() != window || next->isAncestorOf(w)))
        next = next->nextInFocusChain();
    // The Tab reason makes the target behave as if Tab had been pressed; a line edit, for example,
    // selects its text.
    if (next && next != w)
        next->setFocus(Qt::TabFocusReason);
}

// ---- row numbers -----------------------------------------------------------

namespace {

// The hexadecimal form lists blue, green and red: F7 is 247 blue, C9 is 201 green and AE is 174
// red, the reverse of the argument order here.
const QColor FrameColor(174, 201, 247); // $F7C9AE

// Draws the record number in column 0 when that column is the grid's own
// "序号" column; a grid whose first column shows a value keeps its text.
class RowNumberDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (index.column() != 0 ||
            index.model()->headerData(0, Qt::Horizontal).toString() != QStringLiteral("序号")) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyledItemDelegate::paint(painter, opt, index);
        if (index.model()->rowCount() <= 0)
            return;
        // The painter is shared with the other cells of the view, so the clip and the bold font
        // must be undone afterwards. The clip cuts a number that is wider than its column at the
        // cell's edge.
        painter->save();
        painter->setClipRect(option.rect);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        // Rows count from 0 and records from 1, so the row with index 0 is numbered 1.
        painter->drawText(option.rect.adjusted(3, 2, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::number(index.row() + 1));
        painter->restore();
    }
};

// The pass matches a control's own class only: a subclass keeps its look.
template <class T> bool isExactly(const QObject* o)
{
    // typeid looks at the object's run-time class. A qobject_cast to QDateTimeEdit would also
    // accept a QDateEdit; here each class has to be named by itself.
    return typeid(*o) == typeid(T);
}

// Leaves two marks on the widget and draws nothing itself.
void frame(QWidget* w)
{
    w->setProperty("kelvoraFramed", true);
    w->setProperty("kelvoraFrameColor", FrameColor);
}

void inputMethod(QWidget* w)
{
    // The chosen input method's name is kept with the control; switching
    // input methods is left to the desktop on this platform.
    if (DefaultImeName != QLatin1String("-1"))
        w->setProperty("kelvoraImeName", DefaultImeName);
}

// Bits that are added up in the control's "kelvoraBehaviour" property, so each value must be a
// power of two. A lookup box gets 1 + 2 + 8 = 11, a rich text box 1 + 4 = 5.
enum Behaviour
{
    SwallowEnter = 1,
    // Drops printable characters and input-method text; on a DbButtonEdit it also drops Backspace
    // and Delete.
    SwallowTyping = 2,
    LineBreakOnCtrlEnter = 4,
    // Double click and Ctrl+F run the box's button. The filter casts such a control to
    // DbButtonEdit without a check, so this bit must not be given to another class.
    LookupKeys = 8,
};

} // namespace

void StyleGrid(QTableView* grid)
{
    grid->setFrameShape(QFrame::StyledPanel);
    QPalette p = grid->palette();
    p.setColor(QPalette::AlternateBase, GridOddRowColor);
    grid->setPalette(p);
    grid->setAlternatingRowColors(true);
    grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; }")
            .arg(GridFixedColor.name()));
    grid->setProperty("kelvoraFixedColor", GridFixedColor);
    grid->setFont(DefaultFormFont());
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves from cell to cell inside the grid instead of leaving it.
    grid->setTabKeyNavigation(true);
    grid->verticalHeader()->setVisible(false);
    // Must follow setFont, since the height is taken from the grid's font: a font 17 pixels high
    // gives rows of 21, one of 10 gives the minimum of 16.
    grid->verticalHeader()->setDefaultSectionSize(std::max(16, grid->fontMetrics().height() + 4));
    // The view does not take ownership of a delegate; the grid as parent is what frees it.
    grid->setItemDelegateForColumn(0, new RowNumberDelegate(grid));
    grid->setProperty("kelvoraStyled", true);
}

// ---- restyling --------------------------------------------------------------

TComRaizeStyle::TComRaizeStyle(TFrm_BaseForm* form) : QObject(nullptr), m_form(form) {}

// Visits the controls that exist at this moment, at any depth; one created later gets neither look
// nor key handling. The branches compare exact classes, so a control matches at most one of them,
// and one that collects no behaviour bits gets no event filter.
void TComRaizeStyle::ApplyFormStyle()
{
    const QString lookupHint = QStringLiteral("双击、Ctrl+F、单击旁边的查找按钮，可以进行选择输入");
    for (QWidget* w : m_form->findChildren<QWidget*>()) {
        int behaviour = 0;
        if (isExactly<QTableView>(w)) {
            StyleGrid(static_cast<QTableView*>(w));
        } else if (isExactly<QPushButton>(w)) {
            // Enter moves between controls; no button is pressed by it.
            static_cast<QPushButton*>(w)->setAutoDefault(false);
            static_cast<QPushButton*>(w)->setDefault(false);
        } else if (isExactly<QTabWidget>(w)) {
            w->setProperty("kelvoraShowHint", true);
        } else if (isExactly<DbRichEdit>(w) || isExactly<QTextEdit>(w)) {
            frame(w);
            w->setToolTip(QStringLiteral("Ctrl+回车 实现换行"));
            inputMethod(w);
            behaviour = SwallowEnter | LineBreakOnCtrlEnter;
        } else if (isExactly<DbMemo>(w) || isExactly<QPlainTextEdit>(w)) {
            frame(w);
            inputMethod(w);
            // Plain Enter is swallowed here too, although SwallowEnter is not set: eventFilter
            // tests both bits for it.
            behaviour = LineBreakOnCtrlEnter;
        } else if (isExactly<QListWidget>(w)) {
            frame(w);
            w->setToolTip(QStringLiteral("双击选择"));
        } else if (isExactly<DbDateEdit>(w)) {
            frame(w);
            auto* d = static_cast<DbDateEdit*>(w);
            w->setToolTip(d->showCheckBox() ? QStringLiteral("选择复选框可以选择是否输入")
                                            : QString());
            behaviour = SwallowEnter;
        } else if (isExactly<QDateEdit>(w) || isExactly<QDateTimeEdit>(w)) {
            frame(w);
            w->setToolTip(QString());
            behaviour = SwallowEnter;
        } else if (isExactly<DbEdit>(w) || isExactly<QLineEdit>(w) || isExactly<QSpinBox>(w) ||
                   isExactly<DbSpinEdit>(w) || isExactly<QDoubleSpinBox>(w) ||
                   isExactly<DbCurrencyEdit>(w)) {
            // Line edits that are parts of other controls keep their look.
            if (isExactly<QLineEdit>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;
            if (isExactly<QLineEdit>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            frame(w);
            inputMethod(w);
            behaviour = SwallowEnter;
        } else if (isExactly<DbButtonEdit>(w)) {
            frame(w);
            w->setToolTip(lookupHint);
            inputMethod(w);
            // Goes together with SwallowTyping below; AllowTyping has to lift both.
            static_cast<DbButtonEdit*>(w)->setPickOnly(true);
            behaviour = SwallowEnter | SwallowTyping | LookupKeys;
        } else if (isExactly<DbComboBox>(w) || isExactly<QComboBox>(w)) {
            auto* c = static_cast<QComboBox*>(w);
            // The lists of bound combo boxes are filled at run time: a fixed
            // list the window gave stays, anything else goes.
            if (isExactly<DbComboBox>(w))
                static_cast<DbComboBox*>(w)->resetItems();
            frame(w);
            c->setEditable(false);
            w->setToolTip(QStringLiteral("按 ALT+方向键进行选择"));
            inputMethod(w);
            behaviour = SwallowEnter | SwallowTyping;
        }
        if (behaviour) {
            // Kept on the control rather than in the styler, so that AllowTyping can change it
            // later and the filter reads the current value at each event.
            w->setProperty("kelvoraBehaviour", behaviour);
            w->installEventFilter(this);
        }
    }
}

// Clears one bit and keeps the others: a lookup box goes from 11 to 9, so Enter, double click and
// Ctrl+F work as before. Call it after ApplyFormStyle, which would write the full set again.
void TComRaizeStyle::AllowTyping(QWidget* control)
{
    const int behaviour = control->property("kelvoraBehaviour").toInt();
    control->setProperty("kelvoraBehaviour", behaviour & ~SwallowTyping);
    if (auto* edit = qobject_cast<DbButtonEdit*>(control))
        edit->setPickOnly(false);
}

// Returning true ends the event here, so the control does not see it. The order of the tests
// matters, because one key can match several of them.
bool TComRaizeStyle::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    const int behaviour = w->property("kelvoraBehaviour").toInt();
    if (event->type() == QEvent::MouseButtonDblClick && (behaviour & LookupKeys)) {
        static_cast<DbButtonEdit*>(w)->runButtonClick();
        return true;
    }
    // Text composed by an input method is typing too: it neither fills a
    // lookup box nor chooses in a drop-down list.
    if (event->type() == QEvent::InputMethod && (behaviour & SwallowTyping)) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Has to come before the next test, which would swallow this Enter as well.
    if (enter && (behaviour & LineBreakOnCtrlEnter) && (key->modifiers() & Qt::ControlModifier)) {
        // textCursor() returns a copy, but inserting through the copy changes the document that
        // the editor shows.
        if (auto* rich = qobject_cast<QTextEdit*>(w))
            rich->textCursor().insertBlock();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            plain->textCursor().insertBlock();
        return true;
    }
    if (enter && (behaviour & (SwallowEnter | LineBreakOnCtrlEnter)))
        return true; // the window has already moved the focus on
    if ((behaviour & LookupKeys) && key->key() == Qt::Key_F &&
        (key->modifiers() & Qt::ControlModifier)) {
        static_cast<DbButtonEdit*>(w)->runButtonClick();
        return true;
    }
    // Stops letters, digits and spaces. Arrow keys carry no text and pass, and so do Ctrl and Alt
    // combinations such as Ctrl+C.
    if ((behaviour & SwallowTyping) && !key->text().isEmpty() && key->text()[0].isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return true;
    // The text of these two keys is not printable, so the test above lets them through; without
    // this a pick-only box could be emptied from the keyboard.
    if ((behaviour & SwallowTyping) && qobject_cast<DbButtonEdit*>(w) &&
        (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete))
        return true;
    return false;
}

// ---- root window ---------------------------------------------------------------

TFrm_BaseForm::TFrm_BaseForm(QWidget* parent) : QDialog(parent)
{
    resize(696, 480);
    setFont(DefaultFormFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TFrm_BaseForm::~TFrm_BaseForm()
{
    // FormCreate put this filter on the application. If it never ran, Qt ignores the removal.
    qApp->removeEventFilter(this);
}

void TFrm_BaseForm::FormCreate()
{
    // Both CreateForm and showEvent may call this; a second pass would style the controls again
    // and install the filters anew.
    if (m_created)
        return;
    m_created = true;
    FStyle = std::make_unique<TComRaizeStyle>(this);
    FStyle->ApplyFormStyle();
    // The window sees every key of its controls first.
    qApp->installEventFilter(this);
}

void TFrm_BaseForm::FormShow()
{
    // Centres on the window's own screen: on a 1920 by 1080 screen a 696 by 480 window lands 612
    // right and 300 below the screen's corner. Without a screen the position stays as it is.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect r = screen->geometry();
    move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
}

void TFrm_BaseForm::FormClose() {}

bool TFrm_BaseForm::FormKeyDown(QKeyEvent*)
{
    return false;
}

void TFrm_BaseForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window that was not made by CreateForm gets its second creation step here, before
    // FormShow.
    if (!m_created)
        FormCreate();
    // A window that was closed and is shown again must be able to close again.
    m_closing = false;
    FormShow();
}

void TFrm_BaseForm::Close()
{
    // Goes through done(), so the closing question applies here as well.
    done(result());
}

void TFrm_BaseForm::done(int r)
{
    if (m_closing)
        return;
    // A refusal leaves the window open and the dialog's result unset.
    if (!ProgramEnding(this) && !FormCloseQuery())
        return;
    m_closing = true;
    // Runs before QDialog::done, so the window has done its own closing work when the modal run
    // ends.
    FormClose();
    QDialog::done(r);
}

void TFrm_BaseForm::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!ProgramEnding(this) && !FormCloseQuery()) {
        // Ignoring the close event is what tells Qt to keep the window open.
        event->ignore();
        return;
    }
    event->accept();
    m_closing = true;
    FormClose();
    QDialog::closeEvent(event);
}

bool TFrm_BaseForm::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and so receives events of objects in other windows too;
    // the cheapest test comes first.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return false;
    // A key reaches the focused widget first through its parents' chain; take
    // it once, at the widget that has the focus (or the window itself).
    if (w != this && w != QApplication::focusWidget())
        return false;
    // A key's command answers its own failure here, at its handler, like
    // a command run from a button; a failed key is taken as handled.
    bool handled = true;
    RunGuarded([&] { handled = FormKeyDown(static_cast<QKeyEvent*>(event)); },
               QStringLiteral("key of ") + QString::fromLatin1(metaObject()->className()));
    return handled;
}

} // namespace kelvora
