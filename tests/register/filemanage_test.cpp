#include "core/clock.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "register/widgets/filemanagefrm.h"
#include "tests/support/screenfit.h"
#include "tests/support/gridpaint.h"
#include "tests/support/windowtest.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvora;
using test::clickButton;
using test::triggerAction;
using test::typeText;

class FileManageTest : public test::WindowTest
{
protected:
    void withWindow(const std::function<void(TFrm_FileManage&)>& step)
    {
        runner->then([step](QDialog& d) {
            step(static_cast<TFrm_FileManage&>(d));
            d.reject();
        });
        ShowFileManage();
        EXPECT_FALSE(runner->pending());
    }

    static QTreeWidgetItem* node(TFrm_FileManage& w, const QString& name)
    {
        QTreeWidgetItem* root = w.TreeView1->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name)
                return root->child(i);
        return nullptr;
    }

    // The category editor's step: types the name and confirms.
    void nameCategory(const QString& name)
    {
        runner->then([name](QDialog& d) {
            auto& e = static_cast<TFrm_FileEditNew&>(d);
            EXPECT_EQ(d.windowTitle(), "编辑文档类别");
            e.Edt_Type->clear();
            typeText(e.Edt_Type, name);
            clickButton(e.frame.Btn_OK);
        });
    }

    QStringList titlesShown(TFrm_FileManage& w)
    {
        QStringList titles;
        for (int i = 1; i <= w.ADS_Document.recordCount(); ++i)
            titles << w.ADS_Document.valueAt(i, "标题").toString();
        return titles;
    }
};

// Categories: the root is the system's own; new categories go under it, a
// name is not taken twice, a rename takes the category's documents along,
// and deleting a category keeps its documents, shown unfiltered.
TEST_P(FileManageTest, CategoriesAreAddedRenamedAndDeleted)
{
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程')");
    RunSql(db(), "insert into 文档管理 (标题, 文档类别) values ('压力表检定规程', '规程'), "
                 "('温度计说明', '说明')");
    withWindow([this](TFrm_FileManage& w) {
        EXPECT_EQ(w.windowTitle(), "计量文档管理");
        EXPECT_EQ(test::ScreenFitProblems(&w), QStringList());
        EXPECT_EQ(w.TreeView1->currentItem()->text(0), "文档");
        EXPECT_EQ(w.ADS_Document.recordCount(), 2);
        EXPECT_EQ(w.Lab_Count->text(), "当前记录数：2条");

        const QList<std::pair<QAction*, QString>> onRoot{
            {w.bbEditType, "此数据为系统保留数据，不能修改"},
            {w.bbDelType, "此数据为系统保留数据，不能删除"},
            {w.bbAddFile, "此数据为系统保留数据，不能在此目录下增加文档"}};
        for (const auto& [action, text] : onRoot) {
            triggerAction(action);
            EXPECT_EQ(messages->texts().last(), text);
        }

        // Added while a category is selected, still under the root.
        w.TreeView1->setCurrentItem(node(w, "规程"));
        EXPECT_EQ(w.ADS_Document.recordCount(), 1);
        nameCategory("表格");
        triggerAction(w.bbAddType);
        ASSERT_NE(node(w, "表格"), nullptr);
        EXPECT_EQ(node(w, "表格")->parent(), w.TreeView1->topLevelItem(0));

        // A name already taken is refused; the editor stays until cancelled.
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_FileEditNew&>(d);
            typeText(e.Edt_Type, "规程");
            clickButton(e.frame.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "此文档类别已经存在，请重新输入！");
            clickButton(e.frame.Btn_Cancel);
        });
        triggerAction(w.bbAddType);
        EXPECT_EQ(w.TreeView1->topLevelItem(0)->childCount(), 2);

        w.TreeView1->setCurrentItem(node(w, "规程"));
        nameCategory("检定规程");
        triggerAction(w.bbEditType);
        ASSERT_NE(node(w, "检定规程"), nullptr);
        EXPECT_EQ(titlesShown(w), QStringList{"压力表检定规程"});

        w.TreeView1->setCurrentItem(node(w, "检定规程"));
        messages->answer(mb::IdCancel);
        triggerAction(w.bbDelType);
        EXPECT_NE(node(w, "检定规程"), nullptr);
        triggerAction(w.bbDelType);
        EXPECT_EQ(node(w, "检定规程"), nullptr);
        EXPECT_EQ(w.ADS_Document.recordCount(), 2);
    });
    EXPECT_EQ(committedCount("select count(*) from 文档类别"), 1);
    EXPECT_EQ(committedCount("select count(*) from 文档管理 where 文档类别 = '检定规程'"), 1);
    EXPECT_EQ(committedCount("select count(*) from 文档管理 where 文档类别 = '规程'"), 0);
}

