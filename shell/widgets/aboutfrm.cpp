/*
 * Builds three modal windows: a notice of a newer version, an about box and a first-use guide that
 * shows a local page. CheckNewVersionWithNotice gives the update check a callback; the callback
 * fills the notice with the address and version it receives and runs it, while the check's result
 * text goes back to the caller unchanged. The notice always holds a usable address, since it
 * starts on the product page and only replaces it with one that passes IsWebAddress. Links that
 * leave the program go through messageSink. The Show functions keep their window on the stack, so
 * it is gone once RunModal returns.
 */
#include "shell/widgets/aboutfrm.h"

#include "core/apppaths.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/supportinfo.h"
#include "core/utils.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "shell/update.h"
#include "shell/widgets/pictures.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvora {

// ---- update notice ----------------------------------------------------------------

TFrm_SysMessage::TFrm_SysMessage(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_SysMessage"));
    setWindowTitle(QStringLiteral("软件更新提示"));
    // CustomizeWindowHint switches off the default title bar hints, so title, system menu and
    // close button must each be named. Minimise and maximise are not named and so are not asked
    // for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFont(DefaultFormFont());
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("系统发现软件已有更新，请访问下面的网址链接下载更新您的程序！"
                                       "\n\n新的程序可以获得更多功能！"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    // The "#" target is only there to make the text a link that emits linkActivated; the address
    // to open is read from m_url at the click. SetDownloadUrl can therefore run after the label is
    // built.
    RzURLLabel1 = new QLabel(QStringLiteral("<a href=\"#\">点此下载最新版本</a>"), this);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    RzURLLabel1->setTextFormat(Qt::RichText);
    RzURLLabel1->setCursor(Qt::PointingHandCursor);
    connect(RzURLLabel1, &QLabel::linkActivated, this, Guarded([this] { RzURLLabel1Click(); }));
    layout->addWidget(RzURLLabel1);
    Lab_CurVesion = new QLabel(this);
    Lab_CurVesion->setObjectName(QStringLiteral("Lab_CurVesion"));
    layout->addWidget(Lab_CurVesion);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    Btn_OK = new QPushButton(QStringLiteral("确定"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
    row->addStretch(1);
    row->addWidget(Btn_OK);
    layout->addLayout(row);
    // The starting target, so the link leads somewhere even when SetDownloadUrl is not called or
    // refuses its address.
    m_url = ProductPageUrl();
    resize(440, 200);
}

// An empty or refused address leaves m_url as it was: the product page at first, or the last
// accepted address after an earlier call.
void TFrm_SysMessage::SetDownloadUrl(const QString& url)
{
    // The description comes from the network: only a web address opens.
    if (!url.trimmed().isEmpty() && IsWebAddress(url))
        m_url = url.trimmed();
}

// Opens the download address and then the product page as well. When m_url still is the product
// page the two are equal and it opens once, not twice.
void TFrm_SysMessage::RzURLLabel1Click()
{
    messageSink().openUrl(QUrl(m_url));
    const QString product = ProductPageUrl();
    if (product != m_url)
        messageSink().openUrl(QUrl(product));
}

QString CheckNewVersionWithNotice()
{
    // Without a data module this is false, and the check reads the SQLite kind's keys.
    const bool server = DM && !DM->isSqlite();
    return CheckNewVersion(server, [](const UpdateInfo& info) {
        TFrm_SysMessage notice;
        // The address and version are set before RunModal, which holds the callback until the
        // notice is closed.
        notice.SetDownloadUrl(info.downloadUrl);
        notice.Lab_CurVesion->setText(QStringLiteral("最新版本:") + info.version);
        RunModal(notice);
    });
}

// ---- about box ---------------------------------------------------------------------

TFrm_AboutSelf::TFrm_AboutSelf(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_AboutSelf"));
    setWindowTitle(QStringLiteral("关于"));
    // Frameless means no title bar and no close box, so Btn_Close is the visible way out; Esc
    // works through QDialog.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFont(DefaultFormFont());
    setFixedSize(500, 300);
    setAttribute(Qt::WA_StyledBackground, true);
    // The selectors match the object name set above, so renaming the object loses the gradient and
    // the white text. The labels are transparent to let the gradient show through them.
    setStyleSheet(QStringLiteral(
        "#Frm_AboutSelf { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1f4f8f, "
        "stop:0.6 #2f6fb5, stop:1 #5fa3d8); border: 1px solid #16365f; } "
        "#Frm_AboutSelf QLabel { color: white; background: transparent; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    auto* pictures = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Img_Logo"));
    logo->setPixmap(ShellPicture(QStringLiteral("logo"), QSize(200, 48)));
    auto* edition = new QLabel(this);
    edition->setObjectName(QStringLiteral("Img_Edition"));
    edition->setPixmap(ShellPicture(QStringLiteral("edition"), QSize(230, 30)));
    pictures->addWidget(logo);
    pictures->addStretch(1);
    pictures->addWidget(edition);
    layout->addLayout(pictures);
    layout->addSpacing(12);
    auto* thanks = new QLabel(QStringLiteral("感谢您对Kelvora的支持！"), this);
    QFont bold = thanks->font();
    bold.setBold(true);
    // Counts on a font sized in points: 9 becomes 11. For a font sized in pixels QFont::pointSize
    // gives -1, and the sum would be 1.
    bold.setPointSize(bold.pointSize() + 2);
    thanks->setFont(bold);
    layout->addWidget(thanks);
    layout->addWidget(new QLabel(QStringLiteral("我们将竭诚为您提供更多更好的服务！"), this));
    layout->addSpacing(8);
    const QString telephone = SupportTelephone();
    Lab_Telephone = new QLabel(QStringLiteral("服务电话：") + telephone, this);
    Lab_Telephone->setObjectName(QStringLiteral("Lab_Telephone"));
    // The label is created even without a number and only hidden, so the Lab_Telephone pointer is
    // valid either way.
    Lab_Telephone->setVisible(!telephone.isEmpty());
    layout->addWidget(Lab_Telephone);
    Lab_Web = new QLabel(QStringLiteral("网址：") + WebsiteUrl(), this);
    Lab_Web->setObjectName(QStringLiteral("Lab_Web"));
    layout->addWidget(Lab_Web);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    Label14 = new QLabel(QStringLiteral("版本：") + AppVersionText, this);
    Label14->setObjectName(QStringLiteral("Label14"));
    Btn_Close = new QPushButton(QStringLiteral("关闭"), this);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    connect(Btn_Close, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
    row->addWidget(Label14);
    row->addStretch(1);
    row->addWidget(Btn_Close);
    layout->addLayout(row);
}

void ShowAboutSelf()
{
    TFrm_AboutSelf about;
    RunModal(about);
}

// ---- first-use guide ---------------------------------------------------------------

TFrm_First::TFrm_First(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_First"));
    setWindowTitle(QStringLiteral("初次使用向导"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(DefaultFormFont());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Pages of the guide open in the window, web addresses in the desktop's
    // browser.
    WebBrowser1->setOpenLinks(false);
    // A relative link is resolved against the page on show: on locWWW/first.htm a link to
    // "next.htm" loads locWWW/next.htm, and "#top" stays on the page. A full file address passes
    // through resolved unchanged. With setOpenLinks off, a link moves the page only through this
    // handler.
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, Guarded([this](const QUrl& url) {
                if (url.isLocalFile() || url.isRelative())
                    WebBrowser1->setSource(WebBrowser1->source().resolved(url));
                else
                    messageSink().openUrl(url);
            }));
    layout->addWidget(WebBrowser1);
    const QString page = GuidePage();
    // False for a missing page and for a folder of that name; the window then shows the path it
    // looked for instead of staying blank.
    if (QFileInfo(page).isFile())
        WebBrowser1->setSource(QUrl::fromLocalFile(page));
    else
        WebBrowser1->setPlainText(QStringLiteral("未找到使用向导页面：") + page);
    resize(764, 670);
}

QString TFrm_First::GuidePage()
{
    return AppPaths::inHome(QStringLiteral("locWWW/first.htm"));
}

void ShowFirst()
{
    TFrm_First guide;
    RunModal(guide);
}

} // namespace kelvora
