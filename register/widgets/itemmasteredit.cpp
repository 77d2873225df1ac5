/*
 * Edits one instrument record in a tabbed window and keeps its dependent values in step while the
 * operator works. The constructor builds the pages and binds the controls to the base class's data
 * source; the pickers and typed look-ups then write into FDataSet, and the bound controls follow.
 * Changes come back through fieldChanged, where ownWrite marks the form's own writes so that they
 * do not set off the rules again. A save runs through SaveRecord, with CheckBeforeSave and
 * BeforePostCheck able to stop it by a result of "-1" and AfterSaveHook marking success. FEditType
 * 3 is the read-only view, which the write paths test before storing. The free functions at the
 * end open the window for editing or browsing.
 */
#include "register/widgets/itemmasteredit.h"
#include "core/widgets/application.h"
#include "register/widgets/dictionarybox.h"

#include "core/autoid.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/utils.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/treepickers.h"
#include "register/capture.h"
#include "register/itemmaster.h"
#include "register/itemphoto.h"
#include "register/widgets/captopicfrm.h"
#include "register/widgets/itemmcpfrm.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

namespace kelvora {

namespace {

// The key under which numbers are drawn, gaps are looked for and the numbering set-up is opened.
// All three must use the same text, or the set-up would apply to another series than the one drawn
// from.
const QString NumberKind = QStringLiteral("器具编号");
const QString PickFailedText = QStringLiteral("获取数据失败，请重试！");
const QString OtherInfoFailedText = QStringLiteral("修改器具其他信息失败，请重新启动软件后重试！");
// Serves as the window caption of the browse view and as the name put into its failure message.
const QString BrowseCaption = QStringLiteral("浏览计量器具信息 只读");

// The generation columns a save may move; kept so that a failed save can
// put them back and its retry moves them once.
const QStringList& generationColumns()
{
    // Built at the first call and kept. A column missing from the dataset does no harm, because
    // BeforePostCheck asks hasField for each name before it reads the value.
    static const QStringList columns{
        QStringLiteral("检定结果1"),     QStringLiteral("检定结果2"),
        QStringLiteral("确认间隔1"),     QStringLiteral("确认间隔2"),
        QStringLiteral("检定周期1"),     QStringLiteral("检定周期2"),
        QStringLiteral("检定周期值1"),   QStringLiteral("检定周期值2"),
        QStringLiteral("检定周期单位1"), QStringLiteral("检定周期单位2"),
        QStringLiteral("检定日期1"),     QStringLiteral("检定日期2"),
        QStringLiteral("有效日期1"),     QStringLiteral("有效日期2")};
    return columns;
}

// The blue colour is only a hint to the operator. Nothing is enforced here; the checks belong to
// CheckBeforeSave.
QLabel* caption(const QString& text, QWidget* parent, bool required = false)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (required)
        label->setStyleSheet(QStringLiteral("color: blue;"));
    return label;
}

// Lays controls out three to a row, each after its caption.
class FieldGrid
{
public:
    // Creating the layout with the page as parent installs it there, so the page must not have a
    // layout yet. The grid has six columns: captions stand in 0, 2 and 4, controls in 1, 3 and 5,
    // and only the control columns stretch.
    explicit FieldGrid(QWidget* page) : m_page(page), m_grid(new QGridLayout(page))
    {
        m_grid->setContentsMargins(6, 6, 6, 6);
        m_grid->setHorizontalSpacing(4);
        m_grid->setVerticalSpacing(4);
        for (int c = 1; c < 6; c += 2)
            m_grid->setColumnStretch(c, 1);
    }
    QGridLayout* grid() const { return m_grid; }
    template <class W>
    W* add(const QString& text, W* control, const QString& name, bool required = false)
    {
        // The name matters beyond display: bindControls finds several controls by it, and
        // withClear derives the name of the clear button from it.
        control->setObjectName(name);
        addWidget(text, control, required);
        return control;
    }
    // m_col counts caption and control pairs from 0 to 2, not grid columns. The eighth control,
    // for example, lands in row 2 with m_col 1, so its caption goes to grid column 2 and the
    // control to column 3.
    void addWidget(const QString& text, QWidget* control, bool required = false)
    {
        m_grid->addWidget(caption(text, m_page, required), m_row, m_col * 2);
        m_grid->addWidget(control, m_row, m_col * 2 + 1);
        if (++m_col == 3) {
            m_col = 0;
            ++m_row;
        }
    }
    void newRow()
    {
        // At the start of a row nothing moves, so calling this after a full row leaves no blank
        // line.
        if (m_col != 0) {
            m_col = 0;
            ++m_row;
        }
    }
    // The row the next control would go to. After a full row this is already the following, still
    // empty one.
    int row() const { return m_row; }

private:
    QWidget* m_page;
    QGridLayout* m_grid;
    int m_row = 0;
    int m_col = 0;
};

} // namespace

