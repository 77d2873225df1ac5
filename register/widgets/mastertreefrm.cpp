/*
 * Maintains two hierarchical master tables, departments and instrument classes, with one tree
 * window and one editor design; a MasterTree value selects the texts, the table and the columns.
 * The window reads the rows recursively from parid 0 below a root it makes itself. Its add and
 * modify commands go through EditTreeNode, then add the saved node or rebuild the tree. The editor
 * keeps each row's level code, which is the parent's level code, the row's own code and a closing
 * "|". Stored changes are followed by RefreshOwnScopes.
 */
#include "register/widgets/mastertreefrm.h"
#include "core/widgets/application.h"
#include "register/widgets/treewindowparts.h"

#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/treenodes.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/modal.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kelvora {

// Holds the wording that differs between the two trees. TextsOf fills it by position, so a field
// added, removed or moved here needs the same change in both of its lists; as the fields are all
// strings, a shifted text would still compile. It stands outside the unnamed namespace because the
// window's texts() returns a reference to it.
struct MasterTreeTexts
{
    QString caption;
    QString codeLabel, nameLabel, descLabel, subList;
    QString editCommand, deleteCommand;
    QString sameLevelOnRoot;
    QString titleAddSame, titleAddSub, titleModify;
    QString modifyRoot;
    QString askDelete, askInUse, askChildren;
    // generateDone is only the start of a sentence: GenerateClick appends the count and the
    // closing words.
    QString askGenerate, generateDone, generateFailed;
    QString numberExhausted;
    QString nameEmpty, codeEmpty;
    // These labels serve twice: as row labels in the editor and, without their colon, as the field
    // captions that EditTreeNode sets for messages.
    QString editNameLabel, editCodeLabel, editDescLabel;
};

namespace {

// Given to the root node that BuildTree makes itself instead of reading it from the table.
const QString RootCode = QStringLiteral("AA999999");
// Item roles for the two values stored beside those of WriteTreeNodeRow. setNodeData writes them
// and NodeData reads them, so both must change together.
constexpr int CodeRole = TreeNodeOwnRole;
constexpr int LevelRole = TreeNodeOwnRole + 1;

// A saved, deleted or generated node may change the operator's own scope:
// a recode rewrote the stored text, and a scope covers the nodes below a
// granted one. The change is stored; should the scope not be read again,
// the next login reads it.
void RefreshOwnScopes()
{
    try {
        RefreshOperatorScopes(DM->ADOConnection());
    } catch (const DbError&) {
    }
}

const MasterTreeTexts& TextsOf(MasterTree tree)
{
    // Function statics are built once and stay, so callers may keep the returned reference.
    static const MasterTreeTexts departments{
        "部门设置",
        "部门编号:",
        "部门名称:",
        "部门描述:",
        "下级部门",
        "修改部门",
        "删除部门",
        "顶级部门已经建立,不能建立多个顶级部门,请添加下级部门",
        "增加同级部门",
        "增加下级部门",
        "修改部门",
        "系统不提供此部门名称的更改操作，请在\"系统设置\"->\"系统信息\"中更改企业名称!",
        "确实要删除此部门吗？",
        "该部门已经在使用，删除后将影响您台帐中数据检索，是否继续删除？",
        "此部门有下级部门,删除操作将同时删除下级部门,是否继续？",
        "系统将根据台帐中的“使用部门”数据，自动生成使用部门信息，同时更新台帐信息，是否继续此操"
        "作？",
        "系统生成部门信息完成，共发现",
        "从器具台帐中自动生成使用部门信息操作发生未知异常，请重新启动软件后重试！",
        "您的部门自动编号设置已经超限，请在自动编号设置中重新设置！",
        "部门名称不能为空",
        "部门编号不能为空",
        "部门名称：",
        "部门编号：",
        "部门描述：",
    };
    static const MasterTreeTexts classes{
        "器具分类设置",
        "分类编号:",
        "分类名称:",
        "分类描述:",
        "下级分类",
        "修改分类",
        "删除分类",
        "顶级部门已经建立,不能建立多个顶级分类,请添加下级分类",
        "增加同级分类",
        "增加下级分类",
        "修改分类",
        "系统不提供此分类名称的更改操作，请在\"系统设置\"->\"系统信息\"中更改单位简称!",
        "确实要删除此分类吗？",
        "该器具分类已经在使用，删除后将影响您台帐中数据检索，是否继续删除？",
        "此器具分类有下级分类,删除操作将同时删除下级分类,是否继续？",
        "系统将根据台帐中的“计量器具分类”数据，自动生成计量器具分类信息，同时更新台帐信息，是否继"
        "续此操作？",
        "系统生成计量器具分类信息完成，共发现",
        "从器具台帐中自动生成计量器具分类信息操作发生未知异常，请重新启动软件后重试！",
        "您的分类自动编号设置已经超限，请在自动编号设置中重新设置！",
        "分类名称不能为空",
        "分类编号不能为空",
        "分类名称：",
        "分类编号：",
        "分类描述：",
    };
    return tree == MasterTree::Department ? departments : classes;
}

void setNodeData(QTreeWidgetItem* node, const myTreeNodeData& d)
{
    WriteTreeNodeRow(node, d);
    node->setData(0, CodeRole, d.code);
    node->setData(0, LevelRole, d.levelCode);
}

} // namespace

