/*
 * Runs a two-step wizard that imports the rows of a workbook sheet into the register or the
 * personnel data. The ImportKind given at construction selects the profile, the texts, the visible
 * options and the date setting used. Btn_NextClick has loadSheet read the sheet into m_sheet and
 * build one grid row per sheet column; Btn_ImportClick turns the grid's combo boxes into mappings
 * and passes them with the sheet to RunImport. The combo boxes are the only record of the mapping.
 * While m_importing is set the window refuses to close, so it is cleared before finishImport,
 * which may close it.
 */
#include "register/widgets/getexcelfrm.h"

#include "core/apppaths.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/application.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/modal.h"
#include "core/widgets/treepickers.h"
#include "register/importdates.h"
#include "register/mastertree.h"
#include "register/organisations.h"
#include "register/widgets/importdatesfrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// loadSheet paints this behind the grid rows where r % 2 == 1, which the user sees numbered 2, 4,
// 6.
const QColor OddRowColour(0xEF, 0xEB, 0xDE);

// Stays a real push button under the link styling, so it emits clicked and takes the keyboard
// focus like the others. The parent owns it.
QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #0645ad; text-decoration: underline; "
                                    "border: none; text-align: left; }"));
    return b;
}

} // namespace

// The test ignores case, so "a.TXT" is returned unchanged. Another suffix is kept and extended
// rather than replaced: "a.csv" becomes "a.csv.txt".
QString WithTxtSuffix(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".txt");
}

