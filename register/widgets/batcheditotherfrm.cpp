/*
 * Applies one change to the rows chosen in the register list: a picked value, a state, or a regime
 * with its cycle and dates. The nine radio buttons select the attribute, and the pickers leave
 * their values in Remembered, while the cycle is read straight from its own boxes. SetSource must
 * come before RefillStates and OkClick, which do nothing without a dataset. OkClick gathers
 * everything through CurrentChoice, has it checked, asks for confirmation and hands it to
 * RunBatchEdit. A database failure closes the window and is passed on to the list through
 * ListMustClose.
 */
#include "register/widgets/batcheditotherfrm.h"

#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dataset.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/treepickers.h"
#include "register/excelimport.h"
#include "register/itemrecord.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace kelvora {

namespace {

// The date boxes show the zero date as an empty box.
const QDate ZeroDate(1899, 12, 30);

// The position is the radio button's index, used throughout the window: 0 to 6 have a picker box,
// 7 is the state list, 8 the cycle. A change of order here must be made in Attributes, radioChosen
// and pick as well.
const char* const Captions[] = {"器具分类", "请购部门", "检定员",   "工程师",      "使用部门",
                                "使用人员", "检验规范", "状态",     "检定周期修改"};
// CurrentChoice looks the checked radio's index up here, so the order must match Captions: index 4
// is 使用部门 there and UseDepartment here.
const BatchAttribute Attributes[] = {
    BatchAttribute::Class,         BatchAttribute::RequestDepartment, BatchAttribute::Verifier,
    BatchAttribute::Engineer,      BatchAttribute::UseDepartment,     BatchAttribute::User,
    BatchAttribute::Norm, BatchAttribute::State,             BatchAttribute::Cycle};

// The state list reads its values again each time it drops down.
class RefillComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> refill;
    void showPopup() override
    {
        // The refill runs before the base class opens the list, so the popup already shows the new
        // values.
        if (refill)
            refill();
        QComboBox::showPopup();
    }
};

} // namespace

