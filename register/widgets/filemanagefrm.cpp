/*
 * Shows the stored documents by category in a tree and a grid, and edits both through two dialogs.
 * The tree nodes carry the category keys, while the documents refer to their category by name, so
 * the grid is narrowed by a filter on the node's text. The window and the document editor share
 * one dataset, ADS_Document: the window puts its row into insert or edit state, and the dialog
 * posts or cancels it. A category is edited on a short-lived dataset of its own. After a change to
 * the categories the tree and the document filter have to be brought back into step, which the
 * handlers do after the write.
 */
#include "register/widgets/filemanagefrm.h"
#include "core/widgets/application.h"
#include "register/widgets/treewindowparts.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"
#include "register/documents.h"
#include "register/storedfile.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString FileManageCaption = QStringLiteral("计量文档管理");
// The root is recognised by its place in the tree, not by this text, so a category that bears the
// same name is still treated as a category.
const QString RootCaption = QStringLiteral("文档");
// Names the column both in the document rows and in the category rows, so the grid filter and both
// editors use this one constant.
const QString CategoryField = QStringLiteral("文档类别");
const QString DeleteFailedText = QStringLiteral("删除失败，请重启软件后重试！");

// The fallback text appears when TranslateDBError returns false; otherwise no second message is
// shown.
void reportDbError(const DbError& e, const QString& fallback)
{
    if (!TranslateDBError(e))
        ShowMessageBox(fallback);
}

// A category node carries its row's key beside its name.
QTreeWidgetItem* categoryNode(const DocumentCategory& category)
{
    // The node is made without a parent, so the caller has to add it to the tree, which then owns
    // it.
    auto* node = new QTreeWidgetItem({category.name});
    // Kept under Qt::UserRole in column 0, the slot nodeKey reads. The key still identifies the
    // category after its text has changed.
    node->setData(0, Qt::UserRole, category.sysid);
    return node;
}

// Gives an invalid QVariant for a null node, and also for the root, which is created without a
// key.
QVariant nodeKey(const QTreeWidgetItem* node)
{
    return node ? node->data(0, Qt::UserRole) : QVariant();
}

} // namespace

// ---- the window -----------------------------------------------------------------------

