#include "core/apppaths.h"
#include "core/currentoperator.h"
#include "core/rights.h"
#include "core/datamodule.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/validdate.h"
#include "core/widgets/basemaster.h"
#include "core/widgets/gridtoolfrms.h"
#include "core/widgets/modal.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/treepickers.h"
#include "register/itemmaster.h"
#include "register/mastertree.h"
#include "register/widgets/itemmasteredit.h"
#include "register/widgets/batcheditotherfrm.h"
#include "register/widgets/itemmasterfrm.h"
#include "register/widgets/getexcelfrm.h"
#include "register/workbook.h"
#include "core/gridexport.h"
#include "core/richtext.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/reportview.h"
#include "tests/support/pdftext.h"
#include "tests/support/screenfit.h"
#include "tests/support/windowtest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include "core/widgets/reportview.h"
#include <QPrinter>
#include <QRadioButton>
#include <QSqlField>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <QThread>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

TEST(ItemMasterRules, StateTabsAndMoreStateCaptions)
{
    EXPECT_TRUE(ItemStateTabFilter("所有信息").isEmpty());
    const auto row = [](const QVariant& state) {
        return [state](const QString& name) { return name == "状态" ? state : QVariant(); };
    };
    // "<未指定>" finds an empty state, NULL or ''.
    const DataFilter unassigned = ItemStateTabFilter("<未指定>");
    EXPECT_TRUE(unassigned.matches(row(QVariant())));
    EXPECT_TRUE(unassigned.matches(row(QString(""))));
    EXPECT_FALSE(unassigned.matches(row(QString("在用"))));
    EXPECT_TRUE(ItemStateTabFilter("在用").matches(row(QString("在用"))));
    EXPECT_FALSE(ItemStateTabFilter("在用").matches(row(QString("封存"))));
    EXPECT_EQ(WorkflowStateOfCaption("待检(3)"), "待检");
    EXPECT_EQ(WorkflowStateOfCaption("修后待检"), "修后待检");
}

// Five instruments: A1 (在用, on loan, with a photo and a row in every
// related table), A2 (state ''), A3 (state NULL), all three 正常; A4 封存
// 待检; A5 在用 正在修理. Departments 总部 D1| (A1, A2) and 仓库 D3|.
class ItemMasterListTest : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) "
                     "values (1, 0, '总部', 'D1', 'D1|'), (3, 0, '仓库', 'D3', 'D3|')");
        const struct
        {
            const char *number, *name, *state, *workflow, *depart;
        } items[] = {
            {"A1", "压力表", "在用", "正常", "D1|"},    {"A2", "温度计", "", "正常", "D1|"},
            {"A3", "游标卡尺", nullptr, "正常", "D3|"}, {"A4", "千分尺", "封存", "待检", "D3|"},
            {"A5", "天平", "在用", "正在修理", "D3|"},
        };
        for (const auto& i : items)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 状态, 维修检定状态, "
                   "使用部门层次编号, 确认间隔, 检定周期值, 检定周期单位, 检定日期) values "
                   "(?, ?, '', ?, ?, ?, '有效期管理', '12', '月', ?)",
                   {i.number, i.name, i.state ? QVariant(QString(i.state)) : QVariant(), i.workflow,
                    i.depart, QDateTime(QDate(2024, 1, 15), QTime(0, 0))});
        RunSql(db(),
               "update 器具库 set 是否借出 = ?, 借用人员 = 'X', 图片 = ? where 计量器具编号 = 'A1'",
               {true, QByteArray("\xff\xd8photo", 7)});
        for (const QString table :
             {"修理库", "器具借用", "器具检定", "检定周期修改记录", "状态管理"})
            for (const char* number : {"A1", "A2"})
                RunSql(db(), "insert into " + table + " (计量器具编号) values (?)", {number});
        CurrentOperator op;
        op.userName = "admin";
        op.measurePopedomFlag = true;
        op.unItemTypeFlag = true;
        op.dataScope = op.itemTreeCreate = op.departTreeCreate = op.departTreeCode = WidestScope;
        SetCurrentOperator(op);
        DM->OpenDictionary();
    }
    void TearDown() override
    {
        if (DM)
            DM->Qry_FunctionLogin = {};
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    // The role 计量员, signed in, denied the register's operations of these
    // codes (",4," and the like).
    void denyRegisterCodes(const char* codes)
    {
        RunSql(db(), "delete from FunctionLogin");
        RunSql(db(), "insert into FunctionLogin (PopedomName, FunctionName, OperatingCode) values "
                     "('计量员', '计量器具总台账', ?)",
               {QString::fromLatin1(codes)});
        ASSERT_TRUE(DM->OpenFunctionLogin("计量员"));
    }
    void withList(const std::function<void(TFrm_ItemMaster&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_ItemMaster&>(d));
            d.reject();
        });
        ShowItemMaster();
        EXPECT_FALSE(runner->pending());
    }
    static QStringList numbers(const DataSet& ds)
    {
        QStringList list;
        for (int i = 1; i <= ds.recordCount(); ++i)
            list << ds.valueAt(i, "计量器具编号").toString();
        list.sort();
        return list;
    }
    // Ctrl+clicks the rows of the instruments in the grid.
    static void choose(TFrm_ItemMaster& w, const QStringList& chosen)
    {
        ASSERT_TRUE(test::chooseRows(w.DBGridEh1, w.ADS_ItemMaster, chosen));
    }
    int related(const QString& number)
    {
        int n = 0;
        for (const QString table :
             {"修理库", "器具借用", "器具检定", "检定周期修改记录", "状态管理"})
            n += committedCount("select count(*) from " + table + " where 计量器具编号 = ?",
                                {number});
        return n;
    }
    int registered(const QString& number)
    {
        return committedCount("select count(*) from 器具库 where 计量器具编号 = ?", {number});
    }
};

