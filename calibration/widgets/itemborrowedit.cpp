/*
 * Edits instrument loans: the controls are bound to the entry in FDataSet, and a save passes that
 * entry with its instruments or chosen records to SaveLoans. The borrower and the user come from
 * the picker or from a number typed into their box; both ways end in takePerson, which writes name
 * and number together and then lets userChanged bring in the user's department. Taking a borrower
 * also overwrites the user, so a different user has to be entered after the borrower. In a batch
 * edit the chosen loans are locked before the post, and WriteEntries runs after it.
 */
#include "calibration/widgets/itemborrowedit.h"

#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/modal.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvora {

TFrm_ItemBorrowEdit::TFrm_ItemBorrowEdit(QWidget* parent) : TFrm_InstrumentWorkflowEdit(parent)
{
    setObjectName(QStringLiteral("Frm_ItemBorrowEdit"));
    auto* outer = new QVBoxLayout(editArea());
    outer->setContentsMargins(4, 4, 4, 4);
    GB_Borrow = new QGroupBox(QStringLiteral("器具借用信息"), editArea());
    GB_Borrow->setObjectName(QStringLiteral("GB_Borrow"));
    outer->addWidget(GB_Borrow);
    auto* grid = new QGridLayout(GB_Borrow);
    grid->setVerticalSpacing(4);

    Edt_Borrower = new DbButtonEdit(GB_Borrow);
    Edt_Borrower->setObjectName(QStringLiteral("Edt_Borrower"));
    Edt_User = new DbButtonEdit(GB_Borrow);
    Edt_User->setObjectName(QStringLiteral("Edt_User"));
    Edt_Depart = new DbButtonEdit(GB_Borrow);
    Edt_Depart->setObjectName(QStringLiteral("Edt_Depart"));
    DTP_BorrowDate = new DbDateEdit(GB_Borrow);
    DTP_ReturnDate = new DbDateEdit(GB_Borrow);
    Memo_Remark = new DbMemo(GB_Borrow);
    Memo_Remark->setFixedHeight(48);

    const auto clearing = [this](DbButtonEdit* box, const QStringList& columns) {
        return ClearingBox(box, columns);
    };
    // The borrower, the user and the borrowing department are required:
    // their labels are blue. An open loan makes the borrowing department
    // the instrument's using department, and the loan list of a scoped
    // operator shows a loan by it.
    auto* borrowerLabel = new QLabel(QStringLiteral("借用人员："), GB_Borrow);
    auto* userLabel = new QLabel(QStringLiteral("使用人员："), GB_Borrow);
    auto* departLabel = new QLabel(QStringLiteral("借用部门："), GB_Borrow);
    for (QLabel* l : {borrowerLabel, userLabel, departLabel})
        l->setStyleSheet(QStringLiteral("color: blue;"));
    grid->addWidget(borrowerLabel, 0, 0);
    // Name and number are emptied together; a number left behind would still point to the former
    // person while the box looks blank. The department is not among the columns, so clearing a
    // person keeps it.
    grid->addWidget(clearing(Edt_Borrower, {QStringLiteral("借用人员"), QStringLiteral("借用人员编号")}),
                    0, 1);
    grid->addWidget(userLabel, 0, 2);
    grid->addWidget(clearing(Edt_User, {QStringLiteral("使用人员"), QStringLiteral("使用人员编号")}), 0,
                    3);
    grid->addWidget(departLabel, 1, 0);
    // The code, the name and the level code describe one department and must be emptied as a set.
    grid->addWidget(clearing(Edt_Depart, {QStringLiteral("借用部门编号"), QStringLiteral("借用部门"),
                                          QStringLiteral("借用部门层次编号")}),
                    1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("借用日期："), GB_Borrow), 2, 0);
    grid->addWidget(DTP_BorrowDate, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("预定归还日期："), GB_Borrow), 2, 2);
    grid->addWidget(DTP_ReturnDate, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("备注："), GB_Borrow), 3, 0, Qt::AlignTop);
    grid->addWidget(Memo_Remark, 3, 1, 1, 3);

    // The charge group is a child of GB_Borrow, so disabling the outer group disables it too;
    // ViewOnlyStarted relies on this.
    GB_Charge = new QGroupBox(QStringLiteral("   扣款标志"), GB_Borrow);
    GB_Charge->setObjectName(QStringLiteral("GB_Charge"));
    auto* cg = new QGridLayout(GB_Charge);
    CB_Charge = new DbCheckBox(QStringLiteral("扣款"), GB_Charge);
    CB_Charge->setObjectName(QStringLiteral("CB_Charge"));
    Edt_Charged = new DbButtonEdit(GB_Charge);
    Edt_Charged->setObjectName(QStringLiteral("Edt_Charged"));
    Edt_Amount = new DbCurrencyEdit(GB_Charge);
    Edt_Amount->setPrefix(QStringLiteral("￥"));
    Memo_Reason = new DbMemo(GB_Charge);
    Memo_Reason->setFixedHeight(48);
    Btn_Reason = new QPushButton(QStringLiteral("选择F8"), GB_Charge);
    Btn_Reason->setObjectName(QStringLiteral("Btn_Reason"));
    cg->addWidget(CB_Charge, 0, 0, 1, 2);
    cg->addWidget(new QLabel(QStringLiteral("扣款人："), GB_Charge), 1, 0);
    // The charged person is stored by name alone, so there is no number column to empty.
    cg->addWidget(clearing(Edt_Charged, {QStringLiteral("扣款人")}), 1, 1);
    cg->addWidget(new QLabel(QStringLiteral("扣款金额："), GB_Charge), 1, 2);
    cg->addWidget(Edt_Amount, 1, 3);
    cg->addWidget(new QLabel(QStringLiteral("扣款原因："), GB_Charge), 2, 0, Qt::AlignTop);
    cg->addWidget(Memo_Reason, 2, 1, 1, 2);
    cg->addWidget(Btn_Reason, 2, 3, Qt::AlignTop);
    grid->addWidget(GB_Charge, 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(5, 1);

    // Binding passes the control pointers on, so it has to come after the last control was
    // created.
    bindControls();

    connect(Edt_Borrower, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_BorrowerClick(); }));
    connect(Edt_User, &DbButtonEdit::buttonClicked, this, Guarded([this] { Edt_UserClick(); }));
    connect(Edt_Charged, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_ChargedClick(); }));
    connect(Edt_Depart, &DbButtonEdit::buttonClicked, this,
            Guarded(this, &TFrm_ItemBorrowEdit::Edt_DepartClick));
    connect(Btn_Reason, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemBorrowEdit::Btn_ReasonClick));
    // The shortcut does not go through the button, so Btn_ReasonClick has to test for itself
    // whether the button is enabled.
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(f8, &QShortcut::activated, this, Guarded(this, &TFrm_ItemBorrowEdit::Btn_ReasonClick));
    // The filter is what lets eventFilter see the focus entering these two boxes.
    Edt_Borrower->installEventFilter(this);
    Edt_User->installEventFilter(this);
    // Leaving the box (or Enter) reads its text as a person number as well.
    connect(Edt_Borrower, &QLineEdit::editingFinished, this,
            Guarded(this, &TFrm_ItemBorrowEdit::BorrowerNumberLookup));
    connect(Edt_User, &QLineEdit::editingFinished, this,
            Guarded(this, &TFrm_ItemBorrowEdit::UserNumberLookup));
}

