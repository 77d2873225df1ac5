/*
 * Shows the frameless login window and runs the upgrades that belong to logging in. The database
 * upgrade comes first, during construction, because the list of names is read from the database
 * after it. The OK handler then checks the name and password, runs the login upgrades, completes
 * the login and only then accepts. A failed upgrade sets m_terminate, which ShowLogin reads, while
 * the database kind decides whether the name is picked from a list or typed.
 */
#include "shell/widgets/loginfrm.h"

#include "core/datamodule.h"
#include "core/messages.h"
#include "core/upgrade.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "core/widgets/progfrm.h"
#include "shell/operators.h"
#include "shell/widgets/pictures.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

namespace kelvora {

TFrm_Login::TFrm_Login(LoginUpgrades upgrades, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_upgrades(std::move(upgrades))
{
    setObjectName(QStringLiteral("Frm_Login"));
    setFixedSize(500, 300);
    setFont(QFont(QStringLiteral("宋体"), 9));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 500, 300);
    Image1->setPixmap(ShellPicture(QStringLiteral("login"), QSize(500, 300)));
    Img_Logo = new QLabel(this);
    Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
    Img_Logo->setGeometry(20, 16, 200, 48);
    Img_Logo->setPixmap(ShellPicture(QStringLiteral("logo"), QSize(200, 48)));
    Img_Adv = new QLabel(this);
    Img_Adv->setObjectName(QStringLiteral("Img_Adv"));
    Img_Adv->setGeometry(20, 70, 460, 60);
    Img_Adv->setPixmap(ShellPicture(QStringLiteral("edition"), QSize(460, 60)));
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(300, 272, 190, 18);
    Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Label1 = new QLabel(QStringLiteral("用户名(&U)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(110, 150, 80, 22);
    // The list and the plain name box below share one place; FormShow makes just one of them
    // visible.
    Edt_UserName = new QComboBox(this);
    Edt_UserName->setObjectName(QStringLiteral("Edt_UserName"));
    Edt_UserName->setEditable(false);
    Edt_UserName->setGeometry(195, 150, 180, 22);
    Edt_UserNameOLD = new QLineEdit(this);
    Edt_UserNameOLD->setObjectName(QStringLiteral("Edt_UserNameOLD"));
    Edt_UserNameOLD->setMaxLength(OperatorNameMaxLength);
    Edt_UserNameOLD->setGeometry(195, 150, 180, 22);

    Label2 = new QLabel(QStringLiteral("密  码(&P)"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(110, 182, 80, 22);
    Edt_PW = new QLineEdit(this);
    Edt_PW->setObjectName(QStringLiteral("Edt_PW"));
    Edt_PW->setEchoMode(QLineEdit::Password);
    Edt_PW->setMaxLength(LoginPasswordMaxLength);
    Edt_PW->setGeometry(195, 182, 180, 22);
    Label2->setBuddy(Edt_PW);

    // OK: the picture button, its caption and the blank area beside it.
    Btn_OK = new QToolButton(this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setText(QStringLiteral("登陆系统"));
    Btn_OK->setToolTip(QStringLiteral("登陆系统"));
    Btn_OK->setGeometry(150, 225, 24, 24);
    Btn_OK->setIcon(ShellIcon(QStringLiteral("login_ok"), QSize(22, 22)));
    Btn_OK->setIconSize(QSize(22, 22));
    Btn_OK->setAutoRaise(true);
    Lab_OK = new QLabel(QStringLiteral("登录系统"), this);
    Lab_OK->setObjectName(QStringLiteral("Lab_OK"));
    Lab_OK->setGeometry(178, 225, 60, 24);
    Pan_OK = new QWidget(this);
    Pan_OK->setObjectName(QStringLiteral("Pan_OK"));
    Pan_OK->setGeometry(238, 225, 20, 24);
    // Cancel likewise.
    Btn_Cancel = new QToolButton(this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    Btn_Cancel->setText(QStringLiteral("退出登陆"));
    Btn_Cancel->setToolTip(QStringLiteral("退出登陆"));
    Btn_Cancel->setGeometry(270, 225, 24, 24);
    Btn_Cancel->setIcon(ShellIcon(QStringLiteral("login_cancel"), QSize(22, 22)));
    Btn_Cancel->setIconSize(QSize(22, 22));
    Btn_Cancel->setAutoRaise(true);
    Lab_Cancel = new QLabel(QStringLiteral("退出系统"), this);
    Lab_Cancel->setObjectName(QStringLiteral("Lab_Cancel"));
    Lab_Cancel->setGeometry(298, 225, 60, 24);
    Pan_Cancel = new QWidget(this);
    Pan_Cancel->setObjectName(QStringLiteral("Pan_Cancel"));
    Pan_Cancel->setGeometry(358, 225, 20, 24);
    // Labels and plain widgets have no clicked signal, so the event filter turns a mouse release
    // on them into the action of the button beside them.
    for (QWidget* w :
         {static_cast<QWidget*>(Lab_OK), Pan_OK, static_cast<QWidget*>(Lab_Cancel), Pan_Cancel}) {
        w->setCursor(Qt::PointingHandCursor);
        w->installEventFilter(this);
    }

    connect(Btn_OK, &QToolButton::clicked, this, Guarded(this, &TFrm_Login::Btn_OKClick));
    connect(Btn_Cancel, &QToolButton::clicked, this, Guarded(this, &TFrm_Login::Btn_CancelClick));
    // Enter in a name box moves on; Enter in the password box logs in.
    connect(Edt_UserNameOLD, &QLineEdit::returnPressed, this,
            Guarded([this] { Edt_PW->setFocus(); }));
    // A list that cannot be edited offers no returnPressed signal, so its Enter key is caught in
    // the event filter.
    Edt_UserName->installEventFilter(this);
    connect(Edt_PW, &QLineEdit::returnPressed, this, Guarded(this, &TFrm_Login::Btn_OKClick));

    // Comes last because it fills controls created above.
    FormCreate();
}

bool TFrm_Login::isListRoad() const
{
    // Without a data module this is false, and the window falls back to the typed name.
    return DM && DM->isSqlite();
}

QWidget* TFrm_Login::nameBox() const
{
    return isListRoad() ? static_cast<QWidget*>(Edt_UserName) : Edt_UserNameOLD;
}

QString TFrm_Login::typedName() const
{
    // Spaces around the name are dropped for both boxes, so a name of spaces alone counts as
    // empty.
    return (isListRoad() ? Edt_UserName->currentText() : Edt_UserNameOLD->text()).trimmed();
}

void TFrm_Login::FormCreate()
{
    // The upgrade callback is optional; when it is not set, the step is skipped.
    if (m_upgrades.database && m_upgrades.database() == QLatin1String("-1")) {
        ShowMessageBox(UpgradeFailureText(UpgradeFailedText()));
        // Only the flag is set, as the dialog is not running yet and there is nothing to close.
        // ShowLogin tests it right after construction and never shows the window.
        m_terminate = true;
        return;
    }
    Label7->setText(QStringLiteral("版本号：") + m_upgrades.versionText);
    if (isListRoad() && DM) {
        Edt_UserName->addItems(LoginUserNames(DM->ADOConnection()));
        // With no names the list has no selection, typedName is empty and the OK handler refuses
        // it.
        if (Edt_UserName->count() > 0)
            Edt_UserName->setCurrentIndex(0);
    }
}

void TFrm_Login::FormShow()
{
    const bool list = isListRoad();
    Edt_UserName->setVisible(list);
    Edt_UserNameOLD->setVisible(!list);
    // Follows the box in use, so that Alt+U and the tab order lead to the visible one and not to
    // the hidden one.
    Label1->setBuddy(nameBox());
    setTabOrder(nameBox(), Edt_PW);
    Edt_PW->clear();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres the window on the primary screen: at 1920x1080 with origin 0,0 it goes to
        // 710,390.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    activateWindow();
    nameBox()->setFocus();
}

void TFrm_Login::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TFrm_Login::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Lab_OK || watched == Pan_OK) {
            Btn_OKClick();
            return true;
        }
        if (watched == Lab_Cancel || watched == Pan_Cancel) {
            Btn_CancelClick();
            return true;
        }
    }
    // Only Enter is consumed here. Other keys go on to the list, so the arrows still choose a
    // name.
    if (watched == Edt_UserName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Edt_PW->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// For a failure while the dialog is running: the flag alone would leave it open, so it is also
// closed with a rejection.
void TFrm_Login::failUpgrade(const QString& message)
{
    ShowMessageBox(message);
    m_terminate = true;
    reject();
}

void TFrm_Login::Btn_OKClick()
{
    if (!DM)
        return;
    const QString name = typedName();
    const QString password = Edt_PW->text();
    // Trimming serves the empty test only: three spaces are refused as a password, while " ab " is
    // checked with its spaces kept.
    if (name.isEmpty() || password.trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("用户名或者密码不能为空，请核对！"));
        return;
    }
    if (!CheckOperatorLogin(DM->ADOConnection(), name, password)) {
        ShowMessageBox(QStringLiteral("用户名或者密码不正确，请核对！"));
        return;
    }
    // Runs only after the name and password were accepted. A failure here closes the window,
    // whereas a failure of CompleteLogin below leaves it open; another click then goes through all
    // steps again, this one included.
    const QString upgradeFailure = RunLoginUpgrades(m_upgrades, DM->FDBType);
    if (!upgradeFailure.isEmpty()) {
        failUpgrade(upgradeFailure);
        return;
    }
    // The window closes with OK only once every value is set.
    const QString failure = CompleteLogin(*DM, name, password);
    if (!failure.isEmpty()) {
        ShowMessageBox(failure);
        return;
    }
    accept();
}

void TFrm_Login::Btn_CancelClick()
{
    reject();
}

bool ShowLogin(const LoginUpgrades& upgrades)
{
    // A table copied from the template is followed by the please-wait window.
    UpgradeProgressHook() = &ShowTemplateCopyProgress;
    // Must be set before the window is constructed, because the constructor already runs the
    // database upgrade.
    TFrm_Login login(upgrades);
    if (login.terminateRequested())
        return false;
    // False covers both cancelling and a failed upgrade; the message for the latter has been shown
    // by then.
    return RunModal(login) == QDialog::Accepted && !login.terminateRequested();
}

} // namespace kelvora