// The list opens on 正常 over its shown columns; the radios, the more-states
// menu, the state tabs, the department tree and the quick search narrow it,
// the tabs combining with the others.
TEST_P(ItemMasterListTest, StateTreeAndQuickSearchFiltersNarrowTheList)
{
    withList([this](TFrm_ItemMaster& w) {
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        DataSet& ds = w.ADS_ItemMaster;
        EXPECT_EQ(numbers(ds), (QStringList{"A1", "A2", "A3"}));
        EXPECT_FALSE(ds.hasField("图片")); // not shown, not read
        EXPECT_TRUE(ds.hasField("状态"));
        EXPECT_EQ(w.PageControl_Search->tabText(2), "使用部门");
        w.RG_State->button(0)->click(); // 全部
        EXPECT_EQ(numbers(ds), (QStringList{"A1", "A2", "A3", "A4", "A5"}));

        QAction* waiting = nullptr;
        for (QAction* a : w.PM_MoreState->actions())
            if (a->text() == "待检")
                waiting = a;
        ASSERT_NE(waiting, nullptr);
        waiting->trigger();
        EXPECT_EQ(numbers(ds), QStringList{"A4"});
        EXPECT_TRUE(waiting->isChecked());
        EXPECT_EQ(w.RG_State->checkedButton(), nullptr);
        w.RG_State->button(0)->click();
        EXPECT_FALSE(waiting->isChecked());

        auto tab = [&](const QString& caption) {
            for (int i = 0; i < w.TabSet_State->count(); ++i)
                if (w.TabSet_State->tabText(i) == caption)
                    return w.TabSet_State->setCurrentIndex(i);
            ADD_FAILURE() << caption.toStdString();
        };
        tab("<未指定>");
        EXPECT_EQ(numbers(ds), (QStringList{"A2", "A3"}));
        tab("在用");
        EXPECT_EQ(numbers(ds), (QStringList{"A1", "A5"}));
        w.RzRadioButton2->setChecked(true);
        w.RzEdit1->setText("天");
        EXPECT_EQ(numbers(ds), QStringList{"A5"});
        w.RzEdit1->clear();
        const auto node = w.TV_Master->findItems("总部", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(node.size(), 1);
        w.TV_Master->setCurrentItem(node.first());
        w.TV_MasterClick();
        EXPECT_EQ(numbers(ds), QStringList{"A1"});
        // 显示全部 clears every filter and returns to "所有信息".
        triggerAction(w.bbRefresh);
        EXPECT_EQ(w.TabSet_State->currentIndex(), 0);
        EXPECT_EQ(numbers(ds), (QStringList{"A1", "A2", "A3", "A4", "A5"}));
    });
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
}

// A role denying 4 (修改器具), 5 (删除) and 12 (生成简码) sees none of them, in
// the tool bar or the context menu, and a double click opens no editor.
// A list read that fails because the server cannot be reached says so in
// the connection's words, not as an unknown failure; once the server takes
// connections again the same command reads the list.
TEST_P(ItemMasterListTest, AnUnreachableServerIsSaidInTheConnectionsWords)
{
    if (!isPostgres())
        GTEST_SKIP() << "a server connection is PostgreSQL's own";
    withList([this](TFrm_ItemMaster& w) {
        QSqlDatabase admin = test::PgAdminConnection(*pg);
        RunSql(admin, QStringLiteral("alter database %1 allow_connections false").arg(pgDatabase));
        const QVariant pid = SelectValue(db(), "select pg_backend_pid()");
        SelectValue(admin, "select pg_terminate_backend(?)", {pid});
        for (int i = 0; i < 100 && SelectValue(admin, "select count(*) from pg_stat_activity "
                                                       "where pid = ?",
                                               {pid})
                                           .toInt() > 0;
             ++i)
            QThread::msleep(20);
        messages->clear();
        w.RG_State->button(0)->click(); // 全部
        EXPECT_EQ(messages->texts(),
                  QStringList{"与数据库服务器的联接已中断，请检查网络和服务器后重试！"});
        RunSql(admin, QStringLiteral("alter database %1 allow_connections true").arg(pgDatabase));
        messages->clear();
        w.RG_State->button(0)->click();
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        EXPECT_EQ(numbers(w.ADS_ItemMaster), (QStringList{"A1", "A2", "A3", "A4", "A5"}));
    });
}

TEST_P(ItemMasterListTest, ADeniedOperationIsHiddenAndUnreachable)
{
    QSqlRecord right;
    right.append(QSqlField("FunctionName", QMetaType(QMetaType::QString)));
    right.append(QSqlField("OperatingCode", QMetaType(QMetaType::QString)));
    right.setValue(0, ItemMasterRightsFunction);
    right.setValue(1, QString(",4,5,12,"));
    QSqlRecord cycle = right;
    cycle.setValue(0, QString("检定周期修改记录"));
    cycle.setValue(1, QString(",13,"));
    DM->Qry_FunctionLogin.rows = {right, cycle};
    DM->Qry_FunctionLogin.active = true;
    withList([this](TFrm_ItemMaster& w) {
        for (QAction* a : {w.bbEdit, w.bbDel, w.bbPinyin})
            EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
        for (QAction* a : {w.bbAdd, w.bbCopyAdd, w.bbBatchDelete})
            EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
        EXPECT_TRUE(w.AdvPopupMenu1->actions().contains(w.bbDel));
        const QModelIndex index = w.DBGridEh1->model()->index(0, 0);
        QTest::mouseDClick(w.DBGridEh1->viewport(), Qt::LeftButton, Qt::NoModifier,
                           w.DBGridEh1->visualRect(index).center());
        w.GridDblClick();
        EXPECT_EQ(runner->shown(), 1); // the list alone
        // The cycle log page's 删除 is disabled, its 修改 and the status page's are not.
        EXPECT_FALSE(w.FLogActions.value(13)->isEnabled());
        EXPECT_TRUE(w.FLogActions.value(12)->isEnabled());
        EXPECT_TRUE(w.FLogActions.value(2)->isEnabled());
        EXPECT_TRUE(w.FLogActions.value(2)->isVisible());
        // The detail panel's photo buttons change the instrument: without
        // 修改器具 they are off, and their handlers refuse and store nothing.
        ASSERT_TRUE(triggerAction(w.bbitemopation));
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        EXPECT_TRUE(w.Btn_Enlarge->isEnabled());
        for (QPushButton* b : {w.Btn_ChoosePhoto, w.Btn_ClearPhoto, w.Btn_Camera})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        messages->clear();
        w.ChoosePhotoClick();
        w.ClearPhotoClick();
        EXPECT_EQ(messages->texts(), QStringList({NoPermissionText(), NoPermissionText()}));
    });
    EXPECT_EQ(committedValue("select 图片 from 器具库 where 计量器具编号 = 'A1'").toByteArray(),
              QByteArray("\xff\xd8photo", 7));
}

// The two register reports print the company and every row the list
// shows, as it shows them; the preview's PDF reads back with pdftotext. A
// template the operator edited wins and may name columns the list does not
// hold; "-设计" opens the operator's copy.
TEST_P(ItemMasterListTest, LedgerReportsPrintTheCompanyAndTheRowsShown)
{
    PreviewCompanyName() = [] { return QStringLiteral("东方仪表有限公司"); };
    RunSql(db(), "update 器具库 set 规格型号 = '0-1.6MPa', 使用部门 = '总部', 备注4 = '年检' "
                 "where 计量器具编号 = 'A1'");
    const QString pdf = home->file("台账.pdf");
    messages->answerText(pdf);
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMaster&>(d);
        w.RG_State->button(0)->click(); // 全部: five instruments
        ASSERT_TRUE(triggerAction(w.bbLedgerShort));
        // 正常 only: the report follows the list.
        w.RG_State->button(1)->click();
        QString error;
        const ReportTemplate narrow = w.LedgerReport("台账报表1", &error);
        ASSERT_TRUE(narrow.isValid()) << error.toStdString();
        EXPECT_EQ(narrow.BandRowCount("detail"), 3);
        const QString narrowPdf = home->file("台账1.pdf");
        ASSERT_TRUE(narrow.WritePdf(narrowPdf));
        const QString text = test::PdfText(narrowPdf);
        for (const char* expected : {"东方仪表有限公司", "A1", "A2", "A3", "压力表", "游标卡尺"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
        EXPECT_FALSE(text.contains("A4"));

        // The operator's edited copy, naming a column the list does not read.
        QDir().mkpath(AppPaths::reportDir());
        QFile edited(ReportTemplate::LocalPath("台账报表1"));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
        edited.write("<p>{{memo_company}}</p><!--band:detail-->[{{计量器具编号}}:{{备注4}}:"
                     "{{检定日期}}]<!--/band:detail-->");
        edited.close();
        const ReportTemplate own = w.LedgerReport("台账报表1");
        ASSERT_TRUE(own.isValid());
        EXPECT_TRUE(own.Html().contains("[A1:年检:2024-01-15]"));
        EXPECT_TRUE(own.Html().contains("[A2::2024-01-15]"));

        ASSERT_TRUE(triggerAction(w.bbLedgerShortEdit));
        ASSERT_EQ(messages->openedUrls().size(), 1);
        EXPECT_EQ(messages->openedUrls()[0],
                  QUrl::fromLocalFile(ReportTemplate::LocalPath("台账报表")));
        d.reject();
    });
    bool previewed = false;
    runner->then([&](QDialog& d) {
        auto* preview = qobject_cast<TFrm_ReportPreview*>(&d);
        ASSERT_NE(preview, nullptr);
        previewed = true;
        EXPECT_EQ(preview->Printer->pageLayout().orientation(), QPageLayout::Landscape);
        QAction* save = d.findChild<QAction*>("bbSavePdf");
        ASSERT_NE(save, nullptr);
        save->trigger();
        d.reject();
    });
    ShowItemMaster();
    PreviewCompanyName() = nullptr;
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    const QString text = test::PdfText(pdf);
    for (const char* expected : {"东方仪表有限公司", "计量器具台账", "A1", "A2", "A3", "A4", "A5",
                                 "压力表", "温度计", "游标卡尺", "千分尺", "天平", "0-1.6MPa",
                                 "总部", "2024-01-15", "共 5 台件"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

// Both register reports print every column title whole on one line, the
// short ones in narrow columns (检定结果, 准确度等级) too.
TEST_P(ItemMasterListTest, LedgerReportsKeepEachColumnTitleOnOneLine)
{
    const struct
    {
        const char* command;
        QStringList titles;
    } cases[] = {
        {"bbLedgerShort",
         {"序号", "器具编号", "器具名称", "规格型号", "测量范围", "准确度等级", "出厂编号", "制造厂家",
          "使用部门", "检定周期", "检定日期", "有效日期", "检定结果", "状态"}},
        {"bbLedgerShort1",
         {"序号", "器具编号", "器具名称", "规格型号", "使用部门", "检定周期", "检定日期", "有效日期",
          "状态"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const QString pdf = home->file(QString(c.command) + ".pdf");
        messages->answerText(pdf);
        runner->then([&](QDialog& d) {
            auto* action = d.findChild<QAction*>(c.command);
            ASSERT_NE(action, nullptr);
            ASSERT_TRUE(triggerAction(action));
            d.reject();
        });
        runner->then([](QDialog& preview) {
            preview.findChild<QAction*>("bbSavePdf")->trigger();
            preview.reject();
        });
        ShowItemMaster();
        EXPECT_FALSE(runner->pending());
        QStringList words;
        for (const test::PdfWord& word : test::PdfWords(pdf))
            if (word.page == 1)
                words << word.text;
        for (const QString& title : c.titles)
            EXPECT_TRUE(words.contains(title)) << title.toStdString() << " in "
                                               << words.join(' ').toStdString();
    }
}

// The preview lays the ledger out as its PDF does: a name that just fits
// its column stands on one line both on the preview's printer (打印 with
// the print dialog's 打印) and in 导出PDF.
TEST_P(ItemMasterListTest, LedgerPreviewBreaksLinesAsItsPdf)
{
    RunSql(db(), "update 器具库 set 计量器具名称 = '<b>加粗</b>压力表' where 计量器具编号 = 'A1'");
    const QString printed = home->file("打印.pdf"), saved = home->file("导出.pdf");
    runner->then([](QDialog& d) {
        ASSERT_TRUE(triggerAction(d.findChild<QAction*>("bbLedgerShort")));
        d.reject();
    });
    runner->then([&](QDialog& d) {
        auto* preview = qobject_cast<TFrm_ReportPreview*>(&d);
        ASSERT_NE(preview, nullptr);
        preview->Printer->setOutputFileName(printed);
        runner->then([](QDialog& print) { print.done(QDialog::Accepted); });
        ASSERT_TRUE(triggerAction(preview->bbPrint));
        messages->answerText(saved);
        ASSERT_TRUE(triggerAction(preview->bbSavePdf));
        d.reject();
    });
    ShowItemMaster();
    EXPECT_FALSE(runner->pending());
    EXPECT_TRUE(messages->entries().isEmpty()) << messages->texts().join("|").toStdString();
    for (const QString& pdf : {printed, saved}) {
        SCOPED_TRACE(pdf.toStdString());
        QStringList words;
        for (const test::PdfWord& word : test::PdfWords(pdf))
            words << word.text;
        EXPECT_TRUE(words.contains("<b>加粗</b>压力表")) << words.join(' ').toStdString();
    }
}

// "打印当前明细数据" prints the status log's rows with the columns the field
// table marks for printing; an empty page has nothing to print.
TEST_P(ItemMasterListTest, StatusLogRowsPrintAsATable)
{
    RunSql(db(), "insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作原因) "
                 "values ('A1', '在用', '封存', '长期不用')");
    RunSql(db(), "update 字段表 set 是否打印 = ? where 表名 = '状态管理' and 列名 = '操作原因'",
           {false});
    const QString pdf = home->file("状态.pdf");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_ItemMaster&>(d);
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A3"));
        triggerAction(w.bbitemopation);
        w.PageControl_Detail->setCurrentIndex(4);
        auto* rows = w.findChild<QAction*>("act_Detail3_PrintRows");
        ASSERT_NE(rows, nullptr);
        rows->trigger(); // A3 has no status rows
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        ASSERT_EQ(w.ADS_Detail[3]->recordCount(), 2);
        rows->trigger();
        d.reject();
    });
    runner->then([&](QDialog& d) {
        auto* preview = qobject_cast<TFrm_PubPreviewEh*>(&d);
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->FLayout);
        EXPECT_EQ(preview->FTitle, "状态修改记录");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        preview->FLayout->print(printer);
        d.reject();
    });
    ShowItemMaster();
    EXPECT_FALSE(runner->pending());
    EXPECT_EQ(messages->texts(), QStringList{"数据为空，不能打印"});
    const QString text = test::PdfText(pdf);
    for (const char* expected : {"状态修改记录", "计量器具编号", "改前状态", "在用", "封存", "A1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains("操作原因"));
    EXPECT_FALSE(text.contains("长期不用"));
}

// A missing template is reported with the list's own text, and nothing opens.
TEST_P(ItemMasterListTest, LedgerReportWithoutTemplateSaysSo)
{
    withList([this](TFrm_ItemMaster& w) {
        QString error;
        EXPECT_FALSE(w.LedgerReport("没有这个模板", &error).isValid());
        EXPECT_TRUE(error.contains("没有这个模板.htm"));
        w.LedgerPreviewClick("没有这个模板");
        w.LedgerDesignClick("没有这个模板");
    });
    EXPECT_EQ(messages->texts(),
              QStringList({"生成台账数据发生异常，请稍后重试！", "生成台账数据发生异常，请稍后重试！"}));
    EXPECT_TRUE(messages->openedUrls().isEmpty());
}

// Batch delete removes every chosen instrument with its related rows in one
// transaction, or none of them when one part fails; the grid then shows
// the database again.
TEST_P(ItemMasterListTest, BatchDeleteIsAllOrNothing)
{
    RunSql(db(), "drop table 状态管理"); // the related delete fails on its last table
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        messages->answer(mb::IdYes);
        messages->answer(mb::IdOk);
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(messages->texts().value(2), "删除操作发生异常错误，请重新启动软件后重试！");
        EXPECT_EQ(numbers(w.ADS_ItemMaster), (QStringList{"A1", "A2", "A3"}));
        EXPECT_FALSE(Transactions::inTransaction(db()));
    });
    EXPECT_EQ(registered("A1") + registered("A2"), 2);
    EXPECT_EQ(committedCount("select count(*) from 修理库"), 2);
}

// The list's other batch change opens its window over the chosen rows: a
// state change of two instruments commits a status-log row for each, and
// the selection is cleared afterwards.
TEST_P(ItemMasterListTest, BatchEditOtherChangesTheChosenStates)
{
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        runner->then([this](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            // The window fits the smallest screen.
            EXPECT_LE(b.sizeHint().width(), 1024);
            EXPECT_LE(b.sizeHint().height(), 768);
            if (qEnvironmentVariableIsSet("KELVORA_SHOT"))
                b.grab().save(qEnvironmentVariable("KELVORA_SHOT"));
            clickButton(b.Radios[7]);
            if (b.CB_State->findText("封存") < 0)
                b.CB_State->addItem("封存");
            b.CB_State->setCurrentIndex(b.CB_State->findText("封存"));
            Q_EMIT b.CB_State->activated(b.CB_State->currentIndex());
            messages->answer(mb::IdOk);
            messages->answer(mb::IdOk);
            b.OkClick();
            EXPECT_EQ(messages->texts().value(1), "批量修改成功！");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
        EXPECT_TRUE(w.DBGridEh1->selectedRecNos().isEmpty());
    });
    EXPECT_EQ(committedCount("select count(*) from 状态管理 where 操作类别 = '批量修改' and "
                             "改后状态 = '封存'"),
              2);
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 状态 = '封存'"), 3);
}

// 批量修改 of a department column writes the department whole: its path
// (offered by path, as two departments may share a name), code and level
// code; of a person column the person's number with the name. Every row
// the list shows is written, also one another program changed meanwhile.
TEST_P(ItemMasterListTest, BatchEditOfACopyColumnWritesItWhole)
{
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
                 "(5, 0, '生产部', 'D5', 'D5|'), (6, 5, '一车间', 'D6', 'D5|D6|'), "
                 "(7, 0, '质检部', 'D7', 'D7|'), (8, 7, '一车间', 'D8', 'D7|D8|')");
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名) values ('P1', '赵六'), ('P9', '王五')");
    RunSql(db(), "update 器具库 set 借用人员 = '王五', 借用人员编号 = 'P9', 借用部门 = '仓库', "
                 "借用部门编号 = 'D3', 借用部门层次编号 = 'D3|' where 计量器具编号 = 'A1'");
    const auto batchEdit = [this](TFrm_ItemMaster& w, const QString& caption, const QString& value) {
        runner->then([&](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditForEh&>(d);
            ASSERT_TRUE(test::chooseFromList(b.CB_Caption, caption));
            ASSERT_TRUE(b.inputs.CBB_List->isVisibleTo(&b));
            ASSERT_TRUE(test::chooseFromList(b.inputs.CBB_List, value));
            messages->answer(mb::IdOk);
            EXPECT_TRUE(clickButton(b.Btn_OK));
            EXPECT_TRUE(clickButton(b.Btn_Cancel));
        });
        triggerAction(w.bbBatchEdit);
    };
    withList([&](TFrm_ItemMaster& w) {
        ASSERT_EQ(numbers(w.ADS_ItemMaster), (QStringList{"A1", "A2", "A3"}));
        // Another program gives A2 a loan department meanwhile.
        RunSql(otherConnection(), "update 器具库 set 借用部门 = '仓库', 借用部门编号 = 'D3', "
                                  "借用部门层次编号 = 'D3|' where 计量器具编号 = 'A2'");
        runner->then([](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditForEh&>(d);
            ASSERT_TRUE(test::chooseFromList(b.CB_Caption, "借用部门"));
            QStringList offered;
            ASSERT_TRUE(test::chooseFromList(b.inputs.CBB_List, "生产部\\一车间", &offered));
            EXPECT_TRUE(offered.contains("生产部\\一车间"));
            EXPECT_TRUE(offered.contains("质检部\\一车间"));
            EXPECT_FALSE(offered.contains("一车间"));
            d.reject();
        });
        triggerAction(w.bbBatchEdit);
        messages->clear();
        batchEdit(w, "借用部门", "生产部\\一车间");
        batchEdit(w, "借用人员", "赵六");
        EXPECT_EQ(messages->texts().count("批量修改成功！"), 2)
            << messages->texts().join("|").toStdString();
    });
    for (const char* number : {"A1", "A2", "A3"}) {
        SCOPED_TRACE(number);
        const QList<QSqlRecord> rows =
            SelectRows(otherConnection(),
                       "select 借用部门, 借用部门编号, 借用部门层次编号, 借用人员, 借用人员编号 "
                       "from 器具库 where 计量器具编号 = ?",
                       {number});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(0).toString(), "生产部\\一车间");
        EXPECT_EQ(rows[0].value(1).toString(), "D6");
        EXPECT_EQ(rows[0].value(2).toString(), "D5|D6|");
        EXPECT_EQ(rows[0].value(3).toString(), "赵六");
        EXPECT_EQ(rows[0].value(4).toString(), "P1");
    }
    // The rows the list does not show are left alone.
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 借用部门编号 = 'D6'"), 3);
}

