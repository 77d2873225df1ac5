/*
 * Presents the records of a dataset as a table whose current row follows the dataset's current
 * record. DataSetModel turns 1-based record numbers into 0-based rows, formats values, caches
 * footer totals and writes edits back. DBGridEh keeps its current cell and the dataset's record in
 * step in both directions, with one shared flag stopping each side from answering the other. The
 * frozen columns and the footer row are overlays on the grid that copy its widths and scroll
 * position, so they must be laid out again after changes of columns, size or scroll range. A model
 * reset is the central event: it restores widths, sort marker, frozen part and current row.
 */
#include "core/widgets/dbgrid.h"

#include "core/bast.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/richtext.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/gridutils.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelvora {

// The column gets no field name, and that is what marks it as the row-number column: the model
// answers row + 1 for it, and having no field it can be neither edited nor sorted by.
DBGridColumn SerialColumn()
{
    DBGridColumn c;
    c.title = QStringLiteral("序号");
    c.width = 50;
    c.alignment = Qt::AlignCenter;
    c.titleAlignment = Qt::AlignCenter;
    c.titleBold = true;
    c.cellBold = true;
    c.color = GridSerialColor;
    return c;
}

// ---- DataSetModel ------------------------------------------------------------

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

// Swaps the source inside one model reset, so views don't read new rows through old field
// positions. The old connections go first because their lambdas read m_ds: a signal from the
// former dataset would otherwise be applied to the new one.
void DataSetModel::setDataSet(DataSet* dataset)
{
    // Setting the same dataset again leaves connections, caches and the view's position untouched.
    if (dataset == m_ds)
        return;
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    beginResetModel();
    m_ds = dataset;
    if (dataset) {
        m_connections << connect(dataset, &DataSet::rowsReset, this, [this] { onRowsReset(); });
        m_connections << connect(dataset, &DataSet::rowChanged, this,
                                 [this](DataSet*, int recNo) { onRowChanged(recNo); });
        // Record numbers start at 1 and rows at 0, so record 3 is row 2 and no record (0) becomes
        // -1. Only the two affected rows are repainted, but the signal goes out even when the row
        // is unchanged, which lets the view bring the record back into sight.
        m_connections << connect(dataset, &DataSet::afterScroll, this, [this] {
            const int old = m_currentRow;
            m_currentRow = m_ds ? m_ds->recNo() - 1 : -1;
            if (old != m_currentRow) {
                refreshRow(old);
                refreshRow(m_currentRow);
            }
            Q_EMIT currentRowChanged(m_currentRow);
        });
        m_connections << connect(dataset, &QObject::destroyed, this, Guarded([this] {
                                     beginResetModel();
                                     m_currentRow = -1;
                                     m_footerCache.clear();
                                     endResetModel();
                                 }));
    }
    // Needed before endResetModel, since views may ask for cells as soon as the reset ends and
    // cells are read by field position.
    resolveFields();
    m_currentRow = dataset ? dataset->recNo() - 1 : -1;
    m_footerCache.clear();
    endResetModel();
    Q_EMIT footersChanged();
}

// A full reset rather than column signals: the grid reacts to it by applying the new widths and
// visibility.
void DataSetModel::setColumns(const QList<DBGridColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    resolveFields();
    m_footerCache.clear();
    endResetModel();
    Q_EMIT footersChanged();
}

// Announced as an insertion, not a reset, so the current row and the chosen rows survive. Cached
// totals stay valid because a column added at the end shifts no existing column number.
void DataSetModel::appendColumn(const DBGridColumn& column)
{
    const int at = int(m_columns.size());
    beginInsertColumns({}, at, at);
    m_columns << column;
    resolveFields();
    endInsertColumns();
    Q_EMIT footersChanged();
}

// Replaces one column's definition; a column number outside the list is ignored. The field is
// looked up again only when its name changes, while the column's cached total is dropped in either
// case because the footer type may differ.
void DataSetModel::updateColumn(int column, const DBGridColumn& value)
{
    if (column < 0 || column >= m_columns.size())
        return;
    const bool rebind = m_columns[column].fieldName != value.fieldName;
    m_columns[column] = value;
    if (rebind)
        resolveFields();
    m_footerCache.remove(column);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    // Without rows the second index would have row -1 and be invalid, so no cell change is
    // announced.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
    Q_EMIT footersChanged();
}

// Stores a width the header already shows, hence no signal. Without it the next
// applyColumnGeometry would put back the width from the original definition.
void DataSetModel::rememberWidth(int column, int width)
{
    if (column >= 0 && column < m_columns.size())
        m_columns[column].width = width;
}

// An invalid background switches the current-row colouring off as a whole, text colour included;
// see data().
void DataSetModel::setCurrentRowColors(const QColor& background, const QColor& text)
{
    m_currentBackground = background;
    m_currentText = text;
}

// Gives -1 for a column outside the list or bound to no field. Callers test for a negative result
// before asking the dataset for the field.
int DataSetModel::fieldIndexOf(int column) const
{
    return column >= 0 && column < m_fieldIndex.size() ? m_fieldIndex[column] : -1;
}

// Keeps the dataset position of each column's field, so painting a cell needs no search by name.
// Has to run after each change of the dataset, its fields or the column list.
void DataSetModel::resolveFields()
{
    m_fieldIndex.resize(m_columns.size());
    for (int c = 0; c < m_columns.size(); ++c)
        m_fieldIndex[c] = m_ds && !m_columns[c].fieldName.isEmpty()
                              ? m_ds->fieldIndex(m_columns[c].fieldName)
                              : -1;
}

