/*
 * Ties Qt input widgets to fields of a DataSet, carrying values both ways. bind() names the field
 * and the data set, directly or through a DataSource, and attach() subscribes to its signals;
 * scrolling, state and field changes then lead to refresh(), which hands the field's value to the
 * control's showValue(). Edits travel back through store() into the data set. Both directions set
 * m_updating, so that showing a value is not taken for an edit and storing one does not redraw the
 * text being typed. A value refused while the control has focus is kept back, and storePending()
 * tries it again when editing finishes or before a post, which it can abort.
 */
#include "core/widgets/dbcontrols.h"

#include "core/bast.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/richtext.h"
#include "core/widgets/application.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLocale>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTimer>
#include <QStyle>

#include <algorithm>

#include <cmath>

namespace kelvora {

// ---- DataSource ---------------------------------------------------------

DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::setDataSet(DataSet* dataSet)
{
    // Setting the same data set again emits nothing, so bound controls keep their connections and
    // any kept-back text.
    if (m_dataSet == dataSet)
        return;
    // Assigned before the signal goes out, so a handler that asks dataSet() already gets the new
    // one.
    m_dataSet = dataSet;
    Q_EMIT dataSetChanged(dataSet);
}

// ---- DataLink -----------------------------------------------------------

void DataLink::bind(DataSource* source, const QString& field)
{
    // The old source has to be let go first; otherwise a later change of its data set would attach
    // this control to it again.
    QObject::disconnect(m_sourceConnection);
    m_source = source;
    m_field = field;
    if (source)
        m_sourceConnection = QObject::connect(source, &DataSource::dataSetChanged, linkWidget(),
                                              Guarded([this](DataSet* ds) { attach(ds); }));
    // The signal reports only later changes, so the data set the source has now is attached here.
    // Without a source this attaches null, which leaves the control showing an empty value.
    attach(source ? source->dataSet() : nullptr);
}

void DataLink::bind(DataSet* dataSet, const QString& field)
{
    QObject::disconnect(m_sourceConnection);
    // A direct binding ends any binding through a source, so dataSource() returns null from here
    // on.
    m_source = nullptr;
    m_field = field;
    attach(dataSet);
}

void DataLink::attach(DataSet* dataSet)
{
    // The connections are kept in a list so that exactly these can be cut when the data set
    // changes; a leftover one would let the former data set redraw this control or abort its own
    // post because of it.
    for (const auto& c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        // The widget is the context object of each connection, so Qt drops them when the widget is
        // destroyed and the captured pointer is not used after that.
        QWidget* w = linkWidget();
        auto again = [this](DataSet*) { refresh(); };
        m_connections << QObject::connect(dataSet, &DataSet::afterScroll, w, again)
                      << QObject::connect(dataSet, &DataSet::stateChanged, w, again)
                      << QObject::connect(dataSet, &DataSet::rowsReset, w, again)
                      << QObject::connect(dataSet, &DataSet::afterPost, w, again)
                      << QObject::connect(dataSet, &DataSet::fieldChanged, w,
                                          [this](DataSet*, const QString& name) {
                                              // Field names are compared without regard to case,
                                              // so a change reported as "NAME" also refreshes a
                                              // control bound to "Name".
                                              if (name.compare(m_field, Qt::CaseInsensitive) == 0)
                                                  refresh();
                                          })
                      << QObject::connect(dataSet, &DataSet::beforePost, w,
                                          [this](DataSet*, bool* abort) {
                                              // The order matters: the kept-back value goes in
                                              // first, and only when the field takes it may the
                                              // control add the value its look stands for. A
                                              // refusal sets the abort flag.
                                              if (!storePending())
                                                  *abort = true;
                                              else
                                                  storeShownValue();
                                          });
    }
    refresh();
}

void DataLink::refresh()
{
    // While store() or storePending() is writing, signals raised by setValue() end here. Otherwise
    // the control would be rewritten, and its cursor moved, in the middle of typing.
    if (m_updating)
        return;
    // Showing the field's value replaces the text, so a value kept back from that text is dropped
    // too and cannot end up in another row after a scroll.
    m_pending = false;
    m_updating = true;
    // Without a data set, or with an inactive one, the control gets an invalid QVariant, which
    // isNull() reports as null.
    showValue(m_dataSet && m_dataSet->isActive() ? m_dataSet->value(m_field) : QVariant());
    m_updating = false;
}

void DataLink::store(const QVariant& value)
{
    // Besides the echo of a value being shown, this drops edits on an unbound, inactive or
    // read-only link without a message.
    if (m_updating || !m_dataSet || !m_dataSet->isActive() || m_readOnly)
        return;
    m_updating = true;
    try {
        m_dataSet->setValue(m_field, value);
        // A value that was accepted replaces the one kept back. Typing "-5" into a number field:
        // "-" is refused and kept, then "-5" is stored and the flag cleared, so "-" is not tried
        // again later.
        m_pending = false;
    } catch (const DataSetError& e) {
        // Cleared before anything else, because refresh() further down does nothing while the flag
        // is set.
        m_updating = false;
        if (linkWidget()->hasFocus()) {
            // Still typing: the text may yet become a value the field holds.
            m_pending = true;
            // Overwritten by each refused edit, so storePending() retries the latest text.
            m_pendingValue = value;
            return;
        }
        // A value the field cannot hold: say so and show the field's value.
        ShowMessageBox(e.text());
        refresh();
        return;
    }
    m_updating = false;
    // A refused edit (for instance a failed transaction) shows the old value.
    if (!m_dataSet->isEditing())
        refresh();
}

bool DataLink::storePending()
{
    // The message box takes the focus, which can raise editingFinished and come back here.
    // Answering false avoids a second message and still stops a post tried in the meantime.
    if (m_telling)
        return false;
    // Nothing kept back, or no active data set to put it in, counts as success, so a post is not
    // held up.
    if (!m_pending || !m_dataSet || !m_dataSet->isActive())
        return true;
    m_pending = false;
    m_updating = true;
    try {
        m_dataSet->setValue(m_field, m_pendingValue);
    } catch (const DataSetError& e) {
        // The operator's text stays in the box to be corrected; the row is
        // not saved while it does.
        m_updating = false;
        m_pending = true;
        // Already told during this event, so no second message, but the answer is still false.
        // When a save first moves the focus and then posts, the first call shows the refusal and
        // the second one only aborts the post.
        if (m_told)
            return false;
        m_telling = true;
        ShowMessageBox(e.text());
        m_telling = false;
        // Told for the rest of this event; the next action tells again.
        m_told = true;
        // A zero timer fires once control is back in the event loop, that is, after the current
        // event has been handled. The widget as context cancels it if the control is destroyed
        // first.
        QTimer::singleShot(0, linkWidget(), [this] { m_told = false; });
        linkWidget()->setFocus();
        return false;
    }
    m_updating = false;
    return true;
}

DataLink* dataLinkOf(QWidget* widget)
{
    // A cross-cast between two base classes of the same object, which is why it needs run-time
    // type information. It gives null for a null widget or one that is not also a DataLink.
    return dynamic_cast<DataLink*>(widget);
}

// ---- DbEdit -------------------------------------------------------------

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent)
{
    // textEdited fires for the user's edits but not for setText(), so showing a value does not
    // come back as an edit.
    connect(this, &QLineEdit::textEdited, this, Guarded([this](const QString& t) { store(t); }));
    connect(this, &QLineEdit::editingFinished, this, Guarded([this] { storePending(); }));
}

