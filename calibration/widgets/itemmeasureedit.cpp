/*
 * Edits a calibration record for one or many instruments: a tabbed form whose boxes are bound to
 * one entry in FDataSet, plus two date and time editors that can show an empty column. Picking
 * instruments fills the list, InitNewRecord or BatchEditStarted prepares the entry, and the click
 * handlers keep boxes and columns in step. CheckBeforeSave then accepts or refuses the entry, and
 * WriteEntries hands it to SaveCalibrations. The state radio buttons and the two "修改" check boxes
 * are not bound to columns, so their values are read from the form when saving.
 */
#include "calibration/widgets/itemmeasureedit.h"

#include "core/apppaths.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/validdate.h"
#include "core/widgets/application.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "register/itemrecord.h"
#include "register/storedfile.h"
#include "register/widgets/dictionarybox.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QUrl>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

namespace {


DbComboBox* FixedCombo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* box = new DbComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setChoices(items);
    return box;
}

// The connection is asked for each time the refill function runs, not when the box is built.
// Without a data module the function gives an invalid QSqlDatabase.
DbComboBox* DictionaryCombo(QWidget* parent, const char* name, const QString& item)
{
    auto* box = new DbComboBox(parent);
    box->setObjectName(QLatin1String(name));
    SetDictionaryRefill(box, item, [] { return DM ? DM->ADOConnection() : QSqlDatabase(); });
    return box;
}

DbDateEdit* CheckedDate(QWidget* parent)
{
    auto* date = new DbDateEdit(parent);
    date->setShowCheckBox(true);
    return date;
}

} // namespace

// A date editor that can look empty. QDateEdit has no null value, so the minimum date, 1900-01-01,
// stands for it: Qt shows the special value text in its place. That text is a space because an
// empty one would switch the feature off. As a result 1900-01-01 itself cannot be entered as a
// real date.
DbBlankDateEdit::DbBlankDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    setDate(minimumDate());
    // Connected after the first setDate, so building the box stores nothing. A chosen day is
    // stored at midnight, for example 2024-05-03 00:00, and the minimum date is stored as null.
    // The updating() test keeps a value that is just being shown from being written back.
    connect(this, &QDateEdit::dateChanged, this, Guarded([this](const QDate& d) {
                if (!updating())
                    store(d == minimumDate() ? QVariant() : QVariant(QDateTime(d, QTime(0, 0))));
            }));
}

void DbBlankDateEdit::showValue(const QVariant& value)
{
    const QDateTime t = TBast::ToDateTime(value);
    // Without the block, setDate would emit dateChanged, and merely showing a record could change
    // it.
    const QSignalBlocker block(this);
    setDate(t.isValid() ? t.date() : minimumDate());
}

// The column holds a date and a time, but the box shows only the time. m_day keeps the date part
// so that an edit does not lose it; 1899-12-30 is the day used when the column has none.
DbTimeEdit::DbTimeEdit(QWidget* parent) : QTimeEdit(parent), m_day(1899, 12, 30)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(this, &QTimeEdit::timeChanged, this, Guarded([this](const QTime& t) {
                if (!updating())
                    store(QDateTime(m_day, t));
            }));
}

void DbTimeEdit::showValue(const QVariant& value)
{
    const QDateTime t = TBast::ToDateTime(value);
    const QSignalBlocker block(this);
    // With 2024-03-05 08:30 in the column, the box shows 08:30:00, and changing it to 09:15 stores
    // 2024-03-05 09:15. An empty column shows 00:00:00 and stays empty until the time is changed.
    m_day = t.isValid() ? t.date() : QDate(1899, 12, 30);
    setTime(t.isValid() ? t.time() : QTime(0, 0));
}

