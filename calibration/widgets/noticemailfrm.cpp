/*
 * Lets the operator edit a mail template with [column] placeholders, previews it filled from a
 * calibration notice and its lines, and sends the result; it also keeps the list of SMS templates.
 * A mail passes from the bound template record through PreviewMail into the read-only preview
 * boxes, and Btn_OKClick sends what those boxes hold. The send runs on a worker thread while a
 * nested event loop keeps the window alive, with m_sending barring a second send.
 * InstallMeasureNoticeMail puts the mail window and the SMS list behind the notice hooks, so it
 * has to run before those hooks are used.
 */
#include "calibration/widgets/noticemailfrm.h"
#include "core/widgets/application.h"

#include "calibration/measurenotice.h"
#include "calibration/widgets/measurenoticefrm.h"
#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/modal.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>

namespace kelvora {

namespace {

const QString MailCaption = QStringLiteral("邮件发送");
// One limit shared by the cut, by the check on a chosen field and by both messages, so that what
// the operator is told matches what is stored.
constexpr int SmsSampleMaxLength = 255;

// A template text longer than its column, cut to what the column holds: a
// placeholder ("[列名]") the cut would break goes whole, so none is stored
// cut at the column's end.
QString CutSample(const QString& text)
{
    QString cut = text.left(SmsSampleMaxLength);
    const qsizetype open = cut.lastIndexOf(QLatin1Char('['));
    // Only a bracket that the cut itself separated from its end counts. With "[" at index 250 and
    // "]" at 258, the first 255 characters hold no "]" after the bracket while the full text does,
    // so the result shrinks to 250 characters. A "[" that is never closed in the full text is
    // ordinary text and stays.
    if (open >= 0 && cut.indexOf(QLatin1Char(']'), open) < 0 &&
        text.indexOf(QLatin1Char(']'), open) >= 0)
        cut.truncate(open);
    return cut;
}

QString SampleCutText()
{
    return QStringLiteral("示例最多只能保存%1个字符，超出的部分未能保存！").arg(SmsSampleMaxLength);
}

QString PlaceholderRefusedText(const QString& name)
{
    // The number is filled in before the name is joined on, so a percent sign in a field name
    // can't be taken for a place marker.
    return QStringLiteral("示例最多只能保存%1个字符，字段“").arg(SmsSampleMaxLength) + name +
           QStringLiteral("”未能加入！");
}
const QString PreviewFailed = QStringLiteral("预览邮件发生未知异常，请重新启动软件后重试！");

// Turns one record into name and text pairs in field order, the form the subject and body builders
// take. Records are addressed by number, counted from 1 as PreviewMail's loop does.
ColumnTexts rowTexts(const DataSet& ds, int recNo)
{
    ColumnTexts out;
    out.reserve(ds.fieldCount());
    for (int i = 0; i < ds.fieldCount(); ++i)
        out << qMakePair(ds.field(i).name, DataSet::TextOf(ds.valueAt(recNo, i)));
    return out;
}

// The company's full name, as the start-up loads it.
QString companyFullName(const QSqlDatabase& db)
{
    // A null or empty name falls through to the same fixed name as a failed query, so the caller
    // gets a usable sender name in each of these cases.
    try {
        const QVariant v = SelectValue(db, QStringLiteral("select 单位全称 from SystemInfo"));
        if (!v.isNull() && !v.toString().isEmpty())
            return v.toString();
    } catch (const DbError&) {
        // The mail still goes out, signed with the program's name.
    }
    return QStringLiteral("Kelvora");
}

} // namespace

// ---- the mail form ------------------------------------------------------------------

TFrm_MeasureNoticeMailSend::TFrm_MeasureNoticeMailSend(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_MeasureNoticeMailSend"));
    // Only the statement is set here; ShowMeasureNoticeMailSend opens the set, and its order by id
    // settles which template comes first.
    ADS_MailFormat.setCommandText(QStringLiteral("select * from 邮件格式 order by id"));
    auto* panel = new QWidget(workArea());
    panel->setObjectName(QStringLiteral("Pan_Mail"));
    auto* area = new QVBoxLayout(panel);
    area->setContentsMargins(0, 0, 0, 0);
    frame.workLayout->addWidget(panel, 1);

    auto* top = new QFormLayout;
    RzEdit2 = new QLineEdit(panel);
    RzEdit2->setObjectName(QStringLiteral("RzEdit2"));
    top->addRow(QStringLiteral("收件地址："), RzEdit2);
    area->addLayout(top);

    auto* subjectBox = new QGroupBox(QStringLiteral("邮件主题设置"), panel);
    auto* subjectForm = new QFormLayout(subjectBox);
    RzComboBox1 = new QComboBox(subjectBox);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    Edt_Subject = new DbEdit(subjectBox);
    Edt_Subject->setObjectName(QStringLiteral("Edt_Subject"));
    subjectForm->addRow(QStringLiteral("邮件主题字段选择："), RzComboBox1);
    subjectForm->addRow(QStringLiteral("邮件主题："), Edt_Subject);
    area->addWidget(subjectBox);

    auto* bodyBox = new QGroupBox(QStringLiteral("邮件内容设置"), panel);
    auto* bodyForm = new QFormLayout(bodyBox);
    RzComboBox2 = new QComboBox(bodyBox);
    RzComboBox2->setObjectName(QStringLiteral("RzComboBox2"));
    Memo_Body = new DbMemo(bodyBox);
    Memo_Body->setObjectName(QStringLiteral("Memo_Body"));
    Memo_Body->setTabChangesFocus(true);
    Memo_Body->setMinimumHeight(90);
    bodyForm->addRow(QStringLiteral("邮件内容字段选择："), RzComboBox2);
    bodyForm->addRow(QStringLiteral("邮件内容："), Memo_Body);
    area->addWidget(bodyBox);

    auto* previewBox = new QGroupBox(QStringLiteral("预览"), panel);
    auto* previewForm = new QFormLayout(previewBox);
    RzEdit1 = new QLineEdit(previewBox);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit1->setReadOnly(true);
    RzMemo1 = new QPlainTextEdit(previewBox);
    RzMemo1->setObjectName(QStringLiteral("RzMemo1"));
    RzMemo1->setReadOnly(true);
    RzMemo1->setTabChangesFocus(true);
    RzMemo1->setMinimumHeight(120);
    previewForm->addRow(QStringLiteral("邮件主题："), RzEdit1);
    previewForm->addRow(QStringLiteral("邮件内容："), RzMemo1);
    area->addWidget(previewBox, 1);

    const QList<QWidget*> order{RzEdit2, RzComboBox1, Edt_Subject, RzComboBox2, Memo_Body,
                                RzEdit1, RzMemo1};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFirstControl = RzEdit2;

    // Both template boxes edit the record directly. PreviewMail and appendPlaceholder therefore
    // work on the data set and not on the widgets.
    Edt_Subject->bind(&DS_BaseMasterEdit, QStringLiteral("模板主题"));
    Memo_Body->bind(&DS_BaseMasterEdit, QStringLiteral("模板内容"));

    // The base's second button previews (F3 too); "发送 F5" sends.
    frame.Btn_SaveApp->setText(QStringLiteral("预览邮件"));
    // Clears every receiver of the button's clicked signal; otherwise the base's own action would
    // run along with the preview.
    disconnect(frame.Btn_SaveApp, &QPushButton::clicked, nullptr, nullptr);
    connect(frame.Btn_SaveApp, &QPushButton::clicked, this,
            Guarded(this, &TFrm_MeasureNoticeMailSend::Btn_PreviewClick));
    frame.Btn_OK->setText(QStringLiteral("发送 F5"));
    // The activated signal comes only from the operator's choice, and also when the same entry is
    // chosen again, so one placeholder can be added twice in a row. Filling the lists from code
    // adds nothing to the template.
    connect(RzComboBox1, &QComboBox::activated, this,
            Guarded(this, &TFrm_MeasureNoticeMailSend::RzComboBox1Change));
    connect(RzComboBox2, &QComboBox::activated, this,
            Guarded(this, &TFrm_MeasureNoticeMailSend::RzComboBox2Change));
    resize(640, 640);
}

void TFrm_MeasureNoticeMailSend::SetEditType(int type)
{
    TFrm_BaseMasterEdit::SetEditType(type);
    // Set after the base call, so that whatever visibility the base gives its second button for
    // this edit type, the preview stays reachable.
    frame.Btn_SaveApp->setVisible(true);
}

void TFrm_MeasureNoticeMailSend::FillFieldLists()
{
    const QSqlDatabase db = DM->ADOConnection();
    const QSignalBlocker b1(RzComboBox1);
    const QSignalBlocker b2(RzComboBox2);
    RzComboBox1->clear();
    RzComboBox1->addItems(ShownFieldNames(db, QStringLiteral("检定通知")));
    // No entry is selected at first, so the box doesn't suggest that a field has already been put
    // into the template.
    RzComboBox1->setCurrentIndex(-1);
    RzComboBox2->clear();
    RzComboBox2->addItems(ShownFieldNames(db, QStringLiteral("检定通知明细")));
    RzComboBox2->setCurrentIndex(-1);
}

// Adds the name in brackets at the end of the template field, not at the cursor: "通知" with the
// name "编号" becomes "通知[编号]". An empty name, which itemText gives for an invalid index, changes
// nothing. The record is put into edit mode first, because the choice may be the first change made
// to it.
void TFrm_MeasureNoticeMailSend::appendPlaceholder(const QString& field, const QString& name)
{
    if (!FDataSet || name.isEmpty())
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(field, FDataSet->text(field) + QLatin1Char('[') + name + QLatin1Char(']'));
}

void TFrm_MeasureNoticeMailSend::RzComboBox1Change(int index)
{
    appendPlaceholder(QStringLiteral("模板主题"), RzComboBox1->itemText(index));
}

void TFrm_MeasureNoticeMailSend::RzComboBox2Change(int index)
{
    appendPlaceholder(QStringLiteral("模板内容"), RzComboBox2->itemText(index));
}

// Fills the preview boxes from the record's current texts. The subject draws on the current notice
// row alone, the body on all the lines in record order. With no open or non-empty notice the
// subject is built from an empty column list, and without open lines the body gets an empty list.
void TFrm_MeasureNoticeMailSend::PreviewMail()
{
    const QString subject = FDataSet ? FDataSet->text(QStringLiteral("模板主题")) : QString();
    const QString body = FDataSet ? FDataSet->text(QStringLiteral("模板内容")) : QString();
    ColumnTexts notice;
    if (FNotice && FNotice->isActive() && !FNotice->isEmpty())
        notice = rowTexts(*FNotice, FNotice->recNo());
    RzEdit1->setText(NoticeMailSubject(subject, notice));
    QList<ColumnTexts> lines;
    if (FLines && FLines->isActive())
        for (int i = 1; i <= FLines->recordCount(); ++i)
            lines << rowTexts(*FLines, i);
    RzMemo1->setPlainText(NoticeMailBody(body, lines));
}

// The order matters: the pending edit is posted first so that the commit includes it, and
// beginOwned follows at once so that edits made after a preview are covered again. Previewing or
// sending thus keeps the template, whatever happens to the mail.
void TFrm_MeasureNoticeMailSend::storeTemplate()
{
    if (FDataSet && FDataSet->isEditing())
        FDataSet->post();
    commitOwned();
    beginOwned();
}

void TFrm_MeasureNoticeMailSend::Btn_PreviewClick()
{
    try {
        storeTemplate();
        PreviewMail();
    } catch (const std::exception&) {
        ShowMessageBox(PreviewFailed);
    }
}

// Runs send on a worker thread and returns its outcome once that thread has ended. The callable
// must report failure through its outcome, since an exception leaving the thread's function would
// end the program. It must not touch widgets either; it is handed a function that tells it whether
// to stop.
NoticeMailOutcome TFrm_MeasureNoticeMailSend::sendWithProgress(
    const std::function<NoticeMailOutcome(const std::function<bool()>&)>& send)
{
    // The server is waited for on a thread of its own while this thread
    // serves the window's events: the window paints, and "停止" ends the
    // send (libcurl asks at least once a second).
    std::atomic<bool> stop = false;
    // Written by the worker and read here only after wait() has returned, so it needs no lock. The
    // stop flag is used by both threads during the send and is therefore atomic.
    NoticeMailOutcome outcome = NoticeMailOutcome::SendFailed;
    // A range from 0 to 0 shows a busy bar, as the send reports no progress figures.
    QProgressDialog progress(QStringLiteral("正在发送邮件……"), QStringLiteral("停止"), 0, 0, this);
    progress.setObjectName(QStringLiteral("Pgs_Send"));
    progress.setWindowTitle(MailCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // It stays up, saying that it stops, until the send has ended.
    disconnect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::cancel);
    connect(&progress, &QProgressDialog::canceled, &progress, Guarded([&progress, &stop] {
        stop = true;
        progress.setLabelText(QStringLiteral("正在停止发送……"));
        if (auto* button = progress.findChild<QPushButton*>())
            button->setEnabled(false);
    }));
    QEventLoop loop;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = send([&stop] { return stop.load(); }); }));
    // Connected before the thread starts, so a very quick send can't finish unnoticed. The loop
    // belongs to this thread, so the quit is queued and takes effect once exec() is running, even
    // if the worker ended before that.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    m_sending = true;
    worker->start();
    progress.show();
    loop.exec();
    // The finished signal comes shortly before the thread has really ended. Waiting makes the
    // outcome complete and keeps unique_ptr from destroying a QThread that is still running, which
    // Qt treats as fatal.
    worker->wait();
    m_sending = false;
    return outcome;
}

