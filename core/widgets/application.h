#pragma once

#include <QApplication>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QString>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kelvora {

// Raised where a file the program needs is held by another program.
class FileLockedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The desktop program's application object. Its notify is the last net for
// an exception that escaped an event handler or slot (each handler that
// runs database work answers its own through RunGuarded/Guarded, below):
// it is answered as ReportCurrentException answers it, and the program
// goes on. It loads Qt's Chinese translations for Qt's own dialogs and
// buttons (and the few words of the file list they leave in English) and
// makes the program's locale (ProgramLocale) the default one.
class KelvoraApplication : public QApplication
{
    Q_OBJECT
public:
    KelvoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's locale: Chinese (China), whatever the session's language.
QLocale ProgramLocale();

// The file list of the program's file dialogs: Qt's own list with its
// sizes and modification dates written in the program's locale (Qt writes
// them in the session's).
class FileListModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

// The text for a failure of no kind the program knows.
QString OperationFailedText();

// Answers the exception being handled; call it only inside a catch block.
// The operator reads it in the system's words: a database error through
// the error mapping, else "数据库操作失败，请重新启动软件后重试！"; a value the
// dataset refused and a save the rules refused in their own text; a
// locked file as such; any other exception OperationFailedText(). What
// the operator reads in a fixed text goes in full to the log, with the
// context (which slot ran).
void ReportCurrentException(const QString& context);

// Runs the work of a slot or event handler at its own boundary: an
// exception is answered by ReportCurrentException and goes no further, so
// none unwinds through Qt's event dispatch. Returns whether the work ran
// through.
template <class Work> bool RunGuarded(Work&& work, const QString& context = QStringLiteral("slot"))
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        ReportCurrentException(context);
        return false;
    }
}

// A command the operator stopped before it ran: the first slot of the
// signal that starts it (a list's pending grid row kept, say) calls
// StopCommand, and the later slots of that signal that Guarded wraps pass
// it by. EndCommandStop, from a slot connected after the command's own,
// ends the stop with the signal's delivery; the next turn of the event loop
// ends it in any case.
void StopCommand();
void EndCommandStop();
bool CommandStopped();

// A slot that runs the callable inside RunGuarded, for connect():
//   connect(button, &QToolButton::clicked, this, Guarded([this] { Save(); }));
//   connect(action, &QAction::triggered, this, Guarded(this, &TFrm_X::bbAddClick));
// The callable takes the signal's arguments or none.
template <class F> auto Guarded(F slot, QString context = QStringLiteral("slot"))
{
    return [slot = std::move(slot), context = std::move(context)](auto&&... args) mutable -> void {
        if (CommandStopped())
            return;
        RunGuarded(
            [&] {
                if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                    std::invoke(slot, std::forward<decltype(args)>(args)...);
                else
                    std::invoke(slot);
            },
            context);
    };
}

template <class Object, class T, class R, class... A>
auto Guarded(Object* object, R (T::*method)(A...), QString context = QStringLiteral("slot"))
{
    T* target = object;
    return Guarded([target, method](A... a) { (target->*method)(std::forward<A>(a)...); },
                   std::move(context));
}

// Shows message boxes as real modal boxes. Their text is plain text: what
// a message says may come from the database or the operator.
void InstallWidgetMessageSink();
// The width a message box needs for its title: the caption in the larger,
// bold font window managers draw titles in, and room for the window's icon
// and its buttons. The real boxes are never narrower, so a short text
// ("设置成功") never squeezes the title to "系…".
int MessageBoxTitleWidth(const QString& caption);

// Every label of the application (QLabel and its kinds: tool tips, the
// labels inside Qt's dialogs) whose text format was left at Qt::AutoText
// shows its text as plain text, so that a stored or typed text such as
// "<h1>…" is never rendered as markup. Labels meant to hold links or
// markup set Qt::RichText themselves. The application object installs it.
void InstallPlainTextLabels(QCoreApplication* application);

// Every date and time box of the application (QDateTimeEdit and its kinds)
// takes digits typed over a value selected whole (Ctrl+A) as a new value
// typed from its first section on, as a clerk types a date into a text
// box. The application object installs it.
void InstallDateTimeTypingOver(QCoreApplication* application);

} // namespace kelvora
