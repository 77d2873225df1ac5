/*
 * Two modal dialogs in which the user describes an unusual date format for a data import, one by
 * the separators between the parts, the other by character positions. Both work the same way:
 * FormCreate fills the boxes from the stored settings when these are active, checked() turns the
 * boxes into a settings value or shows a message and gives nothing, and the test and save buttons
 * try that value on a sample date the user typed. Saving marks the value active and copies it into
 * the shared import settings, which is how the outcome leaves the dialog, as the show functions
 * return nothing.
 */
#include "register/widgets/importdatesfrm.h"

#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The box belongs to parent and the validator to the box, so neither needs deleting by hand. The
// pattern lets digits through and also an empty box, which is why checked() has to test for
// emptiness itself. It sets no range: the limits 1-12 and 1-31 stand only in the tooltips.
QLineEdit* digitsBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), box));
    box->setMaximumWidth(80);
    return box;
}

// Used after a message about a box: with the old text selected, the next key typed replaces it.
void focusAndSelect(QLineEdit* box)
{
    box->setFocus();
    box->selectAll();
}

} // namespace

// ---- by separators ----------------------------------------------------------------

TFrm_GetExcelDateSet::TFrm_GetExcelDateSet(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("数据导入 特殊日期格式设定"));
    auto* root = new QVBoxLayout(this);
    auto* format = new QGroupBox(QStringLiteral("请输入您的日期格式"), this);
    auto* grid = new QGridLayout(format);
    Chk_Year = new QCheckBox(QStringLiteral("有年份"), format);
    Chk_Year->setChecked(true);
    // The year is fixed as present in this dialog. The tick cannot be removed, and checked()
    // accordingly writes hasYear as true without reading the box.
    Chk_Year->setEnabled(false);
    Edt_YearPrefix = digitsBox(format);
    Edt_YearPrefix->setToolTip(QStringLiteral("如果您的年份为两位，请补齐四位"));
    Edt_YearSeparator = new QLineEdit(format);
    Chk_Month = new QCheckBox(QStringLiteral("有月份"), format);
    Chk_Month->setChecked(true);
    Edt_MonthSeparator = new QLineEdit(format);
    Chk_Day = new QCheckBox(QStringLiteral("有天份"), format);
    Chk_Day->setChecked(true);
    Edt_MonthSubstitute = digitsBox(format);
    Edt_MonthSubstitute->setToolTip(QStringLiteral("如果日期格式没有月份，请输入1-12之间的数字"));
    Edt_DaySubstitute = digitsBox(format);
    Edt_DaySubstitute->setToolTip(QStringLiteral("如果日期格式没有天份，请输入1-31之间的数字"));
    grid->setColumnStretch(5, 1);
    grid->addWidget(Chk_Year, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("年份前补位："), format), 0, 1);
    grid->addWidget(Edt_YearPrefix, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("年份后间隔符："), format), 0, 3);
    grid->addWidget(Edt_YearSeparator, 0, 4);
    grid->addWidget(Chk_Month, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("月份后间隔符："), format), 1, 3);
    grid->addWidget(Edt_MonthSeparator, 1, 4);
    grid->addWidget(Chk_Day, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("月份代替符："), format), 3, 1);
    grid->addWidget(Edt_MonthSubstitute, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("天份代替符："), format), 3, 3);
    grid->addWidget(Edt_DaySubstitute, 3, 4);
    root->addWidget(format);
    auto* test = new QGroupBox(QStringLiteral("测试"), this);
    auto* testLayout = new QHBoxLayout(test);
    testLayout->addWidget(new QLabel(QStringLiteral("输入一个日期："), test));
    Edt_Sample = new QLineEdit(test);
    testLayout->addWidget(Edt_Sample);
    Btn_Test = new QPushButton(QStringLiteral("测试"), test);
    testLayout->addWidget(Btn_Test);
    root->addWidget(test);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Save = new QPushButton(QStringLiteral("保存 F5"), this);
    Btn_Close = new QPushButton(QStringLiteral("关闭&C"), this);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Close);
    root->addLayout(buttons);
    // The substitutes stand in for a missing month or day. Both parts start ticked, so their
    // substitute boxes start disabled.
    Edt_MonthSubstitute->setEnabled(false);
    Edt_DaySubstitute->setEnabled(false);
    // The signal is clicked and not toggled on purpose of effect: clicked follows a user's action,
    // while setChecked in FormCreate does not raise it. With toggled, loading stored settings
    // would run the handlers and clear separators that had just been filled in.
    connect(Chk_Month, &QCheckBox::clicked, this,
            Guarded(this, &TFrm_GetExcelDateSet::Chk_MonthClick));
    connect(Chk_Day, &QCheckBox::clicked, this, Guarded(this, &TFrm_GetExcelDateSet::Chk_DayClick));
    connect(Btn_Test, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelDateSet::Btn_TestClick));
    connect(Btn_Save, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelDateSet::Btn_SaveClick));
    connect(Btn_Close, &QPushButton::clicked, this, Guarded(this, &TFrm_GetExcelDateSet::Close));
    resize(560, 300);
}