void TFrm_MeasureNoticeMailSend::Btn_OKClick()
{
    // F5 while a send is under way starts no second one.
    if (m_sending)
        return;
    // Checked before storeTemplate, so a missing address ends the click with the template edit
    // still pending. An address of blanks alone counts as missing.
    if (RzEdit2->text().trimmed().isEmpty()) {
        ShowMessageBox(NoticeMailMessage(NoticeMailOutcome::NoRecipient));
        return;
    }
    try {
        storeTemplate();
        PreviewMail();
    } catch (const std::exception&) {
        ShowMessageBox(PreviewFailed);
    }
    // A database error while reading the account and an account that isn't there both leave this
    // empty and end in the same connection message.
    std::optional<NoticeMailSender> sender;
    try {
        sender = ReadNoticeMailSender(DM->ADOConnection());
    } catch (const DbError&) {
        sender.reset();
    }
    if (!sender) {
        ShowMessageBox(NoticeMailMessage(NoticeMailOutcome::ConnectFailed));
        return;
    }
    if (sender->passwordUnreadable) {
        ShowMessageBox(NoticeMailMessage(NoticeMailOutcome::PasswordUnreadable));
        return;
    }
    const QString fromName = companyFullName(DM->ADOConnection());
    // Everything the worker needs is read from the widgets here, on the window's thread, and
    // captured by value below. Subject and body come from the preview boxes, so the mail carries
    // the filled-in texts and not the placeholders.
    const QString recipients = RzEdit2->text();
    const QString subject = RzEdit1->text();
    const QString body = RzMemo1->toPlainText();
    const NoticeMailSender account = *sender;
    const NoticeMailOutcome outcome =
        sendWithProgress([=](const std::function<bool()>& cancelled) {
            QString reason;
            return SendNoticeMail(account, fromName, recipients, subject, body, &reason, cancelled);
        });
    ShowMessageBox(NoticeMailMessage(outcome), QStringLiteral("系统提示"),
                   outcome == NoticeMailOutcome::SendFailed);
}

