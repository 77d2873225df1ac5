/*
 * Provides two record editors on a common base: the system's sender mailbox and the current
 * operator's reminder mail settings. Bound controls exchange their values with the dataset by
 * themselves, while the password and the send time sit in plain Qt controls, so RecordLoaded fills
 * those and Btn_OKClick writes them back before the base class goes on. The sender window also
 * keeps the values of its last successful test in m_tested and saves only while the boxes still
 * match them. The Show functions open the query, attach the dataset and start the record, in that
 * order, before running the window.
 */
#include "shell/widgets/emailsetfrm.h"

#include "core/bast.h"
#include "core/cryptstring.h"
#include "core/datamodule.h"
#include "core/errorlog.h"
#include "core/sharedsecret.h"
#include "core/currentoperator.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString SendCaption = QStringLiteral("发送邮箱设置");
const QString ReceiveCaption = QStringLiteral("接收邮箱设置");
const QString UnreadablePasswordHint = QStringLiteral("原密码无法读取，请重新输入");

// A box with an example in grey beside it.
QWidget* WithExample(QWidget* box, const QString& example, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box, 1);
    auto* label = new QLabel(example, row);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(label);
    return row;
}

// Blocks like the mail client it stands for, but keeps painting.
void Pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // User input is held back during the wait, so no box can be edited and no second test
        // started from inside this one. The sleep below keeps the loop from spinning when there is
        // nothing to paint.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

} // namespace

// ---- sender mailbox -----------------------------------------------------------------

TFrm_EmailSet::TFrm_EmailSet(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_EmailSet"));
    // The ordering makes the same row come first each time, should the table hold more than one.
    ADS_SystemSet.setCommandText(QStringLiteral("select * from systemset order by sysid"));
    QWidget* box = RzGroupBoxDefault;
    auto* form = new QFormLayout(box);
    Edt_Smtp = new DbEdit(box);
    Edt_Smtp->setObjectName(QStringLiteral("Edt_Smtp"));
    Edt_UserName = new DbEdit(box);
    Edt_UserName->setObjectName(QStringLiteral("Edt_UserName"));
    Edt_PW = new QLineEdit(box);
    Edt_PW->setObjectName(QStringLiteral("Edt_PW"));
    Edt_PW->setEchoMode(QLineEdit::Password);
    Edt_Port = new DbEdit(box);
    Edt_Port->setObjectName(QStringLiteral("Edt_Port"));
    // The pattern also matches empty text, so the box can be cleared while typing.
    Edt_Port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edt_Port));
    CB_SenderFlag = new DbCheckBox(QStringLiteral("发送邮件"), box);
    CB_SenderFlag->setObjectName(QStringLiteral("CB_SenderFlag"));
    CB_SenderFlag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(QStringLiteral("SMTP服务器："),
                 WithExample(Edt_Smtp, QStringLiteral("例如：smtp.example.com"), box));
    form->addRow(QStringLiteral("用户名："),
                 WithExample(Edt_UserName, QStringLiteral("例如：name@example.com"), box));
    form->addRow(QStringLiteral("密码："), Edt_PW);
    form->addRow(QStringLiteral("端口："), WithExample(Edt_Port, QStringLiteral("例如：25"), box));
    form->addRow(QString(), CB_SenderFlag);
    Lab_Help = new QLabel(QStringLiteral("如您不知道具体参数，可以咨询您的网络管理员，或查阅邮件服务商的"
                                         "帮助文档。\n\n填写完成后，请点击“测试连接”按钮，成功后，"
                                         "单击“确定”保存设置。"),
                          box);
    Lab_Help->setObjectName(QStringLiteral("Lab_Help"));
    Lab_Help->setWordWrap(true);
    form->addRow(Lab_Help);
    Btn_Test = new QPushButton(QStringLiteral("测试连接"), box);
    Btn_Test->setObjectName(QStringLiteral("Btn_Test"));
    Btn_Test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(QString(), Btn_Test);
    connect(Btn_Test, &QPushButton::clicked, this, Guarded([this] { Btn_TestClick(); }));
    // These four boxes make up CurrentMailbox, so a change in one of them can end or restore the
    // match with the tested values. CB_SenderFlag is not among them: toggling it leaves a
    // successful test valid.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(Edt_Smtp), static_cast<QLineEdit*>(Edt_UserName),
                            Edt_PW, static_cast<QLineEdit*>(Edt_Port)})
        connect(edit, &QLineEdit::textChanged, this, Guarded([this] { updateOkButton(); }));

    // Edt_PW is left out of the binding because the field holds the enciphered password; a bound
    // box would show and store the raw field text.
    Edt_Smtp->bind(&DS_BaseMasterEdit, QStringLiteral("smtp"));
    Edt_UserName->bind(&DS_BaseMasterEdit, QStringLiteral("EmailUsername"));
    Edt_Port->bind(&DS_BaseMasterEdit, QStringLiteral("emailport"));
    CB_SenderFlag->bind(&DS_BaseMasterEdit, QStringLiteral("senderflag"));

    SetFormCaption(QStringLiteral("邮箱设置"));
    setWindowTitle(SendCaption);
    SetEditType(2);
    frame.Label_NotNull->setVisible(false);
    setTabOrder(Edt_Smtp, Edt_UserName);
    setTabOrder(Edt_UserName, Edt_PW);
    setTabOrder(Edt_PW, Edt_Port);
    setTabOrder(Edt_Port, CB_SenderFlag);
    setTabOrder(CB_SenderFlag, Btn_Test);
    resize(560, 440);
}