// Builds every page once, without a dataset: which record is shown is decided later through
// FDataSet. Whatever depends on rights, settings or the record's columns is left to FormShow, and
// the list contents to FormCreate.
TFrm_ItemMasterEdit::TFrm_ItemMasterEdit(QWidget* parent) : TFrm_BaseMasterEditMeasure(parent)
{
    setObjectName(QStringLiteral("Frm_ItemMasterEdit"));
    resize(1000, 660);
    RzGroupBoxDefault->hide();
    PageControl = new QTabWidget(PanelDefault);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // The cast is not checked, so this relies on the base class giving PanelDefault a horizontal
    // box layout.
    static_cast<QHBoxLayout*>(PanelDefault->layout())->addWidget(PageControl, 1);

    // 基本信息
    auto* basic = new QWidget;
    auto* basicLayout = new QVBoxLayout(basic);
    basicLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QWidget(basic);
    FieldGrid g(top);
    Edt_ItemNo =
        g.add(QStringLiteral("器具编号："), new DbEdit(top), QStringLiteral("Edt_ItemNo"), true);
    Edt_ItemName =
        g.add(QStringLiteral("器具名称："), new DbEdit(top), QStringLiteral("Edt_ItemName"));
    auto picker = [this](QWidget* parent, const QString& name) {
        auto* box = new DbButtonEdit(parent);
        box->setObjectName(name);
        return box;
    };
    // A picker box with its second button, which clears what it wrote.
    auto withClear = [](DbButtonEdit* box, std::function<void()> clear) {
        // The holder takes the box's place under the page, and the box moves inside it, so that
        // box and button fill one grid cell. A recursive findChildren on the window still reaches
        // the box.
        auto* holder = new QWidget(box->parentWidget());
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(1);
        box->setParent(holder);
        h->addWidget(box, 1);
        auto* x = new QToolButton(holder);
        // Drops the three characters of the "BE_" prefix: BE_Class gets the button Clr_Class. The
        // box must therefore have its name before it is passed in.
        x->setObjectName(QStringLiteral("Clr_") + box->objectName().mid(3));
        x->setText(QStringLiteral("×"));
        x->setToolTip(QStringLiteral("清除"));
        // Without focus on click, the box being edited does not lose its own, so pressing the
        // button does not raise editingFinished and start a person look-up.
        x->setFocusPolicy(Qt::NoFocus);
        x->setFixedWidth(20);
        h->addWidget(x);
        QObject::connect(x, &QToolButton::clicked, holder, Guarded(std::move(clear)));
        return holder;
    };
    // Returns the action for a clear button. The dataset and edit type are tested at the click,
    // since neither is settled while the constructor runs; fields and value are copied because the
    // action outlives this call. The default value is null.
    auto clearer = [this](QStringList fields, QVariant value = QVariant()) {
        return [this, fields, value] {
            if (!FDataSet || FEditType == 3)
                return;
            for (const QString& f : fields)
                FDataSet->setValue(f, value);
        };
    };
    BE_Category = picker(top, QStringLiteral("BE_Category"));
    g.addWidget(QStringLiteral("器具类别："),
                withClear(BE_Category, clearer({QStringLiteral("计量器具类别")})));
    BE_Kind = picker(top, QStringLiteral("BE_Kind"));
    g.addWidget(QStringLiteral("器具种别："),
                withClear(BE_Kind, clearer({QStringLiteral("计量器具种别")})));
    // Name, number and level number are cleared together. Clearing the name alone would leave
    // codes in the record that still point to the old class; the department boxes below follow the
    // same rule.
    BE_Class = picker(top, QStringLiteral("BE_Class"));
    g.addWidget(QStringLiteral("器具分类："),
                withClear(BE_Class, clearer({QStringLiteral("计量器具分类"),
                                             QStringLiteral("计量器具分类编号"),
                                             QStringLiteral("计量器具分类层次编号")})),
                true);
    // The first text of each pair is caption and column name at once, so changing a caption here
    // also changes the column the box is bound to.
    const std::pair<const char*, const char*> technical[] = {
        {"规格型号", "Edt_Model"},    {"准确度", "Edt_Accuracy"}, {"准确度等级", "Edt_Grade"},
        {"测量范围", "Edt_Range"},    {"分度值", "Edt_Division"}, {"制造厂家", "Edt_Maker"},
        {"出厂编号", "Edt_SerialNo"}, {"配套设备", "Edt_Kit"}};
    for (const auto& [field, name] : technical) {
        auto* e = g.add(QString::fromUtf8(field) + QStringLiteral("："), new DbEdit(top),
                        QString::fromUtf8(name));
        // bindControls reads this property to find the column, which spares a separate bind line
        // for each of these boxes.
        e->setProperty("kelvoraField", QString::fromUtf8(field));
    }
    auto* made =
        g.add(QStringLiteral("出厂日期："), new DbDateEdit(top), QStringLiteral("DTP_Made"));
    made->setShowCheckBox(true);
    CB_Manage =
        g.add(QStringLiteral("管理类别："), new DbComboBox(top), QStringLiteral("CB_Manage"));
    CB_Legal =
        g.add(QStringLiteral("法制管理类别："), new DbComboBox(top), QStringLiteral("CB_Legal"));
    CB_State =
        g.add(QStringLiteral("状态："), new DbComboBox(top), QStringLiteral("CB_State"), true);
    auto* started =
        g.add(QStringLiteral("启用日期："), new DbDateEdit(top), QStringLiteral("DTP_Start"));
    started->setShowCheckBox(true);
    BE_UseDepart = picker(top, QStringLiteral("BE_UseDepart"));
    g.addWidget(
        QStringLiteral("使用部门："),
        withClear(BE_UseDepart, clearer({QStringLiteral("使用部门"), QStringLiteral("使用部门编号"),
                                         QStringLiteral("使用部门层次编号")})));
    BE_UsePerson = picker(top, QStringLiteral("BE_UsePerson"));
    g.addWidget(QStringLiteral("使用人员："),
                withClear(BE_UsePerson,
                          clearer({QStringLiteral("使用人员"), QStringLiteral("使用人员编号")})));
    CB_Regime =
        g.add(QStringLiteral("确认间隔："), new DbComboBox(top), QStringLiteral("CB_Regime"), true);
    {
        // Value and unit share one cell because they form one quantity; fieldChanged works out a
        // new 有效日期 from them only when both are filled.
        auto* cycle = new QWidget(top);
        auto* h = new QHBoxLayout(cycle);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        CB_CycleValue = new DbComboBox(cycle);
        CB_CycleValue->setObjectName(QStringLiteral("CB_CycleValue"));
        CB_CycleUnit = new DbComboBox(cycle);
        CB_CycleUnit->setObjectName(QStringLiteral("CB_CycleUnit"));
        h->addWidget(CB_CycleValue, 1);
        h->addWidget(CB_CycleUnit, 1);
        g.addWidget(QStringLiteral("检定周期："), cycle);
    }
    DTP_CheckDate =
        g.add(QStringLiteral("检定日期："), new DbDateEdit(top), QStringLiteral("DTP_CheckDate"));
    DTP_CheckDate->setShowCheckBox(true);
    DTP_ValidDate =
        g.add(QStringLiteral("有效日期："), new DbDateEdit(top), QStringLiteral("DTP_ValidDate"));
    DTP_ValidDate->setShowCheckBox(true);
    CB_Result =
        g.add(QStringLiteral("检定结果："), new DbComboBox(top), QStringLiteral("CB_Result"));
    BE_LendDepart = picker(top, QStringLiteral("BE_LendDepart"));
    g.addWidget(QStringLiteral("借用部门："),
                withClear(BE_LendDepart,
                          clearer({QStringLiteral("借用部门"), QStringLiteral("借用部门编号"),
                                   QStringLiteral("借用部门层次编号")})));
    BE_LendPerson = picker(top, QStringLiteral("BE_LendPerson"));
    g.addWidget(QStringLiteral("借用人员："),
                withClear(BE_LendPerson,
                          clearer({QStringLiteral("借用人员"), QStringLiteral("借用人员编号")})));
    basicLayout->addWidget(top);

    // The calibration panel: only for operators with the calibration right.
    Panel_Measure = new QFrame(basic);
    Panel_Measure->setObjectName(QStringLiteral("Panel_Measure"));
    Panel_Measure->setFrameShape(QFrame::StyledPanel);
    FieldGrid m(Panel_Measure);
    BE_CheckOrg = picker(Panel_Measure, QStringLiteral("BE_CheckOrg"));
    m.addWidget(QStringLiteral("检定单位："),
                withClear(BE_CheckOrg, clearer({QStringLiteral("检定单位")})));
    BE_StorePlace = picker(Panel_Measure, QStringLiteral("BE_StorePlace"));
    m.addWidget(QStringLiteral("存放地点："),
                withClear(BE_StorePlace, clearer({QStringLiteral("存放地点")})));
    m.add(QStringLiteral("联系电话："), new DbEdit(Panel_Measure), QStringLiteral("Edt_Phone"));
    BE_CheckPlace = picker(Panel_Measure, QStringLiteral("BE_CheckPlace"));
    m.addWidget(QStringLiteral("检定地点："),
                withClear(BE_CheckPlace, clearer({QStringLiteral("检定地点")})));
    BE_Checker = picker(Panel_Measure, QStringLiteral("BE_Checker"));
    m.addWidget(
        QStringLiteral("检定员："),
        withClear(BE_Checker, clearer({QStringLiteral("检定员编号"), QStringLiteral("检定员")})));
    Edt_WorkState = m.add(QStringLiteral("维修检定状态："), new DbEdit(Panel_Measure),
                          QStringLiteral("Edt_WorkState"));
    // The repair state and the lent flag below are shown for information and cannot be entered
    // here.
    Edt_WorkState->setReadOnly(true);
    Edt_WorkState->setReadOnlyLink(true);
    Chk_Lent = new DbCheckBox(QStringLiteral("是否借出"), Panel_Measure);
    Chk_Lent->setObjectName(QStringLiteral("Chk_Lent"));
    Chk_Lent->setEnabled(false);
    m.addWidget(QString(), Chk_Lent);
    auto* back = m.add(QStringLiteral("预定归还日期："), new DbDateEdit(Panel_Measure),
                       QStringLiteral("DTP_Return"));
    back->setShowCheckBox(true);
    basicLayout->addWidget(Panel_Measure);

    // The previous two calibrations.
    Panel_Old = new QFrame(basic);
    Panel_Old->setObjectName(QStringLiteral("Panel_Old"));
    auto* old = new QVBoxLayout(Panel_Old);
    old->setContentsMargins(8, 2, 8, 2);
    Lab_OldResult = new QLabel(Panel_Old);
    Lab_Old1 = new QLabel(Panel_Old);
    Lab_Old2 = new QLabel(Panel_Old);
    Lab_OldResult->setObjectName(QStringLiteral("Lab_OldResult"));
    Lab_Old1->setObjectName(QStringLiteral("Lab_Old1"));
    Lab_Old2->setObjectName(QStringLiteral("Lab_Old2"));
    for (QLabel* l : {Lab_OldResult, Lab_Old1, Lab_Old2})
        old->addWidget(l);
    basicLayout->addWidget(Panel_Old);
    basicLayout->addStretch(1);
    PageControl->addTab(basic, QStringLiteral("基本信息"));

    // 其他信息
    auto* other = new QWidget;
    FieldGrid o(other);
    auto* bought =
        o.add(QStringLiteral("购买日期："), new DbDateEdit(other), QStringLiteral("DTP_Buy"));
    bought->setShowCheckBox(true);
    o.add(QStringLiteral("购买价格："), new DbCurrencyEdit(other), QStringLiteral("Edt_Price"));
    o.add(QStringLiteral("采购员："), new DbEdit(other), QStringLiteral("Edt_Buyer"));
    BE_BuyDepart = picker(other, QStringLiteral("BE_BuyDepart"));
    o.addWidget(QStringLiteral("请购部门："),
                withClear(BE_BuyDepart,
                          clearer({QStringLiteral("请购部门编号"), QStringLiteral("请购部门")})));
    BE_Engineer = picker(other, QStringLiteral("BE_Engineer"));
    o.addWidget(
        QStringLiteral("工程师："),
        withClear(BE_Engineer, clearer({QStringLiteral("工程师编号"), QStringLiteral("工程师")})));
    o.add(QStringLiteral("资产编号："), new DbEdit(other), QStringLiteral("Edt_AssetNo"));
    // The three boxes describe one specification, so each clear button empties all three columns,
    // just as a pick in any of the boxes fills all three. A mixed set of type, name and code is
    // avoided that way.
    const QStringList specFields{QStringLiteral("规范类型"), QStringLiteral("规范名称"),
                                 QStringLiteral("规范代号")};
    BE_SpecType = picker(other, QStringLiteral("BE_SpecType"));
    o.addWidget(QStringLiteral("检验规范类型："), withClear(BE_SpecType, clearer(specFields)));
    BE_SpecName = picker(other, QStringLiteral("BE_SpecName"));
    o.addWidget(QStringLiteral("检验规范名称："), withClear(BE_SpecName, clearer(specFields)));
    BE_SpecCode = picker(other, QStringLiteral("BE_SpecCode"));
    o.addWidget(QStringLiteral("检验规范代号："), withClear(BE_SpecCode, clearer(specFields)));
    // Clearing writes 0.0 instead of null here, and into the same four columns that the calculator
    // fills, so the index never stays behind without its inputs.
    BE_MCP = picker(other, QStringLiteral("BE_MCP"));
    o.addWidget(QStringLiteral("MCP："),
                withClear(BE_MCP, clearer({QStringLiteral("MCP"), QStringLiteral("MCPT"),
                                           QStringLiteral("MCP3U1"), QStringLiteral("MCP2U")},
                                          0.0)));
    DTP_LifeEnd =
        o.add(QStringLiteral("使用年限："), new DbDateEdit(other), QStringLiteral("DTP_LifeEnd"));
    DTP_LifeEnd->setShowCheckBox(true);
    // Eleven controls stand above, which leaves row 3 with two of its three places taken. The
    // break makes the following fields start in row 4.
    o.newRow();
    const char* plant[] = {"配件清单",   "设定值",       "BOM编码",     "质保等级",     "安全等级",
                           "允许误差",   "五字码",       "支架编号",    "安排计划",     "供电序号",
                           "OM设定量程", "ES设定量程",   "HOOP-UP编码", "确认方式",     "说明书号",
                           "功能组",     "中文功能描述", "参考规程号",  "英文功能描述", "功能区",
                           "工作文件包", "维修规程号",   "KKS编码"};
    int n = 0;
    for (const char* field : plant) {
        // The object name is a running number, Edt_Plant1 to Edt_Plant23, while the binding goes
        // by the property. Reordering the list therefore renames boxes but does not change which
        // column each caption writes to.
        auto* e = o.add(QString::fromUtf8(field) + QStringLiteral("："), new DbEdit(other),
                        QStringLiteral("Edt_Plant%1").arg(++n));
        e->setProperty("kelvoraField", QString::fromUtf8(field));
    }
    // Gives the spare height to the row below the last one. With 23 fields from row 4 on, the last
    // two stand in row 11, so row 12 stretches and the rows above keep their height.
    o.grid()->setRowStretch(o.row() + 1, 1);
    PageControl->addTab(other, QStringLiteral("其他信息"));

    // 附件信息
    auto* files = new QWidget;
    auto* fg = new QGridLayout(files);
    // Rows count from 0 in the code and from 1 in captions, object names and column names: i = 0
    // belongs to 附件1. The click handlers capture i by value, so each button keeps its own row.
    for (int i = 0; i < 10; ++i) {
        fg->addWidget(caption(QStringLiteral("附件%1：").arg(i + 1), files), i, 0);
        Edt_Attach[i] = new DbEdit(files);
        Edt_Attach[i]->setObjectName(QStringLiteral("Edt_Attach%1").arg(i + 1));
        fg->addWidget(Edt_Attach[i], i, 1);
        Btn_Browse[i] = new QPushButton(QStringLiteral("浏览"), files);
        Btn_Browse[i]->setObjectName(QStringLiteral("Btn_Browse%1").arg(i + 1));
        Btn_Open[i] = new QPushButton(QStringLiteral("打开"), files);
        Btn_Open[i]->setObjectName(QStringLiteral("Btn_Open%1").arg(i + 1));
        fg->addWidget(Btn_Browse[i], i, 2);
        fg->addWidget(Btn_Open[i], i, 3);
        connect(Btn_Browse[i], &QPushButton::clicked, this,
                Guarded([this, i] { BrowseAttachment(i); }));
        connect(Btn_Open[i], &QPushButton::clicked, this,
                Guarded([this, i] { OpenAttachment(i); }));
    }
    fg->setRowStretch(10, 1);
    PageControl->addTab(files, QStringLiteral("附件信息"));

    // 备注信息
    auto* remarks = new QWidget;
    auto* rg = new QGridLayout(remarks);
    // Places the four boxes two by two, each below its caption. For i = 3 the caption goes to row
    // 2, column 1 and the box to row 3, column 1; the integer division in i / 2 * 2 gives the even
    // caption row.
    for (int i = 0; i < 4; ++i) {
        rg->addWidget(caption(QStringLiteral("备注%1：").arg(i + 1), remarks), i / 2 * 2, i % 2);
        auto* memo = new DbRichEdit(remarks);
        memo->setObjectName(QStringLiteral("Memo_Remark%1").arg(i + 1));
        memo->setRichText(true);
        rg->addWidget(memo, i / 2 * 2 + 1, i % 2);
    }
    PageControl->addTab(remarks, QStringLiteral("备注信息"));

    // 自定义信息: built when the window is shown.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("Scroll_Custom"));
    // This page has no layout: BuildCustomFields places the controls by coordinates and sets the
    // page size itself. That is why the scroll area must not resize it.
    Page_Custom = new QWidget;
    Page_Custom->setObjectName(QStringLiteral("Page_Custom"));
    scroll->setWidget(Page_Custom);
    scroll->setWidgetResizable(false);
    PageControl->addTab(scroll, QStringLiteral("自定义信息"));

    // 照片信息
    auto* photo = new QWidget;
    auto* pl = new QHBoxLayout(photo);
    Image_Photo = new QLabel(photo);
    Image_Photo->setObjectName(QStringLiteral("Image_Photo"));
    // storePhoto scales the picture to this size, so the fixed size keeps a large photo from
    // stretching the window.
    Image_Photo->setFixedSize(420, 300);
    Image_Photo->setFrameShape(QFrame::Box);
    Image_Photo->setAlignment(Qt::AlignCenter);
    pl->addWidget(Image_Photo);
    auto* pb = new QVBoxLayout;
    Btn_OpenPhoto = new QPushButton(QStringLiteral("打开照片&P"), photo);
    Btn_OpenPhoto->setObjectName(QStringLiteral("Btn_OpenPhoto"));
    Btn_Camera = new QPushButton(QStringLiteral("摄像头拍照&C"), photo);
    Btn_Camera->setObjectName(QStringLiteral("Btn_Camera"));
    Btn_ClearPhoto = new QPushButton(QStringLiteral("清除照片&E"), photo);
    Btn_ClearPhoto->setObjectName(QStringLiteral("Btn_ClearPhoto"));
    Btn_Enlarge = new QPushButton(QStringLiteral("放大"), photo);
    Btn_Enlarge->setObjectName(QStringLiteral("Btn_Enlarge"));
    for (QPushButton* b : {Btn_OpenPhoto, Btn_Camera, Btn_ClearPhoto, Btn_Enlarge})
        pb->addWidget(b);
    pb->addStretch(1);
    pl->addLayout(pb);
    pl->addStretch(1);
    connect(Btn_OpenPhoto, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMasterEdit::Btn_OpenPhotoClick));
    connect(Btn_Camera, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMasterEdit::Btn_CameraClick));
    connect(Btn_ClearPhoto, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMasterEdit::Btn_ClearPhotoClick));
    connect(Btn_Enlarge, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMasterEdit::Btn_EnlargeClick));
    PageControl->addTab(photo, QStringLiteral("照片信息"));

    // The numbering menu of the number box; a double click runs its first item.
    N_AutoID = new QAction(QStringLiteral("系统生成编号"), Edt_ItemNo);
    N_ReplaceID = new QAction(QStringLiteral("替换现有编号"), Edt_ItemNo);
    N_AutoIDSet = new QAction(QStringLiteral("自动编号设置"), Edt_ItemNo);
    N_FillID = new QAction(QStringLiteral("自动补号"), Edt_ItemNo);
    Edt_ItemNo->setContextMenuPolicy(Qt::ActionsContextMenu);
    Edt_ItemNo->addActions({N_AutoID, N_ReplaceID, N_AutoIDSet, N_FillID});
    // The filter catches the double click on the number box and the entry into the two person
    // boxes; see eventFilter.
    Edt_ItemNo->installEventFilter(this);
    BE_UsePerson->installEventFilter(this);
    BE_LendPerson->installEventFilter(this);
    connect(N_AutoID, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMasterEdit::N_AutoIDClick));
    connect(N_ReplaceID, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMasterEdit::N_ReplaceIDClick));
    connect(N_AutoIDSet, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMasterEdit::N_AutoIDSetClick));
    connect(N_FillID, &QAction::triggered, this,
            Guarded(this, &TFrm_ItemMasterEdit::N_FillIDClick));

    // 保存新增 returns to the first page.
    connect(frame.Btn_SaveApp, &QPushButton::clicked, this,
            Guarded([this] { PageControl->setCurrentIndex(0); }));

    // Must come after all pages are built, since bindControls looks controls up by object name and
    // by property, and connectPickers uses the box pointers.
    bindControls();
    connectPickers();
}

