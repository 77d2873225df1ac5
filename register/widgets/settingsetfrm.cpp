/*
 * Lists the environment records of one chosen year and month, and adds or changes single records
 * in an editor. ShowSettingSet refills the years, opens the period and only then gives the data
 * set to the grid. After that a change in either box runs OpenPeriod, which queries ADS_SettingSet
 * again for the pair shown. The add and edit commands pass that same data set to EditSettingSet
 * and refill the years afterwards, as a saved record may be dated in a new year. The editor's
 * controls work on the record through DS_BaseMasterEdit.
 */
#include "register/widgets/settingsetfrm.h"
#include "core/widgets/application.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/errorlog.h"
#include "core/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <functional>

namespace kelvora {

namespace {

// A box that runs a step before its list drops down.
class RefillingComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        // An unset step is skipped, since calling an empty std::function throws. The step comes
        // before the base call so that the list opens with the new items.
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
    std::function<void()> beforePopup;
};

} // namespace

// ---- the list -------------------------------------------------------------------------

TFrm_SettingSet::TFrm_SettingSet(QWidget* parent) : TFrm_BaseMaster(parent)
{
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_SettingSet::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_SettingSet::bbEditClick));
    FFormName = QStringLiteral("Frm_SettingSet");

    // The quick search panel holds the period instead of its search.
    for (QWidget* w : Pan_FasterSearch->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();
    // The cast is unchecked, so the panel's layout must be a QHBoxLayout. The period controls go
    // in at positions 0 to 4, ahead of whatever the layout already holds.
    auto* layout = static_cast<QHBoxLayout*>(Pan_FasterSearch->layout());
    // The years are read again each time the list drops down: a record
    // another program dated in a new year can be reached at once.
    auto* years = new RefillingComboBox(Pan_FasterSearch);
    years->beforePopup = [this] { RefillYears(); };
    Cmb_Year = years;
    Cmb_Year->setObjectName(QStringLiteral("Cmb_Year"));
    const QDate today = Clock::today();
    // A clock in 2015 gives 2009 to 2020, one in 2024 gives 2009 to 2024.
    for (int y = 2009; y <= std::max(2020, today.year()); ++y)
        Cmb_Year->addItem(QString::number(y));
    Cmb_Month = new QComboBox(Pan_FasterSearch);
    Cmb_Month->setObjectName(QStringLiteral("Cmb_Month"));
    Cmb_Month->addItems(EnvironmentMonthItems());
    // A year before the list is shown all the same.
    if (Cmb_Year->findText(QString::number(today.year())) < 0)
        Cmb_Year->addItem(QString::number(today.year()));
    // Both boxes are set to today before their signals are connected below, so building the window
    // runs no query; ShowSettingSet opens the first period itself.
    Cmb_Year->setCurrentText(QString::number(today.year()));
    Cmb_Month->setCurrentText(QString::number(today.month()));
    layout->insertWidget(0, new QLabel(QStringLiteral("记录年份："), Pan_FasterSearch));
    layout->insertWidget(1, Cmb_Year);
    layout->insertWidget(2, new QLabel(QStringLiteral("记录月份："), Pan_FasterSearch));
    layout->insertWidget(3, Cmb_Month);
    layout->insertStretch(4, 1);
    connect(Cmb_Year, &QComboBox::currentTextChanged, this, Guarded([this] { OpenPeriod(); }));
    connect(Cmb_Month, &QComboBox::currentTextChanged, this, Guarded([this] { OpenPeriod(); }));
}

// Runs at the window's start, at each drop-down of the year box and after the editor closes. A
// failed read is only logged, and the box is untouched by then because it is cleared after the
// read.
void TFrm_SettingSet::RefillYears()
{
    QStringList items;
    try {
        items = EnvironmentYearItems(ADS_SettingSet.connection(), Clock::today().year());
    } catch (const std::exception& e) {
        // The years offered so far stay.
        LogError(QStringLiteral("环境参数记录年份"), e);
        return;
    }
    const QString shown = Cmb_Year->currentText();
    // A chosen year that the read did not return is added back, otherwise setCurrentText below
    // would not find it and the box would show another year.
    if (!shown.isEmpty() && !items.contains(shown))
        items << shown;
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // clear() and addItems() change the current text, which would run OpenPeriod for an empty
    // year, read as 0. The text ends as it began, so the open records still fit it and no signal
    // is needed.
    const QSignalBlocker block(Cmb_Year);
    Cmb_Year->clear();
    Cmb_Year->addItems(items);
    Cmb_Year->setCurrentText(shown);
}

// Turns the two boxes into numbers and queries with them. The year 2024 with month "3" gives 2024
// and 3; the AllMonthsItem entry gives month 0.
bool TFrm_SettingSet::OpenPeriod()
{
    const int year = Cmb_Year->currentText().toInt();
    const int month =
        Cmb_Month->currentText() == AllMonthsItem ? 0 : Cmb_Month->currentText().toInt();
    try {
        ADS_SettingSet.close();
        // The statement's text depends on the month, so the statement and its values must be built
        // from the same one.
        ADS_SettingSet.setCommandText(EnvironmentStatement(DM->Bast1, month),
                                      EnvironmentValues(year, month));
        ADS_SettingSet.open();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("数据检索失败，请重新启动软件后重试！"));
        return false;
    }
    return true;
}