TFrm_FileManage::TFrm_FileManage(QWidget* parent) : TFrm_BaseForm(parent)
{
    setObjectName(QStringLiteral("Frm_FileManage"));
    setWindowTitle(FileManageCaption);
    // The search row comes first in the tab order, before the tree.
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("文档标题："), this));
    Edt_Title = new QLineEdit(this);
    Edt_Title->setObjectName(QStringLiteral("Edt_Title"));
    search->addWidget(Edt_Title, 1);
    Btn_Query = new QPushButton(QStringLiteral("查询&Q"), this);
    Btn_Query->setObjectName(QStringLiteral("Btn_Query"));
    search->addWidget(Btn_Query);
    search->addStretch(1);

    const TreeWindowFrame frame =
        BuildTreeWindowFrame(this, {QStringLiteral("TreeView1"), 3, {200, 600}});
    ToolBar = frame.toolBar;
    TreeView1 = frame.tree;
    // Index 1 puts the search row after the first item the frame builder placed in the layout.
    frame.layout->insertLayout(1, search);
    bbAddType = AddTreeCommand(ToolBar, "bbAddType", QStringLiteral("增加类别"), this,
                               &TFrm_FileManage::bbAddTypeClick);
    bbEditType = AddTreeCommand(ToolBar, "bbEditType", QStringLiteral("修改类别"), this,
                                &TFrm_FileManage::bbEditTypeClick);
    bbDelType = AddTreeCommand(ToolBar, "bbDelType", QStringLiteral("删除类别"), this,
                               &TFrm_FileManage::bbDelTypeClick);
    ToolBar->addSeparator();
    bbAddFile = AddTreeCommand(ToolBar, "bbAddFile", QStringLiteral("增加文档"), this,
                               &TFrm_FileManage::bbAddFileClick);
    bbEditFile = AddTreeCommand(ToolBar, "bbEditFile", QStringLiteral("编辑文档"), this,
                                &TFrm_FileManage::bbEditFileClick);
    bbDelFile = AddTreeCommand(ToolBar, "bbDelFile", QStringLiteral("删除文档"), this,
                               &TFrm_FileManage::bbDelFileClick);
    bbViewFile = AddTreeCommand(ToolBar, "bbViewFile", QStringLiteral("查看文档"), this,
                                &TFrm_FileManage::bbViewFileClick);
    ToolBar->addSeparator();
    bbClose =
        AddTreeCommand(ToolBar, "bbClose", QStringLiteral("关闭"), this, &TFrm_BaseForm::Close);

    QWidget* right = frame.right;
    QVBoxLayout* rightLayout = frame.rightLayout;
    DBGridEh1 = new DBGridEh(right);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    QList<DBGridColumn> columns{SerialColumn()};
    // The field name serves as the column title too, so renaming a heading here would also change
    // the field the column reads.
    for (const auto& [field, width] :
         QList<QPair<QString, int>>{{QStringLiteral("标题"), 260},
                                    {QStringLiteral("颁布日期"), 90},
                                    {QStringLiteral("文档类型"), 90},
                                    {QStringLiteral("颁布形式"), 110}}) {
        DBGridColumn c;
        c.fieldName = field;
        c.title = field;
        c.width = width;
        columns << c;
    }
    DBGridEh1->setGridColumns(columns);
    DBGridEh1->setDataSet(&ADS_Document);
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    rightLayout->addWidget(DBGridEh1, 1);

    auto* nav = new QHBoxLayout;
    // The button is passed as a reference to the member pointer, so the lambda both creates the
    // button and fills in the member. The buttons stand in the order of the calls.
    auto navButton = [right, nav](QToolButton*& b, const char* name, const QString& text,
                                  const QString& tip) {
        b = new QToolButton(right);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        nav->addWidget(b);
    };
    navButton(TB_First, "TB_First", QStringLiteral("|<"), QStringLiteral("第一条"));
    navButton(TB_Prior, "TB_Prior", QStringLiteral("<"), QStringLiteral("上一条"));
    navButton(TB_Next, "TB_Next", QStringLiteral(">"), QStringLiteral("下一条"));
    navButton(TB_Last, "TB_Last", QStringLiteral(">|"), QStringLiteral("最后一条"));
    nav->addStretch(1);
    Lab_Count = new QLabel(right);
    Lab_Count->setObjectName(QStringLiteral("Lab_Count"));
    nav->addWidget(Lab_Count);
    rightLayout->addLayout(nav);

    PopupMenu1 = new QMenu(this);
    N_View = PopupMenu1->addAction(QStringLiteral("查看"));
    N_View->setObjectName(QStringLiteral("N_View"));

    // The query and its update table are set here, but nothing is read until FormCreate opens the
    // dataset. The update table and its key column tell the dataset which stored row a post or a
    // remove is meant for.
    ADS_Document.setCommandText(DocumentListSql());
    ADS_Document.setUpdateTable(QStringLiteral("文档管理"), QStringLiteral("sysid"));

    connect(N_View, &QAction::triggered, this, Guarded(this, &TFrm_FileManage::bbViewFileClick));
    connect(Btn_Query, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FileManage::Btn_QueryClick));
    connect(Edt_Title, &QLineEdit::returnPressed, this,
            Guarded(this, &TFrm_FileManage::Btn_QueryClick));
    // Both signals are needed. After a title search the root is already the current item, so
    // clicking it changes no current item, and itemClicked alone lifts the search. Moving by
    // keyboard raises currentItemChanged without a click. When a click raises both, the second run
    // sets the same filter again.
    connect(TreeView1, &QTreeWidget::itemClicked, this, Guarded([this] { TreeView1Click(); }));
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            Guarded([this] { TreeView1Click(); }));
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
            Guarded([this](const QPoint& at) {
                // For a scroll area Qt reports this position in viewport coordinates, so it is
                // mapped through the viewport; mapping through the grid itself would shift the
                // menu by the header and frame.
                PopupMenu1->popup(DBGridEh1->viewport()->mapToGlobal(at));
            }));
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this,
            Guarded(this, &TFrm_FileManage::bbEditFileClick));
    connect(TB_First, &QToolButton::clicked, this, Guarded([this] { ADS_Document.first(); }));
    connect(TB_Prior, &QToolButton::clicked, this, Guarded([this] { ADS_Document.prior(); }));
    connect(TB_Next, &QToolButton::clicked, this, Guarded([this] { ADS_Document.next(); }));
    connect(TB_Last, &QToolButton::clicked, this, Guarded([this] { ADS_Document.last(); }));
    // Opening, scrolling and a reset of the rows can each change the count or the position, so
    // each of them refreshes the label and the buttons.
    connect(&ADS_Document, &DataSet::afterOpen, this, [this] { showCount(); });
    connect(&ADS_Document, &DataSet::afterScroll, this, [this] { showCount(); });
    connect(&ADS_Document, &DataSet::rowsReset, this, [this] { showCount(); });
    resize(860, 560);
}