// Qt would cut these connections only in ~QObject, when the members of this class are already
// gone. Cutting them here keeps a dataset signal during destruction from reaching a half-destroyed
// form.
TFrm_ItemMasterEdit::~TFrm_ItemMasterEdit()
{
    for (const auto& c : m_itemHooks)
        disconnect(c);
}

// Ties the controls to the data source and not to a dataset, because none is known when the
// constructor calls this. The results of findChild are used without a null test, so an object name
// changed in the constructor must be changed here too.
void TFrm_ItemMasterEdit::bindControls()
{
    DataSource* s = &DS_BaseMasterEdit;
    Edt_ItemNo->bind(s, QStringLiteral("计量器具编号"));
    Edt_ItemName->bind(s, QStringLiteral("计量器具名称"));
    BE_Category->bind(s, QStringLiteral("计量器具类别"));
    BE_Kind->bind(s, QStringLiteral("计量器具种别"));
    BE_Class->bind(s, QStringLiteral("计量器具分类"));
    // Picks up the technical and plant boxes by their property. The custom fields do not exist yet
    // at this point and bind themselves in BuildCustomFields.
    for (DbEdit* e : findChildren<DbEdit*>())
        if (e->property("kelvoraField").isValid())
            e->bind(s, e->property("kelvoraField").toString());
    findChild<DbDateEdit*>(QStringLiteral("DTP_Made"))->bind(s, QStringLiteral("出厂日期"));
    CB_Manage->bind(s, QStringLiteral("管理类别"));
    CB_Legal->bind(s, QStringLiteral("法制管理类别"));
    CB_State->bind(s, QStringLiteral("状态"));
    findChild<DbDateEdit*>(QStringLiteral("DTP_Start"))->bind(s, QStringLiteral("启用日期"));
    BE_UseDepart->bind(s, QStringLiteral("使用部门"));
    BE_UsePerson->bind(s, QStringLiteral("使用人员"));
    CB_Regime->bind(s, QStringLiteral("确认间隔"));
    CB_CycleValue->bind(s, QStringLiteral("检定周期值"));
    CB_CycleUnit->bind(s, QStringLiteral("检定周期单位"));
    DTP_CheckDate->bind(s, QStringLiteral("检定日期"));
    DTP_ValidDate->bind(s, QStringLiteral("有效日期"));
    CB_Result->bind(s, QStringLiteral("检定结果"));
    BE_LendDepart->bind(s, QStringLiteral("借用部门"));
    BE_LendPerson->bind(s, QStringLiteral("借用人员"));
    BE_CheckOrg->bind(s, QStringLiteral("检定单位"));
    BE_StorePlace->bind(s, QStringLiteral("存放地点"));
    findChild<DbEdit*>(QStringLiteral("Edt_Phone"))->bind(s, QStringLiteral("联系电话"));
    BE_CheckPlace->bind(s, QStringLiteral("检定地点"));
    BE_Checker->bind(s, QStringLiteral("检定员"));
    Edt_WorkState->bind(s, QStringLiteral("维修检定状态"));
    Chk_Lent->bind(s, QStringLiteral("是否借出"));
    findChild<DbDateEdit*>(QStringLiteral("DTP_Return"))->bind(s, QStringLiteral("预定归还日期"));
    findChild<DbDateEdit*>(QStringLiteral("DTP_Buy"))->bind(s, QStringLiteral("购买日期"));
    findChild<DbCurrencyEdit*>(QStringLiteral("Edt_Price"))->bind(s, QStringLiteral("购买价格"));
    findChild<DbEdit*>(QStringLiteral("Edt_Buyer"))->bind(s, QStringLiteral("采购员"));
    BE_BuyDepart->bind(s, QStringLiteral("请购部门"));
    BE_Engineer->bind(s, QStringLiteral("工程师"));
    findChild<DbEdit*>(QStringLiteral("Edt_AssetNo"))->bind(s, QStringLiteral("资产编号"));
    BE_SpecType->bind(s, QStringLiteral("规范类型"));
    BE_SpecName->bind(s, QStringLiteral("规范名称"));
    BE_SpecCode->bind(s, QStringLiteral("规范代号"));
    BE_MCP->bind(s, QStringLiteral("MCP"));
    DTP_LifeEnd->bind(s, QStringLiteral("使用年限"));
    for (int i = 0; i < 10; ++i)
        Edt_Attach[i]->bind(s, QStringLiteral("附件%1").arg(i + 1));
    for (int i = 0; i < 4; ++i)
        findChild<DbRichEdit*>(QStringLiteral("Memo_Remark%1").arg(i + 1))
            ->bind(s, QStringLiteral("备注%1").arg(i + 1));
}