// A reloaded dataset may hold other fields or another order, so the positions are looked up again
// along with the row and the totals.
void DataSetModel::onRowsReset()
{
    beginResetModel();
    resolveFields();
    m_currentRow = m_ds ? m_ds->recNo() - 1 : -1;
    m_footerCache.clear();
    endResetModel();
    Q_EMIT footersChanged();
}

// One changed value can alter several columns' totals, so the whole footer cache goes. Only the
// changed row itself is repainted: record 5 is row 4.
void DataSetModel::onRowChanged(int recNo)
{
    m_footerCache.clear();
    refreshRow(recNo - 1);
    Q_EMIT footersChanged();
}

// The range check lets callers pass -1 or a row that has since gone. Without columns the
// right-hand index would be invalid, so nothing is sent then either.
void DataSetModel::refreshRow(int row)
{
    if (row >= 0 && row < rowCount() && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// A table has no child rows, hence 0 below a valid parent. A closed dataset shows as an empty grid
// with its titles still in place.
int DataSetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_ds || !m_ds->isActive())
        return 0;
    return m_ds->recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// The raw value, with an invalid variant for a cell outside the table. Dataset rows count from 1,
// so grid row 0 reads record 1.
QVariant DataSetModel::cellValue(int row, int column) const
{
    if (!m_ds || row < 0 || row >= rowCount() || column < 0 || column >= m_columns.size())
        return {};
    if (m_columns[column].fieldName.isEmpty())
        return row + 1;
    return m_ds->valueAt(row + 1, fieldIndexOf(column));
}

// Text for a value by the kind of its field. A null gives an empty text, and a value that fails to
// convert to its kind is shown as it is rather than hidden.
QString DataSetModel::formatValue(const QVariant& value, FieldKind kind, const QString& pattern)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (kind) {
    case FieldKind::DateTime: {
        // A value that is not already a date-time is converted first. Without a pattern, a time of
        // exactly midnight is taken as a plain date and the hours are left out.
        const QDateTime t = value.metaType().id() == QMetaType::QDateTime
                                ? value.toDateTime()
                                : TBast::ToDateTime(value);
        if (!t.isValid())
            return value.toString();
        if (!pattern.isEmpty())
            return t.toString(pattern);
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // No text here: a Bool is drawn as a check box through the check-state role, and a Blob has no
    // readable form.
    case FieldKind::Bool:
    case FieldKind::Blob:
        return {};
    // Two fixed decimals, so 12.5 reads 12.50.
    case FieldKind::Money: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QString::number(d, 'f', 2) : value.toString();
    }
    // Fifteen significant digits drop binary rounding noise: a stored 0.30000000000000004 reads
    // 0.3, and trailing zeros are left off.
    case FieldKind::Float: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    case FieldKind::Integer:
        return value.toString();
    case FieldKind::Text:
    case FieldKind::Memo: {
        // One line per row: line breaks of memo text show as blanks; a
        // rich-text document shows its text.
        QString text = PlainTextOf(value.toString());
        // The pair is replaced before the single characters; the other way round, one line break
        // would turn into two blanks.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return text;
    }
    }
    return value.toString();
}

// What the cell shows. The serial column is answered before the field lookup because it has no
// field and would otherwise come out empty.
QString DataSetModel::cellText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    if (m_columns[column].fieldName.isEmpty())
        return row >= 0 && row < rowCount() ? QString::number(row + 1) : QString();
    const int f = fieldIndexOf(column);
    if (f < 0)
        return {};
    return formatValue(cellValue(row, column), m_ds->field(f).kind, m_ds->field(f).displayFormat);
}

bool DataSetModel::hasFooters() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const DBGridColumn& c) { return c.footerType != FooterValueType::None; });
}

// Static text and the row count are cheap and answered directly. Sums and averages walk all
// records, so they are worked out on first request and kept until a data or column change drops
// them.
QString DataSetModel::footerText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const DBGridColumn& c = m_columns[column];
    switch (c.footerType) {
    case FooterValueType::None:
        return {};
    case FooterValueType::StaticText:
        return c.footerText;
    case FooterValueType::Count:
        return QString::number(rowCount());
    case FooterValueType::Sum:
    case FooterValueType::Average:
        break;
    }
    if (const auto it = m_footerCache.constFind(column); it != m_footerCache.cend())
        return it.value();
    const int f = fieldIndexOf(column);
    QString text;
    if (f >= 0) {
        const FieldKind kind = m_ds->field(f).kind;
        double sum = 0;
        const int rows = rowCount();
        // This loop counts dataset records, which start at 1, and reads them without moving the
        // current record.
        for (int r = 1; r <= rows; ++r) {
            const QVariant v = m_ds->valueAt(r, f);
            bool ok = false;
            // A null leaves ok false and adds nothing, yet its row still counts in an average: 10,
            // null and 20 give 30 / 3 = 10.
            const double d = v.isNull() ? 0 : v.toDouble(&ok);
            if (ok)
                sum += d;
        }
        // The mean is divided by 100 before formatting, so a mean of 10 is handed over as 0.1.
        // With no rows the text is empty, which also avoids dividing by zero.
        if (c.footerType == FooterValueType::Average)
            // Rounded as the rates themselves are (FormatPercent): the
            // decimal value, halves away from zero.
            text = rows > 0 ? FormatPercent(1, sum / rows / 100.0) : QString();
        else if (kind == FieldKind::Money)
            text = QString::number(sum, 'f', 2);
        else if (kind == FieldKind::Integer)
            text = QString::number(qlonglong(std::llround(sum)));
        else
            text = QString::number(sum, 'g', 15);
    }
    // An empty result is stored too, so a column without a field is not worked out again at each
    // repaint.
    m_footerCache.insert(column, text);
    return text;
}