// Builds the tree and then opens the documents. No filter is set at this point, which agrees with
// the root being selected: the root stands for the documents of all categories.
void TFrm_FileManage::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    // Clearing first keeps the root at top-level index 0, where rootNode looks for it, even if the
    // tree already held nodes.
    TreeView1->clear();
    auto* root = new QTreeWidgetItem({RootCaption});
    TreeView1->addTopLevelItem(root);
    for (const DocumentCategory& category : ReadDocumentCategoryRows(DM->ADOConnection()))
        root->addChild(categoryNode(category));
    root->setExpanded(true);
    {
        // Without the blocker, selecting the root would run TreeView1Click while the documents are
        // still closed.
        const QSignalBlocker block(TreeView1);
        TreeView1->setCurrentItem(root);
    }
    ADS_Document.open();
    showCount();
}

// Null as long as the tree is empty, that is until FormCreate has added the root.
QTreeWidgetItem* TFrm_FileManage::rootNode() const
{
    return TreeView1->topLevelItem(0);
}

// Two outputs describe three cases: a category gives its node and false, the root gives null and
// true, no selection gives null and false. rootSelected is written without a check, so it must not
// be null.
QTreeWidgetItem* TFrm_FileManage::selectedCategory(bool* rootSelected) const
{
    QTreeWidgetItem* node = TreeView1->currentItem();
    *rootSelected = node && node == rootNode();
    return node && node != rootNode() ? node : nullptr;
}

QTreeWidgetItem* TFrm_FileManage::chosenCategory(const QString& onRoot, const QString& onNone) const
{
    bool root = false;
    QTreeWidgetItem* node = selectedCategory(&root);
    if (root)
        ShowMessageBox(onRoot);
    else if (!node)
        ShowMessageBox(onNone);
    // Already null in both cases that showed a message, so callers just test the pointer and
    // return.
    return node;
}

// A closed dataset counts as 0 records, which also disables the four buttons. With 3 records and
// the position at bof, First and Prior are off, while Next and Last stay on unless eof is set as
// well.
void TFrm_FileManage::showCount()
{
    const int count = ADS_Document.isActive() ? ADS_Document.recordCount() : 0;
    Lab_Count->setText(QStringLiteral("当前记录数：%1条").arg(count));
    TB_First->setEnabled(count > 0 && !ADS_Document.bof());
    TB_Prior->setEnabled(count > 0 && !ADS_Document.bof());
    TB_Next->setEnabled(count > 0 && !ADS_Document.eof());
    TB_Last->setEnabled(count > 0 && !ADS_Document.eof());
}

// Sets the filter from the selected node: a category keeps the documents whose category text
// equals the node's, while the root or no selection removes the filter. The new filter replaces
// the old one, so a title search ends here and is not combined with the category.
void TFrm_FileManage::TreeView1Click()
{
    bool root = false;
    QTreeWidgetItem* node = selectedCategory(&root);
    if (node)
        ADS_Document.setFilter(
            DataFilter::compare(CategoryField, DataFilter::Op::Equal, node->text(0)));
    else
        ADS_Document.setFilter(DataFilter());
}

// Searches titles across all categories, which is why the selection first goes back to the root: a
// category left selected would suggest that the result is limited to it.
void TFrm_FileManage::Btn_QueryClick()
{
    {
        // Blocked because TreeView1Click would otherwise set an empty filter that the lines below
        // replace at once.
        const QSignalBlocker block(TreeView1);
        TreeView1->setCurrentItem(rootNode());
    }
    // The text is used as typed, without trimming: an empty box lifts the filter, while a single
    // space is searched for.
    const QString text = Edt_Title->text();
    if (text.isEmpty())
        ADS_Document.setFilter(DataFilter());
    else
        ADS_Document.setFilter(
            DataFilter::compare(QStringLiteral("标题"), DataFilter::Op::Contains, text));
}

