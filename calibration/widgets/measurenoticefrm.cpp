/*
 * Keeps calibration notices, each a header row in 检定通知 with lines naming instruments of the
 * register. The list window shows the notices of a year and month, and opening or scrolling them
 * reopens the lines of the current one. The editor for a new notice collects instruments in a
 * local list and writes them as lines from its after-save hook. The window's commands that change
 * lines go through runLineCommand, which puts the write and the stored counts into one savepoint
 * and then reads the lines again.
 */
#include "calibration/widgets/measurenoticefrm.h"
#include "core/widgets/application.h"

#include "calibration/duequery.h"
#include "calibration/measurenotice.h"
#include "calibration/widgets/duequeryfrm.h"
#include "core/saverefused.h"
#include "core/autoid.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/dberror.h"
#include "core/gridexport.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/widgets/autoidfrm.h"
#include "core/widgets/gridexportsource.h"
#include "core/widgets/gridfieldlayout.h"
#include "core/widgets/pubdicshow.h"
#include "core/widgets/pubpreview.h"
#include "core/widgets/recordpicker.h"
#include "core/widgets/treepickers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlRecord>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace kelvora {

namespace {

const QString kNotice = QStringLiteral("检定通知编号");
const QString kNumber = QStringLiteral("计量器具编号");
const QString kWorkflow = QStringLiteral("维修检定状态");
// The same text as kNotice, used in another role: it names the numbering kind for DrawNumber and
// ShowAutoIDSet, while kNotice names a column.
const QString NumberKind = QStringLiteral("检定通知编号");
const QString NoNotice = QStringLiteral("请先制定检定通知书");
const QString NothingChosen = QStringLiteral("请先选择数据，您可以按下Ctrl键进行多选！");
const QString SetFailed = QStringLiteral("设置失败！");
const QString RetrieveFailed = QStringLiteral("数据检索异常，请重新检索！");

// The empty local lists, the picker and the due query all select through this one column list, so
// their rows have the same fields and can be handed to AddNoticeLines alike.
QString InstrumentColumnsSql()
{
    QStringList columns;
    for (const QString& column : NoticeInstrumentColumns())
        columns << TBast::IdentifierSql(column);
    return columns.join(QStringLiteral(", "));
}

// The register instruments a picker offers: at rest, within the scope, in
// use.
QString PickerStatement(QVariantList& params)
{
    // This value belongs to the first question mark of the statement. A condition placed ahead of
    // it would need its own value appended before this one, as the values are matched by position.
    params << QStringLiteral("正常");
    return QStringLiteral("select ") + InstrumentColumnsSql() +
           QStringLiteral(" from 器具库 where 维修检定状态 = ? and ") +
           ScopeCondition(LoginDataScope) + ItemScopeSuffix;
}

QList<QVariantMap> RowsOf(const DataSet& ds)
{
    QList<QVariantMap> rows;
    // Record numbers start at 1 and include recordCount(), while field indexes start at 0. With
    // two records, r takes the values 1 and 2. An empty dataset gives an empty list.
    for (int r = 1; r <= ds.recordCount(); ++r) {
        QVariantMap row;
        for (int i = 0; i < ds.fieldCount(); ++i)
            row.insert(ds.field(i).name, ds.valueAt(r, i));
        rows << row;
    }
    return rows;
}

QToolButton* RejectButton(QWidget* parent, const char* name, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("×"));
    b->setToolTip(tip);
    return b;
}

} // namespace

// Returns a reference to a function-local static, so that other code can assign the hook while
// SendMailClick tests and calls it. Until something is assigned it is empty and converts to false.
std::function<void(QWidget*, DataSet*, DataSet*)>& MeasureNoticeMailHook()
{
    static std::function<void(QWidget*, DataSet*, DataSet*)> hook;
    return hook;
}

// Works like MeasureNoticeMailHook but receives the window alone, without the datasets;
// SmsFormatClick is its caller here.
std::function<void(QWidget*)>& MeasureNoticeSmsFormatHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

// ---- the header editor ------------------------------------------------------------

TFrm_MeasureNoticeHeaderEdit::TFrm_MeasureNoticeHeaderEdit(QWidget* parent)
    : TFrm_BaseMasterEditMeasure(parent)
{
    // No new box is made: RzGroupBox1 and RzGroupBoxDefault point to the same widget, which gets
    // its object name and title here.
    RzGroupBox1 = RzGroupBoxDefault;
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzGroupBox1->setTitle(QStringLiteral("检定通知单信息"));
    QWidget* box = RzGroupBox1;
    auto* grid = new QGridLayout(box);
    auto edit = [box](const char* name) {
        auto* e = new DbEdit(box);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto button = [box](const char* name) {
        auto* e = new DbButtonEdit(box);
        e->setObjectName(QLatin1String(name));
        // Names cannot be typed, they come from a picker. The picker also fills the columns that
        // go with the name, such as phone, mail or department number, and free typing would let
        // these drift apart.
        e->setReadOnly(true);
        // A person's or a department's name fits beside the box's button.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("欧阳建国某某")) + 36);
        return e;
    };
    auto date = [box](const char* name) {
        auto* d = new DbDateEdit(box);
        d->setObjectName(QLatin1String(name));
        return d;
    };
    Edt_Maker = button("Edt_Maker");
    Edt_Number = edit("Edt_Number");
    Edt_Number->setToolTip(QStringLiteral("双击编辑框，系统将自动生成检定通知编号"));
    Date_Send = date("Date_Send");
    Date_Made = date("Date_Made");
    Edt_Sender = button("Edt_Sender");
    Edt_Receiver = button("Edt_Receiver");
    Date_Received = date("Date_Received");
    // The check box allows the receipt date to be absent. TFrm_MeasureNoticeEdit::InitNewRecord
    // starts a new notice with it unticked.
    Date_Received->setShowCheckBox(true);
    Edt_Month = edit("Edt_Month");
    Edt_TitleRemark = edit("Edt_TitleRemark");
    Edt_Depart = button("Edt_Depart");
    Memo_Remark = new DbMemo(box);
    Memo_Remark->setObjectName(QStringLiteral("Memo_Remark"));
    // Tab moves on to the next control instead of putting a tab character into the remark, which
    // keeps the tab order below usable from the keyboard.
    Memo_Remark->setTabChangesFocus(true);
    Memo_Remark->setMaximumHeight(48);

    // A grid cell takes one widget here, so the field and its clear button are put into a holder.
    // The stretch of 1 gives spare width to the field, and the layout makes the holder the parent
    // of both.
    auto withReject = [box](QWidget* w, QToolButton* reject) {
        auto* holder = new QWidget(box);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        line->addWidget(w, 1);
        line->addWidget(reject);
        return holder;
    };
    QToolButton* clearMaker = RejectButton(box, "Btn_ClearMaker", QStringLiteral("清除制定者"));
    QToolButton* clearSender = RejectButton(box, "Btn_ClearSender", QStringLiteral("清除送检者"));
    QToolButton* clearReceiver =
        RejectButton(box, "Btn_ClearReceiver", QStringLiteral("清除接收人"));
    QToolButton* clearDepart = RejectButton(box, "Btn_ClearDepart", QStringLiteral("清除送检部门"));

    const QList<QPair<QString, QWidget*>> pairs = {
        {QStringLiteral("检定通知编号："), Edt_Number},
        {QStringLiteral("制定者："), withReject(Edt_Maker, clearMaker)},
        {QStringLiteral("制定日期："), Date_Made},
        {QStringLiteral("送检日期："), Date_Send},
        {QStringLiteral("送检者："), withReject(Edt_Sender, clearSender)},
        {QStringLiteral("送检部门："), withReject(Edt_Depart, clearDepart)},
        {QStringLiteral("接收人："), withReject(Edt_Receiver, clearReceiver)},
        {QStringLiteral("接收日期："), Date_Received},
        {QStringLiteral("通知单月份："), Edt_Month},
        {QStringLiteral("报表标题备注："), Edt_TitleRemark},
    };
    // Two pairs share a grid row: pair i goes to row i / 2, with its label in column 0 or 2 and
    // its field in column 1 or 3. Pair 3, the send date, gets row 1, label column 2 and field
    // column 3.
    for (int i = 0; i < pairs.size(); ++i) {
        auto* l = new QLabel(pairs[i].first, box);
        if (i == 0)
            l->setStyleSheet(QStringLiteral("color: blue;"));
        grid->addWidget(l, i / 2, (i % 2) * 2);
        grid->addWidget(pairs[i].second, i / 2, (i % 2) * 2 + 1);
    }
    // Rounds up so that the remark starts below the last pair even when the number of pairs is
    // odd. Ten pairs fill rows 0 to 4 and give (10 + 1) / 2 = 5; eleven would give 6.
    const int remarkRow = int((pairs.size() + 1) / 2);
    grid->addWidget(new QLabel(QStringLiteral("备注："), box), remarkRow, 0, Qt::AlignTop);
    grid->addWidget(Memo_Remark, remarkRow, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The unused row below the remark takes the spare height, so that the rows above stay
    // together.
    grid->setRowStretch(remarkRow + 1, 1);
    // Without these calls focus would follow the order of creation, in which the maker comes
    // before the number and the send date before the made date. The calls form a chain, each
    // starting where the one before ended; a new field has to be linked in at its place.
    setTabOrder(Edt_Number, Edt_Maker);
    setTabOrder(Edt_Maker, Date_Made);
    setTabOrder(Date_Made, Date_Send);
    setTabOrder(Date_Send, Edt_Sender);
    setTabOrder(Edt_Sender, Edt_Depart);
    setTabOrder(Edt_Depart, Edt_Receiver);
    setTabOrder(Edt_Receiver, Date_Received);
    setTabOrder(Date_Received, Edt_Month);
    setTabOrder(Edt_Month, Edt_TitleRemark);
    setTabOrder(Edt_TitleRemark, Memo_Remark);

    connect(Edt_Maker, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_MakerButtonClick(); }));
    connect(Edt_Sender, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_SenderButtonClick(); }));
    connect(Edt_Receiver, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_ReceiverButtonClick(); }));
    connect(Edt_Depart, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_DepartButtonClick(); }));
    connect(clearMaker, &QToolButton::clicked, this,
            Guarded([this] { ClearFields({QStringLiteral("制定者")}); }));
    // Phone and mail were taken over together with the sender's name, so they are cleared with it;
    // otherwise the notice would keep contact details of a person it no longer names.
    connect(clearSender, &QToolButton::clicked, this, Guarded([this] {
                ClearFields({QStringLiteral("送检者"), QStringLiteral("送检者手机"),
                             QStringLiteral("送检者电子邮件")});
            }));
    connect(clearReceiver, &QToolButton::clicked, this,
            Guarded([this] { ClearFields({QStringLiteral("接收人")}); }));
    // The department's number and level number go with its name, for Edt_DepartButtonClick sets
    // the three together.
    connect(clearDepart, &QToolButton::clicked, this, Guarded([this] {
                ClearFields({QStringLiteral("送检部门"), QStringLiteral("送检部门编号"),
                             QStringLiteral("送检部门层次编号")});
            }));
    FFirstControl = Edt_Number;
    // Dereferences the controls, so it can run only after they have been created above.
    bindControls();
}