void DbEdit::showValue(const QVariant& value)
{
    // The text comes from the data set's own text() for the field, not from a plain conversion of
    // the value; the conversion serves only when there is no data set.
    setText(value.isNull() ? QString()
                           : (dataSet() ? dataSet()->text(dataField()) : value.toString()));
}

// ---- DbButtonEdit -------------------------------------------------------

DbButtonEdit::DbButtonEdit(QWidget* parent) : QLineEdit(parent), m_button(new QToolButton(this))
{
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Without focus of its own, the button can be clicked while the text box keeps the focus, so
    // the click does not by itself finish the edit.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    // Keeps the text from running under the button, which lies inside the edit's own area.
    setTextMargins(0, 0, 22, 0);
    connect(m_button, &QToolButton::clicked, this, Guarded([this] { runButtonClick(); }));
    connect(this, &QLineEdit::textEdited, this, Guarded([this](const QString& t) {
                if (m_pickOnly)
                    refresh(); // whatever got in is no pick: the field's value again
                else
                    store(t);
            }));
    connect(this, &QLineEdit::editingFinished, this, Guarded([this] { storePending(); }));
}

void DbButtonEdit::setPickOnly(bool on)
{
    m_pickOnly = on;
    // This turns drops off at the widget; the drag and drop handlers check m_pickOnly as well.
    setAcceptDrops(!on);
}