void TFrm_GetExcelDateSet::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    const SeparatorDateSettings& s = ImportSeparatorDateSettings();
    // Without an active format the constructor's defaults stay: month and day ticked, text boxes
    // empty.
    if (!s.active)
        return;
    Edt_YearPrefix->setText(s.yearPrefix);
    Edt_YearSeparator->setText(s.yearSeparator);
    Edt_MonthSeparator->setText(s.monthSeparator);
    Chk_Month->setChecked(s.hasMonth);
    Chk_Day->setChecked(s.hasDay);
    // setChecked does not raise clicked, so the click handlers have not run and the substitute
    // boxes must be enabled or disabled here to match the ticks.
    Edt_MonthSubstitute->setEnabled(!s.hasMonth);
    Edt_DaySubstitute->setEnabled(!s.hasDay);
}

// Without a month there is nothing for the year separator to divide off, so it is emptied. The
// month separator is emptied too, but if the day stays ticked checked() still asks for one, and
// the user has to type it again. Ticking the month again throws away the substitute, so a part has
// either its place in the date or a substitute, not both.
void TFrm_GetExcelDateSet::Chk_MonthClick()
{
    if (!Chk_Month->isChecked()) {
        Edt_MonthSubstitute->setEnabled(true);
        Edt_YearSeparator->clear();
        Edt_MonthSeparator->clear();
    } else {
        Edt_MonthSubstitute->clear();
        Edt_MonthSubstitute->setEnabled(false);
    }
}

// The month separator stands between month and day, so it goes when the day does. The year
// separator is left alone because it depends on the month.
void TFrm_GetExcelDateSet::Chk_DayClick()
{
    if (!Chk_Day->isChecked()) {
        Edt_DaySubstitute->setEnabled(true);
        Edt_MonthSeparator->clear();
    } else {
        Edt_DaySubstitute->clear();
        Edt_DaySubstitute->setEnabled(false);
    }
}

// Stops at the first problem, shows its message and puts the cursor in the box concerned. For a
// sample such as 2024/05 the user keeps the month ticked, unticks the day, enters / as year
// separator and 1 as day substitute. The result then has hasMonth true, hasDay false, an empty
// month separator and daySubstitute 1. The active flag is not set here; that is left to
// Btn_SaveClick.
std::optional<SeparatorDateSettings> TFrm_GetExcelDateSet::checked()
{
    if (Edt_Sample->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("请输入一个日期"));
        Edt_Sample->setFocus();
        return std::nullopt;
    }
    // The separator boxes stay enabled when a part is unticked, so text may have been typed into
    // them since the click. Clearing them again keeps a separator for a missing part out of the
    // settings.
    if (!Chk_Month->isChecked())
        Edt_YearSeparator->clear();
    if (!Chk_Day->isChecked())
        Edt_MonthSeparator->clear();
    // The text is not trimmed, so a single space counts as a separator and a date like 2024 05 01
    // can be described.
    if (Chk_Month->isChecked() && Edt_YearSeparator->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("您选择有月份，年份后间隔符不能为空！"));
        focusAndSelect(Edt_YearSeparator);
        return std::nullopt;
    }
    if (!Chk_Month->isChecked() && Edt_MonthSubstitute->text().trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("您选择没有月份，月份代替符不能为空！"));
        focusAndSelect(Edt_MonthSubstitute);
        return std::nullopt;
    }
    if (Chk_Day->isChecked() && Edt_MonthSeparator->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("您选择了有天份，月份后间隔符不能为空！"));
        focusAndSelect(Edt_MonthSeparator);
        return std::nullopt;
    }
    if (!Chk_Day->isChecked() && Edt_DaySubstitute->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("您选择了没有天份，天份代替符不能为空！"));
        focusAndSelect(Edt_DaySubstitute);
        return std::nullopt;
    }
    SeparatorDateSettings s;
    s.hasYear = true;
    s.yearPrefix = Edt_YearPrefix->text();
    s.yearSeparator = Edt_YearSeparator->text();
    s.hasMonth = Chk_Month->isChecked();
    s.monthSeparator = Edt_MonthSeparator->text();
    s.hasDay = Chk_Day->isChecked();
    s.monthSubstitute = Edt_MonthSubstitute->text();
    s.daySubstitute = Edt_DaySubstitute->text();
    return s;
}