void TFrm_MeasureNoticeHeaderEdit::bindControls()
{
    Edt_Number->bind(&DS_BaseMasterEdit, kNotice);
    Edt_Maker->bind(&DS_BaseMasterEdit, QStringLiteral("制定者"));
    Date_Made->bind(&DS_BaseMasterEdit, QStringLiteral("制定日期"));
    Date_Send->bind(&DS_BaseMasterEdit, QStringLiteral("送检日期"));
    Edt_Sender->bind(&DS_BaseMasterEdit, QStringLiteral("送检者"));
    Edt_Receiver->bind(&DS_BaseMasterEdit, QStringLiteral("接收人"));
    Date_Received->bind(&DS_BaseMasterEdit, QStringLiteral("接收日期"));
    Edt_Month->bind(&DS_BaseMasterEdit, QStringLiteral("通知单月份"));
    Edt_TitleRemark->bind(&DS_BaseMasterEdit, QStringLiteral("标题备注"));
    Edt_Depart->bind(&DS_BaseMasterEdit, QStringLiteral("送检部门"));
    Memo_Remark->bind(&DS_BaseMasterEdit, QStringLiteral("备注"));
}

void TFrm_MeasureNoticeHeaderEdit::ClearFields(const QStringList& fields)
{
    // With no dataset or a closed one there is no record to change, and the click has no effect.
    if (!FDataSet || !FDataSet->isActive())
        return;
    // A record already being added or edited keeps its state; edit() is called just when neither
    // is going on.
    if (!FDataSet->isEditing())
        FDataSet->edit();
    // Stores a null variant rather than an empty text, so a cleared field holds no value at all.
    for (const QString& field : fields)
        FDataSet->setValue(field, QVariant());
}

namespace {

// Picks a person into the notice's fields; failure says so.
void PickPerson(DataSet* ds, const QString& statement, const QVariantList& values,
                const QStringList& returnColumns, const QStringList& fields)
{
    if (!ds || !ds->isActive())
        return;
    QString result;
    QStringList picked;
    try {
        // Both outputs are declared outside the try block, because they are evaluated after it. A
        // failed read is reported and leaves the record as it was.
        PickFromSql(statement, values, QStringLiteral("姓名"), returnColumns, result, picked);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("获取数据失败，请重试！"));
        return;
    }
    // A result other than "0" means that nobody was picked, and the record is not even put into
    // edit mode.
    if (result != QLatin1String("0"))
        return;
    if (!ds->isEditing())
        ds->edit();
    // Fields and return columns are matched by position. For the sender, index 1 carries 手机号码 into
    // 送检者手机. Both lists must therefore be kept in the same order; value(i) gives an empty text
    // when fewer values came back.
    for (int i = 0; i < fields.size(); ++i)
        ds->setValue(fields[i], picked.value(i));
}

} // namespace

void TFrm_MeasureNoticeHeaderEdit::Edt_MakerButtonClick()
{
    // The choice of makers is limited to persons whose 人员类别 is 检定人员; sender and receiver are
    // picked from all rows of 人员管理.
    PickPerson(
        FDataSet,
        QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 where 人员类别 = ? "
                       "order by sysid"),
        {QStringLiteral("检定人员")}, {QStringLiteral("姓名")}, {QStringLiteral("制定者")});
}

void TFrm_MeasureNoticeHeaderEdit::Edt_SenderButtonClick()
{
    // Names three return columns for three fields. The two lists below have to grow or shrink
    // together, since PickPerson pairs them by index.
    PickPerson(
        FDataSet,
        QStringLiteral("select 人员编号, 姓名, 性别, 手机号码, 电子邮件 from 人员管理 order by "
                       "sysid"),
        {}, {QStringLiteral("姓名"), QStringLiteral("手机号码"), QStringLiteral("电子邮件")},
        {QStringLiteral("送检者"), QStringLiteral("送检者手机"), QStringLiteral("送检者电子邮件")});
}

void TFrm_MeasureNoticeHeaderEdit::Edt_ReceiverButtonClick()
{
    PickPerson(FDataSet,
               QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 order by sysid"),
               {}, {QStringLiteral("姓名")}, {QStringLiteral("接收人")});
}

void TFrm_MeasureNoticeHeaderEdit::Edt_DepartButtonClick()
{
    if (!FDataSet || !FDataSet->isActive())
        return;
    QStringList values;
    QString result;
    PickDepartment(values, result);
    // The writes below take the number from index 0, the level number from index 1 and the name
    // from index 2. A shorter list is treated like a cancelled choice, so the three fields are not
    // filled in part.
    if (result != QLatin1String("0") || values.size() < 3)
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(QStringLiteral("送检部门"), values[2]);
    FDataSet->setValue(QStringLiteral("送检部门编号"), values[0]);
    FDataSet->setValue(QStringLiteral("送检部门层次编号"), values[1]);
}

// ---- the new-notice editor ----------------------------------------------------------

