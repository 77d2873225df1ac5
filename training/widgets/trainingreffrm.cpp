/*
 * Training companies, teachers and courseware each get a list window and an editor here, and the
 * courseware window also maintains the categories in its tree. A Show function opens the list with
 * its query, and add and edit then pass the list's dataset to ShowTrainingEditor. For teachers and
 * courseware, the tree node chosen when adding presets the code and name of the parent in the new
 * record. CheckBeforeSave settles the drawn number, and BeforePostCheck then brings the copied
 * parent name into line with the stored row. After a category change the tree and the list filter
 * have to be brought up to date together, because the filter goes by the node's name.
 */
#include "training/widgets/trainingreffrm.h"
#include "core/widgets/application.h"

#include "core/bast.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "core/treenodes.h"
#include "core/widgets/navtrees.h"
#include "register/itemrecord.h"
#include "training/training.h"
#include "training/widgets/trainingeditparts.h"
#include "training/widgets/trainingparts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace kelvora {

namespace {

// One text with several uses: window title, search tab caption, and two arguments of
// FillTreeFromQuery. It also equals the table and column name 培训商, so it cannot be reworded as if
// it were just a caption.
const QString CompanyRoot = QStringLiteral("培训商");
// Equals the name column of 培训课件类别 and is passed twice when the tree is filled, so a new wording
// for the root would change the other argument too.
const QString CategoryRoot = QStringLiteral("课件类别名称");

// The code and name of the first-level node chosen in a list's tree.
std::pair<QString, QString> chosenNode(QTreeWidget* tree)
{
    // Only a node at depth 1 stands for a stored row. With no current node, or with the root
    // chosen, both strings come back empty and the editors preset nothing.
    QTreeWidgetItem* node = tree->currentItem();
    if (!node || TrainingNodeDepth(node) != 1)
        return {};
    // The code comes from the data attached to the node and the name from its visible text, so a
    // node without data still yields its name, with an empty code.
    const auto data = TreeNodeData(node);
    return {data ? data->code : QString(), node->text(0)};
}

// A record filed under a company or a category copies its code and name
// from the row the operator picked. Inside the post's write part that row
// is read again by its code, locked: gone, the save is refused with the
// changed-row text; renamed meanwhile, the name is written as stored. Only
// a new record or one whose pick changed is checked: a record left under
// its category keeps what it has (renames carry over to it).
void copyStoredName(const TFrm_BaseMasterEdit& editor, DataSet* ds, const QString& table,
                    const QString& codeColumn, const QString& nameColumn)
{
    // The code column decides, not the name: a record filed under nothing has no row to read and
    // is left as it is.
    const QString code = ds->text(codeColumn);
    if (code.isEmpty())
        return;
    // Both columns are compared, so picking the same code again after a rename still counts as a
    // change. Loaded as P1/"A" and picked again as P1/"B", the record goes on to the check; left
    // at P1/"A", it returns here.
    if (!editor.IsNewRecord() && code == editor.LoadedText(codeColumn) &&
        ds->text(nameColumn) == editor.LoadedText(nameColumn))
        return;
    // The save's write part holds the lock; a post outside one takes its own.
    std::optional<Savepoint> part;
    // The optional keeps the savepoint alive across the read below. Built inside the if as a plain
    // local, it would end before the row is read.
    if (!Transactions::inWritePart(ds->connection()))
        part.emplace(ds->connection());
    // The lines below use the row without testing it, so a missing row has to leave the function
    // here by an exception, which also skips the commit.
    const QSqlRecord stored =
        RequireStoredRow(ds->connection(), table, codeColumn, code, {nameColumn});
    if (part)
        part->commit();
    const QString name = stored.value(nameColumn).toString();
    // Example: the operator picked P1 as "A" and it was renamed to "B" before the save; the record
    // is then posted with "B". An equal name is not written again.
    if (ds->text(nameColumn) != name)
        ds->setValue(nameColumn, name);
}

} // namespace

// ---- companies ------------------------------------------------------------------------

TFrm_TrainingCompany::TFrm_TrainingCompany(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingCompany");
    // Having a Qt parent does not lead to a second delete: members are destroyed before the
    // QObject base deletes its children, and each one takes itself off the parent's list.
    ADS_Company.setParent(this);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_TrainingCompany::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_TrainingCompany::bbEditClick));
}