// Deletes the category nodes and makes new ones, so a node pointer taken before the call must not
// be used after it. An invalid key selects the root.
void TFrm_FileManage::reloadTree(const QVariant& selectKey)
{
    QTreeWidgetItem* root = rootNode();
    // The root is the starting choice and stays selected when no row read has the key.
    QTreeWidgetItem* select = root;
    {
        // Removing and adding nodes can move the current item. The blocker keeps TreeView1Click
        // from running against a half-built tree; it is called once at the end instead.
        const QSignalBlocker block(TreeView1);
        qDeleteAll(root->takeChildren());
        for (const DocumentCategory& category : ReadDocumentCategoryRows(DM->ADOConnection())) {
            QTreeWidgetItem* node = categoryNode(category);
            root->addChild(node);
            // Compared as numbers, so the two variants may hold the key in different types. The
            // validity test comes first because an invalid variant converts to 0 and could match a
            // key of 0.
            if (selectKey.isValid() && category.sysid.toLongLong() == selectKey.toLongLong())
                select = node;
        }
        root->setExpanded(true);
        TreeView1->setCurrentItem(select);
    }
    ADS_Document.close();
    ADS_Document.open();
    // Comes last because it takes its filter from the node just selected, whose text may differ
    // from the one shown before.
    TreeView1Click();
}

// Reads the documents again without a filter. This matches the tree only when the root is
// selected, so the caller selects the root first.
void TFrm_FileManage::reopenDocuments()
{
    ADS_Document.setFilter(DataFilter());
    ADS_Document.close();
    ADS_Document.open();
}

// Adds the node directly instead of reading the tree again. The selection does not move, so the
// grid keeps its filter. The editor fills name and key after a save; after \"-1\" nothing is
// added.
void TFrm_FileManage::bbAddTypeClick()
{
    QString name;
    QVariant key;
    if (ShowFileEditNew(name, QStringLiteral("编辑文档类别"), true, this, &key) ==
        QLatin1String("-1"))
        return;
    // New categories always go under the root.
    auto* node = categoryNode({key, name});
    rootNode()->addChild(node);
    rootNode()->setExpanded(true);
}

void TFrm_FileManage::bbEditTypeClick()
{
    QTreeWidgetItem* node = chosenCategory(QStringLiteral("此数据为系统保留数据，不能修改"),
                                           QStringLiteral("请选择您要修改的文档类别"));
    if (!node)
        return;
    QString name = node->text(0);
    // The key rather than the name finds the row, so a category renamed elsewhere since the tree
    // was read is still found.
    QVariant key = nodeKey(node);
    if (ShowFileEditNew(name, QStringLiteral("编辑文档类别"), false, this, &key) ==
        QLatin1String("-1"))
        return;
    // The new text has to be in place before TreeView1Click builds its filter. If A was renamed to
    // B, its documents now carry B, and a filter still asking for A would leave the grid empty.
    node->setText(0, name);
    // The category's documents moved with it: read them anew under the
    // node's filter.
    ADS_Document.close();
    ADS_Document.open();
    TreeView1Click();
}

void TFrm_FileManage::bbDelTypeClick()
{
    QTreeWidgetItem* node = chosenCategory(QStringLiteral("此数据为系统保留数据，不能删除"),
                                           QStringLiteral("请选择您要删除的文档类别"));
    if (!node)
        return;
    if (!AskOkCancel(QStringLiteral("确实要删除此文档类别吗?")))
        return;
    try {
        // By the node's key, with the name as stored: another operator may
        // have renamed the category (or deleted it) since the tree read it.
        DeleteStoredDocumentCategory(DM->ADOConnection(), nodeKey(node));
        {
            // Deleting the current node makes the tree choose another one. The blocker hides that
            // step, so the filter is not set for a neighbouring category on the way to the root.
            const QSignalBlocker block(TreeView1);
            delete node;
            TreeView1->setCurrentItem(rootNode());
        }
        reopenDocuments();
    } catch (const DbError& e) {
        reportDbError(e, DeleteFailedText);
        // The row is no longer as the tree showed it, so the categories are read again, with the
        // root selected. For other errors the tree stays as it is.
        if (IsRowChangedError(e))
            reloadTree({});
    }
}