// 批量修改 of a person column to a name two persons share (P1 and P9 are
// both 王五) asks which one is meant: the chosen person's number goes with
// the name into every row shown, also into one another program changed
// meanwhile; a cancelled choice writes nothing.
TEST_P(ItemMasterListTest, BatchEditToASharedPersonNameAsksWhichOne)
{
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名) values ('P1', '王五'), ('P9', '王五'), "
                 "('P5', '赵六')");
    RunSql(db(), "update 器具库 set 借用人员 = '赵六', 借用人员编号 = 'P5'");
    for (const char* choice : {"", "P9"}) {
        SCOPED_TRACE(*choice ? choice : "cancelled");
        withList([&](TFrm_ItemMaster& w) {
            RunSql(otherConnection(), "update 器具库 set 借用人员 = '李四', 借用人员编号 = NULL "
                                      "where 计量器具编号 = 'A2'");
            int asked = 0;
            runner->then([&](QDialog& d) {
                auto& b = static_cast<TFrm_PubBatchEditForEh&>(d);
                ASSERT_TRUE(test::chooseFromList(b.CB_Caption, "借用人员"));
                ASSERT_TRUE(test::chooseFromList(b.inputs.CBB_List, "王五"));
                runner->then([&](QDialog& p) {
                    ++asked;
                    auto& picker = static_cast<TFrm_PubDicShow&>(p);
                    QStringList offered;
                    for (int no = 1; no <= picker.ADS_Select.recordCount(); ++no)
                        offered << picker.ADS_Select.valueAt(no, "人员编号").toString();
                    EXPECT_EQ(offered, (QStringList{"P1", "P9"}));
                    if (*choice) {
                        ASSERT_TRUE(picker.ADS_Select.locate("人员编号", choice));
                        ASSERT_TRUE(clickButton(picker.frame.Btn_OK));
                    } else {
                        ASSERT_TRUE(clickButton(picker.frame.Btn_Cancel));
                    }
                });
                messages->answer(mb::IdOk);
                EXPECT_TRUE(clickButton(b.Btn_OK));
                EXPECT_TRUE(clickButton(b.Btn_Cancel));
            });
            triggerAction(w.bbBatchEdit);
            EXPECT_EQ(asked, 1);
        });
        const int written = committedCount(
            "select count(*) from 器具库 where 借用人员 = '王五' and 借用人员编号 = 'P9'");
        EXPECT_EQ(written, *choice ? 3 : 0);
        if (!*choice) {
            EXPECT_EQ(committedValue("select 借用人员编号 from 器具库 where 计量器具编号 = 'A1'")
                          .toString(),
                      "P5");
        }
    }
}