void TFrm_TrainingCompany::bbAddClick()
{
    // The flag true asks for a new record. The last argument is a hook run on the editor, left
    // empty because a company is not filed under anything that could be preset.
    ShowTrainingEditor<TFrm_TrainingCompanyEdit>(this, QStringLiteral("增加培训商"), &ADS_Company,
                                                 {QStringLiteral("培训商")}, true, {});
}

void TFrm_TrainingCompany::bbEditClick()
{
    // An empty list has no current record to open, so the click does nothing.
    if (ADS_Company.isEmpty())
        return;
    ShowTrainingEditor<TFrm_TrainingCompanyEdit>(this, QStringLiteral("修改培训商"), &ADS_Company,
                                                 {QStringLiteral("培训商")}, false, {});
}

void ShowTrainingCompany()
{
    // The callback does the setup particular to this list: it opens the query first and then hands
    // the open dataset to the window as its main dataset.
    ShowListWindow<TFrm_TrainingCompany>(CompanyRoot, 0, 0, [](TFrm_TrainingCompany& w) {
        w.ADS_Company.setCommandText(QStringLiteral("select * from 培训商 order by sysid"));
        w.ADS_Company.open();
        w.FModuleName = QStringLiteral("培训商");
        w.FReportTitle = QStringLiteral("培训商报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Company);
    });
}

TFrm_TrainingCompanyEdit::TFrm_TrainingCompanyEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    box->setObjectName(QStringLiteral("RzGroupBoxDefault"));
    RzGroupBoxDefault->setTitle(QStringLiteral("培训商信息"));
    auto* grid = new QGridLayout(box);
    Edt_Number = DrawnNumberBox(box);
    Edt_Name = NamedControl<DbEdit>(box, "Edt_Name");
    Edt_Contact = NamedControl<DbEdit>(box, "Edt_Contact");
    Edt_Phone = NamedControl<DbEdit>(box, "Edt_Phone");
    Edt_Email = NamedControl<DbEdit>(box, "Edt_Email");
    Edt_Brand = NamedControl<DbEdit>(box, "Edt_Brand");
    Edt_Web = NamedControl<DbEdit>(box, "Edt_Web");
    Memo_Intro = TrainingMemo(box, "Memo_Intro", 70);
    Memo_Remark = TrainingMemo(box, "Memo_Remark", 70);
    int row = AddTrainingPairs(grid, box,
                               {{QStringLiteral("培训商："), Edt_Name},
                                {QStringLiteral("培训商编号："), Edt_Number},
                                {QStringLiteral("联系人："), Edt_Contact},
                                {QStringLiteral("联系人电话："), Edt_Phone},
                                {QStringLiteral("电子邮件："), Edt_Email},
                                {QStringLiteral("网址："), Edt_Web},
                                {QStringLiteral("主要品牌课程："), Edt_Brand}},
                               {QStringLiteral("培训商：")});
    // AddTrainingPairs returns the next row to use, and the increment moves the second memo below
    // the first. If it returned 4, the introduction would go to row 4 and the remark to row 5.
    AddTrainingMemo(grid, box, row++, QStringLiteral("介绍："), Memo_Intro);
    AddTrainingMemo(grid, box, row, QStringLiteral("备注："), Memo_Remark);
    StretchTrainingColumns(grid);
    // Qt's default tab order follows creation, which would visit the number before the name and
    // the brand before the web address. The chain follows the order of the pairs on screen
    // instead, so a new control has to be added in both lists.
    ChainTabOrder({Edt_Name, Edt_Number, Edt_Contact, Edt_Phone, Edt_Email, Edt_Web, Edt_Brand,
                   Memo_Intro, Memo_Remark});
    FFirstControl = Edt_Name;
    // Has to come after the controls are created, because the binding list takes their pointers as
    // they are at this moment.
    bindControls();
    resize(600, 420);
}

void TFrm_TrainingCompanyEdit::bindControls()
{
    // The company's mail column is 培训商电子邮件, while the teachers' editor binds its mail box to 电子邮件;
    // the two lists cannot be copied from each other unchanged.
    BindColumns(&DS_BaseMasterEdit, {{Edt_Number, QStringLiteral("培训商编号")},
                                     {Edt_Name, QStringLiteral("培训商")},
                                     {Edt_Contact, QStringLiteral("联系人")},
                                     {Edt_Phone, QStringLiteral("联系人电话")},
                                     {Edt_Email, QStringLiteral("培训商电子邮件")},
                                     {Edt_Brand, QStringLiteral("主要品牌课程")},
                                     {Edt_Web, QStringLiteral("网址")},
                                     {Memo_Intro, QStringLiteral("介绍")},
                                     {Memo_Remark, QStringLiteral("备注")}});
}