TFrm_ItemMeasureEdit::TFrm_ItemMeasureEdit(QWidget* parent)
    : TFrm_InstrumentWorkflowEdit(parent)
{
    setObjectName(QStringLiteral("Frm_ItemMeasureEdit"));
    RzGroupBox1->setTitle(QStringLiteral("检定器具列表"));
    auto* outer = new QVBoxLayout(editArea());
    outer->setContentsMargins(4, 4, 4, 4);
    PageControl = new QTabWidget(editArea());
    outer->addWidget(PageControl);

    // Page "检定信息".
    auto* info = new QWidget(PageControl);
    PageControl->addTab(info, QStringLiteral("检定信息"));
    auto* grid = new QGridLayout(info);
    grid->setVerticalSpacing(4);
    CB_Result = DictionaryCombo(info, "CB_Result", QStringLiteral("检定结果"));
    DTP_EntryDate = new DbDateEdit(info);
    CB_Kind = DictionaryCombo(info, "CB_Kind", QStringLiteral("检定分类"));
    CB_After = DictionaryCombo(info, "CB_After", QStringLiteral("状态"));
    for (QComboBox* box : {static_cast<QComboBox*>(CB_Result), static_cast<QComboBox*>(CB_Kind),
                           static_cast<QComboBox*>(CB_After)}) {
        // The width follows a fixed count of characters instead of the longest dictionary entry,
        // so long entries do not push the other boxes of this row aside.
        box->setMinimumContentsLength(5);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    grid->addWidget(new QLabel(QStringLiteral("检定结果："), info), 0, 0);
    grid->addWidget(CB_Result, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("录入日期："), info), 0, 2);
    grid->addWidget(DTP_EntryDate, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("检定分类："), info), 0, 4);
    grid->addWidget(CB_Kind, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("检后状态："), info), 0, 6);
    grid->addWidget(CB_After, 0, 7);

    auto* states = new QHBoxLayout;
    // The captions are the state values themselves: CheckedState returns the caption for saving
    // and SetCheckedState compares a stored state with it. Changing a caption therefore changes
    // what is written and which records are recognised.
    RB_Wait = new QRadioButton(QString::fromUtf8(kStateWaiting), info);
    RB_Doing = new QRadioButton(QString::fromUtf8(kStateCalibrating), info);
    RB_Done = new QRadioButton(QString::fromUtf8(kStateFinished), info);
    RB_Repair = new QRadioButton(QString::fromUtf8(kStateToRepair), info);
    RB_Wait->setChecked(true);
    for (QRadioButton* b : {RB_Wait, RB_Doing, RB_Done, RB_Repair})
        states->addWidget(b);
    states->addStretch(1);
    grid->addLayout(states, 1, 0, 1, 8);

    auto* cycle = new QGroupBox(QStringLiteral("状态修改"), info);
    auto* cg = new QGridLayout(cycle);
    cg->setVerticalSpacing(2);
    DTP_Date = CheckedDate(cycle);
    DTP_Valid = CheckedDate(cycle);
    DTP_Review = CheckedDate(cycle);
    CB_Regime = FixedCombo(cycle, "CB_Regime", {QStringLiteral("有效期管理"), QStringLiteral("一次性检定"),
                                   QStringLiteral("不需确认"), QStringLiteral("检修期管理")});
    // The list is an empty entry followed by "1" to "365", 366 entries in all. The empty one lets
    // the user take a cycle value back and matches the empty string CB_RegimeChange writes for
    // regimes without a cycle.
    QStringList values = {QString()};
    for (int i = 1; i <= 365; ++i)
        values << QString::number(i);
    CB_CycleValue = FixedCombo(cycle, "CB_CycleValue", values);
    CB_CycleUnit = FixedCombo(cycle, "CB_CycleUnit", {QStringLiteral("天"), QStringLiteral("月"),
                                      QStringLiteral("年")});
    CB_ChangeCycle = new QCheckBox(QStringLiteral("修改检定周期"), cycle);
    cg->addWidget(new QLabel(QStringLiteral("检定日期："), cycle), 0, 0);
    cg->addWidget(DTP_Date, 0, 1);
    cg->addWidget(new QLabel(QStringLiteral("有效日期："), cycle), 0, 2);
    cg->addWidget(DTP_Valid, 0, 3);
    cg->addWidget(new QLabel(QStringLiteral("复核日期："), cycle), 0, 4);
    cg->addWidget(DTP_Review, 0, 5);
    cg->addWidget(new QLabel(QStringLiteral("确认间隔："), cycle), 1, 0);
    cg->addWidget(CB_Regime, 1, 1);
    cg->addWidget(new QLabel(QStringLiteral("检定周期："), cycle), 1, 2);
    auto* cycleRow = new QHBoxLayout;
    cycleRow->addWidget(CB_CycleValue);
    cycleRow->addWidget(CB_CycleUnit);
    cg->addLayout(cycleRow, 1, 3);
    cg->addWidget(CB_ChangeCycle, 1, 4);
    auto* note = new QLabel(
        QStringLiteral("（未勾选此项，系统自动按原有的“检定周期”自动计算“有效日期”）"), cycle);
    note->setWordWrap(true);
    cg->addWidget(note, 1, 5);
    grid->addWidget(cycle, 2, 0, 1, 8);

    Memo_Content = new DbMemo(info);
    Memo_Content->setFixedHeight(32);
    Btn_Content = new QPushButton(QStringLiteral("检定内容选择"), info);
    connect(Btn_Content, &QPushButton::clicked, this,
            Guarded([this] { RunLookup(CalibrationLookupKind::Content); }));
    grid->addWidget(new QLabel(QStringLiteral("检定内容："), info), 3, 0);
    grid->addWidget(Memo_Content, 3, 1, 1, 6);
    grid->addWidget(Btn_Content, 3, 7);

    CB_ChangeInfo = new QCheckBox(
        QStringLiteral("修改检定信息  （未勾选此项，系统自动填写器具现有的检定信息）"), info);
    grid->addWidget(CB_ChangeInfo, 4, 0, 1, 6);
    // The operation date stays editable while the people are locked.
    DTP_OperDate = new DbBlankDateEdit(info);
    DTP_OperDate->setObjectName(QStringLiteral("DTP_OperDate"));
    grid->addWidget(new QLabel(QStringLiteral("操作日期："), info), 4, 6);
    grid->addWidget(DTP_OperDate, 4, 7);
    GB_Info = new QGroupBox(QStringLiteral("检定信息"), info);
    auto* ig = new QGridLayout(GB_Info);
    ig->setVerticalSpacing(2);
    Edt_Calibrator = new DbButtonEdit(GB_Info);
    Edt_Checker = new DbButtonEdit(GB_Info);
    Edt_Approver = new DbButtonEdit(GB_Info);
    Edt_Place = new DbButtonEdit(GB_Info);
    Edt_Unit = new DbButtonEdit(GB_Info);
    Edt_Phone = new DbEdit(GB_Info);
    Edt_Fee = new DbCurrencyEdit(GB_Info);
    Edt_Fee->setObjectName(QStringLiteral("Edt_Fee"));
    Edt_Sender = new DbButtonEdit(GB_Info);
    Edt_Calibrator->setObjectName(QStringLiteral("Edt_Calibrator"));
    Edt_Checker->setObjectName(QStringLiteral("Edt_Checker"));
    Edt_Approver->setObjectName(QStringLiteral("Edt_Approver"));
    Edt_Place->setObjectName(QStringLiteral("Edt_Place"));
    Edt_Unit->setObjectName(QStringLiteral("Edt_Unit"));
    Edt_Sender->setObjectName(QStringLiteral("Edt_Sender"));
    // The sender is a department, not a calibration lookup, so its button goes to Edt_SenderClick
    // instead of RunLookup. The three columns given to ClearingBox are the ones that click fills,
    // which keeps name, number and level number together.
    const auto senderBox = [this] {
        connect(Edt_Sender, &DbButtonEdit::buttonClicked, this,
                Guarded(this, &TFrm_ItemMeasureEdit::Edt_SenderClick));
        return ClearingBox(Edt_Sender, {QStringLiteral("送检单位"), QStringLiteral("送检单位编号"),
                                        QStringLiteral("送检单位层次编号")});
    };
    // Building this list also connects the lookup buttons, since withLookup and senderBox connect
    // as they wrap a box. Calling either of them again for the same box would make one click open
    // the lookup twice.
    const QList<QPair<QString, QWidget*>> infoRows = {
        {QStringLiteral("检定员："), withLookup(Edt_Calibrator, CalibrationLookupKind::Calibrator)},
        {QStringLiteral("核验员："), withLookup(Edt_Checker, CalibrationLookupKind::Checker)},
        {QStringLiteral("批准主任："), withLookup(Edt_Approver, CalibrationLookupKind::Approver)},
        {QStringLiteral("检定地点："), withLookup(Edt_Place, CalibrationLookupKind::Place)},
        {QStringLiteral("检定单位："), withLookup(Edt_Unit, CalibrationLookupKind::Unit)},
        {QStringLiteral("联系电话："), Edt_Phone},
        {QStringLiteral("检定费："), Edt_Fee},        {QStringLiteral("送检单位："), senderBox()}};
    // Four boxes a row, each wide enough for a name or a unit whole
    // ("市计量院").
    for (QWidget* box : std::initializer_list<QWidget*>{Edt_Calibrator, Edt_Checker, Edt_Approver,
                                                        Edt_Place, Edt_Unit, Edt_Phone, Edt_Fee,
                                                        Edt_Sender})
        box->setMinimumWidth(96);
    // Each entry takes two grid columns, a label and its box, with four entries to a row. For i =
    // 5, the phone, that is row 5 / 4 = 1, label column (5 % 4) * 2 = 2 and box column 3.
    for (int i = 0; i < infoRows.size(); ++i) {
        ig->addWidget(new QLabel(infoRows[i].first, GB_Info), i / 4, (i % 4) * 2);
        ig->addWidget(infoRows[i].second, i / 4, (i % 4) * 2 + 1);
    }
    // The odd columns hold the boxes, so they share the spare width while the labels keep their
    // size.
    for (int c = 1; c < 8; c += 2)
        ig->setColumnStretch(c, 1);
    grid->addWidget(GB_Info, 5, 0, 1, 8);
    grid->setRowStretch(6, 1);

    // Page "检定明细".
    auto* detail = new QWidget(PageControl);
    PageControl->addTab(detail, QStringLiteral("检定明细"));
    auto* dl = new QVBoxLayout(detail);
    Pan_Measure = new QFrame(detail);
    Pan_Measure->setObjectName(QStringLiteral("Pan_Measure"));
    dl->addWidget(Pan_Measure);
    auto* columns = new QHBoxLayout(Pan_Measure);
    auto* df = new QFormLayout;
    auto* sf = new QFormLayout;
    columns->addLayout(df, 1);
    columns->addLayout(sf, 1);
    Edt_Correction = new DbEdit(Pan_Measure);
    Edt_CertNo = new DbEdit(Pan_Measure);
    Edt_Temp = new DbEdit(Pan_Measure);
    Edt_Humidity = new DbEdit(Pan_Measure);
    Edt_Pressure = new DbEdit(Pan_Measure);
    Memo_Standard = new DbMemo(Pan_Measure);
    Edt_Spec = new DbButtonEdit(Pan_Measure);
    // The norm's name is meant to come from the lookup behind the button, not from typing.
    Edt_Spec->setReadOnly(true);
    df->addRow(QStringLiteral("检验规范："), withLookup(Edt_Spec, CalibrationLookupKind::Norm));
    df->addRow(QStringLiteral("修正量："), Edt_Correction);
    df->addRow(QStringLiteral("证书编号："), Edt_CertNo);
    df->addRow(QStringLiteral("环境温度："), Edt_Temp);
    df->addRow(QStringLiteral("环境湿度："), Edt_Humidity);
    df->addRow(QStringLiteral("大气压力："), Edt_Pressure);
    DTP_EnvDate = CheckedDate(Pan_Measure);
    df->addRow(QStringLiteral("环境状况日期："), DTP_EnvDate);
    DTP_EnvTime = new DbTimeEdit(Pan_Measure);
    DTP_EnvTime->setObjectName(QStringLiteral("DTP_EnvTime"));
    df->addRow(QStringLiteral("环境状况时间："), DTP_EnvTime);
    Btn_Environment = new QPushButton(QStringLiteral("选择环境状况"), Pan_Measure);
    connect(Btn_Environment, &QPushButton::clicked, this,
            Guarded([this] { RunLookup(CalibrationLookupKind::Environment); }));
    df->addRow(QString(), Btn_Environment);
    sf->addRow(QStringLiteral("计量标准："), Memo_Standard);
    Btn_Standard = new QPushButton(QStringLiteral("选择计量检定标准"), Pan_Measure);
    connect(Btn_Standard, &QPushButton::clicked, this,
            Guarded([this] { RunLookup(CalibrationLookupKind::Standard); }));
    sf->addRow(QString(), Btn_Standard);
    // Bound to the same column as Memo_Content on the first page, so the two memos are two views
    // of one text and not separate fields.
    Memo_Content2 = new DbMemo(Pan_Measure);
    Memo_Content2->setObjectName(QStringLiteral("Memo_Content2"));
    sf->addRow(QStringLiteral("详细检定结果："), Memo_Content2);

    // Page "检定证书".
    auto* certs = new QWidget(PageControl);
    PageControl->addTab(certs, QStringLiteral("检定证书"));
    auto* cl = new QGridLayout(certs);
    // Slots count from 0 in the code and from 1 in the captions. The lambdas capture k by value,
    // so each button keeps its own slot after the loop ends. Appending in loop order makes the
    // position in the four lists equal to the slot, which bindControls and ViewOnlyStarted rely
    // on.
    for (int k = 0; k < 6; ++k) {
        cl->addWidget(new QLabel(QStringLiteral("检定证书%1-标题：").arg(k + 1), certs), k, 0);
        auto* title = new DbEdit(certs);
        auto* browse = new QPushButton(QStringLiteral("浏览"), certs);
        auto* open = new QPushButton(QStringLiteral("打开"), certs);
        auto* clear = new QPushButton(QStringLiteral("清除"), certs);
        cl->addWidget(title, k, 1);
        cl->addWidget(browse, k, 2);
        cl->addWidget(open, k, 3);
        cl->addWidget(clear, k, 4);
        Edt_CertTitles << title;
        Btn_CertBrowse << browse;
        Btn_CertOpen << open;
        Btn_CertClear << clear;
        connect(browse, &QPushButton::clicked, this, Guarded([this, k] { CertBrowseClick(k); }));
        connect(open, &QPushButton::clicked, this, Guarded([this, k] { CertOpenClick(k); }));
        connect(clear, &QPushButton::clicked, this, Guarded([this, k] { CertClearClick(k); }));
    }
    cl->setRowStretch(6, 1);

    // Page "备注".
    auto* remark = new QWidget(PageControl);
    PageControl->addTab(remark, QStringLiteral("备注"));
    auto* rl = new QVBoxLayout(remark);
    Memo_Remark = new DbMemo(remark);
    rl->addWidget(Memo_Remark);

    // Has to come after all pages are built, because it uses boxes from each of them and loops
    // over Edt_CertTitles, which would still be empty earlier.
    bindControls();
    // The cycle boxes and the people start disabled to match their two unticked check boxes.
    setCycleEnabled(false);
    GB_Info->setEnabled(false);

    // Qt emits clicked and textActivated for actions of the user, not for setChecked or
    // setCurrentIndex. The handlers below overwrite columns, so they must not run merely because
    // code put a box into some state.
    connect(CB_ChangeCycle, &QCheckBox::clicked, this,
            Guarded(this, &TFrm_ItemMeasureEdit::CB_ChangeCycleClick));
    connect(CB_ChangeInfo, &QCheckBox::clicked, this,
            Guarded(this, &TFrm_ItemMeasureEdit::CB_ChangeInfoClick));
    connect(CB_Regime, &QComboBox::textActivated, this,
            Guarded(this, &TFrm_ItemMeasureEdit::CB_RegimeChange));
    connect(CB_CycleValue, &QComboBox::textActivated, this,
            Guarded(this, &TFrm_ItemMeasureEdit::RecalcValidDate));
    connect(CB_CycleUnit, &QComboBox::textActivated, this,
            Guarded(this, &TFrm_ItemMeasureEdit::RecalcValidDate));
    // Unlike the signals above, dateChanged also follows dates set by code. The tests at the top
    // of RecalcValidDate keep such a change from writing to a record that is not being edited.
    connect(DTP_Date->editor(), &QDateEdit::dateChanged, this,
            Guarded(this, &TFrm_ItemMeasureEdit::RecalcValidDate));
}