void TFrm_ItemBorrowEdit::FormCreate()
{
    // Typing is allowed after the base has set up the form, so that nothing done there to the
    // boxes overrides it.
    TFrm_InstrumentWorkflowEdit::FormCreate();
    // A person number may be typed into the two person boxes.
    TComRaizeStyle::AllowTyping(Edt_Borrower);
    TComRaizeStyle::AllowTyping(Edt_User);
}

void TFrm_ItemBorrowEdit::bindControls()
{
    // The number and code columns have no control here: takePerson, userChanged and the department
    // picker write them straight into the dataset. A new control needs its pair in this list to
    // show and store its column.
    BindEntry({
        {Edt_Borrower, "借用人员"}, {Edt_User, "使用人员"},         {Edt_Depart, "借用部门"},
        {DTP_BorrowDate, "借用日期"}, {DTP_ReturnDate, "预定归还日期"}, {Memo_Remark, "备注"},
        {CB_Charge, "扣款标志"},    {Edt_Charged, "扣款人"},       {Edt_Amount, "扣款金额"},
        {Memo_Reason, "原因"}});
}

bool TFrm_ItemBorrowEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the box reads its text as a person number.
    if (event->type() == QEvent::FocusIn) {
        // The look-ups return at once unless the entry is being edited, so focus changes in a
        // view-only window alter nothing. The event is passed on to the base in either case.
        if (watched == Edt_Borrower)
            BorrowerNumberLookup();
        else if (watched == Edt_User)
            UserNumberLookup();
    }
    return TFrm_InstrumentWorkflowEdit::eventFilter(watched, event);
}