// Each picker box is made of two parts: a function that fetches values, and the list of columns
// that receive them. lookup joins the two, and the small factories below build the fetching part.
// The order of fetched values must match the order of the columns given with them.
void TFrm_ItemMasterEdit::connectPickers()
{
    // Writes the picked values into the fields, in order.
    auto write = [this](const QStringList& fields, const QStringList& values) {
        if (!FDataSet || FEditType == 3)
            return;
        // Stops at the shorter of the two lists, so a column without a value keeps what it had.
        for (int i = 0; i < fields.size() && i < values.size(); ++i)
            FDataSet->setValue(fields[i], values[i]);
    };
    auto lookup = [this, write](DbButtonEdit* box, std::function<bool(QString&, QStringList&)> pick,
                                QStringList fields) {
        // Everything is captured by value because the handler lives on after connectPickers
        // returns. The try block covers fetching only; the write happens after it, so a refused
        // value is not reported as a failed look-up.
        connect(box, &DbButtonEdit::buttonClicked, this, Guarded([this, pick, fields, write] {
                    if (FEditType == 3)
                        return;
                    // Starts as cancelled, so a picker that leaves the result untouched changes
                    // nothing in the record.
                    QString result = QStringLiteral("-1");
                    QStringList values;
                    try {
                        // Two ways to give up: a picker returns false when it has already told the
                        // operator why, while a cancelled choice shows in the result. Both leave
                        // the record as it is.
                        if (!pick(result, values) || result == QLatin1String("-1"))
                            return;
                    } catch (const std::exception&) {
                        ShowMessageBox(PickFailedText);
                        return;
                    }
                    write(fields, values);
                }));
    };
    // Only prepares the query; it runs at each click, so the list shows the rows as they are then.
    // The function returns true in any case and leaves a cancel to the result text.
    auto fromSql = [](QString sql, QVariantList params, QString search, QStringList columns) {
        return [=](QString& result, QStringList& values) {
            PickFromSql(sql, params, search, columns, result, values);
            return true;
        };
    };
    // The values of one dictionary item, with 内容 as both the searched and the returned column.
    auto dictionary = [fromSql](const QString& item) {
        return fromSql(DictionaryValuesSql(), {item}, QStringLiteral("内容"),
                       {QStringLiteral("内容")});
    };
    // Returns number before name, which is why the person boxes list their number column first.
    // Only people of the given 人员类别 are offered; the look-ups for typed text are given no such
    // kind.
    auto persons = [fromSql](const QString& kind) {
        return fromSql(
            QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 where 人员类别 = ? "
                           "order by sysid"),
            {kind}, QStringLiteral("姓名"), {QStringLiteral("人员编号"), QStringLiteral("姓名")});
    };
    // The order turns the tree's result into the order of the columns. With {2, 0, 1} the list
    // code, level code, path becomes path, code, level code, matching name, number and level
    // number; {0, 2} keeps code and path only.
    auto tree = [](void (*pickTree)(QStringList&, QString&), QList<int> order) {
        // The tree pickers give code, level code and path; order picks them.
        return [pickTree, order](QString& result, QStringList& values) {
            QStringList got;
            pickTree(got, result);
            // value() gives an empty string for a missing entry instead of failing. After a cancel
            // such entries do not matter, since lookup drops them on the result "-1".
            for (int i : order)
                values << got.value(i);
            return true;
        };
    };
    lookup(BE_Category, dictionary(QStringLiteral("计量器具类别")),
           {QStringLiteral("计量器具类别")});
    lookup(BE_Kind,
           [this, fromSql](QString& result, QStringList& values) {
               // The category is read from the record at the click, so the list follows the
               // current choice. Without a dataset the text is empty and the operator gets the
               // same request to choose a category first.
               const QString category =
                   FDataSet ? FDataSet->text(QStringLiteral("计量器具类别")) : QString();
               if (category.trimmed().isEmpty()) {
                   ShowMessageBox(QStringLiteral("请先选择计量器具类别！"));
                   return false;
               }
               return fromSql(
                   QStringLiteral(
                       "select 器具种别 from 器具种别 where 器具类别名称 = ? order by sysid"),
                   {category}, QStringLiteral("器具种别"),
                   {QStringLiteral("器具种别")})(result, values);
           },
           {QStringLiteral("计量器具种别")});
    lookup(BE_Class, tree(&PickItemClass, {2, 0, 1}),
           {QStringLiteral("计量器具分类"), QStringLiteral("计量器具分类编号"),
            QStringLiteral("计量器具分类层次编号")});
    lookup(BE_UseDepart, tree(&PickDepartment, {2, 0, 1}),
           {QStringLiteral("使用部门"), QStringLiteral("使用部门编号"),
            QStringLiteral("使用部门层次编号")});
    lookup(BE_LendDepart, tree(&PickDepartment, {2, 0, 1}),
           {QStringLiteral("借用部门"), QStringLiteral("借用部门编号"),
            QStringLiteral("借用部门层次编号")});
    lookup(BE_BuyDepart, tree(&PickDepartment, {0, 2}),
           {QStringLiteral("请购部门编号"), QStringLiteral("请购部门")});
    lookup(BE_UsePerson, persons(QStringLiteral("使用人员")),
           {QStringLiteral("使用人员编号"), QStringLiteral("使用人员")});
    lookup(BE_LendPerson, persons(QStringLiteral("使用人员")),
           {QStringLiteral("借用人员编号"), QStringLiteral("借用人员")});
    lookup(BE_Checker, persons(QStringLiteral("检定人员")),
           {QStringLiteral("检定员编号"), QStringLiteral("检定员")});
    lookup(BE_Engineer, persons(QStringLiteral("工程师")),
           {QStringLiteral("工程师编号"), QStringLiteral("工程师")});
    lookup(BE_CheckOrg,
           fromSql(QStringLiteral(
                       "select 检定单位名称, 联系人, 电话, 地址 from 检定单位 order by sysid"),
                   {}, QStringLiteral("检定单位名称"), {QStringLiteral("检定单位名称")}),
           {QStringLiteral("检定单位")});
    lookup(BE_CheckPlace, dictionary(QStringLiteral("检定地点")), {QStringLiteral("检定地点")});
    lookup(BE_StorePlace, dictionary(QStringLiteral("存放地点")), {QStringLiteral("存放地点")});
    const QStringList specColumns{QStringLiteral("规范类型"), QStringLiteral("规范名称"),
                                  QStringLiteral("规范代号")};
    // Whichever box is used, the whole row of the specification is taken over, with the same list
    // naming the columns read and the columns written.
    for (DbButtonEdit* box : {BE_SpecType, BE_SpecName, BE_SpecCode})
        lookup(
            box,
            fromSql(QStringLiteral("select 规范类型, 规范名称, 规范代号 from 检验规范 order by id"),
                    {}, QStringLiteral("规范名称"), specColumns),
            specColumns);
    // The MCP calculator fills the index and its three inputs.
    connect(BE_MCP, &DbButtonEdit::buttonClicked, this, Guarded([this] {
                if (!FDataSet || FEditType == 3)
                    return;
                // Anything but exactly four values counts as no answer, because the loop below
                // pairs values and columns by position.
                QStringList values;
                if (ShowMcpCalculator(values) == QStringLiteral("-1") || values.size() != 4)
                    return;
                const QStringList fields{QStringLiteral("MCP"), QStringLiteral("MCPT"),
                                         QStringLiteral("MCP3U1"), QStringLiteral("MCP2U")};
                try {
                    for (int i = 0; i < fields.size(); ++i)
                        FDataSet->setValue(fields[i], values[i]);
                } catch (const DataSetError& e) {
                    ShowMessageBox(e.text());
                }
            }));

    // A person number typed into a person box fills number and name.
    const std::tuple<DbButtonEdit*, QString, QString> personBoxes[] = {
        {BE_UsePerson, QStringLiteral("使用人员编号"), QStringLiteral("使用人员")},
        {BE_LendPerson, QStringLiteral("借用人员编号"), QStringLiteral("借用人员")}};
    for (const auto& entry : personBoxes) {
        DbButtonEdit* box = std::get<0>(entry);
        const QString numberField = std::get<1>(entry);
        const QString nameField = std::get<2>(entry);
        // Shared by the two handlers below. textEdited comes only from the operator's own typing,
        // not from text set by a picker or a record change. Without the flag, leaving the box
        // after a pick would look up the picked name as a number, find nobody and erase the number
        // just stored.
        auto typed = std::make_shared<bool>(false);
        connect(box, &QLineEdit::textEdited, this, Guarded([typed] { *typed = true; }));
        connect(box, &QLineEdit::editingFinished, this,
                Guarded([this, box, numberField, nameField, typed] {
                    if (!*typed)
                        return;
                    *typed = false;
                    typedPerson(box, numberField, nameField);
                }));
    }
    // The 检定员 box takes free text: its number follows the text as it
    // changes (typed or pasted), found by name, so a name never keeps
    // another person's number. A name several persons share keeps the
    // stored person (or the one chosen) when he is one of them; otherwise
    // the box asks which one when it is left. A typed person number fills
    // number and name when the box is left; the name is kept trimmed.
    connect(BE_Checker, &QLineEdit::textEdited, this, Guarded([this] {
                if (!FDataSet || !FDataSet->isEditing())
                    return;
                // Tells checkerLeft that there is typed text to settle.
                m_checkerTyped = true;
                const QString text = BE_Checker->text().trimmed();
                QString number;
                try {
                    // Empty text skips the database and clears the number. The loaded number and
                    // the current one are passed along so that a name shared by several persons
                    // can stay with the person it already means.
                    if (!text.isEmpty())
                        number = PersonNumberForName(
                            FindPersonsByName(connection(), text), LoadedText(QStringLiteral("检定员编号")),
                            FDataSet->text(QStringLiteral("检定员编号")));
                } catch (const std::exception&) {
                    // A failed look-up leaves no number rather than another's.
                }
                // No match writes null. checkerLeft relies on this: an empty number there means
                // that the typing did not settle on one person.
                FDataSet->setValue(QStringLiteral("检定员编号"),
                                   number.isEmpty() ? QVariant() : QVariant(number));
            }));
    connect(BE_Checker, &QLineEdit::editingFinished, this,
            Guarded([this] { checkerLeft(); }));
}