namespace {

// The keys by which a line edit changes its text other than by typing a
// character.
bool isEditingKey(QKeyEvent* e)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Paste,           QKeySequence::Cut,
        QKeySequence::Undo,            QKeySequence::Redo,
        QKeySequence::Delete,          QKeySequence::Backspace,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine};
    for (QKeySequence::StandardKey k : keys)
        if (e->matches(k))
            return true;
    // Compares the key alone, so Backspace and Delete are caught with modifiers that match none of
    // the standard shortcuts above.
    return e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
}

} // namespace

void DbButtonEdit::keyPressEvent(QKeyEvent* e)
{
    // Keys that would change the text are swallowed, the others go on to QLineEdit. "a" carries
    // text and stops here; an arrow key carries none and passes. Copy, Select All, Enter, Escape
    // and Tab can carry control characters as their text, so they are let through by name.
    if (m_pickOnly && !e->matches(QKeySequence::Copy) && !e->matches(QKeySequence::SelectAll) &&
        (isEditingKey(e) || !e->text().isEmpty()) && e->key() != Qt::Key_Return &&
        e->key() != Qt::Key_Enter && e->key() != Qt::Key_Escape && e->key() != Qt::Key_Tab &&
        e->key() != Qt::Key_Backtab) {
        // Accepting the event keeps the swallowed key from travelling on to the parent widget.
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void DbButtonEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (m_pickOnly) {
        e->accept(); // composed text is no pick
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void DbButtonEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // A box that is already read-only gets the matching menu from QLineEdit. Past this test the
    // box is known to be writable, so setting read-only back to false below restores its real
    // state.
    if (!m_pickOnly || isReadOnly()) {
        QLineEdit::contextMenuEvent(e);
        return;
    }
    // The menu of a box that cannot be edited: copy and select all.
    setReadOnly(true);
    // Qt decides which entries go in from the read-only state at the moment the menu is created,
    // so the state is needed for this one call only.
    QMenu* menu = createStandardContextMenu();
    setReadOnly(false);
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void DbButtonEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // The middle button pastes the desktop's selection.
    if (m_pickOnly && e->button() == Qt::MiddleButton) {
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void DbButtonEdit::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_pickOnly) {
        e->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(e);
}

void DbButtonEdit::dragMoveEvent(QDragMoveEvent* e)
{
    if (m_pickOnly) {
        e->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(e);
}

void DbButtonEdit::dropEvent(QDropEvent* e)
{
    if (m_pickOnly) {
        e->ignore();
        return;
    }
    QLineEdit::dropEvent(e);
}

bool DbButtonEdit::runButtonClick()
{
    // Asked before emitting, since a signal itself does not tell whether anyone received it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DbButtonEdit::buttonClicked)))
        return false;
    Q_EMIT buttonClicked(this);
    return true;
}

void DbButtonEdit::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    // The button is a square with one pixel free above, below and to the right. In a box 200 wide
    // and 24 high, h is 22 and the button starts at x = 177.
    const int h = height() - 2;
    m_button->setGeometry(width() - h - 1, 1, h, h);
}

void DbButtonEdit::showValue(const QVariant& value)
{
    setText(value.isNull() ? QString() : value.toString());
}

// ---- DbComboBox ---------------------------------------------------------

DbComboBox::DbComboBox(QWidget* parent) : QComboBox(parent)
{
    // Picking the entry already shown changes no index and is reported only by textActivated.
    // Picking another one raises both signals, and the same text is stored twice.
    connect(this, &QComboBox::textActivated, this, Guarded([this](const QString& t) { store(t); }));
    connect(this, &QComboBox::currentIndexChanged, this, Guarded([this](int) {
                if (!updating())
                    store(currentText());
            }));
}

void DbComboBox::setChoices(const QStringList& items)
{
    m_choices = items;
    resetItems();
}

void DbComboBox::resetItems()
{
    {
        // Clearing the list and adding items moves the current index, as Qt selects the first item
        // added to an empty list. Unblocked, that would store an entry nobody chose.
        const QSignalBlocker block(this);
        clear();
        addItems(m_choices);
        setCurrentIndex(-1);
    }
    // Runs after the blocker's scope has ended; here m_updating keeps the index change from being
    // stored.
    refresh();
}

void DbComboBox::showPopup()
{
    // Rebuilds the list but keeps the shown text selected. With "C" shown and a fresh list of "A"
    // and "B", "C" is added at the end and selected as index 2. An empty text with no empty entry
    // leaves nothing selected.
    if (m_refill) {
        const QString shown = currentText();
        const QStringList items = m_refill();
        {
            // Filling the list must not count as a choice: opening the drop-down stores nothing.
            const QSignalBlocker block(this);
            clear();
            addItems(items);
            int i = findText(shown);
            if (i < 0 && !shown.isEmpty()) {
                addItem(shown);
                i = count() - 1;
            }
            setCurrentIndex(i);
        }
    }
    QComboBox::showPopup();
}

bool DbComboBox::refillOffersNothing() const
{
    // A box without a refill function answers false, even if its fixed list is empty.
    if (!m_refill)
        return false;
    const QStringList items = m_refill();
    // all_of is true for an empty list, so no entries at all counts the same as only blank ones.
    return std::all_of(items.begin(), items.end(),
                       [](const QString& item) { return item.trimmed().isEmpty(); });
}

void DbComboBox::showValue(const QVariant& value)
{
    const QString t = value.isNull() ? QString() : value.toString();
    // The search is exact and case-sensitive, so a stored "abc" does not select an entry "ABC" but
    // is added beside it. A null value selects an empty entry if there is one, otherwise nothing.
    int i = findText(t);
    if (i < 0 && !t.isEmpty()) {
        // A stored value that the list does not hold is still shown.
        addItem(t);
        i = count() - 1;
    }
    setCurrentIndex(i);
    if (isEditable())
        setEditText(t);
}

// ---- DbDateEdit ---------------------------------------------------------

DbDateEdit::DbDateEdit(QWidget* parent)
    : QWidget(parent), m_check(new QCheckBox(this)), m_edit(new QDateEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check);
    layout->addWidget(m_edit, 1);
    m_check->hide();
    m_edit->setCalendarPopup(true);
    m_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Focus given to this widget, as storePending() does after a refusal, lands in the date
    // editor.
    setFocusProxy(m_edit);
    connect(m_edit, &QDateEdit::dateChanged, this, Guarded([this] {
                m_dateless = false;
                userChanged();
            }));
    connect(m_check, &QCheckBox::toggled, this, Guarded([this](bool on) {
                // Ticked over no date, the picker starts at today, never at the
                // editor's built-in default.
                if (on && m_dateless) {
                    // Blocked so that filling in today does not store by itself; userChanged()
                    // below stores once, with the final state.
                    const QSignalBlocker block(m_edit);
                    m_edit->setDate(Clock::today());
                    m_dateless = false;
                }
                m_edit->setEnabled(on);
                userChanged();
            }));
}

void DbDateEdit::setShowCheckBox(bool show)
{
    m_showCheck = show;
    m_check->setVisible(show);
    // Without a check box the editor can be used at all times; with one, only while it is ticked.
    m_edit->setEnabled(!show || m_check->isChecked());
}

void DbDateEdit::setChecked(bool checked)
{
    // Goes through the toggled handler, so a change made here is stored like a click, and setting
    // the same state again does nothing.
    m_check->setChecked(checked);
}

void DbDateEdit::setDate(const QDate& date)
{
    m_edit->setDate(date);
    m_dateless = false;
}

QVariant DbDateEdit::pickedValue() const
{
    // isChecked() is also true when no check box is shown, so such a picker gives its date and
    // never a null.
    if (!isChecked())
        return QVariant();
    return QDateTime(m_edit->date(), QTime(0, 0));
}

void DbDateEdit::userChanged()
{
    if (!updating())
        store(pickedValue());
}

void DbDateEdit::showValue(const QVariant& value)
{
    const QDateTime t = TBast::ToDateTime(value);
    // The updating flag alone would not do here: the dateChanged handler clears m_dateless before
    // it looks at that flag, so showing today over a null would pass for a real date.
    const QSignalBlocker blockDate(m_edit);
    const QSignalBlocker blockCheck(m_check);
    m_dateless = !t.isValid();
    if (t.isValid()) {
        m_edit->setDate(t.date());
        m_check->setChecked(true);
    } else {
        m_edit->setDate(Clock::today());
        m_check->setChecked(false);
    }
    // The toggled handler, which otherwise enables the editor, is blocked above, so this has to be
    // done here.
    m_edit->setEnabled(!m_showCheck || m_check->isChecked());
}

// ---- DbMemo, DbRichEdit --------------------------------------------------

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // textChanged also fires when showValue() sets the text, hence the test of updating().
    connect(this, &QPlainTextEdit::textChanged, this, Guarded([this] {
                if (!updating())
                    store(toPlainText());
            }));
}

void DbMemo::showValue(const QVariant& value)
{
    setPlainText(value.isNull() ? QString() : value.toString());
}

DbRichEdit::DbRichEdit(QWidget* parent) : QTextEdit(parent)
{
    // Text pasted with formatting arrives plain until setRichText(true) allows it.
    setAcceptRichText(false);
    connect(this, &QTextEdit::textChanged, this, Guarded([this] {
                if (updating())
                    return;
                // toHtml() returns a whole HTML skeleton even for an empty document, so an emptied
                // box stores an empty string instead.
                if (!m_rich)
                    store(toPlainText());
                else
                    store(toPlainText().isEmpty() ? QString() : toHtml());
            }));
}

void DbRichEdit::setRichText(bool rich)
{
    m_rich = rich;
    setAcceptRichText(rich);
    refresh();
}

void DbRichEdit::showValue(const QVariant& value)
{
    // Only a whole rich-text document is read as HTML; any other stored
    // text ("a<b>c") is shown as it is, and stays so until edited.
    const QString t = value.isNull() ? QString() : value.toString();
    // The stored text decides how it is shown, not m_rich; that flag governs what an edit stores
    // and whether formatting can be pasted.
    if (IsRichTextDocument(t))
        setHtml(t);
    else
        setPlainText(t);
}

// ---- numbers and flags ---------------------------------------------------

DbSpinEdit::DbSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    // A spin box starts with a range of 0 to 99 and clamps what it is given, so a stored 500 would
    // be shown as 99.
    setRange(-2147483647, 2147483647);
    connect(this, &QSpinBox::valueChanged, this, Guarded([this](int v) {
                if (!updating())
                    store(v);
            }));
}

