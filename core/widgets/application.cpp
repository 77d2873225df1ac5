#include "core/widgets/application.h"

#include "core/dataset.h"
#include "core/dberror.h"
#include "core/errorlog.h"
#include "core/messages.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/widgets/baseform.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

namespace kelvora {

namespace {

// Turns a label's automatic text format into plain text before it is first
// shown (and measured).
class PlainTextLabels : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
            if (auto* label = qobject_cast<QLabel*>(watched))
                if (label->textFormat() == Qt::AutoText)
                    label->setTextFormat(Qt::PlainText);
        return false;
    }
};

// A date or time box takes a digit typed over a selection of more than one
// of its sections (Ctrl+A, or a value selected whole) as the start of a new
// value, as a text box would: the typing begins in its first section, and
// the box then moves on from section to section as it always does. Qt
// alone refuses the digit, since the separators would go with the
// selection.
class TypeOverDateTime : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* box = qobject_cast<QDateTimeEdit*>(watched);
        if (!box) {
            // The key may come to the box's own line edit first.
            auto* line = qobject_cast<QLineEdit*>(watched);
            box = line ? qobject_cast<QDateTimeEdit*>(line->parentWidget()) : nullptr;
        }
        if (!box || box->isReadOnly() || !box->isEnabled() || box->sectionCount() < 2)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.size() != 1 || !typed.front().isPrint() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QLineEdit* line = box->findChild<QLineEdit*>();
        if (!line || !line->hasSelectedText())
            return false;
        const QString selected = line->selectedText();
        const bool oneSection =
            std::all_of(selected.begin(), selected.end(), [](QChar c) { return c.isDigit(); });
        if (!typed.front().isDigit()) {
            // A separator typed after the section before it filled up: the
            // box has moved on to the section after that separator already,
            // and Qt would move once more.
            const int start = line->selectionStart();
            return oneSection && start > 0 && line->text().at(start - 1) == typed.front();
        }
        if (oneSection)
            return false; // one section: Qt replaces it as it should
        box->setCurrentSectionIndex(0);
        box->setSelectedSection(box->sectionAt(0));
        return false;
    }
};

// The words of Qt's file dialogs that its shipped Chinese translation
// leaves in English: the kinds of entries a file list names.
class FileKindWords : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!context || !sourceText || qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> words = {
            {"Folder", QStringLiteral("文件夹")},   {"File", QStringLiteral("文件")},
            {"%1 File", QStringLiteral("%1 文件")}, {"Drive", QStringLiteral("驱动器")},
            {"Computer", QStringLiteral("计算机")}, {"Trashcan", QStringLiteral("回收站")},
            {"Network", QStringLiteral("网络")},    {"Desktop", QStringLiteral("桌面")},
            {"Unknown", QStringLiteral("未知")}};
        return words.value(QByteArray(sourceText));
    }
};

} // namespace

QLocale ProgramLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // Qt's file list writes sizes and dates in the session's locale; they
    // are written in the program's own here.
    if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files) {
            const QModelIndex source = mapToSource(index);
            const QFileInfo info = files->fileInfo(source);
            if (index.column() == 1)
                return info.isDir() ? QString()
                                    : ProgramLocale().formattedDataSize(
                                          info.size(), 1, QLocale::DataSizeTraditionalFormat);
            return ProgramLocale().toString(info.lastModified(),
                                            QStringLiteral("yyyy-MM-dd HH:mm"));
        }
    }
    return QIdentityProxyModel::data(index, role);
}

void InstallDateTimeTypingOver(QCoreApplication* application)
{
    const QString name = QStringLiteral("kelvoraDateTimeTypingOver");
    if (!application || application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TypeOverDateTime(application);
    filter->setObjectName(name);
    application->installEventFilter(filter);
}

void InstallPlainTextLabels(QCoreApplication* application)
{
    const QString name = QStringLiteral("kelvoraPlainTextLabels");
    if (!application || application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new PlainTextLabels(application);
    filter->setObjectName(name);
    application->installEventFilter(filter);
}

KelvoraApplication::KelvoraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    UseOwnWindowCaptions();
    InstallPlainTextLabels(this);
    InstallDateTimeTypingOver(this);
    // Qt's own dialogs (file choice, colours, printing) and standard
    // buttons speak Chinese, as the rest of the program, whatever the
    // session's language: Qt's translations from qt6-translations-l10n.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    else
        delete translator;
    installTranslator(new FileKindWords(this));
    // Dates, month and day names and the kinds of files (the MIME comments)
    // in Qt's own widgets and dialogs follow the program's locale too.
    QLocale::setDefault(ProgramLocale());
}

bool KelvoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // A handler let it escape: it has unwound through Qt's dispatch
        // already. The operator must not take the command for done.
        ReportCurrentException(
            QStringLiteral("escaped its event handler (") +
            QString::fromLatin1(receiver ? receiver->metaObject()->className() : "no receiver") +
            QLatin1Char(')'));
    }
    return false;
}