// Settles the typed text when the box is left. If nobody has that name, the text is tried as a
// person number, and failing that stays as free text without a number. If typing already found a
// number, nothing more is done; otherwise several persons share the name and the operator is
// asked.
void TFrm_ItemMasterEdit::checkerLeft()
{
    // The list opened below takes the focus, which can raise editingFinished again while it is
    // open. m_askingChecker stops that second call from opening another list.
    if (!m_checkerTyped || m_askingChecker || !FDataSet || !FDataSet->isEditing())
        return;
    // Cleared before the work starts: Return and the later loss of focus both raise
    // editingFinished, and the second must find nothing left to do.
    m_checkerTyped = false;
    const QString typed = BE_Checker->text();
    const QString text = typed.trimmed();
    // Nothing to look up, and the typing handler has already cleared the number.
    if (text.isEmpty())
        return;
    // Stored as the text its number was found by.
    if (text != typed)
        FDataSet->setValue(QStringLiteral("检定员"), text);
    try {
        const QList<PersonRef> persons = FindPersonsByName(connection(), text);
        if (persons.isEmpty()) {
            if (const auto person = FindPersonByNumber(connection(), text)) {
                FDataSet->setValue(QStringLiteral("检定员编号"), person->number);
                FDataSet->setValue(QStringLiteral("检定员"), person->name);
            }
            return;
        }
        if (!FDataSet->text(QStringLiteral("检定员编号")).isEmpty())
            return;
        // Several persons of that name, none of them the record's: the
        // operator chooses which one.
        QString result = QStringLiteral("-1");
        QStringList values;
        // The guard resets the flag on every way out, including an exception from the picker. If
        // it stayed set, the box would never ask again.
        m_askingChecker = true;
        const auto done = qScopeGuard([this] { m_askingChecker = false; });
        PickFromSql(QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 where 姓名 = ? "
                                   "order by 人员编号"),
                    {text}, QStringLiteral("姓名"),
                    {QStringLiteral("人员编号"), QStringLiteral("姓名")}, result, values);
        // The editing state is tested once more because the list runs its own event loop, during
        // which the record may have left the editing state.
        if (result != QLatin1String("-1") && values.size() == 2 && FDataSet->isEditing()) {
            FDataSet->setValue(QStringLiteral("检定员编号"), values.at(0));
            FDataSet->setValue(QStringLiteral("检定员"), values.at(1));
        }
    } catch (const std::exception&) {
        // As the other person boxes: a failed look-up changes nothing.
    }
}

// Serves the user and borrower boxes, with three outcomes: a known number stores number and name,
// an unknown text clears the number and leaves the typed name, and a failed look-up leaves both as
// they were.
void TFrm_ItemMasterEdit::typedPerson(DbButtonEdit* box, const QString& numberField,
                                      const QString& nameField)
{
    const QString text = box->text().trimmed();
    if (text.isEmpty() || !FDataSet || !FDataSet->isEditing())
        return;
    try {
        if (const auto person = FindPersonByNumber(connection(), text)) {
            FDataSet->setValue(numberField, person->number);
            FDataSet->setValue(nameField, person->name);
        } else {
            // A typed name of no person: no person number goes with it.
            FDataSet->setValue(numberField, QVariant());
        }
    } catch (const std::exception&) {
        // A failed look-up changes nothing, as a number of no person does:
        // the picker beside the box is the way that reports.
    }
}

