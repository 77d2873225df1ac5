/*
 * Offers backup, restore and compaction of the SQLite database file and holds the settings of the
 * backup made on exit. The constructor decides once, from the data module, whether file operations
 * apply; if not, the groups are disabled, a note is shown and no settings are read or written.
 * Each button handler asks for what it needs, calls the matching database function and turns its
 * outcome into a message. The exit-backup boxes are only edited on screen, and done writes them as
 * the window closes.
 */
#include "shell/widgets/databackfrm.h"

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "shell/databack.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Used for a restore that failed and also for one that replaced the data but could not reopen the
// database.
const QString RestoreFailedText = QStringLiteral(
    "恢复数据失败，请检查文件路径是否正确，并且要保证您的主程序处于关闭状态！");
// Another program has the working file open. Which one the window cannot
// know (another desktop program, the reminder daemon in a pass, a tool).
const QString RestoreInUseText =
    QStringLiteral("恢复数据失败：另一个程序正在使用数据库，数据没有恢复，请稍后重试！");
const QString CompactInUseText =
    QStringLiteral("压缩失败：另一个程序正在使用数据库，请稍后重试！");

// A group box with its explanation on the left and its button on the right.
QGroupBox* OperationGroup(QWidget* parent, const char* name, const QString& title,
                          const QString& text, QPushButton* button)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    // Makes the box the owner of the button, which Button created without a parent.
    button->setParent(box);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return box;
}

QPushButton* Button(const char* name, const QString& text)
{
    // Has no parent yet, so each caller must give it one, through OperationGroup or setParent;
    // otherwise nothing would delete it or place it in the window.
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(75);
    return button;
}

} // namespace