TFrm_MeasureNoticeEdit::TFrm_MeasureNoticeEdit(QWidget* parent)
    : TFrm_MeasureNoticeHeaderEdit(parent)
{
    ADS_Item.setParent(this);
    RzGroupBox2 = new QGroupBox(QStringLiteral("检定器具"), PanelDefault);
    RzGroupBox2->setObjectName(QStringLiteral("RzGroupBox2"));
    // The group box is added to the panel when the panel's layout is a box layout; the stretch of
    // 1 lets the instrument list take the height that the header does not need.
    if (auto* layout = qobject_cast<QBoxLayout*>(PanelDefault->layout()))
        layout->addWidget(RzGroupBox2, 1);
    auto* v = new QVBoxLayout(RzGroupBox2);
    auto* buttons = new QHBoxLayout();
    Btn_DueQuery = new QPushButton(QStringLiteral("到期查询新增"), RzGroupBox2);
    Btn_DueQuery->setObjectName(QStringLiteral("Btn_DueQuery"));
    Btn_Delete = new QPushButton(QStringLiteral("删除"), RzGroupBox2);
    Btn_Delete->setObjectName(QStringLiteral("Btn_Delete"));
    Btn_Select = new QPushButton(QStringLiteral("选择增加"), RzGroupBox2);
    Btn_Select->setObjectName(QStringLiteral("Btn_Select"));
    // The style's own size hint leaves the widest caption a few pixels
    // short of what its frame paints around it: each button gets room for
    // its whole caption.
    for (QPushButton* b : {Btn_DueQuery, Btn_Delete, Btn_Select}) {
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    DBGridEh1 = new DBGridEh(RzGroupBox2);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    v->addWidget(DBGridEh1, 1);
    // Continues the chain that the header's constructor ended at Memo_Remark, leading from the
    // buttons into the grid.
    setTabOrder(Memo_Remark, Btn_DueQuery);
    setTabOrder(Btn_DueQuery, Btn_Delete);
    setTabOrder(Btn_Delete, Btn_Select);
    setTabOrder(Btn_Select, DBGridEh1);
    connect(Btn_DueQuery, &QPushButton::clicked, this,
            Guarded(this, &TFrm_MeasureNoticeEdit::Btn_DueQueryClick));
    connect(Btn_Delete, &QPushButton::clicked, this,
            Guarded(this, &TFrm_MeasureNoticeEdit::Btn_DeleteClick));
    connect(Btn_Select, &QPushButton::clicked, this,
            Guarded(this, &TFrm_MeasureNoticeEdit::Btn_SelectClick));

    // The number and the two text edits beside it share the numbering
    // double click and menu.
    for (QLineEdit* e : {static_cast<QLineEdit*>(Edt_Number), static_cast<QLineEdit*>(Edt_Month),
                         static_cast<QLineEdit*>(Edt_TitleRemark)}) {
        // Sends the edit's events through eventFilter first, where a double click is turned into a
        // call of GenerateNumber.
        e->installEventFilter(this);
        auto* generate = new QAction(QStringLiteral("系统生成编号"), e);
        auto* replace = new QAction(QStringLiteral("替换现有编号"), e);
        auto* settings = new QAction(QStringLiteral("自动编号设置"), e);
        // Under this policy the widget shows its own actions as the context menu, in place of a
        // line edit's usual cut, copy and paste menu.
        e->setContextMenuPolicy(Qt::ActionsContextMenu);
        e->addActions({generate, replace, settings});
        // Passes true, so a new number is drawn even when one has been entered; the double click
        // passes false and leaves a filled number alone.
        connect(replace, &QAction::triggered, this, Guarded([this] { GenerateNumber(true); }));
        connect(settings, &QAction::triggered, this, Guarded([] { ShowAutoIDSet(NumberKind); }));
    }
    resize(900, 680);
}

void TFrm_MeasureNoticeEdit::FormCreate()
{
    TFrm_MeasureNoticeHeaderEdit::FormCreate();
    // The list is opened once the base's creation step is done, and through the editor's
    // connection().
    openEmptyList();
}

void TFrm_MeasureNoticeEdit::openEmptyList()
{
    // Closing first makes the method usable as a reset too: FillFromCondition and Btn_SelectClick
    // call it after a failure to get back to an open list without rows.
    ADS_Item.close();
    ADS_Item.setConnection(connection());
    // The condition 1 = 0 yields the columns without rows, so the grid has its layout and the
    // picker a dataset to add to before an instrument is chosen.
    ADS_Item.setCommandText(QStringLiteral("select ") + InstrumentColumnsSql() +
                            QStringLiteral(" from 器具库 where 1 = 0"));
    ADS_Item.open();
    // Set after open(). From here on the rows are a working list; what becomes of them in the
    // database is decided in AfterSaveHook, which writes them as lines of the notice.
    ADS_Item.setLocalOnly(true);
    DBGridEh1->setDataSet(&ADS_Item);
    ApplyFieldLayout(QStringLiteral("器具库"), &ADS_Item, DBGridEh1);
}

bool TFrm_MeasureNoticeEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == Edt_Number || watched == Edt_Month || watched == Edt_TitleRemark)) {
        // Any of the three edits starts the numbering, yet the number goes into the notice number
        // field, whichever of them was double-clicked.
        GenerateNumber(false);
        // Returning true ends the event here, so the line edit does not also select the word under
        // the mouse.
        return true;
    }
    return TFrm_MeasureNoticeHeaderEdit::eventFilter(watched, event);
}

void TFrm_MeasureNoticeEdit::GenerateNumber(bool replace)
{
    if (!FDataSet || !FDataSet->isEditing())
        return;
    // A number already there is kept unless replacing was asked for. Blanks do not count as a
    // number, since the text is trimmed before the test.
    if (!replace && !FDataSet->text(kNotice).trimmed().isEmpty())
        return;
    // Drawn only after the checks above, so that no number is taken when it could not be used.
    const QString number = DrawNumber(NumberKind);
    // "-1" and "-2" are failure codes in the place of a number. They are caught before the write
    // below, which would otherwise store them as the notice's number.
    if (number == QLatin1String("-1")) {
        ShowMessageBox(AutoIdFailureText(QStringLiteral("-1")));
        return;
    }
    if (number == QLatin1String("-2")) {
        ShowMessageBox(
            QStringLiteral("您的检定通知单自动编号设置已经超限，请在自动编号设置中重新设置！"));
        return;
    }
    FDataSet->setValue(kNotice, number);
}

void TFrm_MeasureNoticeEdit::InitNewRecord(QString& result)
{
    TFrm_MeasureNoticeHeaderEdit::InitNewRecord(result);
    // Runs after the base has initialised the record, so a receipt date set there is removed again
    // and the new notice starts without one.
    if (FDataSet && FDataSet->isEditing())
        FDataSet->setValue(QStringLiteral("接收日期"), QVariant());
    // Brings the check box into line with the emptied field.
    Date_Received->setChecked(false);
}

// Replaces the working list by the register's instruments that meet the condition. Rows collected
// before are lost, both on success and on failure. False means that the user has already been
// told, so callers need no message of their own.
bool TFrm_MeasureNoticeEdit::FillFromCondition(const DataFilter& condition, const QString& sort)
{
    try {
        QVariantList params;
        const QString sql =
            RegisterStatement(connection(), condition, InstrumentColumnsSql(), true, params) +
            DueQueryOrder();
        // The local-only flag is lifted while the new statement is set and opened, and comes back
        // once the rows are there, in the same order as in openEmptyList.
        ADS_Item.close();
        ADS_Item.setLocalOnly(false);
        ADS_Item.setCommandText(sql, params);
        ADS_Item.open();
        ADS_Item.setLocalOnly(true);
        if (!sort.isEmpty()) {
            try {
                // Has its own try block, so that an unusable sort does not reach the outer
                // handler, which would throw away the rows just read.
                ADS_Item.setSort(sort);
            } catch (const std::exception&) {
                // A column the lines do not hold: the statement's order stays.
            }
        }
        DBGridEh1->setDataSet(&ADS_Item);
        ApplyFieldLayout(QStringLiteral("器具库"), &ADS_Item, DBGridEh1);
        return true;
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("检索数据发生异常！"));
        // The failure may have come after close(), so the list is opened again without rows; the
        // buttons and the grid then still have a dataset to work on.
        openEmptyList();
        return false;
    }
}

void TFrm_MeasureNoticeEdit::Btn_DueQueryClick()
{
    DataFilter condition;
    QString sort;
    // A result other than "0" means the query was not confirmed, and the instruments collected so
    // far stay.
    if (ShowQueryOutTime(QStringLiteral("1"), &condition, &sort) != QLatin1String("0"))
        return;
    // The return value can be ignored here, because a failure has been reported and the list reset
    // inside the call.
    FillFromCondition(condition, sort);
}