void TFrm_ItemMeasureEdit::bindControls()
{
    // The boxes write to the "新…" and "本次…" columns of the entry, the new values of this
    // calibration. The environment time is stored in 环境状态时间 although its caption says 环境状况时间;
    // InitNewRecord uses the column's spelling as well.
    BindEntry({
        {CB_Result, "新检定结果"},     {DTP_EntryDate, "录入日期"},   {CB_Kind, "检定分类"},
        {CB_After, "检后状态"},        {Memo_Content, "详细检定结果"}, {DTP_Date, "新检定日期"},
        {DTP_Valid, "新有效日期"},     {DTP_Review, "新复核日期"},    {CB_Regime, "新确认间隔"},
        {CB_CycleValue, "新检定周期值"}, {CB_CycleUnit, "新检定周期单位"},
        {Edt_Calibrator, "本次检定员"}, {Edt_Checker, "本次核验员"},  {Edt_Approver, "本次批准主任"},
        {Edt_Place, "本次检定地点"},   {Edt_Unit, "新检定单位"},      {Edt_Phone, "新联系电话"},
        {Edt_Fee, "新检定费"},         {Edt_Sender, "送检单位"},      {DTP_OperDate, "操作日期"},
        {Edt_Correction, "修正量"},    {Edt_CertNo, "证书编号"},      {Edt_Temp, "环境温度"},
        {Edt_Humidity, "环境湿度"},    {Edt_Pressure, "大气压力"},    {Memo_Standard, "计量标准"},
        {Memo_Remark, "备注"},         {Edt_Spec, "检验规范名称"},    {DTP_EnvDate, "环境状况日期"},
        {DTP_EnvTime, "环境状态时间"}, {Memo_Content2, "详细检定结果"}});
    // The titles are bound in a loop because their column names are computed from the slot.
    for (int k = 0; k < Edt_CertTitles.size(); ++k)
        Edt_CertTitles[k]->bind(&DS_BaseMasterEdit, CertColumn("检定证书", k));
}

