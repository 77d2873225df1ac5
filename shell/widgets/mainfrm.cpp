/*
 * Builds the main window from a table of commands and a table of picture pages, and runs the
 * functions that the operator's role grants. The constructor lays everything out first; FormCreate
 * then reads the role's list and enables the matching actions, and the start-up timers run only if
 * that worked. Numbered functions picked in a menu, on a page or in the quick links all end in
 * CommandClick, which tests the action, counts the use and shows the window. The enabled state of
 * the actions in m_commands is the record of rights that the reminder tree and the certificates
 * consult too.
 */
#include "shell/widgets/mainfrm.h"
#include "core/errorlog.h"
#include "core/widgets/application.h"

#include "calibration/reminder.h"
#include "calibration/widgets/duequeryfrm.h"
#include "calibration/widgets/itemborrowfrm.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurecyclefrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/measureplanfrm.h"
#include "calibration/widgets/measurestatsfrm.h"
#include "calibration/widgets/systemsetfrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/utils.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/dialogbases.h"
#include "core/widgets/mastertestfrm.h"
#include "register/widgets/dictionaryfrm.h"
#include "register/widgets/filemanagefrm.h"
#include "register/widgets/getexcelfrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "register/widgets/mastertreefrm.h"
#include "register/widgets/organisationfrm.h"
#include "register/widgets/personnelfrm.h"
#include "register/widgets/settingsetfrm.h"
#include "register/widgets/standardfrm.h"
#include "shell/widgets/aboutfrm.h"
#include "shell/widgets/cleardatafrm.h"
#include "shell/widgets/cusitemfrm.h"
#include "shell/widgets/databackfrm.h"
#include "shell/widgets/editpasswordfrm.h"
#include "shell/widgets/emailsetfrm.h"
#include "shell/widgets/operatorsfrm.h"
#include "shell/widgets/popedomfrm.h"
#include "shell/widgets/syssetfrm.h"
#include "training/widgets/trainingcostfrm.h"
#include "training/widgets/trainingplanfrm.h"
#include "training/widgets/trainingreffrm.h"
#include "training/widgets/trainingtraineefrm.h"

#include "core/apppaths.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sqlutil.h"
#include "core/upgrade.h"
#include "core/widgets/baseform.h"
#include "core/widgets/gridutils.h"
#include "core/widgets/netdbsetfrm.h"
#include "core/widgets/pubpreview.h"
#include "shell/popedom.h"
#include "shell/startup.h"
#include "shell/widgets/pictures.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// A function window's show routine: creates the window, shows it modally
// and frees it. Null while the window is not yet part of the program.
using ShowRoutine = void (*)();

// Decides which handler buildMenus connects to a command's action. The switch there has no default
// branch, so a new value needs its own case or its action would do nothing when triggered.
enum class Kind
{
    Function, // a numbered function: rights test, counter, show routine
    Exit,
    Help,
    Update,
    Website,
    Window, // a command without a number that opens a window
};

// These captions are keys as well as texts. buildMenus looks a command's menu up by the exact
// string, the bracketed access key included, and FormCreate compares action texts with two of
// them. A command whose menu text matches none of the captions ends up in no menu.
const QString SysMenu = QStringLiteral("系统设置[&S]");
const QString WarnMenu = QStringLiteral("报警管理[&W]");
const QString ItemMenu = QStringLiteral("器具管理[&C]");
const QString MeasureMenu = QStringLiteral("检定管理[&M]");
const QString TraceMenuCaption = QStringLiteral("溯源管理[&T]");
const QString DicMenu = QStringLiteral("数据字典[&D]");
const QString ReportMenu = QStringLiteral("报表统计[&R]");
const QString TrainMenu = QStringLiteral("培训管理[&P]");
const QString FileMenu = QStringLiteral("文档管理[&F]");
const QString AboutMenu = QStringLiteral("关于[&A]");

// The numbering settings with all five kinds.
void ShowAllAutoIDSet()
{
    // ShowRoutine is a plain function pointer without arguments or result. A routine of another
    // signature needs a small wrapper like this one, or a lambda without captures, to fit into the
    // command table.
    ShowAutoIDSet();
}

// The company information; its status is of no use here.
void ShowSystemInfo()
{
    ShowSysInfoSet();
}

// One row of the command table. Rows are brace-initialised by position, so a new or moved field
// means touching each row. A tag other than 0 must be unique, because it is the key in m_commands,
// in the page table and in the role's list; commands with tag 0 are told apart by name.
struct MainCommand
{
    int tag;          // fun.sysid; 0 for the commands without a rights test
    const char* name; // object name of the action
    QString caption;
    QString menu;        // empty: in no menu
    const char* counter; // usage counter of section count; null: none
    ShowRoutine show;    // null: not yet provided
    // Read only when the command sits in a menu; for a command without one it has no effect.
    bool separatorBefore;
    Kind kind;
};