// Returns "-1" when the window could not be set up and "0" once it has been closed; "0" doesn't
// say that a mail was sent. Both data sets are borrowed and must stay alive until the modal run
// ends.
QString ShowMeasureNoticeMailSend(DataSet* notices, DataSet* lines, const QString& address)
{
    std::unique_ptr<TFrm_MeasureNoticeMailSend> window;
    try {
        window = CreateForm<TFrm_MeasureNoticeMailSend>();
        window->SetFormCaption(MailCaption);
        window->FNotice = notices;
        window->FLines = lines;
        window->FillFieldLists();
        window->ADS_MailFormat.open();
        // Follows open(), so the form gets a set that already has its records, and the isEmpty()
        // test below sees the real state of the table.
        window->SetDataSet(&window->ADS_MailFormat);
        window->SetEditType(2);
        // An empty template table starts the form with true, any existing template with false, so
        // the first mail can be written before a template exists.
        window->StartRecord(window->ADS_MailFormat.isEmpty());
        window->RzEdit2->setText(address);
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(MailCaption));
        return QStringLiteral("-1");
    }
    RunModal(*window);
    return QStringLiteral("0");
}

// Reads the notice and its lines by code into local sets and passes them to the form above. They
// can live on the stack because that call returns only after the window has closed.
void ShowMeasureNoticeMailSend(QWidget*, const QString& noticeCode)
{
    DataSet notice;
    DataSet lines;
    try {
        notice.setCommandText(QStringLiteral("select * from 检定通知 where 检定通知编号=?"),
                              {noticeCode});
        notice.setLocalOnly(true);
        notice.open();
        // Only the lines within the operator's scope go into the mail.
        lines.setCommandText(NoticeLinesStatement(LoginDataScope), {noticeCode});
        lines.setLocalOnly(true);
        lines.open();
    } catch (const DbError& e) {
        // The general message appears only if TranslateDBError returns false, so one failure
        // doesn't bring up two messages.
        if (!TranslateDBError(e))
            ShowMessageBox(ListCreateFailedText(MailCaption));
        return;
    }
    // An unknown notice code ends here quietly, without a window or a message.
    if (notice.isEmpty())
        return;
    ShowMeasureNoticeMailSend(&notice, &lines, notice.text(QStringLiteral("送检者电子邮件")));
}