// A document is added with its file, found by its title, viewed from a
// copy, edited without losing its file, and deleted; a cancelled new
// document leaves nothing behind.
TEST_P(FileManageTest, DocumentsAreAddedViewedAndDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("压力表规程.pdf");
    const QByteArray bytes("%PDF-1.4\n\x00\xFF binary", 20);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程')");
    RunSql(db(), "insert into 文档管理 (标题, 文档类别) values ('其他文件', '说明')");
    withWindow([&](TFrm_FileManage& w) {
        w.TreeView1->setCurrentItem(node(w, "规程"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            typeText(e.Edt_Title, "不要的文档");
            clickButton(e.Btn_Cancel);
        });
        triggerAction(w.bbAddFile);

        messages->answerText(path);
        runner->then([&](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            EXPECT_EQ(d.windowTitle(), "文档管理-编辑");
            EXPECT_EQ(test::ScreenFitProblems(&e), QStringList());
            EXPECT_EQ(e.Edt_Type->text(), "规程");
            EXPECT_EQ(e.Edt_IssueDate->date(), Clock::today());
            typeText(e.Edt_Title, "压力表检定规程");
            typeText(e.Edt_IssueForm, "红头文件");
            clickButton(e.Btn_Open);
            EXPECT_TRUE(e.Lab_Path->text().endsWith("压力表规程.pdf"));
            test::pressKey(&e, Qt::Key_F5);
        });
        triggerAction(w.bbAddFile);
        EXPECT_EQ(titlesShown(w), QStringList{"压力表检定规程"});
        EXPECT_EQ(w.ADS_Document.text("文档类型"), "PDF文档");

        typeText(w.Edt_Title, "检定");
        clickButton(w.Btn_Query);
        EXPECT_EQ(w.TreeView1->currentItem()->text(0), "文档");
        EXPECT_EQ(titlesShown(w), QStringList{"压力表检定规程"});

        triggerAction(w.bbViewFile);
        ASSERT_EQ(messages->openedUrls().size(), 1);
        QFile copy(messages->openedUrls().last().toLocalFile());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bytes);

        // Editing the other fields keeps the stored file.
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            typeText(e.Edt_PassForm, "会议通过");
            clickButton(e.Btn_OK);
        });
        triggerAction(w.bbEditFile);

        w.Edt_Title->clear();
        clickButton(w.Btn_Query);
        EXPECT_EQ(w.ADS_Document.recordCount(), 2);
        ASSERT_TRUE(w.ADS_Document.locate("标题", "其他文件"));
        messages->answer(mb::IdCancel);
        triggerAction(w.bbDelFile);
        EXPECT_EQ(w.ADS_Document.recordCount(), 2);
        triggerAction(w.bbDelFile);
        EXPECT_EQ(w.ADS_Document.recordCount(), 1);
    });
    EXPECT_EQ(committedCount("select count(*) from 文档管理"), 1);
    const QString where = " from 文档管理 where 标题 = '压力表检定规程'";
    EXPECT_EQ(committedValue("select 文档内容" + where).toByteArray(), bytes);
    EXPECT_EQ(committedValue("select 文档扩展名" + where).toString(), ".pdf");
    EXPECT_EQ(committedValue("select 文档类别" + where).toString(), "规程");
    EXPECT_EQ(committedValue("select 颁布形式" + where).toString(), "红头文件");
    EXPECT_EQ(committedValue("select 通过形式" + where).toString(), "会议通过");
}