void DbSpinEdit::showValue(const QVariant& value)
{
    // A null shows as 0, but showing does not store: the field stays null until the number is
    // changed. DbCurrencyEdit does the same.
    setValue(value.isNull() ? 0 : value.toInt());
}

DbCurrencyEdit::DbCurrencyEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
    // Also the limits that validate() checks typed amounts against.
    setRange(-1e12, 1e12);
    // A money column holds four decimals: the box holds and takes as many.
    setDecimals(4);
    connect(this, &QDoubleSpinBox::valueChanged, this, Guarded([this](double v) {
                if (!updating())
                    store(v);
            }));
}

namespace {

// The amount without separators and parentheses; negative when either a
// minus sign or parentheses say so.
QString plainAmount(const QString& text)
{
    // "(1,234.50)" becomes "-1234.50", and "(-5)" becomes "-5" without a second minus. A lone "("
    // becomes "-", which validate() accepts as unfinished, so a negative amount can be typed
    // starting with its parenthesis.
    QString t = text.trimmed();
    const bool bracketed = t.startsWith(QLatin1Char('('));
    t.remove(QLatin1Char(',')).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    // Trims again for blanks that stood inside the parentheses, as in "( 5 )".
    t = t.trimmed();
    if (bracketed && !t.startsWith(QLatin1Char('-')))
        t.prepend(QLatin1Char('-'));
    return t;
}

} // namespace

