/*
 * Stands in for the user when the program opens a dialog: it notes the question and takes the next
 * scripted answer. Message boxes have a queue of their own, while input, file and folder questions
 * share another, so a test must queue texts in the order the questions will come. When the text
 * queue is empty, the question counts as cancelled.
 */
#include "tests/support/recorder.h"

namespace kelvora::test {

int MessageRecorder::messageBox(const QString& text, const QString& caption, int style)
{
    m_entries.push_back({text, caption, style});
    if (!m_answers.empty()) {
        // The answer leaves the queue before its callback runs, so a message box opened by the
        // callback takes the next answer, not this one again.
        auto [answer, meanwhile] = std::move(m_answers.front());
        m_answers.pop_front();
        if (meanwhile)
            meanwhile();
        return answer;
    }
    const int buttons = style & mb::ButtonMask;
    return buttons == mb::YesNo || buttons == mb::YesNoCancel ? mb::IdYes : mb::IdOk;
}

std::optional<QString> MessageRecorder::nextText(QString* selectedFilter)
{
    if (m_texts.empty())
        return std::nullopt;
    auto [text, filter] = m_texts.front();
    m_texts.pop_front();
    // Without a scripted filter the caller's own value stays.
    if (selectedFilter && !filter.isEmpty())
        *selectedFilter = filter;
    return text;
}

std::optional<QString> MessageRecorder::inputBox(const QString& caption, const QString& prompt,
                                                 const QString&)
{
    m_questions << caption + QLatin1Char('|') + prompt;
    return nextText();
}

QString MessageRecorder::saveFileName(const QString& caption, const QString& startPath,
                                      const QString&, QString* selectedFilter)
{
    m_questions << caption + QLatin1Char('|') + startPath;
    return nextText(selectedFilter).value_or(QString());
}

QString MessageRecorder::openFileName(const QString& caption, const QString& startPath,
                                      const QString&)
{
    m_questions << caption + QLatin1Char('|') + startPath;
    return nextText().value_or(QString());
}

QString MessageRecorder::existingDirectory(const QString& caption, const QString& startPath)
{
    m_questions << caption + QLatin1Char('|') + startPath;
    return nextText().value_or(QString());
}

bool MessageRecorder::openUrl(const QUrl& url)
{
    m_opened << url;
    return true;
}

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        out << e.text;
    return out;
}

// m_recorder must stay declared before m_previous, since members are built in that order and
// setMessageSink needs the finished recorder.
ScopedMessageRecorder::ScopedMessageRecorder()
    : m_recorder(std::make_shared<MessageRecorder>()), m_previous(setMessageSink(m_recorder))
{
}

ScopedMessageRecorder::~ScopedMessageRecorder()
{
    setMessageSink(m_previous);
}

} // namespace kelvora::test