// Rows a batch change moves out of the list's filter leave the list: on
// the state tab "<未指定>", A2 and A3 set to 在用 are gone from it and show
// under "在用".
TEST_P(ItemMasterListTest, RowsChangedOutOfTheStateTabLeaveIt)
{
    withList([this](TFrm_ItemMaster& w) {
        DataSet& ds = w.ADS_ItemMaster;
        auto tab = [&](const QString& caption) {
            for (int i = 0; i < w.TabSet_State->count(); ++i)
                if (w.TabSet_State->tabText(i) == caption)
                    return w.TabSet_State->setCurrentIndex(i);
            ADD_FAILURE() << caption.toStdString();
        };
        tab("<未指定>");
        ASSERT_EQ(numbers(ds), (QStringList{"A2", "A3"}));
        choose(w, {"A2", "A3"});
        runner->then([this](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            clickButton(b.Radios[7]);
            if (b.CB_State->findText("在用") < 0)
                b.CB_State->addItem("在用");
            b.CB_State->setCurrentIndex(b.CB_State->findText("在用"));
            Q_EMIT b.CB_State->activated(b.CB_State->currentIndex());
            messages->answer(mb::IdOk);
            messages->answer(mb::IdOk);
            b.OkClick();
            EXPECT_EQ(messages->texts().value(1), "批量修改成功！");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
        EXPECT_EQ(numbers(ds), QStringList());
        EXPECT_EQ(w.DBGridEh1->model()->rowCount(), 0);
        // The list shows the instruments in 正常 (A5 is under repair).
        tab("在用");
        EXPECT_EQ(numbers(ds), (QStringList{"A1", "A2", "A3"}));
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 状态 = '在用'"), 4);
}

TEST_P(ItemMasterListTest, BatchDeleteTakesTheRelatedRowsAlong)
{
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A3"});
        messages->answer(mb::IdYes);
        messages->answer(mb::IdOk);
        triggerAction(w.bbBatchDelete);
        EXPECT_EQ(messages->texts().last(), "删除成功！");
        EXPECT_EQ(numbers(w.ADS_ItemMaster), QStringList{"A2"});
        EXPECT_FALSE(Transactions::inTransaction(db()));
    });
    EXPECT_EQ(registered("A1") + registered("A3"), 0);
    EXPECT_EQ(related("A1"), 0);
    EXPECT_EQ(related("A2"), 5);
}

// A cancelled delete changes nothing and leaves no transaction open; with
// the second question cancelled only the register row goes.
TEST_P(ItemMasterListTest, CancelledDeletesLeaveNoTransactionOpen)
{
    withList([this](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        messages->answer(mb::IdCancel);
        triggerAction(w.bbDel);
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(registered("A1"), 1);
        messages->answer(mb::IdOk);
        messages->answer(mb::IdCancel);
        triggerAction(w.bbDel);
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_EQ(numbers(w.ADS_ItemMaster), (QStringList{"A2", "A3"}));
    });
    EXPECT_EQ(registered("A1"), 0);
    EXPECT_EQ(related("A1"), 5);
}

// Copy-add of an instrument on loan: a new number, 是否借出 false, the same
// borrower and photo, state 正常; an exhausted numbering changes nothing.
TEST_P(ItemMasterListTest, CopyAddResetsTheLoanAndKeepsTheRest)
{
    RunSql(db(), "update autoid set 当前编号 = 7, 总长度 = 4, 前置字符 = 'N', 后置字符 = '' "
                 "where 类型 = '器具编号'");
    withList([this](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(w.ADS_ItemMaster.text("计量器具编号"), "N0007");
        EXPECT_EQ(w.ADS_ItemMaster.recordCount(), 4);
        RunSql(db(), "update autoid set 当前编号 = 10000 where 类型 = '器具编号'");
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(messages->texts().value(0),
                  "您的器具自动编号设置已经超限，请在自动编号设置中重新设置！");
        EXPECT_EQ(w.ADS_ItemMaster.recordCount(), 4);
    });
    const QString where = " from 器具库 where 计量器具编号 = 'N0007'";
    EXPECT_FALSE(committedValue("select 是否借出" + where).toBool());
    EXPECT_EQ(committedValue("select 借用人员" + where).toString(), "X");
    EXPECT_EQ(committedValue("select 图片" + where).toByteArray(), QByteArray("\xff\xd8photo", 7));
    EXPECT_EQ(committedValue("select 计量器具名称" + where).toString(), "压力表");
    EXPECT_EQ(committedValue("select 维修检定状态" + where).toString(), "正常");
    EXPECT_EQ(registered("A1"), 1);
}

// 生成简码 fills every empty code of the list as filtered, whatever is
// chosen, and keeps a code already there; 批量计算有效日期 over several rows
// computes each managed row's valid-until date.
TEST_P(ItemMasterListTest, PinyinAndValidDatesOfTheChosenRows)
{
    RunSql(db(), "update 器具库 set 拼音简码 = ''");
    RunSql(db(), "update 器具库 set 拼音简码 = 'KEEP' where 计量器具编号 = 'A3'");
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1"});
        messages->answer(mb::IdYes);
        triggerAction(w.bbPinyin);
        EXPECT_EQ(messages->texts().last(), "批量生成简码成功！");
        // A4 (待检) is not in the list as it opens (正常): it keeps its empty code.
        EXPECT_EQ(committedValue("select 计量器具编号 from 器具库 where 拼音简码 = '' or 拼音简码 is null")
                      .toString(),
                  "A4");
        EXPECT_FALSE(committedValue("select 拼音简码 from 器具库 where 计量器具编号 = 'A2'")
                         .toString()
                         .isEmpty());
        EXPECT_EQ(committedValue("select 拼音简码 from 器具库 where 计量器具编号 = 'A3'").toString(),
                  "KEEP");
        choose(w, {"A1", "A2"});
        messages->answer(mb::IdYes);
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
    });
    // A one-time regime is left alone; a cycle value that is no whole number
    // fails the single-row computation.
    RunSql(db(), "update 器具库 set 确认间隔 = '一次性检定' where 计量器具编号 = 'A3'");
    RunSql(db(), "update 器具库 set 检定周期值 = 'x', 有效日期 = null where 计量器具编号 = 'A2'");
    messages->clear();
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A3", "A1"});
        messages->answer(mb::IdYes);
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
        w.DBGridEh1->clearSelection();
        choose(w, {"A2"});
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "计算发生错误，请重新启动软件后重新操作！");
        EXPECT_FALSE(Transactions::inTransaction(db()));
    });
    EXPECT_TRUE(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A2'").isNull());
    const QString sql = "select 拼音简码 from 器具库 where 计量器具编号 = ?";
    EXPECT_EQ(committedValue(sql, {"A1"}).toString(), "YLB");
    EXPECT_EQ(committedValue(sql, {"A2"}).toString(), "WDJ");
    EXPECT_EQ(committedValue(sql, {"A3"}).toString(), "KEEP");
    EXPECT_FALSE(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A1'").isNull());
    EXPECT_TRUE(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A3'").isNull());
}

// Whatever the editor saves is the list's row at once, 保存新增 included,
// and so is a new instrument saved and left with 关闭: the batch commands
// that follow compute from what is stored.
TEST_P(ItemMasterListTest, EditorSavesAreTheListsRows)
{
    RunSql(db(), "update 器具库 set 计量器具分类编号 = '01', 计量器具分类 = '压力'");
    withList([this](TFrm_ItemMaster& w) {
        DataSet& ds = w.ADS_ItemMaster;
        ASSERT_TRUE(ds.locate("计量器具编号", "A1"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
            EXPECT_EQ(e.Edt_ItemNo->text(), "A1");
            EXPECT_EQ(e.FDataSet->text("借用人员"), "X"); // read whole, not only the list's columns
            e.FDataSet->setValue("检定周期值", "6");
            clickButton(e.frame.Btn_SaveApp);
            EXPECT_EQ(e.FDataSet->state(), DataSet::Insert);
            EXPECT_EQ(e.windowTitle(), "增加计量器具");
            typeText(e.Edt_ItemNo, "N1");
            typeText(e.Edt_ItemName, "千分尺");
            e.FDataSet->setValue("计量器具分类编号", "01");
            e.FDataSet->setValue("计量器具分类", "压力");
            e.FDataSet->setValue("状态", "在用");
            e.FDataSet->setValue("检定周期值", "6");
            e.FDataSet->setValue("检定周期单位", "月");
            clickButton(e.frame.Btn_SaveApp);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
            e.FDataSet->cancel();
            e.Close();
        });
        triggerAction(w.bbEdit);
        EXPECT_TRUE(numbers(ds).contains("N1"));
        ASSERT_TRUE(ds.locate("计量器具编号", "A1"));
        EXPECT_EQ(ds.text("检定周期值"), "6");
        EXPECT_EQ(ds.value("有效日期"),
                  committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A1'")
                      .toDateTime());
        choose(w, {"A1"});
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
    });
    EXPECT_EQ(registered("N1"), 1);
    EXPECT_EQ(committedValue("select 检定周期值 from 器具库 where 计量器具编号 = 'A1'").toString(),
              "6");
    EXPECT_EQ(TBast::ToDate(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A1'")),
              CalcValidDate(6, "月", QDate(2024, 1, 15)));
}

// The editor moves through the list's rows in the list's order.
TEST_P(ItemMasterListTest, EditorMovesThroughTheListsRows)
{
    RunSql(db(), "update 器具库 set 计量器具分类编号 = '01', 计量器具分类 = '压力', 检定周期 = "
                 "'12/月', 有效日期 = ?",
           {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
    withList([this](TFrm_ItemMaster& w) {
        w.ADS_ItemMaster.first();
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
            EXPECT_EQ(e.Edt_ItemNo->text(), "A1");
            for (const char* next : {"A2", "A3"}) {
                clickButton(e.frame.TB_Next);
                EXPECT_EQ(e.Edt_ItemNo->text(), next) << messages->texts().join("|").toStdString();
            }
            EXPECT_FALSE(messages->texts().contains("已经是最后一条记录！"));
            clickButton(e.frame.TB_Next);
            EXPECT_TRUE(messages->texts().contains("已经是最后一条记录！"));
            clickButton(e.frame.TB_First);
            EXPECT_EQ(e.Edt_ItemNo->text(), "A1");
            EXPECT_EQ(e.FDataSet->text("借用人员"), "X");
            e.Close();
        });
        triggerAction(w.bbEdit);
    });
}

// The add editor's record buttons lead to stored instruments: only a role
// that may change them (修改器具, code 4) gets them.
TEST_P(ItemMasterListTest, TheAddEditorReachesStoredInstrumentsOnlyWithTheRightToEdit)
{
    const struct
    {
        const char* deny;
        bool reaches;
    } cases[] = {{",4,", false}, {",5,", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deny);
        ASSERT_NO_FATAL_FAILURE(denyRegisterCodes(c.deny));
        withList([&](TFrm_ItemMaster& w) {
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
                EXPECT_TRUE(e.IsNewRecord());
                for (QToolButton* b :
                     {e.frame.TB_First, e.frame.TB_Prior, e.frame.TB_Next, e.frame.TB_Last})
                    EXPECT_EQ(b->isVisible(), c.reaches) << b->objectName().toStdString();
                if (c.reaches) {
                    // Leaving the new record unsaved (否) shows the first stored one.
                    messages->answer(mb::IdNo);
                    clickButton(e.frame.TB_First);
                    EXPECT_FALSE(e.IsNewRecord());
                    EXPECT_FALSE(e.Edt_ItemNo->text().isEmpty());
                }
                e.Close();
            });
            triggerAction(w.bbAdd);
        });
    }
}

// "保存新增 F3" of the modify editor adds an instrument: a role denied
// 增加器具 (code 2) has neither the button nor its key.
TEST_P(ItemMasterListTest, TheModifyEditorAddsOnlyWithTheRightToAdd)
{
    const struct
    {
        const char* deny;
        bool adds;
    } cases[] = {{",2,", false}, {",5,", true}};
    RunSql(db(), "update 器具库 set 计量器具分类 = '压力', 计量器具分类编号 = '01', "
                 "计量器具分类层次编号 = '01|', 确认间隔 = '不需确认' where 计量器具编号 = 'A1'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deny);
        ASSERT_NO_FATAL_FAILURE(denyRegisterCodes(c.deny));
        withList([&](TFrm_ItemMaster& w) {
            ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
                EXPECT_FALSE(e.IsNewRecord());
                EXPECT_EQ(e.frame.Btn_SaveApp->isVisible(), c.adds);
                typeText(e.Edt_ItemName, "压力表改");
                test::pressKey(&e, Qt::Key_F3);
                // Saved and on to a new instrument, or left as it was.
                EXPECT_EQ(e.IsNewRecord(), c.adds) << messages->texts().join("|").toStdString();
                e.Close();
            });
            triggerAction(w.bbEdit);
        });
        EXPECT_EQ(committedValue("select 计量器具名称 from 器具库 where 计量器具编号 = 'A1'").toString(),
                  c.adds ? "压力表改" : "压力表");
        RunSql(db(), "update 器具库 set 计量器具名称 = '压力表' where 计量器具编号 = 'A1'");
    }
}

// Columns the list does not show (hidden by 界面调整) answer with their
// stored values: the advanced query's condition and sort, the grid search
// and the batch column edit.
TEST_P(ItemMasterListTest, ColumnsTheListDoesNotShowAnswerWithStoredValues)
{
    RunSql(db(), "update 字段表 set 是否显示 = 0 where 表名 = '器具库' and 列名 in ('备注1', "
                 "'使用人员')");
    RunSql(db(), "update 器具库 set 备注1 = '外借' where 计量器具编号 in ('A2', 'A3')");
    RunSql(db(), "update 器具库 set 使用人员 = 'x' where 计量器具编号 = 'A1'");
    const auto savedQuery = ListToolHooks().advancedQuery;
    DataFilter condition = DataFilter::compare("备注1", DataFilter::Op::Equal, "外借");
    QString sort = "使用人员 DESC";
    ListToolHooks().advancedQuery = [&](const QString&, const QString&) {
        return std::make_optional(std::make_pair(condition, sort));
    };
    withList([&](TFrm_ItemMaster& w) {
        DataSet& ds = w.ADS_ItemMaster;
        ASSERT_FALSE(ds.hasField("备注1"));
        ASSERT_FALSE(ds.hasField("使用人员"));
        ds.first();
        runner->then([](QDialog& d) {
            auto& f = static_cast<TFrm_PubLookUp9&>(d);
            f.CB_Caption->setCurrentIndex(f.CB_Field->findText("备注1"));
            f.inputs.Edt_Text->setText("外借");
            f.CB_Way->setCurrentIndex(0);
            clickButton(f.Btn_OK);
        });
        triggerAction(w.bblistfind);
        EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
        EXPECT_EQ(ds.text("备注1"), "外借");
        triggerAction(w.bbListFilter);
        EXPECT_EQ(numbers(ds), (QStringList{"A2", "A3"}));
        condition = DataFilter::compare("使用人员", DataFilter::Op::NotEqual, "x");
        sort = "备注1 DESC";
        triggerAction(w.bbListFilter);
        EXPECT_EQ(numbers(ds), (QStringList{"A2", "A3"}));
        condition = DataFilter();
        sort = "使用人员 DESC";
        triggerAction(w.bbRefresh);
        triggerAction(w.bbListFilter);
        ds.first();
        EXPECT_EQ(ds.text("计量器具编号"), "A1");
    });
    ListToolHooks().advancedQuery = savedQuery;
}