// Answers the views cell by cell. The current row's colour comes from here and not from the
// selection, which leaves the selection free to mean only the chosen rows.
QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_ds || index.column() >= m_columns.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    const DBGridColumn& c = m_columns[column];
    // The row is treated as current only while a highlight colour is set.
    const bool current = row == m_currentRow && m_currentBackground.isValid();
    switch (role) {
    case Qt::DisplayRole:
        // The serial column's number is written by the grid's row-number
        // painter.
        if (c.fieldName.isEmpty())
            return {};
        return cellText(row, column);
    // The editor opens with the same formatted text the cell shows, so what comes back to setData
    // is based on that text and not on the raw value.
    case Qt::EditRole:
        if (c.fieldName.isEmpty())
            return {};
        return cellText(row, column);
    // A null Bool returns no state at all, which draws no box; that keeps it apart from an
    // unchecked false.
    case Qt::CheckStateRole: {
        const int f = fieldIndexOf(column);
        if (f < 0 || m_ds->field(f).kind != FieldKind::Bool)
            return {};
        const QVariant v = cellValue(row, column);
        if (v.isNull())
            return {};
        return v.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
        return int(c.alignment);
    case Qt::FontRole:
        if (c.cellBold) {
            // Only the weight is set on this font; the view fills in family and size from its own.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    // The current row wins over a column's own colour, so the highlight runs unbroken across
    // coloured columns such as the serial one.
    case Qt::BackgroundRole:
        if (current)
            return QBrush(m_currentBackground);
        if (c.color.isValid())
            return QBrush(c.color);
        return {};
    case Qt::ForegroundRole:
        if (current && m_currentText.isValid())
            return QBrush(m_currentText);
        return {};
    default:
        return {};
    }
}

// Row titles are running numbers. A column title may hold a line break, which GroupedHeaderView
// reads as group name above and column name below.
QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    const DBGridColumn& c = m_columns[section];
    switch (role) {
    case Qt::DisplayRole:
        return c.title;
    case Qt::TextAlignmentRole:
        return int(c.titleAlignment);
    case Qt::FontRole:
        if (c.titleBold) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

// A cell can be changed only if the model is editable, the column has a field, and neither the
// column nor the field is read-only. setData relies on the same test.
Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int f = fieldIndexOf(index.column());
    if (!m_editable || !m_ds || f < 0 || m_columns[index.column()].readOnly ||
        m_ds->field(f).readOnly)
        return flags;
    // Checkable but not editable: a click toggles the box, and no text editor opens over it.
    if (m_ds->field(f).kind == FieldKind::Bool)
        return flags | Qt::ItemIsUserCheckable;
    return flags | Qt::ItemIsEditable;
}

// Writes one cell through the dataset's current record: move to the row, enter edit state, set the
// value and, if each cell is to be posted, post. Without that setting the row stays in edit state
// until something posts it, for instance savePendingEdit. The flags test comes first because it
// also ensures that there is a dataset and a field behind the cell.
bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    QVariant newValue;
    // Only a full check counts as true; a partial one is stored as false.
    if (role == Qt::CheckStateRole)
        newValue = value.toInt() == Qt::Checked;
    else if (role == Qt::EditRole)
        newValue = value;
    else
        return false;
    DataSet& ds = *m_ds;
    const QString field = ds.field(fieldIndexOf(index.column())).name;
    try {
        // The value goes into the current record, whichever that is, so the edited row has to be
        // current first. The position is read again after the move because the dataset may stay
        // where it was, and the value would then land in another row.
        if (ds.recNo() != index.row() + 1)
            ds.moveTo(index.row() + 1);
        if (ds.recNo() != index.row() + 1)
            return false;
        // A row already being edited keeps its earlier unsaved changes; edit() is called only to
        // start a new edit.
        if (!ds.isEditing())
            ds.edit();
        if (!ds.isEditing())
            return false; // a before-edit handler refused the row
        ds.setValue(field, newValue);
        if (m_postEach)
            ds.post();
        return true;
    } catch (const DataSetError& e) {
        // With a post after each cell, a refused value is dropped so the row doesn't remain half
        // edited. Otherwise the pending row is kept, since it may hold changes to other cells.
        if (m_postEach)
            ds.cancel();
        ShowMessageBox(e.text());
    } catch (const DbError& e) {
        // A failed post, or moving away posted the pending row and that
        // failed.
        if (m_postEach)
            ds.cancel();
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("数据库错误"));
    }
    return false;
}

// ---- grid parts ------------------------------------------------------------

namespace {

// Rows are chosen as in the system's grids: a plain click or key moves the
// current row and drops the chosen rows; Ctrl+click adds or removes one
// row; Shift extends from the anchor.
QItemSelectionModel::SelectionFlags gridSelectionCommand(QItemSelectionModel::SelectionFlags base,
                                                         const QEvent* event)
{
    // A selection change without an event comes from code, not from the user, and keeps Qt's own
    // meaning.
    if (!event)
        return base;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        mods = static_cast<const QMouseEvent*>(event)->modifiers();
        break;
    case QEvent::KeyPress:
        mods = static_cast<const QKeyEvent*>(event)->modifiers();
        break;
    default:
        return base;
    }
    // With Shift or Ctrl held, Qt's extended selection does the work of extending or toggling.
    if (mods & Qt::ShiftModifier)
        return base;
    if (mods & Qt::ControlModifier)
        return base;
    // A plain drag chooses nothing, and the release after a plain press changes nothing further,
    // as the press has already dropped the chosen rows.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
        return QItemSelectionModel::NoUpdate;
    // Clear without Select: the chosen rows are dropped and the pressed row is not added. The view
    // moves the current row separately.
    return QItemSelectionModel::Clear;
}

