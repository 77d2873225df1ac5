/*
 * Runs the personnel list and the editor of one person, with a drop-down that takes its choices
 * from the dictionary. The list shows the rows PersonnelStatement selects for the login department
 * and passes its data set to the editor. A save goes through three hooks: CheckBeforeSave writes
 * the pinyin code, BeforePostCheck brings a newly picked department up to its stored state, and
 * AfterSaveHook carries a changed number or name to the person's copies. A department is kept as
 * three fields, path, code and level code, which have to be set and cleared together.
 */
#include "register/widgets/personnelfrm.h"
#include "core/widgets/application.h"

#include "core/autoid.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/messages.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/treepickers.h"
#include "register/dictionary.h"
#include "register/mastertree.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <optional>

namespace kelvora {

namespace {

const QString NumberKind = QStringLiteral("人员编号");
// Holds the department's whole path as TreePath builds it, not just its own name. DepartCode is
// the key by which the stored department is found again.
const QString DepartName = QStringLiteral("所属部门名称");
const QString DepartCode = QStringLiteral("所属部门编号");

} // namespace

// ---- the dictionary drop-down ---------------------------------------------------------

namespace {

QStringList dictionaryChoices(const QString& itemName)
{
    // The list starts with one empty entry, so a choice can be taken back. Without a data module
    // this entry is all there is.
    QStringList items{QString()};
    if (DM)
        items << DictionaryValuesOf(DM->Qry_Dic, itemName);
    return items;
}

} // namespace

DictionaryComboBox::DictionaryComboBox(const QString& itemName, QWidget* parent)
    : DbComboBox(parent), m_itemName(itemName)
{
    // The same list as the drop-down's: the required-field check asks
    // whether it offers anything.
    setRefill([itemName] { return dictionaryChoices(itemName); });
}

// Rebuilds the list around the text now shown, so refreshing the choices does not change the
// value.
void DictionaryComboBox::RefillItems()
{
    const QString shown = currentText();
    // clear() and setCurrentIndex() would otherwise send change signals that look like a choice by
    // the user. The blocker lasts until the method returns.
    const QSignalBlocker block(this);
    clear();
    addItems(dictionaryChoices(m_itemName));
    // An empty text finds the leading blank at index 0. A text missing from a list of 4 is
    // appended as the fifth entry, so count() - 1 gives its index, 4.
    int i = findText(shown);
    if (i < 0) {
        addItem(shown); // a stored value the dictionary lost is still shown
        i = count() - 1;
    }
    setCurrentIndex(i);
}

void DictionaryComboBox::showPopup()
{
    // Must come before the base call, which opens the popup with the items present at that moment.
    RefillItems();
    QComboBox::showPopup();
}

// ---- the list -------------------------------------------------------------------------

TFrm_Customerinfo::TFrm_Customerinfo(QWidget* parent) : TFrm_BaseMaster(parent)
{
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_Customerinfo::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_Customerinfo::bbEditClick));
    // findChild returns null when the panel has no label; the caption is then left alone.
    if (auto* label = Pan_FasterSearch->findChild<QLabel*>())
        label->setText(QStringLiteral("快速查找："));
    RzRadioButton1->setToolTip(QStringLiteral("拼音简码"));
    RzRadioButton2->setText(QStringLiteral("按姓名"));
    RzRadioButton2->setToolTip(QStringLiteral("姓名"));
    RzRadioButton3->setToolTip(QStringLiteral("人员编号"));
    FFormName = QStringLiteral("Frm_Customerinfo");
    FDepartLevelField = PersonDepartLevelColumn;
}

void TFrm_Customerinfo::bbAddClick()
{
    EditCustomerInfo(this, &ADS_Customer, QStringLiteral("增加人员"), true, 0,
                     PersonnelRequiredFields());
}

void TFrm_Customerinfo::bbEditClick()
{
    // With an empty list there is no person to load into the editor.
    if (ADS_Customer.isEmpty())
        return;
    EditCustomerInfo(this, &ADS_Customer, QStringLiteral("修改人员"), false, 0,
                     PersonnelRequiredFields());
}

void ShowCustomerInfo()
{
    ShowListWindow<TFrm_Customerinfo>(QStringLiteral("人员管理"), 3, 1, [](TFrm_Customerinfo& w) {
        w.ADS_Customer.close();
        // The login department's tree code goes into the statement, so it has to be set before
        // this window is opened.
        w.ADS_Customer.setCommandText(PersonnelStatement(LoginDepartTreeCode));
        w.ADS_Customer.open();
        w.FModuleName = QStringLiteral("人员管理");
        w.FReportTitle = QStringLiteral("人员信息报表");
        w.FDepartLevelField = PersonDepartLevelColumn;
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Customer);
    });
}