// ---- the tree window ----------------------------------------------------------------

TFrm_MasterTreeSet::TFrm_MasterTreeSet(MasterTree tree, QWidget* parent)
    : TFrm_BaseForm(parent), m_tree(tree)
{
    const MasterTreeTexts& t = texts();
    setWindowTitle(t.caption);
    const TreeWindowFrame frame =
        BuildTreeWindowFrame(this, {QStringLiteral("TreeViewMain"), 1, {}, false});
    ToolBar = frame.toolBar;
    TreeViewMain = frame.tree;
    bbAddSame = AddTreeCommand(ToolBar, nullptr, QStringLiteral("增加同级"), this,
                               &TFrm_MasterTreeSet::AddSameLevelClick);
    bbAddSub = AddTreeCommand(ToolBar, nullptr, QStringLiteral("增加下级"), this,
                              &TFrm_MasterTreeSet::AddSubLevelClick);
    bbEdit = AddTreeCommand(ToolBar, nullptr, t.editCommand, this, &TFrm_MasterTreeSet::EditClick);
    bbDelete =
        AddTreeCommand(ToolBar, nullptr, t.deleteCommand, this, &TFrm_MasterTreeSet::DeleteClick);
    bbGenerate = AddTreeCommand(ToolBar, nullptr, QStringLiteral("自动生成"), this,
                                &TFrm_MasterTreeSet::GenerateClick);
    bbClose = AddTreeCommand(ToolBar, nullptr, QStringLiteral("关闭"), this, &TFrm_BaseForm::Close);

    QWidget* right = frame.right;
    QVBoxLayout* rightLayout = frame.rightLayout;
    auto* detail = new QFormLayout();
    Lbl_Code = new QLabel(right);
    Lbl_Name = new QLabel(right);
    Lbl_Desc = new QLabel(right);
    Lbl_Desc->setWordWrap(true);
    detail->addRow(t.codeLabel, Lbl_Code);
    detail->addRow(t.nameLabel, Lbl_Name);
    detail->addRow(t.descLabel, Lbl_Desc);
    rightLayout->addLayout(detail);
    auto* box = new QGroupBox(t.subList, right);
    auto* boxLayout = new QVBoxLayout(box);
    ListSub = new QListWidget(box);
    ListSub->setObjectName(QStringLiteral("ListSub"));
    boxLayout->addWidget(ListSub);
    rightLayout->addWidget(box, 1);

    // Connected before FormCreate fills the tree, so a change of the current node, by the operator
    // or by code, refreshes the details.
    connect(TreeViewMain, &QTreeWidget::currentItemChanged, this,
            Guarded([this] { TreeViewMainChange(); }));
    resize(720, 520);
}

const MasterTreeTexts& TFrm_MasterTreeSet::texts() const
{
    return TextsOf(m_tree);
}

void TFrm_MasterTreeSet::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    BuildTree();
}

// The counterpart of setNodeData. A null node is passed on to ReadTreeNodeRow, and only the two
// roles of this window are skipped for it.
myTreeNodeData TFrm_MasterTreeSet::NodeData(const QTreeWidgetItem* node)
{
    myTreeNodeData d = ReadTreeNodeRow<myTreeNodeData>(node);
    if (node) {
        d.code = node->data(0, CodeRole).toString();
        d.levelCode = node->data(0, LevelRole).toString();
    }
    return d;
}