// Builds both pages and wires the signals; the database is first touched in FormCreate. m_profile
// is a reference, so the object that ImportProfile::of returns has to outlive the dialog.
TFrm_GetExcelBase::TFrm_GetExcelBase(ImportKind kind, const QString& caption, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_profile(ImportProfile::of(kind)), m_caption(caption)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    Lab_Header = new QLabel(caption, this);
    QFont headerFont = Lab_Header->font();
    headerFont.setPointSize(headerFont.pointSize() + 4);
    headerFont.setBold(true);
    Lab_Header->setFont(headerFont);
    root->addWidget(Lab_Header);
    Pages = new QStackedWidget(this);
    root->addWidget(Pages, 1);

    // ---- step one ----
    auto* one = new QWidget(Pages);
    auto* oneLayout = new QVBoxLayout(one);
    auto* stepOne = new QLabel(QStringLiteral("第一步"), one);
    stepOne->setStyleSheet(QStringLiteral("font-weight: bold;"));
    oneLayout->addWidget(stepOne);
    // The first-column rule printed here is the one Btn_ImportClick enforces through
    // FirstColumnIsKey, so the text and that check have to change together.
    const QString keyName = isRegister() ? QStringLiteral("计量器具编号") : QStringLiteral("人员编号");
    QString instructions =
        QStringLiteral("1. 导入前请先备份要导入的工作簿，并关闭其他正在编辑的电子表格文件；\n"
                       "2. 支持的工作簿格式为 .xls 和 .xlsx；\n"
                       "3. 工作表的第一行必须为列标题，第一列必须为") +
        keyName +
        QStringLiteral("；\n"
                       "4. 日期请使用标准的年-月-日格式，特殊格式的日期请通过“特殊日期格式设定”说明；\n");
    if (isRegister())
        instructions += QStringLiteral(
            "5. 检定周期分两列导入：周期值和周期单位（天、月或年）；\n"
            "6. 选中“生成字典数据”时，系统根据导入的数据生成器具分类和检定单位。");
    auto* text = new QLabel(instructions, one);
    text->setWordWrap(true);
    oneLayout->addWidget(text);

    auto* fileBox = new QGridLayout;
    fileBox->addWidget(new QLabel(QStringLiteral("文件地址"), one), 0, 0);
    Edt_Path = new QLineEdit(one);
    Edt_Path->setObjectName(QStringLiteral("Edt_Path"));
    fileBox->addWidget(Edt_Path, 0, 1);
    Btn_Select = new QPushButton(QStringLiteral("选择"), one);
    fileBox->addWidget(Btn_Select, 0, 2);
    fileBox->addWidget(new QLabel(QStringLiteral("工作薄名称"), one), 1, 0);
    Cmb_Sheet = new QComboBox(one);
    // Editable so that a sheet name can be typed by hand; loadSheet then resolves the text against
    // the workbook's names instead of using the list position.
    Cmb_Sheet->setEditable(true);
    Cmb_Sheet->setObjectName(QStringLiteral("Cmb_Sheet"));
    fileBox->addWidget(Cmb_Sheet, 1, 1);
    oneLayout->addLayout(fileBox);

    auto* options = new QGroupBox(QStringLiteral("选项"), one);
    auto* optionsLayout = new QGridLayout(options);
    Chk_AutoID = new QCheckBox(isRegister() ? QStringLiteral("自动生成器具编号") : QStringLiteral("自动生成员工编号"),
                               options);
    // Automatic numbering starts on for the register and off for persons, while updating existing
    // data starts on for both.
    Chk_AutoID->setChecked(isRegister());
    Chk_Update = new QCheckBox(QStringLiteral("追加更新原有数据"), options);
    Chk_Update->setChecked(true);
    optionsLayout->addWidget(Chk_AutoID, 0, 0);
    optionsLayout->addWidget(Chk_Update, 0, 1);
    Chk_Dictionary = new QCheckBox(QStringLiteral("生成字典数据"), options);
    Chk_Dictionary->setChecked(true);
    Chk_Depart = new QCheckBox(QStringLiteral("部门选择"), options);
    Edt_Depart = new QLineEdit(options);
    Edt_Depart->setReadOnly(true);
    Edt_Depart->setObjectName(QStringLiteral("Edt_Depart"));
    optionsLayout->addWidget(Chk_Dictionary, 1, 0);
    optionsLayout->addWidget(Chk_Depart, 2, 0);
    optionsLayout->addWidget(Edt_Depart, 2, 1);
    // These three are created for both kinds and only hidden for persons, so the pointers are
    // valid either way. Chk_Dictionary starts checked even when hidden, so its state may be read
    // only together with isRegister().
    Chk_Dictionary->setVisible(isRegister());
    Chk_Depart->setVisible(isRegister());
    Edt_Depart->setVisible(isRegister());
    oneLayout->addWidget(options);

    auto* links = new QHBoxLayout;
    Lab_AutoID = linkButton(isRegister() ? QStringLiteral("计量器具自动编号设置") : QStringLiteral("人员自动编号设置"), one);
    Lab_DateSet = linkButton(QStringLiteral("特殊日期格式设定"), one);
    Lab_DateSet->setToolTip(QStringLiteral("如果您的日期格式为特殊格式，请在此设定"));
    Lab_Help = linkButton(isRegister() ? QStringLiteral("如何导入计量器具总台帐信息")
                                       : QStringLiteral("如何导入") + caption,
                          one);
    links->addWidget(Lab_AutoID);
    links->addWidget(Lab_DateSet);
    links->addWidget(Lab_Help);
    links->addStretch();
    oneLayout->addLayout(links);
    oneLayout->addStretch();
    // The sheet's read, shown while "下一步" reads it.
    ReadProgress = new QProgressBar(one);
    // The range is in thousandths because the reader reports permille, while %p shows percent: a
    // value of 250 is displayed as 25%.
    ReadProgress->setRange(0, 1000);
    ReadProgress->setFormat(QStringLiteral("正在读取工作表 %p%"));
    ReadProgress->setVisible(false);
    oneLayout->addWidget(ReadProgress);
    auto* oneButtons = new QHBoxLayout;
    oneButtons->addStretch();
    Btn_Next = new QPushButton(QStringLiteral("下一步"), one);
    Btn_Cancel = new QPushButton(QStringLiteral("取消"), one);
    oneButtons->addWidget(Btn_Next);
    oneButtons->addWidget(Btn_Cancel);
    oneLayout->addLayout(oneButtons);
    Pages->addWidget(one);

    // ---- step two ----
    auto* two = new QWidget(Pages);
    auto* twoLayout = new QVBoxLayout(two);
    auto* stepTwo = new QLabel(QStringLiteral("第二步"), two);
    stepTwo->setStyleSheet(QStringLiteral("font-weight: bold;"));
    twoLayout->addWidget(stepTwo);
    Lab_Hint = new QLabel(QStringLiteral("提示：请双击源数据列标题进行匹配"), two);
    twoLayout->addWidget(Lab_Hint);
    Grid = new QTableWidget(0, 3, two);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QString(), QStringLiteral("源数据列标题"), QStringLiteral("目的数据列标题")});
    Grid->verticalHeader()->setVisible(false);
    Grid->setColumnWidth(0, 64);
    Grid->setColumnWidth(1, 292);
    Grid->setColumnWidth(2, 292);
    // With in-place editing off, a double click is free for GridDblClick, and the titles stay as
    // they were read from the sheet.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    twoLayout->addWidget(Grid, 1);
    ProgressBar1 = new QProgressBar(two);
    ProgressBar1->setVisible(false);
    twoLayout->addWidget(ProgressBar1);
    auto* twoButtons = new QHBoxLayout;
    Btn_AutoMatch = new QPushButton(QStringLiteral("自动匹配"), two);
    Btn_AutoMatch->setVisible(isRegister());
    Btn_SaveTemplate = new QPushButton(QStringLiteral("保存模板"), two);
    Btn_LoadTemplate = new QPushButton(QStringLiteral("加载模板"), two);
    Btn_Prior = new QPushButton(QStringLiteral("上一步"), two);
    Btn_Import = new QPushButton(QStringLiteral("导入数据"), two);
    Btn_ErrorList = new QPushButton(QStringLiteral("问题列表"), two);
    Btn_ErrorList->setEnabled(false);
    Btn_Cancel2 = new QPushButton(QStringLiteral("取消"), two);
    for (QPushButton* b : {Btn_AutoMatch, Btn_SaveTemplate, Btn_LoadTemplate})
        twoButtons->addWidget(b);
    twoButtons->addStretch();
    for (QPushButton* b : {Btn_Prior, Btn_Import, Btn_ErrorList, Btn_Cancel2})
        twoButtons->addWidget(b);
    twoLayout->addLayout(twoButtons);
    Pages->addWidget(two);

    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an input
    // field can then press one. Turning it off keeps Enter from starting a step or an import this
    // way.
    for (QPushButton* b : {Btn_Next, Btn_Cancel, Btn_Select, Btn_Prior, Btn_Import, Btn_ErrorList, Btn_Cancel2,
                           Btn_AutoMatch, Btn_SaveTemplate, Btn_LoadTemplate})
        b->setAutoDefault(false);

    // textChanged fires on each keystroke and also on setText, so the handler has to cope with
    // half-typed paths and code that sets the path has to block the signal.
    connect(Edt_Path, &QLineEdit::textChanged, this,
            Guarded(this, &TFrm_GetExcelBase::Edt_PathChange));
    connect(Btn_Select, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_SelectClick));
    connect(Btn_Next, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_NextClick));
    // Both cancel buttons go through close() and so through closeEvent, where a running import
    // refuses to end.
    connect(Btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TFrm_GetExcelBase::close));
    connect(Btn_Cancel2, &QPushButton::clicked, this, Guarded(this, &TFrm_GetExcelBase::close));
    connect(Chk_Depart, &QCheckBox::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Chk_DepartClick));
    connect(Lab_AutoID, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Lab_AutoIDClick));
    connect(Lab_DateSet, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Lab_DateSetClick));
    connect(Lab_Help, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Lab_HelpClick));
    connect(Btn_Prior, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_PriorClick));
    connect(Btn_AutoMatch, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_AutoMatchClick));
    connect(Btn_SaveTemplate, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_SaveTemplateClick));
    connect(Btn_LoadTemplate, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_LoadTemplateClick));
    connect(Btn_Import, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_ImportClick));
    connect(Btn_ErrorList, &QPushButton::clicked, this,
            Guarded(this, &TFrm_GetExcelBase::Btn_ErrorListClick));
    connect(Grid, &QTableWidget::cellDoubleClicked, this,
            Guarded(this, &TFrm_GetExcelBase::GridDblClick));

    setTabOrder(Edt_Path, Btn_Select);
    setTabOrder(Btn_Select, Cmb_Sheet);
    setTabOrder(Cmb_Sheet, Chk_AutoID);
    setTabOrder(Chk_AutoID, Chk_Update);
    setTabOrder(Chk_Update, Chk_Dictionary);
    setTabOrder(Chk_Dictionary, Chk_Depart);
    setTabOrder(Chk_Depart, Btn_Next);
    setTabOrder(Btn_Next, Btn_Cancel);
    resize(760, 580);
}