// Runs after the constructor has bound the controls, which is why the boxes already know their
// dataField when the refill is set up, and why they need a refresh at the end.
void TFrm_ItemMasterEdit::FormCreate()
{
    TFrm_BaseMasterEditMeasure::FormCreate();
    // Free text or a typed person number, beside the picker.
    for (QWidget* w : {static_cast<QWidget*>(BE_StorePlace), static_cast<QWidget*>(BE_UsePerson),
                       static_cast<QWidget*>(BE_LendPerson), static_cast<QWidget*>(BE_Checker)})
        TComRaizeStyle::AllowTyping(w);
    // The fixed lists; the dictionary lists are read again on each drop-down.
    CB_Regime->addItems(ItemRegimes());
    // The empty first entry lets the cycle be left blank; the days, months or years from 1 to 365
    // follow.
    QStringList values{QString()};
    for (int i = 1; i <= 365; ++i)
        values << QString::number(i);
    CB_CycleValue->addItems(values);
    CB_CycleUnit->addItems({QStringLiteral("天"), QStringLiteral("月"), QStringLiteral("年")});
    const std::pair<DbComboBox*, QStringList> lists[] = {
        {CB_Manage, {"A", "B", "C", "D", "强检", "非强检(非显示)", "显示类"}},
        {CB_Legal, {"强检", "自检", "送检", "抽检", "自校准", "联系厂家检定"}},
        {CB_Result,
         {"合格", "不合格", "准用", "限用", "禁用", "借用", "校准合格", "使用", "损坏", "遗失",
          "修理", "检定"}},
        {CB_State, {}}};
    // These are starting entries only. CB_State begins empty and depends wholly on its refill. The
    // connection is passed as a function, so it is asked for when the list is read and not now.
    for (const auto& [box, items] : lists) {
        box->addItems(items);
        SetDictionaryRefill(box, box->dataField(), [this] { return connection(); });
    }
    // The boxes were bound while their lists were still empty. Reading the fields again lets each
    // box show its value now that there are entries to choose from.
    for (DbComboBox* box :
         {CB_Manage, CB_Legal, CB_Result, CB_State, CB_Regime, CB_CycleValue, CB_CycleUnit})
        static_cast<DataLink*>(box)->refresh();
}

bool TFrm_ItemMasterEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Entering a person box with a person number in it fills number and name.
    if (event->type() == QEvent::FocusIn && FDataSet && FDataSet->isEditing()) {
        // Unlike typedPerson, a text that is no person's number leaves the record alone here.
        // Entering a box that holds an ordinary name must not cost that name its stored number.
        if (watched == BE_UsePerson || watched == BE_LendPerson) {
            auto* box = static_cast<DbButtonEdit*>(watched);
            const QString text = box->text().trimmed();
            const bool use = box == BE_UsePerson;
            try {
                // An empty box skips the database and counts as no person.
                if (const auto person =
                        text.isEmpty() ? std::nullopt : FindPersonByNumber(connection(), text)) {
                    FDataSet->setValue(use ? QStringLiteral("使用人员编号")
                                           : QStringLiteral("借用人员编号"),
                                       person->number);
                    FDataSet->setValue(use ? QStringLiteral("使用人员")
                                           : QStringLiteral("借用人员"),
                                       person->name);
                }
            } catch (const std::exception&) {
                // As the typed-number look-up: a failure changes nothing.
            }
        }
    }
    // Returning true ends the event here, so the box does not also select the text under the
    // mouse. The focus event above is passed on to the base class as usual.
    if (watched == Edt_ItemNo && event->type() == QEvent::MouseButtonDblClick) {
        N_AutoIDClick();
        return true;
    }
    return TFrm_BaseMasterEditMeasure::eventFilter(watched, event);
}

// Connects the form to the dataset it is shown with. The old connections go first, because a
// window shown a second time would otherwise handle each change twice, or still follow an earlier
// dataset.
void TFrm_ItemMasterEdit::FormShow()
{
    TFrm_BaseMasterEditMeasure::FormShow();
    for (const auto& c : m_itemHooks)
        disconnect(c);
    m_itemHooks.clear();
    if (FDataSet) {
        // Field changes run the dependent rules; moving to another row or changing state only
        // refreshes what is enabled and the history labels, so browsing never alters a record.
        m_itemHooks << connect(FDataSet, &DataSet::fieldChanged, this,
                               [this](DataSet*, const QString& f) { fieldChanged(f); })
                    << connect(FDataSet, &DataSet::afterScroll, this,
                               [this] { RefreshRegimeControls(); })
                    << connect(FDataSet, &DataSet::stateChanged, this,
                               [this] { RefreshRegimeControls(); });
    }
    // The custom page needs the dataset's column names, so it cannot be built in the constructor.
    // Once is enough, since its controls are bound to the data source and follow the rows.
    if (!m_customBuilt)
        BuildCustomFields();
    // Read at each show, so a change of right or setting takes effect the next time the window
    // opens.
    Panel_Measure->setVisible(LoginMeasurePopedomFlag);
    Panel_Old->setVisible(SysOldMeasureShow);
    RefreshRegimeControls();
}

// The connections are cut before the base class closes, so that dataset signals raised while
// closing no longer reach this form.
void TFrm_ItemMasterEdit::FormClose()
{
    for (const auto& c : m_itemHooks)
        disconnect(c);
    m_itemHooks.clear();
    TFrm_BaseMasterEditMeasure::FormClose();
}

// Runs a write with the dependent rules switched off. The earlier state of the flag is put back,
// not simply false, so calls may be nested; an exception restores it too before it travels on, or
// the rules would stay off for good.
template <class F> void TFrm_ItemMasterEdit::ownWrite(F&& write)
{
    const bool was = m_ownWrite;
    m_ownWrite = true;
    try {
        write();
    } catch (...) {
        m_ownWrite = was;
        throw;
    }
    m_ownWrite = was;
}

// Carries a change of one field over to those that depend on it, provided the operator made the
// change and the record is being edited. The writes made here raise this signal again, and
// ownWrite keeps them from looping. The refresh at the end runs in either case, so the controls
// also follow the form's own writes.
void TFrm_ItemMasterEdit::fieldChanged(const QString& field)
{
    if (!m_ownWrite && FDataSet && FDataSet->isEditing()) {
        // Column names are compared without regard to case, as the name in the signal may be
        // spelled differently from the one here.
        const auto is = [&](const char* name) {
            return field.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0;
        };
        DataSet& ds = *FDataSet;
        if (is("确认间隔")) {
            ownWrite([&] { ApplyItemRegime(ds, ds.text(QStringLiteral("确认间隔"))); });
        } else if (is("检定周期值") || is("检定周期单位")) {
            // Half a cycle gives no date: with 12 entered and no unit yet, 有效日期 stays as it is
            // until the unit follows.
            if (!ds.text(QStringLiteral("检定周期值")).isEmpty() &&
                !ds.text(QStringLiteral("检定周期单位")).isEmpty()) {
                // Counts from the calibration date in the record. If no valid date comes out, null
                // is written, so that no end date from the former cycle remains.
                const QDate d =
                    ItemValidUntil(ds, TBast::ToDate(ds.value(QStringLiteral("检定日期"))));
                ownWrite([&] {
                    ds.setValue(QStringLiteral("有效日期"),
                                d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant());
                });
            }
        } else if (is("检定日期")) {
            const QDate check = TBast::ToDate(ds.value(QStringLiteral("检定日期")));
            // An end date that is empty stays empty; a new calibration date only moves one that is
            // already there.
            if (check.isValid() && !ds.value(QStringLiteral("有效日期")).isNull()) {
                const QDate d = ItemValidUntil(ds, check);
                ownWrite([&] {
                    ds.setValue(QStringLiteral("有效日期"),
                                d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant());
                });
            }
        }
    }
    RefreshRegimeControls();
}

// Brings the history labels and the enabled controls in line with the current row. It writes
// nothing to the record, so it may be called at any time, and does nothing until the dataset is
// open.
void TFrm_ItemMasterEdit::RefreshRegimeControls()
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    const DataSet& ds = *FDataSet;
    const auto t = [&](const char* f) { return ds.text(QString::fromUtf8(f)); };
    Lab_OldResult->setText(QStringLiteral("前一次检定结果：") + t("检定结果1"));
    // The generation number is appended to the column names: g = 1 reads 确认间隔1, 检定周期1, 检定日期1 and
    // 有效日期1 into Lab_Old1, and g = 2 fills Lab_Old2 in the same way.
    for (int g = 1; g <= 2; ++g) {
        const QString n = QString::number(g);
        (g == 1 ? Lab_Old1 : Lab_Old2)
            ->setText(
                (g == 1 ? QStringLiteral("前一次检定信息：") : QStringLiteral("前二次检定信息：")) +
                QStringLiteral("确认间隔：") + ds.text(QStringLiteral("确认间隔") + n) +
                QStringLiteral("，检定周期：") + ds.text(QStringLiteral("检定周期") + n) +
                QStringLiteral("，检定日期：") + ds.text(QStringLiteral("检定日期") + n) +
                QStringLiteral("，有效日期：") + ds.text(QStringLiteral("有效日期") + n));
    }
    const QString regime = ds.text(QStringLiteral("确认间隔"));
    // RegimeNone disables cycle, calibration date and end date alike. RegimeOneTime still takes a
    // calibration date but neither cycle nor end date. Any other value, an empty one included,
    // enables all four controls.
    const bool cycle = regime != RegimeOneTime && regime != RegimeNone;
    CB_CycleValue->setEnabled(cycle);
    CB_CycleUnit->setEnabled(cycle);
    DTP_CheckDate->setEnabled(regime != RegimeNone);
    DTP_ValidDate->setEnabled(cycle);
}

