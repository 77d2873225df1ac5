/*
 * Lets the operator enter a PostgreSQL server and account, tests them and stores them in the
 * settings. The constructor fills the server and user name from the stored settings; the test
 * button opens a throwaway connection and, when that succeeds, writes the daemon's settings and
 * then the desktop's. Success and exit both pass through done, which runs the termination hook.
 * ShowNetDBSet runs the window modally, with Frm_NetDBSet keeping it from opening a second one,
 * and InstallServerSetupHandler makes the data module's setup handler call it.
 */
#include "core/widgets/netdbsetfrm.h"

#include "core/cryptstring.h"
#include "core/datamodule.h"
#include "core/dbservice.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace kelvora {

TFrm_NetDBSet* Frm_NetDBSet = nullptr;

namespace {

const QString DefaultHost = QStringLiteral("127.0.0.1");

// Texts keep their carriage returns; a label breaks lines at "\n".
QString Shown(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

// Returns a reference so that callers can replace the action; with an empty function, closing the
// window terminates nothing.
std::function<void()>& TFrm_NetDBSet::applicationTerminate()
{
    static std::function<void()> terminate = [] { EndProgram(); };
    return terminate;
}

TFrm_NetDBSet::TFrm_NetDBSet(QWidget* parent) : QDialog(parent)
{
    Frm_NetDBSet = this;
    setObjectName(QStringLiteral("Frm_NetDBSet"));
    // At start-up the splash stands in front of every window: it goes.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::SplashScreen && w->isVisible())
            w->hide();
    setWindowTitle(QStringLiteral("服务器设置"));

    Lab_Header = new QLabel(
        Shown(QStringLiteral(
            "欢迎您使用Kelvora产品，请选择服务器。\r\r请输入Kelvora数据库服务器的相关信息：")),
        this);
    Lab_Header->setObjectName(QStringLiteral("Lab_Header"));

    GroupBox1 = new QGroupBox(QStringLiteral("连接服务器选项"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Room for a host name with its port, or an IPv6 address, whole.
    ComboBox1->setMinimumContentsLength(40);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SpeedButton1 = new QToolButton(GroupBox1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    RzEdit1 = new QLineEdit(GroupBox1);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzEdit2 = new QLineEdit(GroupBox1);
    RzEdit2->setObjectName(QStringLiteral("RzEdit2"));
    RzEdit2->setEchoMode(QLineEdit::Password);

    // The server and account the settings name, so that a changed password
    // is all the operator types; the stored password is never shown.
    const IniFile ini = SetIni();
    const auto saved = [&ini](const SetKey& key) {
        return ini.readString(QString::fromLatin1(key.section), QString::fromLatin1(key.key)).trimmed();
    };
    const QString savedHost = saved(setkeys::HostAddress);
    ComboBox1->setEditText(savedHost.isEmpty() ? DefaultHost : savedHost);
    RzEdit1->setText(saved(setkeys::UserName));

    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(ComboBox1, 1);
    hostRow->addWidget(SpeedButton1);
    auto* form = new QFormLayout(GroupBox1);
    form->addRow(QStringLiteral("服务器机器名或IP地址："), hostRow);
    form->addRow(QStringLiteral("用户名："), RzEdit1);
    form->addRow(QStringLiteral("密码："), RzEdit2);

    PanConnect = new QLabel(QStringLiteral("正在与服务器连接测试...."), this);
    PanConnect->setObjectName(QStringLiteral("PanConnect"));
    PanConnect->hide();
    Panerror = new QLabel(
        Shown(QStringLiteral("可能由以下原因引起：\r原因一：服务器名称填写错误或找不到服务器\r"
                             "原因二：服务器端PostgreSQL数据库服务未运行\r"
                             "原因三：服务器连接信息输入有误\r原因四：服务器端防火墙软件设置有误")),
        this);
    Panerror->setObjectName(QStringLiteral("Panerror"));
    Panerror->hide();

    RzBitBtn1 = new QPushButton(QStringLiteral("测试&T"), this);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    // In a dialog Enter would otherwise click an auto-default button, so Enter in a field starts
    // no test and no exit.
    RzBitBtn1->setAutoDefault(false);
    RzBitBtn3 = new QPushButton(QStringLiteral("退出&E"), this);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    RzBitBtn3->setAutoDefault(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Lab_Header);
    layout->addWidget(GroupBox1);
    layout->addWidget(PanConnect);
    layout->addWidget(Panerror);
    layout->addLayout(buttons);

    connect(RzBitBtn1, &QPushButton::clicked, this, Guarded(this, &TFrm_NetDBSet::RzBitBtn1Click));
    connect(RzBitBtn3, &QPushButton::clicked, this, Guarded(this, &TFrm_NetDBSet::RzBitBtn3Click));
    connect(SpeedButton1, &QToolButton::clicked, this,
            Guarded(this, &TFrm_NetDBSet::SpeedButton1Click));
    connect(Timer1, &QTimer::timeout, this, Guarded(this, &TFrm_NetDBSet::Timer1Timer));

    // The size must be settled first, since the centring below uses it: on a 1920 wide screen at x
    // 0, a 500 wide window goes to (1920 - 500) / 2 = 710.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TFrm_NetDBSet::~TFrm_NetDBSet()
{
    // Another instance may have taken the pointer since, and its entry must stay.
    if (Frm_NetDBSet == this)
        Frm_NetDBSet = nullptr;
}

void TFrm_NetDBSet::SpeedButton1Click()
{
    // The list fills one second later in Timer1Timer; a further click within that second starts
    // the wait anew.
    Timer1->start();
}

void TFrm_NetDBSet::Timer1Timer()
{
    // The timer repeats by itself, so it is stopped to give one fill per click.
    Timer1->stop();
    // The servers this machine knows of: the one the settings name, and
    // this machine.
    QStringList hosts;
    const QString configured = SetIni()
                                   .readString(QString::fromLatin1(setkeys::HostAddress.section),
                                               QString::fromLatin1(setkeys::HostAddress.key))
                                   .trimmed();
    if (!configured.isEmpty())
        hosts.append(configured);
    if (!hosts.contains(DefaultHost))
        hosts.append(DefaultHost);
    for (const QString& host : hosts)
        if (ComboBox1->findText(host) < 0)
            ComboBox1->addItem(host);
    // Replaces whatever was typed with the first entry, the configured host if the first fill
    // found one.
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
}

bool TFrm_NetDBSet::testConnection()
{
    const QString address = ComboBox1->currentText().trimmed();
    // A unique name keeps the test apart from the program's own connections, which Qt finds by
    // name.
    const QString name = QStringLiteral("kelvora_netdbset_") + QUuid::createUuid().toString();
    // May run twice with the same name, as each run removes its connection at the end.
    const auto attempt = [&] {
        bool ok = false;
        {
            // Lives in an inner block: the handle must be gone before removeDatabase, or Qt
            // reports the connection as still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            QString host;
            int port = 5432;
            SplitHostAddress(address, &host, &port);
            db.setHostName(host);
            db.setPort(port);
            db.setDatabaseName(TDM::databaseName());
            db.setUserName(RzEdit1->text());
            db.setPassword(RzEdit2->text());
            // In seconds. The open call blocks the window, so this limits how long an unreachable
            // host can hold it.
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
            ok = db.open();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    };
    // A remote server gets this one try; a local one gets a second only if its start reports
    // success.
    if (attempt())
        return true;
    // A server on this machine that systemd has not started yet.
    return IsLocalServerAddress(address) && StartLocalDatabaseServer() && attempt();
}

bool TFrm_NetDBSet::writeSettings()
{
    const QString enciphered = EncipheredSecret(RzEdit2->text());
    // "-1" marks a failed encipherment; returning before either write leaves both settings files
    // unchanged.
    if (enciphered == QLatin1String("-1"))
        return false;
    const auto entry = [](const SetKey& key, const QString& value) {
        return IniFile::Entry{QString::fromLatin1(key.section), QString::fromLatin1(key.key), value};
    };
    // Trimmed as in testConnection, so the stored host is the one just tested.
    const QString host = ComboBox1->currentText().trimmed();
    // The reminder daemon of this home reaches the server with the account
    // just tested, enciphered as the desktop's (both read this home's key):
    // written first, so that a desktop set up always has its daemon's.
    if (!DbServerSetIni().writeStrings({entry(setkeys::LinkHost, host),
                                        entry(setkeys::LinkUser, RzEdit1->text()),
                                        entry(setkeys::LinkPassword, enciphered)}))
        return false;
    // One write under the file's lock: the four keys are stored together or
    // not at all, so the server, the account and the kind always belong
    // together.
    return SetIni().writeStrings({entry(setkeys::HostAddress, host),
                                  entry(setkeys::UserName, RzEdit1->text()),
                                  entry(setkeys::Password, enciphered),
                                  entry(setkeys::DataType, QStringLiteral("PGSQL"))});
}

void TFrm_NetDBSet::RzBitBtn1Click()
{
    Panerror->hide();
    PanConnect->show();
    // The test blocks the event loop, so the notice must be painted now or it would not appear
    // while the test runs.
    PanConnect->repaint();
    // Settings are written only after a connection succeeded. A failed test and a failed write
    // show the same hints, and the window stays open for another try.
    if (!testConnection() || !writeSettings()) {
        PanConnect->hide();
        Panerror->show();
        return;
    }
    PanConnect->hide();
    // Must come before accept, which ends in done and may terminate the program.
    ShowMessageBox(QStringLiteral("连接成功，点击确定后，系统将自动关闭，请重新启动！"));
    accept();
}

void TFrm_NetDBSet::RzBitBtn3Click()
{
    reject();
}

// Accept, reject, Escape and the window's close button all end here, so each of them runs the
// termination hook. The base call comes first, so the result is set and the window hidden by then.
void TFrm_NetDBSet::done(int result)
{
    QDialog::done(result);
    if (const auto& terminate = applicationTerminate())
        terminate();
}

void ShowNetDBSet()
{
    // Does nothing while a window is open; the destructor of the local window clears the pointer
    // for the next call.
    if (Frm_NetDBSet)
        return;
    TFrm_NetDBSet window;
    RunModal(window);
}

void InstallServerSetupHandler()
{
    // The handler ignores its argument, since the window tests with a connection of its own.
    TDM::serverSetupHandler() = [](TDM&) { ShowNetDBSet(); };
}

} // namespace kelvora