TFrm_PubBatchEditOther::TFrm_PubBatchEditOther(QWidget* parent)
    : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("其他批量修改"));
    auto* main = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("[批量修改数据]"), this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    main->addWidget(heading);
    main->addWidget(new QLabel(QStringLiteral("请慎用此操作，修改后不能恢复"), this));

    auto* group = new QGroupBox(QStringLiteral("其他批量修改"), this);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 9; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(Captions[i]), group);
        // Qt does not let code uncheck the checked button of an exclusive group, so the exclusion
        // is switched off and radioChosen does it by hand. It also checks a button again that a
        // second click has just unchecked.
        r->setAutoExclusive(false);
        Radios << r;
        // The clicked signal comes from the user's click and not from setChecked, so radioChosen
        // can set the buttons without calling itself.
        connect(r, &QRadioButton::clicked, this, Guarded([this, i] { radioChosen(i); }));
    }
    for (int i = 0; i < 7; ++i) {
        Radios[i]->setObjectName(QStringLiteral("RB_%1").arg(i));
        auto* box = new QLineEdit(group);
        box->setObjectName(QStringLiteral("Edt_Pick%1").arg(i));
        box->setReadOnly(true);
        box->setMinimumWidth(260);
        auto* button = new QToolButton(group);
        button->setText(QStringLiteral("…"));
        button->setObjectName(QStringLiteral("Btn_Pick%1").arg(i));
        connect(button, &QToolButton::clicked, this, Guarded([this, i] { pick(i); }));
        PickBoxes << box;
        grid->addWidget(Radios[i], i, 0);
        grid->addWidget(box, i, 1);
        grid->addWidget(button, i, 2);
    }
    auto* state = new RefillComboBox(group);
    state->refill = [this] { RefillStates(); };
    CB_State = state;
    CB_State->setObjectName(QStringLiteral("CB_State"));
    Radios[7]->setObjectName(QStringLiteral("RB_7"));
    Radios[8]->setObjectName(QStringLiteral("RB_8"));
    grid->addWidget(Radios[7], 7, 0);
    grid->addWidget(CB_State, 7, 1);
    // Choosing a state also selects its radio. The text must be stored after radioChosen, which
    // clears Remembered. The activated signal is not sent for changes made by code, so refilling
    // the list stores nothing.
    connect(CB_State, &QComboBox::activated, this, Guarded([this] {
                if (!Radios[7]->isChecked()) {
                    Radios[7]->setChecked(true);
                    radioChosen(7);
                }
                Remembered = {CB_State->currentText()};
            }));
    grid->addWidget(Radios[8], 8, 0);

    auto* cycle = new QGridLayout;
    CB_Regime = new QComboBox(group);
    CB_Regime->setObjectName(QStringLiteral("CB_Regime"));
    CB_Regime->addItems({QString(), RegimeValidUntil, RegimeOneTime, RegimeNone, RegimeMaintenance});
    CB_CycleValue = new QComboBox(group);
    CB_CycleValue->setObjectName(QStringLiteral("CB_CycleValue"));
    CB_CycleValue->addItem(QString());
    // After the blank entry at 0 the index equals the number: entry 30 holds "30".
    for (int v = 1; v <= 365; ++v)
        CB_CycleValue->addItem(QString::number(v));
    CB_CycleUnit = new QComboBox(group);
    CB_CycleUnit->setObjectName(QStringLiteral("CB_CycleUnit"));
    CB_CycleUnit->addItems({QString(), QStringLiteral("天"), QStringLiteral("月"), QStringLiteral("年")});
    DE_Check = new QDateEdit(group);
    DE_Check->setObjectName(QStringLiteral("DE_Check"));
    DE_Valid = new QDateEdit(group);
    DE_Valid->setObjectName(QStringLiteral("DE_Valid"));
    for (QDateEdit* d : {DE_Check, DE_Valid}) {
        d->setCalendarPopup(true);
        // Qt shows the special text in place of the minimum date, so the zero date must be the
        // minimum. The text is one space because an empty string would switch the special text
        // off.
        d->setMinimumDate(ZeroDate);
        d->setSpecialValueText(QStringLiteral(" "));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setDate(Clock::today());
    }
    CK_Dates = new QCheckBox(QStringLiteral("修改确认间隔与检定周期的同时修改检定日期和有效日期"), group);
    CK_Dates->setObjectName(QStringLiteral("CK_Dates"));
    CK_Dates->setChecked(true);
    cycle->addWidget(new QLabel(QStringLiteral("确认间隔"), group), 0, 0);
    cycle->addWidget(CB_Regime, 0, 1);
    cycle->addWidget(new QLabel(QStringLiteral("检定周期"), group), 0, 2);
    cycle->addWidget(CB_CycleValue, 0, 3);
    cycle->addWidget(CB_CycleUnit, 0, 4);
    cycle->addWidget(new QLabel(QStringLiteral("检定日期"), group), 1, 0);
    cycle->addWidget(DE_Check, 1, 1);
    cycle->addWidget(new QLabel(QStringLiteral("有效日期"), group), 1, 2);
    cycle->addWidget(DE_Valid, 1, 3, 1, 2);
    cycle->addWidget(CK_Dates, 2, 0, 1, 5);
    grid->addLayout(cycle, 9, 0, 1, 3);
    main->addWidget(group);

    // These connections follow the filling of the boxes, so the starting dates set above trigger
    // no calculation. DE_Valid is left unconnected: cycleChanged writes it and would otherwise
    // answer its own change.
    connect(CB_Regime, &QComboBox::activated, this, Guarded([this] { regimeChanged(); }));
    connect(CB_CycleValue, &QComboBox::activated, this, Guarded([this] { cycleChanged(); }));
    connect(CB_CycleUnit, &QComboBox::activated, this, Guarded([this] { cycleChanged(); }));
    connect(DE_Check, &QDateEdit::dateChanged, this, Guarded([this] { cycleChanged(); }));
    connect(CK_Dates, &QCheckBox::toggled, this, Guarded([this] { cycleChanged(); }));

    Gauge = new QProgressBar(this);
    Gauge->setValue(0);
    main->addWidget(Gauge);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定 F5"), this);
    auto* close = new QPushButton(QStringLiteral("关闭&C"), this);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    main->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, Guarded(this, &TFrm_PubBatchEditOther::OkClick));
    connect(close, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, Guarded(this, &TFrm_PubBatchEditOther::OkClick));
}