QString DbCurrencyEdit::textFromValue(double value) const
{
    QLocale c = QLocale::c();
    // Qt's C locale leaves out group separators by default; the default options bring the commas
    // back.
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    // Two decimals, and the third and fourth only when the amount has them:
    // 100.1234 is never shown (and then kept) as 100.12.
    QString amount = c.toString(std::abs(value), 'f', decimals());
    const qsizetype point = amount.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype end = amount.size();
        // Drops trailing zeros but stops at two decimals. 1234.5 is first "1,234.5000", with the
        // point at 5 and the end at 10; the loop stops at 8, which leaves "1,234.50". 100.1234
        // ends in no zero and stays whole.
        while (end > point + 3 && amount.at(end - 1) == QLatin1Char('0'))
            --end;
        amount.truncate(end);
    }
    // The digits were made from the absolute value, so the parentheses are the only sign: -1234.5
    // gives "(1,234.50)".
    return value < 0 ? QLatin1Char('(') + amount + QLatin1Char(')') : amount;
}

double DbCurrencyEdit::valueFromText(const QString& text) const
{
    // Reads back what textFromValue() writes; text that is no number gives 0.
    return QLocale::c().toDouble(plainAmount(withoutAffixes(text)));
}

QString DbCurrencyEdit::withoutAffixes(const QString& text) const
{
    // The box's own prefix and suffix (a currency sign) are not part of the
    // amount; the spin box hands them in with the typed text.
    QString body = text;
    // Removed only where present, since the user may have deleted part of the prefix or suffix.
    if (!prefix().isEmpty() && body.startsWith(prefix()))
        body.remove(0, prefix().size());
    if (!suffix().isEmpty() && body.endsWith(suffix()))
        body.chop(suffix().size());
    return body;
}