// ---- the editor -----------------------------------------------------------------------

TFrm_CustomerInfoEdit::TFrm_CustomerInfoEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("人员信息"));
    auto* grid = new QGridLayout(box);
    auto edit = [box](DbEdit*& e, const char* name) {
        e = new DbEdit(box);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto dict = [box](DictionaryComboBox*& c, const char* name, const QString& item) {
        c = new DictionaryComboBox(item, box);
        c->setObjectName(QLatin1String(name));
        return c;
    };

    // The department: picked from the tree, never typed.
    Edt_Depart = new DbButtonEdit(box);
    Edt_Depart->setObjectName(QStringLiteral("Edt_Depart"));
    // Typed text would change the path but not the code and level code that belong to it; the
    // picker sets all three.
    Edt_Depart->setReadOnly(true);
    Btn_ClearDepart = new QToolButton(box);
    Btn_ClearDepart->setObjectName(QStringLiteral("Btn_ClearDepart"));
    Btn_ClearDepart->setText(QStringLiteral("×"));
    Btn_ClearDepart->setToolTip(QStringLiteral("清除所属部门"));
    auto* departRow = new QHBoxLayout();
    departRow->addWidget(Edt_Depart, 1);
    departRow->addWidget(Btn_ClearDepart);

    edit(Edt_Name, "Edt_Name");
    edit(Edt_Number, "Edt_Number");
    Edt_Number->setToolTip(QStringLiteral("双击编辑框，系统将将自动为您编号"));
    edit(Edt_Speciality, "Edt_Speciality");
    // The label below says 职务, but both the dictionary item and the column are 岗位职务.
    dict(Cmb_Post, "Cmb_Post", QStringLiteral("岗位职务"));
    edit(Edt_Mobile, "Edt_Mobile");
    dict(Cmb_Title, "Cmb_Title", QStringLiteral("职称"));
    edit(Edt_Education, "Edt_Education");
    Date_Join = new DbDateEdit(box);
    Date_Join->setObjectName(QStringLiteral("Date_Join"));
    Date_Join->setShowCheckBox(true); // unticked: no date of joining
    edit(Edt_NativePlace, "Edt_NativePlace");
    edit(Edt_Address, "Edt_Address");
    edit(Edt_IdCard, "Edt_IdCard");
    dict(Cmb_Category, "Cmb_Category", QStringLiteral("人员类别"));
    Cmb_Sex = new DbComboBox(box);
    Cmb_Sex->setObjectName(QStringLiteral("Cmb_Sex"));
    Cmb_Sex->setChoices({QStringLiteral("男"), QStringLiteral("女")});
    edit(Edt_HomePhone, "Edt_HomePhone");
    edit(Edt_Email, "Edt_Email");
    Memo_Remark = new DbRichEdit(box);
    Memo_Remark->setObjectName(QStringLiteral("Memo_Remark"));
    Memo_Remark->setTabChangesFocus(true);
    Memo_Remark->setMaximumHeight(80);

    // The editor base writes the required fields' labels in blue.
    auto label = [box](const QString& text) { return new QLabel(text, box); };
    grid->addWidget(label(QStringLiteral("所属部门：")), 0, 0);
    grid->addLayout(departRow, 0, 1, 1, 3);
    // The order of this list decides both the place in the grid and the tab order, so a field
    // added here needs no change in either loop.
    const QList<QPair<QString, QWidget*>> pairs = {
        {QStringLiteral("姓名："), Edt_Name},
        {QStringLiteral("人员编号："), Edt_Number},
        {QStringLiteral("专业："), Edt_Speciality},
        {QStringLiteral("职务："), Cmb_Post},
        {QStringLiteral("手机号码："), Edt_Mobile},
        {QStringLiteral("职称："), Cmb_Title},
        {QStringLiteral("文化程度："), Edt_Education},
        {QStringLiteral("入职时间："), Date_Join},
        {QStringLiteral("籍贯："), Edt_NativePlace},
        {QStringLiteral("家庭住址："), Edt_Address},
        {QStringLiteral("身份证号："), Edt_IdCard},
        {QStringLiteral("人员类别："), Cmb_Category},
        {QStringLiteral("性别："), Cmb_Sex},
        {QStringLiteral("家庭电话："), Edt_HomePhone},
        {QStringLiteral("电子邮件："), Edt_Email},
    };
    for (int i = 0; i < pairs.size(); ++i) {
        // Two pairs go on each row, below the department in row 0. Pair 3 gets row 1 + 3 / 2 = 2
        // and column 2 for its label, 3 for its control; the last pair, 14, stands alone on the
        // left of row 8.
        const int row = 1 + i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(label(pairs[i].first), row, column);
        grid->addWidget(pairs[i].second, row, column + 1);
    }
    // Rounds up so that a half-filled last row counts: 15 pairs give 1 + 16 / 2 = 9. Without the +
    // 1 the remark would land in row 8, on top of the e-mail.
    const int remarkRow = 1 + int((pairs.size() + 1) / 2);
    grid->addWidget(label(QStringLiteral("备注：")), remarkRow, 0, Qt::AlignTop);
    grid->addWidget(Memo_Remark, remarkRow, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Tab order: the rows left to right, top to bottom.
    QList<QWidget*> order{Edt_Depart, Btn_ClearDepart};
    for (const auto& p : pairs)
        order << p.second;
    order << Memo_Remark;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The callback's flag tells GenerateNumber whether it may overwrite a number already there.
    // The returned actions are kept in members.
    const NumberBoxMenu numbering = AddNumberBoxMenu(
        this, Edt_Number, NumberKind, [this](bool replace) { GenerateNumber(replace); });
    act_GenerateNumber = numbering.generate;
    act_ReplaceNumber = numbering.replace;
    act_AutoIdSet = numbering.settings;
    connect(Edt_Depart, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_DepartButtonClick(); }));
    connect(Btn_ClearDepart, &QToolButton::clicked, this,
            Guarded([this] { Btn_ClearDepartClick(); }));
    FFirstControl = Edt_Name;
    bindControls();
    resize(640, 500);
}