void TFrm_PubBatchEditOther::SetSource(DataSet* dataSet, const QVariantList& keys)
{
    // The dataset is borrowed and must stay alive while the window is in use; the keys are kept as
    // a copy.
    m_ds = dataSet;
    m_keys = keys;
}

void TFrm_PubBatchEditOther::RefillStates()
{
    if (!m_ds)
        return;
    // The text is remembered rather than the index, because the dictionary may have gained or lost
    // entries before the current one.
    const QString current = CB_State->currentText();
    QStringList values{QString()};
    try {
        values << ReadDictionaryValues(m_ds->connection(), QStringLiteral("状态"));
    } catch (const std::exception&) {
        // After a failed read the list still gets its blank entry, so the code below has something
        // to select.
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
    }
    const QSignalBlocker hold(CB_State);
    CB_State->clear();
    CB_State->addItems(values);
    // findText gives -1 for a state that is no longer in the dictionary, and the blank entry at 0
    // is selected instead.
    CB_State->setCurrentIndex(std::max(0, int(CB_State->findText(current))));
}

void TFrm_PubBatchEditOther::radioChosen(int index)
{
    // The cycle does not use the picked values, so this branch leaves Remembered and the picker
    // boxes as they are.
    if (index == 8) {
        for (int i = 0; i < 8; ++i)
            Radios[i]->setChecked(false);
        Radios[8]->setChecked(true);
        return;
    }
    for (int i = 0; i < 9; ++i)
        Radios[i]->setChecked(i == index);
    // Picked values belong to one attribute. Kept across a switch, a person's number could be
    // applied as a department code.
    Remembered.clear();
    for (QLineEdit* box : PickBoxes)
        box->clear();
}

void TFrm_PubBatchEditOther::pick(int index)
{
    // The choice is switched before the picker opens, so a cancelled pick leaves this attribute
    // selected with an empty box and nothing in Remembered.
    radioChosen(index);
    // The preset "-1" is also the mark of a cancelled pick, so a picker that leaves the result
    // untouched counts as cancelled.
    QString result = QStringLiteral("-1");
    QStringList values;
    QString shown;
    try {
        if (index == 0 || index == 1 || index == 4) {
            // The tree pickers give code, level code and path.
            QStringList got;
            (index == 0 ? &PickItemClass : &PickDepartment)(got, result);
            if (result == QLatin1String("-1"))
                return;
            // The order becomes code, path, level code: {"03", "0103", "A/B"} is stored as {"03",
            // "A/B", "0103"}. The requesting department has no use for the level code, so index 1
            // keeps {"03", "A/B"}.
            values = {got.value(0), got.value(2), got.value(1)};
            if (index == 1)
                values.removeLast();
            shown = got.value(2);
        } else if (index == 6) {
            PickFromSql(QStringLiteral("select 规范类型, 规范名称, 规范代号 from 检验规范 order by id"),
                        {}, QStringLiteral("规范名称"),
                        {QStringLiteral("规范类型"), QStringLiteral("规范名称"),
                         QStringLiteral("规范代号")},
                        result, values);
            if (result == QLatin1String("-1"))
                return;
            // The columns come back as type, name and code, so position 1 is the name.
            shown = values.value(1);
        } else {
            // Indices 2, 3 and 5 arrive here; 5 takes the last alternative. The same query serves
            // all three, with the person's kind bound as its parameter.
            const QString kind = index == 2   ? QStringLiteral("检定人员")
                                 : index == 3 ? QStringLiteral("工程师")
                                              : QStringLiteral("使用人员");
            PickFromSql(QStringLiteral("select 人员编号, 姓名 from 人员管理 where 人员类别 = ? "
                                       "order by sysid"),
                        {kind}, QStringLiteral("姓名"),
                        {QStringLiteral("人员编号"), QStringLiteral("姓名")}, result, values);
            if (result == QLatin1String("-1"))
                return;
            shown = values.value(1);
        }
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return;
    }
    // Reached after a completed pick; a cancelled or failed one has returned above, with the
    // values still cleared.
    Remembered = values;
    PickBoxes[index]->setText(shown);
}