void TFrm_TrainingCompanyEdit::CheckBeforeSave(QString& result)
{
    // The yes or no of PrepareTrainingSave is turned into the result code of the save: "0" lets it
    // go on and "-1" stops it. The failure text passed along is the one for ordinary numbers;
    // teachers pass their own.
    result = PrepareTrainingSave(*this, FDataSet, QStringLiteral("培训商编号"),
                                 QStringLiteral("培训商编号"), NumberFailureText)
                 ? QStringLiteral("0")
                 : QStringLiteral("-1");
}

// ---- teachers -------------------------------------------------------------------------

TFrm_TrainingTeachers::TFrm_TrainingTeachers(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingTeachers");
    // As with the companies, the dataset belongs to the window both as a member and as a Qt child.
    ADS_Teachers.setParent(this);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_TrainingTeachers::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_TrainingTeachers::bbEditClick));
    SetTrainingQuickSearch(*this, QStringLiteral("快速查找："), QStringLiteral("姓名拼音码"),
                           QStringLiteral("讲师姓名"), QStringLiteral("按姓名"));
    CB_Inner = new QCheckBox(QStringLiteral("内部讲师"), Pan_FasterSearch);
    CB_Inner->setObjectName(QStringLiteral("CB_Inner"));
    // The cast is unchecked, so the search panel must already have a horizontal layout when this
    // line runs.
    auto* layout = static_cast<QHBoxLayout*>(Pan_FasterSearch->layout());
    // Inserting at count - 1 puts the box before the last item, which stays last. With four items
    // the box gets index 3 and the old last one moves to 4.
    layout->insertWidget(layout->count() - 1, CB_Inner);
    // The signal is clicked and not toggled on purpose of the next connection: setChecked does not
    // emit clicked, so unticking the box from code does not run CB_InnerClick and apply the filter
    // a second time.
    connect(CB_Inner, &QCheckBox::clicked, this, Guarded([this] { CB_InnerClick(); }));
    // "显示全部" clears every filter part, the box's too: the box follows.
    connect(bbRefresh, &QAction::triggered, this, Guarded([this] { CB_Inner->setChecked(false); }));
}

void TFrm_TrainingTeachers::SetSearchPanelKind(int kind)
{
    // The base sets up the panel first; the tab caption and the company tree are then put on top
    // of what it prepared.
    TFrm_BaseMaster::SetSearchPanelKind(kind);
    PageControl_Search->setTabText(1, CompanyRoot);
    readTree([this] {
        FillTreeFromQuery(CompanyRoot, QStringLiteral("培训商编号"), CompanyRoot, TV_OtherOpation,
                          QStringLiteral("select * from 培训商 "));
    });
}

void TFrm_TrainingTeachers::TV_OtherOpationClick()
{
    FilterByNameNode(*this, TV_OtherOpation);
}

void TFrm_TrainingTeachers::CB_InnerClick()
{
    // Its own part of the filter: unticking shows every teacher again, and
    // a tree click keeps what the box says.
    FFilterParts[4] = CB_Inner->isChecked() ? DataFilter::compare(QStringLiteral("内部讲师"),
                                                                  DataFilter::Op::Equal, true)
                                            : DataFilter();
    applyFilterSafely();
}

void TFrm_TrainingTeachers::bbAddClick()
{
    // The company chosen in the tree becomes the new teacher's company. With the root chosen both
    // values are empty and the record starts without one.
    const auto [code, name] = chosenNode(TV_OtherOpation);
    ShowTrainingEditor<TFrm_TrainingTeachersEdit>(this, QStringLiteral("增加培训讲师"),
                                                  &ADS_Teachers, {QStringLiteral("讲师姓名")}, true,
                                                  [code, name](TFrm_TrainingTeachersEdit& e) {
                                                      // The presets have to reach the editor before its
                                                      // InitNewRecord runs, since that is where they are
                                                      // read.
                                                      e.FPresetCode = code;
                                                      e.FPresetName = name;
                                                  });
}