SenderMailbox TFrm_EmailSet::CurrentMailbox() const
{
    // Filled by position, so the order must follow the members of SenderMailbox. All four are
    // strings, and a swapped pair would compile without complaint.
    return {Edt_Smtp->text(), Edt_Port->text(), Edt_UserName->text(), Edt_PW->text()};
}

void TFrm_EmailSet::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    QString password;
    bool unreadable = false;
    // Three cases: a blank field gives an empty box, a readable one gives the plain password, and
    // an unreadable one gives an empty box with the hint in it.
    if (FDataSet && !FDataSet->isBlank(QStringLiteral("emailpw"))) {
        password = DecipherSharedSecret(FDataSet->connection(),
                                        FDataSet->text(QStringLiteral("emailpw")));
        unreadable = password == QLatin1String("-1");
        if (unreadable)
            password.clear();
    }
    Edt_PW->setText(password);
    // A stored password that cannot be read is typed again.
    Edt_PW->setPlaceholderText(unreadable ? UnreadablePasswordHint : QString());
    // A test made before this load does not count for the loaded record. The button is refreshed
    // explicitly, because the textChanged signals above came while the old test was still in
    // place, or not at all if the text was the same.
    m_tested.reset();
    updateOkButton();
}

void TFrm_EmailSet::FormShow()
{
    TFrm_BaseMasterEditNew::FormShow();
    // Runs after the base class, so that the test rule has the last word on the button's state.
    updateOkButton();
}

void TFrm_EmailSet::updateOkButton()
{
    // Compares values, not edits: after a good test with port 25, typing 26 disables the button
    // and going back to 25 enables it again without a new test.
    frame.Btn_OK->setEnabled(m_tested && *m_tested == CurrentMailbox());
}