// Connects the box's button to the lookup of this kind and gives ClearingBox the columns that the
// same lookup fills, so that a name and the values picked with it are handled as one.
QWidget* TFrm_ItemMeasureEdit::withLookup(DbButtonEdit* box, CalibrationLookupKind kind)
{
    connect(box, &DbButtonEdit::buttonClicked, this, Guarded([this, kind] { RunLookup(kind); }));
    return ClearingBox(box, CalibrationLookupOf(kind).fills);
}

// Other kinds go straight to RunLookupInto, which works from the lookup's own description. The
// standard is different: the picked values are first joined by StandardText into one text, which
// goes into the first column of the lookup. The result is false when no dataset is active or
// PickLookup gives false, and nothing is written then.
bool TFrm_ItemMeasureEdit::RunLookup(CalibrationLookupKind kind)
{
    const CalibrationLookup lookup = CalibrationLookupOf(kind);
    if (kind != CalibrationLookupKind::Standard)
        return RunLookupInto(lookup);
    QStringList values;
    if (!FDataSet || !FDataSet->isActive() || !PickLookup(lookup, values))
        return false;
    FDataSet->setValue(lookup.fills.first(), StandardText(values));
    // The font is a property of the memo, not of the stored text, and it stays set after the pick.
    QFont font(QStringLiteral("宋体"), 12);
    font.setBold(true);
    Memo_Standard->setFont(font);
    return true;
}