void TFrm_TrainingTeachers::bbEditClick()
{
    if (ADS_Teachers.isEmpty())
        return;
    // No hook here: the presets are used for new records only, and an existing teacher keeps the
    // company it was stored with.
    ShowTrainingEditor<TFrm_TrainingTeachersEdit>(this, QStringLiteral("修改培训讲师"),
                                                  &ADS_Teachers, {QStringLiteral("讲师姓名")},
                                                  false, {});
}

void ShowTrainingTeachers()
{
    ShowListWindow<TFrm_TrainingTeachers>(
        QStringLiteral("培训讲师"), 4, 1, [](TFrm_TrainingTeachers& w) {
            w.ADS_Teachers.setCommandText(QStringLiteral("select * from 培训讲师 order by sysid"));
            w.ADS_Teachers.open();
            w.FModuleName = QStringLiteral("培训讲师");
            w.FReportTitle = QStringLiteral("培训讲师报表");
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_Teachers);
        });
}

TFrm_TrainingTeachersEdit::TFrm_TrainingTeachersEdit(QWidget* parent)
    : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("培训讲师信息"));
    auto* grid = new QGridLayout(box);
    Edt_Number = DrawnNumberBox(box);
    Edt_Name = NamedControl<DbEdit>(box, "Edt_Name");
    Cmb_Sex = NamedControl<DbComboBox>(box, "Cmb_Sex");
    Cmb_Sex->setChoices({QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("未知")});
    Edt_Title = NamedControl<DbEdit>(box, "Edt_Title");
    Edt_Unit = NamedControl<DbEdit>(box, "Edt_Unit");
    Edt_Phone = NamedControl<DbEdit>(box, "Edt_Phone");
    Edt_Email = NamedControl<DbEdit>(box, "Edt_Email");
    Edt_Company = NamedControl<DbButtonEdit>(box, "Edt_Company");
    // Typing is barred so that the name changes only together with its code, through the button's
    // pick list. A typed name would leave the old code beside it.
    Edt_Company->setReadOnly(true);
    CB_Inner = new DbCheckBox(QStringLiteral("内部讲师"), box);
    CB_Inner->setObjectName(QStringLiteral("CB_Inner"));
    Memo_Remark = TrainingMemo(box, "Memo_Remark", 80);
    int row = AddTrainingPairs(grid, box,
                               {{QStringLiteral("讲师姓名："), Edt_Name},
                                {QStringLiteral("讲师编号："), Edt_Number},
                                {QStringLiteral("讲师性别："), Cmb_Sex},
                                {QStringLiteral("社会头衔："), Edt_Title},
                                {QStringLiteral("工作单位："), Edt_Unit},
                                {QStringLiteral("联系电话："), Edt_Phone},
                                {QStringLiteral("电子邮件："), Edt_Email},
                                {QStringLiteral("培训商："), Edt_Company}},
                               {QStringLiteral("讲师姓名：")});
    // The tick box has its own caption and so takes no label; it sits in column 1, in line with
    // the input boxes, and the increment leaves the next row to the memo.
    grid->addWidget(CB_Inner, row++, 1, Qt::AlignLeft);
    AddTrainingMemo(grid, box, row, QStringLiteral("备注："), Memo_Remark);
    StretchTrainingColumns(grid);
    ChainTabOrder({Edt_Name, Edt_Number, Cmb_Sex, Edt_Title, Edt_Unit, Edt_Phone, Edt_Email,
                   Edt_Company, CB_Inner, Memo_Remark});
    connect(Edt_Company, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_CompanyButtonClick(); }));
    FFirstControl = Edt_Name;
    bindControls();
    resize(600, 400);
}

void TFrm_TrainingTeachersEdit::bindControls()
{
    // 培训商编号 has no control of its own: it is set by the preset and by the company pick, and later
    // read by copyStoredName.
    BindColumns(&DS_BaseMasterEdit, {{Edt_Number, QStringLiteral("讲师编号")},
                                     {Edt_Name, QStringLiteral("讲师姓名")},
                                     {Cmb_Sex, QStringLiteral("讲师性别")},
                                     {Edt_Title, QStringLiteral("社会头衔")},
                                     {Edt_Unit, QStringLiteral("工作单位")},
                                     {Edt_Phone, QStringLiteral("联系电话")},
                                     {Edt_Email, QStringLiteral("电子邮件")},
                                     {Edt_Company, QStringLiteral("培训商")},
                                     {CB_Inner, QStringLiteral("内部讲师")},
                                     {Memo_Remark, QStringLiteral("备注")}});
}