void TFrm_MeasureNoticeEdit::Btn_DeleteClick()
{
    // Without a current row there is no record number to pass on, so the click does nothing.
    if (!ADS_Item.isActive() || ADS_Item.isEmpty())
        return;
    try {
        // Takes out the current record alone, even when more rows are selected in the grid.
        ADS_Item.removeRows({ADS_Item.recNo()});
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("删除失败！"));
    }
}

// Keeps the first row of each instrument number and removes later ones. For the numbers A, B, A in
// records 1 to 3, record 3 is collected and removed. Rows with an empty number are equal to each
// other too, so one of them remains.
void TFrm_MeasureNoticeEdit::dropDuplicates()
{
    QSet<QString> seen;
    QList<int> twice;
    for (int r = 1; r <= ADS_Item.recordCount(); ++r) {
        const QString number = ADS_Item.valueAt(r, kNumber).toString();
        if (seen.contains(number))
            twice << r;
        seen.insert(number);
    }
    // The rows go in one call after the scan. Removing them inside the loop would shift the record
    // numbers of the rows still to be looked at.
    if (!twice.isEmpty())
        ADS_Item.removeRows(twice);
}

void TFrm_MeasureNoticeEdit::Btn_SelectClick()
{
    try {
        QVariantList params;
        const QString sql = PickerStatement(params);
        QString result;
        // Adds the picked rows to those already in the list, so an instrument chosen earlier can
        // come in again; dropDuplicates follows for that reason and leaves the earlier row in
        // place.
        PickRecords(sql, &ADS_Item, result, params);
        dropDuplicates();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("选择增加操作发生未知异常，请重新选择！"));
        // After a failure the list starts empty, so instruments collected before it have to be
        // chosen again.
        openEmptyList();
    }
}

void TFrm_MeasureNoticeEdit::CheckBeforeSave(QString& result)
{
    QString check;
    // The base's checks come first and answer into a variable of their own. If they refuse with
    // "-1", nothing below touches the record.
    TFrm_MeasureNoticeHeaderEdit::CheckBeforeSave(check);
    if (check == QLatin1String("-1")) {
        result = QStringLiteral("-1");
        return;
    }
    // A number made of blanks counts as missing. The focus is moved to the field so that the user
    // can fill it in at once, and "-1" stops the save.
    if (FDataSet->text(kNotice).trimmed().isEmpty()) {
        ShowMessageBox(
            QStringLiteral("请填写检定通知编号，您可以双击编辑框，系统将自动生成检定通知编号！"));
        Edt_Number->setFocus();
        result = QStringLiteral("-1");
        return;
    }
    // Stores the trimmed text before the record is saved, because AfterSaveHook reads the field
    // again and uses it as the key of the lines and the counts. " N7 " and "N7" would be different
    // keys there.
    FDataSet->setValue(kNotice, FDataSet->text(kNotice).trimmed());
    FDataSet->setValue(QStringLiteral("操作员编号"), LoginSysID);
    FDataSet->setValue(QStringLiteral("操作员"), LoginUserName);
    result = QStringLiteral("0");
}

// Wraps the base's save to report what AfterSaveHook found. The hook fills m_leftOut while the
// base is saving; the message waits until the base has returned, so no box holds up the save
// itself.
void TFrm_MeasureNoticeEdit::SaveRecord(const QString& mode, QString& result)
{
    // Empties what an earlier attempt may have left, so that the message names the instruments of
    // this save.
    m_leftOut.clear();
    TFrm_MeasureNoticeHeaderEdit::SaveRecord(mode, result);
    // Once the notice is stored: which instruments it left out, and why.
    if (result != QLatin1String("-1") && !m_leftOut.isEmpty())
        ShowMessageBox(NoticeLeftOutText(m_leftOut));
    // Cleared after a failed save as well, since the list then describes lines that were not kept.
    m_leftOut.clear();
}

void TFrm_MeasureNoticeEdit::AfterSaveHook(QString& result)
{
    try {
        // The list is appended to by AddNoticeLines, so it has to start empty each time the hook
        // runs.
        m_leftOut.clear();
        AddNoticeLines(connection(), FDataSet->text(kNotice), RowsOf(ADS_Item), LoginDataScope,
                       &m_leftOut);
        // Follows the lines, as the counts stored for the notice have to include the ones just
        // added.
        UpdateNoticeCounts(connection(), FDataSet->text(kNotice));
        result = QStringLiteral("0");
    } catch (const SaveRefused&) {
        // The clauses are tried in order: the general one below could turn a refusal into a bare
        // "-1", and its text would be lost.
        throw; // the base shows it and keeps the entry
    } catch (const std::exception&) {
        result = QStringLiteral("-1");
    }
}

TFrm_MeasureNoticeEditAgain::TFrm_MeasureNoticeEditAgain(QWidget* parent)
    : TFrm_MeasureNoticeHeaderEdit(parent)
{
    // The lines are found by the notice number, and this editor does not write lines. A changed
    // number would leave them behind under the old one, so the field can be read but not edited.
    Edt_Number->setReadOnly(true);
    // The base's first control is the number, which cannot be edited here, so work starts in the
    // field after it.
    FFirstControl = Edt_Maker;
    resize(760, 420);
}

QString ShowMeasureNoticeEdit(QDialog* owner, DataSet* notices, const DataFilter* condition,
                              const QString& caption, const QString& sort)
{
    // The work reminders and the due query make notices here too: they need
    // the notices' function as its main-window command does.
    if (!FunctionAllowed(FunctionMeasureNotice)) {
        ShowMessageBox(NoPermissionText());
        return QStringLiteral("-1");
    }
    std::unique_ptr<TFrm_BaseMasterEdit> editor;
    try {
        auto made = CreateForm<TFrm_MeasureNoticeEdit>();
        // The instruments are loaded before the editor appears. When that fails the user has been
        // told by FillFromCondition, and the half-made editor is destroyed by the return without
        // being shown.
        if (condition && !made->FillFromCondition(*condition, sort))
            return QStringLiteral("-1");
        // Ownership passes to the pointer of the base type, which the common function below takes
        // over.
        editor = std::move(made);
    } catch (const std::exception&) {
        // After a failed creation the null pointer is handed on below, so that case takes the same
        // way as the normal one.
        editor.reset();
    }
    return ShowRecordEditorImpl(std::move(editor), owner, caption, 2, notices, {}, true);
}

void ShowMeasureNoticeEditFromCondition(QDialog* owner, const DataFilter& condition,
                                        const QString& sort)
{
    // There is no notice list to add to on this path. An empty result of 检定通知 serves as the place
    // for the new row and lives as long as this call.
    DataSet notices;
    try {
        notices.setCommandText(QStringLiteral("select * from 检定通知 where 1 <> 1"));
        notices.open();
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(QStringLiteral("增加检定通知")));
        return;
    }
    ShowMeasureNoticeEdit(owner, &notices, &condition, QStringLiteral("增加检定通知"), sort);
}

QString ShowMeasureNoticeEditAgain(QDialog* owner, DataSet* notices, const QString& caption)
{
    // The last argument is false for an existing notice, where the editor for a new one passes
    // true.
    return ShowRecordEditor<TFrm_MeasureNoticeEditAgain>(owner, caption, 2, notices, {}, false);
}

// ---- the list -----------------------------------------------------------------------