// Appends the node behind its siblings. Its place may differ after the next BuildTree, which
// follows the order of the query.
QTreeWidgetItem* TFrm_MasterTreeSet::addNode(QTreeWidgetItem* parentNode,
                                             const myTreeNodeData& data)
{
    auto* node = new QTreeWidgetItem(parentNode);
    setNodeData(node, data);
    return node;
}

// Empties the window before it reads, so a read that throws leaves the tree bare or partly filled.
// Item pointers taken before the call are dangling afterwards; a caller that needs its node again
// must look it up by sysid, as EditClick does.
void TFrm_MasterTreeSet::BuildTree()
{
    TreeViewMain->clear();
    ListSub->clear();
    // The level code stays empty, so the level codes below start with the first real node: code
    // "01" under the root gives "01|", and "02" under that gives "01|02|".
    myTreeNodeData root;
    root.name = GetCompanyShortName(DM->ADOConnection());
    root.code = RootCode;
    auto* rootNode = new QTreeWidgetItem(TreeViewMain);
    setNodeData(rootNode, root);
    LoadChildren(0, rootNode);
    TreeViewMain->setCurrentItem(rootNode);
    rootNode->setExpanded(true);
    TreeViewMainChange();
}

// The check looks for parid among the ancestors of parentNode. Suppose the rows are 5 under 0, 7
// under 5 and again 5 under 7: the walk goes root, 5, 7, 5, and the call for the second 5 finds
// the first one above it and returns, so that node is shown without children. parentNode itself is
// excepted because it normally carries parid, and the root because it is no stored row.
void TFrm_MasterTreeSet::LoadChildren(int parid, QTreeWidgetItem* parentNode)
{
    // A damaged table whose parids form a cycle must not recurse forever.
    for (QTreeWidgetItem* up = parentNode; up; up = up->parent())
        if (up->parent() && up->data(0, TreeNodeSysidRole).toInt() == parid && up != parentNode)
            return;
    // Runs one query per node, depth first, and siblings keep the order in which the query returns
    // them.
    for (const MasterTreeRow& r : ReadTreeChildren(DM->ADOConnection(), m_tree, parid)) {
        // A row that names itself as its parent is not listed as its own child.
        if (r.sysid == parid)
            continue;
        QTreeWidgetItem* node =
            addNode(parentNode, {r.sysid, r.parid, r.name, r.code, r.levelCode});
        LoadChildren(r.sysid, node);
    }
}

// Clears everything first, so that without a current node, or after a failed query, the labels are
// blank instead of still describing the node before.
void TFrm_MasterTreeSet::TreeViewMainChange()
{
    ListSub->clear();
    Lbl_Code->clear();
    Lbl_Name->clear();
    Lbl_Desc->clear();
    QTreeWidgetItem* node = TreeViewMain->currentItem();
    if (!node)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        ListSub->addItem(node->child(i)->text(0));
    const MasterTreeTable& t = TreeTableOf(m_tree);
    try {
        // The description is not kept in the nodes, so it is read for each selection; code and
        // name come from the same row and can be newer than the tree's text. Identifiers cannot be
        // bound as parameters and therefore pass through IdentifierSql, while the sysid is bound.
        const QList<QSqlRecord> rows = SelectRows(
            DM->ADOConnection(),
            QStringLiteral("select %1, %2, %3 from %4 where sysid = ?")
                .arg(TBast::IdentifierSql(t.codeColumn), TBast::IdentifierSql(t.nameColumn),
                     TBast::IdentifierSql(t.descColumn), TBast::IdentifierSql(t.table)),
            {NodeData(node).sysid});
        if (!rows.isEmpty()) {
            Lbl_Code->setText(rows.first().value(0).toString());
            Lbl_Name->setText(rows.first().value(1).toString());
            Lbl_Desc->setText(rows.first().value(2).toString());
        }
    } catch (const DbError&) {
        // The details are only shown; the tree works without them.
    }
}

