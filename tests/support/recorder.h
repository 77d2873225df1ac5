#pragma once

#include "core/messages.h"

#include <QList>
#include <QString>

#include <deque>
#include <memory>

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

    void answer(int button) { m_answers.push_back(button); }
    const QList<Entry>& entries() const { return m_entries; }
    QStringList texts() const;
    void clear() { m_entries.clear(); }

private:
    QList<Entry> m_entries;
    std::deque<int> m_answers;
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
