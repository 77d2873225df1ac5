/*
 * Routes message boxes through one process-wide sink, which starts as a fallback printing to
 * standard error. The helpers compose a style number, fetch the current sink and hand back its
 * button identifier; the sink pointer is swapped and read under one mutex. A sink must implement
 * messageBox, while the other requests default to a cancelled or failed answer.
 */
#include "core/messages.h"

#include <QTextStream>

#include <mutex>

namespace kelvora {

std::optional<QString> MessageSink::inputBox(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

QString MessageSink::saveFileName(const QString&, const QString&, const QString&, QString*)
{
    return {};
}

QString MessageSink::openFileName(const QString&, const QString&, const QString&)
{
    return {};
}

QString MessageSink::existingDirectory(const QString&, const QString&)
{
    return {};
}

bool MessageSink::openUrl(const QUrl&)
{
    return false;
}

namespace {

// Without a window system the box is written to standard error and the
// first button counts as pressed.
class StderrSink : public MessageSink
{
public:
    int messageBox(const QString& text, const QString& caption, int style) override
    {
        QTextStream err(stderr);
        err << caption << ": " << text << Qt::endl;
        // Drops the icon bits before comparing: style 36 (IconQuestion + YesNo) leaves 4 and
        // answers IdYes, while 33 leaves OkCancel and answers IdOk, so AskOkCancel is true with
        // this sink.
        const int buttons = style & mb::ButtonMask;
        return buttons == mb::YesNo || buttons == mb::YesNoCancel ? mb::IdYes : mb::IdOk;
    }
};

std::mutex g_mutex;
std::shared_ptr<MessageSink>& current()
{
    static std::shared_ptr<MessageSink> sink = std::make_shared<StderrSink>();
    return sink;
}

} // namespace

std::shared_ptr<MessageSink> setMessageSink(std::shared_ptr<MessageSink> sink)
{
    std::lock_guard lock(g_mutex);
    auto previous = current();
    // A null argument brings back the standard-error sink, so the pointer that messageSink()
    // dereferences is never null.
    current() = sink ? std::move(sink) : std::make_shared<StderrSink>();
    return previous;
}

MessageSink& messageSink()
{
    std::lock_guard lock(g_mutex);
    return *current();
}

int ShowMessageBox(const QString& text, const QString& caption, bool error, int extraFlags)
{
    const int icon = error ? mb::IconError : mb::IconInformation;
    // The sum acts like combined bits only while extraFlags holds button values: 64 + 4 gives 68,
    // but 16 + 32 would read as IconWarning.
    return messageSink().messageBox(text, caption, icon + extraFlags);
}

int ApplicationMessageBox(const QString& text, const QString& caption, int style)
{
    return messageSink().messageBox(text, caption, style);
}

bool AskOkCancel(const QString& text, const QString& caption)
{
    return ApplicationMessageBox(text, caption, mb::OkCancel + mb::IconQuestion) == mb::IdOk;
}

QString ListCreateFailedText(const QString& caption)
{
    return caption + QStringLiteral("创建失败，请重新启动软件后重试。");
}

QString EditorCreateFailedText(const QString& caption)
{
    return caption + QStringLiteral("创建失败，请重启软件后再试！");
}

} // namespace kelvora
