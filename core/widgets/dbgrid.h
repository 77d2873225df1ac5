#pragma once

#include "core/dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QTableView>

namespace kelvora {

// What the footer shows under one column.
enum class FooterValueType
{
    None,
    Sum,
    Count,
    StaticText,
    // The mean of the column's values over the rows (texts read as
    // numbers), with one decimal.
    Average
};

// One column of a grid: bound to a dataset field by name, or to no field
// (the serial column, which shows the record number).
struct DBGridColumn
{
    QString fieldName;
    QString title;
    int width = 64;
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment titleAlignment = Qt::AlignCenter;
    bool titleBold = false;
    bool cellBold = false;
    QColor color; // cell background; invalid: the grid's own
    FooterValueType footerType = FooterValueType::None;
    QString footerText; // shown by a StaticText footer
    bool readOnly = false; // not editable even when the grid allows editing
};

// The "序号" column every list grid starts with: 50 wide, centred, bold,
// in the serial colour, bound to no field.
DBGridColumn SerialColumn();

// A table model over a DataSet: one row per visible record, one column per
// grid column. Cells are read from the dataset when a view asks for them,
// so a reset costs nothing per row.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);

    void setDataSet(DataSet* dataset);
    DataSet* dataSet() const { return m_ds; }

    const QList<DBGridColumn>& columns() const { return m_columns; }
    void setColumns(const QList<DBGridColumn>& columns);
    void appendColumn(const DBGridColumn& column);
    // Changes a column's caption, look or footer without a reset.
    void updateColumn(int column, const DBGridColumn& value);
    // The dataset field index a column shows; -1 for an unbound column or a
    // field the dataset lacks.
    int fieldIndexOf(int column) const;
    // Keeps a width the user dragged, without notice to the views.
    void rememberWidth(int column, int width);
    // Lets the operator change the cells of bound columns that are not
    // read-only (a tick for a boolean field, an in-place edit otherwise;
    // off by default). The row goes into edit through the dataset, so its
    // before-edit handlers may refuse it. With postEach every change is
    // posted at once, and a value the field refuses or a failed post is
    // shown and the record cancelled; otherwise the row stays in edit until
    // the window posts it or the operator leaves it, and a refused value is
    // shown and left out.
    void setEditable(bool on, bool postEach = false)
    {
        m_editable = on;
        m_postEach = postEach;
    }
    bool isEditable() const { return m_editable; }
    // The current record is drawn in these colours (none: not marked).
    void setCurrentRowColors(const QColor& background, const QColor& text);
    int currentRow() const { return m_currentRow; }

    // The value of a cell: the record number in an unbound column.
    QVariant cellValue(int row, int column) const;
    // The text a cell shows ("" for a boolean, which shows a tick).
    QString cellText(int row, int column) const;
    // The footer text of a column: a sum, a count or a fixed text.
    QString footerText(int column) const;
    bool hasFooters() const;

    // How a value of a field kind is written in a grid.
    // pattern: a date-time field's display pattern (DataField::displayFormat).
    static QString formatValue(const QVariant& value, FieldKind kind,
                               const QString& pattern = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // The dataset's current record moved (0-based row, -1 when empty).
    void currentRowChanged(int row);
    // The footer values may have changed.
    void footersChanged();

private:
    void onRowsReset();
    void onRowChanged(int recNo);
    void resolveFields();
    void refreshRow(int row);

    QPointer<DataSet> m_ds;
    QList<QMetaObject::Connection> m_connections;
    QList<DBGridColumn> m_columns;
    QVector<int> m_fieldIndex; // per column
    mutable QHash<int, QString> m_footerCache;
    int m_currentRow = -1;
    bool m_editable = false;
    bool m_postEach = false;
    QColor m_currentBackground;
    QColor m_currentText;
};

class DBGridFooterBand;

// The column titles of a grid. A title written "group\ntitle" shows its
// group once over the neighbouring columns that share it, the title below
// it; a title without a group fills the header's height.
class GroupedHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit GroupedHeaderView(QWidget* parent = nullptr);
    // The group of a column's title; empty when it has none.
    QString sectionGroup(int logical) const;
    // The first and last column (logical indexes) of the run of visible
    // neighbours that share the column's group; the column alone without one.
    std::pair<int, int> groupRange(int logical) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

private:
    QString titleOf(int logical) const;
    void paintPart(QPainter* painter, const QRect& rect, int logical, const QString& text,
                   bool sortable) const;
};