namespace {

// The stop of the command whose signal is being delivered; the number tells
// one stop from the next, so a late clean-up ends only its own.
bool g_commandStopped = false;
quint64 g_commandStop = 0;

} // namespace

void StopCommand()
{
    g_commandStopped = true;
    const quint64 stop = ++g_commandStop;
    QTimer::singleShot(0, qApp, [stop] {
        if (g_commandStop == stop)
            g_commandStopped = false;
    });
}

void EndCommandStop()
{
    g_commandStopped = false;
}

bool CommandStopped()
{
    return g_commandStopped;
}

QString OperationFailedText()
{
    return QStringLiteral("操作失败，请重新启动软件后重试！");
}

void ReportCurrentException(const QString& context)
{
    try {
        throw;
    } catch (const FileLockedError& e) {
        LogError(context, e);
        ShowMessageBox(QStringLiteral("文件被其他程序独占，请重新打开文件！"));
    } catch (const DbError& e) {
        // Logged by the error mapping, with what the operator reads.
        if (!TranslateDBError(e))
            ShowMessageBox(QStringLiteral("数据库操作失败，请重新启动软件后重试！"));
    } catch (const DataSetError& e) {
        // A value the dataset refused: its text names the field.
        ShowMessageBox(e.text());
    } catch (const SaveRefused& e) {
        ShowMessageBox(e.text());
    } catch (const std::exception& e) {
        LogError(context, e);
        ShowMessageBox(OperationFailedText());
    } catch (...) {
        LogUnknownError(context);
        ShowMessageBox(OperationFailedText());
    }
}

int MessageBoxTitleWidth(const QString& caption)
{
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.25);
    else
        font.setPixelSize(font.pixelSize() * 5 / 4);
    // The window's icon on the left, minimise, maximise and close on the
    // right, and the frame's margins.
    constexpr int Decoration = 170;
    return QFontMetrics(font).horizontalAdvance(caption) + Decoration;
}

namespace {

class WidgetMessageSink : public MessageSink
{
public:
    int messageBox(const QString& text, const QString& caption, int style) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setTextFormat(Qt::PlainText);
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
        // The box sizes itself to its layout's minimum when shown: a strut
        // across the layout keeps the title whole.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(MessageBoxTitleWidth(caption), 0, QSizePolicy::Fixed,
                                          QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        const int pressed = box.exec();
        for (const Button& b : buttons)
            if (pressed == b.button)
                return b.id;
        return (style & mb::ButtonMask) == mb::Ok ? mb::IdOk : mb::IdCancel;
    }

    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultText) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                                   QLineEdit::Normal, defaultText, &ok);
        if (!ok)
            return std::nullopt;
        return text;
    }

    QString saveFileName(const QString& caption, const QString& startPath, const QString& filter,
                         QString* selectedFilter) override
    {
        QFileDialog dialog(QApplication::activeWindow(), caption, startPath, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        return runFileDialog(dialog, selectedFilter);
    }

    QString openFileName(const QString& caption, const QString& startPath,
                         const QString& filter) override
    {
        QFileDialog dialog(QApplication::activeWindow(), caption, startPath, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return runFileDialog(dialog, nullptr);
    }

    QString existingDirectory(const QString& caption, const QString& startPath) override
    {
        QFileDialog dialog(QApplication::activeWindow(), caption, startPath);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return runFileDialog(dialog, nullptr);
    }

    // Qt's own file dialog in the program's language: its words from the
    // translations, its sizes and dates through FileListModel.
    static QString runFileDialog(QFileDialog& dialog, QString* selectedFilter)
    {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLocale(ProgramLocale());
        dialog.setProxyModel(new FileListModel(&dialog));
        if (selectedFilter && !selectedFilter->isEmpty())
            dialog.selectNameFilter(*selectedFilter);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        if (selectedFilter)
            *selectedFilter = dialog.selectedNameFilter();
        return dialog.selectedFiles().first();
    }

    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

void InstallWidgetMessageSink()
{
    setMessageSink(std::make_shared<WidgetMessageSink>());
}

} // namespace kelvora
