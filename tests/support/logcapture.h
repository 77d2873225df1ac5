#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kelvora::test {

// Takes what the program writes to a logging category, instead of letting
// it reach standard error, for as long as it lives; other messages go on
// to the handler that was installed before.
class LogCapture
{
public:
    explicit LogCapture(const char* category = "kelvora.error");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const;
    // Everything written, one line after another.
    QString text() const { return lines().join(QLatin1Char('\n')); }
    void clear();

private:
    QtMessageHandler m_previous;
};

} // namespace kelvora::test