// The current row keeps the desktop's highlight; the chosen rows (Ctrl and
// Shift) are painted in a colour of their own, so a plain click, which only
// moves the current row, never looks like a choice. A chosen current row
// shows as chosen.
const QColor ChosenRowColor(255, 214, 140);

// Changes the palette's Highlight, so the desktop's own highlight colour has to be read before
// this runs. Chosen rows keep the normal text colour, because the desktop's highlighted text is
// often white and would be hard to read on this light background.
void PaintChosenRows(QTableView* view)
{
    QPalette p = view->palette();
    p.setColor(QPalette::Highlight, ChosenRowColor);
    p.setColor(QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    view->setPalette(p);
}

// One row's height plus 4 pixels, so rows of 24 give a footer of 28. Scroll range, layout and
// scrollTo all use this figure and must agree on it.
int footerHeightOf(const QTableView* grid)
{
    return grid->verticalHeader()->defaultSectionSize() + 4;
}

} // namespace

// The left columns that stay when the grid scrolls sideways: a second view
// on the same model and selection laid over the grid.
class DBGridFrozenView : public QTableView
{
public:
    explicit DBGridFrozenView(DBGridEh* grid) : QTableView(grid), m_grid(grid) {}

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override
    {
        return gridSelectionCommand(QTableView::selectionCommand(index, event), event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The grid's own menu serves the frozen part too.
        QWidget* target = m_grid->viewport();
        // The screen position is kept and the local one recalculated for the grid's viewport, so
        // the menu opens where the user clicked and the grid finds the row under it. Acceptance is
        // copied back so that an event the grid leaves alone travels on as usual.
        QContextMenuEvent forwarded(event->reason(), target->mapFromGlobal(event->globalPos()),
                                    event->globalPos(), event->modifiers());
        QApplication::sendEvent(target, &forwarded);
        event->setAccepted(forwarded.isAccepted());
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Double clicks on the frozen part don't reach the grid's own handler, so its signal is
        // sent from here.
        QTableView::mouseDoubleClickEvent(event);
        Q_EMIT m_grid->gridDoubleClicked();
    }

private:
    DBGridEh* m_grid;
};

// The footer row: one cell under each shown column, painted at the
// columns' places as they scroll; the frozen columns' cells stay put.
class DBGridFooterBand : public QWidget
{
public:
    explicit DBGridFooterBand(DBGridEh* grid) : QWidget(grid), m_grid(grid)
    {
        // paintEvent fills the whole area itself, so a background fill before it would be wasted.
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), GridFixedColor);
        p.setFont(m_grid->font());
        const QHeaderView* header = m_grid->horizontalHeader();
        // A frozen view that exists but is hidden counts as absent; its columns are then painted
        // with the scrolling ones.
        const QTableView* frozen =
            m_grid->m_frozen && m_grid->m_frozen->isVisible() ? m_grid->m_frozen : nullptr;
        const int frozenWidth = frozen ? frozen->width() : 0;
        // Draws one footer cell at x. The width comes from the main header for frozen columns too,
        // since updateFrozen gives both views equal widths. Only the horizontal part of the
        // column's alignment is used; the text is centred vertically.
        auto cell = [&](int logical, int x) {
            const int w = header->sectionSize(logical);
            const QRect r(x, 0, w, height());
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(r.topRight(), r.bottomRight());
            p.drawLine(r.topLeft(), r.topRight());
            p.setPen(palette().color(QPalette::WindowText));
            const Qt::Alignment a = m_grid->gridColumn(logical).alignment;
            p.drawText(r.adjusted(3, 0, -3, 0),
                       int((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                       m_grid->footerText(logical));
        };
        // First pass, the scrolling columns. Frozen ones are left for the second pass so that they
        // end up on top.
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c) || (frozen && !frozen->isColumnHidden(c)))
                continue;
            const int x = header->sectionViewportPosition(c);
            // Skips cells lying fully under the frozen part or past the right edge. With a frozen
            // width of 120, a column at 40 that is 60 wide ends at 100 and is skipped; one at 100
            // is drawn, and its first 20 pixels are covered afterwards.
            if (x + header->sectionSize(c) <= frozenWidth || x >= width())
                continue;
            cell(c, x);
        }
        if (frozen) {
            // Wipes out what partly covered columns have drawn into the frozen area; it must come
            // between the two passes.
            p.fillRect(QRect(0, 0, frozenWidth, height()), GridFixedColor);
            for (int c = 0; c < header->count(); ++c)
                if (!frozen->isColumnHidden(c))
                    cell(c, frozen->horizontalHeader()->sectionViewportPosition(c));
        }
    }

private:
    DBGridEh* m_grid;
};

// ---- DBGridEh ----------------------------------------------------------------

GroupedHeaderView::GroupedHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

// The header can exist before a model is set, and then has no titles.
QString GroupedHeaderView::titleOf(int logical) const
{
    return model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()
                   : QString();
}

// The part of the title before its first line break: "Price\nLow" belongs to group "Price". An
// empty result means the column stands alone.
QString GroupedHeaderView::sectionGroup(int logical) const
{
    const QString title = titleOf(logical);
    const qsizetype breakAt = title.indexOf(QLatin1Char('\n'));
    return breakAt < 0 ? QString() : title.left(breakAt);
}