// Shared by adding a sibling and modifying: both concern a row under the current node's parent, so
// both need that parent's level code and are refused on the root with the text onRoot. The result
// is the node that was current, not the new one, and it is null unless the editor saved.
QTreeWidgetItem* TFrm_MasterTreeSet::editBesideCurrent(const QString& onRoot, const QString& title,
                                                       bool modify, myTreeNodeData* saved)
{
    QTreeWidgetItem* node = TreeViewMain->currentItem();
    if (!node)
        return nullptr;
    if (!node->parent()) {
        ShowMessageBox(onRoot);
        return nullptr;
    }
    const myTreeNodeData d = NodeData(node);
    // For a sibling the editor takes d.parid as the new row's parent and leaves d.sysid aside; for
    // a modification the two together select the row.
    if (EditTreeNode(this, m_tree, title, d.sysid, d.parid, modify,
                     NodeData(node->parent()).levelCode, saved) != QLatin1String("0")) {
        // A node or parent another operator deleted meanwhile leaves the tree.
        ReloadIfGone(modify ? d.sysid : d.parid);
        // The node must not be returned here, since ReloadIfGone may have rebuilt the tree and
        // deleted it.
        return nullptr;
    }
    return node;
}

// True only when the row is known to be missing and the tree has been built again, which
// invalidates the caller's item pointers. Zero is the parid of the first level and has no row to
// look for, so it never counts as gone.
bool TFrm_MasterTreeSet::ReloadIfGone(int sysid)
{
    if (sysid == 0)
        return false;
    try {
        if (StoredTreeLevelCode(DM->ADOConnection(), m_tree, sysid, false))
            return false;
    } catch (const DbError&) {
        return false; // the tree stays as shown
    }
    BuildTree();
    return true;
}

void TFrm_MasterTreeSet::AddSameLevelClick()
{
    myTreeNodeData saved;
    QTreeWidgetItem* node =
        editBesideCurrent(texts().sameLevelOnRoot, texts().titleAddSame, false, &saved);
    if (!node)
        return;
    // A new node has no descendants whose level codes could change, so it is added in place and
    // the tree is not read again.
    QTreeWidgetItem* added = addNode(node->parent(), saved);
    TreeViewMain->setCurrentItem(added);
    added->setExpanded(true);
}

void TFrm_MasterTreeSet::AddSubLevelClick()
{
    QTreeWidgetItem* node = TreeViewMain->currentItem();
    if (!node)
        return;
    const myTreeNodeData d = NodeData(node);
    myTreeNodeData saved;
    // The parid of -1 makes EditTreeNode use d.sysid as the new row's parent: below the node with
    // sysid 12 the row gets parid 12.
    if (EditTreeNode(this, m_tree, texts().titleAddSub, d.sysid, -1, false, d.levelCode, &saved) !=
        QLatin1String("0")) {
        ReloadIfGone(d.sysid);
        return;
    }
    QTreeWidgetItem* added = addNode(node, saved);
    node->setExpanded(true);
    TreeViewMain->setCurrentItem(added);
    added->setExpanded(true);
}

void TFrm_MasterTreeSet::EditClick()
{
    myTreeNodeData saved;
    if (!editBesideCurrent(texts().modifyRoot, texts().titleModify, true, &saved))
        return;
    // The descendants' level codes changed with the node's in the database.
    BuildTree();
    // The rebuild deleted the old items, so the edited node is found again by its sysid. The root
    // is passed over because it is not a stored row.
    for (QTreeWidgetItemIterator it(TreeViewMain); *it; ++it)
        if (NodeData(*it).sysid == saved.sysid && (*it)->parent()) {
            TreeViewMain->setCurrentItem(*it);
            break;
        }
}

