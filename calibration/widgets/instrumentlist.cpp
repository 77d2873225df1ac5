#include "calibration/widgets/instrumentlist.h"

#include "calibration/itemrepair.h"
#include "calibration/widgets/itemborrowedit.h"
#include "calibration/widgets/itemmeasureedit.h"
#include "calibration/widgets/itemrepairedit.h"
#include "core/widgets/basemaster.h"
#include "core/messages.h"
#include "register/widgets/itemmasteredit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

namespace kelvora {

void RepickInstruments(DataSet& list, const std::function<bool()>& pick)
{
    QList<QVariantList> kept;
    QList<int> all;
    for (int no = 1; no <= list.recordCount(); ++no) {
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
    auto* holder = new QWidget(box->parentWidget());
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    box->setParent(holder);
    h->addWidget(box, 1);
    auto* clear = new QToolButton(holder);
    clear->setText(QStringLiteral("×"));
    clear->setFocusPolicy(Qt::NoFocus);
    h->addWidget(clear);
    QObject::connect(clear, &QToolButton::clicked, holder, onClear);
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
        grid->addWidget(new QLabel(columns[i] + QStringLiteral("："), this), i / 3, (i % 3) * 2);
        grid->addWidget(value, i / 3, (i % 3) * 2 + 1);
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
    for (int i = 0; i < values.size(); ++i)
        values[i]->setText(info.values.value(i));
    QImage image;
    if (info.found && !info.photo.isEmpty() && image.loadFromData(info.photo, "JPEG")) {
        Image_Photo->setText(QString());
        Image_Photo->setPixmap(QPixmap::fromImage(image).scaled(
            Image_Photo->size() - QSize(4, 4), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        Image_Photo->setPixmap(QPixmap());
        Image_Photo->setText(QStringLiteral("没有照片"));
    }
}

} // namespace kelvora