// 其他批量修改 from the list: the 检验规范 choice offers the norms; a cycle
// change without the date box recomputes the valid-until dates from the
// stored calibration dates and its log rows record the old and new ones.
TEST_P(ItemMasterListTest, BatchEditOtherPicksANormAndLogsRecomputedDates)
{
    RunSql(db(), "insert into 检验规范 (规范类型, 规范名称, 规范代号) values ('检定规程', "
                 "'压力表检定规程', 'JJG 52')");
    RunSql(db(), "update 器具库 set 有效日期 = ? where 计量器具编号 in ('A1', 'A2')",
           {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        runner->then([this](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            bool offered = false;
            runner->then([&](QDialog& picker) {
                offered = true;
                picker.reject();
            });
            clickButton(b.findChild<QToolButton*>("Btn_Pick6"));
            EXPECT_TRUE(offered);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("\n").toStdString();
            clickButton(b.Radios[8]);
            b.CB_Regime->setCurrentText("有效期管理");
            b.CB_CycleValue->setCurrentText("6");
            b.CB_CycleUnit->setCurrentText("月");
            b.CK_Dates->setChecked(false);
            messages->answer(mb::IdOk);
            b.OkClick();
            EXPECT_EQ(messages->texts().last(), "批量修改成功！");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
    });
    const QDate valid = CalcValidDate(6, "月", QDate(2024, 1, 15));
    const QList<QSqlRecord> log = SelectRows(
        otherConnection(), "select 原有效日期, 新有效日期 from 检定周期修改记录 where 新检定周期 = "
                           "'6/月'");
    ASSERT_EQ(log.size(), 2);
    for (const QSqlRecord& r : log) {
        EXPECT_EQ(TBast::ToDate(r.value(0)), QDate(2025, 1, 15));
        EXPECT_EQ(TBast::ToDate(r.value(1)), valid);
    }
    EXPECT_EQ(TBast::ToDate(committedValue("select 有效日期 from 器具库 where 计量器具编号 = 'A1'")),
              valid);
}

// The list keeps the order of the instrument numbers, whatever order the
// rows are stored in.
TEST_P(ItemMasterListTest, RowsFollowTheInstrumentNumbers)
{
    RunSql(db(), "update 器具库 set 计量器具编号 = 'A0' where 计量器具编号 = 'A3'");
    withList([](TFrm_ItemMaster& w) {
        QStringList order;
        for (int i = 1; i <= w.ADS_ItemMaster.recordCount(); ++i)
            order << w.ADS_ItemMaster.valueAt(i, "计量器具编号").toString();
        EXPECT_EQ(order, (QStringList{"A0", "A1", "A2"}));
    });
}

// At 1024 × 768 every tool of the log pages shows on their tool bars, none
// behind the overflow button; the exports and the queries are drop-downs.
TEST_P(ItemMasterListTest, DetailPageToolsFitTheNarrowestScreen)
{
    withList([](TFrm_ItemMaster& w) {
        w.resize(1024, 768);
        w.show();
        triggerAction(w.bbitemopation);
        for (int page : {4, 5}) {
            SCOPED_TRACE(page);
            w.PageControl_Detail->setCurrentIndex(page);
            auto* bar = w.findChild<QToolBar*>(QStringLiteral("Bar_Detail%1").arg(page - 1));
            ASSERT_NE(bar, nullptr);
            QCoreApplication::processEvents();
            if (page == 4 && qEnvironmentVariableIsSet("KELVORA_SHOT"))
                w.grab().save(qEnvironmentVariable("KELVORA_SHOT"));
            for (QAction* a : bar->actions()) {
                QWidget* button = bar->widgetForAction(a);
                EXPECT_TRUE(button && button->isVisible()) << a->text().toStdString();
            }
        }
        const int base = 11;
        EXPECT_EQ(w.FLogActions.value(base + 9)->text(), "导出到网页");
        EXPECT_NE(w.FLogActions.value(base + 9)->parent(), nullptr);
    });
}

// The detail panel follows the current instrument: its basic values, its
// related rows of the shown page, and "没有照片" for a photo that does not
// decode, never the previous instrument's picture.
TEST_P(ItemMasterListTest, DetailPanelFollowsTheCurrentInstrument)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    RunSql(db(), "update 器具库 set 规格型号 = 'M8', 图片 = ? where 计量器具编号 = 'A2'", {jpeg});
    withList([this, &picture](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A2"));
        triggerAction(w.bbitemopation);
        EXPECT_TRUE(w.Pan_Detail->isVisibleTo(&w));
        EXPECT_EQ(w.PageControl_Detail->currentIndex(), 0);
        const auto model = w.findChild<QLineEdit*>("规格型号");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->text(), "M8");
        EXPECT_FALSE(w.Image_Photo->pixmap().isNull());
        w.PageControl_Detail->setCurrentIndex(1);
        EXPECT_EQ(w.ADS_Detail[0]->recordCount(), 1);
        EXPECT_EQ(w.Lab_DetailHint->text(), "双击查看器具检定校准详细信息");
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        EXPECT_EQ(w.Image_Photo->text(), "没有照片"); // the stored bytes are no picture
        EXPECT_TRUE(w.Image_Photo->pixmap().isNull());
        EXPECT_EQ(w.ADS_Detail[0]->valueAt(1, "计量器具编号").toString(), "A1");
        {
            // A double click opens the history record's view.
            const auto saved = ListToolHooks().browseRecord;
            QString table;
            QVariant id;
            ListToolHooks().browseRecord = [&](const QString& t, const QVariant& key) {
                table = t;
                id = key;
                return true;
            };
            DBGridEh* grid = w.DBGrid_Detail[0];
            int column = 0;
            while (grid->isColumnHidden(column) && column + 1 < grid->model()->columnCount())
                ++column;
            const QRect cell = grid->visualRect(grid->model()->index(0, column));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            ListToolHooks().browseRecord = saved;
            EXPECT_EQ(table, "器具检定");
            EXPECT_EQ(id, w.ADS_Detail[0]->valueAt(1, "ID"));
        }
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A3"));
        EXPECT_EQ(w.ADS_Detail[0]->recordCount(), 0);
        EXPECT_EQ(test::ScreenFitProblems(&w, true), QStringList());
        // Deleting two status log rows of A1 at once.
        RunSql(db(), "insert into 状态管理 (计量器具编号) values ('A1')");
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        w.PageControl_Detail->setCurrentIndex(4);
        ASSERT_EQ(w.ADS_Detail[3]->recordCount(), 2);
        w.DBGrid_Detail[3]->selectAll();
        messages->answer(mb::IdOk);
        messages->answer(mb::IdYes);
        triggerAction(w.FLogActions.value(2));
        EXPECT_EQ(messages->texts().last(), "批量删除成功！");
        EXPECT_EQ(committedCount("select count(*) from 状态管理 where 计量器具编号 = 'A1'"), 0);
        // A chosen picture file is stored at once; 清除图片 asks, then clears.
        QTemporaryDir dir;
        const QString file = dir.filePath("p.jpg");
        ASSERT_TRUE(picture.save(file, "JPEG"));
        messages->answerText(file);
        clickButton(w.Btn_ChoosePhoto);
        EXPECT_FALSE(w.Image_Photo->pixmap().isNull());
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(committedValue("select 图片 from 器具库 where 计量器具编号 = 'A1'").toByteArray(),
                  stored.readAll()); // a JPEG file is stored unchanged
        messages->answer(mb::IdOk);
        clickButton(w.Btn_ClearPhoto);
        EXPECT_EQ(w.Image_Photo->text(), "没有照片");
        EXPECT_TRUE(committedValue("select 图片 from 器具库 where 计量器具编号 = 'A1'").isNull());
        w.CloseDetailClick();
        EXPECT_FALSE(w.Pan_Detail->isVisibleTo(&w));
    });
}

// ---- another operator writes between the list's read and the command ----------------

// A photo chosen or cleared for an instrument another operator deleted
// after the list read it is not stored: the operator reads the changed-row
// text, not a success, and no row is written.
TEST_P(ItemMasterListTest, APhotoForAnInstrumentDeletedMeanwhileIsSaidGone)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QTemporaryDir dir;
    const QString file = dir.filePath("p.jpg");
    ASSERT_TRUE(picture.save(file, "JPEG"));
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "选择图片" : "清除图片");
        RunSql(db(), "delete from 器具库 where 计量器具编号 = 'GONE'");
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 维修检定状态) values "
                     "('GONE', '卡尺', '正常')");
        messages->clear();
        withList([&](TFrm_ItemMaster& w) {
            ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "GONE"));
            triggerAction(w.bbitemopation);
            RunSql(otherConnection(), "delete from 器具库 where 计量器具编号 = 'GONE'");
            if (choose) {
                messages->answerText(file);
                ASSERT_TRUE(clickButton(w.Btn_ChoosePhoto));
            } else {
                messages->answer(mb::IdOk);
                ASSERT_TRUE(clickButton(w.Btn_ClearPhoto));
            }
            EXPECT_EQ(messages->texts().last(), "记录已被其他用户修改或删除，请刷新后重试。");
        });
        EXPECT_EQ(committedCount("select count(*) from 器具库 where 计量器具编号 = 'GONE'"), 0);
    }
}