// Every command of the main window in menu order. A function whose window
// a later part of the program brings has a null show routine and says so
// when opened.
const QList<MainCommand>& Commands()
{
    // clang-format off
    static const QList<MainCommand> commands = {
        {57, "bbMeasureSet", QStringLiteral("设置"), SysMenu, nullptr, [] { ShowSystemSet(); }, false, Kind::Function},
        {2, "bbGetExcel", QStringLiteral("Excel数据导入"), SysMenu, "AGetExcel", [] { ShowGetExcel(QStringLiteral("器具库"), QStringLiteral("计量器具")); }, false, Kind::Function},
        {3, "bbPopedom", QStringLiteral("权限管理"), SysMenu, "Apopedom", &ShowPopedomGroup, true, Kind::Function},
        {31, "bbCustomer", QStringLiteral("操作员管理"), SysMenu, "ACustomer", &ShowPopedomManage, false, Kind::Function},
        {36, "bbSendMail", QStringLiteral("发送邮箱设置"), SysMenu, nullptr, [] { ShowEmailSet(); }, false, Kind::Function},
        {37, "bbReceiveMail", QStringLiteral("接收邮箱设置"), SysMenu, nullptr, [] { ShowEmailReceiveSet(); }, false, Kind::Function},
        {53, "bbSmsSet", QStringLiteral("短信猫设置"), SysMenu, nullptr, &ShowSMSSet, false, Kind::Function},
        {4, "bbEditPassword", QStringLiteral("密码修改"), SysMenu, nullptr, &ShowEditPassword, true, Kind::Function},
        {5, "bbSystemInfo", QStringLiteral("系统信息"), SysMenu, nullptr, &ShowSystemInfo, true, Kind::Function},
        {6, "bbDataBack", QStringLiteral("数据备份与恢复"), SysMenu, nullptr, &ShowDataBack, true, Kind::Function},
        {8, "bbImeSet", QStringLiteral("输入法设置"), SysMenu, nullptr, &ShowIMESet, true, Kind::Function},
        {9, "bbClearData", QStringLiteral("系统初始化"), SysMenu, nullptr, &ShowClearData, true, Kind::Function},
        {34, "bbNetDBSet", QStringLiteral("网络版连接设置"), SysMenu, nullptr, &ShowNetDBSet, false, Kind::Function},
        {0, "bbExit", QStringLiteral("退出[&E]"), SysMenu, nullptr, nullptr, true, Kind::Exit},

        {11, "bbWakeup", QStringLiteral("工作提醒"), WarnMenu, "AWakeup", [] { ShowWakeUp(1); }, false, Kind::Function},
        {12, "bbTimeout", QStringLiteral("到期查询"), WarnMenu, "ATimeout", [] { ShowQueryOutTime(QStringLiteral("0")); }, false, Kind::Function},
        {54, "bbStartRemind", QStringLiteral("开机提醒设置"), WarnMenu, nullptr, &ShowWakeupPlusSet, false, Kind::Function},

        {14, "bbCount", QStringLiteral("计量器具总台帐"), ItemMenu, "ACount", &ShowItemMaster, false, Kind::Function},
        {35, "bbUserFields", QStringLiteral("自定义器具项目"), ItemMenu, nullptr, &ShowCusItem, false, Kind::Function},
        {15, "bbRepair", QStringLiteral("计量器具修理"), ItemMenu, "ARepair", &ShowItemRepair, false, Kind::Function},
        {16, "bbBorrow", QStringLiteral("借用管理"), ItemMenu, "ABorrow", &ShowItemBorrow, false, Kind::Function},
        {17, "bbAutoID", QStringLiteral("自动编号设置"), ItemMenu, "AAuto", &ShowAllAutoIDSet, true, Kind::Function},
        {18, "bbItemType", QStringLiteral("器具分类设置"), ItemMenu, "AType", &ShowItemClassTypeSet, false, Kind::Function},

        {55, "bbPlan", QStringLiteral("年度检定计划"), MeasureMenu, "APlan", &ShowMeasurePlanNew, false, Kind::Function},
        {20, "bbEnvironment", QStringLiteral("环境参数记录"), MeasureMenu, nullptr, &ShowSettingSet, true, Kind::Function},
        {22, "bbMeasureNotice", QStringLiteral("检定校准通知"), MeasureMenu, "AMeasureNotice", &ShowMeasureNotice, false, Kind::Function},
        {21, "bbMeasure", QStringLiteral("计量器具检定校准"), MeasureMenu, "AMeasure", &ShowItemMeasure, false, Kind::Function},

        {24, "bbDataDictionary", QStringLiteral("数据字典管理"), DicMenu, "ADDic", &ShowDataDictionary, false, Kind::Function},
        {25, "bbPersonnel", QStringLiteral("人员管理"), DicMenu, nullptr, &ShowCustomerInfo, false, Kind::Function},
        {52, "bbPersonnelImport", QStringLiteral("人员导入"), DicMenu, nullptr, [] { ShowGetExcelCus(QStringLiteral("人员管理"), QStringLiteral("导入“人员基本信息”")); }, false, Kind::Function},
        {26, "bbNorm", QStringLiteral("检验规范管理"), DicMenu, nullptr, &ShowStandard, false, Kind::Function},
        {27, "bbStandard", QStringLiteral("计量标准管理"), DicMenu, nullptr, &ShowStandardManage, false, Kind::Function},
        {28, "bbDepartment", QStringLiteral("使用部门管理"), DicMenu, nullptr, &ShowDepartmentSet, false, Kind::Function},
        {29, "bbMeasureUnit", QStringLiteral("检定单位管理"), DicMenu, nullptr, &ShowMeasureDepart, false, Kind::Function},
        {30, "bbRepairUnit", QStringLiteral("修理单位管理"), DicMenu, nullptr, &ShowRepairDepart, false, Kind::Function},

        {39, "bbMeaRes", QStringLiteral("检定校准结果统计"), ReportMenu, "AMeaRes", &ShowRepairMeaStartSummary, false, Kind::Function},
        {40, "bbMeaMon", QStringLiteral("检定校准费用统计"), ReportMenu, "AMeaMon", &ShowMeasureMoneySummary, false, Kind::Function},
        {42, "bbDepartCount", QStringLiteral("按部门统计器具数量"), ReportMenu, nullptr, &ShowReportDepartItemCount, false, Kind::Function},
        {41, "bbFeeList", QStringLiteral("检定费用查看"), ReportMenu, nullptr, &ShowMeasureMoney, true, Kind::Function},
        {56, "bbPeriodicRate", QStringLiteral("周检率统计"), ReportMenu, nullptr, &ShowMeasureCycle, false, Kind::Function},

        {44, "bbTrainCompany", QStringLiteral("培训商"), TrainMenu, nullptr, &ShowTrainingCompany, false, Kind::Function},
        {45, "bbTeacher", QStringLiteral("培训讲师"), TrainMenu, nullptr, &ShowTrainingTeachers, false, Kind::Function},
        {46, "bbCourseware", QStringLiteral("培训课件"), TrainMenu, nullptr, &ShowTrainingPlug, false, Kind::Function},
        {47, "bbTrainPlan", QStringLiteral("培训计划"), TrainMenu, nullptr, &ShowTrainingPlan, false, Kind::Function},
        {48, "bbTrainee", QStringLiteral("培训人员"), TrainMenu, nullptr, &ShowTrainingCustomer, false, Kind::Function},
        {49, "bbAssessment", QStringLiteral("培训考核"), TrainMenu, nullptr, &ShowTrainingAssessment, false, Kind::Function},
        {50, "bbTrainCost", QStringLiteral("培训费用"), TrainMenu, nullptr, &ShowTrainingMoney, false, Kind::Function},
        {51, "bbTrainCostAnalysis", QStringLiteral("培训费用统计分析"), TrainMenu, nullptr, &ShowTrainingSummary, true, Kind::Function},

        {33, "bbFile", QStringLiteral("计量文档管理"), FileMenu, "AFile", &ShowFileManage, false, Kind::Function},

        {0, "bbhelp", QStringLiteral("帮助"), AboutMenu, nullptr, nullptr, false, Kind::Help},
        {0, "bbAbout", QStringLiteral("关于"), AboutMenu, nullptr, &ShowAboutSelf, false, Kind::Window},
        {0, "bbNewVision", QStringLiteral("查看最新版本"), AboutMenu, nullptr, nullptr, false, Kind::Update},
        {0, "bbWeb", QStringLiteral("访问网站"), AboutMenu, nullptr, nullptr, false, Kind::Website},

        // Defined, but in no menu.
        {0, "bbFirst", QStringLiteral("初次操作向导"), QString(), nullptr, &ShowFirst, false, Kind::Window},
        {0, "bbCertificate", QStringLiteral("检定证书管理"), QString(), nullptr, &ShowItemCertificate, false, Kind::Window},
        {0, "bbMasterTest", QStringLiteral("主从测试"), QString(), nullptr, &ShowMasterTest, false, Kind::Window},
    };
    // clang-format on
    return commands;
}

