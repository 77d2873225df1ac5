/*
 * Lets the user edit the column settings of a data grid, row by row, either to lay out the grid on
 * screen or to choose what is printed. A show routine creates the form, calls OpenRows() to start
 * a FieldCtrlSession and runs the form modally. The grid edits the session's local dataset
 * directly, and the row buttons change it through quietly(). Confirming commits the session, and
 * closing rolls back what is left uncommitted. The two descendants differ in their columns and in
 * what confirming does: the layout form closes so its caller can apply the result, while the print
 * form opens a preview and stays open.
 */
#include "core/widgets/fieldctrl.h"
#include "core/errorlog.h"

#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/gridutils.h"
#include "core/widgets/modal.h"
#include "core/widgets/progfrm.h"
#include "core/widgets/pubpreview.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Kept as UTF-8 bytes, so it has to go through QString::fromUtf8() before it is shown.
const char* const SaveFailedText = "系统对您所做的设置保存失败,请重启软件后重新再试";

// The field name also serves as the column title, so the session's dataset must have fields with
// exactly these names.
DBGridColumn FieldColumn(const QString& field, int width, bool readOnly = false)
{
    DBGridColumn c;
    c.fieldName = field;
    c.title = field;
    c.width = width;
    c.titleBold = true;
    c.readOnly = readOnly;
    return c;
}

DBGridColumn SerialColumn40()
{
    DBGridColumn serial = SerialColumn();
    serial.width = 40;
    serial.color = GridSerialColor;
    return serial;
}

} // namespace

// ---- TFrm_FieldCtrlBase ------------------------------------------------------------

TFrm_FieldCtrlBase::TFrm_FieldCtrlBase(QWidget* parent) : TFrm_BaseSelectDis(parent)
{
    auto* layout = new QVBoxLayout(clientArea);
    layout->setContentsMargins(4, 4, 4, 4);
    Lab_Hint = new QLabel(clientArea);
    Lab_Hint->setObjectName(QStringLiteral("Lab_Hint"));
    Lab_Hint->setWordWrap(true);
    layout->addWidget(Lab_Hint);
    DBGridEh1 = new DBGridEh(clientArea);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTitleButtons(false);
    layout->addWidget(DBGridEh1, 1);
    ButtonBar = new QWidget(clientArea);
    auto* bar = new QHBoxLayout(ButtonBar);
    bar->setContentsMargins(0, 0, 0, 0);
    // Adds buttons from left to right in call order. They take indexes 0 to 3 and the stretch
    // after them takes index 4, which TFrm_FieldCtrl relies on when it inserts its own buttons.
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, ButtonBar);
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b);
        return b;
    };
    Btn_All = button("Btn_All", QStringLiteral("全显示"));
    Btn_None = button("Btn_None", QStringLiteral("全不显示"));
    Btn_Invert = button("Btn_Invert", QStringLiteral("反选"));
    Btn_Default = button("Btn_Default", QStringLiteral("恢复默认"));
    bar->addStretch(1);
    layout->addWidget(ButtonBar);
    connect(Btn_All, &QPushButton::clicked, this, Guarded(this, &TFrm_FieldCtrlBase::Btn_AllClick));
    connect(Btn_None, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FieldCtrlBase::Btn_NoneClick));
    connect(Btn_Invert, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FieldCtrlBase::Btn_InvertClick));
    connect(Btn_Default, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FieldCtrlBase::Btn_DefaultClick));
    resize(760, 560);
}

void TFrm_FieldCtrlBase::FormCreate()
{
    TFrm_BaseSelectDis::FormCreate();
    SetDisplayMode(3);
    // The restyling leaves grids read-only; these rows are edited in place.
    DBGridEh1->setEditable(true, true);
}

// The rows live inside the session object, so the grid must be given the new dataset whenever the
// session is replaced. gridColumns() comes from the descendant, so this has to run on a fully
// constructed form and not from the base constructor.
void TFrm_FieldCtrlBase::OpenRows(FieldCtrlSession::Kind kind, const QString& module)
{
    FSession = std::make_unique<FieldCtrlSession>(kind, module);
    DBGridEh1->setDataSet(&FSession->DataSet_Local);
    DBGridEh1->setGridColumns(gridColumns());
}

// Runs a row change for the buttons. The null check here covers the callers' lambdas, which use
// FSession without testing it. Only DbError and DataSetError are logged and dropped; other
// exceptions pass on to the caller.
void TFrm_FieldCtrlBase::quietly(const std::function<void()>& change)
{
    if (!FSession)
        return;
    try {
        change();
    } catch (const DbError& e) {
        // The layout dialog's row buttons fail silently by design: the grid
        // shows the rows as they are stored, and the save reports its own failure.
        LogError(QStringLiteral("field layout row change"), e);
    } catch (const DataSetError& e) {
        LogError(QStringLiteral("field layout row change"), e);
    }
    // Reached after a failure too, so the grid is redrawn from whatever rows the session then
    // holds.
    DBGridEh1->viewport()->update();
}