// The department's code and level code have no control of their own. They change only through the
// picker, the clear button and BeforePostCheck, so the user sees just the path.
void TFrm_CustomerInfoEdit::bindControls()
{
    Edt_Depart->bind(&DS_BaseMasterEdit, DepartName);
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("姓名"));
    Edt_Number->bind(&DS_BaseMasterEdit, QStringLiteral("人员编号"));
    Edt_Speciality->bind(&DS_BaseMasterEdit, QStringLiteral("专业"));
    Cmb_Post->bind(&DS_BaseMasterEdit, QStringLiteral("岗位职务"));
    Edt_Mobile->bind(&DS_BaseMasterEdit, QStringLiteral("手机号码"));
    Cmb_Title->bind(&DS_BaseMasterEdit, QStringLiteral("职称"));
    Edt_Education->bind(&DS_BaseMasterEdit, QStringLiteral("文化程度"));
    Date_Join->bind(&DS_BaseMasterEdit, QStringLiteral("入职时间"));
    Edt_NativePlace->bind(&DS_BaseMasterEdit, QStringLiteral("籍贯"));
    Edt_Address->bind(&DS_BaseMasterEdit, QStringLiteral("家庭住址"));
    Edt_IdCard->bind(&DS_BaseMasterEdit, QStringLiteral("身份证号"));
    Cmb_Category->bind(&DS_BaseMasterEdit, QStringLiteral("人员类别"));
    Cmb_Sex->bind(&DS_BaseMasterEdit, QStringLiteral("性别"));
    Edt_HomePhone->bind(&DS_BaseMasterEdit, QStringLiteral("家庭电话"));
    Memo_Remark->bind(&DS_BaseMasterEdit, QStringLiteral("备注"));
    Edt_Email->bind(&DS_BaseMasterEdit, QStringLiteral("电子邮件"));
}

void TFrm_CustomerInfoEdit::GenerateNumber(bool replace)
{
    // Tested before the draw, so no number is taken from the numbering when the box is filled and
    // must be kept.
    if (!replace && !Edt_Number->text().isEmpty())
        return;
    const QString number = DrawNumber(NumberKind);
    // DrawNumber reports failure in its return value: "-1" and "-2" are not numbers and must not
    // reach the record.
    if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
        ShowMessageBox(PersonNumberFailureText(number));
        return;
    }
    // The number is set in the record rather than in the box, and only while the record is being
    // edited.
    if (FDataSet && FDataSet->isEditing())
        FDataSet->setValue(QStringLiteral("人员编号"), number);
}

void TFrm_CustomerInfoEdit::Edt_DepartButtonClick()
{
    QStringList values;
    QString result;
    PickDepartment(values, result);
    // All three values are needed: code at 0, level code at 1, path at 2. Any result but "0"
    // leaves the department as it was.
    if (result != QLatin1String("0") || values.size() < 3 || !FDataSet)
        return;
    // The record has to be in edit state before its fields are set; picking may be the first
    // change made.
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(DepartName, values[2]);
    FDataSet->setValue(DepartCode, values[0]);
    FDataSet->setValue(PersonDepartLevelColumn, values[1]);
}

void TFrm_CustomerInfoEdit::Btn_ClearDepartClick()
{
    if (!FDataSet)
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    // All three go to null together. If the code stayed behind, BeforePostCheck would find the
    // department by it and write the path back.
    for (const QString& field : {DepartName, DepartCode, PersonDepartLevelColumn})
        FDataSet->setValue(field, QVariant());
}

