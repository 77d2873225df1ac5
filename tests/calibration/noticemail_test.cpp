// The notice mail: the "[column]" placeholders, the mail form's preview and
// its send to a loopback SMTP peer (right account, wrong password, a second
// send after a failure), the stored template, a subject and recipients that
// never carry a line break into a header; and the SMS templates.
#include "calibration/noticemail.h"
#include "calibration/widgets/noticemailfrm.h"
#include "core/cryptstring.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "tests/support/screenfit.h"
#include "tests/support/smtppeer.h"
#include "tests/support/windowtest.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

const QString kAddress = QStringLiteral("sender@example.com");
const QString kPassword = QStringLiteral("s3cret");

TEST(NoticeMailRules, PlaceholdersAreColumnsInExactCase)
{
    const ColumnTexts columns = {{"检定通知编号", "N1"}, {"送检者", "张三"}, {"备注", "[送检者]"},
                                 {"空", ""}};
    const struct
    {
        const char *text, *expected;
    } cases[] = {
        {"通知[检定通知编号]", "通知N1"},
        {"[送检者][送检者]，[检定通知编号]", "张三张三，N1"},
        {"没有括号的主题", "没有括号的主题"},
        {"[不存在]与[检定通知编号", "[不存在]与[检定通知编号"},
        {"[[检定通知编号]]", "[N1]"},
        // A value is never expanded in turn.
        {"[备注]", "[送检者]"},
        {"a[空]b", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(c.text), columns), QString::fromUtf8(c.expected))
            << c.text;
    // The subject stays on one line.
    EXPECT_EQ(NoticeMailSubject("[送检者]", {{"送检者", "A\r\nBcc: x@y"}}), "A Bcc: x@y");
    EXPECT_EQ(NoticeMailBody("[x]", {{{"x", "1"}}, {{"x", "2"}}}), "1\n2");
    EXPECT_EQ(NoticeMailRecipients(" a@x.com,\r\nb@y.com , ,"), QStringList({"a@x.com", "b@y.com"}));
}

// Records whether the widget got a paint event while it lived.
struct PaintProbe : QObject
{
    explicit PaintProbe(QWidget* w) : target(w) { target->installEventFilter(this); }
    ~PaintProbe() override
    {
        if (target)
            target->removeEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == target && e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    QPointer<QWidget> target;
    bool painted = false;
};

// A notice N1 of three lines, the sender mailbox pointing at the peer.
class NoticeMailWindow : public test::WindowTest
{
protected:
    void SetUp() override
    {
        test::WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(peer.start(kAddress, kPassword)) << peer.error().toStdString();
        setSender(kPassword);
        RunSql(db(), "update SystemInfo set 单位全称 = '测试公司'");
        if (committedCount("select count(*) from SystemInfo") == 0)
            RunSql(db(), "insert into SystemInfo (单位全称) values ('测试公司')");
        RunSql(db(),
               "insert into 检定通知 (检定通知编号, 送检者, 送检者电子邮件, 标题备注) values "
               "('N1', '张三', 'zhang@example.com', ?)",
               {"五月\r\nBcc: evil@example.com"});
        for (const char* name : {"压力表", "温度计", "天平"})
            RunSql(db(),
                   "insert into 检定通知明细 (检定通知编号, 计量器具编号, 计量器具名称, "
                   "维修检定状态) values ('N1', ?, ?, '待通知')",
                   {QString("X") + QString::fromUtf8(name).left(1), QString::fromUtf8(name)});
        RunSql(db(), "delete from 邮件格式");
        RunSql(db(), "insert into 邮件格式 (模板主题, 模板内容) values (?, ?)",
               {"送检通知[检定通知编号]", "请送检[计量器具名称]"});
        // An operator who sees every instrument.
        CurrentOperator op;
        op.userName = "admin";
        op.dataScope = WidestScope;
        SetCurrentOperator(op);
    }
    void TearDown() override
    {
        ResetCurrentOperator();
        test::WindowTest::TearDown();
    }
    void setSender(const QString& password)
    {
        RunSql(db(),
               "update systemset set smtp = '127.0.0.1', emailport = ?, EmailUsername = ?, "
               "EmailUsernameOK = ?, emailpw = ?",
               {QString::number(peer.port), kAddress, kAddress, CryptString(password, "encrypt")});
    }
    void withForm(const std::function<void(TFrm_MeasureNoticeMailSend&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_MeasureNoticeMailSend&>(d));
            d.reject();
        });
        ShowMeasureNoticeMailSend(nullptr, "N1");
        EXPECT_FALSE(runner->pending());
    }
    test::SmtpPeer peer;
};