void TFrm_TrainingTeachersEdit::InitNewRecord(QString& result)
{
    // The base fills the new record first, and the presets are written over the result.
    TFrm_BaseMasterEditNew::InitNewRecord(result);
    // The name decides for both columns, so code and name are either both preset or both left
    // alone.
    if (!FPresetName.isEmpty()) {
        FDataSet->setValue(QStringLiteral("培训商编号"), FPresetCode);
        FDataSet->setValue(QStringLiteral("培训商"), FPresetName);
    }
}

void TFrm_TrainingTeachersEdit::CheckBeforeSave(QString& result)
{
    // Beyond what the company editor passes, this call names the column of the teacher's name and
    // the column 姓名拼音码, which the list's quick search is also given.
    result = PrepareTrainingSave(*this, FDataSet, QStringLiteral("讲师编号"),
                                 QStringLiteral("讲师编号"), TeacherNumberFailureText,
                                 QStringLiteral("讲师姓名"), QStringLiteral("姓名拼音码"))
                 ? QStringLiteral("0")
                 : QStringLiteral("-1");
}

void TFrm_TrainingTeachersEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditNew::BeforePostCheck(dataSet, result);
    // A refusal by the base stands and nothing more is read. The hook is also told which dataset
    // is posting, and a dataset other than the editor's own record has no company to check.
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    // 培训商 appears twice in different roles: first as the table, last as the name column, which has
    // the same name in the company table and in the teacher's record.
    copyStoredName(*this, FDataSet, QStringLiteral("培训商"), QStringLiteral("培训商编号"),
                   QStringLiteral("培训商"));
}

void TFrm_TrainingTeachersEdit::Edt_CompanyButtonClick()
{
    // The query fetches just the two columns that a teacher's record copies. The name may be
    // outdated by the time of the save, which is why BeforePostCheck reads it again.
    PickCodeAndName(FDataSet, QStringLiteral("select 培训商编号,培训商 from 培训商 "),
                    QStringLiteral("培训商"), QStringLiteral("培训商编号"),
                    QStringLiteral("培训商"));
}

// ---- courseware -----------------------------------------------------------------------

TFrm_TrainingPlug::TFrm_TrainingPlug(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_TrainingPlug");
    ADS_Plug.setParent(this);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_TrainingPlug::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_TrainingPlug::bbEditClick));
    SetTrainingQuickSearch(*this, QStringLiteral("快速查找："), QStringLiteral("姓名拼音码"),
                           QStringLiteral("课件名称"), QStringLiteral("按课件名称"));
    // The three category buttons share one holder widget, so they can be placed above the tree as
    // a single layout item.
    auto* buttons = new QWidget(SizePanel_Left);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    Btn_AddType = new QPushButton(QStringLiteral("增加类别"), buttons);
    Btn_AddType->setObjectName(QStringLiteral("Btn_AddType"));
    Btn_EditType = new QPushButton(QStringLiteral("编辑类别"), buttons);
    Btn_EditType->setObjectName(QStringLiteral("Btn_EditType"));
    Btn_DelType = new QPushButton(QStringLiteral("删除类别"), buttons);
    Btn_DelType->setObjectName(QStringLiteral("Btn_DelType"));
    for (QPushButton* b : {Btn_AddType, Btn_EditType, Btn_DelType})
        row->addWidget(b);
    // qobject_cast gives null when the panel has no layout or one of another kind, and the
    // insertion is then skipped. Index 0 puts the buttons above everything else in the panel.
    if (auto* left = qobject_cast<QBoxLayout*>(SizePanel_Left->layout()))
        left->insertWidget(0, buttons);
    connect(Btn_AddType, &QPushButton::clicked, this, Guarded([this] { Btn_AddTypeClick(); }));
    connect(Btn_EditType, &QPushButton::clicked, this, Guarded([this] { Btn_EditTypeClick(); }));
    connect(Btn_DelType, &QPushButton::clicked, this, Guarded([this] { Btn_DelTypeClick(); }));
}