void TFrm_EmailSet::Btn_TestClick()
{
    // A snapshot of what is really sent. It is this copy that becomes m_tested, so the approval
    // belongs to the values the test used and not to whatever the boxes hold afterwards.
    const SenderMailbox mailbox = CurrentMailbox();
    MailboxTestResult result;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = TestSenderMailbox(mailbox, sender);
        // Only a sent mail is followed by the wait; setting pauseAfterTestMs to 0 skips it.
        if (result.outcome == MailboxTestOutcome::Sent && pauseAfterTestMs > 0)
            Pause(pauseAfterTestMs);
        QApplication::restoreOverrideCursor();
    }
    // A failed test changes neither the dataset nor m_tested, so an earlier success stays valid
    // for its own values.
    if (result.outcome == MailboxTestOutcome::Sent && FDataSet) {
        FDataSet->setValue(QStringLiteral("EmailUsernameOK"), result.userName);
        m_tested = mailbox;
    }
    updateOkButton();
    ShowMessageBox(MailboxTestMessage(result.outcome, result.reason));
    if (result.outcome == MailboxTestOutcome::BadUserName) {
        Edt_UserName->setFocus();
        Edt_UserName->selectAll();
    }
}

void TFrm_EmailSet::Btn_OKClick()
{
    // F5 reaches here even with the button disabled: only tested values save.
    if (!m_tested || *m_tested != CurrentMailbox() || !FDataSet)
        return;
    // Under the database's key: every installation of the database reads it.
    const QString stored = EncipherSharedSecret(FDataSet->connection(), Edt_PW->text());
    if (stored == QLatin1String("-1")) {
        // The window made the key when it opened: opened anew it makes a
        // key again, should the one it found be gone or damaged since.
        ShowMessageBox(QStringLiteral("密码加密失败，未能保存。请关闭本窗口后重新打开，再输入密码保存。"));
        return;
    }
    // Has to be in the dataset before the base handler runs, since that handler carries on with
    // the save.
    FDataSet->setValue(QStringLiteral("emailpw"), stored);
    TFrm_BaseMasterEditNew::Btn_OKClick();
}

QString ShowEmailSet()
{
    // Declared outside the try block so that the window outlives it and can be run below.
    std::unique_ptr<TFrm_EmailSet> window;
    try {
        window = CreateForm<TFrm_EmailSet>();
        // The key the password is saved under is made before the window's
        // transaction begins, in a statement of its own.
        bool replaced = false;
        // A failure here is only logged and the window still opens. Should enciphering then fail
        // on saving, Btn_OKClick reports it and keeps the window open.
        if (DM && !EnsureDatabaseKey(DM->ADOConnection(), &replaced))
            qCWarning(lcError) << "发送邮箱设置：数据库密钥无法读取或建立";
        else if (replaced)
            qCWarning(lcError) << "发送邮箱设置：数据库密钥已损坏，已重新生成；发件邮箱的密码须重新输入";
        window->ADS_SystemSet.open();
        window->SetDataSet(&window->ADS_SystemSet);
        // An empty systemset starts a new row; otherwise the existing one is edited.
        window->StartRecord(window->ADS_SystemSet.isEmpty());
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(SendCaption));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return window->FResult;
}

// ---- receiving mailbox --------------------------------------------------------------