KELVORA_DB_TEST_SUITE(NoticeMailWindow);

TEST_P(NoticeMailWindow, ANoticeMailArrivesWithItsPlaceholdersFilled)
{
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        EXPECT_EQ(w.windowTitle(), "邮件发送");
        const QStringList problems = test::ScreenFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        EXPECT_EQ(w.RzEdit2->text(), "zhang@example.com");
        EXPECT_EQ(w.Edt_Subject->text(), "送检通知[检定通知编号]");
        // The field lists offer the columns the field table shows.
        EXPECT_GE(w.RzComboBox1->findText("检定通知编号"), 0);
        EXPECT_GE(w.RzComboBox2->findText("计量器具名称"), 0);

        ASSERT_TRUE(test::clickButton(w.frame.Btn_SaveApp));
        EXPECT_EQ(w.RzEdit1->text(), "送检通知N1");
        EXPECT_EQ(w.RzMemo1->toPlainText(), "请送检压力表\n请送检温度计\n请送检天平");

        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "邮件发送成功");
    });
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject m = mails.first();
    EXPECT_EQ(m["mail_from"].toString(), kAddress);
    EXPECT_EQ(m["from_name"].toString(), "测试公司");
    EXPECT_EQ(m["rcpt_tos"].toArray().size(), 1);
    EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), "zhang@example.com");
    EXPECT_EQ(m["subject"].toString(), "送检通知N1");
    EXPECT_EQ(m["body"].toString(), "请送检压力表\n请送检温度计\n请送检天平");
    EXPECT_EQ(m["login"].toArray().first().toString(), kAddress);
}

// The mail of a stored notice takes only the lines within the operator's
// data scope.
TEST_P(NoticeMailWindow, TheMailHoldsOnlyTheLinesWithinTheScope)
{
    RunSql(db(), "update 检定通知明细 set 使用部门层次编号 = 'D1|' where 计量器具名称 <> '天平'");
    RunSql(db(), "update 检定通知明细 set 使用部门层次编号 = 'D2|' where 计量器具名称 = '天平'");
    CurrentOperator op;
    op.userName = "张工";
    op.dataScope = "(使用部门层次编号 in ('D1|'))";
    SetCurrentOperator(op);
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        ASSERT_TRUE(test::clickButton(w.frame.Btn_SaveApp));
        EXPECT_EQ(w.RzMemo1->toPlainText(), "请送检压力表\n请送检温度计");
    });
}

TEST_P(NoticeMailWindow, FailuresSayWhichStepFailedAndTheNextSendConnectsAfresh)
{
    setSender("wrong");
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        const QString typed = w.RzEdit2->text();
        w.RzEdit2->clear();
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "请输入收件地址！");
        EXPECT_EQ(peer.connections(), 0);

        ASSERT_TRUE(test::typeText(w.RzEdit2, typed));
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(),
                  "连接邮件服务器失败，请核对您邮箱设置的正确性及网络是否连接！");
        EXPECT_TRUE(peer.mails().isEmpty());

        // The settings put right: the next send connects again and goes out.
        setSender(kPassword);
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "邮件发送成功");
        EXPECT_EQ(peer.connections(), 2);
    });
    EXPECT_EQ(peer.mails().size(), 1);
}

// A server that takes the connection and never answers: while the send
// waits, the window's events are served (it paints) and a progress window
// offers "停止", which ends the send at once; the window then says it was
// stopped, and a send to the peer afterwards goes out.
TEST_P(NoticeMailWindow, ASilentServerShowsProgressAndStopEndsTheSend)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RunSql(db(), "update systemset set emailport = ?", {QString::number(silent.serverPort())});
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        QPointer<TFrm_MeasureNoticeMailSend> window(&w);
        bool progressShown = false;
        bool windowPainted = false;
        QString label;
        // The window repaints while the server is waited for: an update
        // asked for during the send is painted before the send ends.
        std::unique_ptr<PaintProbe> probe;
        QObject timers; // the steps below end with this scope
        QTimer::singleShot(800, &timers, [&] {
            if (!window)
                return;
            probe = std::make_unique<PaintProbe>(window->RzMemo1->viewport());
            window->RzMemo1->viewport()->update();
        });
        QTimer::singleShot(1500, &timers, [&] {
            if (!window)
                return;
            windowPainted = probe && probe->painted;
            auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("Pgs_Send"));
            if (!progress || !progress->isVisible())
                return;
            progressShown = true;
            label = progress->labelText();
            for (QPushButton* b : progress->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("停止"))
                    test::clickButton(b);
        });
        QElapsedTimer t;
        t.start();
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_LT(t.elapsed(), 6000);
        EXPECT_TRUE(progressShown);
        EXPECT_TRUE(windowPainted);
        EXPECT_EQ(label, "正在发送邮件……");
        EXPECT_EQ(messages->texts().last(), "邮件发送已停止，邮件没有发出。");
        auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("Pgs_Send"));
        EXPECT_TRUE(!progress || !progress->isVisible());

        RunSql(db(), "update systemset set emailport = ?", {QString::number(peer.port)});
        test::pressKey(&w, Qt::Key_F5);
        EXPECT_EQ(messages->texts().last(), "邮件发送成功");
    });
    EXPECT_EQ(peer.mails().size(), 1);
}