// Window commands that show a function's records and so need the role to
// grant that function: the certificates are the calibration function's.
int GrantingFunction(const char* name)
{
    // The result for bbCertificate is 21, the tag of bbMeasure, so a role without the calibration
    // function cannot open the certificates either. 0 means that the window command is opened
    // without a rights test.
    return qstrcmp(name, "bbCertificate") == 0 ? 21 : 0;
}

// Finds a numbered function in the table. The pointer refers into the static list and stays valid
// while the program runs; it is null for a number the table does not have.
const MainCommand* FindCommand(int tag)
{
    // Several commands share tag 0. Without this test a search for 0 would return the first of
    // them in the table, the exit command.
    if (tag == 0)
        return nullptr;
    for (const MainCommand& c : Commands())
        if (c.tag == tag)
            return &c;
    return nullptr;
}

// The way to the commands with tag 0, for which the name is the distinguishing key. qstrcmp
// compares the characters, so the caller's pointer need not be the one stored in the table.
const MainCommand* FindNamed(const char* name)
{
    for (const MainCommand& c : Commands())
        if (qstrcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// One page of the navigation area. The name serves as object name and as key in both m_pages and
// m_pageButtons, so it must be unique; the name s0 also selects the left-to-right layout with
// arrows in buildNavigation.
struct Page
{
    QString button;
    QString name;
    QString title;
    QList<int> tags; // -1: the trace information button
};

// The pages in the order of their buttons. A positive tag has to exist in Commands(): for an
// unknown one pictureButton would make a button without a caption, and CommandClick would ignore
// the click. A function may stand on two pages, as 14 does on s0 and on NB_Item.
const QList<Page>& Pages()
{
    static const QList<Page> pages = {
        {QStringLiteral("工作流程"),
         QStringLiteral("s0"),
         QStringLiteral("日常工作流程"),
         {14, 21, 22, 15, -1}},
        {QStringLiteral("系统设置"),
         QStringLiteral("NB_SysSet"),
         QStringLiteral("系统设置"),
         {4, 5, 6, 8, 3, 9, 31, 2, 36, 37}},
        {QStringLiteral("报警管理"),
         QStringLiteral("NB_Query"),
         QStringLiteral("报警管理"),
         {11, 12}},
        {QStringLiteral("器具管理"),
         QStringLiteral("NB_Item"),
         QStringLiteral("器具管理"),
         {14, 15, 16, 17, 18}},
        {QStringLiteral("检定管理"),
         QStringLiteral("NB_Measure"),
         QStringLiteral("检定管理"),
         {22, 21, 55, 20}},
        {QStringLiteral("数据字典"),
         QStringLiteral("NB_DIC"),
         QStringLiteral("数据字典"),
         {26, 27, 24, 28, 25, 29, 30}},
        {QStringLiteral("报表统计"),
         QStringLiteral("NB_Report"),
         QStringLiteral("报表统计"),
         {39, 40, 42, 41}},
        {QStringLiteral("培训管理"),
         QStringLiteral("NB_Training"),
         QStringLiteral("培训管理"),
         {47, 48, 49, 51, 45, 44, 46}},
    };
    return pages;
}

// The web site and the video address are both read through here, so each can be set in section
// links, under the keys website and video. The caller supplies its own default.
QString LinkSetting(const QString& key, const QString& defaultValue)
{
    return SetIni().readString(QStringLiteral("links"), key, defaultValue);
}

const QString QuickLinkStyle = QStringLiteral("QLabel { color: #1f4f8f; }");

// A picture button is as wide as its caption needs, at least 96: the
// widest page and the work flow then fit a 1024 by 768 screen beside the
// side panel.
QSize PictureButtonSize(const QToolButton* button)
{
    // Call this after text and icon are set, because the size hint is worked out from them. A hint
    // of 80 gives a button of 96 by 100, a hint of 130 one of 130 by 100.
    return {std::max(96, button->sizeHint().width()), 100};
}

} // namespace

// Marks a reminder item whose own count failed, while the other items keep their normal captions.
// The reason is not part of the caption; TimerWakeupTimer puts it into the node's tool tip.
QString WakeupFailedCaption(const QString& itemName)
{
    return itemName + QStringLiteral("->统计失败");
}

// Flattens the reminder tree into lines of caption, item number and error text, in the tree's
// order. An item that could not be counted is still returned, with its error filled in, so one bad
// item does not hide the rest. Without a data module the method throws instead of returning an
// empty list, which would read as nothing due.
QList<WakeupLine> ReadWakeupLines(const QDate& baseDate)
{
    if (!DM)
        throw std::runtime_error("no data module");
    const WakeupTree tree = BuildWakeupTree(DM->ADOConnection(), DM->Bast1, WakeupRootCaption,
                                            WakeupNameColumn, WakeupItemsSql, baseDate);
    QList<WakeupLine> lines;
    for (const WakeupNode& node : tree.items)
        lines << WakeupLine{node.caption, node.field.id.toInt(), node.error};
    return lines;
}

// Holds the function that TimerWakeupTimer asks for the reminder lines. It is returned by
// reference so that a caller can assign it, and it starts out empty; while it is empty the tree
// shows its root alone.
TFrm_Main::WakeupProvider& TFrm_Main::wakeupProvider()
{
    static WakeupProvider provider;
    return provider;
}

// The order matters: FormCreate comes last because it switches pages, enables actions and writes
// the status bar, and so needs NB, m_commands and StatusPanel0 in place. The lambda for the
// printed footer captures nothing and reads CompanyFullName when called, so it depends neither on
// this window's lifetime nor on the name at start.
TFrm_Main::TFrm_Main(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Frm_Main"));
    setFont(DefaultFormFont());
    resize(958, 559);
    // Printed tables carry the company's name in their footer.
    PreviewCompanyName() = [] { return CompanyFullName; };

    buildMenus();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildCompanyPanel());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 6, 4, 6);
    body->setSpacing(6);
    body->addWidget(buildNavigation(), 1);
    body->addWidget(buildSidePanel());
    layout->addLayout(body, 1);
    setCentralWidget(central);

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    statusBar()->addWidget(StatusPanel0);

    TimerWakeup = new QTimer(this);
    TimerWakeup->setInterval(1000);
    connect(TimerWakeup, &QTimer::timeout, this, Guarded(this, &TFrm_Main::TimerWakeupTimer));
    Timer3 = new QTimer(this);
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, Guarded(this, &TFrm_Main::Timer3Timer));
    // Not started with the other two timers: bbNewVisionClick starts it when a version check is
    // asked for.
    TimerVesion = new QTimer(this);
    TimerVesion->setInterval(10);
    connect(TimerVesion, &QTimer::timeout, this, Guarded(this, &TFrm_Main::TimerVesionTimer));

    FormCreate();
    // EnableMenuByPopedom sets m_terminate when the role's functions could not be read. The
    // reminders are then not counted and the company name is not filled in.
    if (!m_terminate) {
        TimerWakeup->start();
        Timer3->start();
    }
}