// 其他批量修改 starts from the stored rows: a state another operator set
// after the list read it is what the change and its log start from; a row
// another operator deleted fails the whole batch and changes nothing.
TEST_P(ItemMasterListTest, BatchEditOtherStartsFromTheStoredStates)
{
    struct Case
    {
        const char* what;
        const char* other; // committed by another operator after the list read the rows
        bool saved;
    };
    const Case cases[] = {
        {"changed", "update 器具库 set 状态 = '封存' where 计量器具编号 = 'A1'", true},
        {"deleted", "delete from 器具库 where 计量器具编号 = 'A2'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql(db(), "delete from 状态管理");
        RunSql(db(), "update 器具库 set 状态 = '在用' where 计量器具编号 = 'A1'");
        messages->clear();
        withList([&](TFrm_ItemMaster& w) {
            choose(w, {"A1", "A2"});
            RunSql(otherConnection(), c.other);
            runner->then([&](QDialog& d) {
                auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
                clickButton(b.Radios[7]);
                b.CB_State->setCurrentIndex(b.CB_State->findText("在用"));
                Q_EMIT b.CB_State->activated(b.CB_State->currentIndex());
                messages->answer(mb::IdOk);
                messages->answer(mb::IdOk);
                b.OkClick();
                if (c.saved)
                    EXPECT_EQ(messages->texts().last(), "批量修改成功！");
                else
                    EXPECT_EQ(messages->texts().last(),
                              "记录已被其他用户修改或删除，请刷新后重试。");
                d.reject();
            });
            triggerAction(w.bbBatchEditOther);
            if (c.saved) {
                // The list shows what is stored.
                ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
                EXPECT_EQ(w.ADS_ItemMaster.text("状态"), "在用");
            }
        });
        const QString log = "select count(*) from 状态管理 where 计量器具编号 = ? and 改前状态 = ? "
                            "and 改后状态 = '在用' and 操作类别 = '批量修改'";
        if (c.saved) {
            EXPECT_EQ(committedValue("select 状态 from 器具库 where 计量器具编号 = 'A1'").toString(),
                      "在用");
            EXPECT_EQ(committedCount(log, {"A1", "封存"}), 1);
            EXPECT_EQ(committedCount(log, {"A2", ""}), 1);
        } else {
            EXPECT_EQ(committedCount("select count(*) from 状态管理"), 0);
            EXPECT_EQ(committedValue("select 状态 from 器具库 where 计量器具编号 = 'A1'").toString(),
                      "在用");
        }
    }
}

// 批量计算有效日期 computes from the stored cycle and calibration date,
// over several rows and over one; a row deleted meanwhile fails the batch.
TEST_P(ItemMasterListTest, BatchValidDatesComputeFromTheStoredCycle)
{
    const QString valid = "select 有效日期 from 器具库 where 计量器具编号 = ?";
    withList([&](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        RunSql(otherConnection(), "update 器具库 set 检定周期值 = '6' where 计量器具编号 = 'A1'");
        messages->answer(mb::IdYes);
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
        w.DBGridEh1->clearSelection();
        choose(w, {"A3"});
        RunSql(otherConnection(), "update 器具库 set 检定日期 = ? where 计量器具编号 = 'A3'",
               {QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
    });
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A1"})), CalcValidDate(6, "月", QDate(2024, 1, 15)));
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A2"})), CalcValidDate(12, "月", QDate(2024, 1, 15)));
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A3"})), CalcValidDate(12, "月", QDate(2025, 3, 1)));

    RunSql(db(), "update 器具库 set 有效日期 = null");
    messages->clear();
    withList([&](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        RunSql(otherConnection(), "delete from 器具库 where 计量器具编号 = 'A2'");
        messages->answer(mb::IdYes);
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "计算发生错误，请重新启动软件后重新操作！");
        EXPECT_FALSE(Transactions::inTransaction(db()));
    });
    EXPECT_TRUE(committedValue(valid, {"A1"}).isNull());
}

// A row an earlier import stored without a regime counts as 有效期管理: its
// valid-until date is computed from its cycle, alone or among others, and
// the regime itself is left as stored.
TEST_P(ItemMasterListTest, BatchValidDatesTakeNoRegimeAsValidUntilManagement)
{
    RunSql(db(), "update 器具库 set 确认间隔 = '', 有效日期 = null where 计量器具编号 in ('A1', 'A2')");
    RunSql(db(), "update 器具库 set 检定周期值 = '30', 检定周期单位 = '天' where 计量器具编号 = 'A2'");
    const QString valid = "select 有效日期 from 器具库 where 计量器具编号 = ?";
    withList([&](TFrm_ItemMaster& w) {
        choose(w, {"A1"});
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
        w.DBGridEh1->clearSelection();
        choose(w, {"A2", "A3"});
        messages->answer(mb::IdYes);
        triggerAction(w.Btn_BatchCount);
        EXPECT_EQ(messages->texts().last(), "有效期计算完成！");
    });
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A1"})), CalcValidDate(12, "月", QDate(2024, 1, 15)));
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A2"})), CalcValidDate(30, "天", QDate(2024, 1, 15)));
    EXPECT_EQ(committedValue("select 确认间隔 from 器具库 where 计量器具编号 = 'A2'").toString(), "");
}

// The batch cycle change without the date box logs the stored cycle as the
// one before and computes the valid-until date from the stored calibration
// date, after another operator changed the cycle and saved a calibration.
TEST_P(ItemMasterListTest, BatchCycleChangeStartsFromTheStoredCycleAndDate)
{
    withList([this](TFrm_ItemMaster& w) {
        choose(w, {"A1", "A2"});
        RunSql(otherConnection(),
               "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月', 检定日期 = ? where "
               "计量器具编号 = 'A1'",
               {QDateTime(QDate(2025, 3, 1), QTime(0, 0))});
        runner->then([this](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            clickButton(b.Radios[8]);
            b.CB_Regime->setCurrentText("有效期管理");
            b.CB_CycleValue->setCurrentText("24");
            b.CB_CycleUnit->setCurrentText("月");
            b.CK_Dates->setChecked(false);
            messages->answer(mb::IdOk);
            b.OkClick();
            EXPECT_EQ(messages->texts().last(), "批量修改成功！");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
    });
    const QString valid = "select 有效日期 from 器具库 where 计量器具编号 = ?";
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A1"})), CalcValidDate(24, "月", QDate(2025, 3, 1)));
    EXPECT_EQ(TBast::ToDate(committedValue(valid, {"A2"})), CalcValidDate(24, "月", QDate(2024, 1, 15)));
    EXPECT_EQ(committedValue("select 原检定周期值 from 检定周期修改记录 where 计量器具编号 = 'A1' "
                             "and 新检定周期 = '24/月'")
                  .toString(),
              "6");
    EXPECT_EQ(committedValue("select 原检定周期 from 检定周期修改记录 where 计量器具编号 = 'A1' "
                             "and 新检定周期 = '24/月'")
                  .toString(),
              "6/月");
}

// 复制增加 copies the stored row: a shown column and a hidden one another
// operator changed come across alike; a row deleted meanwhile is not copied.
TEST_P(ItemMasterListTest, CopyAddCopiesTheStoredRow)
{
    RunSql(db(), "update autoid set 当前编号 = 7, 总长度 = 4, 前置字符 = 'N', 后置字符 = '' "
                 "where 类型 = '器具编号'");
    withList([this](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        RunSql(otherConnection(), "update 器具库 set 计量器具名称 = '精密压力表', 借用人员 = 'Y' "
                                  "where 计量器具编号 = 'A1'");
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(w.ADS_ItemMaster.text("计量器具编号"), "N0007");
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A2"));
        RunSql(otherConnection(), "delete from 器具库 where 计量器具编号 = 'A2'");
        triggerAction(w.bbCopyAdd);
        EXPECT_EQ(messages->texts(), QStringList{"记录已被其他用户修改或删除，请刷新后重试。"});
        EXPECT_FALSE(Transactions::inTransaction(db()));
        EXPECT_FALSE(numbers(w.ADS_ItemMaster).contains("A2"));
    });
    const QString where = " from 器具库 where 计量器具编号 = 'N0007'";
    EXPECT_EQ(committedValue("select 计量器具名称" + where).toString(), "精密压力表");
    EXPECT_EQ(committedValue("select 借用人员" + where).toString(), "Y");
    EXPECT_EQ(committedCount("select count(*) from 器具库"), 5);
}

// The editor reopened on a row it read whole before starts from the stored
// row: another operator's cycle change shows, and the cycle log names it as
// the cycle before. A column the operator does not touch keeps what another
// operator stored while the editor was open.
TEST_P(ItemMasterListTest, EditorReopensOnTheStoredRow)
{
    RunSql(db(), "update 器具库 set 计量器具分类编号 = '01', 计量器具分类 = '压力', 检定周期 = "
                 "'12/月', 有效日期 = ?",
           {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
    withList([this](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        runner->then([](QDialog& d) { static_cast<TFrm_ItemMasterEdit&>(d).Close(); });
        triggerAction(w.bbEdit);
        RunSql(otherConnection(), "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月' where "
                                  "计量器具编号 = 'A1'");
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
            EXPECT_EQ(e.CB_CycleValue->currentText(), "6");
            RunSql(otherConnection(), "update 器具库 set 存放地点 = '二号库' where 计量器具编号 = 'A1'");
            e.CB_CycleValue->setCurrentIndex(e.CB_CycleValue->findText("3"));
            // On SQLite another program's write overtook the editor's read
            // snapshot: that is no busy database, the save begins afresh.
            clickButton(e.frame.Btn_OK);
            EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();
        });
        triggerAction(w.bbEdit);
    });
    const QString where = " from 器具库 where 计量器具编号 = 'A1'";
    EXPECT_EQ(committedValue("select 检定周期值" + where).toString(), "3");
    EXPECT_EQ(committedValue("select 存放地点" + where).toString(), "二号库");
    EXPECT_EQ(committedValue("select 原检定周期值 from 检定周期修改记录 where 计量器具编号 = 'A1' "
                             "and 新检定周期值 = '3'")
                  .toString(),
              "6");
}

// The out-of-use rule reads the workflow state as stored at the save:
// another operator put A1 on a notice while its editor was open, and 报废
// is refused with the stored state named; nothing is written.
TEST_P(ItemMasterListTest, OutOfUseIsRefusedByTheStoredWorkflowState)
{
    RunSql(db(), "update 器具库 set 计量器具分类编号 = '01', 计量器具分类 = '压力', 检定周期 = "
                 "'12/月', 有效日期 = ?",
           {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
    withList([this](TFrm_ItemMaster& w) {
        ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
            RunSql(otherConnection(),
                   "update 器具库 set 维修检定状态 = '待通知' where 计量器具编号 = 'A1'");
            ASSERT_TRUE(test::chooseFromList(e.CB_State, "报废"));
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts(),
                      QStringList{"此器具处于“待通知”,不能将器具置于“报废”状态"});
            EXPECT_TRUE(e.isVisible());
            e.Close();
        });
        triggerAction(w.bbEdit);
    });
    const QString where = " from 器具库 where 计量器具编号 = 'A1'";
    EXPECT_EQ(committedValue("select 状态" + where).toString(), "在用");
    EXPECT_EQ(committedValue("select 维修检定状态" + where).toString(), "待通知");
    EXPECT_EQ(committedCount("select count(*) from 状态管理 where 改后状态 = '报废'"), 0);
}

// The history shift and the change logs start from what the editor loaded:
// when another operator changed one of those values while the editor was
// open, a save that would shift or log from it is refused with the
// changed-row text and writes nothing; a change of any other column stays
// and the save goes through.
TEST_P(ItemMasterListTest, HistoryAndLogsStartOnlyFromTheStoredValues)
{
    struct Case
    {
        const char* name;
        const char* other; // committed on a second connection while the editor is open
        const char* box;   // the list the operator chooses from
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        {"a calibration finished elsewhere, result changed",
         "update 器具库 set 检定结果2 = 检定结果1, 检定结果1 = 检定结果, 检定结果 = '准用' "
         "where 计量器具编号 = 'A1'",
         "result", "不合格", true},
        {"the cycle changed elsewhere, cycle changed",
         "update 器具库 set 检定周期值 = '6', 检定周期 = '6/月' where 计量器具编号 = 'A1'",
         "cycle", "3", true},
        {"the state changed elsewhere, state changed",
         "update 器具库 set 状态 = '封存' where 计量器具编号 = 'A1'", "state", "禁用", true},
        {"the place changed elsewhere, result changed",
         "update 器具库 set 存放地点 = '二号库' where 计量器具编号 = 'A1'", "result", "不合格",
         false},
    };
    const QString where = " from 器具库 where 计量器具编号 = 'A1'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(db(), "update 器具库 set 计量器具分类编号 = '01', 计量器具分类 = '压力', 检定周期 = "
                     "'12/月', 检定周期值 = '12', 状态 = '在用', 存放地点 = NULL, 有效日期 = ?, "
                     "检定结果 = '合格', 检定结果1 = '旧', 检定结果2 = '更旧', 检定周期值1 = '24', "
                     "检定周期值2 = NULL",
               {QDateTime(QDate(2025, 1, 15), QTime(0, 0))});
        RunSql(db(), "delete from 状态管理");
        RunSql(db(), "delete from 检定周期修改记录");
        messages->clear();
        withList([&](TFrm_ItemMaster& w) {
            ASSERT_TRUE(w.ADS_ItemMaster.locate("计量器具编号", "A1"));
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
                RunSql(otherConnection(), c.other);
                const QString box = c.box;
                DbComboBox* list = box == "result" ? e.CB_Result
                                   : box == "cycle" ? e.CB_CycleValue
                                                    : e.CB_State;
                ASSERT_TRUE(test::chooseFromList(list, c.value));
                clickButton(e.frame.Btn_OK);
                if (c.refused) {
                    EXPECT_EQ(messages->texts(),
                              QStringList{"记录已被其他用户修改或删除，请刷新后重试。"});
                    e.Close();
                } else {
                    EXPECT_TRUE(messages->texts().isEmpty())
                        << messages->texts().join("|").toStdString();
                }
            });
            triggerAction(w.bbEdit);
        });
        const QString result = committedValue("select 检定结果" + where).toString();
        const QString first = committedValue("select 检定结果1" + where).toString();
        const QString second = committedValue("select 检定结果2" + where).toString();
        const int logs = committedCount("select count(*) from 状态管理") +
                         committedCount("select count(*) from 检定周期修改记录");
        if (QString(c.box) == "result" && !c.refused) {
            EXPECT_EQ(QStringList({result, first, second}), QStringList({"不合格", "合格", "旧"}));
            EXPECT_EQ(committedValue("select 存放地点" + where).toString(), "二号库");
            EXPECT_EQ(logs, 0);
            continue;
        }
        EXPECT_EQ(logs, 0);
        EXPECT_EQ(committedValue("select 检定周期值1" + where).toString(), "24");
        if (QString(c.box) == "result") {
            EXPECT_EQ(QStringList({result, first, second}), QStringList({"准用", "合格", "旧"}));
        } else {
            EXPECT_EQ(QStringList({result, first, second}), QStringList({"合格", "旧", "更旧"}));
            EXPECT_EQ(committedValue("select 检定周期值" + where).toString(),
                      QString(c.box) == "cycle" ? "6" : "12");
            EXPECT_EQ(committedValue("select 状态" + where).toString(),
                      QString(c.box) == "state" ? "封存" : "在用");
        }
    }
}

namespace {

// A sheet as a spreadsheet program holds it, saved again as xls: every cell
// a text, the columns from the given one on.
class SheetGrid : public GridSource
{
public:
    SheetGrid(const Worksheet& sheet, int firstColumn) : m_sheet(sheet), m_first(firstColumn) {}
    bool isOpen() const override { return true; }
    int columnCount() const override { return m_sheet.columnCount - m_first + 1; }
    GridColumn column(int c) const override
    {
        const QString title = m_sheet.cell(1, m_first + c);
        return {title, title, GridFieldKind::Text, true};
    }
    int rowCount() const override { return m_sheet.rowCount - 1; }
    QVariant cellValue(int row, int c) const override { return m_sheet.cell(row + 2, m_first + c); }
    bool hasFooter() const override { return false; }
    QVariant footerValue(int) const override { return {}; }

private:
    const Worksheet& m_sheet;
    int m_first;
};

} // namespace

