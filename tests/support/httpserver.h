#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvora::test {

// A small HTTP server on a loopback port, answering on a thread of its own
// (the code under test blocks while it waits for the answer). Each request
// is answered by respond, which gets the request's head and returns the
// whole response; the connection is closed after it.
class LoopbackHttpServer
{
public:
    using Responder = std::function<QByteArray(const QByteArray& requestHead)>;
    explicit LoopbackHttpServer(Responder respond);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    int requests() const { return m_requests; }
    // The head of the last request ("GET /path HTTP/1.1" and its headers).
    QByteArray lastRequest() const;

    // A complete response with the status line and the body.
    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& reason = "OK");

private:
    void serve();

    Responder m_respond;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    QByteArray m_last;
    std::thread m_thread;
};

} // namespace kelvora::test