// 查看文档 on a stored script or program says that such a document is not
// opened, never that the copy could not be written; a plain document opens.
TEST_P(FileManageTest, ViewingARefusedTypeSaysSo)
{
    struct Case
    {
        const char* file;
        const char* message; // empty: opened
    };
    const Case cases[] = {
        {"安装.sh", "此类型的文档不能直接打开：.sh"},
        {"工具.EXE", "此类型的文档不能直接打开：.EXE"},
        {"记录.csv", ""},
    };
    QTemporaryDir dir;
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程')");
    withWindow([&](TFrm_FileManage& w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            const QString path = dir.filePath(QString::fromUtf8(c.file));
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("#!/bin/sh\necho\n");
            }
            w.TreeView1->setCurrentItem(node(w, "规程"));
            messages->answerText(path);
            runner->then([&](QDialog& d) {
                auto& e = static_cast<TFrm_FileMemoEdit&>(d);
                typeText(e.Edt_Title, QString::fromUtf8(c.file));
                clickButton(e.Btn_Open);
                clickButton(e.Btn_OK);
            });
            triggerAction(w.bbAddFile);
            ASSERT_TRUE(w.ADS_Document.locate("标题", QString::fromUtf8(c.file)));
            messages->clear();
            const qsizetype opened = messages->openedUrls().size();
            triggerAction(w.bbViewFile);
            if (*c.message) {
                EXPECT_EQ(messages->texts(), QStringList{QString::fromUtf8(c.message)});
                EXPECT_EQ(messages->openedUrls().size(), opened);
            } else {
                EXPECT_EQ(messages->texts(), QStringList());
                EXPECT_EQ(messages->openedUrls().size(), opened + 1);
            }
        }
    });
}

// A document saved without a file (the editor's 打开文档 never pressed, or a
// row that came in from elsewhere without content) has nothing to view:
// 查看文档 says so and hands nothing to the desktop.
TEST_P(FileManageTest, ViewingADocumentWithoutAFileSaysItHasNone)
{
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程')");
    RunSql(
        db(),
        "insert into 文档管理 (标题, 文档类别, 文档扩展名) values ('导入的文档', '规程', '.pdf')");
    withWindow([&](TFrm_FileManage& w) {
        w.TreeView1->setCurrentItem(node(w, "规程"));
        runner->then([](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            typeText(e.Edt_Title, "只有标题");
            clickButton(e.Btn_OK);
        });
        triggerAction(w.bbAddFile);
        for (const char* title : {"只有标题", "导入的文档"}) {
            SCOPED_TRACE(title);
            ASSERT_TRUE(w.ADS_Document.locate("标题", QString::fromUtf8(title)));
            messages->clear();
            triggerAction(w.bbViewFile);
            EXPECT_EQ(messages->texts(), QStringList{"此文档没有保存文件内容，无法查看！"});
            EXPECT_TRUE(messages->openedUrls().isEmpty());
        }
    });
    EXPECT_EQ(committedCount("select count(*) from 文档管理 where 标题 = '只有标题'"), 1);
}

// The document grid numbers its rows in its own 序号 column, never over the
// title.
TEST_P(FileManageTest, DocumentGridNumbersRowsInItsOwnColumn)
{
    RunSql(db(), "insert into 文档管理 (标题) values ('力表检定规程')");
    withWindow([](TFrm_FileManage& w) {
        QAbstractItemModel* model = w.DBGridEh1->model();
        ASSERT_GE(model->rowCount(), 1);
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "序号");
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "标题");
        EXPECT_TRUE(test::PaintsOverCell(w.DBGridEh1, 0, 0));
        EXPECT_FALSE(test::PaintsOverCell(w.DBGridEh1, 0, 1));
        EXPECT_EQ(model->index(0, 1).data().toString(), "力表检定规程");
    });
}