// The system's data grid: whole rows, several chosen with Ctrl and Shift
// (kept in the order they were chosen; a plain click only moves the
// current row, which is drawn highlighted), the record number in column 0,
// sort by a click on a column title, a footer row and frozen leading
// columns. It shows a DataSet through a DataSetModel and keeps the grid's
// current row and the dataset's current record together.
class DBGridEh : public QTableView
{
    Q_OBJECT
public:
    enum SortMarker
    {
        NoMarker,
        Ascending,
        Descending
    };

    explicit DBGridEh(QWidget* parent = nullptr);
    ~DBGridEh() override;

    void setDataSet(DataSet* dataset);
    DataSet* dataSet() const { return m_model->dataSet(); }
    DataSetModel* dataModel() const { return m_model; }

    int gridColumnCount() const { return int(m_model->columns().size()); }
    const DBGridColumn& gridColumn(int column) const { return m_model->columns()[column]; }
    QList<DBGridColumn> gridColumns() const { return m_model->columns(); }
    void setGridColumns(const QList<DBGridColumn>& columns);
    void clearGridColumns() { setGridColumns({}); }
    void addGridColumn(const DBGridColumn& column);
    void updateGridColumn(int column, const DBGridColumn& value);

    // A click on the title of a bound column sorts the dataset by it:
    // ascending first, then descending and ascending in turn.
    void setTitleButtons(bool on) { m_titleButtons = on; }
    // Lets the operator type into the cells of bound columns that are not
    // read-only (a key or a double click on the cell opens its editor, a
    // click on a tick flips it); postEach as DataSetModel::setEditable.
    void setEditable(bool on, bool postEach = false);
    bool isEditable() const { return m_model->isEditable(); }
    // Whether a cell's editor is open.
    bool isEditingCell() const { return state() == EditingState; }
    // Closes the open cell editor, writing what it holds into the dataset
    // first unless revert.
    void closeCellEditor(bool revert);
    // Ends an edit in place before the grid is closed or re-read: an open
    // cell editor hands its text to the row and a row left in edit is
    // posted. When the row cannot be written the failure is shown and the
    // operator is asked whether to drop the change; false when the row is
    // kept in edit (the caller stops). A grid that does not edit in place
    // has nothing pending.
    bool savePendingEdit();
    bool titleButtons() const { return m_titleButtons; }
    SortMarker sortMarker(int column) const;

    // Selected records (1-based numbers) in the order they were selected.
    QList<int> selectedRecNos() const;
    int selectedCount() const { return int(m_selectionOrder.size()); }

    void setFooterVisible(bool on);
    bool footerVisible() const { return m_footerVisible; }
    QString footerText(int column) const { return m_model->footerText(column); }
    QWidget* footerBand() const;

    // Keeps the first n shown columns in place when the grid scrolls
    // sideways; 0 frees them.
    void setFrozenColumns(int n);
    int frozenColumns() const { return m_frozenCount; }
    QTableView* frozenView() const { return m_frozen; }

    // Brings a cell into view clear of the frozen columns and the footer.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    void titleClicked(int column);
    // A double click anywhere on the rows' area, also of an empty grid.
    void gridDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void onTitleClicked(int column);
    void onModelReset();
    void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void followDataSet(int row);
    void applyColumnGeometry();
    void showSortMarker();
    void updateFrozen();
    void layoutOverlays();
    int frozenWidth() const;

    friend class DBGridFooterBand;

    DataSetModel* m_model;
    QTableView* m_frozen = nullptr;
    QWidget* m_footer = nullptr;
    bool m_footerVisible = false;
    bool m_titleButtons = true;
    int m_frozenCount = 0;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    QString m_sortClause; // the sort the last title click set
    bool m_syncing = false;
    bool m_applyingColumns = false;
    QHash<int, qint64> m_selectionOrder; // row -> sequence of selection
    qint64 m_selectionSeq = 0;
};

} // namespace kelvora