// Tries the format without storing it. The sample is rebuilt into a date text by the settings, and
// the test passes when ReadImportDate gets a valid date from that text.
void TFrm_GetExcelDateSet::Btn_TestClick()
{
    const std::optional<SeparatorDateSettings> s = checked();
    if (!s)
        return;
    if (ReadImportDate(BuildDateBySeparators(Edt_Sample->text(), *s)).isValid())
        ShowMessageBox(QStringLiteral("测试成功，可以执行保存操作！"));
    else
        ShowMessageBox(QStringLiteral("测试失败，请检查设置！"));
}

// Runs the same trial as the test button, so a format that cannot read the sample is not stored
// even if the user never pressed test. When the trial fails, the settings stored earlier stay as
// they were and the dialog remains open.
void TFrm_GetExcelDateSet::Btn_SaveClick()
{
    std::optional<SeparatorDateSettings> s = checked();
    if (!s)
        return;
    if (!ReadImportDate(BuildDateBySeparators(Edt_Sample->text(), *s)).isValid()) {
        ShowMessageBox(QStringLiteral("测试失败，请检查设置，保存操作不能继续！"));
        return;
    }
    // Set before the copy, since FormCreate ignores stored settings that are not active.
    s->active = true;
    ImportSeparatorDateSettings() = *s;
    ShowMessageBox(QStringLiteral("保存成功，可以执行保存操作！"));
    Close();
}

bool TFrm_GetExcelDateSet::FormKeyDown(QKeyEvent* event)
{
    if (HandleDialogKey(this, event, {[this] { Close(); }, nullptr, Btn_Save}))
        return true;
    return TFrm_BaseForm::FormKeyDown(event);
}

// ---- by positions -------------------------------------------------------------------

