#pragma once

#include <functional>

#include "core/dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

namespace kelvora {

// What a window's controls bind to: the window binds them once, right after
// building them, and whoever opens the window points the source at the
// dataset to edit. Every control bound to the source follows when its
// dataset changes.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return m_dataSet; }

Q_SIGNALS:
    void dataSetChanged(kelvora::DataSet* dataSet);

private:
    QPointer<DataSet> m_dataSet;
};

// What every data-aware control has: the dataset and the field it shows and
// edits. The control shows the current row's value, follows scrolling and
// state changes, and writes the operator's changes into the dataset (which
// puts a browsing row into edit first).
class DataLink
{
public:
    virtual ~DataLink() = default;
    // Binds to the data source's dataset, whichever it is now or later.
    void bind(DataSource* source, const QString& field);
    // Binds to one dataset.
    void bind(DataSet* dataSet, const QString& field);
    DataSet* dataSet() const { return m_dataSet; }
    DataSource* dataSource() const { return m_source; }
    QString dataField() const { return m_field; }
    bool isReadOnlyLink() const { return m_readOnly; }
    void setReadOnlyLink(bool readOnly) { m_readOnly = readOnly; }
    // Shows the dataset's value again.
    void refresh();

protected:
    virtual void showValue(const QVariant& value) = 0;
    // Writes the control's value into the field. While the operator is still
    // typing, a value the field cannot hold yet ("-" on the way to "-5") is
    // kept back without a word; leaving the control or posting the row
    // stores it again, and then the field's refusal is shown.
    void store(const QVariant& value);
    // Stores a value kept back; false when the field refused it: the
    // refusal was shown and the text stays in the control to be corrected.
    bool storePending();
    // Called before the row is posted, after the kept-back value: a control
    // whose look stands for a value the field does not hold yet writes it
    // (a check box over a new row's NULL shows and stores "unticked", never
    // leaving the column to its database default).
    virtual void storeShownValue() {}
    bool updating() const { return m_updating; }
    virtual QWidget* linkWidget() = 0;

private:
    void attach(DataSet* dataSet);

    QPointer<DataSource> m_source;
    QMetaObject::Connection m_sourceConnection;
    QPointer<DataSet> m_dataSet;
    QString m_field;
    QList<QMetaObject::Connection> m_connections;
    bool m_updating = false;
    bool m_readOnly = false;
    bool m_pending = false;
    // A refusal is being shown: the focus its message box takes is no
    // second leaving of the control.
    bool m_telling = false;
    // The refusal of the value kept back was told during the event being
    // handled: a save that moves the focus off the control (which stores
    // and tells) and then posts (which stores again) tells it once.
    bool m_told = false;
    QVariant m_pendingValue;
};

// A one-line text box bound to a field.
class DbEdit : public QLineEdit, public DataLink
{
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }
};

// A text box with a lookup button beside it; the window binds buttonClicked
// to its picker. Double click and Ctrl+F run the same lookup.
class DbButtonEdit : public QLineEdit, public DataLink
{
    Q_OBJECT
public:
    explicit DbButtonEdit(QWidget* parent = nullptr);
    QToolButton* button() const { return m_button; }
    // Runs the lookup as the button does; false when nothing is bound.
    bool runButtonClick();
    // A pick-only box takes its value from its picker alone: typed, pasted,
    // cut, dropped and composed text change nothing, its context menu
    // offers only copying, and anything that still reaches its text is
    // taken back to the field's value without being stored. The window's
    // restyling makes its lookup boxes pick-only; a box that also takes
    // free text beside its picker is set free again.
    void setPickOnly(bool on);
    bool isPickOnly() const { return m_pickOnly; }

Q_SIGNALS:
    void buttonClicked(kelvora::DbButtonEdit* sender);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QToolButton* m_button;
    bool m_pickOnly = false;
};

// A drop-down list bound to a text field. Values come from the list; typed
// characters are not taken.
class DbComboBox : public QComboBox, public DataLink
{
    Q_OBJECT
public:
    explicit DbComboBox(QWidget* parent = nullptr);
    // The fixed list the box offers ("男", "女"). The window's restyling,
    // which drops the items a box was built with, keeps these.
    void setChoices(const QStringList& items);
    // Items read afresh each time the list drops down (a dictionary's
    // values); the shown value stays.
    void setRefill(std::function<QStringList()> refill) { m_refill = std::move(refill); }
    // Whether the list read afresh offers nothing to choose (only blank
    // entries): a required box of such a list cannot be filled until its
    // values are added where they are kept (the data dictionary).
    bool refillOffersNothing() const;
    void showPopup() override;
    // The restyling: the items become the fixed list again (none without
    // one), and the box shows its field's value.
    void resetItems();

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }

private:
    std::function<QStringList()> m_refill;
    QStringList m_choices;
};

// A date picker bound to a date field. With a check box an unticked picker
// means no date (NULL); a ticked one stores the date without a time. Over
// no date the picker shows today, and ticking it there stores today.
class DbDateEdit : public QWidget, public DataLink
{
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    void setShowCheckBox(bool show);
    bool showCheckBox() const { return m_showCheck; }
    bool isChecked() const { return !m_showCheck || m_check->isChecked(); }
    void setChecked(bool checked);
    QDate date() const { return m_edit->date(); }
    void setDate(const QDate& date);
    QDateEdit* editor() const { return m_edit; }
    QCheckBox* checkBox() const { return m_check; }
    // The value the picker stands for: its date, or NULL when unticked.
    QVariant pickedValue() const;

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }

private:
    void userChanged();
    QCheckBox* m_check;
    QDateEdit* m_edit;
    bool m_showCheck = false;
    // The picker shows no stored or chosen date (a NULL, or nothing yet).
    bool m_dateless = true;
};

// A plain multi-line text bound to a memo field.
class DbMemo : public QPlainTextEdit, public DataLink
{
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }
};

// A rich text box bound to a text field. The field stores the text the
// operator typed; only a field meant to hold formatted text (setRichText)
// stores it as HTML.
class DbRichEdit : public QTextEdit, public DataLink
{
    Q_OBJECT
public:
    explicit DbRichEdit(QWidget* parent = nullptr);
    void setRichText(bool rich);
    bool isRichText() const { return m_rich; }

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }

private:
    bool m_rich = false;
};

class DbSpinEdit : public QSpinBox, public DataLink
{
    Q_OBJECT
public:
    explicit DbSpinEdit(QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }
};

// An amount of money: two decimals with thousands separators, a negative
// amount in parentheses ("(1,234.50)"); typed with or without them. The
// box holds the four decimals of a money column: an amount with a third or
// fourth decimal shows them ("100.1234") and they can be typed. A prefix or
// suffix (a currency sign) stays outside the amount.
class DbCurrencyEdit : public QDoubleSpinBox, public DataLink
{
    Q_OBJECT
public:
    explicit DbCurrencyEdit(QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    void showValue(const QVariant& value) override;
    QWidget* linkWidget() override { return this; }

private:
    QString withoutAffixes(const QString& text) const;
};

class DbCheckBox : public QCheckBox, public DataLink
{
    Q_OBJECT
public:
    explicit DbCheckBox(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void showValue(const QVariant& value) override;
    void storeShownValue() override;
    QWidget* linkWidget() override { return this; }
};

// The data link of a widget, when it has one.
DataLink* dataLinkOf(QWidget* widget);

} // namespace kelvora