void InstallMeasureNoticeMail()
{
    // The address is read from the current record of the caller's notice set, so the caller must
    // pass a set standing on the notice to be mailed.
    MeasureNoticeMailHook() = [](QWidget*, DataSet* notices, DataSet* lines) {
        ShowMeasureNoticeMailSend(notices, lines,
                                  notices->text(QStringLiteral("送检者电子邮件")));
    };
    MeasureNoticeSmsFormatHook() = [](QWidget*) { ShowSMSFormatSet(); };
}

// ---- SMS templates ------------------------------------------------------------------

TFrm_SMSFormatSet::TFrm_SMSFormatSet(QWidget* parent) : TFrm_BaseMaster(parent)
{
    setObjectName(QStringLiteral("Frm_SMSFormatSet"));
    FFormName = QStringLiteral("Frm_SMSFormatSet");
    FKeepSize = QStringLiteral("1");
    // Hides the list base's actions that this window doesn't offer; adding and editing get their
    // own handlers below.
    for (QAction* a : {bbRefresh, bbFind, bblistfind, bbListFilter, bbPrint, bbToExcel,
                       bbToExcelNew, bbToWord, bbToTxt, bbToHtml, bbDesktop, bbBatchEdit,
                       bbBatchDelete, bbselectall, bbsort, bbPreviewRep, bb_PrintSel})
        a->setVisible(false);
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_SMSFormatSet::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_SMSFormatSet::bbEditClick));
    resize(720, 480);
}

