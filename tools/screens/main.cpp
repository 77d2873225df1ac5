// Makes the pictures of the program's main windows for docs/screens/: a
// fresh SQLite home with a generated register, the administrator logged in,
// then each window opened as its command opens it and grabbed once it has
// settled. Run by scripts/screenshots.sh under Xvfb at 1280 × 1024:
//   kelvora-screens OUTPUT_FOLDER
#include "bench/register_data.h"
#include "calibration/widgets/itemmeasurefrm.h"
#include "calibration/widgets/itemrepairfrm.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "calibration/widgets/measureplanfrm.h"
#include "calibration/widgets/measurestatsfrm.h"
#include "calibration/widgets/wakeupfrm.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/homesetup.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/recordpicker.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "register/widgets/filemanagefrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "shell/widgets/mainfrm.h"
#include "training/widgets/trainingplanfrm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

using namespace kelvora;

namespace {

// Set once in main, as an absolute path, before the first grab; settleAndGrab builds each file
// name from it.
QString g_output;
int g_failures = 0;

// Lets the window lay itself out and paint, then saves it.
void settleAndGrab(QWidget& window, const QString& name)
{
    QElapsedTimer timer;
    timer.start();
    // Events are pumped for the whole 800 ms instead of sleeping, since layout, timers and
    // painting run only while events are served. Each call returns early once nothing is pending,
    // and 50 ms caps a busy one.
    while (timer.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString path = QDir(g_output).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << Qt::endl;
        ++g_failures;
        return;
    }
    QTextStream(stdout) << path << Qt::endl;
}

// Every modal show: the window is shown, grabbed under the next name, and
// the next step (if any) runs inside it before it closes.
class GrabRunner : public ModalRunner
{
public:
    struct Shot
    {
        QString name;
        std::function<void(QDialog&)> inside; // opens the next window, or nothing
        std::function<void(QDialog&)> before = nullptr; // fills the window before the picture
    };
    // Shots are used first in, first out, one per dialog, so they must be queued before the
    // command that opens the dialogs and in the order in which those appear.
    void then(Shot shot) { m_shots.push_back(std::move(shot)); }

