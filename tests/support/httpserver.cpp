/*
 * Runs a minimal HTTP server on one background thread, which takes clients one after another. The
 * constructor binds and starts the thread; serve() reads a request head, stores it, calls the
 * responder and sends its answer. The stop flag and request count are atomic, and the stored head
 * is guarded by a mutex.
 */
#include "tests/support/httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace kelvora::test {

LoopbackHttpServer::LoopbackHttpServer(Responder respond) : m_respond(std::move(respond))
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back. If any call fails,
    // port() stays 0 and no thread starts.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // An idle thread sees the flag within about 50 ms. It is joined before the socket is closed,
    // so it never polls a closed descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray LoopbackHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

QByteArray LoopbackHttpServer::response(int status, const QByteArray& body,
                                        const QByteArray& reason)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::serve()
{
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            continue;
        QByteArray head;
        char buffer[4096];
        // Reading ends at the blank line, at 65536 bytes or more, after two silent seconds or when
        // the client closes. Body bytes that arrive along with the head stay in it.
        while (!head.contains("\r\n\r\n") && head.size() < 65536) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, n);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_last = head;
        }
        ++m_requests;
        // Runs on the server thread, so state the responder shares with the test needs its own
        // synchronisation.
        const QByteArray answer = m_respond(head);
        for (qsizetype sent = 0; sent < answer.size();) {
            // send() may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed
            // client into an error instead of a SIGPIPE.
            const ssize_t n = ::send(client, answer.constData() + sent, answer.size() - sent,
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

} // namespace kelvora::test