void TFrm_FileManage::bbAddFileClick()
{
    QTreeWidgetItem* node =
        chosenCategory(QStringLiteral("此数据为系统保留数据，不能在此目录下增加文档"),
                       QStringLiteral("请选择文档类别"));
    if (!node)
        return;
    // Copied out before the editor opens, since reloadTree deletes the node this came from.
    const QVariant key = nodeKey(node);
    // The result is not looked at: the tree is read again after a cancel too, with the same
    // category selected if it still exists.
    ShowFileMemoEdit(&ADS_Document, node->text(0), QStringLiteral("文档管理"), false, true, key);
    // The document was filed under the category as stored: a category
    // renamed (or deleted) meanwhile shows as it is now.
    reloadTree(key);
}

// Also runs on a double click in the grid. No category key is passed, so the save leaves the
// document's category text as it is.
void TFrm_FileManage::bbEditFileClick()
{
    if (ADS_Document.isEmpty())
        return;
    ShowFileMemoEdit(&ADS_Document, ADS_Document.text(CategoryField), QStringLiteral("文档管理"),
                     true, false);
}

void TFrm_FileManage::bbDelFileClick()
{
    if (ADS_Document.isEmpty())
        return;
    if (!AskOkCancel(QStringLiteral("确实要删除此文档吗?")))
        return;
    try {
        ADS_Document.remove();
    } catch (const DbError& e) {
        reportDbError(e, DeleteFailedText);
        if (IsRowChangedError(e)) {
            // The row was changed or is gone, so the documents are read again and the filter of
            // the selected node is applied.
            ADS_Document.close();
            ADS_Document.open();
            TreeView1Click();
        }
    }
}

void TFrm_FileManage::bbViewFileClick()
{
    if (ADS_Document.isEmpty())
        return;
    // Starts as Failed, and a database error ends there too, so both kinds of failure give the
    // same message. An outcome not tested below shows nothing.
    DocumentView view = DocumentView::Failed;
    QString extension;
    try {
        view = ViewDocument(DM->ADOConnection(), ADS_Document.value(QStringLiteral("sysid")),
                            &extension);
    } catch (const DbError&) {
        view = DocumentView::Failed;
    }
    if (view == DocumentView::NoFile)
        ShowMessageBox(QString::fromUtf8(DocumentNoFileText));
    else if (view == DocumentView::TypeRefused)
        ShowMessageBox(StoredFileRefusedText(extension));
    else if (view == DocumentView::Failed)
        ShowMessageBox(QStringLiteral("打开失败，请关闭您刚才打开的文件"));
}

void ShowFileManage()
{
    ShowTreeWindow<TFrm_FileManage>(FileManageCaption);
}

// ---- the category editor --------------------------------------------------------------