// Creates one control for each custom field, with its position worked out from its index. The
// controls become children of Page_Custom and live as long as the window.
void TFrm_ItemMasterEdit::BuildCustomFields()
{
    // Set before anything can fail, so a failed read is reported once and not again at every show.
    m_customBuilt = true;
    if (!FDataSet)
        return;
    QList<CustomField> fields;
    try {
        QStringList columns;
        for (int i = 0; i < FDataSet->fieldCount(); ++i)
            columns << FDataSet->field(i).name;
        // The dataset's own columns are passed in, as each field is bound by its column name
        // below.
        fields = ReadCustomFields(connection(), columns);
    } catch (const std::exception& e) {
        reportFailure(e, PickFailedText);
        return;
    }
    // Ends up as the lower edge of the last control placed; it stays 0 when there are no custom
    // fields.
    int bottom = 0;
    for (int i = 0; i < fields.size(); ++i) {
        const CustomFieldPlace p = PlaceCustomField(i);
        auto* label = new QLabel(fields[i].caption + QStringLiteral("："), Page_Custom);
        label->setGeometry(p.labelX, p.labelY, CustomLabelWidth, 20);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("tag", i);
        QWidget* control;
        if (fields[i].isDate()) {
            auto* d = new DbDateEdit(Page_Custom);
            d->setShowCheckBox(true);
            d->bind(&DS_BaseMasterEdit, fields[i].column);
            control = d;
        } else {
            auto* e = new DbEdit(Page_Custom);
            e->bind(&DS_BaseMasterEdit, fields[i].column);
            // Text and numbers take the default input method.
            if (DefaultImeName != QLatin1String("-1"))
                e->setProperty("kelvoraImeName", DefaultImeName);
            control = e;
        }
        control->setObjectName(QStringLiteral("Custom_") + fields[i].column);
        control->setProperty("tag", i);
        control->setGeometry(p.controlX, p.controlY, CustomControlWidth, 24);
        bottom = p.controlY + 24;
    }
    // The width is taken from the place of index 1, whether or not a field stands there, plus the
    // control width and a margin of 20. The height is the lower edge plus 17, so a page without
    // fields is 17 high.
    Page_Custom->resize(PlaceCustomField(1).controlX + CustomControlWidth + 20, bottom + 17);
}

// Collects the values as they were loaded, not as edited. BeforePostCheck hands the same set to
// the history, the copies and the change logs, so all three compare with one starting point.
ItemStartValues TFrm_ItemMasterEdit::CaptureOriginalValues() const
{
    return ItemStartValuesOf([this](const QString& f) { return LoadedValue(f); },
                             LoadedText(QStringLiteral("计量器具编号")));
}

void TFrm_ItemMasterEdit::InitNewRecord(QString& result)
{
    // The base class goes first; if the dataset is not in an editing state afterwards, there is no
    // new row to fill.
    TFrm_BaseMasterEditMeasure::InitNewRecord(result);
    if (!FDataSet || !FDataSet->isEditing())
        return;
    // 保存新增 from a modified instrument goes on with a new one.
    SetFormCaption(QStringLiteral("增加计量器具"));
    // Defaults are not operator input, so they are written with the dependent rules off; otherwise
    // each one could recalculate the dates while the row is half filled.
    ownWrite([this] { InitNewItemRecord(*FDataSet); });
    // The picture is not a bound control, so the photo of the previous instrument would stay
    // visible on the new one if it were not cleared by hand.
    m_photo = QImage();
    Image_Photo->clear();
    RefreshRegimeControls();
}

// Decides whether the save may go on. The result stays "-1" on every early return and turns to "0"
// only at the end. The order counts: dates are normalised before they are checked, and the
// required fields are tested last.
void TFrm_ItemMasterEdit::CheckBeforeSave(QString& result)
{
    result = QStringLiteral("-1");
    if (!FDataSet)
        return;
    NormalizePickerDates(FDataSet);
    const ItemSaveProblem problem = CheckItemRecord(*FDataSet, !IsNewRecord());
    if (!problem.ok()) {
        ShowMessageBox(problem.message);
        if (!problem.field.isEmpty()) {
            // Searches for the enabled control bound to the offending column and puts the cursor
            // there. Widgets without a data link, such as labels, are passed over, and if nothing
            // matches the message alone must do.
            for (QWidget* w : findChildren<QWidget*>()) {
                DataLink* link = dataLinkOf(w);
                if (link && link->dataField() == problem.field && w->isEnabled()) {
                    PageControl->setCurrentIndex(0);
                    w->setFocus();
                    break;
                }
            }
        }
        return;
    }
    // Comes before the test for required fields, so that a value filled in here counts as given.
    ownWrite([this] { CompleteItemRecord(*FDataSet); });
    if (CheckRequiredFields())
        return;
    result = QStringLiteral("0");
}

// The last step before the row is posted. An empty result lets the save go on, "-1" stops it after
// a message, and an exception stops it as a database failure. The stored row is checked before the
// history is moved, so a refused record is left untouched.
void TFrm_ItemMasterEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    result.clear();
    DataSet& ds = *dataSet;
    if (!IsNewRecord()) {
        // The row as stored now, locked: another operator may have moved
        // the instrument on, or saved a calibration, since it was loaded.
        const bool keyed = !ds.keyField().isEmpty();
        // Without a key field the instrument number identifies the row. In that case the loaded
        // number must be used, because the operator may just have changed it and the stored row
        // still carries the old one.
        const QString key = keyed ? ds.keyField() : QStringLiteral("计量器具编号");
        const StoredItemCheck stored =
            CheckStoredItem(connection(), ds, key, keyed ? ds.value(key) : LoadedValue(key),
                            [this](const QString& f) { return LoadedValue(f); });
        // A row deleted or changed by someone else is raised as a database error instead of being
        // answered with a message here, unlike the refusal below.
        if (stored.gone || stored.changed)
            throw DbError(RowChangedSqlError(), QStringLiteral("select from 器具库"),
                          KindOf(connection()));
        if (!stored.refusal.isEmpty()) {
            ShowMessageBox(stored.refusal);
            // The state box stands on the first page, so that page is opened before the box gets
            // the focus.
            PageControl->setCurrentIndex(0);
            CB_State->setFocus();
            result = QStringLiteral("-1");
            return;
        }
    }
    const ItemStartValues start = CaptureOriginalValues();
    // Notes the generation columns just before they are moved. SaveRecord writes them back if the
    // save fails after this point; columns the dataset does not have are left out.
    m_beforeShift.clear();
    for (const QString& c : generationColumns())
        if (ds.hasField(c))
            m_beforeShift << qMakePair(c, ds.value(c));
    // Moving the generations changes date and result columns, which must not be taken for operator
    // input.
    ownWrite([&] { ShiftItemHistory(ds, start); });
    WriteOperationLog(ItemSaveLogText(IsNewRecord(), ds.text(QStringLiteral("计量器具编号")),
                                      ds.text(QStringLiteral("计量器具名称"))));
    // Only this step turns a database error into a message and "-1". An error from the change logs
    // below is not caught here and travels on to the caller.
    try {
        UpdateItemCopies(connection(), ds, start);
    } catch (const DbError&) {
        ShowMessageBox(OtherInfoFailedText);
        result = QStringLiteral("-1");
        return;
    }
    WriteItemChangeLogs(connection(), ds, start, LoginSysID, LoginUserName);
}

// Sets the mark that SaveRecord reads afterwards to tell a completed save from one that was
// stopped.
void TFrm_ItemMasterEdit::AfterSaveHook(QString& result)
{
    m_saved = true;
    result = QStringLiteral("0");
}

// Wraps the save of the base class so that a failed attempt can be undone in the record on screen.
// Both members are reset first, since leftovers from an earlier save would make the test below
// judge the wrong attempt.
void TFrm_ItemMasterEdit::SaveRecord(const QString& mode, QString& result)
{
    m_saved = false;
    m_beforeShift.clear();
    TFrm_BaseMasterEditMeasure::SaveRecord(mode, result);
    // A save that did not go through leaves the generations as they were, so
    // that its retry moves them once.
    if (!m_saved && !m_beforeShift.isEmpty() && FDataSet && FDataSet->isEditing())
        ownWrite([this] {
            for (const auto& [column, value] : m_beforeShift)
                FDataSet->setValue(column, value);
        });
    // The noted values belong to this one attempt and must not be written into another row later.
    m_beforeShift.clear();
}

// Shared by the three numbering commands. fillGap takes the first free number instead of drawing
// the next one; onlyWhenEmpty protects a number that is already entered. The early tests come
// before the draw, so no number is drawn when it could not be used.
void TFrm_ItemMasterEdit::writeNumber(bool onlyWhenEmpty, bool fillGap)
{
    if (FEditType == 3 || !FDataSet)
        return;
    if (onlyWhenEmpty && !Edt_ItemNo->text().trimmed().isEmpty())
        return;
    const QString number = fillGap ? FirstFreeItemNo(NumberKind) : DrawNumber(NumberKind);
    // Both failure codes are texts and must be caught before the write, or "-1" would become the
    // instrument's number. Filling a gap has its own message for "-1"; "-2" is explained by the
    // same text in both cases.
    if (number == QLatin1String("-1")) {
        ShowMessageBox(fillGap
                           ? QStringLiteral("系统自动补号计算发生未知错误，请重新启动软件后重试！")
                           : AutoIdFailureText(number, true));
        return;
    }
    if (number == QLatin1String("-2")) {
        ShowMessageBox(AutoIdFailureText(number, true));
        return;
    }
    // Goes into the record rather than the box, which shows it through its binding.
    if (FDataSet->isEditing())
        FDataSet->setValue(QStringLiteral("计量器具编号"), number);
}