TFrm_EmailReceiveSet::TFrm_EmailReceiveSet(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_EmailReceiveSet"));
    // His own row by its key: a rename of himself leaves it.
    ADS_Login.setCommandText(QStringLiteral("select * from login where sysid = ?"),
                             {LoginSysID.toInt()});
    QWidget* box = RzGroupBoxDefault;
    auto* form = new QFormLayout(box);
    CB_EmailFlag = new DbCheckBox(QStringLiteral("接收工作提醒邮件"), box);
    CB_EmailFlag->setObjectName(QStringLiteral("CB_EmailFlag"));
    CB_EmailFlag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Edt_ReceiveAddress = new DbEdit(box);
    Edt_ReceiveAddress->setObjectName(QStringLiteral("Edt_ReceiveAddress"));
    Edt_ReceiveAddress->setMaxLength(50);
    Edt_ReceiveAddress->setPlaceholderText(QStringLiteral("完整的邮箱格式"));
    Edt_ReceiveAddress->setToolTip(QStringLiteral("完整的邮箱格式"));
    TE_SendTime = new QTimeEdit(box);
    TE_SendTime->setObjectName(QStringLiteral("TE_SendTime"));
    TE_SendTime->setDisplayFormat(QStringLiteral("hh:mm"));
    form->addRow(QString(), CB_EmailFlag);
    form->addRow(QStringLiteral("接收邮件："), Edt_ReceiveAddress);
    auto* timeRow = new QWidget(box);
    auto* timeLayout = new QHBoxLayout(timeRow);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->addWidget(TE_SendTime);
    timeLayout->addWidget(new QLabel(QStringLiteral("每日发送邮件时间"), timeRow), 1);
    form->addRow(QStringLiteral("发送时间："), timeRow);

    // TE_SendTime has no binding; RecordLoaded and Btn_OKClick carry its value instead.
    CB_EmailFlag->bind(&DS_BaseMasterEdit, QStringLiteral("EmailFlag"));
    Edt_ReceiveAddress->bind(&DS_BaseMasterEdit, QStringLiteral("ReceiveAddress"));

    SetFormCaption(ReceiveCaption);
    SetEditType(2);
    frame.Label_NotNull->setVisible(false);
    resize(480, 300);
}

void TFrm_EmailReceiveSet::RecordLoaded(bool adding)
{
    TFrm_BaseMasterEditNew::RecordLoaded(adding);
    // Midnight is shown when the field is blank or there is no dataset.
    QTime time(0, 0);
    if (FDataSet && !FDataSet->isBlank(QStringLiteral("SendTime")))
        time = TBast::ToDateTime(FDataSet->value(QStringLiteral("SendTime"))).time();
    // Seconds are dropped, so a stored 08:30:45 appears as 08:30 and is written back that way.
    TE_SendTime->setTime(QTime(time.hour(), time.minute()));
}

void TFrm_EmailReceiveSet::Btn_OKClick()
{
    if (FDataSet) {
        const QTime t = TE_SendTime->time();
        // Only the hours and minutes count; the day is the zero day.
        FDataSet->setValue(QStringLiteral("SendTime"),
                           QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute())));
    }
    // The time must already be in the dataset when the base handler takes over; set afterwards, it
    // would miss this save.
    TFrm_BaseMasterEditNew::Btn_OKClick();
}

void TFrm_EmailReceiveSet::CheckBeforeSave(QString& result)
{
    TFrm_BaseMasterEditNew::CheckBeforeSave(result);
    // A refusal by the base check stands, and no second message is put on top of it.
    if (result == QLatin1String("-1") || !FDataSet)
        return;
    // The address matters only while the mail is switched on: with the flag at 0, an empty or
    // unfinished address passes.
    if (FDataSet->value(QStringLiteral("EMAILFLAG")).toInt() != 0 &&
        !IsMailAddressList(FDataSet->text(QStringLiteral("ReceiveAddress")))) {
        // This value tells the caller that the record was refused; the focus then goes to the
        // address with its text selected for retyping.
        result = QStringLiteral("-1");
        ShowMessageBox(QStringLiteral("接收邮件地址不是有效的邮箱地址，请输入完整的邮箱格式！"));
        Edt_ReceiveAddress->setFocus();
        Edt_ReceiveAddress->selectAll();
    }
}

QString ShowEmailReceiveSet()
{
    std::unique_ptr<TFrm_EmailReceiveSet> window;
    try {
        window = CreateForm<TFrm_EmailReceiveSet>();
        window->ADS_Login.open();
        // Unlike the sender window, this one never adds a row: a missing login row is an error.
        // The exception is caught just below and ends in the same message and "-1" as a failed
        // query.
        if (window->ADS_Login.isEmpty())
            throw std::runtime_error("no login row");
        window->SetDataSet(&window->ADS_Login);
        window->StartRecord(false);
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(ReceiveCaption));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return window->FResult;
}

} // namespace kelvora