// Slot 0 has no number in its column name: slot 0 of 检定证书 is 检定证书, slot 1 is 检定证书1 and slot 5 is
// 检定证书5. The on-screen number is one higher, so "检定证书2" on the form is column 检定证书1.
QString TFrm_ItemMeasureEdit::CertColumn(const char* base, int slot)
{
    return QString::fromUtf8(base) + (slot ? QString::number(slot) : QString());
}

void TFrm_ItemMeasureEdit::CertBrowseClick(int slot)
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    const QString path = messageSink().openFileName(QStringLiteral("打开"), AppPaths::home(),
                                                    QStringLiteral("所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    // The file is opened before any column is touched, so a file that cannot be opened leaves the
    // stored certificate as it was.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QStringLiteral("文件打开错误，请确认文件正确性！"));
        return;
    }
    const QByteArray content = file.readAll();
    // Only the part after the last dot counts: "report.tar.gz" gives ".gz". A name without a
    // suffix stores an empty string, which replaces the extension of an earlier file. Content and
    // extension must change together, because CertOpenClick uses the one to open the other. The
    // title is left to the user.
    const QString suffix = QFileInfo(path).suffix();
    FDataSet->setValue(CertColumn("检定证书内容", slot), content);
    FDataSet->setValue(CertColumn("检定证书扩展名", slot),
                       suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

void TFrm_ItemMeasureEdit::CertOpenClick(int slot)
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    // Reads the entry rather than the disk, so a file just chosen with CertBrowseClick can be
    // opened before saving. A null column gives an empty array and ends in the message below.
    const QByteArray content = FDataSet->value(CertColumn("检定证书内容", slot)).toByteArray();
    if (content.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有存储证书文件"));
        return;
    }
    // Viewed from a private temporary copy; a stored program or script, or an
    // extension that is no plain suffix, is never handed to the desktop.
    const QString ext = FDataSet->value(CertColumn("检定证书扩展名", slot)).toString();
    if (!StoredFileTypeOpens(ext))
        ShowMessageBox(StoredFileRefusedText(ext));
    else if (!OpenStoredFileCopy(content, ext))
        ShowMessageBox(QStringLiteral("打开失败，请关闭您刚才打开的文件"));
}

void TFrm_ItemMeasureEdit::CertClearClick(int slot)
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    if (!AskOkCancel(QStringLiteral("确实要清除检定证书%1吗？").arg(slot + 1)))
        return;
    // Title, content and extension go together; a remaining extension or title would describe a
    // file that is gone. The question above names slot + 1, the number shown on the form.
    FDataSet->setValue(CertColumn("检定证书", slot), QVariant());
    FDataSet->setValue(CertColumn("检定证书内容", slot), QVariant());
    FDataSet->setValue(CertColumn("检定证书扩展名", slot), QVariant());
}

