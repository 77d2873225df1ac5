/*
 * Shared building blocks for the repair and loan windows. The free functions change or show the
 * rows of a list passed in by the caller and keep no state of their own, while the widget helpers
 * attach a filter row or an instrument panel to an existing list window. InstrumentInfoPanel is
 * refreshed by signals: AddInstrumentInfoPanel connects the record set's scroll and open events to
 * showInstrument, which reads the register again for the current number.
 */
#include "calibration/widgets/instrumentlist.h"

#include "calibration/itemrepair.h"
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemrepairedit.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/basemaster.h"
#include "register/widgets/itemmasteredit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

// Empties the list before the pick so that the new choice replaces the old one. With three rows, a
// cancelled pick leaves the list empty and the three copies are appended again. If the pick has
// already added rows, the old ones stay out, so the two choices do not mix. A successful pick is
// never undone, even when it brings no rows.
void RepickInstruments(DataSet& list, const std::function<bool()>& pick)
{
    QList<QVariantList> kept;
    QList<int> all;
    for (int no = 1; no <= list.recordCount(); ++no) {
        // Values are copied in field order, the order in which appendRows gets them back. Record
        // numbers count from 1, field indexes from 0.
        QVariantList row;
        for (int i = 0; i < list.fieldCount(); ++i)
            row << list.valueAt(no, i);
        kept << row;
        all << no;
    }
    list.removeRows(all);
    bool picked = false;
    try {
        picked = pick();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("数据获取发生未知异常，请重新启动软件后重试！"));
    }
    if (!picked && list.isEmpty())
        list.appendRows(kept);
}

void RemoveCurrentInstrument(DataSet& list)
{
    if (list.isEmpty())
        return;
    try {
        list.removeRows({list.recNo()});
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("删除失败，请重试！"));
    }
}

void ShowInstrumentDetail(DataSet& list)
{
    if (list.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以浏览的器具信息"));
        return;
    }
    QString result;
    BrowseItemMaster(list.value(QStringLiteral("计量器具编号")).toString(), result);
}

void InstallHistoryBrowse()
{
    // Installing again replaces the earlier handler. The return value tells the caller whether the
    // table has a viewer here; an unknown table gives false and opens nothing.
    ListToolHooks().browseRecord = [](const QString& table, const QVariant& id) {
        const QString key = id.toString();
        if (table == QStringLiteral("器具检定"))
            BrowseItemMeasure(key);
        else if (table == QStringLiteral("修理库"))
            BrowseItemRepair(key);
        else if (table == QStringLiteral("器具借用"))
            BrowseItemBorrow(key);
        else
            return false;
        return true;
    };
}

QWidget* WithClearButton(DbButtonEdit* box, const std::function<void()>& onClear)
{
    // The holder takes over the box's present parent, so it must be created before the box is
    // moved into it. A caller has to place the returned holder in its layout, not the box.
    auto* holder = new QWidget(box->parentWidget());
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    box->setParent(holder);
    h->addWidget(box, 1);
    auto* clear = new QToolButton(holder);
    clear->setText(QStringLiteral("×"));
    // Clicking the button leaves the keyboard focus where it was.
    clear->setFocusPolicy(Qt::NoFocus);
    h->addWidget(clear);
    // With the holder as context the connection ends when the holder is destroyed.
    QObject::connect(clear, &QToolButton::clicked, holder, Guarded(onClear));
    return holder;
}

InstrumentInfoPanel::InstrumentInfoPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("器具基本信息"), parent)
{
    setObjectName(QStringLiteral("Pan_ItemInfo"));
    setFixedHeight(150);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    const QStringList columns = InstrumentInfoColumns();
    for (int i = 0; i < columns.size(); ++i) {
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Three caption and value pairs fit on a row: index 4 goes to row 1, with its caption in
        // column 2 and its value in column 3. The odd columns hold the values and therefore get
        // the stretch below.
        grid->addWidget(new QLabel(columns[i] + QStringLiteral("："), this), i / 3, (i % 3) * 2);
        grid->addWidget(value, i / 3, (i % 3) * 2 + 1);
        // The labels are kept in the order of InstrumentInfoColumns; showInstrument fills them by
        // position.
        values << value;
    }
    for (int c = 1; c < 6; c += 2)
        grid->setColumnStretch(c, 1);
    row->addLayout(grid, 1);
    Image_Photo = new QLabel(QStringLiteral("没有照片"), this);
    Image_Photo->setObjectName(QStringLiteral("Image_Photo"));
    Image_Photo->setAlignment(Qt::AlignCenter);
    Image_Photo->setFrameShape(QFrame::StyledPanel);
    Image_Photo->setFixedSize(160, 120);
    row->addWidget(Image_Photo);
}