TEST_P(NoticeMailWindow, NoLineBreakReachesAHeaderAndThePreviewedTemplateStaysStored)
{
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        // The subject's field list appends the placeholder.
        ASSERT_TRUE(test::typeText(w.Edt_Subject, "通知"));
        const int i = w.RzComboBox1->findText("标题备注");
        ASSERT_GE(i, 0);
        w.RzComboBox1->setCurrentIndex(i);
        emit w.RzComboBox1->activated(i);
        EXPECT_EQ(w.Edt_Subject->text(), "通知[标题备注]");
        test::pressKey(&w, Qt::Key_F3);
        EXPECT_EQ(w.RzEdit1->text(), "通知五月 Bcc: evil@example.com");
        test::pressKey(&w, Qt::Key_F5);
    });
    // Closing after the preview keeps the template for the next notice.
    EXPECT_EQ(committedValue("select 模板主题 from 邮件格式").toString(), "通知[标题备注]");
    const QList<QJsonObject> mails = peer.mails();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject m = mails.first();
    EXPECT_EQ(m["subject"].toString(), "通知五月 Bcc: evil@example.com");
    EXPECT_EQ(m["rcpt_tos"].toArray().size(), 1);
    EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), "zhang@example.com");
}

TEST_P(NoticeMailWindow, TheListsLinesCountUnderTheirFilterAndUnpostedChangesAreDropped)
{
    // The notice list's own datasets: the lines filtered and sorted as shown.
    DataSet notices;
    notices.setCommandText("select * from 检定通知");
    notices.open();
    DataSet lines;
    lines.setCommandText("select * from 检定通知明细 where 检定通知编号 = 'N1'");
    lines.open();
    lines.setFilter(DataFilter::compare("计量器具名称", DataFilter::Op::NotEqual, "温度计"));
    lines.setSort("计量器具名称 desc");
    runner->then([&](QDialog& d) {
        auto& w = static_cast<TFrm_MeasureNoticeMailSend&>(d);
        EXPECT_EQ(w.RzEdit2->text(), "li@example.com");
        ASSERT_TRUE(test::clickButton(w.frame.Btn_SaveApp));
        // 天 (U+5929) after 压 (U+538B): descending, 天平 first.
        EXPECT_EQ(w.RzMemo1->toPlainText(), "请送检天平\n请送检压力表");
        // A change that no preview or send posted goes with the window.
        ASSERT_TRUE(test::typeText(w.Edt_Subject, "未保存的主题"));
        messages->answer(mb::IdOk);
        d.reject();
    });
    EXPECT_EQ(ShowMeasureNoticeMailSend(&notices, &lines, "li@example.com"), "0");
    EXPECT_EQ(committedValue("select 模板主题 from 邮件格式").toString(), "送检通知[检定通知编号]");
    EXPECT_EQ(committedCount("select count(*) from 邮件格式"), 1);
    EXPECT_TRUE(peer.mails().isEmpty());
}