const QStringList& TFrm_ItemBorrowEdit::ListColumns() const
{
    return LoanListColumns();
}

bool TFrm_ItemBorrowEdit::PickInstruments()
{
    // The values fill the placeholders of the statement, so the two loan functions must be changed
    // together.
    return PickInstrumentsBy(LoanPickStatement(connection()), LoanPickValues());
}

void TFrm_ItemBorrowEdit::InitNewRecord(QString& result)
{
    // The base sets its defaults first and the loan's own follow, so the loan's win where both set
    // a column. The result text is not examined before going on.
    TFrm_InstrumentWorkflowEdit::InitNewRecord(result);
    FDataSet->setValue(QStringLiteral("归还日期"), QVariant());
    // The offered return date counts from today and has no time of day: were kLoanDays 7, a loan
    // entered on 3 March would be offered 10 March, 00:00.
    FDataSet->setValue(QStringLiteral("预定归还日期"),
                       QDateTime(Clock::today().addDays(kLoanDays), QTime(0, 0)));
    FDataSet->setValue(QStringLiteral("归还标志"), false);
    FDataSet->setValue(QStringLiteral("扣款标志"), false);
    FDataSet->setValue(QStringLiteral("操作员编号"), LoginSysID);
    FDataSet->setValue(QStringLiteral("操作员"), LoginUserName);
}

bool TFrm_ItemBorrowEdit::pickPerson(QString& number, QString& name)
{
    QStringList values;
    // The picker shows four columns but returns two, in the order of the return list: value 0 is
    // the number, value 1 the name. When it is cancelled, number and name are left untouched.
    if (!PickLookup(QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 order by sysid"),
                    {}, QStringLiteral("姓名"), {QStringLiteral("人员编号"), QStringLiteral("姓名")},
                    values))
        return false;
    number = values.value(0);
    name = values.value(1);
    return true;
}

void TFrm_ItemBorrowEdit::takePerson(const QString& number, const QString& name, bool borrower)
{
    // A borrower is also taken as the user: choosing person 1024 as borrower writes 1024 into both
    // number columns, while choosing a user leaves the borrower alone. The caller must have
    // checked that FDataSet is there.
    if (borrower) {
        FDataSet->setValue(QStringLiteral("借用人员"), name);
        FDataSet->setValue(QStringLiteral("借用人员编号"), number);
    }
    FDataSet->setValue(QStringLiteral("使用人员"), name);
    FDataSet->setValue(QStringLiteral("使用人员编号"), number);
    // Must follow the two lines above, because userChanged reads the user's number back from the
    // dataset.
    userChanged();
}

void TFrm_ItemBorrowEdit::userChanged()
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    try {
        const LoanPerson p =
            FindPerson(connection(), FDataSet->value(QStringLiteral("使用人员编号")).toString());
        // An unknown number, or a person without a department level, keeps the department already
        // entered instead of blanking it.
        if (p.number.isEmpty() || p.departLevel.isEmpty())
            return;
        // The three columns are set from the same person, so code, name and level code stay in
        // step. A department picked by hand earlier is overwritten.
        FDataSet->setValue(QStringLiteral("借用部门编号"), p.departCode);
        FDataSet->setValue(QStringLiteral("借用部门"), p.departName);
        FDataSet->setValue(QStringLiteral("借用部门层次编号"), p.departLevel);
    } catch (const std::exception&) {
        // The person look-ups of the loan editor fail silently by design;
        // the department stays as it was.
    }
}

bool TFrm_ItemBorrowEdit::pickPerson(const std::function<void(const QString&, const QString&)>& take)
{
    // Checked before the picker opens, so the operator is not asked to choose a person who could
    // not be stored. The take function runs after a choice was made and may therefore use FDataSet
    // freely.
    if (!FDataSet || !FDataSet->isActive())
        return false;
    QString number, name;
    if (!pickPerson(number, name))
        return false;
    take(number, name);
    return true;
}

bool TFrm_ItemBorrowEdit::Edt_BorrowerClick()
{
    return pickPerson([this](const QString& number, const QString& name) {
        takePerson(number, name, true);
    });
}

