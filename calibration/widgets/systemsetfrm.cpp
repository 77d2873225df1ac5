/*
 * Edits the one-row system settings and carries a successful save into the globals of the running
 * program. ShowSystemSet creates the window, opens the row, hands the dataset to the base editor
 * and runs it modally. The controls are tied to the base's data source in the constructor, before
 * a dataset exists, so loading and storing go through the base class. Btn_OKClick runs the base
 * save first and then reads the stored values back.
 */
#include "calibration/widgets/systemsetfrm.h"

#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/widgets/modal.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString Caption = QStringLiteral("系统设置");

} // namespace

TFrm_SystemSet::TFrm_SystemSet(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_SystemSet"));
    ADS_SystemSet.setParent(this);
    PanelDefault->setVisible(false);
    PageControl1 = new QTabWidget(workArea());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* column = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    SE_MeasureWeekInt = new DbSpinEdit(page);
    SE_MeasureWeekInt->setObjectName(QStringLiteral("SE_MeasureWeekInt"));
    // Negative offsets are allowed. With -1, 2025-03-01 plus 12 months gives 2026-03-01, and the
    // offset makes it 2026-02-28.
    SE_MeasureWeekInt->setRange(-100, 100);
    form->addRow(QStringLiteral("有效日期调整天数："), SE_MeasureWeekInt);
    column->addLayout(form);
    Lab_Note = new QLabel(
        QStringLiteral("说明：系统根据检定日期和检定周期自动计算有效日期，计算结果再加上此处设置的天数"
                       "（正数向后推迟，负数向前提前）。例如设置为-1时，检定日期2025-03-01、周期12个月"
                       "的器具，有效日期为2026-02-28。"),
        page);
    Lab_Note->setObjectName(QStringLiteral("Lab_Note"));
    Lab_Note->setWordWrap(true);
    column->addWidget(Lab_Note);
    CB_OldMeasureShow =
        new DbCheckBox(QStringLiteral("计量器具台账中显示前一次及前两次检定信息"), page);
    CB_OldMeasureShow->setObjectName(QStringLiteral("CB_OldMeasureShow"));
    column->addWidget(CB_OldMeasureShow);
    column->addStretch(1);
    PageControl1->addTab(page, QStringLiteral("检定周期自动计算-设置"));
    frame.workLayout->addWidget(PageControl1);
    bindControls();
    SetFormCaption(Caption);
    SetEditType(2);
    resize(520, 320);
}

void TFrm_SystemSet::bindControls()
{
    SE_MeasureWeekInt->bind(&DS_BaseMasterEdit, QStringLiteral("MeasureWeekInt"));
    CB_OldMeasureShow->bind(&DS_BaseMasterEdit, QStringLiteral("OldMeasureShow"));
}

void TFrm_SystemSet::Btn_OKClick()
{
    // Must come first: FResult is tested below, and any result but "0" leaves both globals as they
    // were.
    TFrm_BaseMasterEditNew::Btn_OKClick();
    // The running program uses the saved values at once; other running
    // copies take them at their next login.
    if (FResult == QLatin1String("0") && FDataSet && FDataSet->isActive() && !FDataSet->isEmpty()) {
        SysMeasureWeekInt = FDataSet->value(QStringLiteral("MeasureWeekInt")).toInt();
        // Any nonzero number switches the display on; a null field converts to 0 and so to off.
        SysOldMeasureShow = FDataSet->value(QStringLiteral("OldMeasureShow")).toInt() != 0;
    }
}

QString ShowSystemSet(const QStringList& requiredFields)
{
    // Declared outside both try blocks so that the window lives on to RunModal and is destroyed on
    // each way out.
    std::unique_ptr<TFrm_SystemSet> window;
    try {
        window = CreateForm<TFrm_SystemSet>();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(Caption));
        return QStringLiteral("-1");
    }
    try {
        window->FRequiredFields = requiredFields;
        window->ADS_SystemSet.setCommandText(QStringLiteral("select * from systemset order by sysid"));
        window->ADS_SystemSet.open();
        window->SetDataSet(&window->ADS_SystemSet);
        // An empty table passes true, so that the first save has a new record to write instead of
        // a missing row.
        window->StartRecord(window->ADS_SystemSet.isEmpty());
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(Caption));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return window->FResult;
}

} // namespace kelvora