void TFrm_SettingSet::bbAddClick()
{
    EditSettingSet(this, &ADS_SettingSet, QStringLiteral("增加环境参数"), true, 0,
                   EnvironmentRequiredFields());
    RefillYears();
}

void TFrm_SettingSet::bbEditClick()
{
    // Without a record there is nothing to edit, so no editor opens.
    if (ADS_SettingSet.isEmpty())
        return;
    EditSettingSet(this, &ADS_SettingSet, QStringLiteral("修改环境参数"), false, 0,
                   EnvironmentRequiredFields());
    RefillYears();
}

void ShowSettingSet()
{
    ShowListWindow<TFrm_SettingSet>(QStringLiteral("环境参数管理"), 0, 1, [](TFrm_SettingSet& w) {
        // 时间 holds the time of day of the record.
        w.ADS_SettingSet.setDisplayFormat(QStringLiteral("时间"), QStringLiteral("hh:mm:ss"));
        w.RefillYears();
        // OpenPeriod has already shown its message. The exception leaves the setup here, before
        // the grid and the main data set are assigned.
        if (!w.OpenPeriod())
            throw std::runtime_error("environment records");
        w.FModuleName = QStringLiteral("环境状况记录库");
        w.FReportTitle = QStringLiteral("环境状况记录信息报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_SettingSet);
    });
}

// ---- the editor -----------------------------------------------------------------------

TFrm_SettingSetEdit::TFrm_SettingSetEdit(QWidget* parent) : TFrm_BaseMasterEditMeasure(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("环境参数"));
    auto* grid = new QGridLayout(box);
    Date_Day = new DbDateEdit(box);
    Date_Day->setObjectName(QStringLiteral("Date_Day"));
    // Creates an edit box and stores it in the member passed by reference, named like that member.
    auto edit = [box](DbEdit*& e, const char* name) {
        e = new DbEdit(box);
        e->setObjectName(QLatin1String(name));
    };
    edit(Edt_Time, "Edt_Time");
    edit(Edt_Temperature, "Edt_Temperature");
    edit(Edt_Humidity, "Edt_Humidity");
    edit(Edt_Pressure, "Edt_Pressure");

    struct Row
    {
        QString label;
        QWidget* control;
        QString unit;
        bool required;
    };
    // The order of the rows sets both the grid row and the tab order. A new row also needs its
    // line in bindControls.
    const QList<Row> rows = {
        {QStringLiteral("日期："), Date_Day, QString(), true},
        {QStringLiteral("时间："), Edt_Time, QString(), true},
        {QStringLiteral("环境温度："), Edt_Temperature, QStringLiteral("℃"), false},
        {QStringLiteral("环境湿度："), Edt_Humidity, QStringLiteral("%"), false},
        {QStringLiteral("大气压力："), Edt_Pressure, QStringLiteral("kPa"), false},
    };
    for (int i = 0; i < rows.size(); ++i) {
        auto* label = new QLabel(rows[i].label, box);
        // The colour is only a mark; the fields required at a save reach the editor through
        // requiredFields.
        if (rows[i].required)
            label->setStyleSheet(QStringLiteral("color: blue;"));
        grid->addWidget(label, i, 0);
        grid->addWidget(rows[i].control, i, 1);
        if (!rows[i].unit.isEmpty())
            grid->addWidget(new QLabel(rows[i].unit, box), i, 2);
        if (i > 0)
            setTabOrder(rows[i - 1].control, rows[i].control);
    }
    grid->setColumnStretch(1, 1);
    FFirstControl = Date_Day;
    // Binding uses every control's pointer, so it must follow their creation.
    bindControls();
    resize(560, 300);
}

void TFrm_SettingSetEdit::bindControls()
{
    Date_Day->bind(&DS_BaseMasterEdit, QStringLiteral("日期"));
    Edt_Time->bind(&DS_BaseMasterEdit, QStringLiteral("时间"));
    Edt_Temperature->bind(&DS_BaseMasterEdit, QStringLiteral("环境温度"));
    Edt_Humidity->bind(&DS_BaseMasterEdit, QStringLiteral("环境湿度"));
    Edt_Pressure->bind(&DS_BaseMasterEdit, QStringLiteral("大气压力"));
}

// Fills in the current time for a new record after the base class has done its own start values.
// Without a data set, or with one not in an editing state, the time is left alone.
void TFrm_SettingSetEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEditMeasure::InitNewRecord(result);
    if (FDataSet && FDataSet->isEditing())
        FDataSet->setValue(QStringLiteral("时间"), Clock::now());
}

QString EditSettingSet(TFrm_SettingSet* list, DataSet* dataSet, const QString& title, bool adding,
                       int editType, const QStringList& requiredFields)
{
    // The order of the arguments differs from this routine's own: editType comes before the data
    // set, and adding is last.
    return ShowRecordEditor<TFrm_SettingSetEdit>(list, title, editType, dataSet, requiredFields,
                                                 adding);
}

} // namespace kelvora