void TFrm_SMSFormatSet::bbAddClick()
{
    QString result;
    // The last flag asks for a new record, where bbEditClick passes false to work on the current
    // one. The category name is given as a required field in both cases.
    ShowSMSFormatSetEdit(this, &ADS_SMSFormat, QStringLiteral("增加短信格式"), result, false, true,
                         {QStringLiteral("短信格式类别")});
}

void TFrm_SMSFormatSet::bbEditClick()
{
    // With no record there is nothing to edit, so the click does nothing.
    if (ADS_SMSFormat.isEmpty())
        return;
    QString result;
    ShowSMSFormatSetEdit(this, &ADS_SMSFormat, QStringLiteral("修改短信格式"), result, true, false,
                         {QStringLiteral("短信格式类别")});
}

TFrm_SMSFormatSetEdit::TFrm_SMSFormatSetEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    setObjectName(QStringLiteral("Frm_SMSFormatSetEdit"));
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("短信格式"));
    auto* grid = new QGridLayout(box);
    Edt_Name = new DbEdit(box);
    Edt_Name->setObjectName(QStringLiteral("Edt_Name"));
    Edt_Name->setMaxLength(50);
    CB_Fields = new QComboBox(box);
    CB_Fields->setObjectName(QStringLiteral("CB_Fields"));
    Memo_Sample = new DbMemo(box);
    Memo_Sample->setObjectName(QStringLiteral("Memo_Sample"));
    Memo_Sample->setTabChangesFocus(true);
    // Lets eventFilter see the memo's key presses before the memo handles them.
    Memo_Sample->installEventFilter(this);
    auto* nameLabel = new QLabel(QStringLiteral("短信格式类别："), box);
    nameLabel->setStyleSheet(QStringLiteral("color: blue;")); // required
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(Edt_Name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("字段选择："), box), 1, 0);
    grid->addWidget(CB_Fields, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("示例："), box), 2, 0, Qt::AlignTop);
    grid->addWidget(Memo_Sample, 2, 1);
    grid->setColumnStretch(1, 1);
    setTabOrder(Edt_Name, CB_Fields);
    setTabOrder(CB_Fields, Memo_Sample);
    FFirstControl = Edt_Name;
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("短信格式类别"));
    Memo_Sample->bind(&DS_BaseMasterEdit, QStringLiteral("示例"));
    connect(CB_Fields, &QComboBox::activated, this,
            Guarded(this, &TFrm_SMSFormatSetEdit::CB_FieldsChange));
    // The text holds at most 255 characters, as its column does: what is
    // typed or pasted past them is cut off, a placeholder whole, and the
    // operator is told.
    connect(Memo_Sample, &QPlainTextEdit::textChanged, this, Guarded([this] {
                // Setting the cut text fires textChanged again. That nested call finds at most 255
                // characters and returns at the length test, so the cut isn't repeated and the
                // message comes once.
                const QString text = Memo_Sample->toPlainText();
                if (text.size() <= SmsSampleMaxLength)
                    return;
                Memo_Sample->setPlainText(CutSample(text));
                // setPlainText leaves the cursor at the start; without this move, further typing
                // would land in front of the text.
                Memo_Sample->moveCursor(QTextCursor::End);
                ShowMessageBox(SampleCutText());
            }));
    resize(520, 340);
}