TFrm_GetExcelDataSetNew::TFrm_GetExcelDataSetNew(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("数据导入-特殊日期格式设定"));
    auto* root = new QVBoxLayout(this);
    // The text tells the user to count from 1 and to take a Chinese character as two positions. In
    // 2024年05月 the year is then at 1 to 4, 年 takes 5 and 6, and the month is at 7 to 8.
    auto* help = new QLabel(QStringLiteral("位数从1开始计算，如果您的日期格式中有汉字，例如：年，请当做两位数"), this);
    help->setWordWrap(true);
    root->addWidget(help);
    // Builds the group box for one date part and returns its four widgets. Only the year passes a
    // prefix pointer, through which the extra box is handed back to the member; month and day pass
    // null and get no such box.
    const auto group = [this, root](const QString& title, const QString& has, const QString& name,
                                    QLineEdit** prefix) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        // The order follows the fields of Part: has, start, end, substitute. The last three have
        // the same type, so swapping them would compile and silently mix up the boxes.
        Part part{new QCheckBox(has, box), digitsBox(box), digitsBox(box), digitsBox(box)};
        part.has->setChecked(true);
        part.substitute->setEnabled(false);
        grid->setColumnStretch(5, 1);
        grid->addWidget(part.has, 0, 0);
        grid->addWidget(new QLabel(name + QStringLiteral("开始位数："), box), 0, 1);
        grid->addWidget(part.start, 0, 2);
        grid->addWidget(new QLabel(name + QStringLiteral("结束位数："), box), 0, 3);
        grid->addWidget(part.end, 0, 4);
        grid->addWidget(new QLabel(name + QStringLiteral("代替符："), box), 1, 1);
        grid->addWidget(part.substitute, 1, 2);
        if (prefix) {
            *prefix = digitsBox(box);
            grid->addWidget(new QLabel(QStringLiteral("年份补位符："), box), 1, 3);
            grid->addWidget(*prefix, 1, 4);
        }
        root->addWidget(box);
        // The handler outlives this call, so part is captured by value; its pointers stay good
        // because the widgets belong to the group box. Every click empties both positions,
        // whichever way the tick goes, and a reticked part has to be given its positions again.
        // The substitute keeps its text and is just enabled or disabled.
        connect(part.has, &QCheckBox::clicked, this, Guarded([part] {
                    const bool on = part.has->isChecked();
                    part.start->clear();
                    part.end->clear();
                    part.start->setEnabled(on);
                    part.end->setEnabled(on);
                    part.substitute->setEnabled(!on);
                }));
        return part;
    };
    Year = group(QStringLiteral("年份"), QStringLiteral("有年份"), QStringLiteral("年份"), &Edt_YearPrefix);
    Month = group(QStringLiteral("月份"), QStringLiteral("有月份"), QStringLiteral("月份"), nullptr);
    Day = group(QStringLiteral("天份"), QStringLiteral("有天份"), QStringLiteral("天份"), nullptr);
    auto* test = new QGroupBox(QStringLiteral("测试"), this);
    auto* testLayout = new QHBoxLayout(test);
    testLayout->addWidget(new QLabel(QStringLiteral("输入一个日期："), test));
    Edt_Sample = new QLineEdit(test);
    testLayout->addWidget(Edt_Sample);
    Btn_Test = new QPushButton(QStringLiteral("测试"), test);
    testLayout->addWidget(Btn_Test);
    root->addWidget(test);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Save = new QPushButton(QStringLiteral("保存 F5"), this);
    Btn_Close = new QPushButton(QStringLiteral("关闭&C"), this);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Close);
    root->addLayout(buttons);
    connect(Btn_Test, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelDataSetNew::Btn_TestClick));
    connect(Btn_Save, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelDataSetNew::Btn_SaveClick));
    connect(Btn_Close, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelDataSetNew::Btn_CloseClick));
    resize(600, 420);
}

void TFrm_GetExcelDataSetNew::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    const PositionDateSettings& s = ImportPositionDateSettings();
    if (!s.active)
        return;
    // Restores one part. The enabled states are set by hand because setChecked does not raise
    // clicked; a part stored with has false comes back with its positions disabled and its
    // substitute open.
    const auto show = [](const Part& p, bool has, const QString& start, const QString& end, const QString& sub) {
        p.has->setChecked(has);
        p.start->setEnabled(has);
        p.end->setEnabled(has);
        p.substitute->setEnabled(!has);
        p.start->setText(start);
        p.end->setText(end);
        p.substitute->setText(sub);
    };
    show(Year, s.hasYear, s.yearStart, s.yearEnd, s.yearSubstitute);
    show(Month, s.hasMonth, s.monthStart, s.monthEnd, s.monthSubstitute);
    show(Day, s.hasDay, s.dayStart, s.dayEnd, s.daySubstitute);
    Edt_YearPrefix->setText(s.yearPrefix);
}

// A plain copy of the boxes without any checks. Positions stay as text, and active is left as the
// settings type initialises it.
PositionDateSettings TFrm_GetExcelDataSetNew::fromBoxes() const
{
    PositionDateSettings s;
    s.hasYear = Year.has->isChecked();
    s.yearStart = Year.start->text();
    s.yearEnd = Year.end->text();
    s.yearSubstitute = Year.substitute->text();
    s.yearPrefix = Edt_YearPrefix->text();
    s.hasMonth = Month.has->isChecked();
    s.monthStart = Month.start->text();
    s.monthEnd = Month.end->text();
    s.monthSubstitute = Month.substitute->text();
    s.hasDay = Day.has->isChecked();
    s.dayStart = Day.start->text();
    s.dayEnd = Day.end->text();
    s.daySubstitute = Day.substitute->text();
    return s;
}

