#pragma once

#include "tests/support/FreeLoopbackPort.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace zr::test::sync {

// A TCP relay on 127.0.0.1 in front of a server on another local port. Once
// armed, the first upload it relays is held: part of it reaches the server,
// the rest never does, and `held()` turns true, so that the test can kill the
// client in the middle of an upload the server has begun to receive. Over
// plain HTTP the upload is the first PUT request (its request line, headers
// and half the body that came with them pass); over TLS, which the relay
// cannot read, it is the first read of the client's of at least
// `largeBurst` bytes (half of it passes): requests without a body are far
// smaller, so only a body sends that much at once. Every connection is
// relayed on a thread of its own; all stop with the relay.
class HoldingRelay {
public:
    enum class Spotting { PutRequest, LargeBurst };
    static constexpr qsizetype largeBurst = 2048;

    explicit HoldingRelay(quint16 serverPort, Spotting spotting = Spotting::PutRequest)
        : m_serverPort(serverPort), m_spotting(spotting)
    { }
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    ~HoldingRelay()
    {
        m_stopping = true;
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& each : m_connections)
            each.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool start()
    {
        for (int attempt = 0; attempt < 5 && m_listener < 0; ++attempt) {
            m_port = freeLoopbackPort();
            const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
            const int yes = 1;
            ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            const sockaddr_in address = loopback(m_port);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
                && ::listen(listener, 64) == 0)
                m_listener = listener;
            else
                ::close(listener);
        }
        if (m_listener < 0)
            return false;
        m_acceptor = std::thread([this] { acceptLoop(); });
        return true;
    }

    quint16 port() const { return m_port; }
    // The next PUT is held; clears what an earlier one left.
    void arm()
    {
        m_held = false;
        m_armed = true;
    }
    void disarm() { m_armed = false; }
    bool held() const { return m_held; }
    int heldCount() const { return m_heldCount; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd waiting {m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { relay(client); });
        }
    }

    // How many bytes at the end of `bytes` are the beginning of "PUT /".
    static qsizetype startOfPutAtEnd(const QByteArray& bytes)
    {
        static const QByteArray put("PUT /");
        for (qsizetype length = std::min<qsizetype>(put.size() - 1, bytes.size()); length > 0; --length)
            if (bytes.endsWith(put.left(length)))
                return length;
        return 0;
    }

    static bool sendAll(int socket, const char* bytes, qsizetype size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, bytes, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= sent;
        }
        return true;
    }

    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        // What the client sent since the last request line that could hold
        // "PUT /", for a request split over reads.
        QByteArray pending;
        bool holding = false;
        char buffer[65536];
        while (!m_stopping) {
            pollfd sockets[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(sockets, 2, 100) <= 0)
                continue;
            if (sockets[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(server, buffer, sizeof(buffer), 0);
                if (got <= 0 || !sendAll(client, buffer, got))
                    break;
            }
            if (sockets[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                if (holding)
                    continue;
                if (!m_armed) {
                    if (!sendAll(server, pending.constData(), pending.size()) || !sendAll(server, buffer, got))
                        break;
                    pending.clear();
                    continue;
                }
                if (m_spotting == Spotting::LargeBurst) {
                    bool expected = got >= largeBurst;
                    const bool claimed = expected && m_armed.compare_exchange_strong(expected, false);
                    if (!sendAll(server, buffer, claimed ? got / 2 : got))
                        break;
                    if (claimed) {
                        holding = true;
                        ++m_heldCount;
                        m_held = true;
                    }
                    continue;
                }
                pending.append(buffer, got);
                const qsizetype put = pending.indexOf("PUT /");
                const qsizetype headersEnd = put < 0 ? -1 : pending.indexOf("\r\n\r\n", put);
                if (headersEnd < 0) {
                    // Everything but what may begin "PUT /" with the next read:
                    // a server must not wait for bytes the relay keeps.
                    const qsizetype keep = put >= 0 ? pending.size() - put : startOfPutAtEnd(pending);
                    if (!sendAll(server, pending.constData(), pending.size() - keep))
                        break;
                    pending = pending.right(keep);
                    continue;
                }
                // The headers and half of the body that came with them, when
                // this connection is the one to hold; else all of it.
                bool expected = true;
                const bool claimed = m_armed.compare_exchange_strong(expected, false);
                const qsizetype bodyStart = headersEnd + 4;
                const qsizetype cut = claimed ? bodyStart + (pending.size() - bodyStart) / 2 : pending.size();
                if (!sendAll(server, pending.constData(), cut))
                    break;
                pending.clear();
                if (claimed) {
                    holding = true;
                    ++m_heldCount;
                    m_held = true;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    const quint16 m_serverPort;
    const Spotting m_spotting;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_held{false};
    std::atomic<int> m_heldCount{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_connections;
};

} // namespace zr::test::sync