void TFrm_TrainingPlug::SetSearchPanelKind(int kind)
{
    TFrm_BaseMaster::SetSearchPanelKind(kind);
    PageControl_Search->setTabText(1, QStringLiteral("课件类别"));
    loadTree();
}

// Kept apart from SetSearchPanelKind because the tree is also read again after a category is added
// or deleted, and when another operator has removed one.
void TFrm_TrainingPlug::loadTree()
{
    readTree([this] {
        FillTreeFromQuery(CategoryRoot, QStringLiteral("课件类别编号"), CategoryRoot,
                          TV_OtherOpation, QStringLiteral("select * from 培训课件类别 "));
    });
}

void TFrm_TrainingPlug::TV_OtherOpationClick()
{
    FilterByNameNode(*this, TV_OtherOpation);
}

void TFrm_TrainingPlug::bbAddClick()
{
    // Same path as for teachers: the chosen category is carried to the editor's presets, and the
    // root or no choice carries nothing.
    const auto [code, name] = chosenNode(TV_OtherOpation);
    ShowTrainingEditor<TFrm_TrainingPlugEdit>(
        this, QStringLiteral("增加培训课件"), &ADS_Plug,
        {QStringLiteral("课件类别名称"), QStringLiteral("课件名称")}, true,
        [code, name](TFrm_TrainingPlugEdit& e) {
            e.FPresetCode = code;
            e.FPresetName = name;
        });
}

void TFrm_TrainingPlug::bbEditClick()
{
    if (ADS_Plug.isEmpty())
        return;
    ShowTrainingEditor<TFrm_TrainingPlugEdit>(
        this, QStringLiteral("修改培训课件"), &ADS_Plug,
        {QStringLiteral("课件类别名称"), QStringLiteral("课件名称")}, false, {});
}

void TFrm_TrainingPlug::Btn_AddTypeClick()
{
    const auto answer = messageSink().inputBox(QStringLiteral("增加课件类别"),
                                               QStringLiteral("请输入课件类别名称"), QString());
    // A cancelled box gives no answer at all, while a confirmed one may hold only blanks; both end
    // here without touching the database.
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString name = answer->trimmed();
    try {
        const QString code = AddCourseCategory(ADS_Plug.connection(), name);
        // Failure can arrive in two ways: the codes "-1" and "-2" come back as a value and are
        // turned into a text, while database errors are thrown and caught below. Any other value
        // is the new category's code.
        if (code == QLatin1String("-1") || code == QLatin1String("-2")) {
            ShowMessageBox(TrainingNumberFailureText(code, NumberFailureText));
            return;
        }
        // The tree is read again instead of adding a node by hand, so the new node carries its
        // code as the others do.
        loadTree();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("增加课件类别发生异常错误，请重新启动软件后重试！"));
    }
}

void TFrm_TrainingPlug::Btn_EditTypeClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    // The root is only a heading with no stored category behind it, so it can be neither renamed
    // nor deleted.
    if (!node || TrainingNodeDepth(node) != 1)
        return;
    const auto answer = messageSink().inputBox(QStringLiteral("增加课件类别"),
                                               QStringLiteral("请输入课件类别名称"), QString());
    // The trimmed text is compared with the node, so " A " entered for the category "A" counts as
    // unchanged and costs no write.
    if (!answer || answer->trimmed().isEmpty() || answer->trimmed() == node->text(0))
        return;
    const QString name = answer->trimmed();
    try {
        const auto data = TreeNodeData(node);
        RenameCourseCategory(ADS_Plug.connection(), data ? data->code : QString(), name);
        // Runs only after the stored rename succeeded, since an exception skips it and the tree
        // keeps the old name. It also has to precede the filter call below: filtering by the old
        // name would no longer match the renamed courseware.
        node->setText(0, name);
        // The courseware took the new name: the list shows what is stored.
        ReloadList();
        FilterByNameNode(*this, TV_OtherOpation);
    } catch (const DbError& e) {
        // Handlers are tried in order, so the one for DbError stands before the general one; only
        // it can tell a category changed by someone else from other failures.
        categoryFailed(e, QStringLiteral("修改课件类别发生异常错误，请重新启动软件后重试！"));
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("修改课件类别发生异常错误，请重新启动软件后重试！"));
    }
}