// The mail subject holds 255 characters: a field chosen for a subject that
// has no room for its placeholder is refused whole and said so; the
// subject stays and is stored as shown.
TEST_P(NoticeMailWindow, APlaceholderWithoutRoomInTheSubjectIsRefusedWhole)
{
    const QString head(250, QLatin1Char('a'));
    withForm([&](TFrm_MeasureNoticeMailSend& w) {
        w.Edt_Subject->setFocus();
        QGuiApplication::clipboard()->setText(head);
        QTest::keyClick(w.Edt_Subject, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.Edt_Subject, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(w.Edt_Subject->text(), head);
        messages->clear();
        const int i = w.RzComboBox1->findText("检定通知编号");
        ASSERT_GE(i, 0);
        w.RzComboBox1->setCurrentIndex(i);
        emit w.RzComboBox1->activated(i);
        EXPECT_EQ(messages->texts().size(), 1);
        EXPECT_EQ(w.Edt_Subject->text(), head);
        EXPECT_EQ(w.FDataSet->text("模板主题"), head);
        test::pressKey(&w, Qt::Key_F3);
    });
    EXPECT_EQ(committedValue("select 模板主题 from 邮件格式").toString(), head);
}

// ---- SMS templates ------------------------------------------------------------------

class SmsFormatWindow : public test::WindowTest
{
};

KELVORA_DB_TEST_SUITE(SmsFormatWindow);

TEST_P(SmsFormatWindow, ChosenNamesAppendPlaceholdersAndTypedColonsAreIgnored)
{
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_SMSFormatSet&>(d);
        EXPECT_EQ(list.windowTitle(), "短信类型格式设定");
        for (QAction* a : {list.bbRefresh, list.bbFind, list.bbPrint, list.bbToExcel,
                           list.bbDesktop, list.bbBatchEdit, list.bbBatchDelete, list.bbselectall})
            EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
        runner->then([&](QDialog& e) {
            auto& editor = static_cast<TFrm_SMSFormatSetEdit&>(e);
            EXPECT_EQ(editor.windowTitle(), "增加短信格式");
            const QStringList problems = test::ScreenFitProblems(&editor);
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
            test::pressKey(&editor, Qt::Key_F5);
            EXPECT_TRUE(editor.isVisible());
            ASSERT_TRUE(test::typeText(editor.Edt_Name, "送检提醒"));
            const int i = editor.CB_Fields->findText("检定通知编号");
            ASSERT_GE(i, 0);
            emit editor.CB_Fields->activated(i);
            editor.Memo_Sample->setFocus();
            editor.Memo_Sample->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor.Memo_Sample, "a:b");
            EXPECT_EQ(editor.Memo_Sample->toPlainText(), "[检定通知编号]:XXab");
            // The text keeps to its column's 255 characters: a placeholder
            // goes in whole or not at all, and the operator is told.
            messages->clear();
            for (int n = 0; n < 40; ++n)
                emit editor.CB_Fields->activated(i);
            const QString full = editor.Memo_Sample->toPlainText();
            EXPECT_LE(full.size(), 255);
            EXPECT_GT(full.size() + QString("[检定通知编号]:XX").size(), 255);
            EXPECT_TRUE(full.endsWith("[检定通知编号]:XX")) << full.toStdString();
            EXPECT_EQ(editor.FDataSet->text("示例"), full);
            EXPECT_FALSE(messages->texts().isEmpty());
            EXPECT_EQ(messages->texts().last(),
                      "示例最多只能保存255个字符，字段“检定通知编号”未能加入！");
            editor.FDataSet->setValue("示例", "[检定通知编号]:XXab");
            test::pressKey(&editor, Qt::Key_F5);
            EXPECT_FALSE(editor.isVisible());
        });
        ASSERT_TRUE(test::triggerAction(list.bbAdd));
        EXPECT_EQ(list.ADS_SMSFormat.recordCount(), 1);
        d.reject();
    });
    EXPECT_EQ(ShowSMSFormatSet(), "0");
    EXPECT_EQ(committedValue("select 示例 from 短信格式类别 where 短信格式类别 = '送检提醒'").toString(),
              "[检定通知编号]:XXab");
}

// A text pasted past the column's 255 characters is cut there, but never
// inside a placeholder: the placeholder the cut would break goes whole, the
// operator is told, and the template is stored as shown.
TEST_P(SmsFormatWindow, APastedTextIsCutBeforeAPlaceholderItWouldBreak)
{
    const QString head(250, QLatin1Char('a'));
    runner->then([&](QDialog& d) {
        auto& list = static_cast<TFrm_SMSFormatSet&>(d);
        runner->then([&](QDialog& e) {
            auto& editor = static_cast<TFrm_SMSFormatSetEdit&>(e);
            ASSERT_TRUE(test::typeText(editor.Edt_Name, "长提醒"));
            editor.Memo_Sample->setFocus();
            QGuiApplication::clipboard()->setText(head + "[检定通知编号]:XX");
            messages->clear();
            QTest::keyClick(editor.Memo_Sample, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(editor.Memo_Sample->toPlainText(), head);
            EXPECT_EQ(messages->texts(), QStringList({"示例最多只能保存255个字符，超出的部分未能保存！"}));
            test::pressKey(&editor, Qt::Key_F5);
            EXPECT_FALSE(editor.isVisible());
        });
        ASSERT_TRUE(test::triggerAction(list.bbAdd));
        d.reject();
    });
    EXPECT_EQ(ShowSMSFormatSet(), "0");
    EXPECT_EQ(committedValue("select 示例 from 短信格式类别 where 短信格式类别 = '长提醒'").toString(),
              head);
}

} // namespace