void TFrm_SMSFormatSetEdit::FormCreate()
{
    // The base's set-up runs first; the field list is then filled with the box's signals blocked
    // and left with nothing chosen.
    TFrm_BaseMasterEditNew::FormCreate();
    const QSignalBlocker block(CB_Fields);
    CB_Fields->clear();
    try {
        CB_Fields->addItems(ShownFieldNames(DM->ADOConnection(), QStringLiteral("检定通知")));
    } catch (const DbError&) {
        // Without the field table the list stays empty; the text can still be typed.
    }
    CB_Fields->setCurrentIndex(-1);
}

void TFrm_SMSFormatSetEdit::CB_FieldsChange(int index)
{
    const QString name = CB_Fields->itemText(index);
    if (!FDataSet || name.isEmpty())
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    // The whole new text is built before it is stored, so its length can be tested first. A
    // two-character name adds seven characters, "[", the name and "]:XX": a text of 248 reaches
    // 255 and is accepted, one of 249 would reach 256 and is refused unchanged.
    const QString text = FDataSet->text(QStringLiteral("示例")) + QLatin1Char('[') + name +
                         QStringLiteral("]:XX");
    // A placeholder goes in whole or not at all.
    if (text.size() > SmsSampleMaxLength) {
        ShowMessageBox(PlaceholderRefusedText(name));
        return;
    }
    FDataSet->setValue(QStringLiteral("示例"), text);
}

// Returning true swallows a typed colon before the memo gets it. CB_FieldsChange writes its colon
// through the data set and not as a key press, so it isn't held back here.
bool TFrm_SMSFormatSetEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Colons come only with the chosen names.
    if (watched == Memo_Sample && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->text() == QStringLiteral(":"))
        return true;
    return TFrm_BaseMasterEditNew::eventFilter(watched, event);
}

QString ShowSMSFormatSet()
{
    return ShowListWindow<TFrm_SMSFormatSet>(
        QStringLiteral("短信类型格式设定"), 0, 0, [](TFrm_SMSFormatSet& w) {
            // The set is closed before its statement changes and opened again before it becomes
            // the window's main data set, so the grid is attached to records that are already
            // loaded.
            w.ADS_SMSFormat.close();
            w.ADS_SMSFormat.setCommandText(QStringLiteral("select * from 短信格式类别 order by id"));
            w.ADS_SMSFormat.open();
            w.FModuleName = QStringLiteral("短信格式类别");
            w.FReportTitle = QStringLiteral("短信格式类别报表");
            w.SetMainGrid(w.DBGridEh1);
            w.SetMainDataSet(&w.ADS_SMSFormat);
        });
}

void ShowSMSFormatSetEdit(QDialog* owner, DataSet* dataSet, const QString& caption,
                          QString& result, bool editing, bool appending,
                          const QStringList& requiredFields)
{
    Q_UNUSED(editing);
    // The caller's result is overwritten with the string the editor returns. The appending flag
    // alone decides here between a new record and the current one.
    result = ShowRecordEditor<TFrm_SMSFormatSetEdit>(owner, caption, 2, dataSet, requiredFields,
                                                     appending);
}

} // namespace kelvora