// Widgets, actions and timers made with new have this window or one of its children as parent, so
// Qt deletes them and nothing is freed by hand.
TFrm_Main::~TFrm_Main() = default;

// Creates the menus first, then one action per command, and connects each according to its kind.
// Actions are enabled here by default; the rights come later, when EnableMenuByPopedom goes
// through m_commands.
void TFrm_Main::buildMenus()
{
    QHash<QString, QMenu*> menus;
    for (const QString& caption : {SysMenu, WarnMenu, ItemMenu, MeasureMenu, TraceMenuCaption,
                                   DicMenu, ReportMenu, TrainMenu, FileMenu, AboutMenu})
        menus.insert(caption, menuBar()->addMenu(caption));
    // The trace menu is kept but never shown.
    TraceMenu = menus.value(TraceMenuCaption);
    TraceMenu->menuAction()->setVisible(false);

    for (const MainCommand& c : Commands()) {
        auto* action = new QAction(c.caption, this);
        action->setObjectName(QString::fromLatin1(c.name));
        action->setData(c.tag);
        // value() gives null for a caption that is not in the hash, which includes the empty menu
        // text of the last three commands. Those actions are attached to the window itself and
        // appear in no menu.
        if (QMenu* menu = menus.value(c.menu)) {
            if (c.separatorBefore)
                menu->addSeparator();
            menu->addAction(action);
        } else {
            addAction(action);
        }
        // Tag 0 stays out of m_commands, so EnableMenuByPopedom never disables these commands.
        // Exit and help, for instance, remain usable when the role's list cannot be read.
        if (c.tag != 0)
            m_commands.insert(c.tag, action);
        switch (c.kind) {
        case Kind::Function:
            // The tag is copied into the lambda, which runs long after the loop and its reference
            // c are gone.
            connect(action, &QAction::triggered, this,
                    Guarded([this, tag = c.tag] { CommandClick(tag); }));
            break;
        case Kind::Exit:
            connect(action, &QAction::triggered, this, Guarded(this, &TFrm_Main::bbExitClick));
            break;
        case Kind::Help:
            connect(action, &QAction::triggered, this, Guarded(this, &TFrm_Main::bbhelpClick));
            break;
        case Kind::Update:
            connect(action, &QAction::triggered, this, Guarded(this, &TFrm_Main::bbNewVisionClick));
            break;
        case Kind::Website:
            connect(action, &QAction::triggered, this, Guarded(this, &TFrm_Main::bbWebClick));
            break;
        case Kind::Window:
            connect(action, &QAction::triggered, this, Guarded([this, name = c.name] {
                        // The right is tested at the click, not while the menus are built, because
                        // the role's list is read only afterwards. For bbCertificate the action of
                        // function 21 must be enabled; for the other window commands
                        // GrantingFunction returns 0 and the block is skipped.
                        if (const int function = GrantingFunction(name)) {
                            const QAction* granted = m_commands.value(function);
                            if (!granted || !granted->isEnabled()) {
                                ShowMessageBox(NoPermissionText());
                                return;
                            }
                        }
                        const MainCommand* command = FindNamed(name);
                        if (command && command->show)
                            command->show();
                        else
                            ShowMessageBox(NotYetProvidedText());
                    }));
            break;
        }
    }
}