TFrm_GetExcelBase::~TFrm_GetExcelBase() = default;

// Runs after construction and before the window is shown. It works on the database connection, so
// the callers keep it inside their try block.
void TFrm_GetExcelBase::FormCreate()
{
    Pages->setCurrentIndex(0);
    const QSqlDatabase db = DM->ADOConnection();
    // A transaction still open on the connection is rolled back in the name of its recorded owner.
    // Its uncommitted writes are lost, but they cannot mix with what the import writes.
    if (Transactions::inTransaction(db))
        Transactions::rollback(db, Transactions::owner(db));
    // Only the personnel setting is switched off at the start; the register's position setting is
    // switched off in done().
    if (!isRegister())
        ImportSeparatorDateSettings().active = false;
}

void TFrm_GetExcelBase::Btn_SelectClick()
{
    const QString path = messageSink().openFileName(
        QStringLiteral("选择Excel文件"), Edt_Path->text().trimmed(),
        QStringLiteral("Excel文件 (*.xls *.xlsx);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    {
        // The chosen workbook is read below, where a failure is said.
        const QSignalBlocker quiet(Edt_Path);
        // Unblocked, this call would run Edt_PathChange at once and open the same workbook an
        // extra time.
        Edt_Path->setText(path);
    }
    const WorkbookResult names = ReadWorkbookSheetNames(path);
    Cmb_Sheet->clear();
    m_sheetNames.clear();
    if (!names.ok) {
        ShowMessageBox(QStringLiteral("打开失败,请重新选择!"));
        return;
    }
    m_sheetNames = names.sheetNames;
    // Ties the list to its path: loadSheet reuses m_sheetNames only while m_namesOf equals the
    // path in the field, and otherwise reads the names again.
    m_namesOf = path;
    Cmb_Sheet->addItems(names.sheetNames);
}

void TFrm_GetExcelBase::Edt_PathChange()
{
    // A path typed or pasted lists its sheets once it names a workbook; a
    // path on its way there reads nothing and says nothing.
    const QString path = Edt_Path->text().trimmed();
    // The list already belongs to this path, for example when only a trailing space was typed, so
    // the list and the chosen sheet are left alone.
    if (path == m_namesOf)
        return;
    // Clears the list only if it came from a workbook. While m_namesOf is empty, a sheet name the
    // user typed before the path survives the keystrokes in the path field.
    const auto forget = [this] {
        if (m_namesOf.isEmpty())
            return;
        Cmb_Sheet->clear();
        m_sheetNames.clear();
        m_namesOf.clear();
    };
    // A cheap file test comes before the workbook is opened, so partial paths and directories cost
    // no read.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        forget();
        return;
    }
    const WorkbookResult names = ReadWorkbookSheetNames(path);
    if (!names.ok) {
        forget();
        return;
    }
    // The old list is replaced only after the new names were read, and the text, the names and
    // their path change together.
    Cmb_Sheet->clear();
    Cmb_Sheet->addItems(names.sheetNames);
    m_sheetNames = names.sheetNames;
    m_namesOf = path;
}