void TFrm_ItemMasterEdit::N_AutoIDClick()
{
    writeNumber(true, false);
}

void TFrm_ItemMasterEdit::N_ReplaceIDClick()
{
    // Replaces whatever number is entered, unlike N_AutoIDClick.
    writeNumber(false, false);
}

void TFrm_ItemMasterEdit::N_AutoIDSetClick()
{
    ShowAutoIDSet(NumberKind);
}

void TFrm_ItemMasterEdit::N_FillIDClick()
{
    // A free number found this way also replaces the one entered.
    writeNumber(false, true);
}

// Shows a picture and stores it in the record. The bytes must be JPEG, since they are decoded as
// such and stored unchanged.
void TFrm_ItemMasterEdit::storePhoto(const QByteArray& jpeg)
{
    // The full picture is kept for Btn_EnlargeClick; the label only receives a copy reduced to its
    // own size with the proportions kept.
    m_photo = QImage::fromData(jpeg, "JPEG");
    Image_Photo->setPixmap(QPixmap::fromImage(m_photo).scaled(
        Image_Photo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // A read-only view shows the picture and stores nothing.
    if (FEditType == 3 || !FDataSet)
        return;
    try {
        // A record that is only being looked at is switched to editing first, so the new photo
        // becomes part of the next save.
        if (!FDataSet->isEditing())
            FDataSet->edit();
        FDataSet->setValue(QStringLiteral("图片"), jpeg);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("加载图片失败，请重新启动软件后重试！"));
    }
}

void TFrm_ItemMasterEdit::Btn_OpenPhotoClick()
{
    const QString file = messageSink().openFileName(
        QStringLiteral("打开照片"), QString(),
        QStringLiteral("图片文件 (*.jpg *.jpeg *.bmp *.png);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    QString error;
    // The chosen file may be of another format; what comes back is JPEG, as storePhoto expects.
    // Empty bytes mean that the file could not be used.
    const QByteArray jpeg = PhotoJpegFromFile(file, &error);
    if (jpeg.isEmpty()) {
        ShowMessageBox(QStringLiteral("加载图片失败，请重新启动软件后重试！"));
        return;
    }
    storePhoto(jpeg);
}

void TFrm_ItemMasterEdit::Btn_CameraClick()
{
    // A result of "-1" means no picture was taken. Leaving here matters, because a file from an
    // earlier capture could still lie at the path read below.
    if (ShowCameraCapture(QStringLiteral("0")) == QLatin1String("-1"))
        return;
    QFile file(CapturePicturePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QStringLiteral("照片拍摄失败，请重启软件后重试！"));
        return;
    }
    storePhoto(file.readAll());
}

void TFrm_ItemMasterEdit::Btn_ClearPhotoClick()
{
    // The display is emptied in any view, but the stored picture is removed only where editing is
    // allowed. Null takes the place of the bytes.
    m_photo = QImage();
    Image_Photo->clear();
    if (FEditType == 3 || !FDataSet)
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(QStringLiteral("图片"), QVariant());
}

void TFrm_ItemMasterEdit::Btn_EnlargeClick()
{
    // Without a picture the button does nothing.
    if (!m_photo.isNull())
        ShowPictureLarge(m_photo);
}

void TFrm_ItemMasterEdit::BrowseAttachment(int row)
{
    // Tested before the file dialog opens, so nobody chooses a file that could not be stored.
    if (FEditType == 3 || !FDataSet)
        return;
    const QString file = messageSink().openFileName(QStringLiteral("浏览"), QString(),
                                                    QStringLiteral("所有文件 (*)"));
    if (file.isEmpty())
        return;
    try {
        // Only the path is stored, not the content of the file. The record is switched to editing
        // first if needed.
        if (!FDataSet->isEditing())
            FDataSet->edit();
        // A path longer than the column is refused whole, never cut.
        FDataSet->setValue(QStringLiteral("附件%1").arg(row + 1), file);
    } catch (const DataSetError& e) {
        ShowMessageBox(e.text());
    } catch (const DbError& e) {
        // A false return means that the error was not explained to the operator yet, so the
        // general message follows.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("加载附件失败，请重新启动软件后重试！"));
    }
}

void TFrm_ItemMasterEdit::OpenAttachment(int row)
{
    // row counts from 0, as in the constructor's loop. The text in the box is used, so a path
    // typed by hand can be opened before it is saved.
    const QString path = Edt_Attach[row]->text().trimmed();
    // Only a document is opened; a program or script never runs from here.
    if (IsSafeAttachment(path))
        messageSink().openUrl(QUrl::fromLocalFile(path));
}

// ---- show routines ---------------------------------------------------------------

void EditItemMaster(QDialog* ownerList, DataSet* dataSet, const QString& caption, QString& result,
                    bool modify, bool add, const QStringList& requiredFields)
{
    // With neither flag there is nothing to open, and the caller is told "-1" as after a cancelled
    // edit.
    if (!modify && !add) {
        result = QStringLiteral("-1");
        return;
    }
    // The record buttons lead to stored instruments: an add editor shows
    // them only to a role that may change those (修改器具).
    const int editType = add && !OperationAllowed(ItemMasterRightsFunction, OpEdit) ? 1 : 0;
    // The edit type is 1 only for an add by a role without the right to modify, and 0 otherwise.
    // If both flags are set, the call counts as an add.
    result = ShowRecordEditor<TFrm_ItemMasterEdit>(ownerList, caption, editType, dataSet,
                                                   requiredFields, add);
}

void BrowseItemMaster(const QString& number, QString& result)
{
    // Holds for every early return below; only a window that was really shown replaces it.
    result = QStringLiteral("-1");
    // Declared before the editor on purpose: locals are destroyed in reverse order, so the editor
    // goes first and never holds a dataset that is gone.
    auto ds = std::make_unique<DataSet>();
    ds->setConnection(DM->ADOConnection());
    // Only an instrument within the operator's data scope is shown, whatever
    // list the number came from (a record may name an instrument that has
    // moved out of the scope since). No operator yet: no scope to apply.
    const QString scope = ScopeCondition(LoginDataScope.isEmpty() ? WidestScope : LoginDataScope);
    bool outOfScope = false;
    try {
        // The number is passed as a parameter, while the scope is a piece of SQL and must be part
        // of the text. The brackets around it keep an "or" inside the scope from cancelling the
        // condition on the number.
        ds->setCommandText(
            QStringLiteral("select * from 器具库 where 计量器具编号 = ? and (%1)").arg(scope),
            {number});
        ds->open();
        // An empty result has two possible causes. Counting the number without the scope tells
        // them apart: more than 0 means that the instrument exists outside the scope, 0 that there
        // is none, and each case has its own message.
        if (ds->isEmpty())
            outOfScope = SelectValue(DM->ADOConnection(),
                                     QStringLiteral("select count(*) from 器具库 where 计量器具编号 = ?"),
                                     {number})
                             .toInt() > 0;
    } catch (const DbError& e) {
        if (!TranslateDBError(e))
            ShowMessageBox(EditorCreateFailedText(BrowseCaption));
        return;
    }
    if (outOfScope) {
        ShowMessageBox(QStringLiteral("该器具不在您的数据权限范围内，不能查看详细信息"));
        return;
    }
    if (ds->isEmpty()) {
        ShowMessageBox(QStringLiteral("没有找到此器具详细信息"));
        return;
    }
    std::unique_ptr<TFrm_ItemMasterEdit> editor;
    try {
        editor = CreateForm<TFrm_ItemMasterEdit>();
        editor->SetFormCaption(BrowseCaption);
        // Set before the dataset is attached, so the form is already read-only when it receives
        // the record.
        editor->SetEditType(3);
        editor->SetDataSet(ds.get());
        // Disables pages 0 to 4 and leaves the photo page, index 5, usable, so that the picture
        // can still be enlarged. Its other buttons store nothing, because they test for edit type
        // 3.
        for (int i = 0; i < 5; ++i)
            editor->PageControl->widget(i)->setEnabled(false);
        // Enabling single controls does not undo the lines above: in Qt a child of a disabled page
        // stays disabled.
        editor->RefreshRegimeControls();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(BrowseCaption));
        return;
    }
    // Returns when the window is closed, so the dataset and the editor can be local to this
    // function.
    RunModal(*editor);
    result = editor->FResult;
}

void InstallItemMasterBrowse()
{
    // Lets the lists open this view through a hook, without depending on this form. They only show
    // the instrument, so the result is dropped.
    ListToolHooks().browseItemMaster = [](const QString& number) {
        QString result;
        BrowseItemMaster(number, result);
    };
}

} // namespace kelvora