// Builds the coloured strip at the top with the logo and the company's name. The name label is
// empty at first and gets its text from Timer3Timer about a second after the start.
QWidget* TFrm_Main::buildCompanyPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Pan_Company"));
    panel->setFixedHeight(64);
    // Lets Qt paint the background and the border of this plain widget from its style sheet.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral(
        "#Pan_Company { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1f4f8f, "
        "stop:0.7 #2f6fb5, stop:1 #5fa3d8); border-bottom: 3px solid #f0a04b; }"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 6, 12, 6);
    auto* logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("Img_Logo"));
    logo->setPixmap(ShellPicture(QStringLiteral("logo"), QSize(200, 48)));
    row->addWidget(logo);
    row->addSpacing(24);
    Lab_companyName = new QLabel(panel);
    Lab_companyName->setObjectName(QStringLiteral("Lab_companyName"));
    Lab_companyName->setStyleSheet(QStringLiteral(
        "color: white; font-size: 16pt; font-weight: bold; background: transparent;"));
    Lab_companyName->setCursor(Qt::PointingHandCursor);
    // QLabel has no signal for a double click, so the window watches the label's events;
    // eventFilter picks out the one it needs.
    Lab_companyName->installEventFilter(this);
    row->addWidget(Lab_companyName, 1);
    return panel;
}

// Makes one large button for a page, owned by the given parent. The button is never disabled
// itself: a click goes to CommandClick, which refuses a function the role lacks with a message.
// For a function on two pages the object name occurs twice, so a search for Btn_f14 should start
// from the page and not from the window.
QToolButton* TFrm_Main::pictureButton(int tag, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(64, 64));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("kelvoraTag", tag);
    // A negative tag stands for the trace information, which is no numbered function. It must be
    // handled before the table is searched, and its click shows a hint without a rights test.
    if (tag < 0) {
        button->setObjectName(QStringLiteral("Btn_trace"));
        button->setText(QStringLiteral("溯源信息"));
        button->setIcon(ShellIcon(QStringLiteral("nav/trace"), QSize(64, 64)));
        button->setFixedSize(PictureButtonSize(button));
        connect(button, &QToolButton::clicked, this, Guarded(this, &TFrm_Main::bbTraceClick));
        return button;
    }
    const MainCommand* command = FindCommand(tag);
    button->setObjectName(QStringLiteral("Btn_f%1").arg(tag));
    button->setText(command ? command->caption : QString());
    button->setIcon(ShellIcon(QStringLiteral("nav/f%1").arg(tag), QSize(64, 64)));
    button->setFixedSize(PictureButtonSize(button));
    connect(button, &QToolButton::clicked, this, Guarded([this, tag] { CommandClick(tag); }));
    return button;
}