// Asks up to three questions: the plain confirmation, then one if the code is in use, then one if
// there are children. A Cancel at any of them ends the command before anything is written. The
// root is left alone without a message.
void TFrm_MasterTreeSet::DeleteClick()
{
    QTreeWidgetItem* node = TreeViewMain->currentItem();
    if (!node || !node->parent())
        return;
    const MasterTreeTexts& t = texts();
    const myTreeNodeData d = NodeData(node);
    if (!AskOkCancel(t.askDelete))
        return;
    try {
        // The use check reads the database and so sits inside the try: if it fails, nothing is
        // deleted and the operator gets the message of a failed deletion.
        if (TreeCodeInUse(DM->ADOConnection(), m_tree, d.code) && !AskOkCancel(t.askInUse))
            return;
        if (node->childCount() > 0 && !AskOkCancel(t.askChildren))
            return;
        DeleteTreeSubtree(DM->ADOConnection(), m_tree, d.sysid);
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("删除失败,请关闭后重试!"));
        return;
    }
    RefreshOwnScopes();
    QTreeWidgetItem* parentNode = node->parent();
    // The position is taken before the node goes, since it decides what becomes current: after
    // deleting child 2 that is child 1, after deleting child 0 the parent. takeChild only detaches
    // the item; the delete then frees it with its whole branch.
    const int index = parentNode->indexOfChild(node);
    delete parentNode->takeChild(index);
    TreeViewMain->setCurrentItem(index > 0 ? parentNode->child(index - 1) : parentNode);
    // Called outright because setCurrentItem signals nothing when the item is already current, and
    // the list of children must lose the deleted name.
    TreeViewMainChange();
}

void TFrm_MasterTreeSet::GenerateClick()
{
    const MasterTreeTexts& t = texts();
    if (!AskOkCancel(t.askGenerate))
        return;
    // Failures come back as a status, and each status below picks its own message.
    const GenerateOutcome outcome = GenerateTreeFromRegister(DM->ADOConnection(), m_tree);
    switch (outcome.status) {
    case GenerateOutcome::Done:
        RefreshOwnScopes();
        try {
            BuildTree();
        } catch (const DbError&) {
            // The generation is stored; the tree shows it when opened again.
        }
        ShowMessageBox(t.generateDone + QString::number(outcome.count) +
                       QStringLiteral("条新数据！"));
        // A finished run may still have passed over entries; these are named in a second message
        // after the count.
        if (!outcome.skipped.isEmpty())
            ShowMessageBox(GenerateSkippedText(outcome, m_tree == MasterTree::Department
                                                            ? QStringLiteral("使用部门")
                                                            : QStringLiteral("计量器具分类")));
        break;
    case GenerateOutcome::CodeTooLong:
        ShowMessageBox(AutoIdTooLongText(outcome.detail, outcome.codeCaption, outcome.codeLimit));
        break;
    case GenerateOutcome::NumberFailed:
        ShowMessageBox(AutoIdFailureText(outcome.detail));
        break;
    case GenerateOutcome::DuplicateNumber:
        ShowMessageBox(QStringLiteral("生成自动编号错误，结果已存在，请修改自动编号设置后重试！"));
        break;
    case GenerateOutcome::DatabaseFailed:
        // TranslateDBError gets the first chance to explain the error. The general text appears
        // only when there is no error object or the translation returns false.
        if (!outcome.error || !TranslateDBError(*outcome.error))
            ShowMessageBox(t.generateFailed);
        break;
    }
}

// ---- the editor ---------------------------------------------------------------------

TFrm_MasterTreeEdit::TFrm_MasterTreeEdit(MasterTree tree, QWidget* parent)
    : TFrm_BaseMasterEdit(parent), m_tree(tree)
{
    const MasterTreeTexts& t = TextsOf(tree);
    for (QWidget* w : {static_cast<QWidget*>(frame.TB_First), static_cast<QWidget*>(frame.TB_Prior),
                       static_cast<QWidget*>(frame.TB_Next), static_cast<QWidget*>(frame.TB_Last),
                       static_cast<QWidget*>(frame.Btn_SaveApp)})
        if (w)
            w->setVisible(false);
    // Kept as a member because TFrm_DepartmentSetEdit appends its two count rows to it.
    m_form = new QFormLayout();
    Edt_Name = new DbEdit(workArea());
    Edt_Name->setObjectName(QStringLiteral("Edt_Name"));
    Edt_Code = new DbEdit(workArea());
    Edt_Code->setObjectName(QStringLiteral("Edt_Code"));
    Edt_Code->setToolTip(QStringLiteral("双击可实现自动编号，右键可替换现有编号"));
    Memo_Desc = new DbRichEdit(workArea());
    Memo_Desc->setObjectName(QStringLiteral("Memo_Desc"));
    m_form->addRow(t.editNameLabel, Edt_Name);
    m_form->addRow(t.editCodeLabel, Edt_Code);
    frame.workLayout->addLayout(m_form);
    frame.workLayout->addWidget(new QLabel(t.editDescLabel, workArea()));
    frame.workLayout->addWidget(Memo_Desc, 1);

    // The flag from the menu decides whether GenerateCode may overwrite a code that is already in
    // the box.
    const NumberBoxMenu menu = AddNumberBoxMenu(this, Edt_Code, TreeTableOf(m_tree).numberKind,
                                                [this](bool replace) { GenerateCode(replace); });
    act_GenerateCode = menu.generate;
    act_ReplaceCode = menu.replace;
    act_AutoIdSet = menu.settings;
    // Events of both boxes pass through eventFilter, which handles a key of the name box and
    // leaves the rest to the base class.
    Edt_Code->installEventFilter(this);
    Edt_Name->installEventFilter(this);
    bindControls();
    resize(460, 360);
}