void TFrm_TrainingPlug::Btn_DelTypeClick()
{
    QTreeWidgetItem* node = TV_OtherOpation->currentItem();
    if (!node || TrainingNodeDepth(node) != 1)
        return;
    try {
        const auto data = TreeNodeData(node);
        // False means the category still holds courseware and was kept, so the operator gets the
        // reason and tree and filter stay as they are.
        if (!DeleteCourseCategory(ADS_Plug.connection(), data ? data->code : QString())) {
            ShowMessageBox(
                QStringLiteral("此课件类别下还有培训课件，请先删除或移走这些课件后再删除类别！"));
            return;
        }
        loadTree();
        // The list may still be filtered by the category that has just gone, so the filter is set
        // anew from the node that is current after the reload.
        FilterByNameNode(*this, TV_OtherOpation);
    } catch (const DbError& e) {
        categoryFailed(e, QStringLiteral("删除课件类别发生异常错误，请重新启动软件后重试！"));
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("删除课件类别发生异常错误，请重新启动软件后重试！"));
    }
}

void TFrm_TrainingPlug::categoryFailed(const DbError& e, const QString& failedText)
{
    // Only the changed-row error gets the treatment below; every other database error shows the
    // caller's own text and leaves the tree alone.
    if (!IsRowChangedError(e)) {
        ShowMessageBox(failedText);
        return;
    }
    // Another operator deleted the category: the changed-row text, and the
    // tree shows what is stored.
    TranslateDBError(e);
    // The tree has to be read again before the filter is applied, or the filter would be taken
    // from the node of the deleted category.
    loadTree();
    FilterByNameNode(*this, TV_OtherOpation);
}

void ShowTrainingPlug()
{
    ShowListWindow<TFrm_TrainingPlug>(
        QStringLiteral("培训课件管理"), 4, 1, [](TFrm_TrainingPlug& w) {
            w.ADS_Plug.setCommandText(QStringLiteral("select * from 培训课件 order by sysid"));
            w.ADS_Plug.open();
            w.FModuleName = QStringLiteral("培训课件");
            w.FReportTitle = QStringLiteral("培训课件报表");
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_Plug);
        });
}

TFrm_TrainingPlugEdit::TFrm_TrainingPlugEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("培训课件信息"));
    auto* grid = new QGridLayout(box);
    Edt_Number = DrawnNumberBox(box);
    Edt_Name = NamedControl<DbEdit>(box, "Edt_Name");
    Edt_Type = NamedControl<DbButtonEdit>(box, "Edt_Type");
    // Read-only for the same reason as the teacher's company: category name and code must change
    // together, through the pick list.
    Edt_Type->setReadOnly(true);
    Edt_Path = NamedControl<DbEdit>(box, "Edt_Path");
    Btn_Browse = new QPushButton(QStringLiteral("浏览"), box);
    Btn_Browse->setObjectName(QStringLiteral("Btn_Browse"));
    Btn_Open = new QPushButton(QStringLiteral("打开"), box);
    Btn_Open->setObjectName(QStringLiteral("Btn_Open"));
    Memo_Remark = TrainingMemo(box, "Memo_Remark", 80);
    int row = AddTrainingPairs(grid, box,
                               {{QStringLiteral("课件名称："), Edt_Name},
                                {QStringLiteral("课件编号："), Edt_Number},
                                {QStringLiteral("课件类别："), Edt_Type}},
                               {QStringLiteral("课件名称："), QStringLiteral("课件类别：")});
    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(Edt_Path, 1);
    pathRow->addWidget(Btn_Browse);
    pathRow->addWidget(Btn_Open);
    grid->addWidget(new QLabel(QStringLiteral("存放路径："), box), row, 0);
    // The label above uses the row before the increment, and the memo below uses it afterwards.
    // With row at 2, label and path share row 2, the path spanning columns 1 to 3, and the memo
    // goes to row 3.
    grid->addLayout(pathRow, row++, 1, 1, 3);
    AddTrainingMemo(grid, box, row, QStringLiteral("备注："), Memo_Remark);
    StretchTrainingColumns(grid);
    ChainTabOrder({Edt_Name, Edt_Number, Edt_Type, Edt_Path, Btn_Browse, Btn_Open, Memo_Remark});
    connect(Edt_Type, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_TypeButtonClick(); }));
    connect(Btn_Browse, &QPushButton::clicked, this, Guarded([this] { Btn_BrowseClick(); }));
    connect(Btn_Open, &QPushButton::clicked, this, Guarded([this] { Btn_OpenClick(); }));
    FFirstControl = Edt_Name;
    bindControls();
    resize(600, 360);
}