// Builds the column of page buttons and the stacked pages beside it from Pages(). Button and page
// are stored under the same name, which is how showPage brings the two together.
QWidget* TFrm_Main::buildNavigation()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("Pan_Navigation"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    auto* buttons = new QWidget(area);
    buttons->setObjectName(QStringLiteral("Pan_PageButtons"));
    buttons->setFixedWidth(96);
    auto* column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* group = new QButtonGroup(buttons);
    // With an exclusive group showPage has to check only the new button; the group releases the
    // one checked before.
    group->setExclusive(true);

    NB = new QStackedWidget(area);
    NB->setObjectName(QStringLiteral("NB"));
    NB->setAttribute(Qt::WA_StyledBackground, true);
    NB->setStyleSheet(QStringLiteral(
        "#NB { background: #f7faff; border: 1px solid #b8cbe4; border-radius: 4px; }"));

    for (const Page& p : Pages()) {
        auto* pageButton = new QToolButton(buttons);
        pageButton->setObjectName(QStringLiteral("PageBtn_") + p.name);
        pageButton->setText(p.button);
        pageButton->setCheckable(true);
        pageButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        pageButton->setFixedHeight(34);
        group->addButton(pageButton);
        column->addWidget(pageButton);
        m_pageButtons.insert(p.name, pageButton);
        connect(pageButton, &QToolButton::clicked, this,
                Guarded([this, name = p.name] { showPage(name); }));

        auto* page = new QWidget(NB);
        page->setObjectName(p.name);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(12, 12, 12, 12);
        auto* title = new QLabel(p.title, page);
        title->setObjectName(p.name + QStringLiteral("_Title"));
        title->setStyleSheet(QStringLiteral("color: #1f4f8f; font-size: 13pt; font-weight: bold;"));
        pageLayout->addWidget(title);
        auto* grid = new QGridLayout;
        // Only the work flow page is laid out as a single row with arrows; the others use a grid
        // of five columns.
        const bool flow = p.name == QLatin1String("s0");
        grid->setSpacing(8);
        if (flow)
            grid->setHorizontalSpacing(4); // the arrows stand between the buttons
        int position = 0;
        for (int tag : p.tags) {
            if (flow) {
                // The daily work flow reads left to right.
                if (position > 0) {
                    auto* arrow = new QLabel(QStringLiteral("➜"), page);
                    arrow->setStyleSheet(QStringLiteral("color: #6d8fb0; font-size: 14pt;"));
                    arrow->setAlignment(Qt::AlignCenter);
                    // Buttons take the even columns and arrows the odd ones between them. The
                    // third button, position 2, stands in column 4 and its arrow in column 3; the
                    // first button has none before it, since its arrow column would be -1.
                    grid->addWidget(arrow, 0, position * 2 - 1);
                }
                grid->addWidget(pictureButton(tag, page), 0, position * 2);
            } else {
                // Fills the grid row by row. The seventh button of a page has position 6 and so
                // lands in row 1, column 1.
                grid->addWidget(pictureButton(tag, page), position / 5, position % 5);
            }
            ++position;
        }
        // The column just behind the last used one takes up the spare width and keeps the buttons
        // together on the left. On the work flow page, with buttons up to column 8, that is column
        // 9.
        grid->setColumnStretch(grid->columnCount(), 1);
        pageLayout->addLayout(grid);
        pageLayout->addStretch(1);
        NB->addWidget(page);
        m_pages.insert(p.name, page);
    }
    column->addStretch(1);
    row->addWidget(buttons);
    row->addWidget(NB, 1);
    return area;
}

// Builds the fixed-width panel on the right: the quick links above, the reminder tree with its
// refresh button below. The links to numbered functions go through CommandClick and so obey the
// same rights and counters as the menus.
QWidget* TFrm_Main::buildSidePanel()
{
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("Pan_Side"));
    side->setFixedWidth(260);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);

    auto* quick = new QGroupBox(QStringLiteral("快捷操作"), side);
    quick->setObjectName(QStringLiteral("Pan_Quick"));
    auto* quickLayout = new QVBoxLayout(quick);
    struct QuickLink
    {
        QString caption;
        QString description;
        std::function<void()> run;
    };
    const QList<QuickLink> links = {
        {QStringLiteral("自动编号设置"), QStringLiteral("设置器具和人员等的自动编号规则"),
         [this] { CommandClick(17); }},
        {QStringLiteral("计量器具总台帐"), QStringLiteral("查看和维护全部计量器具"),
         [this] { CommandClick(14); }},
        {QStringLiteral("数据导入"), QStringLiteral("从Excel工作簿导入计量器具"),
         [this] { CommandClick(2); }},
        {QStringLiteral("查看最新版本"), QStringLiteral("检查是否有新的版本可以下载"),
         [this] { bbNewVisionClick(); }},
        {QStringLiteral("操作视频演示"), QStringLiteral("观看软件操作的视频演示"),
         [this] { bbVideoClick(); }},
    };
    int n = 0;
    for (const QuickLink& link : links) {
        auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(link.caption), quick);
        label->setObjectName(QStringLiteral("Lab_Quick%1").arg(n++));
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet(QuickLinkStyle);
        label->setCursor(Qt::PointingHandCursor);
        // The list of links is local to this method, so the function is copied into the
        // connection. A reference to link would dangle by the time the label is clicked.
        connect(label, &QLabel::linkActivated, this, Guarded([run = link.run] { run(); }));
        auto* description = new QLabel(link.description, quick);
        description->setStyleSheet(QStringLiteral("color: #666; margin-left: 12px;"));
        quickLayout->addWidget(label);
        quickLayout->addWidget(description);
    }
    column->addWidget(quick);

    auto* wakeup = new QGroupBox(QStringLiteral("工作提醒"), side);
    wakeup->setObjectName(QStringLiteral("Pan_Wakeup"));
    auto* wakeupLayout = new QVBoxLayout(wakeup);
    Btn_Refresh = new QToolButton(wakeup);
    Btn_Refresh->setObjectName(QStringLiteral("Btn_Refresh"));
    Btn_Refresh->setText(QStringLiteral("刷新"));
    connect(Btn_Refresh, &QToolButton::clicked, this, Guarded(this, &TFrm_Main::Btn_RefreshClick));
    wakeupLayout->addWidget(Btn_Refresh, 0, Qt::AlignRight);
    TV_MainWakeUp = new QTreeWidget(wakeup);
    TV_MainWakeUp->setObjectName(QStringLiteral("TV_MainWakeUp"));
    TV_MainWakeUp->setHeaderHidden(true);
    TV_MainWakeUp->setIndentation(12);
    TV_MainWakeUp->setToolTip(QStringLiteral("双击查看详细信息"));
    // The signal's item and column are not passed on; the handler works with the tree's current
    // item.
    connect(TV_MainWakeUp, &QTreeWidget::itemDoubleClicked, this,
            Guarded([this] { TV_MainWakeUpDblClick(); }));
    wakeupLayout->addWidget(TV_MainWakeUp, 1);
    column->addWidget(wakeup, 1);
    return side;
}