TFrm_FileEditNew::TFrm_FileEditNew(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_FileEditNew"));
    RzGroupBoxDefault->setTitle(QStringLiteral("文档类别"));
    auto* grid = new QGridLayout(RzGroupBoxDefault);
    auto* label = new QLabel(QStringLiteral("文档类别名称："), RzGroupBoxDefault);
    label->setStyleSheet(QStringLiteral("color: blue;")); // required
    Edt_Type = new DbEdit(RzGroupBoxDefault);
    Edt_Type->setObjectName(QStringLiteral("Edt_Type"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(Edt_Type, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    FFirstControl = Edt_Type;
    bindControls();
    resize(420, 220);
}

// Binds to the data source by field name, so the box follows whichever row that source is given.
void TFrm_FileEditNew::bindControls()
{
    Edt_Type->bind(&DS_BaseMasterEdit, CategoryField);
}

// Adds the test for a duplicate name to the checks of the base class. A result of \"-1\" refuses
// the save, and one already set by the base ends the method before the table is asked.
void TFrm_FileEditNew::CheckBeforeSave(QString& result)
{
    TFrm_BaseMasterEdit::CheckBeforeSave(result);
    if (result == QLatin1String("-1"))
        return;
    // Trimmed for the comparison, so a name typed with spaces around it still meets its twin. The
    // row's own sysid goes along with the name, since a modified category is itself among the
    // stored ones.
    const QString name = FDataSet->text(CategoryField).trimmed();
    if (DocumentCategoryExists(connection(), name, FDataSet->value(QStringLiteral("sysid")))) {
        ShowMessageBox(QStringLiteral("此文档类别已经存在，请重新输入！"));
        Edt_Type->setFocus();
        result = QStringLiteral("-1");
    }
}

// The documents hold the category's name, so a rename has to be carried over to them. LoadedText
// supplies the old name and the dataset the new one: for A renamed to B, the documents under A are
// moved to B. A new category has no documents yet and skips this.
void TFrm_FileEditNew::AfterSaveHook(QString& result)
{
    TFrm_BaseMasterEdit::AfterSaveHook(result);
    if (result == QLatin1String("-1"))
        return;
    try {
        // A renamed category keeps its documents, inside the same transaction.
        if (!IsNewRecord())
            MoveDocumentsToCategory(connection(), LoadedText(CategoryField),
                                    FDataSet->text(CategoryField));
    } catch (const DbError& e) {
        reportDbError(e, AddOrModifyFailedText(false));
        // Turns the save into a failure, so that a rename does not stand while its documents still
        // carry the old name.
        result = QStringLiteral("-1");
    }
}

// Opens a dataset holding at most the wanted category and runs the editor on it. name and key are
// written after a successful save; on every path that returns \"-1\" they keep the caller's
// values.
QString ShowFileEditNew(QString& name, const QString& title, bool adding, QWidget* owner,
                        QVariant* key)
{
    DataSet categories;
    try {
        if (adding) {
            // The condition is false for every row: the result is empty but has the table's
            // columns, which is what a new row needs.
            categories.setCommandText(QStringLiteral("select * from 文档类别 where 1<>1"));
        } else if (key && key->isValid()) {
            categories.setCommandText(QStringLiteral("select * from 文档类别 where sysid = ?"),
                                      {*key});
        } else {
            // Without a valid key the name is the remaining way to find the row.
            categories.setCommandText(QStringLiteral("select * from 文档类别 where 文档类别 = ?"),
                                      {name});
        }
        categories.setUpdateTable(QStringLiteral("文档类别"), QStringLiteral("sysid"));
        categories.open();
    } catch (const DbError& e) {
        reportDbError(e, AddOrModifyFailedText(adding));
        return QStringLiteral("-1");
    }
    // An empty result is normal when adding. When modifying, it means that the category is no
    // longer stored under this key or name.
    if (!adding && categories.isEmpty()) {
        ShowMessageBox(AddOrModifyFailedText(false));
        return QStringLiteral("-1");
    }
    // One category at a time: edit type 2 shows neither navigation nor
    // save-and-add.
    const QString result = ShowRecordEditor<TFrm_FileEditNew>(
        qobject_cast<QDialog*>(owner), title, 2, &categories, {CategoryField}, adding);
    if (result == QLatin1String("-1"))
        return result;
    name = categories.text(CategoryField);
    if (key)
        *key = categories.value(QStringLiteral("sysid"));
    return result;
}

// ---- the document editor --------------------------------------------------------------

TFrm_FileMemoEdit::TFrm_FileMemoEdit(QWidget* parent) : TFrm_BaseForm(parent)
{
    setObjectName(QStringLiteral("Frm_FileMemoEdit"));
    auto* layout = new QVBoxLayout(this);
    Lab_Header = new QLabel(this);
    Lab_Header->setObjectName(QStringLiteral("Lab_Header"));
    QFont bold = Lab_Header->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    Lab_Header->setFont(bold);
    layout->addWidget(Lab_Header);

    auto* grid = new QGridLayout;
    Edt_Title = new DbEdit(this);
    Edt_Title->setObjectName(QStringLiteral("Edt_Title"));
    Edt_Type = new DbEdit(this);
    Edt_Type->setObjectName(QStringLiteral("Edt_Type"));
    // The category is set by code, from the tree node or from the stored row. The box is therefore
    // read-only and takes no focus, and it is left out of the tab order below.
    Edt_Type->setReadOnly(true);
    Edt_Type->setFocusPolicy(Qt::NoFocus);
    Edt_PassDate = new DbDateEdit(this);
    Edt_PassDate->setObjectName(QStringLiteral("Edt_PassDate"));
    Edt_PassForm = new DbEdit(this);
    Edt_PassForm->setObjectName(QStringLiteral("Edt_PassForm"));
    Edt_IssueDate = new DbDateEdit(this);
    Edt_IssueDate->setObjectName(QStringLiteral("Edt_IssueDate"));
    Edt_IssueForm = new DbEdit(this);
    Edt_IssueForm->setObjectName(QStringLiteral("Edt_IssueForm"));
    Btn_Open = new QPushButton(QStringLiteral("打开文档"), this);
    Btn_Open->setObjectName(QStringLiteral("Btn_Open"));
    Lab_Path = new QLabel(this);
    Lab_Path->setObjectName(QStringLiteral("Lab_Path"));
    Lab_Path->setWordWrap(true);
    Lab_Path->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid->addWidget(new QLabel(QStringLiteral("标题："), this), 0, 0);
    grid->addWidget(Edt_Title, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("类型："), this), 1, 0);
    grid->addWidget(Edt_Type, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("通过日期："), this), 2, 0);
    grid->addWidget(Edt_PassDate, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("通过形式："), this), 2, 2);
    grid->addWidget(Edt_PassForm, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("颁布日期："), this), 3, 0);
    grid->addWidget(Edt_IssueDate, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("颁布形式："), this), 3, 2);
    grid->addWidget(Edt_IssueForm, 3, 3);
    grid->addWidget(Btn_Open, 4, 0);
    grid->addWidget(Lab_Path, 4, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Btn_OK = new QPushButton(QStringLiteral("确定 F5"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_Cancel = new QPushButton(QStringLiteral("取消&C"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);

    const QList<QWidget*> order{Edt_Title,     Edt_PassDate, Edt_PassForm, Edt_IssueDate,
                                Edt_IssueForm, Btn_Open,     Btn_OK,       Btn_Cancel};
    // Links each control to the one before it, starting at index 1: the 8 controls give 7 pairs,
    // the first being Edt_Title to Edt_PassDate.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    bindControls();

    connect(Btn_Open, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FileMemoEdit::Btn_OpenClick));
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_FileMemoEdit::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TFrm_FileMemoEdit::Btn_CancelClick));
    resize(560, 280);
}