void TFrm_TrainingPlugEdit::bindControls()
{
    // 课件类别编号 is not bound to a control; presets and the category pick set it, and BeforePostCheck
    // looks up the stored category by it.
    BindColumns(&DS_BaseMasterEdit, {{Edt_Number, QStringLiteral("课件编号")},
                                     {Edt_Name, QStringLiteral("课件名称")},
                                     {Edt_Type, QStringLiteral("课件类别名称")},
                                     {Edt_Path, QStringLiteral("课件存放路径")},
                                     {Memo_Remark, QStringLiteral("备注")}});
}

void TFrm_TrainingPlugEdit::InitNewRecord(QString& result)
{
    TFrm_BaseMasterEditNew::InitNewRecord(result);
    // As for teachers, an empty preset name leaves both category columns untouched.
    if (!FPresetName.isEmpty()) {
        FDataSet->setValue(QStringLiteral("课件类别编号"), FPresetCode);
        FDataSet->setValue(QStringLiteral("课件类别名称"), FPresetName);
    }
}

void TFrm_TrainingPlugEdit::CheckBeforeSave(QString& result)
{
    // The courseware name is paired with 姓名拼音码 here, the same column the courseware list names for
    // its quick search.
    result = PrepareTrainingSave(*this, FDataSet, QStringLiteral("课件编号"),
                                 QStringLiteral("课件编号"), NumberFailureText,
                                 QStringLiteral("课件名称"), QStringLiteral("姓名拼音码"))
                 ? QStringLiteral("0")
                 : QStringLiteral("-1");
}

void TFrm_TrainingPlugEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditNew::BeforePostCheck(dataSet, result);
    // Stops on the base's refusal, and ignores a post that does not concern the editor's own
    // record.
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    // A category renamed between pick and save is stored under its new name, and one deleted
    // meanwhile refuses the save.
    copyStoredName(*this, FDataSet, QStringLiteral("培训课件类别"), QStringLiteral("课件类别编号"),
                   QStringLiteral("课件类别名称"));
}

void TFrm_TrainingPlugEdit::Edt_TypeButtonClick()
{
    PickCodeAndName(FDataSet, QStringLiteral("select 课件类别编号,课件类别名称 from 培训课件类别 "),
                    QStringLiteral("课件类别名称"), QStringLiteral("课件类别编号"),
                    QStringLiteral("课件类别名称"));
}

void TFrm_TrainingPlugEdit::Btn_BrowseClick()
{
    const QString file = messageSink().openFileName(QStringLiteral("选择课件文件"), QString(),
                                                    QStringLiteral("所有文件 (*)"));
    // An empty file name means the dialog was cancelled, and the path already stored is kept.
    if (file.isEmpty() || !FDataSet)
        return;
    // A value can be set only while the record is being edited, and browsing may be the operator's
    // first change to it.
    if (!FDataSet->isEditing())
        FDataSet->edit();
    // Qt's dialogs return forward slashes; on Windows "D:/a/b.ppt" is stored as "D:\a\b.ppt". The
    // value goes to the column, and the bound path box takes it from there.
    FDataSet->setValue(QStringLiteral("课件存放路径"), QDir::toNativeSeparators(file));
}

void TFrm_TrainingPlugEdit::Btn_OpenClick()
{
    // The path is read from the box and not from the column, so a path typed but not yet saved can
    // be opened too.
    const QString path = Edt_Path->text().trimmed();
    if (path.isEmpty())
        return;
    // The path is stored text that anybody could have typed: only an
    // existing file that is no program goes to the desktop.
    if (!IsSafeAttachment(path)) {
        ShowMessageBox(QStringLiteral("此课件文件不存在或不能直接打开！"));
        return;
    }
    // fromLocalFile treats the whole text as a file path. Parsed as an ordinary URL, the drive
    // letter in "D:\a.ppt" could be read as a scheme and a "#" in a file name as the start of a
    // fragment.
    messageSink().openUrl(QUrl::fromLocalFile(path));
}

} // namespace kelvora