TFrm_DataBack::TFrm_DataBack(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_DataBack"));
    setWindowTitle(QStringLiteral("数据备份与恢复"));
    setFont(DefaultFormFont());
    // False for the server kind and also when there is no data module, so the handlers' groups are
    // disabled in both cases.
    m_fileOperations = DM && DM->isSqlite();

    auto* layout = new QVBoxLayout(this);
    Lab_Title = new QLabel(QStringLiteral("[数据备份与恢复]"), this);
    Lab_Title->setObjectName(QStringLiteral("Lab_Title"));
    Lab_Title->setStyleSheet(QStringLiteral("color: #1f4f8f; font-size: 12pt; font-weight: bold;"));
    layout->addWidget(Lab_Title);
    Lab_ServerNote = new QLabel(
        QStringLiteral("网络版的数据保存在数据库服务器上，数据的备份、恢复和压缩请在数据库服务器上"
                       "进行，本窗口的操作不可用。"),
        this);
    Lab_ServerNote->setObjectName(QStringLiteral("Lab_ServerNote"));
    Lab_ServerNote->setWordWrap(true);
    Lab_ServerNote->setStyleSheet(QStringLiteral("color: #b02020;"));
    Lab_ServerNote->setVisible(!m_fileOperations);
    layout->addWidget(Lab_ServerNote);

    // The buttons come first because OperationGroup takes each one into its box.
    Btn_Back = Button("Btn_Back", QStringLiteral("备份"));
    Btn_Restore = Button("Btn_Restore", QStringLiteral("恢复"));
    Btn_Compress = Button("Btn_Compress", QStringLiteral("压缩"));
    GB_Back = OperationGroup(this, "GB_Back", QStringLiteral("数据备份"),
                             QStringLiteral("定时进行数据备份操作，可以避免数据所造成的损失。"),
                             Btn_Back);
    GB_Restore = OperationGroup(
        this, "GB_Restore", QStringLiteral("数据恢复"),
        QStringLiteral("请慎重执行此操作，操作后，系统数据将恢复到您所选择的数据备份\n"
                       "文件时间时的数据，请仔细核对后执行此操作。"),
        Btn_Restore);
    GB_Compress = OperationGroup(
        this, "GB_Compress", QStringLiteral("数据压缩"),
        QStringLiteral("当您的软件运行一段时间后，数据库会因为数量的增多，\n"
                       "而变得臃肿肥大。数据压缩功能就是专门为数据库减肥而设立的。"),
        Btn_Compress);
    layout->addWidget(GB_Back);
    layout->addWidget(GB_Restore);
    layout->addWidget(GB_Compress);

    GB_AutoBack = new QGroupBox(QStringLiteral("自动备份"), this);
    GB_AutoBack->setObjectName(QStringLiteral("GB_AutoBack"));
    auto* autoLayout = new QVBoxLayout(GB_AutoBack);
    CB_AutoBack = new QCheckBox(QStringLiteral("系统退出时，自动备份到以下目录："), GB_AutoBack);
    CB_AutoBack->setObjectName(QStringLiteral("CB_AutoBack"));
    CB_AutoBack->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    autoLayout->addWidget(CB_AutoBack);
    auto* pathRow = new QHBoxLayout;
    Edt_Path = new QLineEdit(GB_AutoBack);
    Edt_Path->setObjectName(QStringLiteral("Edt_Path"));
    // Only the folder dialog fills the box.
    Edt_Path->setReadOnly(true);
    Btn_Path = new QToolButton(GB_AutoBack);
    Btn_Path->setObjectName(QStringLiteral("Btn_Path"));
    Btn_Path->setText(QStringLiteral("..."));
    pathRow->addWidget(Edt_Path, 1);
    pathRow->addWidget(Btn_Path);
    autoLayout->addLayout(pathRow);
    layout->addWidget(GB_AutoBack);
    layout->addStretch(1);
    // The way out on both kinds (Esc too); the window writes its exit-backup
    // settings as it closes.
    Btn_Close = Button("Btn_Close", QStringLiteral("关闭&C"));
    Btn_Close->setParent(this);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(Btn_Close);
    layout->addLayout(closeRow);

    connect(Btn_Back, &QPushButton::clicked, this, Guarded(this, &TFrm_DataBack::Btn_BackClick));
    connect(Btn_Restore, &QPushButton::clicked, this,
            Guarded(this, &TFrm_DataBack::Btn_RestoreClick));
    connect(Btn_Compress, &QPushButton::clicked, this,
            Guarded(this, &TFrm_DataBack::Btn_CompressClick));
    // clicked, unlike toggled, is not emitted by setChecked. Loading the stored state below
    // therefore does not run the handler, and the constructor sets the enabled state of the path
    // controls itself.
    connect(CB_AutoBack, &QCheckBox::clicked, this,
            Guarded(this, &TFrm_DataBack::CB_AutoBackClick));
    connect(Btn_Path, &QToolButton::clicked, this, Guarded(this, &TFrm_DataBack::Btn_PathClick));
    // reject ends in done, as Esc does, so the settings are written whichever way is used.
    connect(Btn_Close, &QPushButton::clicked, this, Guarded([this] { reject(); }));
    // Qt links two widgets in the tab order only when both are in the same window, so this has to
    // follow the parenting above. Each call continues from the widget the previous one ended on.
    setTabOrder(Btn_Back, Btn_Restore);
    setTabOrder(Btn_Restore, Btn_Compress);
    setTabOrder(Btn_Compress, CB_AutoBack);
    setTabOrder(CB_AutoBack, Edt_Path);
    setTabOrder(Edt_Path, Btn_Path);
    setTabOrder(Btn_Path, Btn_Close);

    if (m_fileOperations) {
        const ExitBackupSettings settings = ReadExitBackupSettings();
        Edt_Path->setText(settings.folder);
        CB_AutoBack->setChecked(settings.enabled);
    }
    // Btn_Close lies outside these groups and stays usable for the server kind.
    for (QGroupBox* box : {GB_Back, GB_Restore, GB_Compress, GB_AutoBack})
        box->setEnabled(m_fileOperations);
    // Needed even though the group may be disabled: the group's state covers both kinds, this one
    // follows the check box within it.
    Edt_Path->setEnabled(CB_AutoBack->isChecked());
    Btn_Path->setEnabled(CB_AutoBack->isChecked());
    resize(539, 446);
}

void TFrm_DataBack::Btn_BackClick()
{
    const QString name = messageSink().saveFileName(
        QStringLiteral("数据备份"), AppPaths::inHome(ProposedBackupName()),
        QStringLiteral("Quellan数据库文件 (*.db)"));
    // A cancelled dialog gives an empty name and ends here without a message.
    if (name.trimmed().isEmpty())
        return;
    if (BackupDatabase(name))
        ShowMessageBox(QStringLiteral("备份数据成功！"));
    else
        ShowMessageBox(QStringLiteral("备份数据失败，请检查文件路径是否正确？"));
}

