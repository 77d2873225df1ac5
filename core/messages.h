#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kelvora {

// Button and icon flags of a message box, with the values the system's
// callers pass; the result is the identifier of the pressed button.
namespace mb {
constexpr int Ok = 0;
constexpr int OkCancel = 1;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int IconError = 16;
constexpr int IconQuestion = 32;
constexpr int IconWarning = 48;
constexpr int IconInformation = 64;
constexpr int ButtonMask = 0x0F;
constexpr int IconMask = 0xF0;

constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr int IdYes = 6;
constexpr int IdNo = 7;
} // namespace mb

// Everything the program says to the operator in a modal box goes through
// one sink. The desktop program installs one that shows real boxes, the
// daemon one that writes to standard error, tests one that records.
//
// The same sink asks the operator for a line of text, a file or a folder,
// and opens files and addresses with the desktop's programs. Without a
// window system every question is answered "cancelled".
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    // Shows text under caption with the style (buttons + icon); returns the button.
    virtual int messageBox(const QString& text, const QString& caption, int style) = 0;
    // A line of text; nothing when cancelled.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultText);
    // A file to write or to read, a folder; empty when cancelled. The
    // filter is Qt's ("Excel 文件 (*.xls);;文本文件 (*.txt)"); selectedFilter,
    // when given, receives the filter the operator chose.
    virtual QString saveFileName(const QString& caption, const QString& startPath,
                                 const QString& filter, QString* selectedFilter = nullptr);
    virtual QString openFileName(const QString& caption, const QString& startPath,
                                 const QString& filter);
    virtual QString existingDirectory(const QString& caption, const QString& startPath);
    // Opens a file or an address with the desktop's program for it.
    virtual bool openUrl(const QUrl& url);
};

// Replaces the process's sink; returns the previous one.
std::shared_ptr<MessageSink> setMessageSink(std::shared_ptr<MessageSink> sink);
MessageSink& messageSink();

// The one call through which most messages are shown: information icon, or
// the stop icon when error is true, added to the button flags.
int ShowMessageBox(const QString& text, const QString& caption = QStringLiteral("系统提示"),
                   bool error = false, int extraFlags = 0);

// A box with a style of its own (questions, other captions).
int ApplicationMessageBox(const QString& text, const QString& caption, int style);

// A question with OK and Cancel; true when OK was pressed.
bool AskOkCancel(const QString& text, const QString& caption = QStringLiteral("系统提示"));

// The window-creation failure texts of lists and of editors.
QString ListCreateFailedText(const QString& caption);
QString EditorCreateFailedText(const QString& caption);

} // namespace kelvora
