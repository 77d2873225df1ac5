/*
 * Keeps messages of one chosen category in a list and passes the rest to the handler installed
 * before. Category, lines and previous handler are globals because Qt takes a plain function as
 * handler, so one capture at a time can be in use.
 */
#include "tests/support/logcapture.h"

#include <QByteArray>

#include <cstring>

namespace kelvora::test {

namespace {

QByteArray g_category;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && g_category == context.category) {
        g_lines << message;
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

LogCapture::LogCapture(const char* category)
{
    g_category = category;
    g_lines.clear();
    m_previous = qInstallMessageHandler(&capture);
    g_previous = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
    g_category.clear();
}

const QStringList& LogCapture::lines() const
{
    return g_lines;
}

void LogCapture::clear()
{
    g_lines.clear();
}

} // namespace kelvora::test