void TFrm_DataBack::Btn_RestoreClick()
{
    const QString chosen = messageSink().openFileName(QStringLiteral("请选择要恢复的数据文件"),
                                                      AppPaths::home(),
                                                      QStringLiteral("*.db (*.db)"));
    // Checked before the question because DM is dereferenced for the restore.
    if (chosen.isEmpty() || !DM)
        return;
    if (ApplicationMessageBox(QStringLiteral("确实要恢复数据库吗？"), QStringLiteral("系统提示"),
                              mb::OkCancel + mb::IconQuestion) != mb::IdOk)
        return;
    // The restore starts only after a file was picked and the question answered with OK.
    const RestoreOutcome outcome = RestoreDatabase(*DM, chosen);
    switch (outcome.result) {
    case RestoreResult::NotDatabase:
        ShowMessageBox(QStringLiteral("所选文件不是有效的数据库文件，数据没有恢复。"));
        return;
    case RestoreResult::Foreign:
        ShowMessageBox(QStringLiteral("所选文件不是本系统的数据库，数据没有恢复。"));
        return;
    case RestoreResult::Restored:
        // An upgrade failure is told first, whatever reopened says. Without one, success is
        // reported only if the database is open again: restored with reopened false shows
        // RestoreFailedText.
        if (!outcome.upgradeFailure.isEmpty())
            ShowMessageBox(outcome.upgradeFailure);
        else
            ShowMessageBox(outcome.reopened ? QStringLiteral("恢复数据成功！") : RestoreFailedText);
        return;
    case RestoreResult::InUse:
        ShowMessageBox(RestoreInUseText);
        return;
    case RestoreResult::Failed:
        ShowMessageBox(RestoreFailedText);
        return;
    }
}

void TFrm_DataBack::Btn_CompressClick()
{
    if (!DM)
        return;
    // Starts false, so a failure that does not set it gets the general message; true selects the
    // text about another program.
    bool inUse = false;
    if (CompactDatabase(*DM, AppPaths::workingDatabase(), &inUse))
        ShowMessageBox(QStringLiteral("压缩成功！"));
    else
        ShowMessageBox(inUse ? CompactInUseText
                             : QStringLiteral("压缩失败，请确认Kelvora-企业计量管理系统已关闭！"),
                       QStringLiteral("系统提示"), true);
}

void TFrm_DataBack::CB_AutoBackClick()
{
    const bool on = CB_AutoBack->isChecked();
    Edt_Path->setEnabled(on);
    Btn_Path->setEnabled(on);
    // Switching off forgets the folder, so done stores an empty path with the unticked box.
    // Ticking it again in the same session starts with an empty box, and the folder has to be
    // chosen anew.
    if (!on)
        Edt_Path->clear();
}

void TFrm_DataBack::Btn_PathClick()
{
    const QString chosen = messageSink().existingDirectory(
        QStringLiteral("请选择要备份的数据文件"), Edt_Path->text());
    // Cancelling keeps the folder already shown.
    if (chosen.isEmpty())
        return;
    // The box shows the text ExitBackupFolderText makes of the choice, and BackupPath takes that
    // same text at once, while the stored settings wait for done.
    Edt_Path->setText(ExitBackupFolderText(chosen));
    BackupPath = Edt_Path->text();
}

// accept and reject both end here, which makes it the one place to save from. m_closed lets the
// settings be written once even if done is called again. For the server kind nothing is written,
// since the boxes were never loaded and would overwrite stored settings with blanks.
void TFrm_DataBack::done(int result)
{
    if (!m_closed && m_fileOperations) {
        m_closed = true;
        const QString folder =
            WriteExitBackupSettings({CB_AutoBack->isChecked(), Edt_Path->text()});
        // Shows the folder as WriteExitBackupSettings returned it, which may differ from the text
        // handed in.
        Edt_Path->setText(folder);
    }
    QDialog::done(result);
}

void ShowDataBack()
{
    std::unique_ptr<TFrm_DataBack> window;
    try {
        // Only construction is guarded, so the creation message cannot appear for an error raised
        // while the window is running.
        window = std::make_unique<TFrm_DataBack>();
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(QStringLiteral("数据备份与恢复")));
        return;
    }
    RunModal(*window);
}

} // namespace kelvora
