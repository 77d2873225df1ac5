#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "tests/support/logcapture.h"
#include "tests/support/recorder.h"

#include "core/dataset.h"
#include "core/messages.h"
#include "core/sqlutil.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// An object whose event handler throws what it is told to.
class Thrower : public QObject
{
public:
    std::function<void()> raise;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

// A window whose keys run a command that fails as it is told to.
class KeyedForm : public TFrm_BaseForm
{
public:
    std::function<void()> raise;
    int keys = 0;

protected:
    bool FormKeyDown(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_F5)
            return TFrm_BaseForm::FormKeyDown(event);
        ++keys;
        raise();
        return true;
    }
};

} // namespace

// A window's key command that fails is answered at the window's key handler,
// in the system's words, before it can unwind through Qt's dispatch; the
// window stays and takes the next key.
TEST(ApplicationExceptionFilter, AKeyCommandThatFailsIsAnsweredAtItsWindow)
{
    const QSqlError busy(QStringLiteral("database is locked"), QString(), QSqlError::StatementError,
                         QStringLiteral("5"));
    const struct
    {
        const char* name;
        std::function<void()> raise;
        QString shown;
    } cases[] = {
        {"database busy",
         [&] { throw DbError(busy, QStringLiteral("update 器具库 set 状态 = ?"), pSQLite); },
         "数据库正被其他程序使用，请稍后再试！"},
        {"other failure", [] { throw std::runtime_error("key failure"); },
         "操作失败，请重新启动软件后重试！"},
    };
    KeyedForm form;
    form.show();
    QApplication::processEvents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedMessageRecorder rec;
        test::LogCapture log;
        form.raise = c.raise;
        const int before = form.keys;
        EXPECT_NO_THROW(QTest::keyClick(&form, Qt::Key_F5));
        EXPECT_EQ(form.keys, before + 1);
        EXPECT_EQ(rec->texts(), QStringList{c.shown});
        EXPECT_FALSE(log.text().contains("escaped its event handler")) << log.text().toStdString();
        EXPECT_TRUE(form.isVisible());
    }
}

// What escapes an event handler: a locked file and the database's and the
// dataset's errors are told in the system's words, so a failed command never
// passes for done; any other exception too, with a text of its own, and
// what the operator reads in a fixed text is written to the error log in
// the original's own words.
TEST(ApplicationExceptionFilter, DatabaseErrorsAndALockedFileAreReported)
{
    ASSERT_NE(qobject_cast<KelvoraApplication*>(QCoreApplication::instance()), nullptr);
    const QSqlError duplicate(QStringLiteral("UNIQUE constraint failed"), QString(),
                              QSqlError::StatementError, QStringLiteral("2067"));
    const QSqlError unknown(QStringLiteral("something odd"), QString(),
                            QSqlError::StatementError, QStringLiteral("1"));
    const struct
    {
        const char* name;
        std::function<void()> raise;
        QStringList shown;
        QString logged; // a part of what the log says
    } cases[] = {
        {"locked file",
         [] { throw FileLockedError("locked"); },
         {"文件被其他程序独占，请重新打开文件！"},
         "locked"},
        {"known database error",
         [&] { throw DbError(duplicate, QStringLiteral("insert into 器具库 ..."), pSQLite); },
         {"您输入的数据已经存在，请核对！"},
         "UNIQUE constraint failed (2067)"},
        {"unknown database error",
         [&] { throw DbError(unknown, QStringLiteral("select 1"), pSQLite); },
         {"数据库操作失败，请重新启动软件后重试！"},
         "something odd (1); statement: select ?"},
        {"refused value",
         [] {
             throw DataSetError(
                 QStringLiteral("“附件1”最多只能输入255个字符，您输入了300个字符，请核对！"));
         },
         {"“附件1”最多只能输入255个字符，您输入了300个字符，请核对！"},
         {}},
        {"other runtime error",
         [] { throw std::runtime_error("other"); },
         {"操作失败，请重新启动软件后重试！"},
         "std::runtime_error: other"},
        {"not an exception class",
         [] { throw 42; },
         {"操作失败，请重新启动软件后重试！"},
         "an exception of unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedMessageRecorder rec;
        test::LogCapture log;
        Thrower t;
        t.raise = c.raise;
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&t, &e);
        EXPECT_EQ(rec->texts(), c.shown);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
        } else {
            ASSERT_EQ(log.lines().size(), 1) << log.text().toStdString();
            EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
        }
    }
}

// Qt's own dialogs and buttons speak Chinese: the application loads Qt's
// translations.
TEST(ApplicationTranslations, QtsOwnTextsAreChinese)
{
    const struct
    {
        const char* context;
        const char* source;
    } texts[] = {
        {"QPlatformTheme", "Cancel"},
        {"QFileDialog", "Look in:"},
        {"QColorDialog", "Select Color"},
        {"QPrintDialog", "Print"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.source);
        const QString translated = QCoreApplication::translate(t.context, t.source);
        EXPECT_NE(translated, QString::fromLatin1(t.source));
        bool chinese = false;
        for (const QChar c : translated)
            chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(chinese) << translated.toStdString();
    }
}