// A new document is filed under its category as stored at the save: one
// renamed while the editor is open gives its new name (the tree shows it,
// with the document under it); one deleted gives the changed-row text, the
// editor stays and nothing is stored, and the tree loses the node.
TEST_P(FileManageTest, ANewDocumentIsFiledUnderItsCategoryAsStored)
{
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程'), ('说明')");
    withWindow([this](TFrm_FileManage& w) {
        w.TreeView1->setCurrentItem(node(w, "规程"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            EXPECT_EQ(e.Edt_Type->text(), "规程");
            typeText(e.Edt_Title, "压力表检定规程");
            RunSql(otherConnection(), "update 文档类别 set 文档类别 = '检定规程' where 文档类别 = '规程'");
            clickButton(e.Btn_OK);
            EXPECT_FALSE(e.isVisible()) << messages->texts().join("|").toStdString();
        });
        triggerAction(w.bbAddFile);
        EXPECT_EQ(node(w, "规程"), nullptr);
        ASSERT_NE(node(w, "检定规程"), nullptr);
        EXPECT_EQ(w.TreeView1->currentItem(), node(w, "检定规程"));
        EXPECT_EQ(titlesShown(w), QStringList{"压力表检定规程"});
        if (qEnvironmentVariableIsSet("KELVORA_SHOT")) {
            w.resize(1024, 768);
            w.grab().save(qEnvironmentVariable("KELVORA_SHOT") + "-documents.png");
        }

        w.TreeView1->setCurrentItem(node(w, "说明"));
        runner->then([this](QDialog& d) {
            auto& e = static_cast<TFrm_FileMemoEdit&>(d);
            typeText(e.Edt_Title, "温度计说明");
            RunSql(otherConnection(), "delete from 文档类别 where 文档类别 = '说明'");
            clickButton(e.Btn_OK);
            EXPECT_EQ(messages->texts().last(), "记录已被其他用户修改或删除，请刷新后重试。");
            EXPECT_TRUE(e.isVisible());
            clickButton(e.Btn_Cancel);
        });
        triggerAction(w.bbAddFile);
        EXPECT_EQ(node(w, "说明"), nullptr);
        EXPECT_EQ(w.TreeView1->currentItem(), w.TreeView1->topLevelItem(0));
    });
    EXPECT_EQ(committedValue("select 文档类别 from 文档管理 where 标题 = '压力表检定规程'").toString(),
              "检定规程");
    EXPECT_EQ(committedCount("select count(*) from 文档管理"), 1);
}

// "删除类别" deletes the category the operator chose as it is stored after
// the confirmation: renamed while the box is open, it is still the one
// deleted; deleted meanwhile, the changed-row text and the tree read again.
// "删除文档" of a document deleted meanwhile says so too.
TEST_P(FileManageTest, DeletingACategoryActsOnTheStoredCategory)
{
    RunSql(db(), "insert into 文档类别 (文档类别) values ('规程'), ('说明')");
    RunSql(db(), "insert into 文档管理 (标题, 文档类别) values ('压力表检定规程', '规程')");
    withWindow([this](TFrm_FileManage& w) {
        w.TreeView1->setCurrentItem(node(w, "规程"));
        messages->answer(mb::IdOk, [this] {
            RunSql(otherConnection(), "update 文档类别 set 文档类别 = '检定规程' where 文档类别 = '规程'");
        });
        triggerAction(w.bbDelType);
        EXPECT_EQ(messages->texts(), QStringList{"确实要删除此文档类别吗?"});
        EXPECT_EQ(node(w, "规程"), nullptr);
        EXPECT_EQ(committedCount("select count(*) from 文档类别 where 文档类别 = '检定规程'"), 0);

        w.TreeView1->setCurrentItem(node(w, "说明"));
        messages->clear();
        messages->answer(mb::IdOk, [this] {
            RunSql(otherConnection(), "delete from 文档类别 where 文档类别 = '说明'");
        });
        triggerAction(w.bbDelType);
        EXPECT_EQ(messages->texts(), (QStringList{"确实要删除此文档类别吗?",
                                                  "记录已被其他用户修改或删除，请刷新后重试。"}));
        EXPECT_EQ(w.TreeView1->topLevelItem(0)->childCount(), 0);

        // A document deleted while "删除文档" asks: the changed-row text, and
        // the list shows what is stored.
        ASSERT_EQ(w.ADS_Document.recordCount(), 1);
        messages->clear();
        messages->answer(mb::IdOk,
                         [this] { RunSql(otherConnection(), "delete from 文档管理"); });
        triggerAction(w.bbDelFile);
        EXPECT_EQ(messages->texts(), (QStringList{"确实要删除此文档吗?",
                                                  "记录已被其他用户修改或删除，请刷新后重试。"}));
        EXPECT_EQ(w.ADS_Document.recordCount(), 0);
    });
    EXPECT_EQ(committedCount("select count(*) from 文档类别"), 0);
    EXPECT_EQ(committedCount("select count(*) from 文档管理"), 0);
}

KELVORA_DB_TEST_SUITE(FileManageTest);