QDate TFrm_PubBatchEditOther::boxDate(QDateEdit* box) const
{
    // The zero date stands for an empty box and leaves here as a null QDate; setBoxDate does the
    // reverse.
    return box->date() == ZeroDate ? QDate() : box->date();
}

void TFrm_PubBatchEditOther::setBoxDate(QDateEdit* box, const QDate& date)
{
    box->setDate(date.isValid() ? date : ZeroDate);
}

// Sets the cycle and date boxes to suit the regime, touching the dates just when CK_Dates is
// ticked. A regime that matches no branch leaves the boxes as they were.
void TFrm_PubBatchEditOther::regimeChanged()
{
    const QString regime = CB_Regime->currentText();
    const bool dates = CK_Dates->isChecked();
    if (IsManagedRegime(regime)) {
        CB_CycleValue->setEnabled(true);
        CB_CycleUnit->setEnabled(true);
        if (dates) {
            setBoxDate(DE_Check, Clock::today());
            // Today is a starting value: the cycleChanged call below replaces it once both a
            // number and a unit are chosen.
            setBoxDate(DE_Valid, Clock::today());
        }
        cycleChanged();
    } else if (regime == RegimeOneTime) {
        CB_CycleValue->setEnabled(false);
        CB_CycleUnit->setEnabled(false);
        // The cycle is blanked before the dates are set, because a change of DE_Check runs
        // cycleChanged, which would work out a valid date from a cycle still standing.
        CB_CycleValue->setCurrentIndex(0);
        CB_CycleUnit->setCurrentIndex(0);
        if (dates) {
            DE_Check->setEnabled(true);
            setBoxDate(DE_Check, Clock::today());
            // This must follow the setting of DE_Check, whose change signal runs cycleChanged and
            // enables both date boxes again.
            DE_Valid->setEnabled(false);
            setBoxDate(DE_Valid, {});
        }
    } else if (regime == RegimeNone) {
        CB_CycleValue->setEnabled(false);
        CB_CycleUnit->setEnabled(false);
        if (dates) {
            DE_Check->setEnabled(false);
            DE_Valid->setEnabled(false);
            setBoxDate(DE_Check, {});
            setBoxDate(DE_Valid, {});
        }
    }
}

// Enables the date boxes according to CK_Dates and works out the valid date from the check date
// and the cycle. Without the tick the dates keep their values.
void TFrm_PubBatchEditOther::cycleChanged()
{
    const bool dates = CK_Dates->isChecked();
    DE_Check->setEnabled(dates);
    DE_Valid->setEnabled(dates);
    if (!dates)
        return;
    bool whole = false;
    const int value = CB_CycleValue->currentText().toInt(&whole);
    const QString unit = CB_CycleUnit->currentText();
    // The blank number entry fails to convert, so an incomplete cycle leaves the valid date
    // unchanged.
    if (whole && !unit.isEmpty()) {
        setBoxDate(DE_Valid, CalcValidDate(value, unit, boxDate(DE_Check)));
    }
}