// The program's file dialogs speak Chinese whatever the session's language:
// Qt's words from the translations, the kinds of entries, and the sizes and
// dates of the file list in the program's locale.
TEST(ApplicationTranslations, FileDialogsSpeakChinese)
{
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("规程")));
    QFile file(dir.filePath(QStringLiteral("记录.dat")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024, 'x'));
    ASSERT_TRUE(file.flush());
    const QDateTime stamp(QDate(2026, 12, 17), QTime(9, 5));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const std::shared_ptr<MessageSink> previous = setMessageSink(nullptr);
    InstallWidgetMessageSink();
    QStringList rows;
    QStringList titles;
    QString lookIn;
    bool found = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        found = true;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            lookIn = label->text();
        QElapsedTimer wait;
        wait.start();
        while (list && list->model()->rowCount(list->rootIndex()) < 2 && wait.elapsed() < 5000)
            QTest::qWait(20);
        if (list) {
            QAbstractItemModel* m = list->model();
            for (int c = 0; c < m->columnCount(list->rootIndex()); ++c)
                titles << m->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < m->rowCount(list->rootIndex()); ++r) {
                QStringList cells;
                for (int c = 0; c < m->columnCount(list->rootIndex()); ++c)
                    cells << m->index(r, c, list->rootIndex()).data().toString();
                rows << cells.join(QLatin1Char('|'));
            }
        }
        dialog->reject();
    });
    const QString chosen = messageSink().openFileName(QStringLiteral("打开文档"), dir.path(),
                                                      QStringLiteral("所有文件 (*)"));
    setMessageSink(previous);
    ASSERT_TRUE(found);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(titles.value(3), QStringLiteral("修改日期"));
    rows.sort();
    ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("规程||文件夹|"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("记录.dat|3.0 kB|"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("|2026-12-17 09:05"))) << rows[1].toStdString();
    for (const QString& row : rows)
        for (const char* english : {"Folder", "KiB", "Dec", "File", "document"})
            EXPECT_FALSE(row.contains(QLatin1String(english))) << row.toStdString();
}

// Text from the database or from an operator is shown as plain text: a
// label left at the automatic format, a tool tip and a message box show
// the markup's characters, never a rendered heading. A label meant for
// links keeps the format it set.
TEST(ApplicationPlainText, StoredTextIsNeverRenderedAsMarkup)
{
    const QString stored = QStringLiteral("<h1><u>大字</u></h1>");
    QWidget window;
    auto* label = new QLabel(QStringLiteral("当前登陆用户：") + stored, &window);
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">查看</a>"), &window);
    link->setTextFormat(Qt::RichText);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_EQ(link->textFormat(), Qt::RichText);
    // A label whose text comes after it was shown.
    auto* later = new QLabel(&window);
    later->show();
    later->setText(stored);
    EXPECT_EQ(later->textFormat(), Qt::PlainText);

    // The real message box.
    const std::shared_ptr<MessageSink> previous = setMessageSink(nullptr);
    InstallWidgetMessageSink();
    Qt::TextFormat shownFormat = Qt::AutoText;
    QString shownText;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                    shownFormat = text->textFormat();
                    shownText = text->text();
                }
                box->accept();
            }
    });
    ShowMessageBox(stored);
    setMessageSink(previous);
    EXPECT_EQ(shownText, stored);
    EXPECT_EQ(shownFormat, Qt::PlainText);
}

// A box with a short text is still wide enough for its whole title, and a
// long text keeps its box as wide as it needs (and on the screen).
TEST(ApplicationMessageBoxes, EveryBoxIsWideEnoughForItsTitle)
{
    const std::shared_ptr<MessageSink> previous = setMessageSink(nullptr);
    InstallWidgetMessageSink();
    const QString longText = QString(QStringLiteral("共有12条数据需要导入，其中成功导入10条数据，")).repeated(3);
    const struct
    {
        QString text;
        QString caption;
    } cases[] = {
        {QStringLiteral("设置成功"), QStringLiteral("系统提示")},
        {QStringLiteral("保存成功"), QStringLiteral("系统提示")},
        {QStringLiteral("归还成功"), QStringLiteral("系统提示")},
        {QStringLiteral("是"), QStringLiteral("计量器具检定通知单生成提示信息")},
        {longText, QStringLiteral("系统提示")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int width = 0;
        int textWidth = 0;
        QRect screen;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    width = box->width();
                    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                        textWidth = label->width();
                    screen = box->screen()->availableGeometry();
                    box->accept();
                }
        });
        ShowMessageBox(c.text, c.caption);
        EXPECT_GE(width, MessageBoxTitleWidth(c.caption));
        EXPECT_GT(textWidth, 0);
        EXPECT_LE(width, screen.width());
    }
    setMessageSink(previous);
}