// Both moves between the pages need a path and a sheet name; text made of spaces only counts as
// empty.
bool TFrm_GetExcelBase::stepAllowed()
{
    if (Edt_Path->text().trimmed().isEmpty() || Cmb_Sheet->currentText().trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择文件地址并填写工作薄名称！"));
        return false;
    }
    return true;
}

void TFrm_GetExcelBase::Btn_NextClick()
{
    if (Edt_Path->text().trimmed().isEmpty()) {
        // Choosing a file here does not go on to step two: the handler returns either way, so the
        // user can pick a sheet and press the button again.
        if (AskOkCancel(QStringLiteral("请选择要导入的EXCEL文件，是否现在选择？")))
            Btn_SelectClick();
        return;
    }
    if (Cmb_Sheet->currentText().trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择工作表名称,或者手工输入工作表名称！"));
        return;
    }
    if (!stepAllowed())
        return;
    // A false result has two messages. If the reader hit a limit, m_readLimit names it; a missing
    // sheet, an unreadable file or a failed destination lookup gets the general text.
    if (!loadSheet()) {
        ShowMessageBox(m_readLimit != WorkbookLimit::None ? WorkbookLimitText(m_readLimit)
                                                          : QStringLiteral("Excel数据读取失败,请检查表头行数是否正确!"),
                       QStringLiteral("系统提示"), true);
        return;
    }
    Pages->setCurrentIndex(1);
}