TFrm_MeasureNotice::TFrm_MeasureNotice(QWidget* parent) : TFrm_BaseMaster(parent)
{
    FFormName = QStringLiteral("Frm_MeasureNotice");
    FModuleName = QStringLiteral("检定通知");
    FReportTitle = QStringLiteral("检定通知信息报表");
    FDepartLevelField = QStringLiteral("使用部门层次编号");
    FClassLevelField = QStringLiteral("计量器具分类层次编号");
    ADS_MeasureNotice.setParent(this);
    // The statement's counts come from subqueries over the lines.
    ADS_MeasureNotice.setUpdateTable(QStringLiteral("检定通知"));
    ADS_OutTime.setParent(this);

    for (QAction* a : {bbCopyAdd, bbBatchEdit, bbBatchDelete, bbitemopation})
        a->setVisible(false);
    // The base's handlers are disconnected first; otherwise one click on add or edit could start
    // the base's editor in addition to the one connected below.
    for (QAction* a : {bbAdd, bbEdit})
        disconnect(a, &QAction::triggered, this, nullptr);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_MeasureNotice::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_MeasureNotice::bbEditClick));
    // After the list base's 显示全部: the lines' own query goes too.
    connect(bbRefresh, &QAction::triggered, this, Guarded([this] {
                m_linesQuery = DataFilter();
                ADS_OutTime.setSort(QString());
                QString unused;
                ApplyFilter(unused);
            }));

    // The notice prints and designs.
    auto* printMenu = new QMenu(this);
    // Adds a submenu with three entries and appends them to the list given by reference, so that
    // the entry for style 1 is at index 0. The loop further down relies on each list holding three
    // actions.
    auto addStyles = [this](QMenu* parent, const QString& title, const QString& prefix,
                            QList<QAction*>& into) {
        QMenu* sub = parent->addMenu(title);
        for (int style = 1; style <= 3; ++style) {
            into << sub->addAction(prefix + QString::number(style));
        }
    };
    addStyles(printMenu, QStringLiteral("打印当前检定通知单"), QStringLiteral("样式"),
              bbPrintCurrent);
    addStyles(printMenu, QStringLiteral("打印当前全部检定通知单"), QStringLiteral("样式"),
              bbPrintAll);
    addStyles(printMenu, QStringLiteral("设计检定通知单"), QStringLiteral("设计样式"), bbDesign);
    for (int i = 0; i < 3; ++i) {
        bbPrintCurrent[i]->setObjectName(QStringLiteral("bbPrintCurrent%1").arg(i + 1));
        bbPrintAll[i]->setObjectName(QStringLiteral("bbPrintAll%1").arg(i + 1));
        bbDesign[i]->setObjectName(QStringLiteral("bbDesign%1").arg(i + 1));
        bbPrintCurrent[i]->setToolTip(QStringLiteral("检定通知单样式%1").arg(i + 1));
        // The index is captured by value because the lambda runs long after the loop variable is
        // gone. Styles count from 1: index 0 prints style 1. The second argument parts printing
        // the current notice from printing all of them.
        connect(bbPrintCurrent[i], &QAction::triggered, this,
                Guarded([this, i] { PrintNotice(i + 1, false); }));
        connect(bbPrintAll[i], &QAction::triggered, this,
                Guarded([this, i] { PrintNotice(i + 1, true); }));
        connect(bbDesign[i], &QAction::triggered, this,
                Guarded([this, i] { DesignNotice(i + 1); }));
    }
    auto* printNotice = new QAction(QStringLiteral("打印通知单"), this);
    printNotice->setObjectName(QStringLiteral("bbPrintNotice"));
    printNotice->setMenu(printMenu);
    dxBarManager1->insertAction(bbExit, printNotice);
    // The action has a menu but no handler, so a plain click has to open the menu.
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1->widgetForAction(printNotice)))
        b->setPopupMode(QToolButton::InstantPopup);

    // Year and month of 制定日期 above the notices.
    auto* row = new QWidget(RzPanel5);
    row->setObjectName(QStringLiteral("Pan_Period"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 0, 9, 0);
    RzComboBox1 = new QComboBox(row);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox2 = new QComboBox(row);
    RzComboBox2->setObjectName(QStringLiteral("RzComboBox2"));
    // Gives "1" to "12" without a leading zero, followed by the entry for all months, which
    // PeriodMonth turns into 0.
    for (int m = 1; m <= 12; ++m)
        RzComboBox2->addItem(QString::number(m));
    RzComboBox2->addItem(NoticeAllMonths);
    line->addWidget(new QLabel(QStringLiteral("制定年份："), row));
    line->addWidget(RzComboBox1);
    line->addWidget(new QLabel(QStringLiteral("制定月份："), row));
    line->addWidget(RzComboBox2);
    line->addStretch(1);
    auto* holder = new QHBoxLayout(RzPanel5);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(row);
    RzPanel5->show();
    // Both boxes lead to the same handler, as the statement is built from year and month together.
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));
    connect(RzComboBox2, &QComboBox::currentIndexChanged, this,
            Guarded([this] { RzComboBox1Change(); }));

    // The lines below the notices, with their own tool bar.
    auto* lines = new QWidget(this);
    lines->setObjectName(QStringLiteral("Pan_Lines"));
    auto* v = new QVBoxLayout(lines);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    TB_Lines = new QToolBar(lines);
    TB_Lines->setObjectName(QStringLiteral("TB_Lines"));
    TB_Lines->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [this](const QString& text, const char* name) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Builds a tool button that merely opens a menu; the commands are connected further down to
    // the entries, not to the returned action. The widget for the action exists only after it has
    // been added to the tool bar, hence the order.
    auto dropDown = [this](const QString& text, const char* name, const QList<QAction*>& items) {
        auto* menu = new QMenu(this);
        menu->addActions(items);
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setMenu(menu);
        TB_Lines->addAction(a);
        if (auto* b = qobject_cast<QToolButton*>(TB_Lines->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
        return a;
    };
    bbLineAddSelect = action(QStringLiteral("选择新增"), "bbLineAddSelect");
    bbLineAddDue = action(QStringLiteral("到期查询新增"), "bbLineAddDue");
    dropDown(QStringLiteral("新增"), "bbLineAdd", {bbLineAddSelect, bbLineAddDue});
    bbLineDel = action(QStringLiteral("删除"), "bbLineDel");
    TB_Lines->addAction(bbLineDel);
    bbStateWaiting = action(QStringLiteral("置为待通知"), "bbStateWaiting");
    bbStateAllWaiting = action(QStringLiteral("全部置为待通知"), "bbStateAllWaiting");
    bbStateNotified = action(QStringLiteral("置为已通知"), "bbStateNotified");
    bbStateAllNotified = action(QStringLiteral("全部置为已通知"), "bbStateAllNotified");
    bbStateToCheck = action(QStringLiteral("置为待检"), "bbStateToCheck");
    bbStateAllToCheck = action(QStringLiteral("全部置为待检"), "bbStateAllToCheck");
    dropDown(QStringLiteral("维修检定状态设置"), "bbStateSet",
             {bbStateWaiting, bbStateAllWaiting, bbStateNotified, bbStateAllNotified,
              bbStateToCheck, bbStateAllToCheck});
    bbLineDetails = action(QStringLiteral("详情"), "bbLineDetails");
    TB_Lines->addAction(bbLineDetails);
    bbLineFind = action(QStringLiteral("简单查询"), "bbLineFind");
    bbLineFilter = action(QStringLiteral("高级查询"), "bbLineFilter");
    dropDown(QStringLiteral("查询"), "bbLineQuery", {bbLineFind, bbLineFilter});
    bbLinePrintTable = action(QStringLiteral("打印当前明细数据"), "bbLinePrintTable");
    bbLinePrintRegister = action(QStringLiteral("送检登记表"), "bbLinePrintRegister");
    bbLineDesignRegister = action(QStringLiteral("设计送检登记表"), "bbLineDesignRegister");
    dropDown(QStringLiteral("打印"), "bbLinePrint",
             {bbLinePrintTable, bbLinePrintRegister, bbLineDesignRegister});
    QList<QAction*> exports;
    const QList<std::pair<QString, QString>> kinds = {
        {QStringLiteral("导出到Excel"), QStringLiteral("xls")},
        {QStringLiteral("导出到文本"), QStringLiteral("txt")},
        {QStringLiteral("导出到word"), QStringLiteral("rtf")},
        {QStringLiteral("导出到网页"), QStringLiteral("htm")}};
    for (const auto& [text, kind] : kinds) {
        QAction* a = action(text, "bbLineExport");
        a->setObjectName(QStringLiteral("bbLineExport_") + kind);
        // The kind is copied into the lambda, since the list it comes from is gone when the action
        // is triggered.
        connect(a, &QAction::triggered, this, Guarded([this, kind] {
                    // Made when the export runs, so it wraps the grid as it is at that moment.
                    const DBGridEhGridSource source(DBGridEh2);
                    ExportGrid(source, QString(), kind);
                }));
        exports << a;
    }
    dropDown(QStringLiteral("导出"), "bbLineExport", exports);
    bbSendMail = action(QStringLiteral("发送邮件"), "bbSendMail");
    bbSmsFormat = action(QStringLiteral("短信格式"), "bbSmsFormat");
    bbSendSms = action(QStringLiteral("发送短信"), "bbSendSms");
    TB_Lines->addAction(bbSendMail);
    TB_Lines->addAction(bbSmsFormat);
    TB_Lines->addAction(bbSendSms);
    v->addWidget(TB_Lines);
    auto* note = new QLabel(QStringLiteral(" 注：系统不会设置、删除已经开始待检的器具！"), lines);
    note->setStyleSheet(QStringLiteral("color: red;"));
    v->addWidget(note);
    DBGridEh2 = new DBGridEh(lines);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    v->addWidget(DBGridEh2, 1);
    auto* nav = new QHBoxLayout();
    Lab_Count2 = new QLabel(lines);
    Lab_Count2->setObjectName(QStringLiteral("Lab_Count2"));
    SE_Fro2 = new QSpinBox(lines);
    SE_Fro2->setObjectName(QStringLiteral("SE_Fro2"));
    nav->addWidget(Lab_Count2);
    nav->addStretch(1);
    nav->addWidget(new QLabel(QStringLiteral("锁定表格第"), lines));
    nav->addWidget(SE_Fro2);
    nav->addWidget(new QLabel(QStringLiteral("列"), lines));
    v->addLayout(nav);

    // The notices' grid and the lines share the right side.
    auto* splitter = new QSplitter(Qt::Vertical, DBGridEh1->parentWidget());
    splitter->setObjectName(QStringLiteral("Splitter_Lines"));
    // replaceWidget hands back the layout item that held the grid, and the caller has to delete
    // it. The grid itself survives and is moved into the splitter next.
    if (QLayout* right = DBGridEh1->parentWidget()->layout())
        delete right->replaceWidget(DBGridEh1, splitter);
    splitter->addWidget(DBGridEh1);
    splitter->addWidget(lines);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    DBGridEh2->setDataSet(&ADS_OutTime);

    connect(bbLineAddSelect, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::AddLinesBySelection));
    connect(bbLineAddDue, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::AddLinesByDueQuery));
    connect(bbLineDel, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::DeleteLinesClick));
    // The waiting and notified states differ in the argument alone. The to-check commands further
    // down have methods of their own, because their write also needs the operator.
    connect(bbStateWaiting, &QAction::triggered, this,
            Guarded([this] { SetSelectedNoticeState(NoticeWaiting); }));
    connect(bbStateAllWaiting, &QAction::triggered, this,
            Guarded([this] { SetAllNoticeState(NoticeWaiting); }));
    connect(bbStateNotified, &QAction::triggered, this,
            Guarded([this] { SetSelectedNoticeState(NoticeNotified); }));
    connect(bbStateAllNotified, &QAction::triggered, this,
            Guarded([this] { SetAllNoticeState(NoticeNotified); }));
    connect(bbStateToCheck, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::SetSelectedToCheck));
    connect(bbStateAllToCheck, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::SetAllToCheck));
    connect(bbLineDetails, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::LineDetailsClick));
    connect(bbLineFind, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::LinesSimpleQuery));
    connect(bbLineFilter, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::LinesAdvancedQuery));
    connect(bbLinePrintTable, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::PrintLinesTable));
    connect(bbLinePrintRegister, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::PrintRegisterForm));
    connect(bbLineDesignRegister, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::DesignRegisterForm));
    connect(bbSendMail, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::SendMailClick));
    connect(bbSmsFormat, &QAction::triggered, this,
            Guarded(this, &TFrm_MeasureNotice::SmsFormatClick));
    // "发送短信" does nothing.
    connect(SE_Fro2, &QSpinBox::valueChanged, this,
            Guarded([this](int n) { DBGridEh2->setFrozenColumns(n); }));

    // Another notice shows its lines; the lines' count follows them. The
    // stored counts are written only when lines change.
    connect(&ADS_MeasureNotice, &DataSet::afterScroll, this, [this] { OpenLines(); });
    // RzComboBox1Change reopens the notices without calling OpenLines itself, so the lines follow
    // through this connection.
    connect(&ADS_MeasureNotice, &DataSet::afterOpen, this, [this] { OpenLines(); });
    for (auto signal : {&DataSet::afterScroll, &DataSet::afterOpen})
        connect(&ADS_OutTime, signal, this, Guarded([this] { ShowRecordCount(); }));
    connect(&ADS_OutTime, &DataSet::rowsReset, this, [this] { ShowRecordCount(); });
}