void TFrm_FieldCtrlBase::Btn_AllClick()
{
    quietly([this] { FSession->setAll(true); });
}

void TFrm_FieldCtrlBase::Btn_NoneClick()
{
    quietly([this] { FSession->setAll(false); });
}

void TFrm_FieldCtrlBase::Btn_InvertClick()
{
    quietly([this] { FSession->invert(); });
}

void TFrm_FieldCtrlBase::Btn_DefaultClick()
{
    quietly([this] { FSession->restoreDefaults(); });
}

// FSession is still null if the window closes before OpenRows() has succeeded.
void TFrm_FieldCtrlBase::FormClose()
{
    // What was not committed is undone, however the window closes.
    if (FSession)
        FSession->rollback();
    TFrm_BaseSelectDis::FormClose();
}

// ---- TFrm_FieldCtrl ----------------------------------------------------------------

TFrm_FieldCtrl::TFrm_FieldCtrl(QWidget* parent) : TFrm_FieldCtrlBase(parent)
{
    Lab_Hint->setText(QStringLiteral(
        "您可以更改标题名，显示宽度、是否显示，数据表格将根据您的设置自动更新"));
    // Relies on the base constructor having given ButtonBar a QHBoxLayout.
    auto* bar = static_cast<QHBoxLayout*>(ButtonBar->layout());
    Btn_Up = new QPushButton(QStringLiteral("向上"), ButtonBar);
    Btn_Up->setObjectName(QStringLiteral("Btn_Up"));
    Btn_Down = new QPushButton(QStringLiteral("向下"), ButtonBar);
    Btn_Down->setObjectName(QStringLiteral("Btn_Down"));
    // Index 4 is the stretch behind the four base buttons. Inserting at 4 and then at 5 puts both
    // buttons ahead of it, next to the others; a button added to the base bar would shift these
    // numbers.
    bar->insertWidget(4, Btn_Up);
    bar->insertWidget(5, Btn_Down);
    connect(Btn_Up, &QPushButton::clicked, this, Guarded(this, &TFrm_FieldCtrl::Btn_UpClick));
    connect(Btn_Down, &QPushButton::clicked, this, Guarded(this, &TFrm_FieldCtrl::Btn_DownClick));
    frame.Btn_OK->setText(QStringLiteral("确定 F5"));
}

// The widths add up to 40 + 170 + 240 + 70 + 80 + 80 = 680 of the 760 pixels the base constructor
// gives the window. Widening one column means narrowing another or enlarging the window. 列名 is the
// one FieldColumn that is read-only.
QList<DBGridColumn> TFrm_FieldCtrl::gridColumns() const
{
    // Together narrower than the window less its vertical scroll bar, so
    // 是否显示 stays whole when the rows scroll.
    return {SerialColumn40(),
            FieldColumn(QStringLiteral("列名"), 170, true),
            FieldColumn(QStringLiteral("标题名"), 240),
            FieldColumn(QStringLiteral("顺序号"), 70),
            FieldColumn(QStringLiteral("显示宽度"), 80),
            FieldColumn(QStringLiteral("是否显示"), 80)};
}

// A move that fails is logged by quietly() without a message to the user.
void TFrm_FieldCtrl::Btn_UpClick()
{
    quietly([this] { FSession->moveUp(); });
}

void TFrm_FieldCtrl::Btn_DownClick()
{
    quietly([this] { FSession->moveDown(); });
}

// The window closes only after a successful commit. A refused cell edit or a failed commit returns
// early, so the user keeps the rows and can correct them or try again.
void TFrm_FieldCtrl::Btn_OKClick()
{
    // A cell still being typed into (F5 leaves it open) is part of the layout.
    if (!DBGridEh1->savePendingEdit())
        return;
    if (!FSession)
        return;
    try {
        FSession->commit();
    } catch (const DbError&) {
        ShowMessageBox(QString::fromUtf8(SaveFailedText));
        return;
    } catch (const DataSetError&) {
        ShowMessageBox(QString::fromUtf8(SaveFailedText));
        return;
    }
    // Both results are set before Close(), because the show routine reads FResultFlag as soon as
    // the modal run ends.
    FResultFlag = true;
    FResult = QStringLiteral("0");
    Close();
}

void TFrm_FieldCtrl::Btn_CancelClick()
{
    // The show routine sets the flag to true before the window opens, so cancelling has to clear
    // it; otherwise AdjustGridLayout() would go on to apply the layout.
    FResultFlag = false;
    Close();
}

// ---- TFrm_FieldCtrlPrint -----------------------------------------------------------

TFrm_FieldCtrlPrint::TFrm_FieldCtrlPrint(QWidget* parent) : TFrm_FieldCtrlBase(parent)
{
    Lab_Hint->setText(QStringLiteral("您可以更改标题名、顺序号和是否打印，然后按“打印 F5”预览"));
    frame.Btn_OK->setText(QStringLiteral("打印 F5"));
    frame.Btn_Cancel->setText(QStringLiteral("关闭&C"));
    // Replaces the size set by the base constructor, which has already run.
    resize(620, 560);
}