// Shows a page and checks its button, so both agree also when the call does not come from a click,
// as at the start. An unknown name changes nothing.
void TFrm_Main::showPage(const QString& name)
{
    if (QWidget* page = m_pages.value(name)) {
        NB->setCurrentWidget(page);
        if (QToolButton* button = m_pageButtons.value(name))
            button->setChecked(true);
    }
}

// The last step of the constructor. When reading the rights fails, the remaining steps still run,
// and the constructor looks at m_terminate afterwards.
void TFrm_Main::FormCreate()
{
    showPage(QStringLiteral("s0"));
    setWindowTitle(ApplicationTitle() + QLatin1Char(' ') + AppVersionText);
    // The training and document functions are part of this edition.
    for (QAction* a : menuBar()->actions())
        if (a->text() == TrainMenu || a->text() == FileMenu)
            a->setVisible(true);
    if (QToolButton* training = m_pageButtons.value(QStringLiteral("NB_Training")))
        training->setVisible(true);
    EnableMenuByPopedom();
    LoadImeName();
    ShowOperatorName();
}

// Called at the start and again after each function window shown by CommandClick, so the status
// bar follows a change of LoginUserName.
void TFrm_Main::ShowOperatorName()
{
    StatusPanel0->setText(QStringLiteral("当前登陆用户：") + LoginUserName);
}

// Turns the role's function list into enabled actions and hands the same list to the other
// windows. With a list of 14 and 21 just these two actions end up enabled; a number without a
// command in the table is skipped. On failure the operator gets a message and m_terminate is set.
void TFrm_Main::EnableMenuByPopedom()
{
    // Disabling comes first, so a function missing from the list stays closed, and so does
    // everything when the list cannot be read or parsed.
    for (QAction* action : std::as_const(m_commands))
        action->setEnabled(false);
    try {
        if (!DM)
            throw std::runtime_error("no data module");
        const QString list = ReadRoleModuleList(DM->ADOConnection(), LoginPopedomName);
        const std::optional<QList<int>> numbers = ParseModuleList(list);
        // A list that cannot be parsed is treated like a failed read and not like an empty one: an
        // empty list would only leave the operator without functions, this ends in the handlers
        // below.
        if (!numbers)
            throw std::runtime_error("module list");
        for (int number : *numbers)
            if (QAction* action = m_commands.value(number))
                action->setEnabled(true);
        // The other windows' ways to a function check the same list.
        SetGrantedFunctions(*numbers);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("shown as “") + ModuleRightsFailedText() + QStringLiteral("”"), e);
        // The other windows check this list on their own, so it has to be emptied too; otherwise
        // they could go on with an earlier one.
        SetGrantedFunctions({});
        ShowMessageBox(ModuleRightsFailedText());
        m_terminate = true;
    } catch (...) {
        // Repeats the steps above for exceptions not derived from std::exception, which carry no
        // text to log.
        LogUnknownError(QStringLiteral("shown as “") + ModuleRightsFailedText() +
                        QStringLiteral("”"));
        SetGrantedFunctions({});
        ShowMessageBox(ModuleRightsFailedText());
        m_terminate = true;
    }
}

// Null for a number without a command and for 0. The action still belongs to the window, so a
// caller must not delete it.
QAction* TFrm_Main::CommandAction(int tag) const
{
    return m_commands.value(tag);
}

// Goes through the table and not through m_commands, which gives the numbers in menu order,
// beginning 57, 2, 3. The commands without a number are left out.
QList<int> TFrm_Main::CommandTags() const
{
    QList<int> tags;
    for (const MainCommand& c : Commands())
        if (c.tag != 0)
            tags << c.tag;
    return tags;
}

// The common way into a numbered function. Unknown tags are ignored silently; a function the role
// lacks gives a message. The show routine is modal, so the lines after it run once the window is
// closed.
void TFrm_Main::CommandClick(int tag)
{
    const MainCommand* command = FindCommand(tag);
    QAction* action = m_commands.value(tag);
    if (!command || !action)
        return;
    // A disabled action is not triggered from the menu, but the picture buttons and quick links
    // call this method directly, so the right has to be tested here.
    if (!action->isEnabled()) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    // Counted after the rights test and before the window opens, so a refused click does not count
    // while a window closed again at once does.
    if (command->counter)
        CountUsage(QString::fromLatin1(command->counter));
    if (command->show) {
        command->show();
        // A command may have renamed the operator himself.
        ShowOperatorName();
    } else {
        ShowMessageBox(NotYetProvidedText());
    }
}