int TFrm_MeasureNotice::PeriodYear() const
{
    // toInt() gives 0 for a text that is not a number, for instance while the box is still empty.
    return RzComboBox1->currentText().toInt();
}

int TFrm_MeasureNotice::PeriodMonth() const
{
    // The entry for all months becomes 0, the value NoticeListStatement is given for it; "7"
    // becomes 7.
    return RzComboBox2->currentText() == NoticeAllMonths ? 0 : RzComboBox2->currentText().toInt();
}

QString TFrm_MeasureNotice::CurrentNotice() const
{
    // An empty text means that there is no current notice. The commands test for it before they
    // write or delete anything.
    if (!ADS_MeasureNotice.isActive() || ADS_MeasureNotice.isEmpty())
        return {};
    return ADS_MeasureNotice.text(kNotice);
}

bool TFrm_MeasureNotice::RzComboBox1Change()
{
    try {
        QVariantList params;
        // The statement is built before the dataset is closed, so a failure in building it leaves
        // the list on the screen as it was.
        const QString sql = NoticeListStatement(ADS_MeasureNotice.connection(), PeriodYear(),
                                                PeriodMonth(), LoginDataScope, params);
        ADS_MeasureNotice.close();
        ADS_MeasureNotice.setCommandText(sql, params);
        ADS_MeasureNotice.open();
    } catch (const std::exception&) {
        ShowMessageBox(RetrieveFailed);
        return false;
    }
    return true;
}

void TFrm_MeasureNotice::OpenLines()
{
    try {
        const QString notice = CurrentNotice();
        ADS_OutTime.close();
        ADS_OutTime.setCommandText(NoticeLinesStatement(LoginDataScope), {notice});
        ADS_OutTime.open();
        QString unused;
        // The filter is set again on the reopened lines, so a query made for one notice goes on
        // applying when the user moves to the next.
        ApplyFilter(unused);
        // The layout is applied while the grid has no columns yet. Doing it on each scroll would
        // undo changes the user has made to the columns.
        if (DBGridEh2->gridColumnCount() == 0)
            ApplyFieldLayout(QStringLiteral("检定通知明细"), &ADS_OutTime, DBGridEh2);
    } catch (const std::exception&) {
        ShowMessageBox(RetrieveFailed);
    }
    // Stands outside the try block, so the label follows after a failure too and shows 0 when the
    // dataset is closed.
    ShowRecordCount();
}

// Puts the base's filter parts and the lines' own query together, and a row must meet all of them.
// With two parts set and a query, allOf receives three conditions. The result goes to the lines;
// the notices above are not filtered.
void TFrm_MeasureNotice::ApplyFilter(QString&)
{
    QList<DataFilter> parts;
    for (int i = 4; i >= 0; --i)
        if (!FFilterParts[i].isEmpty())
            parts << FFilterParts[i];
    if (!m_linesQuery.isEmpty())
        parts << m_linesQuery;
    if (ADS_OutTime.isActive())
        ADS_OutTime.setFilter(DataFilter::allOf(parts));
}

void TFrm_MeasureNotice::ShowRecordCount()
{
    TFrm_BaseMaster::ShowRecordCount();
    // A closed dataset counts as no lines, so the label never keeps the number of an earlier
    // notice.
    const int count = ADS_OutTime.isActive() ? ADS_OutTime.recordCount() : 0;
    Lab_Count2->setText(QStringLiteral("当前记录数：") + QString::number(count) +
                        QStringLiteral("条"));
    SE_Fro2->setMinimum(0);
    // At least two columns stay out of the frozen part: ten columns allow 8. With a single column
    // the difference is -1, which max raises to 0.
    SE_Fro2->setMaximum(std::max(0, DBGridEh2->gridColumnCount() - 2));
}

void TFrm_MeasureNotice::RefreshCounts()
{
    // Without a current notice there are no counts to bring up to date.
    if (CurrentNotice().isEmpty())
        return;
    // The statement counts the lines within the operator's scope: it runs
    // again, rather than the stored row (the counts of all lines) being read.
    try {
        ADS_MeasureNotice.requery();
    } catch (const std::exception&) {
        // The counts are a convenience: a failure leaves the old ones shown.
    }
}