// The first and last column of the unbroken run sharing this column's group, given as logical
// numbers. With titles "Q\n1", a hidden column, "Q\n2" and "X" in places 0 to 3, asking for column
// 0 gives 0 and 2. A shown column of another group ends the run, so the same group name further
// along forms a band of its own.
std::pair<int, int> GroupedHeaderView::groupRange(int logical) const
{
    const QString group = sectionGroup(logical);
    if (group.isEmpty())
        return {logical, logical};
    int first = logical;
    int last = logical;
    // Neighbours in visual order; hidden columns are stepped over.
    for (int v = visualIndex(logical) - 1; v >= 0; --v) {
        const int l = logicalIndex(v);
        if (isSectionHidden(l))
            continue;
        if (sectionGroup(l) != group)
            break;
        first = l;
    }
    for (int v = visualIndex(logical) + 1; v < count(); ++v) {
        const int l = logicalIndex(v);
        if (isSectionHidden(l))
            continue;
        if (sectionGroup(l) != group)
            break;
        last = l;
    }
    return {first, last};
}

// Paints one half of a two-level title through the style, so it matches the ordinary header cells.
// The group band passes section -1 and is not sortable, which keeps the sort arrow on the column's
// own half.
void GroupedHeaderView::paintPart(QPainter* painter, const QRect& rect, int logical,
                                  const QString& text, bool sortable) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logical;
    option.text = text;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    option.sortIndicator = QStyleOptionHeader::None;
    // Ascending maps to SortDown, as in Qt's own header, so the arrows of grouped and plain titles
    // agree.
    if (sortable && isSortIndicatorShown() && sortIndicatorSection() == logical)
        option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder
                                   ? QStyleOptionHeader::SortDown
                                   : QStyleOptionHeader::SortUp;
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
}

// A title without a line break is left to Qt. Others are split into a lower half for the column
// and an upper band across the whole group.
void GroupedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical) const
{
    const QString title = titleOf(logical);
    const qsizetype breakAt = title.indexOf(QLatin1Char('\n'));
    if (breakAt < 0) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    // The lower half takes the rest of the height, so an odd pixel isn't lost: 41 splits into 20
    // above and 21 below.
    const int half = rect.height() / 2;
    paintPart(painter, QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half),
              logical, title.mid(breakAt + 1), true);
    // Every column of the run draws the whole band alike, so the group
    // reads once whichever of them is painted last.
    const auto [first, last] = groupRange(logical);
    // The band runs from the left edge of the first column to the right edge of the last: columns
    // at 100 and 180, the latter 60 wide, give a band from 100 to 240.
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    paintPart(painter, QRect(left, rect.top(), right - left, half), -1, title.left(breakAt), false);
}

// The order of the steps matters. The grouped header is installed before anything connects to the
// horizontal header, and the model is set before selectionModel() is used, because setModel
// creates the selection model those connections need.
DBGridEh::DBGridEh(QWidget* parent) : QTableView(parent), m_model(new DataSetModel(this))
{
    setHorizontalHeader(new GroupedHeaderView(this));
    setModel(m_model);
    StyleGrid(this);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setWordWrap(false);
    // The desktop's highlight is taken for the current row now, because PaintChosenRows overwrites
    // it in the palette just after.
    m_model->setCurrentRowColors(palette().color(QPalette::Active, QPalette::Highlight),
                                 palette().color(QPalette::Active, QPalette::HighlightedText));
    PaintChosenRows(this);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // Widths come from the field table as they are, however narrow.
    header->setMinimumSectionSize(0);
    connect(header, &QHeaderView::sectionClicked, this, Guarded(this, &DBGridEh::onTitleClicked));
    // Only a width set outside applyColumnGeometry is remembered. While columns are applied the
    // sizes come from the model itself, and hiding a section reports a size of 0 that would
    // overwrite the stored width.
    connect(header, &QHeaderView::sectionResized, this, Guarded([this](int logical, int, int size) {
                if (m_applyingColumns || horizontalHeader()->isSectionHidden(logical))
                    return;
                m_model->rememberWidth(logical, size);
                updateFrozen();
                if (m_footer)
                    m_footer->update();
            }));
    // Connected after setModel, so the view and its headers have handled the reset themselves
    // before widths and the current row are put back.
    connect(m_model, &QAbstractItemModel::modelReset, this, Guarded(this, &DBGridEh::onModelReset));
    connect(m_model, &DataSetModel::currentRowChanged, this,
            Guarded(this, &DBGridEh::followDataSet));
    connect(m_model, &DataSetModel::footersChanged, this, Guarded([this] {
                if (m_footer)
                    m_footer->update();
            }));
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            Guarded(this, &DBGridEh::onCurrentRowChanged));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded(this, &DBGridEh::onSelectionChanged));
    // The footer paints at the header's scrolled positions, so each sideways move needs a repaint.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, Guarded([this] {
                if (m_footer)
                    m_footer->update();
            }));
}

DBGridEh::~DBGridEh() = default;

// The marker belongs to the old dataset's order and is dropped before the reset that redraws the
// titles.
void DBGridEh::setDataSet(DataSet* dataset)
{
    m_sortColumn = -1;
    m_model->setDataSet(dataset);
}

// Both sides are needed: the model's flags allow a change, and the triggers decide which user
// actions open an editor. With postEach, each accepted cell is saved at once.
void DBGridEh::setEditable(bool on, bool postEach)
{
    m_model->setEditable(on, postEach);
    setEditTriggers(on ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                             QAbstractItemView::DoubleClicked
                       : QAbstractItemView::NoEditTriggers);
}