// Reads the chosen sheet and rebuilds the grid for step two. m_destinations, m_sheet and the grid
// are replaced only after the sheet read and the destination lookup have both succeeded, so a
// false return leaves those of an earlier load in place.
bool TFrm_GetExcelBase::loadSheet()
{
    // Reset first, or a limit hit by an earlier attempt would be reported for a different failure
    // of this one.
    m_readLimit = WorkbookLimit::None;
    const QString path = Edt_Path->text().trimmed();
    // The sheet is taken by its position in the list; a name typed by hand
    // is looked up among the workbook's sheet names.
    QStringList names = m_sheetNames;
    if (m_namesOf != path) {
        const WorkbookResult read = ReadWorkbookSheetNames(path);
        if (!read.ok)
            return false;
        names = read.sheetNames;
    }
    const QString wanted = Cmb_Sheet->currentText().trimmed();
    int index = Cmb_Sheet->currentIndex();
    // An editable combo box can keep its old index while other text is typed, so the position
    // counts only if the name there matches. With sheets A and B, index 0 and "B" typed, names[0]
    // differs and indexOf gives 1. The position also tells apart names that differ only in
    // surrounding spaces.
    if (index < 0 || index >= names.size() || names[index].trimmed() != wanted)
        index = names.indexOf(wanted);
    if (index < 0)
        return false;
    // The read tells how far it has come; the window repaints as it goes
    // and takes no input until it is done.
    ReadProgress->setValue(0);
    ReadProgress->setVisible(true);
    Btn_Next->setEnabled(false);
    ProgressPace pace;
    // Calls that come before the pace is due return without repainting, so frequent progress
    // reports do not slow the read. User input is held back while events are processed, so no
    // click can start another handler in the middle of it.
    WorkbookResult book = ReadWorkbookSheet(path, index, [this, &pace](int permille) {
        if (!pace.due())
            return;
        ReadProgress->setValue(permille);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    ReadProgress->setVisible(false);
    Btn_Next->setEnabled(true);
    if (!book.ok) {
        // Kept for Btn_NextClick, which chooses its message from it after the false return.
        m_readLimit = book.limit;
        return false;
    }
    // An exception from the lookup becomes a plain failure here; m_readLimit is still None, so the
    // general message is shown.
    try {
        m_destinations = ImportDestinations(DM->ADOConnection(), m_profile);
    } catch (const std::exception&) {
        return false;
    }
    m_sheet = std::move(book.sheet);
    // The empty first entry stands for an unmapped column. SetDestination relies on it being at
    // index 0 when it clears a row.
    QStringList items{QString()};
    for (const ImportDestination& d : m_destinations)
        items << d.name;
    Grid->clearContents();
    Grid->setRowCount(m_sheet->columnCount);
    for (int r = 0; r < m_sheet->columnCount; ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        // Sheet cells are counted from 1 and row 1 holds the column titles, so grid row 0 shows
        // cell (1, 1).
        auto* title = new QTableWidgetItem(m_sheet->cell(1, r + 1));
        if (r % 2 == 1) {
            number->setBackground(OddRowColour);
            title->setBackground(OddRowColour);
        }
        Grid->setItem(r, 0, number);
        Grid->setItem(r, 1, title);
        auto* box = new QComboBox(Grid);
        box->addItems(items);
        box->setProperty("row", r + 1);
        // The grid takes ownership of the box and drops the one from an earlier load. Going back
        // and pressing next again therefore starts with an empty mapping.
        Grid->setCellWidget(r, 2, box);
        // activated fires only for a choice made by the user, not for setCurrentIndex, so the
        // changes SetDestination makes do not call it again. The box already shows the new name at
        // this point; a refusal blanks it.
        connect(box, &QComboBox::activated, this, Guarded([this, box] {
                    SetDestination(box->property("row").toInt(), box->currentText());
                }));
    }
    return true;
}

// Takes the 1-based row, like SetDestination, while cellWidget counts from 0. An empty string
// means unmapped, and also a row without a box.
QString TFrm_GetExcelBase::Destination(int row) const
{
    auto* box = qobject_cast<QComboBox*>(Grid->cellWidget(row - 1, 2));
    return box ? box->currentText() : QString();
}

// Keeps each destination on at most one row. Returns true when the row ends up with the requested
// name, which includes clearing it with an empty name; tell = false suppresses the clash message
// for bulk changes.
bool TFrm_GetExcelBase::SetDestination(int row, const QString& name, bool tell)
{
    auto* box = qobject_cast<QComboBox*>(Grid->cellWidget(row - 1, 2));
    if (!box)
        return false;
    // The empty name skips the clash test, since any number of columns may stay unmapped.
    if (!name.isEmpty()) {
        for (int other = 1; other <= Grid->rowCount(); ++other) {
            if (other != row && Destination(other) == name) {
                if (tell)
                    ShowMessageBox(QStringLiteral("第[") + QString::number(other) + QStringLiteral("]行已经存在[") + name +
                                   QStringLiteral("]项！"));
                // On a clash the row being set is blanked, not put back to its former value, and
                // the other row keeps the name. If row 2 holds X, setting row 5 to X reports row 2
                // and leaves row 5 empty.
                box->setCurrentIndex(0);
                return false;
            }
        }
    }
    // The empty name is found at index 0 and counts as success. A name not in the list gives -1,
    // which blanks the row and returns false.
    const int index = box->findText(name);
    box->setCurrentIndex(index < 0 ? 0 : index);
    return index >= 0;
}

// Maps the row to the destination whose name equals its title exactly, including case and spaces;
// Btn_AutoMatchClick is more lenient. The signal's row counts from 0, hence row + 1 for
// SetDestination.
void TFrm_GetExcelBase::GridDblClick(int row, int column)
{
    if (column != 1 || m_importing)
        return;
    const QString title = Grid->item(row, 1) ? Grid->item(row, 1)->text() : QString();
    for (const ImportDestination& d : m_destinations)
        if (d.name == title) {
            SetDestination(row + 1, d.name);
            return;
        }
}

// Compares titles trimmed and without regard to case. Rows with no match keep what they have, and
// a match replaces an earlier choice. Rows go from top to bottom, so if rows 1 and 4 share a title
// and nothing else holds it, row 1 gets the destination and row 4 is refused with a message.
void TFrm_GetExcelBase::Btn_AutoMatchClick()
{
    for (int r = 1; r <= Grid->rowCount(); ++r) {
        const QString title = Grid->item(r - 1, 1) ? Grid->item(r - 1, 1)->text().trimmed() : QString();
        for (const ImportDestination& d : m_destinations)
            if (!title.isEmpty() && d.name.compare(title, Qt::CaseInsensitive) == 0) {
                SetDestination(r, d.name);
                break;
            }
    }
}

void TFrm_GetExcelBase::Btn_PriorClick()
{
    if (!stepAllowed())
        return;
    Pages->setCurrentIndex(0);
}

// Runs after the box has changed state. On return the box is checked exactly when m_depart holds a
// department, because a pick that was not completed unchecks it again.
void TFrm_GetExcelBase::Chk_DepartClick()
{
    if (!Chk_Depart->isChecked()) {
        Edt_Depart->clear();
        m_depart.reset();
        return;
    }
    QStringList values;
    QString result;
    PickDepartment(values, result);
    // Only the result "0" with at least three values counts as a choice; the third value is the
    // one displayed.
    if (result != QLatin1String("0") || values.size() < 3) {
        Chk_Depart->setChecked(false);
        Edt_Depart->clear();
        m_depart.reset();
        return;
    }
    m_depart = ChosenDepartment{values[0], values[1], values[2]};
    Edt_Depart->setText(values[2]);
}

void TFrm_GetExcelBase::Lab_AutoIDClick()
{
    ShowAutoIDSet(m_profile.numberKind);
}

// The two kinds use separate date settings, and Btn_ImportClick reads the one that belongs to its
// kind.
void TFrm_GetExcelBase::Lab_DateSetClick()
{
    if (isRegister())
        ShowGetExcelDataSetNew();
    else
        ShowGetExcelDateSet();
}

void TFrm_GetExcelBase::Lab_HelpClick()
{
    messageSink().openUrl(QUrl::fromLocalFile(AppPaths::inHome(QStringLiteral("db/数据导入说明文件.rtf"))));
}

void TFrm_GetExcelBase::Btn_SaveTemplateClick()
{
    const QString chosen = messageSink().saveFileName(QStringLiteral("保存模板"), QString(),
                                                      QStringLiteral("文本文件 (*.txt)"));
    if (chosen.isEmpty())
        return;
    QStringList destinations;
    // Unmapped columns are written as empty entries, because an entry's position in the template
    // is its sheet column.
    for (int r = 1; r <= Grid->rowCount(); ++r)
        destinations << Destination(r);
    QFile file(WithTxtSuffix(chosen));
    const QByteArray data = TemplateText(m_profile.templateMarker, destinations);
    // Writing fewer bytes than asked counts as a failure, just like a refused open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        ShowMessageBox(QStringLiteral("保存操作发生异常，请确认磁盘的读写权限！"), QStringLiteral("系统提示"), true);
}

// A file that is no template leaves the mapping untouched. One that is too short is still applied
// as far as it goes before the failure is told, and names that are not importable columns are
// listed at the end.
void TFrm_GetExcelBase::Btn_LoadTemplateClick()
{
    const QString chosen = messageSink().openFileName(QStringLiteral("加载模板"), QString(),
                                                      QStringLiteral("文本文件 (*.txt)"));
    if (chosen.isEmpty())
        return;
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QStringLiteral("加载模板失败！"), QStringLiteral("系统提示"), true);
        return;
    }
    // Reads at most 1024 * 1024 = 1048576 bytes, so a huge file picked by mistake is not loaded
    // whole.
    const TemplateLoad load = ReadTemplate(file.read(1024 * 1024), m_profile.templateMarker, Grid->rowCount(),
                                           m_destinations);
    if (load.status == TemplateLoad::NotTemplate) {
        ShowMessageBox(QStringLiteral("您选择的非模板文件！"), QStringLiteral("系统提示"), true);
        return;
    }
    // Clear first, so a name moving from one row to another is not refused.
    for (int r = 1; r <= load.destinations.size(); ++r)
        SetDestination(r, QString(), false);
    // Suppose rows 1 and 2 hold X and Y and the template swaps them: without the clearing pass,
    // setting row 1 to Y would clash with row 2 and blank row 1. Only rows the template covers are
    // touched.
    for (int r = 1; r <= load.destinations.size(); ++r)
        SetDestination(r, load.destinations[r - 1], false);
    if (load.status == TemplateLoad::TooShort) {
        ShowMessageBox(QStringLiteral("加载模板失败！"), QStringLiteral("系统提示"), true);
        return;
    }
    if (!load.refused.isEmpty())
        ShowMessageBox(QStringLiteral("模板中的目的数据列[") + load.refused.join(QStringLiteral("、")) +
                       QStringLiteral("]不是可以导入的列，已忽略！"));
}