// Called from the constructor, before the data source has a dataset. ShowFileMemoEdit attaches one
// later, and the controls then show its current row.
void TFrm_FileMemoEdit::bindControls()
{
    Edt_Title->bind(&DS_Document, QStringLiteral("标题"));
    Edt_Type->bind(&DS_Document, CategoryField);
    Edt_PassDate->bind(&DS_Document, QStringLiteral("通过日期"));
    Edt_PassForm->bind(&DS_Document, QStringLiteral("通过形式"));
    Edt_IssueDate->bind(&DS_Document, QStringLiteral("颁布日期"));
    Edt_IssueForm->bind(&DS_Document, QStringLiteral("颁布形式"));
}

// Reads the chosen file into memory; nothing is stored until Btn_OKClick. The members change after
// a successful read, so a cancelled choice or a failed read keeps the file picked earlier.
void TFrm_FileMemoEdit::Btn_OpenClick()
{
    const QString path = messageSink().openFileName(QStringLiteral("打开文档"), QDir::homePath(),
                                                    QStringLiteral("所有文件 (*)"));
    if (path.isEmpty())
        return;
    bool ok = false;
    const QByteArray content = ReadFileToString(path, &ok);
    if (!ok) {
        ShowMessageBox(QStringLiteral("打开失败，请关闭您刚才打开的文件"));
        return;
    }
    Lab_Path->setText(QDir::toNativeSeparators(path));
    m_content = content;
    m_extension = DocumentExtension(path);
    // Tells Btn_OKClick that there is content to write. A flag is needed because an empty file is
    // a valid choice, and without a choice the stored content must stay untouched.
    m_fileChosen = true;
    DataSet* ds = DS_Document.dataSet();
    if (ds)
        ds->setValue(QStringLiteral("文档类型"), DocumentTypeForExtension(m_extension));
}