// A list exported to xls opens in the import wizard as it is, and, edited
// in one value only and saved, comes back in with its serial column of row
// numbers in front: the rows hold the texts of the workbook, units and
// symbols outside GBK included.
TEST_P(ItemMasterListTest, AnExportedListImportsBackThroughTheWizard)
{
    RunSql(db(), "update 器具库 set 测量范围 = '0-10 m²', 规格型号 = 'Ø6 µm' where 计量器具编号 = 'A2'");
    QTemporaryDir dir;
    const QString file = dir.filePath("台帐.xls");
    withList([&](TFrm_ItemMaster& w) {
        messages->answerText(file);
        messages->answer(mb::IdNo); // not opened
        triggerAction(w.bbToExcelNew);
    });
    ASSERT_TRUE(QFile::exists(file)) << messages->texts().join("|").toStdString();
    const int rows = committedValue("select count(*) from 器具库").toInt();

    // The export itself opens in the wizard, its titles those of the list.
    messages->clear();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        messages->answerText(file);
        ASSERT_TRUE(test::clickButton(w.Btn_Select));
        EXPECT_EQ(w.Cmb_Sheet->count(), 1) << messages->texts().join("|").toStdString();
        ASSERT_TRUE(test::clickButton(w.Btn_Next));
        ASSERT_EQ(w.Pages->currentIndex(), 1) << messages->texts().join("|").toStdString();
        EXPECT_EQ(w.Grid->item(1, 1)->text(), "计量器具编号");
        d.reject();
    });
    ShowGetExcel();
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join("|").toStdString();

    // Edited and saved: one text changed, every column kept.
    const WorkbookResult exported = ReadWorkbookSheet(file, 0);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    int range = 0, number = 0;
    for (int c = 1; c <= exported.sheet.columnCount; ++c) {
        if (exported.sheet.cell(1, c) == "测量范围")
            range = c;
        if (exported.sheet.cell(1, c) == "计量器具编号")
            number = c;
    }
    ASSERT_EQ(exported.sheet.cell(1, 1), "序号");
    ASSERT_EQ(number, 2);
    ASSERT_GT(range, 0);
    Worksheet edited;
    for (int r = 1; r <= exported.sheet.rowCount; ++r) {
        QStringList cells;
        for (int c = 1; c <= exported.sheet.columnCount; ++c)
            cells << (r > 1 && c == range && exported.sheet.cell(r, number) == "A3" ? "0-3 m³"
                                                                                   : exported.sheet.cell(r, c));
        edited.appendRow(cells);
    }
    const QString editedFile = dir.filePath("台帐改.xls");
    ASSERT_TRUE(WriteGridFile(SheetGrid(edited, 1), "xls", editedFile));
    RunSql(db(), "update 器具库 set 测量范围 = '改过', 规格型号 = '改过'");

    messages->clear();
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_GetExcel&>(d);
        messages->answerText(editedFile);
        ASSERT_TRUE(test::clickButton(w.Btn_Select));
        ASSERT_TRUE(test::clickButton(w.Btn_Next));
        ASSERT_EQ(w.Pages->currentIndex(), 1) << messages->texts().join("|").toStdString();
        ASSERT_TRUE(test::clickButton(w.Btn_AutoMatch));
        EXPECT_EQ(w.Destination(1), "");
        EXPECT_EQ(w.Destination(2), "计量器具编号");
        ASSERT_TRUE(test::clickButton(w.Btn_Import));
    });
    ShowGetExcel();
    EXPECT_FALSE(runner->pending());
    const int shown = exported.sheet.rowCount - 1; // the rows the list showed
    EXPECT_EQ(messages->texts(),
              QStringList{QString("数据已经全部导入成功，共%1条数据（其中%1条更新了原有数据）").arg(shown)});
    EXPECT_EQ(committedValue("select 测量范围 from 器具库 where 计量器具编号 = 'A2'").toString(), "0-10 m²");
    EXPECT_EQ(committedValue("select 规格型号 from 器具库 where 计量器具编号 = 'A2'").toString(), "Ø6 µm");
    EXPECT_EQ(committedValue("select 测量范围 from 器具库 where 计量器具编号 = 'A3'").toString(), "0-3 m³");
    EXPECT_EQ(committedValue("select count(*) from 器具库").toInt(), rows);
}

KELVORA_DB_TEST_SUITE(ItemMasterListTest);

// A remark typed on 备注信息 is kept as the box's rich text; the list's cell
// and the text export show its text, never the markup. A stored remark that
// holds tag-like text is shown as it is: edited, its tags stay text;
// untouched, it is kept exactly. The description of a department, a rich
// text box too, shows its text as well.
TEST_P(ItemMasterListTest, RemarksShowTheirTextAndKeepTagLikeText)
{
    RunSql(db(), "update 器具库 set 备注2 = 'a<b>c', 备注3 = 'x<i>y&amp;' "
                 "where 计量器具编号 = 'A1'");
    QTemporaryDir dir;
    const QString exported = dir.filePath("list.txt");
    withList([&](TFrm_ItemMaster& w) {
        DataSet& ds = w.ADS_ItemMaster;
        ASSERT_TRUE(ds.locate("计量器具编号", "A1"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_ItemMasterEdit&>(d);
            auto* first = e.findChild<DbRichEdit*>("Memo_Remark1");
            auto* second = e.findChild<DbRichEdit*>("Memo_Remark2");
            auto* third = e.findChild<DbRichEdit*>("Memo_Remark3");
            ASSERT_TRUE(first && second && third);
            EXPECT_EQ(second->toPlainText(), "a<b>c");
            EXPECT_EQ(third->toPlainText(), "x<i>y&amp;");
            e.PageControl->setCurrentWidget(first->parentWidget());
            ASSERT_TRUE(typeText(first, "第三条备注"));
            second->setFocus();
            QTest::keyClick(second, Qt::Key_End, Qt::ControlModifier);
            QTest::sendKeyEvent(QTest::Click, second, Qt::Key_unknown, "d", Qt::NoModifier);
            ASSERT_TRUE(clickButton(e.frame.Btn_OK));
        });
        ASSERT_TRUE(triggerAction(w.bbEdit));
        ASSERT_TRUE(ds.locate("计量器具编号", "A1"));
        const QAbstractItemModel* model = w.DBGridEh1->model();
        const auto cell = [&](const QString& title) {
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->headerData(c, Qt::Horizontal).toString() == title)
                    return model->index(ds.recNo() - 1, c).data().toString();
            ADD_FAILURE() << "no column " << title.toStdString();
            return QString();
        };
        EXPECT_EQ(cell("备注1"), "第三条备注");
        EXPECT_EQ(cell("备注2"), "a<b>cd");
        EXPECT_EQ(cell("备注3"), "x<i>y&amp;");
        messages->answerText(exported);
        ASSERT_TRUE(triggerAction(w.bbToTxt));
    });
    const QString stored = committedValue("select 备注1 from 器具库 where 计量器具编号 = 'A1'").toString();
    EXPECT_TRUE(IsRichTextDocument(stored)) << stored.toStdString();
    EXPECT_EQ(PlainTextOf(stored), "第三条备注");
    EXPECT_EQ(PlainTextOf(committedValue("select 备注2 from 器具库 where 计量器具编号 = 'A1'")
                              .toString()),
              "a<b>cd");
    EXPECT_EQ(committedValue("select 备注3 from 器具库 where 计量器具编号 = 'A1'").toString(),
              "x<i>y&amp;");
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("第三条备注"));
    EXPECT_TRUE(text.contains("a<b>cd"));
    EXPECT_TRUE(text.contains("x<i>y&amp;"));
    EXPECT_FALSE(text.contains("DOCTYPE", Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains("<p"));
}

// ---- 其他批量修改 copies its pick as stored when confirmed ----------------------------

namespace {

// Confirms the node named so in a tree picker, or the row whose search
// column holds the text in a list picker, as the operator clicks it.
void PickNamed(QDialog& d, const QString& name)
{
    if (auto* tree = dynamic_cast<TFrm_TreePickBase*>(&d)) {
        const auto found = tree->TreeViewMain->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        tree->TreeViewMain->scrollToItem(found.first());
        QTest::mouseClick(tree->TreeViewMain->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->TreeViewMain->visualItemRect(found.first()).center());
        ASSERT_TRUE(clickButton(tree->frame.Btn_OK));
    } else if (auto* list = dynamic_cast<TFrm_PubDicShow*>(&d)) {
        int row = -1;
        for (int i = 1; i <= list->ADS_Select.recordCount() && row < 0; ++i)
            if (list->ADS_Select.valueAt(i, list->FSearchColumn).toString() == name)
                row = i - 1;
        ASSERT_GE(row, 0) << "the picker does not offer " << name.toStdString();
        DBGridEh* view = list->DBGridEh1;
        int column = 0;
        while (view->isColumnHidden(column) && column + 1 < view->model()->columnCount())
            ++column;
        const QModelIndex index = view->model()->index(row, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
        ASSERT_TRUE(clickButton(list->frame.Btn_OK));
    } else {
        ADD_FAILURE() << "not a picker";
        d.reject();
    }
}

QPushButton* ConfirmButton(QDialog& d)
{
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == "确定 F5")
            return b;
    return nullptr;
}

} // namespace