void DBGridEh::keyPressEvent(QKeyEvent* event)
{
    // A character that reaches the grid while a cell's editor is open (typed
    // before the editor took the focus) is the editor's: the view itself
    // would only move the focus and drop it.
    if (isEditingCell() && !event->text().isEmpty() && event->text().at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (QWidget* editor = indexWidget(currentIndex())) {
            // A compound editor takes its typing in an inner widget, which it names as its focus
            // proxy; the character must go there.
            QWidget* target = editor->focusProxy() ? editor->focusProxy() : editor;
            target->setFocus();
            QCoreApplication::sendEvent(target, event);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Closes the open editor, keeping its text unless revert is set. Does nothing when no cell is
// being edited.
void DBGridEh::closeCellEditor(bool revert)
{
    if (!isEditingCell())
        return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return;
    // Has to precede closeEditor: the text lives only in the editor until commitData passes it to
    // setData.
    if (!revert)
        commitData(editor);
    closeEditor(editor, revert ? QAbstractItemDelegate::RevertModelCache
                               : QAbstractItemDelegate::NoHint);
}

// True means the caller may go on, because there was nothing to save, the row was saved, or the
// user gave it up. False means the user wants to keep editing, and the row stays in edit state.
bool DBGridEh::savePendingEdit()
{
    if (!isEditable())
        return true;
    // The open cell's text is not in the dataset yet, so it is committed before asking whether a
    // row is pending.
    closeCellEditor(false);
    DataSet* ds = dataSet();
    if (!ds || !ds->isActive() || !ds->isEditing())
        return true;
    try {
        if (ds->post())
            return true;
    } catch (const DataSetError& e) {
        ShowMessageBox(e.text());
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("保存失败，请重试！"));
    }
    // Reached both after an exception and after a post that returned false, so no unsaved row is
    // dropped without asking.
    if (!AskOkCancel(QStringLiteral("修改的数据没有保存，是否放弃修改？")))
        return false;
    ds->cancel();
    return true;
}

// Widths and visibility need no call here; the model's reset leads to onModelReset, which applies
// them.
void DBGridEh::setGridColumns(const QList<DBGridColumn>& columns)
{
    m_sortColumn = -1;
    m_model->setColumns(columns);
}

// An insertion causes no reset, so the geometry and the frozen part are brought up to date by
// hand.
void DBGridEh::addGridColumn(const DBGridColumn& column)
{
    m_model->appendColumn(column);
    applyColumnGeometry();
    updateFrozen();
}

void DBGridEh::updateGridColumn(int column, const DBGridColumn& value)
{
    m_model->updateColumn(column, value);
    applyColumnGeometry();
    updateFrozen();
}

// Copies width and visibility from the model to the header. The flag keeps the resulting resize
// signals from being stored back as user widths, and the rollback object restores it on each way
// out.
void DBGridEh::applyColumnGeometry()
{
    QScopedValueRollback guard(m_applyingColumns, true);
    const QList<DBGridColumn>& columns = m_model->columns();
    for (int c = 0; c < columns.size(); ++c) {
        setColumnWidth(c, columns[c].width);
        setColumnHidden(c, !columns[c].visible);
    }
}

DBGridEh::SortMarker DBGridEh::sortMarker(int column) const
{
    // The test for a negative column matters because -1 also stands for "no sort" in m_sortColumn
    // and would otherwise match.
    if (column != m_sortColumn || column < 0)
        return NoMarker;
    return m_sortAscending ? Ascending : Descending;
}

// Listeners hear of the click first, whether or not it sorts. Sorting needs title buttons switched
// on, an open dataset and a bound field, and leaves out the first column. Clicking the same title
// goes ascending, descending, ascending; another title starts with ascending.
void DBGridEh::onTitleClicked(int column)
{
    Q_EMIT titleClicked(column);
    DataSet* ds = dataSet();
    const int f = m_model->fieldIndexOf(column);
    if (m_titleButtons && column > 0 && f >= 0 && ds && ds->isActive()) {
        // No marker or descending: ascending; ascending: descending.
        const bool ascending = !(m_sortColumn == column && m_sortAscending);
        const QString clause = TBast::IdentifierSql(ds->field(f).name) +
                               (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
        const int oldColumn = m_sortColumn;
        const bool oldAscending = m_sortAscending;
        const QString oldClause = m_sortClause;
        // The new state is set before setSort, because a reset raised during the sort runs
        // onModelReset, which removes a marker whose clause differs from the dataset's.
        m_sortColumn = column;
        m_sortAscending = ascending;
        m_sortClause = clause;
        try {
            ds->setSort(clause);
        } catch (const std::exception&) {
            // The pending edit could not be written: the list stays as it was.
        }
        // The dataset's own sort decides: if it did not take the clause, the earlier marker comes
        // back.
        if (ds->sort() != clause) {
            m_sortColumn = oldColumn;
            m_sortAscending = oldAscending;
            m_sortClause = oldClause;
        }
    }
    // Qt's header flips its own arrow on a click, so it is set from the grid's state even when
    // nothing was sorted.
    showSortMarker();
}

// Sets the arrow on the main header and, if there is one, the frozen header, so both show the same
// state.
void DBGridEh::showSortMarker()
{
    for (QHeaderView* header :
         {horizontalHeader(),
          m_frozen ? m_frozen->horizontalHeader() : static_cast<QHeaderView*>(nullptr)}) {
        if (!header)
            continue;
        header->setSortIndicatorShown(m_sortColumn >= 0);
        header->setSortIndicator(m_sortColumn,
                                 m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

// Puts back what a reset takes from the view. Choice order is kept by row number, which means
// nothing after a reload, so it is cleared and numbering starts afresh.
void DBGridEh::onModelReset()
{
    m_selectionOrder.clear();
    m_selectionSeq = 0;
    // A sort set elsewhere (or a new column list) takes the marker away.
    DataSet* ds = dataSet();
    if (m_sortColumn >= 0 &&
        (!ds || ds->sort() != m_sortClause || m_model->fieldIndexOf(m_sortColumn) < 0))
        m_sortColumn = -1;
    // The geometry comes before updateFrozen, which copies widths and hidden columns from the main
    // view.
    applyColumnGeometry();
    showSortMarker();
    updateFrozen();
    // The reset has cleared the view's current cell, so it is set again from the dataset's record.
    if (ds)
        followDataSet(ds->recNo() - 1);
    if (m_footer)
        m_footer->update();
}

// Moves the grid to the dataset's record; onCurrentRowChanged is the opposite direction. The flag
// is set for the whole call because setCurrentIndex triggers that handler, which would otherwise
// try to move the dataset.
void DBGridEh::followDataSet(int row)
{
    if (m_syncing)
        return;
    QScopedValueRollback guard(m_syncing, true);
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The current column is kept while it is shown; otherwise the first shown column is used. The
    // search stops at the last column even if that is hidden too.
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || isColumnHidden(column)) {
        column = 0;
        while (column < m_model->columnCount() - 1 && isColumnHidden(column))
            ++column;
    }
    // With no columns there is no cell to make current.
    if (column >= m_model->columnCount())
        return;
    const QModelIndex index = m_model->index(row, column);
    // NoUpdate moves the current cell and leaves the chosen rows as they are.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The record comes into view; the sideways position stays.
    const int h = horizontalScrollBar()->value();
    scrollTo(index);
    horizontalScrollBar()->setValue(h);
}

// Moves the dataset to the row the user went to. While the flag is set, the signals this causes in
// followDataSet, and the step back below, are ignored instead of starting another round.
void DBGridEh::onCurrentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    DataSet* ds = dataSet();
    if (m_syncing || !ds || !current.isValid())
        return;
    if (ds->recNo() == current.row() + 1)
        return;
    QScopedValueRollback guard(m_syncing, true);
    try {
        ds->moveTo(current.row() + 1);
    } catch (const std::exception&) {
        // The pending edit could not be written; the record stays current.
    }
    // A record number of 0 means no record to return to, so the grid then stays put.
    if (ds->recNo() != current.row() + 1 && ds->recNo() > 0)
        // The dataset would not move (a refused post): the grid goes back.
        selectionModel()->setCurrentIndex(m_model->index(ds->recNo() - 1, current.column()),
                                          QItemSelectionModel::NoUpdate);
}

// Gives each chosen row a rising number, so that the order of choosing can be told later. An empty
// selection forgets all of it.
void DBGridEh::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (selectionModel()->selection().isEmpty()) {
        m_selectionOrder.clear();
        return;
    }
    // Removal runs before adding, so a row named in both lists gets a new number and moves to the
    // end of the order.
    for (const QItemSelectionRange& range : deselected)
        for (int r = range.top(); r <= range.bottom(); ++r)
            m_selectionOrder.remove(r);
    // One row can appear in several ranges; it keeps the first number it was given.
    for (const QItemSelectionRange& range : selected)
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (!m_selectionOrder.contains(r))
                m_selectionOrder.insert(r, ++m_selectionSeq);
}

// Record numbers in the order the rows were chosen, not from top to bottom: choosing row 5 and
// then row 2 gives 6, 3.
QList<int> DBGridEh::selectedRecNos() const
{
    QList<QPair<qint64, int>> order;
    order.reserve(m_selectionOrder.size());
    for (auto it = m_selectionOrder.cbegin(); it != m_selectionOrder.cend(); ++it)
        order << qMakePair(it.value(), it.key());
    // Pairs compare by their first part, the choice number, which is why it is placed before the
    // row.
    std::sort(order.begin(), order.end());
    QList<int> recNos;
    recNos.reserve(order.size());
    for (const auto& [seq, row] : order)
        recNos << row + 1;
    return recNos;
}

QItemSelectionModel::SelectionFlags DBGridEh::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const
{
    return gridSelectionCommand(QTableView::selectionCommand(index, event), event);
}

// ---- footer ------------------------------------------------------------------

void DBGridEh::setFooterVisible(bool on)
{
    if (on == m_footerVisible)
        return;
    // Set before the calls below, because updateGeometries and layoutOverlays read it to reserve
    // the footer's height.
    m_footerVisible = on;
    // The band is created on first use and afterwards only hidden; as a child of the grid it is
    // deleted with it.
    if (on && !m_footer)
        m_footer = new DBGridFooterBand(this);
    if (m_footer)
        m_footer->setVisible(on);
    updateGeometries();
}

QWidget* DBGridEh::footerBand() const
{
    return m_footer;
}

// ---- frozen columns -------------------------------------------------------------

void DBGridEh::setFrozenColumns(int n)
{
    // A negative count is taken as 0. The view is built once, on the first positive count, and
    // with 0 it is only hidden.
    m_frozenCount = std::max(0, n);
    if (m_frozenCount > 0 && !m_frozen) {
        auto* frozen = new DBGridFrozenView(this);
        m_frozen = frozen;
        // With the same model and the same selection model, the current row, chosen rows and edits
        // appear in both views without copying.
        frozen->setModel(m_model);
        frozen->setSelectionModel(selectionModel());
        StyleGrid(frozen);
        PaintChosenRows(frozen);
        // Keyboard input stays with the main grid even after a click on the frozen part.
        frozen->setFocusPolicy(Qt::NoFocus);
        frozen->setFrameShape(QFrame::NoFrame);
        frozen->setWordWrap(false);
        frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen->setVerticalScrollMode(ScrollPerPixel);
        frozen->setHorizontalScrollMode(ScrollPerPixel);
        frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        // Widths are dictated by the main header, so they can't be dragged here.
        frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        frozen->horizontalHeader()->setMinimumSectionSize(0);
        frozen->horizontalHeader()->setSectionsClickable(true);
        frozen->horizontalHeader()->setHighlightSections(false);
        frozen->setContextMenuPolicy(Qt::DefaultContextMenu);
        viewport()->stackUnder(frozen);
        connect(frozen->horizontalHeader(), &QHeaderView::sectionClicked, this,
                Guarded(this, &DBGridEh::onTitleClicked));
        // The two scroll bars drive each other. This doesn't loop, because a scroll bar signals
        // only when its value really changes.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
                &QScrollBar::setValue);
        // Passed on as the grid's own signals, so listeners need to connect only to the grid.
        connect(frozen, &QAbstractItemView::doubleClicked, this,
                Guarded(this, &QAbstractItemView::doubleClicked));
        connect(frozen, &QAbstractItemView::clicked, this,
                Guarded(this, &QAbstractItemView::clicked));
        // A footer made earlier would lie beneath the new view.
        if (m_footer)
            m_footer->raise();
    }
    updateFrozen();
    showSortMarker();
}

// The summed width of the columns shown in the frozen view, or 0 before that view has been
// created.
int DBGridEh::frozenWidth() const
{
    if (!m_frozen)
        return 0;
    int width = 0;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!m_frozen->isColumnHidden(c))
            width += m_frozen->columnWidth(c);
    return width;
}

// Freezes the first m_frozenCount shown columns in visual order. Hidden ones don't use up the
// count: with a count of 2 and column 1 hidden, columns 0 and 2 are frozen.
void DBGridEh::updateFrozen()
{
    if (!m_frozen)
        return;
    if (m_frozenCount <= 0) {
        m_frozen->hide();
        if (m_footer)
            m_footer->update();
        return;
    }
    const QHeaderView* header = horizontalHeader();
    int shown = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const bool frozen = !isColumnHidden(logical) && shown < m_frozenCount;
        if (frozen) {
            ++shown;
            m_frozen->setColumnWidth(logical, columnWidth(logical));
        }
        m_frozen->setColumnHidden(logical, !frozen);
    }
    m_frozen->horizontalHeader()->setFixedHeight(header->height());
    m_frozen->setVisible(shown > 0);
    // Must follow setVisible, because layoutOverlays passes over a frozen view that is not
    // visible.
    layoutOverlays();
    if (m_footer)
        m_footer->update();
}