// Rebuilds the reminder tree from scratch. A failure of the whole count gives a single red node
// marked with WakeupFailedRole; a failure of one item gives a red line among the others, with the
// error as tool tip and without that mark.
void TFrm_Main::TimerWakeupTimer()
{
    // The timer repeats by itself, so stopping it makes each start good for one count only.
    TimerWakeup->stop();
    TV_MainWakeUp->clear();
    auto* root = new QTreeWidgetItem(TV_MainWakeUp, {QStringLiteral("提醒项目")});
    const QColor failedColour(0xb0, 0x20, 0x20);
    if (const WakeupProvider& provider = wakeupProvider()) {
        QList<WakeupLine> lines;
        try {
            lines = provider(Clock::today());
        } catch (const std::exception& e) {
            // Nothing could be counted: the root alone would read as
            // "nothing due". One node says why in the system's words until
            // 刷新 counts again.
            const QString text = ReadFailureText(e);
            auto* node = new QTreeWidgetItem(root, {text});
            node->setToolTip(0, text);
            node->setForeground(0, failedColour);
            node->setData(0, WakeupFailedRole, true);
        }
        for (const WakeupLine& line : std::as_const(lines)) {
            const bool failed = !line.error.isEmpty();
            auto* node = new QTreeWidgetItem(
                root, {failed ? WakeupFailedCaption(line.caption) : line.caption});
            node->setData(0, Qt::UserRole, line.itemId);
            if (failed) {
                node->setToolTip(0, line.error);
                node->setForeground(0, failedColour);
            }
        }
    }
    TV_MainWakeUp->expandAll();
    // The first item is the current one; with no item (or none counted)
    // nothing is.
    QTreeWidgetItem* first = root->childCount() > 0 ? root->child(0) : nullptr;
    // A node marked as a failed count must not become current. With setCurrentItem(nullptr) the
    // tree has no current item, and a double click handler finds nothing to open.
    TV_MainWakeUp->setCurrentItem(first && !first->data(0, WakeupFailedRole).toBool() ? first
                                                                                      : nullptr);
}

// Counts again through the timer, so the tree changes about a second after the click. Another
// click within that second restarts the interval and still leads to one count.
void TFrm_Main::Btn_RefreshClick()
{
    TimerWakeup->start();
}

// Gives the one-based position of a node among its siblings: the third reminder line has index 2
// and gives 3. The root is the first top-level item and gives 1, like its first child. A null node
// gives 0, a node outside a tree 1. The casts are needed because Qt's index methods take non-const
// pointers; the node is not changed.
int TFrm_Main::WakeupItemNumber(const QTreeWidgetItem* node)
{
    if (!node)
        return 0;
    if (const QTreeWidgetItem* parent = node->parent())
        return parent->indexOfChild(const_cast<QTreeWidgetItem*>(node)) + 1;
    if (const QTreeWidget* tree = node->treeWidget())
        return tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(node)) + 1;
    return 1;
}

// Opens the reminders at the current node. The failed node is ruled out before the rights test, so
// it gives no message at all; a line whose own count failed lacks the mark and does open the
// window.
void TFrm_Main::TV_MainWakeUpDblClick()
{
    const QTreeWidgetItem* node = TV_MainWakeUp->currentItem();
    // The node of a count that failed leads nowhere: 刷新 counts again.
    if (!node || node->data(0, WakeupFailedRole).toBool())
        return;
    // The same right as the command 工作提醒.
    const QAction* command = m_commands.value(FunctionWakeup);
    if (!command || !command->isEnabled()) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    // The work-reminders window at the node's reminder item.
    ShowWakeUp(WakeupItemNumber(node));
}

// Runs once, about a second after the start, and puts the company's name into the label that
// buildCompanyPanel left empty.
void TFrm_Main::Timer3Timer()
{
    Timer3->stop();
    Lab_companyName->setText(CompanyFullName);
}

// Goes through CommandClick with the system information function, so a double click on the name
// needs the same right as the menu entry.
void TFrm_Main::Lab_companyNameDblClick()
{
    CommandClick(5);
}

// close() leads to closeEvent, so leaving by the menu asks the same question as closing the window
// by its frame.
void TFrm_Main::bbExitClick()
{
    close();
}

void TFrm_Main::bbhelpClick()
{
    messageSink().openUrl(QUrl::fromLocalFile(AppPaths::inHome(QStringLiteral("Quillet.chm"))));
}

// Only starts the timer. The check itself runs from the event loop about 10 milliseconds later,
// after the click has been handled.
void TFrm_Main::bbNewVisionClick()
{
    TimerVesion->start();
}

// Stops the timer first, so one request means one check. Status 0 reports that the program is
// current and -1 that no version information could be had; for any other status this method shows
// nothing itself.
void TFrm_Main::TimerVesionTimer()
{
    TimerVesion->stop();
    const QString status = CheckNewVersionWithNotice();
    if (status == QLatin1String("0"))
        ShowMessageBox(QStringLiteral("您现在使用的软件已经是最新版本！"));
    else if (status == QLatin1String("-1"))
        ShowMessageBox(QStringLiteral("无法获取新版本信息，请确认您是否连接互联网！"));
}

void TFrm_Main::bbWebClick()
{
    messageSink().openUrl(
        QUrl(LinkSetting(QStringLiteral("website"), QStringLiteral("https://www.kelvora.com/"))));
}

void TFrm_Main::bbVideoClick()
{
    messageSink().openUrl(QUrl(
        LinkSetting(QStringLiteral("video"), QStringLiteral("https://www.kelvora.com/video.htm"))));
}

// The button opens no window. It tells the operator where in the ledger of instruments the trace
// information is found.
void TFrm_Main::bbTraceClick()
{
    ShowMessageBox(QStringLiteral("请在计量器具台账中点击左上角按钮“溯源信息”查看。"));
}

bool TFrm_Main::FormCloseQuery()
{
    return AskOkCancel(QStringLiteral("确实要退出吗？"));
}

// The question is skipped when the program is already ending, because ProgramEnding is tested
// first. If the operator declines, ignoring the event keeps the window open.
void TFrm_Main::closeEvent(QCloseEvent* event)
{
    // A window that ends the program (the server set-up) has said so already.
    if (!ProgramEnding(this) && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Handles the double click on the company's name and returns true, so the label does not get the
// event as well. Everything else goes on to the base class.
bool TFrm_Main::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Lab_companyName && event->type() == QEvent::MouseButtonDblClick) {
        Lab_companyNameDblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kelvora
