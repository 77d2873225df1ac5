/*
 * Opens windows of the framework one by one and checks, while each is up, that it fits the screen
 * with its texts whole. A table pairs each window's name with a call that shows it modally. Before
 * each call the loop hands the runner a handler, which measures the dialog and rejects it so that
 * the call returns. The fixture keeps the program's terminate hook from acting during the run and
 * puts it back afterwards.
 */
#include "core/sqlutil.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/dialogbases.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"
#include "core/widgets/netdbsetfrm.h"
#include "core/widgets/progfrm.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/treepickers.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kelvora;

// The windows of the framework on the smallest screen the program accepts.
class CoreWindowSizes : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        terminate = TFrm_NetDBSet::applicationTerminate();
        // The hook is shared by the whole process, so the old one is kept for TearDown.
        TFrm_NetDBSet::applicationTerminate() = [] {};
    }
    void TearDown() override
    {
        TFrm_NetDBSet::applicationTerminate() = terminate;
        test::WindowTest::TearDown();
    }
    std::function<void()> terminate;
};

// The sizes do not depend on the database kind.
INSTANTIATE_TEST_SUITE_P(Kinds, CoreWindowSizes, ::testing::Values(pSQLite), test::KindName);

TEST_P(CoreWindowSizes, EveryWindowFitsWithItsTextsWhole)
{
    struct Case
    {
        const char* name;
        std::function<void()> open; // shows the window modally
        bool maximised = false;
    };
    const QList<Case> cases = {
        {"server set-up", [] { ShowNetDBSet(); }},
        {"numbering", [] { ShowAutoIDSet(); }},
        {"input method", [] { ShowIMESet(); }},
        {"lookup picker",
         [] {
             QString result;
             QStringList values{""};
             PickFromSql("select 项目名称, 内容 from 数据字典表", {}, "内容", {"内容"}, result,
                         values);
         }},
        {"department picker",
         [] {
             QString result;
             QStringList values;
             PickDepartment(values, result);
         }},
        {"class picker",
         [] {
             QString result;
             QStringList values;
             PickItemClass(values, result);
         }},
        {"picture", [] { ShowPictureLarge(QImage(1600, 1200, QImage::Format_RGB32)); }},
        {"please wait", [] { ShowTemplateCopyProgress(); }},
        {"list base",
         [] {
             // The window works on this data set by pointer, so it is declared outside the call
             // and outlives the modal window.
             DataSet ds;
             ShowListWindow<TFrm_BaseMaster>("计量器具", 2, 1, [&ds](TFrm_BaseMaster& w) {
                 ds.setCommandText("select * from 器具库");
                 ds.open();
                 w.FModuleName = "器具库";
                 w.bbCopyAdd->setVisible(true);
                 w.bbitemopation->setVisible(true);
                 w.SetMainDataSet(&ds);
             });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList problems;
        // Without this flag a window that never opened would pass, as its problem list stays
        // empty.
        bool shown = false;
        // Set before open(), which blocks until the dialog is closed; reject() is what lets the
        // loop go on.
        runner->then([&](QDialog& d) {
            shown = true;
            problems = test::ScreenFitProblems(&d, c.maximised);
            d.reject();
        });
        c.open();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    }
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}