// The base's verdict goes into a string of its own, so result ends as exactly "-1" or "0" whatever
// else the base may have put there.
void TFrm_CustomerInfoEdit::CheckBeforeSave(QString& result)
{
    QString check;
    TFrm_BaseMasterEditNew::CheckBeforeSave(check);
    if (check == QLatin1String("-1")) {
        result = QStringLiteral("-1");
        return;
    }
    // Derived anew from the name at each save, so the code cannot lag behind a changed name. It
    // comes after the base check, when the entry has been accepted.
    FDataSet->setValue(QStringLiteral("拼音简码"),
                       PersonPinyinCode(FDataSet->text(QStringLiteral("姓名"))));
    result = QStringLiteral("0");
}

void TFrm_CustomerInfoEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditNew::BeforePostCheck(dataSet, result);
    // Stops when the base has refused, and leaves a post of some other data set alone.
    if (result == QLatin1String("-1") || dataSet != FDataSet.data())
        return;
    // The department picked: read as stored, locked, by its code. Gone,
    // the changed-row text; renamed or moved meanwhile, the path and level
    // code are written as stored now. A person whose department was not
    // picked anew keeps what he has (the department's changes carry over).
    const QString code = FDataSet->text(DepartCode);
    // No department, for example after the clear button: there is no row to look up or lock.
    if (code.isEmpty())
        return;
    // All three fields must equal the loaded ones to skip the lookup; one difference is enough to
    // read the department again. A new record is looked up even if its fields were filled in
    // beforehand.
    if (!IsNewRecord() && code == LoadedText(DepartCode) &&
        FDataSet->text(DepartName) == LoadedText(DepartName) &&
        FDataSet->text(PersonDepartLevelColumn) == LoadedText(PersonDepartLevelColumn))
        return;
    // The save's write part holds the lock; a post outside one takes its own.
    std::optional<Savepoint> part;
    // The optional stays empty inside a write part, so the commit further down touches only a
    // savepoint opened here. If a read in between throws, that commit is not reached.
    if (!Transactions::inWritePart(connection()))
        part.emplace(connection());
    const MasterTreeTable& t = TreeTableOf(MasterTree::Department);
    // The person holds the department's code, not its sysid, so the row is sought in the code
    // column. parid is read along with it because the path below starts from the parent.
    const QSqlRecord stored = RequireStoredRow(connection(), t.table, t.codeColumn, code,
                                               {QStringLiteral("parid"), t.nameColumn,
                                                t.levelColumn});
    // Built from the stored parent and stored name, not from the text in the record, so a rename
    // or move since the pick shows up in the path.
    const QString path = TreePath(connection(), MasterTree::Department,
                                  stored.value(QStringLiteral("parid")).toInt(),
                                  stored.value(t.nameColumn).toString());
    if (part)
        part->commit();
    const QString level = stored.value(t.levelColumn).toString();
    // Each field is set only when it differs, so a department that is still current leaves the
    // record untouched.
    if (FDataSet->text(DepartName) != path)
        FDataSet->setValue(DepartName, path);
    if (FDataSet->text(PersonDepartLevelColumn) != level)
        FDataSet->setValue(PersonDepartLevelColumn, level);
}

// Runs after the row is saved. A new person has no copies yet, and a save that changed neither
// number nor name leaves them as they are.
void TFrm_CustomerInfoEdit::AfterSaveHook(QString& result)
{
    result = QStringLiteral("0");
    if (IsNewRecord())
        return;
    const QString number = FDataSet->text(QStringLiteral("人员编号"));
    const QString name = FDataSet->text(QStringLiteral("姓名"));
    const QString oldNumber = LoadedText(QStringLiteral("人员编号"));
    if (number == oldNumber && name == LoadedText(QStringLiteral("姓名")))
        return;
    try {
        // The copies still bear the number as loaded, so the old one is handed over beside the new
        // number and name. If only the name changed, both numbers are the same.
        RewritePersonCopies(connection(), oldNumber, number, name);
    } catch (const DbError&) {
        result = QStringLiteral("-1"); // the base reports it and undoes the save
    }
}

QString EditCustomerInfo(TFrm_Customerinfo* list, DataSet* dataSet, const QString& title,
                         bool adding, int editType, const QStringList& requiredFields)
{
    // editType and adding swap places on the way to ShowRecordEditor; an int and a bool in the
    // wrong order would compile without an error.
    return ShowRecordEditor<TFrm_CustomerInfoEdit>(list, title, editType, dataSet, requiredFields,
                                                   adding);
}

} // namespace kelvora
