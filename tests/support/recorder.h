#pragma once

#include "core/messages.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kelvora::test {

// Records every message box instead of showing it, and answers from a
// script (OK, or Yes, when the script is empty).
class MessageRecorder : public MessageSink
{
public:
    struct Entry
    {
        QString text;
        QString caption;
        int style;
    };

    int messageBox(const QString& text, const QString& caption, int style) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultText) override;
    QString saveFileName(const QString& caption, const QString& startPath, const QString& filter,
                         QString* selectedFilter) override;
    QString openFileName(const QString& caption, const QString& startPath,
                         const QString& filter) override;
    QString existingDirectory(const QString& caption, const QString& startPath) override;
    bool openUrl(const QUrl& url) override;

    // The next message box answers with this button.
    void answer(int button) { m_answers.push_back({button, {}}); }
    // The next message box runs meanwhile while it is open (another
    // operator's work on a second connection), then answers with the button.
    void answer(int button, std::function<void()> meanwhile)
    {
        m_answers.push_back({button, std::move(meanwhile)});
    }
    // The next input box or file or folder question answers with this text
    // (nothing: cancelled). For a save question the chosen filter may be given.
    void answerText(std::optional<QString> text, QString selectedFilter = {})
    {
        m_texts.push_back({std::move(text), std::move(selectedFilter)});
    }
    // The questions asked (caption, prompt or start path), in order.
    const QStringList& questions() const { return m_questions; }
    const QList<QUrl>& openedUrls() const { return m_opened; }
    const QList<Entry>& entries() const { return m_entries; }
    QStringList texts() const;
    void clear() { m_entries.clear(); }

private:
    std::optional<QString> nextText(QString* selectedFilter = nullptr);

    QList<Entry> m_entries;
    std::deque<std::pair<int, std::function<void()>>> m_answers;
    std::deque<std::pair<std::optional<QString>, QString>> m_texts;
    QStringList m_questions;
    QList<QUrl> m_opened;
};

// Installs a recorder for the lifetime of this object.
class ScopedMessageRecorder
{
public:
    ScopedMessageRecorder();
    ~ScopedMessageRecorder();
    MessageRecorder& operator*() { return *m_recorder; }
    MessageRecorder* operator->() { return m_recorder.get(); }

private:
    std::shared_ptr<MessageRecorder> m_recorder;
    std::shared_ptr<MessageSink> m_previous;
};

} // namespace kelvora::test