QValidator::State DbCurrencyEdit::validate(QString& input, int&) const
{
    // Checks the same stripped form that valueFromText() reads. Commas are gone by now, so their
    // position does not matter: "1,2,3" counts as 123.
    const QString t = plainAmount(withoutAffixes(input));
    if (t.isEmpty() || t == QLatin1String("-"))
        return QValidator::Intermediate;
    // Allows at most four decimals, so "1.23456" is invalid and the fifth digit is not taken. A
    // lone "." passes the pattern but is no number yet, so it is reported as unfinished below.
    static const QRegularExpression partial(QStringLiteral("^-?\\d*(\\.\\d{0,4})?$"));
    if (!partial.match(t).hasMatch())
        return QValidator::Invalid;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return QValidator::Intermediate;
    return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Invalid;
}

void DbCurrencyEdit::showValue(const QVariant& value)
{
    setValue(value.isNull() ? 0.0 : value.toDouble());
}

DbCheckBox::DbCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    connect(this, &QCheckBox::toggled, this, Guarded([this](bool on) {
                if (!updating())
                    store(on);
            }));
}

void DbCheckBox::showValue(const QVariant& value)
{
    // Null and false look the same here; storeShownValue() settles the difference for new rows.
    setChecked(!value.isNull() && value.toBool());
}

void DbCheckBox::storeShownValue()
{
    // A new row's NULL shows unticked; saved as NULL it would take the
    // column's default, which may be "ticked".
    DataSet* ds = dataSet();
    // Limited to rows being inserted, so posting an existing row leaves its null alone. A value
    // already in the field is not written again, and a read-only link writes nothing.
    if (ds && ds->isActive() && ds->state() == DataSet::Insert && !isReadOnlyLink() &&
        ds->value(dataField()).isNull())
        store(isChecked());
}

} // namespace kelvora