bool TFrm_ItemBorrowEdit::Edt_UserClick()
{
    return pickPerson([this](const QString& number, const QString& name) {
        takePerson(number, name, false);
    });
}

bool TFrm_ItemBorrowEdit::Edt_ChargedClick()
{
    // The number is dropped, and takePerson is bypassed so that the charge changes neither the
    // user nor the department.
    return pickPerson([this](const QString&, const QString& name) {
        FDataSet->setValue(QStringLiteral("扣款人"), name);
    });
}

void TFrm_ItemBorrowEdit::numberLookup(const QString& typed, bool borrower)
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    try {
        // Typing " 1024 " looks up "1024"; when found, the stored name replaces the number in the
        // bound box. A later focus change then looks up that name as a number, which changes
        // nothing unless a person has it as number. A text that matches nobody leaves the entry
        // alone here.
        const LoanPerson p = FindPerson(connection(), typed.trimmed());
        if (!p.number.isEmpty())
            takePerson(p.number, p.name, borrower);
    } catch (const std::exception&) {
        // The number look-ups fail silently by design; the picker reports.
    }
}

void TFrm_ItemBorrowEdit::BorrowerNumberLookup()
{
    numberLookup(Edt_Borrower->text(), true);
}

void TFrm_ItemBorrowEdit::UserNumberLookup()
{
    numberLookup(Edt_User->text(), false);
}

void TFrm_ItemBorrowEdit::Edt_DepartClick()
{
    // The arguments go code, level code, name. The choice holds until another user is taken, whose
    // department then replaces it.
    PickDepartmentInto(QStringLiteral("借用部门编号"), QStringLiteral("借用部门层次编号"),
                       QStringLiteral("借用部门"));
}

void TFrm_ItemBorrowEdit::Btn_ReasonClick()
{
    if (!FDataSet || !FDataSet->isActive() || !Btn_Reason->isEnabled())
        return;
    QStringList values;
    // Row a is the dictionary item named by the parameter, and the b rows below it are the reasons
    // offered, in sysid order.
    if (PickLookup(QStringLiteral("select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = "
                                  "a.sysid and a.项目名称 = ? order by b.sysid"),
                   {QStringLiteral("扣款原因")}, QStringLiteral("内容"), {QStringLiteral("内容")},
                   values))
        FDataSet->setValue(QStringLiteral("原因"), values.value(0));
}

void TFrm_ItemBorrowEdit::LockBatchRows(const Entries& entries)
{
    // The ids of the chosen loans are all that is needed for the lock; the other fields of entries
    // are not used.
    LockBatchRecords(connection(), QStringLiteral("器具借用"), entries.recordIds);
}

bool TFrm_ItemBorrowEdit::WriteEntries(const Entries& entries)
{
    // SaveLoans reports failure by throwing, which makes the base undo the save and keep the entry
    // in the window; reaching the return means the loans were written.
    SaveLoans(connection(), SaveOf<LoanSave>(entries));
    return true;
}

// A loan without an agreed return date is offered one kLoanDays after it
// began.
void TFrm_ItemBorrowEdit::BatchEditStarted(DataSet& records)
{
    // An agreed date is kept, so opening a batch edit does not move a return date that was already
    // set.
    if (!records.isBlank(QStringLiteral("预定归还日期")))
        return;
    // Counts from the loan's own start, not from today as for a new loan. Were kLoanDays 7, a loan
    // begun on 3 March at 14:20 would be offered 10 March, 00:00. Without a valid start the return
    // date stays blank.
    const QDateTime from = TBast::ToDateTime(records.value(QStringLiteral("借用日期")));
    if (from.isValid())
        records.setValue(QStringLiteral("预定归还日期"),
                         QDateTime(from.date().addDays(kLoanDays), QTime(0, 0)));
}

void TFrm_ItemBorrowEdit::ViewOnlyStarted(DataSet&)
{
    // Disabling the group reaches every control inside it, Btn_Reason included, which also stops
    // F8 because Btn_ReasonClick tests that button.
    GB_Borrow->setEnabled(false);
}

QString BrowseItemBorrow(const QString& id)
{
    // The id is that of a loan record in 器具借用, not of the instrument lent.
    return BrowseInstrumentWorkflow<TFrm_ItemBorrowEdit>(
        QStringLiteral("浏览计量器具借用记录 只读"), QStringLiteral("器具借用"),
        QStringLiteral("没有找到此器具借用信息"), id);
}

} // namespace kelvora