// Here the year may be missing as well, so the three parts are treated alike and checked in the
// order year, month, day. Each ticked part needs both a start and an end; the first one lacking
// either ends the check.
std::optional<PositionDateSettings> TFrm_GetExcelDataSetNew::checked()
{
    if (Edt_Sample->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("请输入一个日期"));
        Edt_Sample->setFocus();
        return std::nullopt;
    }
    const std::pair<const Part*, const char*> parts[] = {
        {&Year, "您选择了有年份，请输入年份开始位数和年份结束位数"},
        {&Month, "您选择了有月份，请输入月份开始位数和月份结束位数"},
        {&Day, "您选择了有天份，请输入天份开始位数和天份结束位数"},
    };
    for (const auto& [part, text] : parts) {
        if (part->has->isChecked() && (part->start->text().isEmpty() || part->end->text().isEmpty())) {
            ShowMessageBox(QString::fromUtf8(text));
            // Goes to the first empty box of the pair: with start 1 and no end, the cursor lands
            // in the end box.
            focusAndSelect(part->start->text().isEmpty() ? part->start : part->end);
            return std::nullopt;
        }
    }
    return fromBoxes();
}

void TFrm_GetExcelDataSetNew::Btn_TestClick()
{
    const std::optional<PositionDateSettings> s = checked();
    if (!s)
        return;
    if (ReadImportDate(BuildDateByPositions(Edt_Sample->text(), *s)).isValid())
        ShowMessageBox(QStringLiteral("测试成功，可以执行保存操作！"));
    else
        ShowMessageBox(QStringLiteral("测试失败，请检查设置！"), QStringLiteral("系统提示"), true);
}

// There are three outcomes. If checked() refuses the input, the stored settings are untouched. If
// the sample cannot be read, the format stored earlier is switched off, though its values remain.
// If it can be read, the new settings replace the old ones and the dialog closes.
void TFrm_GetExcelDataSetNew::Btn_SaveClick()
{
    std::optional<PositionDateSettings> s = checked();
    if (!s)
        return;
    if (!ReadImportDate(BuildDateByPositions(Edt_Sample->text(), *s)).isValid()) {
        ImportPositionDateSettings().active = false;
        ShowMessageBox(QStringLiteral("测试失败，请检查设置！"), QStringLiteral("系统提示"), true);
        return;
    }
    s->active = true;
    ImportPositionDateSettings() = *s;
    ShowMessageBox(QStringLiteral("测试成功！"));
    // Calls Close directly and not Btn_CloseClick, which would see the format just made active and
    // ask whether to drop it.
    Close();
}

// Closing doubles as the way to stop using the special format. The question appears only while a
// format is active; OK switches it off, cancel keeps it, and the dialog closes in both cases.
void TFrm_GetExcelDataSetNew::Btn_CloseClick()
{
    if (ImportPositionDateSettings().active && AskOkCancel(QStringLiteral("是否取消使用特殊日期格式？")))
        ImportPositionDateSettings().active = false;
    Close();
}

bool TFrm_GetExcelDataSetNew::FormKeyDown(QKeyEvent* event)
{
    // The close callback goes through Btn_CloseClick, so closing by key asks the same question as
    // the button.
    if (HandleDialogKey(this, event, {[this] { Btn_CloseClick(); }, nullptr, Btn_Save}))
        return true;
    return TFrm_BaseForm::FormKeyDown(event);
}

void ShowGetExcelDateSet()
{
    auto window = CreateForm<TFrm_GetExcelDateSet>();
    RunModal(*window);
}

void ShowGetExcelDataSetNew()
{
    auto window = CreateForm<TFrm_GetExcelDataSetNew>();
    RunModal(*window);
}

} // namespace kelvora
