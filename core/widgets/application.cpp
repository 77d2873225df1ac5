#include "core/widgets/application.h"

#include "core/messages.h"

#include <QMessageBox>
#include <QPushButton>

namespace kelvora {

KelvoraApplication::KelvoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KelvoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const FileLockedError&) {
        ShowMessageBox(QStringLiteral("文件被其他程序独占，请重新打开文件！"));
    } catch (...) {
        // Database errors and every other kind: nothing is shown.
    }
    return false;
}

namespace {

class WidgetMessageSink : public MessageSink
{
public:
    int messageBox(const QString& text, const QString& caption, int style) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setText(text);
        switch (style & mb::IconMask) {
        case mb::IconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case mb::IconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case mb::IconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case mb::IconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
        }
        struct Button
        {
            QMessageBox::StandardButton button;
            const char16_t* text;
            int id;
        };
        QList<Button> buttons;
        switch (style & mb::ButtonMask) {
        case mb::OkCancel:
            buttons = {{QMessageBox::Ok, u"确定", mb::IdOk},
                       {QMessageBox::Cancel, u"取消", mb::IdCancel}};
            break;
        case mb::YesNo:
            buttons = {{QMessageBox::Yes, u"是", mb::IdYes}, {QMessageBox::No, u"否", mb::IdNo}};
            break;
        case mb::YesNoCancel:
            buttons = {{QMessageBox::Yes, u"是", mb::IdYes},
                       {QMessageBox::No, u"否", mb::IdNo},
                       {QMessageBox::Cancel, u"取消", mb::IdCancel}};
            break;
        default:
            buttons = {{QMessageBox::Ok, u"确定", mb::IdOk}};
        }
        for (const Button& b : buttons)
            box.addButton(b.button)->setText(QString::fromUtf16(b.text));
        const int pressed = box.exec();
        for (const Button& b : buttons)
            if (pressed == b.button)
                return b.id;
        return (style & mb::ButtonMask) == mb::Ok ? mb::IdOk : mb::IdCancel;
    }
};

} // namespace

void InstallWidgetMessageSink()
{
    setMessageSink(std::make_shared<WidgetMessageSink>());
}

} // namespace kelvora