    int run(QDialog& dialog) override
    {
        // With no shot queued the dialog is rejected without being shown, so the command that
        // opened it gets its answer instead of waiting for a user.
        if (m_shots.empty()) {
            dialog.reject();
            return dialog.result();
        }
        // Copied and taken off the queue before any callback runs: inside may open another dialog,
        // which enters run() again and must find its own shot at the front.
        const Shot shot = m_shots.front();
        m_shots.erase(m_shots.begin());
        dialog.show();
        // before works on the shown window and ahead of the settling wait, so whatever it fills in
        // has time to be painted before the picture.
        if (shot.before)
            shot.before(dialog);
        settleAndGrab(dialog, shot.name);
        if (shot.inside)
            shot.inside(dialog);
        dialog.reject();
        return dialog.result();
    }

private:
    std::vector<Shot> m_shots;
};

// A message box answers Cancel without showing (none is expected).
class SilentMessages : public MessageSink
{
public:
    int messageBox(const QString& text, const QString&, int) override
    {
        QTextStream(stderr) << "message: " << text << Qt::endl;
        return 2;
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString saveFileName(const QString&, const QString&, const QString&, QString*) override
    {
        return {};
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    KelvoraApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: kelvora-screens OUTPUT_FOLDER" << Qt::endl;
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_output);

    // Declared before dm and so destroyed after it: the data module is gone before the temporary
    // folder is deleted.
    QTemporaryDir home;
    qputenv("KELVORA_HOME", home.path().toLocal8Bit());
    QString error;
    if (!PrepareHome(home.path(), QString(), QString(), {QStringLiteral("admin"), QStringLiteral("admin")},
                     &error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    setMessageSink(std::make_shared<SilentMessages>());
    // A fixed clock keeps the dates in the pictures the same from run to run. It is set before the
    // register is generated, which takes Clock::today().
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    TDM dm;
    bench::InsertInstruments(dm.ADOConnection(),
                             bench::GenerateInstruments(400, Clock::today(), 20260302));
    // A few documents under their categories.
    for (const auto& [category, title] :
         QList<QPair<QString, QString>>{{QStringLiteral("检定规程"), QStringLiteral("弹簧管式压力表检定规程")},
                                        {QStringLiteral("检定规程"), QStringLiteral("数字多用表校准规范")},
                                        {QStringLiteral("管理制度"), QStringLiteral("计量器具管理办法")},
                                        {QStringLiteral("记录表格"), QStringLiteral("检定原始记录表")}}) {
        // 检定规程 comes twice in the list; the count keeps its second pass from adding the category
        // again, while the document is added each time.
        if (!SelectValue(dm.ADOConnection(), QStringLiteral("select count(*) from 文档类别 where 文档类别 = ?"),
                         {category}).toInt())
            RunSql(dm.ADOConnection(), QStringLiteral("insert into 文档类别 (文档类别) values (?)"), {category});
        RunSql(dm.ADOConnection(),
               QStringLiteral("insert into 文档管理 (标题, 文档类别, 颁布日期, 颁布形式, 文档类型) "
                              "values (?, ?, ?, ?, ?)"),
               {title, category, QDate(2025, 6, 1), QStringLiteral("正式发布"), QStringLiteral("Word文档")});
    }
    CurrentOperator op;
    op.userName = QStringLiteral("admin");
    op.popedomName = QStringLiteral("系统管理员");
    op.measureWeekInt = 30;
    op.dataScope = QStringLiteral("(1=1)"); // every instrument
    SetCurrentOperator(op);

    auto runner = std::make_shared<GrabRunner>();
    setModalRunner(runner);

    {
        // The main window is not a modal dialog, so it is grabbed directly, and the block destroys
        // it before the commands below run.
        TFrm_Main main;
        main.resize(1280, 1024);
        main.show();
        settleAndGrab(main, QStringLiteral("main"));
    }

    runner->then({QStringLiteral("register"), nullptr});
    ShowItemMaster();

    // All three shots are queued before ShowItemMeasure: triggering bbAdd opens the picker from
    // within the list, and the record follows from the picker's OK. The static_casts rely on this
    // order, as a shot that met another dialog would cast it to the wrong class.
    runner->then({QStringLiteral("calibration-list"), [](QDialog& d) {
                      auto& list = static_cast<TFrm_ItemMeasure&>(d);
                      list.bbAdd->trigger();
                  }});
    runner->then({QStringLiteral("calibration-picker"), [](QDialog& d) {
                      auto& picker = static_cast<TFrm_PubCustomerSel&>(d);
                      for (int i = 0; i < 3; ++i) {
                          // The cursor moves on after each click, so the three clicks act on
                          // successive rows, not three times on the same one.
                          picker.RzBmpButton1Click();
                          picker.DBGridEh1->dataSet()->next();
                      }
                      picker.Btn_OKClick();
                  }});
    runner->then({QStringLiteral("calibration-record"), nullptr});
    ShowItemMeasure();

    runner->then({QStringLiteral("work-reminders"), nullptr});
    ShowWakeUp(1);

    runner->then({QStringLiteral("notices"), nullptr});
    ShowMeasureNotice();

    runner->then({QStringLiteral("repairs"), nullptr});
    ShowItemRepair();

    runner->then({QStringLiteral("annual-plan"), nullptr});
    ShowMeasurePlanNew();

    // The query is run in before, not in inside, so that its result is in the picture.
    runner->then({QStringLiteral("statistics-by-department"), nullptr, [](QDialog& d) {
                      static_cast<TFrm_ReportDeportItemCount&>(d).Btn_QueryClick();
                  }});
    ShowReportDepartItemCount();

    runner->then({QStringLiteral("training-plans"), nullptr});
    ShowTrainingPlan();

    runner->then({QStringLiteral("documents"), nullptr});
    ShowFileManage();

    return g_failures == 0 ? 0 : 1;
}
