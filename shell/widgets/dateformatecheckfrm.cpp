/*
 * Tests the date and time patterns in use and, when they are not accepted, shows a fixed-size
 * modal notice with a help link. CheckDateFormat builds the window, reads the patterns and either
 * hands the status straight back or fills Label1 and runs the window. Closing the notice and an
 * exception on the way both lead to the result "-1".
 */
#include "shell/widgets/dateformatecheckfrm.h"

#include "core/clock.h"
#include "core/dateformats.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"
#include "shell/startup.h"
#include "shell/widgets/pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <memory>

namespace kelvora {

QString DateFormatHelpAddress()
{
    return SetIni().readString(QStringLiteral("links"), QStringLiteral("dateformathelp"),
                               QStringLiteral("https://www.kelvora.com/help/dateformat.htm"));
}

TFrm_DateFormateCheck::TFrm_DateFormateCheck(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frm_DateFormateCheck"));
    setFixedSize(484, 171);
    setFont(DefaultFormFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 16, 48, 48);
    Image1->setPixmap(ShellPicture(QStringLiteral("warning"), QSize(48, 48)));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(76, 10, 396, 120);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    RzURLLabel1 = new QLabel(this);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    // The "#" target is only a placeholder: external opening is not switched on for the label, so
    // a click raises linkActivated and the handler supplies the address.
    RzURLLabel1->setText(QStringLiteral("<a href=\"#\">点击查看如何设置</a>"));
    RzURLLabel1->setTextFormat(Qt::RichText);
    RzURLLabel1->setCursor(Qt::PointingHandCursor);
    RzURLLabel1->setGeometry(76, 138, 200, 20);
    connect(RzURLLabel1, &QLabel::linkActivated, this,
            Guarded([this](const QString&) { RzURLLabel1Click(); }));

    RzButton1 = new QPushButton(QStringLiteral("关闭"), this);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    RzButton1->setGeometry(384, 134, 84, 26);
    connect(RzButton1, &QPushButton::clicked, this,
            Guarded(this, &TFrm_DateFormateCheck::RzButton1Click));

    FormCreate();
}

void TFrm_DateFormateCheck::FormCreate()
{
    setWindowTitle(ApplicationTitle());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred on the whole primary screen: at 1920x1080 with origin 0,0 the 484x171 window
        // goes to 718,454.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void TFrm_DateFormateCheck::RzButton1Click()
{
    // The caller ends the program after this window.
    reject();
}

void TFrm_DateFormateCheck::RzURLLabel1Click()
{
    messageSink().openUrl(QUrl(DateFormatHelpAddress()));
}

QString CheckDateFormat(const QString& status)
{
    // Declared outside the try block so that the handler can still show the text if the window
    // fails after it was composed.
    QString message;
    try {
        auto window = std::make_unique<TFrm_DateFormateCheck>();
        const DateFormats formats = ReadDateFormats();
        if (DateFormatsAccepted(formats))
            return status;
        message = DateFormatMessage(Clock::now(), formats);
        // The replacement works on a copy, so message keeps its CR LF pairs for the message box in
        // the handler.
        window->Label1->setText(
            QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        RunModal(*window);
    } catch (...) {
        ApplicationMessageBox(message, ApplicationTitle(), mb::Ok + mb::IconInformation);
    }
    // Reached after the window closes as well as after an exception; the dialog's own result plays
    // no part.
    return QStringLiteral("-1");
}

} // namespace kelvora