// Binds by column name to the shared data source while no data set is attached yet; EditTreeNode
// supplies that later through SetDataSet.
void TFrm_MasterTreeEdit::bindControls()
{
    const MasterTreeTable& t = TreeTableOf(m_tree);
    Edt_Name->bind(&DS_BaseMasterEdit, t.nameColumn);
    Edt_Code->bind(&DS_BaseMasterEdit, t.codeColumn);
    Memo_Desc->bind(&DS_BaseMasterEdit, t.descColumn);
}

// Stops the character only when it is typed. Pasted text does not arrive as such a key press, so
// CheckBeforeSave tests the name again.
bool TFrm_MasterTreeEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edt_Name && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->text() == QStringLiteral("\\"))
        return true; // a name never holds "\": it joins the names of a path
    return TFrm_BaseMasterEdit::eventFilter(watched, event);
}

void TFrm_MasterTreeEdit::GenerateCode(bool replace)
{
    // A disabled box, as for an existing class, is never filled, and without replace an existing
    // code is kept.
    if (!Edt_Code->isEnabled() || (!replace && !Edt_Code->text().isEmpty()))
        return;
    const QString number = DrawNumber(TreeTableOf(m_tree).numberKind);
    if (number == QLatin1String("-1")) {
        ShowMessageBox(AutoIdFailureText(number));
        return;
    }
    if (number == QLatin1String("-2")) {
        ShowMessageBox(TextsOf(m_tree).numberExhausted);
        return;
    }
    // The number goes into the data set as well as the box: the operator sees the box, but the
    // checks before the save read the data set.
    if (FDataSet && FDataSet->isEditing()) {
        FDataSet->setValue(TreeTableOf(m_tree).codeColumn, number);
        Edt_Code->setText(number);
    }
}

// The parent is entered after the base has prepared the record. CheckBeforeSave and
// BeforePostCheck later read it from the data set, not from FNewParid.
void TFrm_MasterTreeEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEdit::InitNewRecord(result);
    if (FDataSet)
        FDataSet->setValue(QStringLiteral("parid"), FNewParid);
}

// The result is "-1" from the start, so each early return refuses the save and only the last line
// lets it through. A refusal puts the focus on the box to correct. The trimmed name and the level
// code are written to the data set here, so the record must be in editing.
void TFrm_MasterTreeEdit::CheckBeforeSave(QString& result)
{
    result = QStringLiteral("-1");
    const MasterTreeTable& t = TreeTableOf(m_tree);
    const MasterTreeTexts& texts = TextsOf(m_tree);
    // Blanks around a name would make a second node that reads the same.
    const QString name = FDataSet->text(t.nameColumn).trimmed();
    if (name != FDataSet->text(t.nameColumn))
        FDataSet->setValue(t.nameColumn, name);
    if (name.isEmpty()) {
        Edt_Name->setFocus();
        Edt_Name->selectAll();
        ShowMessageBox(texts.nameEmpty);
        return;
    }
    if (name.contains(QLatin1Char('\\'))) {
        Edt_Name->setFocus();
        Edt_Name->selectAll();
        ShowMessageBox(QStringLiteral("名称中不能含有“\\”，请修改名称！"));
        return;
    }
    const QString code = FDataSet->text(t.codeColumn);
    if (code.isEmpty()) {
        Edt_Code->setFocus();
        Edt_Code->selectAll();
        ShowMessageBox(texts.codeEmpty);
        return;
    }
    const QString problem = CodeProblem(code);
    if (!problem.isEmpty()) {
        Edt_Code->setFocus();
        Edt_Code->selectAll();
        ShowMessageBox(problem);
        return;
    }
    // Every copy must hold the paths the save gives, or nothing is written.
    // (a failing catalogue read throws to the save, which reports it).
    const std::optional<TreePathOverflow> overflow = TreePathTooLong(
        connection(), m_tree, IsNewRecord() ? 0 : FDataSet->value(QStringLiteral("sysid")).toInt(),
        FDataSet->value(QStringLiteral("parid")).toInt(), name);
    if (overflow) {
        Edt_Name->setFocus();
        Edt_Name->selectAll();
        ShowMessageBox(TreePathTooLongText(m_tree, *overflow));
        return;
    }
    // With the parent's "01|" and the code "03" this gives "01|03|". The parent's part is what the
    // tree held when the editor was opened; BeforePostCheck replaces it with the stored one.
    FDataSet->setValue(t.levelColumn, FParentLevelCode + code + QLatin1Char('|'));
    result = QStringLiteral("0");
}