// Operator A picks a department, class or person in 其他批量修改; operator B
// renames it (rewriting every copy of it, as the tree window does) before A
// confirms: the chosen rows get the code with the name or path as stored
// when A confirms. A node or person B deleted meanwhile refuses the batch
// with the changed-row text and nothing is written.
TEST_P(ItemMasterListTest, BatchEditOtherCopiesThePickAsStoredAtConfirmation)
{
    RunSql(db(), "insert into 部门表 (sysid, parid, departname, departcode, 部门层次编号) values "
                 "(5, 0, '生产部', 'D5', 'D5|'), (6, 5, '一车间', 'D6', 'D5|D6|')");
    RunSql(db(), "insert into 器具分类 (sysid, parid, 分类名称, 分类编号, 计量器具分类层次编号) "
                 "values (11, 0, '压力', 'C1', 'C1|'), (12, 11, '压力表类', 'C2', 'C1|C2|')");
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P1', '赵六', "
                 "'检定人员'), ('P3', '孙八', '使用人员')");
    const auto renameNode = [this](MasterTree tree, int sysid, const QString& code,
                                   const QString& level, const QString& name) {
        const MasterTreeTable& t = TreeTableOf(tree);
        RunSql(otherConnection(),
               "update " + t.table + " set " + t.nameColumn + " = ? where sysid = ?", {name, sysid});
        RewriteTreeCopies(otherConnection(), tree, sysid, code, level);
    };
    using Columns = QList<QPair<QString, QString>>;
    struct Case
    {
        const char* what;
        int index; // the choice's radio button and picker
        QString pick;
        std::function<void()> other; // B's change between the pick and 确定
        Columns stored;              // empty: refused, nothing written
    };
    const Case cases[] = {
        {"使用部门 renamed", 4, "一车间",
         [&] { renameNode(MasterTree::Department, 6, "D6", "D5|D6|", "装配车间"); },
         {{"使用部门编号", "D6"}, {"使用部门", "生产部\\装配车间"}, {"使用部门层次编号", "D5|D6|"}}},
        {"请购部门 below a renamed parent", 1, "装配车间",
         [&] { renameNode(MasterTree::Department, 5, "D5", "D5|", "制造部"); },
         {{"请购部门编号", "D6"}, {"请购部门", "制造部\\装配车间"}}},
        {"器具分类 renamed", 0, "压力表类",
         [&] { renameNode(MasterTree::ItemClass, 12, "C2", "C1|C2|", "数字压力表类"); },
         {{"计量器具分类编号", "C2"}, {"计量器具分类", "压力\\数字压力表类"},
          {"计量器具分类层次编号", "C1|C2|"}}},
        {"检定员 renamed", 2, "赵六",
         [&] { RunSql(otherConnection(), "update 人员管理 set 姓名 = '赵六一' where 人员编号 = 'P1'"); },
         {{"检定员编号", "P1"}, {"检定员", "赵六一"}}},
        {"使用人员 deleted", 5, "孙八",
         [&] { RunSql(otherConnection(), "delete from 人员管理 where 人员编号 = 'P3'"); }, {}},
        {"使用部门 deleted", 4, "装配车间",
         [&] { RunSql(otherConnection(), "delete from 部门表 where sysid = 6"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages->clear();
        const int logRows = committedCount("select count(*) from 状态管理");
        // What the two rows hold before: a refused batch leaves it.
        QStringList before;
        const QString columns = c.stored.isEmpty() ? "使用人员编号, 使用部门编号" : "*";
        for (const QSqlRecord& r : SelectRows(otherConnection(),
                                              "select " + columns + " from 器具库 where 计量器具编号 "
                                              "in ('A1', 'A2') order by 计量器具编号"))
            for (int i = 0; i < r.count(); ++i)
                before << r.value(i).toString();
        withList([&](TFrm_ItemMaster& w) {
            choose(w, {"A1", "A2"});
            runner->then([&](QDialog& b) {
                runner->then([&](QDialog& picker) { PickNamed(picker, c.pick); });
                ASSERT_TRUE(clickButton(b.findChild<QToolButton*>(QString("Btn_Pick%1").arg(c.index))));
                EXPECT_FALSE(runner->pending());
                c.other();
                messages->answer(mb::IdOk);
                messages->answer(mb::IdOk);
                ASSERT_TRUE(clickButton(ConfirmButton(b)));
                EXPECT_EQ(messages->texts().value(0),
                          "批量修改后，数据将不能恢复，确实要进行批量修改操作吗？");
                EXPECT_EQ(messages->texts().value(1), c.stored.isEmpty()
                                                          ? "记录已被其他用户修改或删除，请刷新后重试。"
                                                          : "批量修改成功！");
                b.reject();
            });
            triggerAction(w.bbBatchEditOther);
        });
        for (const char* number : {"A1", "A2"})
            for (const auto& [column, value] : c.stored)
                EXPECT_EQ(committedValue("select " + column + " from 器具库 where 计量器具编号 = ?",
                                         {QString(number)})
                              .toString(),
                          value)
                    << number << " " << column.toStdString();
        if (c.stored.isEmpty()) {
            QStringList after;
            for (const QSqlRecord& r : SelectRows(otherConnection(),
                                                  "select " + columns + " from 器具库 where "
                                                  "计量器具编号 in ('A1', 'A2') order by 计量器具编号"))
                for (int i = 0; i < r.count(); ++i)
                    after << r.value(i).toString();
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(committedCount("select count(*) from 状态管理"), logRows);
    }
}

// A state change over thousands of chosen rows that one of them refuses
// (another operator put it on a notice meanwhile: waiting for calibration,
// it may not be scrapped) names that instrument, and no row is changed.
TEST_P(ItemMasterListTest, BatchStateRefusalOverThousandsOfRowsNamesTheInstrument)
{
    constexpr int kRows = 3000;
    RunSql(db(), "update 器具库 set 维修检定状态 = '正常'");
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        for (int i = 0; i < kRows; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 状态, 维修检定状态) "
                   "values (?, '压力表', '', '在用', ?)",
                   {QString("M%1").arg(i, 5, 10, QChar('0')), "正常"});
        part.commit();
    }
    withList([&](TFrm_ItemMaster& w) {
        triggerAction(w.bbselectall);
        ASSERT_GT(w.ADS_ItemMaster.recordCount(), kRows);
        ASSERT_EQ(w.DBGridEh1->selectedRecNos().size(), w.ADS_ItemMaster.recordCount());
        runner->then([&](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            ASSERT_TRUE(test::chooseFromList(b.CB_State, "报废"));
            EXPECT_TRUE(b.Radios[7]->isChecked());
            RunSql(otherConnection(),
                   "update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'M01777'");
            messages->clear();
            messages->answer(mb::IdOk);
            messages->answer(mb::IdOk);
            ASSERT_TRUE(clickButton(ConfirmButton(b)));
            EXPECT_EQ(messages->texts().value(1),
                      "计量器具编号：M01777，此器具处于“待检”,不能将器具置于“报废”状态");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 状态 = '报废'"), 0);
    EXPECT_EQ(committedCount("select count(*) from 状态管理 where 改后状态 = '报废'"), 0);
}

// 其他批量修改 decides on every chosen row as stored when 确定 runs, not on
// what the list read: another operator changes the state or the workflow
// state of chosen rows other than the one shown, or deletes one, in
// between. A state change logs each row's stored state as the one before
// and the list shows the stored states and workflow states; the first row in the list's order that may not go out of use names its
// instrument; a row gone refuses the batch. A refused batch writes nothing.
TEST_P(ItemMasterListTest, BatchEditOtherDecidesOnEveryChosenRowAsStored)
{
    struct Case
    {
        const char* what;
        QStringList other; // committed by another operator after the list read the rows
        const char* state; // chosen in the window
        QString answer;    // the last message
        // What each of A1, A2, A3 holds afterwards, and the before-states
        // logged (number:before), in the list's order.
        QStringList states;
        QStringList logged;
        QStringList shown; // the list's rows afterwards
        QStringList works; // their workflow states
    };
    const Case cases[] = {
        {"states and a workflow state changed",
         {"update 器具库 set 状态 = '禁用' where 计量器具编号 = 'A2'",
          "update 器具库 set 状态 = '封存', 维修检定状态 = '待检' where 计量器具编号 = 'A3'"},
         "在用",
         "批量修改成功！",
         {"在用", "在用", "在用"},
         {"A2:禁用", "A3:封存"},
         {"A1", "A2", "A3"},
         {"正常", "正常", "待检"}},
        {"workflow states changed: the first in the list's order is named",
         {"update 器具库 set 维修检定状态 = '待检' where 计量器具编号 = 'A3'",
          "update 器具库 set 维修检定状态 = '正在修理' where 计量器具编号 = 'A2'"},
         "报废",
         "计量器具编号：A2，此器具处于“正在修理”,不能将器具置于“报废”状态",
         {"在用", "", ""},
         {},
         {"A1"},
         {"正常"}},
        {"a row deleted",
         {"update 器具库 set 状态 = '禁用' where 计量器具编号 = 'A2'",
          "delete from 器具库 where 计量器具编号 = 'A3'"},
         "在用",
         "记录已被其他用户修改或删除，请刷新后重试。",
         {"在用", "禁用", ""},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql(db(), "delete from 状态管理");
        RunSql(db(), "delete from 器具库 where 计量器具编号 = 'A3'");
        RunSql(db(), "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 维修检定状态) values "
                     "('A3', '游标卡尺', '', '正常')");
        RunSql(db(), "update 器具库 set 状态 = '在用', 维修检定状态 = '正常' where 计量器具编号 = 'A1'");
        RunSql(db(), "update 器具库 set 状态 = '', 维修检定状态 = '正常' where 计量器具编号 = 'A2'");
        messages->clear();
        withList([&](TFrm_ItemMaster& w) {
            DataSet& ds = w.ADS_ItemMaster;
            ASSERT_EQ(numbers(ds), (QStringList{"A1", "A2", "A3"}));
            choose(w, {"A1", "A2", "A3"});
            ASSERT_TRUE(ds.locate("计量器具编号", "A1"));
            for (const QString& sql : c.other)
                RunSql(otherConnection(), sql);
            runner->then([&](QDialog& d) {
                auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
                ASSERT_TRUE(test::chooseFromList(b.CB_State, c.state));
                EXPECT_TRUE(b.Radios[7]->isChecked());
                messages->answer(mb::IdOk);
                messages->answer(mb::IdOk);
                ASSERT_TRUE(clickButton(ConfirmButton(b)));
                EXPECT_EQ(messages->texts().value(1), c.answer);
                if (c.answer == "批量修改成功！") {
                    EXPECT_EQ(b.Gauge->value(), 3);
                }
                d.reject();
            });
            triggerAction(w.bbBatchEditOther);
            if (c.shown.isEmpty())
                return; // the list closes after a database refusal
            // The list shows the stored rows.
            EXPECT_EQ(numbers(ds), c.shown);
            for (int i = 0; i < c.shown.size(); ++i) {
                ASSERT_TRUE(ds.locate("计量器具编号", c.shown[i]));
                EXPECT_EQ(ds.text("状态"), c.states[i]) << c.shown[i].toStdString();
                EXPECT_EQ(ds.text("维修检定状态"), c.works[i]);
            }
        });
        QStringList states;
        for (const char* number : {"A1", "A2", "A3"})
            states << committedValue("select 状态 from 器具库 where 计量器具编号 = ?",
                                     {QString(number)})
                          .toString();
        EXPECT_EQ(states, c.states);
        QStringList logged;
        for (const QSqlRecord& r :
             SelectRows(otherConnection(), "select 计量器具编号, 改前状态, 改后状态, 操作类别 from "
                                           "状态管理 order by id"))
            if (r.value(2).toString() == c.state && r.value(3).toString() == "批量修改")
                logged << r.value(0).toString() + ":" + r.value(1).toString();
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(committedCount("select count(*) from 状态管理"), c.logged.size());
    }
}

// 其他批量修改 over 5,000 chosen rows: a state change logs every row whose
// state changes, in the list's order, with its stored state (some another
// operator changed meanwhile) as the one before; a picked person is copied
// into every row. The gauge reaches its end and the list shows the stored
// values.
TEST_P(ItemMasterListTest, BatchEditOtherOverFiveThousandRows)
{
    constexpr int kRows = 5000;
    RunSql(db(), "delete from 器具库 where 计量器具编号 in ('A1', 'A2', 'A3')");
    RunSql(db(), "insert into 人员管理 (人员编号, 姓名, 人员类别) values ('P3', '孙八', '使用人员')");
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        for (int i = 0; i < kRows; ++i)
            RunSql(db(),
                   "insert into 器具库 (计量器具编号, 计量器具名称, 拼音简码, 状态, 维修检定状态) "
                   "values (?, '压力表', '', ?, '正常')",
                   {QString("M%1").arg(i, 5, 10, QChar('0')), i % 2 ? "在用" : "禁用"});
        part.commit();
    }
    RunSql(db(), "delete from 状态管理");
    withList([&](TFrm_ItemMaster& w) {
        DataSet& ds = w.ADS_ItemMaster;
        ASSERT_EQ(ds.recordCount(), kRows);
        triggerAction(w.bbselectall);
        ASSERT_EQ(w.DBGridEh1->selectedRecNos().size(), kRows);
        // The operator's order: the list's, by number.
        QStringList order;
        for (int no : w.DBGridEh1->selectedRecNos())
            order << ds.valueAt(no, "计量器具编号").toString();
        RunSql(otherConnection(), "update 器具库 set 状态 = '遗失' where 计量器具编号 in "
                                  "('M00002', 'M04998')");
        RunSql(otherConnection(), "update 器具库 set 状态 = '封存' where 计量器具编号 = 'M00001'");
        runner->then([&](QDialog& d) {
            auto& b = static_cast<TFrm_PubBatchEditOther&>(d);
            ASSERT_TRUE(test::chooseFromList(b.CB_State, "在用"));
            messages->answer(mb::IdOk);
            messages->answer(mb::IdOk);
            ASSERT_TRUE(clickButton(ConfirmButton(b)));
            EXPECT_EQ(messages->texts().value(1), "批量修改成功！");
            EXPECT_EQ(b.Gauge->value(), kRows);
            EXPECT_EQ(b.Gauge->maximum(), kRows);
            // Then a person picked for every row.
            runner->then([&](QDialog& picker) { PickNamed(picker, "孙八"); });
            ASSERT_TRUE(clickButton(b.findChild<QToolButton*>("Btn_Pick5")));
            messages->clear();
            messages->answer(mb::IdOk);
            messages->answer(mb::IdOk);
            ASSERT_TRUE(clickButton(ConfirmButton(b)));
            EXPECT_EQ(messages->texts().value(1), "批量修改成功！");
            d.reject();
        });
        triggerAction(w.bbBatchEditOther);
        int shown = 0;
        for (int no = 1; no <= ds.recordCount(); ++no)
            shown += ds.valueAt(no, "状态").toString() == "在用" &&
                     ds.valueAt(no, "使用人员").toString() == "孙八";
        EXPECT_EQ(shown, kRows);

        QStringList expected;
        for (const QString& number : order) {
            const int i = number.mid(1).toInt();
            const QString before = number == "M00002" || number == "M04998" ? "遗失"
                                   : number == "M00001"                    ? "封存"
                                   : i % 2                                 ? ""
                                                                           : "禁用";
            if (!before.isEmpty())
                expected << number + ":" + before;
        }
        QStringList logged;
        for (const QSqlRecord& r : SelectRows(otherConnection(),
                                              "select 计量器具编号, 改前状态 from 状态管理 where "
                                              "改后状态 = '在用' and 操作类别 = '批量修改' order by id"))
            logged << r.value(0).toString() + ":" + r.value(1).toString();
        EXPECT_EQ(logged, expected);
    });
    EXPECT_EQ(committedCount("select count(*) from 器具库 where 状态 = '在用' and 使用人员编号 = "
                             "'P3' and 使用人员 = '孙八' and 计量器具编号 like 'M%'"),
              kRows);
}