// Collects the boxes whether or not the chosen attribute uses them. With no radio checked, the
// attribute keeps the default of BatchChoice.
BatchChoice TFrm_PubBatchEditOther::CurrentChoice() const
{
    BatchChoice c;
    for (int i = 0; i < 9; ++i)
        if (Radios[i]->isChecked())
            c.attribute = Attributes[i];
    c.texts = Remembered;
    c.regime = CB_Regime->currentText();
    c.cycleValue = CB_CycleValue->currentText();
    c.cycleUnit = CB_CycleUnit->currentText();
    c.checkDate = boxDate(DE_Check);
    c.validDate = boxDate(DE_Valid);
    c.withDates = CK_Dates->isChecked();
    return c;
}

void TFrm_PubBatchEditOther::OkClick()
{
    // The loop processes window messages: a second confirmation must wait.
    if (m_running || !m_ds)
        return;
    const BatchChoice choice = CurrentChoice();
    // An empty text means the choice can be applied; otherwise the user sees the reason before
    // being asked to confirm.
    const QString problem = CheckBatchChoice(choice);
    if (!problem.isEmpty()) {
        ShowMessageBox(problem);
        return;
    }
    if (!AskOkCancel(QStringLiteral("批量修改后，数据将不能恢复，确实要进行批量修改操作吗？")))
        return;
    // While this is set, OkClick refuses a second run and reject ignores a request to close, so
    // the window outlives the loop that updates its gauge.
    m_running = true;
    setEnabled(false);
    Gauge->setMaximum(int(m_keys.size()));
    Gauge->setValue(0);
    QString refused;
    try {
        // The gauge repaints paced by time, so thousands of rows cost no
        // more in repaints than a few.
        ProgressPace pace;
        const int total = int(m_keys.size());
        refused = RunBatchEdit(*m_ds, m_keys, choice, LoginSysID, LoginUserName,
                               [this, &pace, total](int n) {
                                   // The last row passes whatever the pace says, so the gauge
                                   // reaches its end: with 1000 rows, the call for 1000 is always
                                   // drawn.
                                   if (!pace.due() && n < total)
                                       return;
                                   Gauge->setValue(n);
                                   // Repaints are handled here, while clicks and keys are held
                                   // back until the loop is over.
                                   QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                               });
    } catch (const DbError& e) {
        // The flag must fall before the reject call below, which does nothing while a run is
        // marked.
        m_running = false;
        setEnabled(true);
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("修改过程中，发生未知错误，请重新启动软件后重试！\r错误信息如下：\n") +
                           e.what());
        m_listMustClose = true;
        reject();
        return;
    }
    m_running = false;
    setEnabled(true);
    // A refusal leaves the window open, so the choice can be corrected and applied again.
    if (!refused.isEmpty()) {
        // The rows show the database again.
        m_ds->requery();
        ShowMessageBox(refused);
        return;
    }
    ShowMessageBox(QStringLiteral("批量修改成功！"));
}

void TFrm_PubBatchEditOther::reject()
{
    if (!m_running)
        TFrm_BaseForm::reject();
}

bool ShowBatchEditOther(QWidget* owner, DataSet& dataSet, const QVariantList& keys)
{
    TFrm_PubBatchEditOther* w = nullptr;
    try {
        w = new TFrm_PubBatchEditOther(owner);
    } catch (...) {
        ShowMessageBox(QStringLiteral("创建批量修改模块失败！"), QStringLiteral("系统提示"), true);
        return false;
    }
    // The window has a parent but is deleted here when the function returns; Qt then takes it off
    // the parent's list of children, so it is not deleted twice.
    std::unique_ptr<TFrm_PubBatchEditOther> hold(w);
    w->SetSource(&dataSet, keys);
    w->RefillStates();
    RunModal(*w);
    return w->ListMustClose();
}

} // namespace kelvora
