/*
 * Runs a due-date query over the instrument register and hands its condition on. The constructor
 * builds the panel above the grid; PanelInput turns the panel into a DueQueryInput, and
 * BuildDueQuery makes a statement from it, opens ADS_QueryOutTime and keeps the condition with its
 * input. The select and notice commands work from that kept pair joined with the list's filter
 * parts, not from what the panel shows at that moment. ShowQueryOutTime opens the window and
 * passes in sink pointers, which Btn_SelectClick fills before it closes the window.
 */
#include "calibration/widgets/duequeryfrm.h"
#include "core/widgets/application.h"

#include "calibration/widgets/measurenoticefrm.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/messages.h"
#include "register/itemmaster.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace kelvora {

namespace {

const QString QueryFailed = QStringLiteral("数据查询失败，请重新启动软件后重试！");

// The fixed format keeps the dates looking the same under any system locale. The parent given here
// is only the first one: cell() later moves the edit into its holder.
QDateEdit* NewDate(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

} // namespace

TFrm_QueryOutTime::TFrm_QueryOutTime(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_QueryOutTime");
    FModuleName = QStringLiteral("器具库");
    FReportTitle = QStringLiteral("器具检定查询报表");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    // The data set is a member that also gets the window as its QObject parent. Members are
    // destroyed before the QObject base deletes its children, and a destroyed child leaves its
    // parent's list, so it is not deleted twice.
    ADS_QueryOutTime.setParent(this);

    for (QAction* a : {bbAdd, bbEdit, bbDel, bbBatchEdit, bbBatchDelete, bbCopyAdd})
        a->setVisible(false);
    bbitemopation->setText(QStringLiteral("器具详情"));
    bbitemopation->setVisible(true);
    bbQuery = new QAction(QStringLiteral("查询"), this);
    bbQuery->setObjectName(QStringLiteral("bbQuery"));
    bbSelectOk = new QAction(QStringLiteral("确定选择"), this);
    bbSelectOk->setObjectName(QStringLiteral("bbSelectOk"));
    bbMakeNotice = new QAction(QStringLiteral("生成通知单"), this);
    bbMakeNotice->setObjectName(QStringLiteral("bbMakeNotice"));
    // value(0) yields null on an empty toolbar, and insertActions with a null position appends, so
    // the three actions land in front of the existing ones or simply at the end.
    QAction* first = dxBarManager1->actions().value(0);
    dxBarManager1->insertActions(first, {bbQuery, bbSelectOk, bbMakeNotice});
    connect(bbQuery, &QAction::triggered, this, Guarded(this, &TFrm_QueryOutTime::Btn_QueryClick));
    connect(bbSelectOk, &QAction::triggered, this,
            Guarded(this, &TFrm_QueryOutTime::Btn_SelectClick));
    connect(bbMakeNotice, &QAction::triggered, this,
            Guarded(this, &TFrm_QueryOutTime::Btn_NoticeClick));

    // The query panel above the grid: the six windows, the extra range and
    // the state.
    auto* panel = new QWidget(RzPanel5);
    panel->setObjectName(QStringLiteral("Pan_Query"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(9, 4, 9, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    auto radio = [&](const char* name, const QString& text) {
        auto* r = new QRadioButton(text, panel);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    // The box takes free text with no validator. PanelInput passes the text on as typed, and
    // judging it is left to BuildDueCondition.
    auto number = [&](const char* name) {
        auto* e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(44);
        return e;
    };
    // Packs several widgets into one grid cell, moving each from the panel to a holder of its own.
    // The final stretch keeps them together at the left. Radio buttons in different holders no
    // longer share a parent, so Qt's automatic exclusion stops working across cells.
    auto cell = [&](std::initializer_list<QWidget*> widgets) {
        auto* holder = new QWidget(panel);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        for (QWidget* w : widgets) {
            w->setParent(holder);
            line->addWidget(w);
        }
        line->addStretch(1);
        return holder;
    };
    RB0 = radio("RB0", QStringLiteral("今日到期"));
    RB1 = radio("RB1", QStringLiteral("于"));
    Edt1 = number("Edt1");
    RB2 = radio("RB2", QStringLiteral("于"));
    Edt2 = number("Edt2");
    RB3 = radio("RB3", QStringLiteral("于"));
    Edt3 = number("Edt3");
    RB5 = radio("RB5", QStringLiteral("于"));
    RzDateTimePicker1 = NewDate(panel, "RzDateTimePicker1");
    RzDateTimePicker2 = NewDate(panel, "RzDateTimePicker2");
    RB4 = radio("RB4", QStringLiteral("过期未检"));
    DTP_OldBegin = NewDate(panel, "DTP_OldBegin");
    DTP_OldEnd = NewDate(panel, "DTP_OldEnd");
    CB1 = new QCheckBox(QStringLiteral("并"), panel);
    CB1->setObjectName(QStringLiteral("CB1"));
    CB_SField = new QComboBox(panel);
    CB_SField->setObjectName(QStringLiteral("CB_SField"));
    CB_SField->addItems(DueExtraColumns());
    DTP_Begin = NewDate(panel, "DTP_Begin");
    DTP_End = NewDate(panel, "DTP_End");
    RzComboBox1 = new QComboBox(panel);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox1->addItems(DueStates());
    Btn_Query = new QPushButton(QStringLiteral("查询"), panel);
    Btn_Query->setObjectName(QStringLiteral("Btn_Query"));

    auto text = [&](const QString& t) { return new QLabel(t, panel); };
    grid->addWidget(cell({RB0}), 0, 0);
    grid->addWidget(cell({RB1, Edt1, text(QStringLiteral("天内到期"))}), 0, 1);
    grid->addWidget(cell({RB2, Edt2, text(QStringLiteral("周内到期"))}), 0, 2);
    grid->addWidget(cell({RB3, Edt3, text(QStringLiteral("月内到期"))}), 0, 3);
    grid->addWidget(cell({RB5, RzDateTimePicker1, text(QStringLiteral("至")), RzDateTimePicker2,
                          text(QStringLiteral("内到期"))}),
                    1, 0, 1, 2);
    grid->addWidget(cell({RB4, DTP_OldBegin, text(QStringLiteral("至")), DTP_OldEnd}), 1, 2, 1, 2);
    grid->addWidget(cell({CB1, CB_SField, text(QStringLiteral("=")), DTP_Begin,
                          text(QStringLiteral("至")), DTP_End}),
                    2, 0, 1, 2);
    grid->addWidget(cell({text(QStringLiteral("器具维修检定状态：")), RzComboBox1, Btn_Query}), 2,
                    2, 1, 2);
    // Qt accepts one layout per widget, so RzPanel5 must not have a layout yet when this runs.
    auto* holder = new QHBoxLayout(RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(panel);
    RzPanel5->show();

    // The radio buttons exclude one another (they sit in separate cells);
    // a click into a choice's inputs selects it; 天, 周 and 月 take the focus
    // to their number.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {RB0, RB1, RB2, RB3, RB4, RB5})
        group->addButton(r);
    const QList<std::pair<QRadioButton*, QList<QWidget*>>> inputs = {
        {RB1, {Edt1}},
        {RB2, {Edt2}},
        {RB3, {Edt3}},
        {RB5, {RzDateTimePicker1, RzDateTimePicker2}},
        {RB4, {DTP_OldBegin, DTP_OldEnd}}};
    for (const auto& [button, edits] : inputs) {
        for (QWidget* edit : edits) {
            edit->installEventFilter(this);
            // Each input remembers its radio button in a dynamic property, stored as QObject* so
            // that eventFilter can read it back without a lookup table.
            edit->setProperty("kelvoraChoice", QVariant::fromValue<QObject*>(button));
        }
    }
    // The clicked signal comes from the operator only. When eventFilter checks a button through
    // setChecked, clicked is not sent, so clicking into a number box does not select its whole
    // text again.
    for (const auto& [button, edit] :
         {std::pair{RB1, Edt1}, std::pair{RB2, Edt2}, std::pair{RB3, Edt3}})
        connect(button, &QRadioButton::clicked, this, Guarded([edit] {
                    edit->setFocus();
                    edit->selectAll();
                }));
    connect(Btn_Query, &QPushButton::clicked, this,
            Guarded(this, &TFrm_QueryOutTime::Btn_QueryClick));

    // All defaults derive from one reading of the clock, so they cannot straddle midnight. Qt
    // clamps month steps to the last valid day: with today at 2024-03-31 the overdue range starts
    // on 2024-02-29, and the range of RB5 runs from 2024-03-31 to 2024-04-07.
    const QDate today = Clock::today();
    RB0->setChecked(true);
    RzDateTimePicker1->setDate(today);
    RzDateTimePicker2->setDate(today.addDays(7));
    DTP_OldBegin->setDate(today.addMonths(-1));
    DTP_OldEnd->setDate(today);
    // Not set by the window's design: the last year up to today.
    DTP_Begin->setDate(today.addYears(-1));
    DTP_End->setDate(today);
    RzComboBox1->setCurrentText(QStringLiteral("正常"));
    SetMode(QStringLiteral("0"));
}

// Checks the radio button that belongs to an input as soon as the input gets the focus or a mouse
// press. Watched objects without the property give a null button and are passed over. The event is
// not consumed but goes on to the base class, so the input still handles it.
bool TFrm_QueryOutTime::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (auto* button =
                qobject_cast<QRadioButton*>(watched->property("kelvoraChoice").value<QObject*>()))
            button->setChecked(true);
    }
    return TFrm_BaseMaster::eventFilter(watched, event);
}

// Switches the two closing commands: "1" shows only the select action, "0" only the notice action,
// and any other text hides both. It touches the actions directly, so the constructor may call it
// only after creating them.
void TFrm_QueryOutTime::SetMode(const QString& mode)
{
    FMode = mode;
    bbSelectOk->setVisible(mode == QLatin1String("1"));
    bbMakeNotice->setVisible(mode == QLatin1String("0"));
}

// Reads the controls without changing them. The window comes from the first checked button; with
// RB0 or none checked, the window, count and dates keep the defaults of DueQueryInput. The extra
// column and dates are filled in even when CB1 is off, so a reader must look at extraRange first.
DueQueryInput TFrm_QueryOutTime::PanelInput() const
{
    DueQueryInput input;
    if (RB1->isChecked()) {
        input.window = DueWindow::Days;
        input.count = Edt1->text();
    } else if (RB2->isChecked()) {
        input.window = DueWindow::Weeks;
        input.count = Edt2->text();
    } else if (RB3->isChecked()) {
        input.window = DueWindow::Months;
        input.count = Edt3->text();
    } else if (RB5->isChecked()) {
        input.window = DueWindow::Range;
        input.from = RzDateTimePicker1->date();
        input.to = RzDateTimePicker2->date();
    } else if (RB4->isChecked()) {
        input.window = DueWindow::Overdue;
        input.from = DTP_OldBegin->date();
        input.to = DTP_OldEnd->date();
    }
    input.extraRange = CB1->isChecked();
    input.extraColumn = CB_SField->currentText();
    input.extraFrom = DTP_Begin->date();
    input.extraTo = DTP_End->date();
    input.state = RzComboBox1->currentText();
    return input;
}

// Restores the today choice if no button is checked, then builds, opens and shows the result.
// Whatever goes wrong inside the try block ends in the same way: a closed data set, an empty
// command and status "-1". The message is left to Btn_QueryClick, so another caller has to test
// status itself.
void TFrm_QueryOutTime::BuildDueQuery(QString& status)
{
    status = QStringLiteral("0");
    if (!RB0->isChecked() && !RB1->isChecked() && !RB2->isChecked() && !RB3->isChecked() &&
        !RB4->isChecked() && !RB5->isChecked())
        RB0->setChecked(true);
    const DueQueryInput input = PanelInput();
    try {
        // An input from which no condition can be built comes back empty. The throw below sends it
        // down the same path as a database error.
        const auto condition = BuildDueCondition(input, Clock::today());
        if (!condition)
            throw std::runtime_error("condition");
        QStringList columns;
        for (const QString& column : ItemMasterColumns(ADS_QueryOutTime.connection()))
            columns << TBast::IdentifierSql(column);
        QVariantList params;
        // The register list's stable order: edits elsewhere never move the rows.
        const QString sql = RegisterStatement(ADS_QueryOutTime.connection(), *condition,
                                              columns.join(QStringLiteral(", ")), false, params) +
                            DueQueryOrder();
        ADS_QueryOutTime.close();
        ADS_QueryOutTime.setCommandText(sql, params);
        ADS_QueryOutTime.open();
        // Kept only once the open has succeeded. A query that fails earlier leaves the former pair
        // and m_hasKept in place, but the data set is then closed, and the isActive test in both
        // commands turns them away.
        m_kept = *condition;
        m_keptInput = input;
        m_hasKept = true;
        SetMainDataSet(&ADS_QueryOutTime);
        // The fresh rows have to pass through the list's current filter again; its status text is
        // not used here.
        QString unused;
        ApplyFilter(unused);
    } catch (const std::exception&) {
        ADS_QueryOutTime.close();
        ADS_QueryOutTime.setCommandText(QString());
        status = QStringLiteral("-1");
    }
}

void TFrm_QueryOutTime::Btn_QueryClick()
{
    QString status;
    BuildDueQuery(status);
    if (status == QLatin1String("-1"))
        ShowMessageBox(QueryFailed);
}

// Joins the last successful query with the filter parts now set in the list. It tests m_keptInput
// and not the panel, so a state chosen after the query does not count until the query runs again.
// normalOnly is written without a null check and must point to a bool.
DataFilter TFrm_QueryOutTime::combinedCondition(bool* normalOnly) const
{
    QList<DataFilter> parts(FFilterParts.begin(), FFilterParts.end());
    *normalOnly = RestrictsToNormal(m_keptInput, parts);
    return CombineDueCondition(m_kept, parts);
}

// Without a usable result it offers to leave, and on OK closes with "-1" without touching the
// sinks. With a result it asks for confirmation when the rows are not restricted to the normal
// state; a refusal keeps the window open and changes nothing.
void TFrm_QueryOutTime::Btn_SelectClick()
{
    if (!m_hasKept || !ADS_QueryOutTime.isActive() || ADS_QueryOutTime.isEmpty()) {
        if (AskOkCancel(QStringLiteral("您还没有选择任何数据，确定要退出吗？"))) {
            FResult = QStringLiteral("-1");
            Close();
        }
        return;
    }
    bool normalOnly = false;
    const DataFilter condition = combinedCondition(&normalOnly);
    if (!normalOnly &&
        !AskOkCancel(QStringLiteral("器具的“维修检定状态”需为“正常”状态，是否继续选择？")))
        return;
    FCondition = condition;
    FResult = QStringLiteral("0");
    // Each sink is optional and is written before Close, while the window and its data set are
    // still there to read from.
    if (FResultSink)
        *FResultSink = FResult;
    if (FConditionSink)
        *FConditionSink = FCondition;
    if (FSortSink)
        *FSortSink = ADS_QueryOutTime.sort();
    Close();
}

// Applies the same two tests as the select command, but leaves the window open and passes
// condition and sort order to the notice editor.
void TFrm_QueryOutTime::Btn_NoticeClick()
{
    if (!m_hasKept || !ADS_QueryOutTime.isActive() || ADS_QueryOutTime.isEmpty()) {
        ApplicationMessageBox(QStringLiteral("没有可以生成检定通知单的数据"),
                              QStringLiteral("系统提示"), mb::Ok | mb::IconQuestion);
        return;
    }
    bool normalOnly = false;
    const DataFilter condition = combinedCondition(&normalOnly);
    if (!normalOnly &&
        !AskOkCancel(QStringLiteral("器具的“维修检定状态”需为“正常”状态，是否继续生成？")))
        return;
    ShowMeasureNoticeEditFromCondition(this, condition, ADS_QueryOutTime.sort());
}

// The result starts as "-1" and changes only through the sink, so closing the window in any other
// way reports no selection. condition and sort are left untouched in that case, and both may be
// null.
QString ShowQueryOutTime(const QString& mode, DataFilter* condition, QString* sort)
{
    QString result = QStringLiteral("-1");
    ShowListWindow<TFrm_QueryOutTime>(QStringLiteral("到期查询"), 2, 1, [&](TFrm_QueryOutTime& w) {
        w.SetMode(mode);
        // An empty grid until the first query, laid out already.
        QStringList columns;
        for (const QString& column : ItemMasterColumns(w.ADS_QueryOutTime.connection()))
            columns << TBast::IdentifierSql(column);
        // The false condition fetches the columns without any rows. m_hasKept stays false, so this
        // empty set is not taken for a query result.
        w.ADS_QueryOutTime.setCommandText(QStringLiteral("select ") +
                                          columns.join(QStringLiteral(", ")) +
                                          QStringLiteral(" from 器具库 where 1 = 0"));
        w.ADS_QueryOutTime.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_QueryOutTime);
        w.FResultSink = &result;
        w.FConditionSink = condition;
        w.FSortSink = sort;
    });
    return result;
}

} // namespace kelvora