// 40 + 150 + 200 + 60 + 60 = 510 pixels, within the window's width of 620.
QList<DBGridColumn> TFrm_FieldCtrlPrint::gridColumns() const
{
    return {SerialColumn40(),
            FieldColumn(QStringLiteral("列名"), 150, true),
            FieldColumn(QStringLiteral("标题名"), 200),
            FieldColumn(QStringLiteral("顺序号"), 60),
            FieldColumn(QStringLiteral("是否打印"), 60)};
}

// Saves the choice and then previews it, without closing the window, so the user can adjust the
// columns and print again. Each press commits the rows as they stand at that moment.
void TFrm_FieldCtrlPrint::Btn_OKClick()
{
    // A cell still being typed into (F5 leaves it open) is part of the layout.
    if (!DBGridEh1->savePendingEdit())
        return;
    if (!FSession)
        return;
    // Declared outside the try block because the preview is built after it, away from the handlers
    // that report a failed save.
    QList<FieldCtrlSession::PrintColumn> columns;
    try {
        // Renumbering comes before the commit so that the new order is stored with the rest.
        FSession->renumber();
        FSession->commit();
        // Without a dataset the settings are still committed, but no preview follows. The fields
        // are fetched before printColumns() looks at the dataset, so that ticked columns missing
        // from the list can be included.
        if (FDataSet) {
            // A ticked column the list does not hold is read for its rows.
            FDataSet->fetchFields(FSession->printedFieldNames());
            columns = FSession->printColumns(*FDataSet);
        }
    } catch (const DbError&) {
        ShowMessageBox(QString::fromUtf8(SaveFailedText));
        return;
    } catch (const DataSetError&) {
        ShowMessageBox(QString::fromUtf8(SaveFailedText));
        return;
    }
    // renumber() changes the rows in the session and not through the grid, so the grid is asked to
    // redraw.
    DBGridEh1->viewport()->update();
    if (!FDataSet)
        return;
    // The list's own columns stay as the screen shows them: the print has
    // its own column list.
    QList<PrintTableColumn> printed;
    for (const auto& c : columns)
        printed << PrintTableColumn{c.field, c.caption};
    // Receives the preview's result, which is not used here.
    QString result;
    ShowTablePreview(FDataSet, printed, FTitle, result);
}

void TFrm_FieldCtrlPrint::Btn_CancelClick()
{
    FResultFlag = false;
    Close();
}

// ---- show routines ------------------------------------------------------------------

bool ShowFieldCtrlDialog(const QString& module)
{
    const QString caption = QStringLiteral("界面调整");
    // Declared outside the try block so that the form outlives it and its flag can be read after
    // the modal run.
    std::unique_ptr<TFrm_FieldCtrl> form;
    try {
        form = CreateForm<TFrm_FieldCtrl>();
        // Set up front, so that the flag stays true unless the form clears it.
        form->FResultFlag = true;
        form->OpenRows(FieldCtrlSession::Layout, module);
        form->SetDialogCaption(caption);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("shown as “") + ListCreateFailedText(caption) + QStringLiteral("”"),
                 e);
        ShowMessageBox(ListCreateFailedText(caption));
        return false;
    }
    // Outside the try block, so an exception during the modal run is not reported as a failure to
    // create the window; it goes on to the caller.
    RunModal(*form);
    return form->FResultFlag;
}

// False from the dialog covers both cancelling and a window that could not be created, and in
// either case the grid is left alone. The layout is applied only after the dialog has returned,
// when the new settings are committed.
void AdjustGridLayout(const QString& module, DataSet* dataSet, DBGridEh* grid)
{
    try {
        if (ShowFieldCtrlDialog(module)) {
            ShowLayoutProgress();
            ApplyFieldLayout(module, dataSet, grid);
        }
    } catch (const std::exception& e) {
        // 界面调整 swallows its failures by design: the dialog has said why a
        // save failed, and the grid keeps the layout it had.
        LogError(QStringLiteral("grid layout not applied"), e);
    }
}

// Follows the same steps as ShowFieldCtrlDialog(), with the print kind of session. The form works
// on the caller's dataset itself, so that dataset has to stay alive until the window closes.
bool ShowPrintFieldChoice(const QString& module, DataSet* dataSet, const QString& title)
{
    const QString caption = QStringLiteral("自定义界面");
    std::unique_ptr<TFrm_FieldCtrlPrint> form;
    try {
        form = CreateForm<TFrm_FieldCtrlPrint>();
        form->FResultFlag = true;
        form->OpenRows(FieldCtrlSession::Print, module);
        form->SetDialogCaption(caption);
        // The dataset and title must be in place before RunModal(), because Btn_OKClick() reads
        // them; with a null dataset it saves but shows no preview.
        form->FDataSet = dataSet;
        form->FTitle = title;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("shown as “") + ListCreateFailedText(caption) + QStringLiteral("”"),
                 e);
        ShowMessageBox(ListCreateFailedText(caption));
        return false;
    }
    RunModal(*form);
    return form->FResultFlag;
}

} // namespace kelvora