// Saves in a fixed order: settle the category, post the row, write the file, commit. A return or
// an exception before the commit leaves the savepoint uncommitted and the dialog open.
void TFrm_FileMemoEdit::Btn_OKClick()
{
    DataSet* ds = DS_Document.dataSet();
    if (!ds)
        return;
    try {
        // The row and the file it holds are written together or not at all.
        Savepoint save(DM->ADOConnection());
        // Has to come before the post, after which the dataset is no longer in Insert state. A
        // modified document has no category key and skips this.
        if (FCategoryKey.isValid() && ds->state() == DataSet::Insert) {
            // Filed under the category as stored now: renamed meanwhile,
            // the new name; deleted, the changed-row text and nothing saved.
            const QString category = StoredDocumentCategory(DM->ADOConnection(), FCategoryKey);
            if (ds->text(CategoryField) != category)
                ds->setValue(CategoryField, category);
        }
        // A post that returns false ends the save here, before any file content is written.
        if (ds->isEditing() && !ds->post())
            return;
        // Follows the post so that the row is there and its sysid can be read. If just the fields
        // were edited, the stored file is not rewritten.
        if (m_fileChosen)
            WriteDocumentContent(DM->ADOConnection(), ds->value(QStringLiteral("sysid")), m_content,
                                 m_extension);
        save.commit();
    } catch (const DbError& e) {
        if (!ds->isEditing())
            ds->edit();
        reportDbError(e, QStringLiteral("保存失败，请重新启动软件后重试！"));
        return;
    } catch (const DataSetError& e) {
        ShowMessageBox(QString::fromUtf8(e.what()));
        return;
    }
    // Set before Close, because FormClose cancels a pending edit as long as this flag is false.
    FSaved = true;
    Close();
}

void TFrm_FileMemoEdit::Btn_CancelClick()
{
    Close();
}

// The base form gets the key first. What it leaves goes to the shared dialog handling, with the
// cancel action and the OK button of this dialog.
bool TFrm_FileMemoEdit::FormKeyDown(QKeyEvent* event)
{
    if (TFrm_BaseForm::FormKeyDown(event))
        return true;
    return HandleDialogKey(this, event, {[this] { Btn_CancelClick(); }, nullptr, Btn_OK});
}

void TFrm_FileMemoEdit::FormClose()
{
    // Leaving without a save drops the pending add or change.
    DataSet* ds = DS_Document.dataSet();
    if (!FSaved && ds && ds->isEditing())
        ds->cancel();
    TFrm_BaseForm::FormClose();
}

// Prepares the row, runs the dialog on it and leaves the dataset out of edit state on return. The
// category argument is used when adding; a modified row keeps its own.
bool ShowFileMemoEdit(DataSet* documents, const QString& category, const QString& title,
                      bool modify, bool adding, const QVariant& categoryKey)
{
    // The title 文档管理 becomes 文档管理-编辑, shown both in the title bar and in the header.
    const QString caption = title + QStringLiteral("-编辑");
    std::unique_ptr<TFrm_FileMemoEdit> editor =
        CreateFormOrSay<TFrm_FileMemoEdit>(EditorCreateFailedText(caption));
    // The editor is created before the dataset is touched, so a failure here leaves no
    // half-started row behind.
    if (!editor)
        return false;
    editor->setWindowTitle(caption);
    editor->Lab_Header->setText(caption);
    try {
        if (adding) {
            documents->append();
            const QDate today = Clock::today();
            documents->setValue(QStringLiteral("颁布日期"), today);
            documents->setValue(QStringLiteral("通过日期"), today);
            // A first value, so that the dialog can show the category. At the save it is replaced
            // if the name stored under the key has changed.
            documents->setValue(CategoryField, category);
        } else if (modify) {
            documents->edit();
        }
    } catch (const std::exception&) {
        // append may have succeeded before a later setValue threw; the unfinished row is dropped
        // so that it does not remain in the grid.
        if (documents->isEditing())
            documents->cancel();
        ShowMessageBox(AddOrModifyFailedText(adding));
        return false;
    }
    if (adding)
        editor->FCategoryKey = categoryKey;
    // Attached once the row is in insert or edit state, so the controls start out with the default
    // dates and the category already filled in.
    editor->DS_Document.setDataSet(documents);
    RunModal(*editor);
    const bool saved = editor->FSaved;
    // Covers a dialog that ended with the edit still pending, so the window gets its dataset back
    // in browse state.
    if (documents->isEditing())
        documents->cancel();
    return saved;
}

} // namespace kelvora