// ---- geometry ----------------------------------------------------------------

void DBGridEh::updateGeometries()
{
    // Read before the base call, which sets its own range without the footer and may push the
    // position back.
    const int value = verticalScrollBar()->value();
    QTableView::updateGeometries();
    if (m_footerVisible) {
        // The footer lies over the bottom of the rows' area: the rows scroll
        // that much further so that the last one comes out above it.
        const int visible = std::max(0, viewport()->height() - footerHeightOf(this));
        QScrollBar* bar = verticalScrollBar();
        // The range is in pixels, matching per-pixel scrolling. A viewport of 300 with a footer of
        // 28 leaves 272; rows totalling 1000 then give a maximum of 728, where the last row ends
        // exactly at the footer's top.
        const int maximum = std::max(0, verticalHeader()->length() - visible);
        bar->setPageStep(std::max(1, visible));
        bar->setRange(0, maximum);
        bar->setValue(std::min(value, maximum));
    }
    layoutOverlays();
}

void DBGridEh::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    layoutOverlays();
}

void DBGridEh::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    Q_EMIT gridDoubleClicked();
}

// Places the overlays over the viewport from the present sizes; it can be called repeatedly
// without harm to the layout.
void DBGridEh::layoutOverlays()
{
    const QRect area = viewport()->geometry();
    const int footer = m_footerVisible ? footerHeightOf(this) : 0;
    if (m_footer && m_footerVisible) {
        // QRect::bottom() is the last pixel inside, hence the + 1: an area from 30 with height 300
        // has bottom 329, so a footer of 28 starts at 302 and ends with the area.
        m_footer->setGeometry(area.left(), area.bottom() + 1 - footer, area.width(), footer);
        m_footer->raise();
    }
    if (m_frozen && m_frozen->isVisible()) {
        const int top = horizontalHeader()->geometry().top();
        m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
        // Starts at the top of the header, so the frozen titles cover the main ones, and ends
        // above the footer. A frozen part wider than the viewport is cut to it.
        m_frozen->setGeometry(area.left(), top, std::min(frozenWidth(), area.width()),
                              area.bottom() + 1 - footer - top);
        // A changed height alters the frozen view's own scroll range and may shift its position,
        // so it is matched to the grid again.
        m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    }
}

