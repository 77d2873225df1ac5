#pragma once

#include <QString>

#include <stdexcept>

namespace kelvora {

// A save that the rules refuse, with the text the operator reads: another
// operator moved the instrument on or deleted a row this save meant. The
// save's savepoint undoes what it wrote; the window shows the text alone
// and keeps the entry, so the operator can refresh and try again.
class SaveRefused : public std::runtime_error
{
public:
    explicit SaveRefused(const QString& text) : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace kelvora