// Runs a write on the lines together with the update of the stored counts, and returns true when
// both were committed. Messages about a failure are shown here, so callers add just their success
// message. The lines are read again in either case, which brings the grid back to what is stored.
bool TFrm_MeasureNotice::runLineCommand(const std::function<void()>& write, const QString& failure)
{
    const QSqlDatabase db = ADS_OutTime.connection();
    bool ok = true;
    QString message = failure;
    // Keeps a copy of the database error beyond its catch block, because it is translated and
    // shown after the savepoint is over.
    std::optional<DbError> error;
    {
        // The block ends the savepoint before the lines are read again and before a message box
        // waits for the user.
        Savepoint part(db);
        try {
            write();
            // Belongs to the same savepoint, so a failure in the counts takes back the change to
            // the lines as well.
            UpdateNoticeCounts(db, CurrentNotice());
            part.commit();
        } catch (const SaveRefused& refused) {
            part.rollback();
            ok = false;
            // A refusal brings its own reason, which replaces the caller's general failure text.
            message = refused.text();
        } catch (const DbError& e) {
            part.rollback();
            ok = false;
            error = e;
        } catch (const std::exception&) {
            part.rollback();
            ok = false;
        }
    }
    OpenLines();
    if (ok)
        RefreshCounts();
    // A database error the mapping knows (rows another operator holds past
    // the wait bound: busy) is told in the system's words.
    else if (!error || !TranslateDBError(*error))
        ShowMessageBox(message);
    return ok;
}

QStringList TFrm_MeasureNotice::ChosenLines(bool all) const
{
    QStringList numbers;
    if (!ADS_OutTime.isActive())
        return numbers;
    if (all) {
        // Goes through the records of the dataset, whatever is selected in the grid.
        for (int r = 1; r <= ADS_OutTime.recordCount(); ++r)
            numbers << ADS_OutTime.valueAt(r, kNumber).toString();
    } else {
        // Record numbers are turned into instrument numbers at once. The dataset is reopened after
        // a command, and a record number could then point to another line.
        for (int r : DBGridEh2->selectedRecNos())
            numbers << ADS_OutTime.valueAt(r, kNumber).toString();
    }
    return numbers;
}

bool TFrm_MeasureNotice::confirmState(const QString& state, bool all)
{
    const QString text =
        all ? QStringLiteral("确实要将当前所有器具设置为”") + state + QStringLiteral("“状态吗？")
            : QStringLiteral("确实要将所选择的所有器具设置为”") + state +
                  QStringLiteral("“状态吗？");
    // Anything but Yes, closing the box included, leaves the lines as they are.
    return ApplicationMessageBox(text, QStringLiteral("系统提示"),
                                 mb::YesNo | mb::IconInformation) == mb::IdYes;
}

void TFrm_MeasureNotice::SetSelectedNoticeState(const QString& state)
{
    const QStringList numbers = ChosenLines(false);
    if (numbers.isEmpty()) {
        ShowMessageBox(NothingChosen);
        return;
    }
    if (!confirmState(state, false))
        return;
    // The notice is read before the command starts, so the write goes to the one the user was
    // asked about.
    const QString notice = CurrentNotice();
    if (runLineCommand(
            [&] { SetNoticeLineState(ADS_OutTime.connection(), notice, numbers, state,
                                           LoginDataScope); },
            SetFailed)) {
        ShowMessageBox(QStringLiteral("设置成功！"));
        DBGridEh2->clearSelection();
        // Puts the cursor back into the edit field after a command on chosen lines; the variants
        // for all lines leave the focus where it is.
        RzEdit1->setFocus();
    }
}

void TFrm_MeasureNotice::SetAllNoticeState(const QString& state)
{
    const QStringList numbers = ChosenLines(true);
    // With no lines there is nothing to set, and the command ends without a message, unlike the
    // one for chosen lines.
    if (numbers.isEmpty())
        return;
    if (!confirmState(state, true))
        return;
    const QString notice = CurrentNotice();
    if (runLineCommand(
            [&] { SetNoticeLineState(ADS_OutTime.connection(), notice, numbers, state,
                                           LoginDataScope); },
            SetFailed)) {
        ShowMessageBox(QStringLiteral("设置成功！"));
        DBGridEh2->clearSelection();
    }
}

void TFrm_MeasureNotice::SetSelectedToCheck()
{
    const QStringList numbers = ChosenLines(false);
    if (numbers.isEmpty()) {
        ShowMessageBox(NothingChosen);
        return;
    }
    if (!confirmState(NoticeToCheck, false))
        return;
    const QString notice = CurrentNotice();
    if (runLineCommand(
            [&] {
                // Takes the operator's number and name in addition to the scope, which
                // SetNoticeLineState does not need. That is why this state is not passed through
                // SetSelectedNoticeState.
                SetNoticeLinesToCheck(ADS_OutTime.connection(), notice, numbers, LoginSysID,
                                      LoginUserName, LoginDataScope);
            },
            SetFailed)) {
        ShowMessageBox(QStringLiteral("设置成功！"));
        DBGridEh2->clearSelection();
        RzEdit1->setFocus();
    }
}

void TFrm_MeasureNotice::SetAllToCheck()
{
    const QStringList numbers = ChosenLines(true);
    // As in SetAllNoticeState, a notice without lines ends the command before the question.
    if (numbers.isEmpty())
        return;
    if (!confirmState(NoticeToCheck, true))
        return;
    const QString notice = CurrentNotice();
    if (runLineCommand(
            [&] {
                SetNoticeLinesToCheck(ADS_OutTime.connection(), notice, numbers, LoginSysID,
                                      LoginUserName, LoginDataScope);
            },
            SetFailed)) {
        ShowMessageBox(QStringLiteral("设置成功！"));
        DBGridEh2->clearSelection();
    }
}

void TFrm_MeasureNotice::DeleteLinesClick()
{
    const QStringList numbers = ChosenLines(false);
    if (numbers.isEmpty()) {
        ShowMessageBox(QStringLiteral("请选择要删除的数据，您可以按下Ctrl选择多条数据！"));
        return;
    }
    if (ApplicationMessageBox(QStringLiteral("确实要删除您所选择计量器具吗？"),
                              QStringLiteral("系统提示"),
                              mb::OkCancel | mb::IconQuestion) != mb::IdOk)
        return;
    const QString notice = CurrentNotice();
    // Only the lines still open as stored go, and those whose instrument
    // the register no longer holds: none when another operator has moved
    // them on or deleted them since the list was read.
    int removed = 0;
    if (runLineCommand([&] {
            // The count leaves the lambda through the captured reference, for runLineCommand
            // itself tells no more than success or failure. A successful run with removed still 0
            // leads to the message that the data can no longer be deleted.
            removed = DeleteNoticeLines(ADS_OutTime.connection(), notice, numbers, LoginDataScope);
        },
                       QStringLiteral("删除发生错误，请重新启动软件后重新操作！")))
        ShowMessageBox(removed > 0 ? QStringLiteral("删除成功！") : QStringLiteral("此数据已经不能删除！"));
}

void TFrm_MeasureNotice::AddLinesBySelection()
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty()) {
        ShowMessageBox(NoNotice);
        return;
    }
    // A temporary dataset with the same columns takes the picked rows. ADS_OutTime is not used for
    // this, since its rows are the stored lines of the notice.
    DataSet picked;
    try {
        picked.setCommandText(QStringLiteral("select ") + InstrumentColumnsSql() +
                              QStringLiteral(" from 器具库 where 1 = 0"));
        picked.open();
        // Marks the rows as a working list before the picker adds to it; the lines are written
        // further down by AddNoticeLines.
        picked.setLocalOnly(true);
        QVariantList params;
        const QString sql = PickerStatement(params);
        QString result;
        PickRecords(sql, &picked, result, params);
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("选择增加操作发生未知异常，请重新选择！"));
        return;
    }
    // An empty choice is taken as a cancelled one and ends without a message.
    if (picked.isEmpty())
        return;
    const QList<QVariantMap> rows = RowsOf(picked);
    QList<NoticeLeftOut> leftOut;
    if (runLineCommand(
            [&] {
                // Runs inside runLineCommand, so the new lines and the counts are stored together.
                // The instruments left out come back through leftOut and are named only after the
                // command has succeeded.
                AddNoticeLines(ADS_OutTime.connection(), notice, rows, LoginDataScope, &leftOut);
            },
            QStringLiteral("选择增加操作发生未知异常，请重新选择！")) &&
        !leftOut.isEmpty())
        ShowMessageBox(NoticeLeftOutText(leftOut));
}