// Qt's scrolling knows nothing of the overlays and may leave a cell underneath them, so the result
// is corrected for the frozen columns and then for the footer.
void DBGridEh::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    QScrollBar* hbar = horizontalScrollBar();
    const int h = hbar->value();
    QTableView::scrollTo(index, hint);
    const bool frozenColumn =
        m_frozen && m_frozen->isVisible() && !m_frozen->isColumnHidden(index.column());
    // A frozen column is in sight wherever the grid is scrolled, so the sideways position is put
    // back.
    if (frozenColumn) {
        hbar->setValue(h);
    } else if (m_frozen && m_frozen->isVisible()) {
        const int left = visualRect(index).left();
        const int covered = frozenWidth();
        // A cell at 50 under a frozen width of 120 needs the bar moved back by 70, which puts its
        // left edge right beside the frozen part.
        if (left < covered)
            hbar->setValue(hbar->value() - (covered - left));
    }
    if (m_footerVisible) {
        const int bottom = viewport()->height() - footerHeightOf(this);
        const QRect r = visualRect(index);
        // With the footer starting at 272, a row ending at pixel 283 is scrolled up by 12 and ends
        // at 271. A row taller than the free area can't fit and is left where Qt put it.
        if (r.bottom() >= bottom && r.height() <= bottom)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - bottom + 1);
    }
}

} // namespace kelvora
