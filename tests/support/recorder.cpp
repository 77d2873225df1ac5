#include "tests/support/recorder.h"

namespace kelvora::test {

int MessageRecorder::messageBox(const QString& text, const QString& caption, int style)
{
    m_entries.push_back({text, caption, style});
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    const int buttons = style & mb::ButtonMask;
    return buttons == mb::YesNo || buttons == mb::YesNoCancel ? mb::IdYes : mb::IdOk;
}

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        out << e.text;
    return out;
}

ScopedMessageRecorder::ScopedMessageRecorder()
    : m_recorder(std::make_shared<MessageRecorder>()), m_previous(setMessageSink(m_recorder))
{
}

ScopedMessageRecorder::~ScopedMessageRecorder()
{
    setMessageSink(m_previous);
}

} // namespace kelvora::test