// The flag stops the closing paths and a second import; the disabled widgets keep the mapping
// fixed meanwhile. Page one needs nothing here, since Btn_Prior is disabled and its controls are
// out of view.
void TFrm_GetExcelBase::setImporting(bool on)
{
    m_importing = on;
    for (QWidget* w : std::initializer_list<QWidget*>{Btn_Import, Btn_Prior, Btn_Cancel2, Btn_AutoMatch,
                                                     Btn_SaveTemplate, Btn_LoadTemplate, Grid})
        w->setEnabled(!on);
    // The problem list opens only after an import that left problems: the
    // end of the import enables it then.
    if (on)
        Btn_ErrorList->setEnabled(false);
}

// Collects the mappings, checks them, sets the options for the kind and runs the import to its end
// within this call. The window stays painted only through the progress callback.
void TFrm_GetExcelBase::Btn_ImportClick()
{
    if (m_importing || !m_sheet)
        return;
    m_problems.clear();
    QList<ImportMapping> mappings;
    for (int r = 1; r <= Grid->rowCount(); ++r) {
        const QString name = Destination(r);
        if (name.isEmpty())
            continue;
        for (const ImportDestination& d : std::as_const(m_destinations))
            if (d.name == name)
                mappings << ImportMapping{r, Grid->item(r - 1, 1) ? Grid->item(r - 1, 1)->text() : QString(), d};
    }
    if (mappings.isEmpty()) {
        // With nothing mapped, the question offers to leave the wizard; declining keeps it open
        // for mapping.
        if (AskOkCancel(QStringLiteral("您还没有将\"源数据列标题\"和\"目的数据标题\"进行对应,确实要退出吗?")))
            close();
        return;
    }
    // Checked before RunImport, so a wrong key column changes no data.
    if (!FirstColumnIsKey(*m_sheet, mappings, m_profile)) {
        ShowMessageBox(isRegister() ? QStringLiteral("系统规定第一列必须为计量器具编号，请核对！")
                                    : QStringLiteral("系统规定第一列必须为人员编号，请核对！"));
        return;
    }
    ImportOptions options;
    options.autoNumber = Chk_AutoID->isChecked();
    options.updateExisting = Chk_Update->isChecked();
    // Without an active special format, dateNormaliser stays unset for either kind.
    if (isRegister() && ImportPositionDateSettings().active)
        options.dateNormaliser = [](const QString& t) { return NormalizeImportDateByPositions(t); };
    else if (!isRegister() && ImportSeparatorDateSettings().active)
        options.dateNormaliser = [](const QString& t) { return NormalizeImportDateBySeparators(t); };

    setImporting(true);
    const int n = ImportRowCount(*m_sheet, mappings);
    // A QProgressBar with the range 0 to 0 turns into a busy indicator, so an import of 0 rows
    // gets the range 0 to 1.
    ProgressBar1->setRange(0, std::max(n, 1));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    // The bar moves by time, not by rows: its repaints cost the same
    // however fast the rows go.
    ProgressPace pace;
    const auto progress = [this, &pace, n](int i) {
        // A call with i equal to n passes even when the pace is not due, so the bar does not stop
        // short of the end.
        if (!pace.due() && i < n)
            return;
        ProgressBar1->setValue(i);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    if (isRegister()) {
        options.completeRegisterRows = true;
        options.department = m_depart;
        const QString scope = ScopeCondition(LoginDataScope);
        // A scope is set only when the operator's condition is narrower than the widest one;
        // otherwise options.scope keeps its default.
        if (scope != WidestScope)
            options.scope = scope;
        options.operatorId = LoginSysID;
        options.operatorName = LoginUserName;
        // The rows come in linked to their classes, so the dictionary step
        // after them has none to write again.
        options.linkItemClasses = Chk_Dictionary->isChecked();
    }
    const QSqlDatabase db = DM->ADOConnection();
    const ImportOutcome outcome = RunImport(db, m_profile, *m_sheet, mappings, options, progress);
    // The dictionary data is derived from the register, so this step waits for the rows and is
    // skipped when the import was aborted. It still runs with m_importing set, so the window
    // cannot close during it.
    if (isRegister() && !outcome.aborted && Chk_Dictionary->isChecked()) {
        DeriveItemClasses();
        AddMeasureDepartsFromRegister();
    }
    // Has to come before finishImport, whose close() would be ignored by closeEvent while
    // m_importing is set.
    setImporting(false);
    finishImport(outcome);
}

// Handles three endings: an aborted import and a partial one keep the window open with the problem
// list enabled, while a complete one closes it. Only the register writes a log file, and only for
// the first two.
void TFrm_GetExcelBase::finishImport(const ImportOutcome& outcome)
{
    m_problems = outcome.problems;
    if (outcome.aborted) {
        m_problems << QStringLiteral("导入的数据没有保存：") + outcome.abortReason;
        Btn_ErrorList->setEnabled(true);
        if (isRegister())
            WriteImportLog(ImportLogPath(), {QStringLiteral("导入的数据没有保存：") + outcome.abortReason});
        ShowMessageBox(QStringLiteral("数据导入发生异常，没有导入任何数据，请检查数据库连接后重试！"),
                       QStringLiteral("系统提示"), true);
        return;
    }
    // 10 of 10 with 0 failed closes the wizard; 9 of 10, or any failed row, does not. An import of
    // 0 of 0 also counts as complete.
    if (outcome.imported == outcome.total && outcome.failed == 0) {
        ShowMessageBox(ImportAllDoneText(outcome));
        close();
        return;
    }
    Btn_ErrorList->setEnabled(true);
    ShowMessageBox(ImportSummaryText(outcome));
    if (isRegister())
        WriteImportLog(ImportLogPath(), outcome.log);
}

void TFrm_GetExcelBase::Btn_ErrorListClick()
{
    ShowErrorList(m_problems);
}

// Esc arrives here directly, without closeEvent, so the guard is needed in both places.
void TFrm_GetExcelBase::reject()
{
    if (m_importing)
        return;
    QDialog::reject();
}

// Serves the title bar and close(). QDialog::closeEvent goes on to reject() for a visible dialog,
// and that ends in done().
void TFrm_GetExcelBase::closeEvent(QCloseEvent* event)
{
    if (m_importing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The common end of the dialog. The date settings live outside the window, so a format left active
// would carry over into the next import.
void TFrm_GetExcelBase::done(int result)
{
    if (m_importing)
        return;
    // Every way out (the buttons, the title bar, Esc) ends the special date
    // format of this wizard.
    if (isRegister())
        ImportPositionDateSettings().active = false;
    else
        ImportSeparatorDateSettings() = SeparatorDateSettings();
    // Reached only with the date setting already reset. The position setting loses just its active
    // flag, while the separator setting returns to its defaults as a whole.
    QDialog::done(result);
}

// Fixes the kind and the caption; the behaviour is all in the base class.
TFrm_GetExcel::TFrm_GetExcel(QWidget* parent)
    : TFrm_GetExcelBase(ImportKind::Register, QStringLiteral("计量器具总台帐数据导入"), parent)
{
    setObjectName(QStringLiteral("Frm_GetExcel"));
}

TFrm_GetExcelCus::TFrm_GetExcelCus(const QString& caption, QWidget* parent)
    : TFrm_GetExcelBase(ImportKind::Personnel, caption, parent)
{
    setObjectName(QStringLiteral("Frm_GetExcelCus"));
}

// ---- the problem list ----------------------------------------------------------

TFrm_ErrorList::TFrm_ErrorList(const QStringList& lines, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("问题清单"));
    auto* layout = new QVBoxLayout(this);
    Lab_Header = new QLabel(QStringLiteral("问题清单"), this);
    QFont f = Lab_Header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    Lab_Header->setFont(f);
    layout->addWidget(Lab_Header);
    Memo1 = new QTextEdit(this);
    Memo1->setReadOnly(true);
    // Set as plain text, so characters such as < or & in a problem line are shown literally
    // instead of being read as markup.
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Save = new QPushButton(QStringLiteral("保存"), this);
    Btn_Cancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);
    connect(Btn_Save, &QPushButton::clicked, this, Guarded(this, &TFrm_ErrorList::Btn_SaveClick));
    connect(Btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TFrm_ErrorList::reject));
    resize(640, 460);
}

