#pragma once

#include <QApplication>
#include <QIdentityProxyModel>
#include <QLocale>

#include <stdexcept>

namespace kelvora {

// Raised where a file the program needs is held by another program.
class FileLockedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The desktop program's application object. Its event filter is the
// application-wide exception handler: an exception escaping an event handler
// is reported only when it means a locked file, and the program goes on.
// It loads Qt's Chinese translations for Qt's own dialogs and buttons (and
// the few words of the file list they leave in English) and makes the
// program's locale (ProgramLocale) the default one.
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

// Shows message boxes as real modal boxes. Their text is plain text: what
// a message says may come from the database or the operator.
void InstallWidgetMessageSink();

// Every label of the application (QLabel and its kinds: tool tips, the
// labels inside Qt's dialogs) whose text format was left at Qt::AutoText
// shows its text as plain text, so that a stored or typed text such as
// "<h1>…" is never rendered as markup. Labels meant to hold links or
// markup set Qt::RichText themselves. The application object installs it.
void InstallPlainTextLabels(QCoreApplication* application);

} // namespace kelvora