// Acts only on the editor's own data set, and only if the base has not refused already.
void TFrm_MasterTreeEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEdit::BeforePostCheck(dataSet, result);
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    const int parid = FDataSet->value(QStringLiteral("parid")).toInt();
    // A first-level row has no parent row to read, so the level code from CheckBeforeSave stands.
    if (parid == 0)
        return;
    const MasterTreeTable& t = TreeTableOf(m_tree);
    const std::optional<QString> parentLevel =
        StoredTreeLevelCode(connection(), m_tree, parid, true);
    // The parent was deleted meanwhile. Throwing keeps the row from being stored below a node that
    // no longer exists.
    if (!parentLevel)
        throw DbError(RowChangedSqlError(), QStringLiteral("select from ") + t.table,
                      KindOf(connection()));
    // Another operator may have recoded the parent since the tree read it.
    FDataSet->setValue(t.levelColumn,
                       *parentLevel + FDataSet->text(t.codeColumn) + QLatin1Char('|'));
}

void TFrm_MasterTreeEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    const MasterTreeTable& t = TreeTableOf(m_tree);
    // A new department rewrites nothing; a new class links the rows that
    // already carry its code.
    if (m_tree == MasterTree::Department && IsNewRecord())
        return;
    // The data set already holds the new values, so for an existing record the loaded ones are
    // needed to tell what the copies still contain. A new class passes its own code as the old
    // one, with an empty level code, because there is no earlier state.
    const QString oldCode = IsNewRecord() ? FDataSet->text(t.codeColumn) : LoadedText(t.codeColumn);
    try {
        RewriteTreeCopies(connection(), m_tree, FDataSet->value(QStringLiteral("sysid")).toInt(),
                          oldCode, IsNewRecord() ? QString() : LoadedText(t.levelColumn));
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

TFrm_DepartmentSetEdit::TFrm_DepartmentSetEdit(QWidget* parent)
    : TFrm_MasterTreeEdit(MasterTree::Department, parent)
{
    // These boxes are bound in this constructor because bindControls has already run in the base
    // constructor, before they exist.
    Edt_Planned = new DbSpinEdit(workArea());
    Edt_Planned->setObjectName(QStringLiteral("Edt_Planned"));
    Edt_Actual = new DbSpinEdit(workArea());
    Edt_Actual->setObjectName(QStringLiteral("Edt_Actual"));
    for (DbSpinEdit* e : {Edt_Planned, Edt_Actual})
        e->setRange(0, 999999);
    m_form->addRow(QStringLiteral("应配备数："), Edt_Planned);
    m_form->addRow(QStringLiteral("已配备数："), Edt_Actual);
    Edt_Planned->bind(&DS_BaseMasterEdit, QStringLiteral("应配备数"));
    Edt_Actual->bind(&DS_BaseMasterEdit, QStringLiteral("已配备数"));
}

void TFrm_DepartmentSetEdit::CheckBeforeSave(QString& result)
{
    // The shared checks come first; after a refusal the counts stay as they are.
    TFrm_MasterTreeEdit::CheckBeforeSave(result);
    if (result != QLatin1String("0"))
        return;
    // A count the box shows is the count stored: a box left at its 0 over
    // an empty column stores 0, not NULL.
    for (const auto& [box, column] : {std::pair{Edt_Planned, QStringLiteral("应配备数")},
                                      std::pair{Edt_Actual, QStringLiteral("已配备数")}})
        if (FDataSet->value(column).isNull())
            FDataSet->setValue(column, box->value());
}

// Serves three cases. With modify it opens the row that has both sysid and parid. Without it, it
// adds a row under parid, or under sysid when parid is -1: 12 and 4 give a sibling under 4, 12 and
// -1 a child under 12. It returns "0" after a save; saved may be null and is filled only then.
QString EditTreeNode(QDialog* owner, MasterTree tree, const QString& title, int sysid, int parid,
                     bool modify, const QString& parentLevelCode, myTreeNodeData* saved)
{
    const QString caption = title + QStringLiteral("-编辑");
    const QString failed = EditorCreateFailedText(caption);
    std::unique_ptr<TFrm_MasterTreeEdit> editor;
    if (tree == MasterTree::Department)
        editor = CreateFormOrSay<TFrm_DepartmentSetEdit>(failed);
    else
        editor = CreateFormOrSay<TFrm_ItemClassTypeSetEdit>(failed);
    if (!editor)
        return QStringLiteral("-1");
    const MasterTreeTable& t = TreeTableOf(tree);
    DataSet ds;
    ds.setConnection(DM->ADOConnection());
    editor->FOwnerForm = owner;
    editor->SetFormCaption(caption);
    editor->FParentLevelCode = parentLevelCode;
    editor->FNewParid = parid == -1 ? sysid : parid;
    const QString result = RunStartedEditor(*editor, &ds, !modify, [&] {
        if (modify)
            ds.setCommandText(QStringLiteral("select * from %1 where sysid = ? and parid = ?")
                                  .arg(TBast::IdentifierSql(t.table)),
                              {sysid, parid});
        else
            ds.setCommandText(
                QStringLiteral("select * from %1 where 1 = 0").arg(TBast::IdentifierSql(t.table)));
        // For a new record the condition 1 = 0 opens the table without rows, which supplies the
        // columns to fill but no stored data.
        ds.open();
        // The pair of sysid and parid finds nothing when the row was deleted or moved to another
        // parent since the tree was read. The editor must not start on an empty result then.
        if (modify && ds.isEmpty())
            throw DataSetError(QStringLiteral("no row"));
        // Messages name the fields by the captions the editor shows.
        const MasterTreeTexts& texts = TextsOf(tree);
        // Cuts plain and full-width colons off the end, so "部门名称：" becomes "部门名称". The label is
        // taken by value, which leaves the shared texts unchanged. Inside this block the name
        // hides the window caption declared above.
        const auto caption = [](QString label) {
            while (label.endsWith(QLatin1Char(':')) || label.endsWith(QChar(0xFF1A)))
                label.chop(1);
            return label;
        };
        for (const auto& [column, label] : {std::pair{t.nameColumn, texts.editNameLabel},
                                            std::pair{t.codeColumn, texts.editCodeLabel},
                                            std::pair{t.descColumn, texts.editDescLabel}})
            if (DataField* f = ds.fieldByName(column))
                f->label = caption(label);
        // The data set is attached before the record starts, since InitNewRecord sets the parid
        // only when there is one.
        editor->SetDataSet(&ds);
        editor->StartRecord(!modify);
        if (modify && tree == MasterTree::ItemClass)
            editor->Edt_Code->setEnabled(false); // a class keeps its code
    });
    if (result == QLatin1String("0"))
        RefreshOwnScopes();
    // Read from the data set rather than the boxes, so the caller gets the row's sysid and the
    // level code that BeforePostCheck settled, and can show the node without another query.
    if (result == QLatin1String("0") && saved && !ds.isEmpty()) {
        saved->sysid = ds.value(QStringLiteral("sysid")).toInt();
        saved->parid = ds.value(QStringLiteral("parid")).toInt();
        saved->name = ds.text(t.nameColumn);
        saved->code = ds.text(t.codeColumn);
        saved->levelCode = ds.text(t.levelColumn);
    }
    return result;
}

void ShowDepartmentSet()
{
    ShowTreeWindow<TFrm_DepartmentSet>(QStringLiteral("部门设置"));
}

void ShowItemClassTypeSet()
{
    ShowTreeWindow<TFrm_ItemClassTypeSet>(QStringLiteral("器具分类设置"));
}

} // namespace kelvora