// Builds the register query for picking instruments. It has one placeholder, the state, whose
// value PickInstruments supplies; a further "?" would need a further value there, in the same
// order.
QString TFrm_ItemMeasureEdit::PickStatement()
{
    QStringList names;
    for (const QString& column : CalibrationListColumns())
        names << TBast::IdentifierSql(column);
    QString sql = QStringLiteral("select ") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(" from 器具库 where 维修检定状态 = ?");
    // The scope is a bare condition, so "and" is added here. ItemScopeSuffix follows in both
    // cases; with no scope, "(1=1)" takes the condition's place in front of it.
    if (!LoginDataScope.isEmpty())
        sql += QStringLiteral(" and ") + LoginDataScope + ItemScopeSuffix;
    else
        sql += QStringLiteral(" and (1=1)") + ItemScopeSuffix;
    return sql + QStringLiteral(" order by 计量器具编号");
}

const QStringList& TFrm_ItemMeasureEdit::ListColumns() const
{
    return CalibrationListColumns();
}

bool TFrm_ItemMeasureEdit::PickInstruments()
{
    // The value fills the placeholder of PickStatement, so only instruments whose 维修检定状态 is 正常 are
    // offered.
    return PickInstrumentsBy(PickStatement(), {QStringLiteral("正常")});
}

// Returns the caption of the chosen button, which is the state to be saved, and falls back to
// waiting when none is checked.
QString TFrm_ItemMeasureEdit::CheckedState() const
{
    for (QRadioButton* b : {RB_Wait, RB_Doing, RB_Done, RB_Repair})
        if (b->isChecked())
            return b->text();
    return QString::fromUtf8(kStateWaiting);
}

// A state that matches no caption, an empty one included, selects waiting. The buttons share one
// parent, so Qt unchecks the others when one is checked.
void TFrm_ItemMeasureEdit::SetCheckedState(const QString& state)
{
    for (QRadioButton* b : {RB_Wait, RB_Doing, RB_Done, RB_Repair})
        if (b->text() == state) {
            b->setChecked(true);
            return;
        }
    RB_Wait->setChecked(true);
}

void TFrm_ItemMeasureEdit::FormShow()
{
    // The base runs first, so the restriction below has the last word over a state set before or
    // during it.
    TFrm_InstrumentWorkflowEdit::FormShow();
    if (!LoginMeasurePopedomFlag) {
        // Without the calibration right only "待检" can be written.
        RB_Doing->setEnabled(false);
        RB_Done->setEnabled(false);
        RB_Repair->setEnabled(false);
        RB_Wait->setChecked(true);
        // Hides the content of the detail page; its tab stays. WriteEntries passes the same right
        // on as waitingOnly, so the save is told of the limit as well.
        Pan_Measure->hide();
    }
}

void TFrm_ItemMeasureEdit::InitNewRecord(QString& result)
{
    TFrm_InstrumentWorkflowEdit::InitNewRecord(result);
    FDataSet->setValue(QStringLiteral("维修检定状态"), QString::fromUtf8(kStateWaiting));
    // These must be null, not merely look empty: CB_RegimeChange puts today into the calibration
    // and valid dates only where it finds null.
    for (const char* column : {"新检定日期", "新有效日期", "环境状况日期", "环境状态时间"})
        FDataSet->setValue(QString::fromUtf8(column), QVariant());
    for (DbDateEdit* d : {DTP_Date, DTP_Valid})
        d->setChecked(false);
    // The previous entry's regime (不需确认 disables the date) is not this
    // one's: the date is open to every new entry, the cycle boxes as
    // "修改检定周期" says.
    DTP_Date->setEnabled(true);
    setCycleEnabled(CB_ChangeCycle->isChecked());
    // The six titles start with the text "<空>". It does not stand for a file: CertOpenClick looks
    // at the content column to decide whether there is one. The names follow the same rule as
    // CertColumn.
    for (int k = 0; k < 6; ++k)
        FDataSet->setValue(QStringLiteral("检定证书") + (k ? QString::number(k) : QString()),
                           QStringLiteral("<空>"));
}

// Covers the regime, the cycle and the valid date, but not the calibration date. That date stays
// open because it is also needed when the valid date is calculated from the existing cycle.
void TFrm_ItemMeasureEdit::setCycleEnabled(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(CB_Regime), static_cast<QWidget*>(CB_CycleValue),
                       static_cast<QWidget*>(CB_CycleUnit), static_cast<QWidget*>(DTP_Valid)})
        w->setEnabled(on);
}

void TFrm_ItemMeasureEdit::CB_ChangeCycleClick()
{
    setCycleEnabled(CB_ChangeCycle->isChecked());
    // Ticking and unticking both empty the regime and the cycle, so a user who ticks the box
    // starts from nothing and CheckBeforeSave can insist on a choice. Outside an edit only the
    // enabling changes.
    if (FDataSet && FDataSet->isActive() && FDataSet->isEditing()) {
        for (const char* column : {"新确认间隔", "新检定周期值", "新检定周期单位"})
            FDataSet->setValue(QString::fromUtf8(column), QString());
    }
}

void TFrm_ItemMeasureEdit::CB_ChangeInfoClick()
{
    GB_Info->setEnabled(CB_ChangeInfo->isChecked());
    // Unticking drops what was entered; ticking leaves the columns alone. Names and their numbers
    // are cleared together so that no number outlives its name. The operation date is not in the
    // list, as it can be edited without this box.
    if (CB_ChangeInfo->isChecked() || !FDataSet || !FDataSet->isEditing())
        return;
    for (const char* column : {"本次检定员编号", "本次检定员", "本次核验员编号", "本次核验员",
                               "本次批准主任编号", "本次批准主任", "本次检定地点", "新检定费",
                               "新检定单位", "新联系电话", "送检单位", "送检单位编号",
                               "送检单位层次编号"})
        FDataSet->setValue(QString::fromUtf8(column), QVariant());
}