void InstrumentInfoPanel::showInstrument(const QSqlDatabase& db, const QString& number)
{
    InstrumentInfo info;
    try {
        info = ReadInstrumentInfo(db, number);
    } catch (const std::exception&) {
        return;
    }
    // value(i) gives an empty text where the result is shorter than the labels, so no text of the
    // previous instrument remains.
    for (int i = 0; i < values.size(); ++i)
        values[i]->setText(info.values.value(i));
    QImage image;
    if (info.found && !info.photo.isEmpty() && image.loadFromData(info.photo, "JPEG")) {
        Image_Photo->setText(QString());
        // The frame takes part of the label, so the picture is scaled to 156 by 116 inside the 160
        // by 120 box.
        Image_Photo->setPixmap(QPixmap::fromImage(image).scaled(
            Image_Photo->size() - QSize(4, 4), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        // A label holds either a picture or a text. Setting the text last matters, because
        // setPixmap would drop it.
        Image_Photo->setPixmap(QPixmap());
        Image_Photo->setText(QStringLiteral("没有照片"));
    }
}

PeriodStateRow AddPeriodStateRow(TFrm_BaseMaster* list, const QString& kind,
                                 const QStringList& states)
{
    PeriodStateRow made;
    auto* row = new QWidget(list->RzPanel5);
    row->setObjectName(QStringLiteral("Pan_State"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 0, 9, 0);
    made.year = new QComboBox(row);
    made.year->setObjectName(QStringLiteral("RzComboBox1"));
    made.month = new QComboBox(row);
    made.month->setObjectName(QStringLiteral("RzComboBox2"));
    for (int m = 1; m <= 12; ++m)
        made.month->addItem(QString::number(m));
    // Indexes 0 to 11 stand for months 1 to 12, and index 12 for no month restriction. The year
    // box is left empty for the caller to fill.
    made.month->addItem(QStringLiteral("全部"));
    line->addWidget(new QLabel(kind + QStringLiteral("年份："), row));
    line->addWidget(made.year);
    line->addWidget(new QLabel(kind + QStringLiteral("月份："), row));
    line->addWidget(made.month);
    if (!states.isEmpty()) {
        line->addSpacing(12);
        made.states = new QButtonGroup(list);
        for (int i = 0; i < states.size(); ++i) {
            auto* r = new QRadioButton(states[i], row);
            r->setObjectName(QStringLiteral("RB_State%1").arg(i));
            // The button id equals the index in states, so the group's checkedId leads straight
            // back to the state.
            made.states->addButton(r, i);
            line->addWidget(r);
        }
        made.states->button(0)->setChecked(true);
    }
    line->addStretch(1);
    // RzPanel5 must have no layout yet, so this can be called once per list.
    auto* holder = new QHBoxLayout(list->RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(row);
    list->RzPanel5->show();
    return made;
}

InstrumentInfoPanel* AddInstrumentInfoPanel(TFrm_BaseMaster* list, DataSet* records)
{
    auto* panel = new InstrumentInfoPanel(list->DBGridEh1->parentWidget());
    // The cast is unchecked: the grid's parent must be laid out by a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(list->DBGridEh1->parentWidget()->layout());
    column->insertWidget(column->indexOf(list->DBGridEh1) + 1, panel);
    // Nothing is shown until the first signal arrives. An open but empty set looks up an empty
    // number instead of leaving the last instrument alone, while a closed set changes nothing.
    const auto show = [panel, records] {
        if (!records->isActive())
            return;
        panel->showInstrument(records->connection(),
                              records->isEmpty()
                                  ? QString()
                                  : records->value(QStringLiteral("计量器具编号")).toString());
    };
    QObject::connect(records, &DataSet::afterScroll, panel, show);
    QObject::connect(records, &DataSet::afterOpen, panel, show);
    return panel;
}

} // namespace kelvora