void TFrm_MeasureNotice::AddLinesByDueQuery()
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty()) {
        ShowMessageBox(NoNotice);
        return;
    }
    DataFilter condition;
    if (ShowQueryOutTime(QStringLiteral("1"), &condition) != QLatin1String("0"))
        return;
    // One text for two places, the reading of the instruments and the writing of the lines, which
    // fail separately.
    const QString failure = QStringLiteral("到期查询增加操作发生未知异常，请重新选择！");
    QList<QVariantMap> rows;
    try {
        QVariantList params;
        const QString sql = RegisterStatement(ADS_OutTime.connection(), condition,
                                              InstrumentColumnsSql(), true, params) +
                            DueQueryOrder();
        // The reading is finished before the savepoint of runLineCommand begins, so a failed query
        // has nothing to roll back.
        for (const QSqlRecord& r : SelectRows(ADS_OutTime.connection(), sql, params)) {
            // Gives the same form as RowsOf, a map from field name to value, since AddNoticeLines
            // takes either source.
            QVariantMap row;
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), r.value(i));
            rows << row;
        }
    } catch (const std::exception&) {
        ShowMessageBox(failure);
        return;
    }
    if (rows.isEmpty())
        return;
    QList<NoticeLeftOut> leftOut;
    if (runLineCommand(
            [&] {
                AddNoticeLines(ADS_OutTime.connection(), notice, rows, LoginDataScope, &leftOut);
            },
            failure) &&
        !leftOut.isEmpty())
        ShowMessageBox(NoticeLeftOutText(leftOut));
}

void TFrm_MeasureNotice::bbAddClick()
{
    // The editor's save writes the lines and their counts.
    ShowMeasureNoticeEdit(this, &ADS_MeasureNotice, nullptr);
    // The editor's result is not looked at, so the list is reloaded after a cancelled entry too.
    ReloadList();
    ADS_MeasureNotice.last();
    // Called directly, so that the lines are current even if last() finds the cursor already on
    // the last notice and does not move it.
    OpenLines();
    ADS_OutTime.last();
    RefreshCounts();
}

void TFrm_MeasureNotice::bbEditClick()
{
    if (CurrentNotice().isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以修改的器具信息"));
        return;
    }
    ShowMeasureNoticeEditAgain(this, &ADS_MeasureNotice);
    // Reloads whatever the editor's result was, which also picks up changes made by others in the
    // meantime.
    ReloadList();
}

void TFrm_MeasureNotice::bbDelClick()
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty())
        return;
    if (ApplicationMessageBox(QStringLiteral("确实要删除所选择的检定通知吗?"),
                              QStringLiteral("系统提示"),
                              mb::OkCancel | mb::IconQuestion) != mb::IdOk)
        return;
    // DeleteNotice reports a refusal through this value and not by an exception; exceptions set
    // failed instead, and the value is then not consulted.
    NoticeDeletion outcome = NoticeDeletion::Deleted;
    bool failed = false;
    {
        // Ends with its block, so the messages below appear after the savepoint has been committed
        // or rolled back.
        Savepoint part(ADS_MeasureNotice.connection());
        try {
            outcome = DeleteNotice(ADS_MeasureNotice.connection(), notice, LoginDataScope);
            part.commit();
        } catch (const std::exception&) {
            part.rollback();
            failed = true;
        }
    }
    // At most one message is shown. A successful deletion falls through without one, and the
    // notice disappears from the reloaded list.
    if (failed)
        ShowMessageBox(QStringLiteral("删除失败，请重启软件后重试！"));
    else if (outcome == NoticeDeletion::HasWaitingLines)
        ShowMessageBox(QStringLiteral("此检定通知中，存在已经待检的器具，不能删除！"));
    else if (outcome == NoticeDeletion::HasForeignLines)
        ShowMessageBox(QStringLiteral("此检定通知中，存在您的数据权限以外的器具，不能删除！"));
    // Runs after refusals and failures too, so the list shows the notices as they are stored now.
    // Reopening them also brings the matching lines.
    RzComboBox1Change();
}

void TFrm_MeasureNotice::LineDetailsClick()
{
    if (!ADS_OutTime.isActive() || ADS_OutTime.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以浏览的器具信息"));
        return;
    }
    // The reference declared in the condition is tested as a bool, so an unset tool leads to the
    // else branch and is not called.
    if (auto& tool = ListToolHooks().browseItemMaster)
        tool(ADS_OutTime.text(kNumber));
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::LinesSimpleQuery()
{
    if (auto& tool = ListToolHooks().gridSearch)
        tool(DBGridEh2, QStringLiteral("检定通知明细"));
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::LinesAdvancedQuery()
{
    auto& tool = ListToolHooks().advancedQuery;
    if (!tool) {
        ShowMessageBox(NotYetProvidedText());
        return;
    }
    const auto chosen =
        tool(QStringLiteral("检定通知明细"), QStringLiteral("Frm_MeasureNoticeDetail"));
    // No value means the query was cancelled, and the earlier query and sort stay in force.
    if (!chosen)
        return;
    // Kept as a member because OpenLines calls ApplyFilter for each notice shown. It stays until
    // another query replaces it or the refresh command empties it.
    m_linesQuery = chosen->first;
    QString unused;
    ApplyFilter(unused);
    ADS_OutTime.setSort(chosen->second);
}

void TFrm_MeasureNotice::SendMailClick()
{
    const QString notice = CurrentNotice();
    if (notice.isEmpty()) {
        ShowMessageBox(QStringLiteral("没有可以发送的检定通知单"));
        return;
    }
    // The hook receives both datasets, with the notices placed on the current one and the lines
    // holding its instruments.
    if (auto& hook = MeasureNoticeMailHook())
        hook(this, &ADS_MeasureNotice, &ADS_OutTime);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::SmsFormatClick()
{
    if (auto& hook = MeasureNoticeSmsFormatHook())
        hook(this);
    else
        ShowMessageBox(NotYetProvidedText());
}

void TFrm_MeasureNotice::PrintLinesTable()
{
    if (!ADS_OutTime.isActive() || ADS_OutTime.isEmpty()) {
        ShowMessageBox(QStringLiteral("数据为空，不能打印"));
        return;
    }
    QString result;
    ShowGridPreview(DBGridEh2, QStringLiteral("检定通知明细数据"), result);
    // The preview reports its failure through the text and does not throw in that case, so it has
    // to be checked here.
    if (result == QLatin1String("-1"))
        ShowMessageBox(QStringLiteral("预览出错,请重新启动软件后重试！"));
}

void ShowMeasureNotice()
{
    ShowListWindow<TFrm_MeasureNotice>(QStringLiteral("检定通知"), 2, 1, [](TFrm_MeasureNotice& w) {
        const QDate today = Clock::today();
        {
            // Filling the boxes and setting their texts would emit currentIndexChanged and run
            // RzComboBox1Change, at times with the month not yet set. The blockers end with this
            // block, so later choices by the user are acted on.
            const QSignalBlocker yearBlock(w.RzComboBox1);
            const QSignalBlocker monthBlock(w.RzComboBox2);
            w.RzComboBox1->addItems(NoticeYears(w.ADS_MeasureNotice.connection(), today.year()));
            w.RzComboBox1->setCurrentText(QString::number(today.year()));
            // The text has to equal an entry of the list: in July it is "7", as the entries carry
            // no leading zero.
            w.RzComboBox2->setCurrentText(QString::number(today.month()));
        }
        QVariantList params;
        w.ADS_MeasureNotice.setCommandText(
            NoticeListStatement(w.ADS_MeasureNotice.connection(), today.year(), today.month(),
                                LoginDataScope, params),
            params);
        w.ADS_MeasureNotice.open();
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_MeasureNotice);
        w.OpenLines();
        ApplyFieldLayout(QStringLiteral("检定通知明细"), &w.ADS_OutTime, w.DBGridEh2);
    });
}

} // namespace kelvora