// Brings dates and cycle into line with the chosen regime. The two managed regimes need both dates
// and a cycle, 一次性检定 needs a calibration date but has no expiry, and 不需确认 has neither date. Values
// that do not belong to the regime are cleared as well as disabled, so they cannot be saved
// unseen. Any other text only disables the cycle boxes.
void TFrm_ItemMeasureEdit::CB_RegimeChange()
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    // The combo has stored the chosen regime before this runs.
    const QString regime = FDataSet->value(QStringLiteral("新确认间隔")).toString();
    const QVariant today = QDateTime(Clock::today(), QTime(0, 0));
    const bool managed =
        regime == QStringLiteral("有效期管理") || regime == QStringLiteral("检修期管理");
    CB_CycleValue->setEnabled(managed);
    CB_CycleUnit->setEnabled(managed);
    if (managed) {
        DTP_Date->setEnabled(true);
        DTP_Valid->setEnabled(true);
        // Only missing dates become today; dates already entered survive a change of regime.
        if (FDataSet->value(QStringLiteral("新检定日期")).isNull())
            FDataSet->setValue(QStringLiteral("新检定日期"), today);
        if (FDataSet->value(QStringLiteral("新有效日期")).isNull())
            FDataSet->setValue(QStringLiteral("新有效日期"), today);
        // The ticks must come before RecalcValidDate, which returns at once while DTP_Valid is
        // unticked. If the cycle is still empty, the valid date stays as set here until value and
        // unit are chosen.
        DTP_Date->setChecked(true);
        DTP_Valid->setChecked(true);
        RecalcValidDate();
    } else if (regime == QStringLiteral("一次性检定")) {
        DTP_Date->setEnabled(true);
        if (FDataSet->value(QStringLiteral("新检定日期")).isNull())
            FDataSet->setValue(QStringLiteral("新检定日期"), today);
        DTP_Date->setChecked(true);
        DTP_Valid->setChecked(false);
        DTP_Valid->setEnabled(false);
        FDataSet->setValue(QStringLiteral("新检定周期值"), QString());
        FDataSet->setValue(QStringLiteral("新检定周期单位"), QString());
        FDataSet->setValue(QStringLiteral("新有效日期"), QVariant());
    } else if (regime == QStringLiteral("不需确认")) {
        DTP_Date->setChecked(false);
        DTP_Valid->setChecked(false);
        DTP_Date->setEnabled(false);
        DTP_Valid->setEnabled(false);
        FDataSet->setValue(QStringLiteral("新检定周期值"), QString());
        FDataSet->setValue(QStringLiteral("新检定周期单位"), QString());
        FDataSet->setValue(QStringLiteral("新有效日期"), QVariant());
        FDataSet->setValue(QStringLiteral("新检定日期"), QVariant());
    }
}

// Recalculates the valid date from calibration date, cycle value and unit. It does nothing unless
// the entry is being edited, the valid date is ticked and "修改检定周期" is ticked, so it can be called
// after any change to one of its inputs. An incomplete cycle leaves the present valid date alone.
void TFrm_ItemMeasureEdit::RecalcValidDate()
{
    if (!FDataSet || !FDataSet->isActive() || !FDataSet->isEditing())
        return;
    if (!DTP_Valid->isChecked() || !CB_ChangeCycle->isChecked())
        return;
    const QString value = FDataSet->value(QStringLiteral("新检定周期值")).toString();
    const QString unit = FDataSet->value(QStringLiteral("新检定周期单位")).toString();
    if (value.isEmpty() || unit.isEmpty())
        return;
    // toInt reports through whole if the text is an integer. "12" goes on, while "1.5" or "abc"
    // leaves the valid date unchanged.
    bool whole = false;
    const int cycle = value.toInt(&whole);
    if (!whole)
        return;
    const QDate valid = CalcValidDate(cycle, unit, DTP_Date->date());
    if (valid.isValid()) {
        FDataSet->setValue(QStringLiteral("新有效日期"), QDateTime(valid, QTime(0, 0)));
    } else {
        // When no valid date results, the old one must not remain beside the new cycle. Unticking
        // the box also makes CheckBeforeSave refuse a managed regime until the date is filled in.
        FDataSet->setValue(QStringLiteral("新有效日期"), QVariant());
        DTP_Valid->setChecked(false);
    }
}

void TFrm_ItemMeasureEdit::Edt_SenderClick()
{
    PickDepartmentInto(QStringLiteral("送检单位编号"), QStringLiteral("送检单位层次编号"),
                       QStringLiteral("送检单位"));
}