// Saves what the window shows, one problem per line, as UTF-8.
void TFrm_ErrorList::Btn_SaveClick()
{
    const QString chosen = messageSink().saveFileName(QStringLiteral("保存"), QString(),
                                                      QStringLiteral("文本文件 (*.txt)"));
    if (chosen.isEmpty())
        return;
    QFile file(WithTxtSuffix(chosen));
    // Line ends are turned into CRLF by hand, and the last line gets one too: "a\nb" is written as
    // "a\r\nb\r\n". The file is opened without the Text flag, which on Windows would double the
    // carriage returns.
    const QByteArray data = (Memo1->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n"))
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        ShowMessageBox(QStringLiteral("保存操作发生异常，请确认磁盘的读写权限！"));
}

void ShowErrorList(const QStringList& lines)
{
    // One instance at a time: the modal show keeps it so.
    TFrm_ErrorList window(lines);
    RunModal(window);
}

// Both arguments are ignored and the caption is fixed, so callers cannot change the target or the
// title through them.
void ShowGetExcel(const QString& table, const QString& title)
{
    Q_UNUSED(table);
    Q_UNUSED(title);
    const QString caption = QStringLiteral("计量器具总台帐数据导入");
    std::unique_ptr<TFrm_GetExcel> window;
    // An exception from the constructor or FormCreate is reported and the window is never shown.
    // RunModal stays outside, so an error while the wizard is in use is not reported as a failure
    // to create it.
    try {
        window = std::make_unique<TFrm_GetExcel>();
        window->FormCreate();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return;
    }
    RunModal(*window);
}

// Unlike in ShowGetExcel, the caption counts: it becomes the window title, the header and part of
// the help link, and it names the window in the failure message. The table argument is ignored.
void ShowGetExcelCus(const QString& table, const QString& caption)
{
    Q_UNUSED(table);
    std::unique_ptr<TFrm_GetExcelCus> window;
    try {
        window = std::make_unique<TFrm_GetExcelCus>(caption);
        window->FormCreate();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(caption));
        return;
    }
    RunModal(*window);
}

} // namespace kelvora
