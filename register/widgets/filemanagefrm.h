#pragma once

#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "core/widgets/dbgrid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace kelvora {

// "计量文档管理": the document categories in a tree under the root "文档",
// the documents of the selected category in a grid. The SQL is in
// register/documents.h.
class TFrm_FileManage : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_FileManage(QWidget* parent = nullptr);

    void FormCreate() override;

    void TreeView1Click();
    void Btn_QueryClick();
    void bbAddTypeClick();
    void bbEditTypeClick();
    void bbDelTypeClick();
    void bbAddFileClick();
    void bbEditFileClick();
    void bbDelFileClick();
    void bbViewFileClick();

    QToolBar* ToolBar;
    QAction* bbAddType;
    QAction* bbEditType;
    QAction* bbDelType;
    QAction* bbAddFile;
    QAction* bbEditFile;
    QAction* bbDelFile;
    QAction* bbViewFile;
    QAction* bbClose;
    QTreeWidget* TreeView1;
    QLineEdit* Edt_Title;
    QPushButton* Btn_Query;
    DBGridEh* DBGridEh1;
    QToolButton* TB_First;
    QToolButton* TB_Prior;
    QToolButton* TB_Next;
    QToolButton* TB_Last;
    QLabel* Lab_Count;
    QMenu* PopupMenu1;
    QAction* N_View;
    DataSet ADS_Document;

private:
    QTreeWidgetItem* rootNode() const;
    // The selected node when it is a category (not the root), else null;
    // rootSelected tells the two refusals apart.
    QTreeWidgetItem* selectedCategory(bool* rootSelected) const;
    // The selected category, else null after saying onRoot (the root is
    // selected) or onNone (nothing is).
    QTreeWidgetItem* chosenCategory(const QString& onRoot, const QString& onNone) const;
    // The category nodes read again from what is stored, the node of the
    // key selected (the root when it is gone) and its documents shown.
    void reloadTree(const QVariant& selectKey);
    void reopenDocuments();
    void showCount();
};

// The category editor: one field, "文档类别名称：".
class TFrm_FileEditNew : public TFrm_BaseMasterEditNew
{
    Q_OBJECT
public:
    explicit TFrm_FileEditNew(QWidget* parent = nullptr);

    void CheckBeforeSave(QString& result) override;
    void AfterSaveHook(QString& result) override;

    DbEdit* Edt_Type;

private:
    void bindControls();
};

// The document editor: a plain dialog over the window's documents dataset.
class TFrm_FileMemoEdit : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_FileMemoEdit(QWidget* parent = nullptr);

    void Btn_OpenClick();
    void Btn_OKClick();
    void Btn_CancelClick();

    QLabel* Lab_Header;
    DbEdit* Edt_Title;
    DbEdit* Edt_Type;
    DbDateEdit* Edt_PassDate;
    DbEdit* Edt_PassForm;
    DbDateEdit* Edt_IssueDate;
    DbEdit* Edt_IssueForm;
    QPushButton* Btn_Open;
    QLabel* Lab_Path;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    DataSource DS_Document;
    bool FSaved = false;
    // The key of the category a new document is filed under: its name is
    // copied as stored at the save.
    QVariant FCategoryKey;

protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormClose() override;

private:
    friend bool ShowFileMemoEdit(DataSet*, const QString&, const QString&, bool, bool,
                                 const QVariant&);
    void bindControls();
    QByteArray m_content;
    QString m_extension;
    bool m_fileChosen = false;
};

// The main window's command "计量文档管理".
void ShowFileManage();

// The category editor in add or modify mode on the category named name
// (modify: the category of the key, when one is given); the saved name
// comes back in name, the saved row's key in key. "-1" when nothing was
// saved.
QString ShowFileEditNew(QString& name, const QString& title, bool adding, QWidget* owner = nullptr,
                        QVariant* key = nullptr);

// The document editor on the current row (modify) or a new row of the
// category (add; with the category's key, the save files the document
// under the category as stored then); true when the document was saved.
bool ShowFileMemoEdit(DataSet* documents, const QString& category, const QString& title,
                      bool modify, bool adding, const QVariant& categoryKey = {});

} // namespace kelvora