void TFrm_ItemMeasureEdit::CheckBeforeSave(QString& result)
{
    // "-1" refuses the save and "0" allows it. Setting the refusal first means that each early
    // return below stops the save without further work.
    result = QStringLiteral("-1");
    // The boxes that get the focus below are on the first page, so it has to be in front.
    PageControl->setCurrentIndex(0);
    if (CheckRequiredFields())
        return;
    const QString state = CheckedState();
    // Result, cycle and date are demanded only once the work is over, as finished or to be
    // repaired. Waiting and calibrating entries can be saved without them.
    if (state == QString::fromUtf8(kStateToRepair) || state == QString::fromUtf8(kStateFinished)) {
        // Both the box and the column must be filled; text that is only on screen, or only in the
        // record, is not enough.
        if (CB_Result->currentText().isEmpty() ||
            FDataSet->value(QStringLiteral("新检定结果")).toString().isEmpty()) {
            ShowMessageBox(QStringLiteral("请选择检定结果！"));
            CB_Result->setFocus();
            return;
        }
        if (CB_ChangeCycle->isChecked()) {
            const QString regime = FDataSet->value(QStringLiteral("新确认间隔")).toString();
            if (CB_Regime->currentText().isEmpty() || regime.isEmpty()) {
                ShowMessageBox(QStringLiteral("请填写器具确认间隔！"));
                CB_Regime->setFocus();
                return;
            }
            // With a changed cycle, a managed regime needs cycle value, unit and both dates
            // ticked. 一次性检定 needs only the calibration date, and 不需确认 passes with neither.
            const bool managed = regime == QStringLiteral("有效期管理") ||
                                 regime == QStringLiteral("检修期管理");
            if (managed &&
                (FDataSet->value(QStringLiteral("新检定周期值")).toString().isEmpty() ||
                 FDataSet->value(QStringLiteral("新检定周期单位")).toString().isEmpty() ||
                 !DTP_Date->isChecked() || !DTP_Valid->isChecked())) {
                ShowMessageBox(QStringLiteral(
                    "当确认间隔为“有效期管理”和“检修期管理”时，检定周期、检定日期、有效日期不能为"
                    "空，请填写完整！"));
                return;
            }
            if (regime == QStringLiteral("一次性检定") && !DTP_Date->isChecked()) {
                ShowMessageBox(QStringLiteral("请填写检定日期"));
                return;
            }
        } else if (!DTP_Date->isChecked()) {
            // Without a cycle change the valid date is counted from the calibration date, so a
            // missing one has to be settled here. Cancelling leaves the result at "-1"; agreeing
            // writes today at midnight into the entry and goes on.
            if (!AskOkCancel(QStringLiteral(
                    "您选择了由系统自动根据现有检定周期计算有效期，但您未选择检定日期，如果您不选"
                    "择检定日期，系统将按照今天的日期自动计算有效日期，是否继续？")))
                return;
            FDataSet->setValue(QStringLiteral("新检定日期"), QDateTime(Clock::today(), QTime(0, 0)));
        }
    }
    // Only a finished calibration needs the state afterwards, because that is what the register
    // takes over; an instrument sent to repair passes without it.
    if (state == QString::fromUtf8(kStateFinished) &&
        (CB_After->currentText().isEmpty() ||
         FDataSet->value(QStringLiteral("检后状态")).toString().isEmpty())) {
        ShowMessageBox(QStringLiteral("您选择了器具”检定完毕“，必须填写器具检定完毕后的状态，系统将"
                                      "自动更新台帐中的器具状态！"));
        CB_After->setFocus();
        return;
    }
    result = QStringLiteral("0");
}

// SaveOf carries over the entries, and the lines below add what is not in a bound column: the
// chosen state, the two check boxes, the operator and the right. A new unbound control has to be
// added here, or its value never reaches the save.
bool TFrm_ItemMeasureEdit::WriteEntries(const Entries& entries)
{
    CalibrationSave save = SaveOf<CalibrationSave>(entries);
    save.state = CheckedState();
    save.changeCycle = CB_ChangeCycle->isChecked();
    save.changeInfo = CB_ChangeInfo->isChecked();
    save.operatorId = LoginSysID;
    save.operatorName = LoginUserName;
    save.entryLoaded = entries.loaded;
    save.waitingOnly = !LoginMeasurePopedomFlag;
    const CalibrationSaveResult r = SaveCalibrations(connection(), save);
    // A failure without a message shows nothing here, but still returns false to the caller.
    if (!r.ok && !r.message.isEmpty())
        ShowMessageBox(r.message);
    return r.ok;
}

void TFrm_ItemMeasureEdit::LockBatchRows(const Entries& entries)
{
    // Only the mode, the entry and the record ids are set for the lock; the remaining members keep
    // their defaults. Code in LockCalibrationRows that reads another member needs it set here too.
    CalibrationSave save;
    save.mode = CalibrationSave::Mode::BatchEdit;
    save.entry = entries.entry;
    save.recordIds = entries.recordIds;
    LockCalibrationRows(connection(), save);
}

void TFrm_ItemMeasureEdit::ListFilled(bool)
{
    PageControl->setCurrentIndex(0);
}

void TFrm_ItemMeasureEdit::BatchEditStarted(DataSet& records)
{
    // The radio buttons are not bound, so the state has to be carried over by hand. It comes from
    // the row on which records stands.
    SetCheckedState(records.value(QStringLiteral("维修检定状态")).toString());
}

void TFrm_ItemMeasureEdit::ViewOnlyStarted(DataSet&)
{
    // Disabling a page disables everything on it. For the certificates, only title, browse and
    // clear are switched off one by one, so that "打开" still works and stored files can be viewed.
    PageControl->widget(0)->setEnabled(false);
    GB_Info->setEnabled(false);
    for (int k = 0; k < Edt_CertTitles.size(); ++k) {
        Edt_CertTitles[k]->setEnabled(false);
        Btn_CertBrowse[k]->setEnabled(false);
        Btn_CertClear[k]->setEnabled(false);
    }
}

QString BrowseItemMeasure(const QString& id)
{
    return BrowseInstrumentWorkflow<TFrm_ItemMeasureEdit>(
        QStringLiteral("浏览计量器具检定校准记录 只读"), QStringLiteral("器具检定"),
        QStringLiteral("没有找到此器具检定校准信息"), id);
}

} // namespace kelvora
