/*
 * Serves scripted slow HTTP answers so tests can watch how a client copes with stalls. The
 * constructor binds the listener and learns its port before starting one serving thread. Only that
 * thread touches the sockets and the per-connection state. The test thread reads the atomic
 * counters, and the destructor sets the stop flag, waits for the thread to close every client
 * socket, then closes the listener.
 */
#pragma once
// An HTTP server on 127.0.0.1 that answers slowly but stays alive: after reading a
// request head it sends a 200 head promising `bodyBytes` bytes, then one byte every
// `interval`, then closes. With `bodyBytes` 0 it accepts and never answers at all.
// One thread serves every connection; it counts the connections it holds open, so a
// test can see whether its client hung up. Stopped (and every socket closed) when
// destroyed.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brambell::test {

class TricklingServer {
  public:
    TricklingServer(std::chrono::milliseconds interval, std::size_t bodyBytes, char fill = 'x')
        : m_interval(interval), m_bodyBytes(bodyBytes), m_fill(fill) {
        // The address is left with port 0, so the kernel picks a free port, which getsockname
        // reads back into m_port.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_listen, 64);
        // The thread starts only after the port is known and the socket listens, so url() is
        // usable as soon as the constructor returns.
        m_thread = std::thread([this] { serve(); });
    }
    ~TricklingServer() {
        // serve() checks this flag once per round, and each poll waits at most 10 ms, so join
        // returns within about one round.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Connections accepted so far, and those the client has not closed yet.
    [[nodiscard]] int accepted() const { return m_accepted; }
    [[nodiscard]] int open() const { return m_open; }

  private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        int fd;
        std::string request;
        bool answering = false;
        // Only body bytes are counted here, never the head.
        std::size_t sent = 0; // body bytes
        Clock::time_point next{};
    };

    void serve() {
        std::vector<Connection> connections;
        while (!m_stop) {
            // The poll set is rebuilt each round because connections come and go. Byte timing is
            // checked against the clock after poll, so delivery drifts by up to the 10 ms timeout.
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const auto& c : connections)
                fds.push_back({c.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 10);
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    connections.push_back(Connection{fd, {}});
                    ++m_accepted;
                }
            }
            const auto now = Clock::now();
            for (std::size_t i = 0; i < connections.size();) {
                Connection& c = connections[i];
                bool closed = false;
                char buffer[4096];
                // The socket is non-blocking, so this drains whatever has arrived until EAGAIN.
                // Appending stops once 65536 bytes are held, though a single recv may overshoot
                // that by up to 4095.
                for (;;) {
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        if (c.request.size() < 65536)
                            c.request.append(buffer, std::size_t(n));
                        continue;
                    }
                    // A return of 0 means the client closed. Any error other than EAGAIN or
                    // EWOULDBLOCK also drops the connection.
                    closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
                // The head goes out only once the blank line ending the request has arrived. With
                // bodyBytes 0 this branch never runs, so the connection stays silent.
                if (!closed && !c.answering && m_bodyBytes > 0 &&
                    c.request.find("\r\n\r\n") != std::string::npos) {
                    const std::string head =
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(m_bodyBytes) + "\r\nConnection: close\r\n\r\n";
                    closed = ::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL) < 0;
                    c.answering = true;
                    c.next = now + m_interval;
                }
                if (!closed && c.answering && now >= c.next) {
                    // Example: with bodyBytes 3 and interval 100 ms, the head goes at t and bytes
                    // at roughly t+100, t+200 and t+300. Sending the third byte makes sent equal
                    // 3, and the connection closes.
                    closed = ::send(c.fd, &m_fill, 1, MSG_NOSIGNAL) < 0 || ++c.sent == m_bodyBytes;
                    c.next = now + m_interval;
                }
                if (closed) {
                    ::close(c.fd);
                    // i is not advanced here, because erase shifts the next connection into slot
                    // i.
                    connections.erase(connections.begin() + long(i));
                } else {
                    ++i;
                }
            }
            // This count is updated once per round, so open() can lag a client's hang-up by one
            // round.
            m_open = int(connections.size());
        }
        for (const auto& c : connections)
            ::close(c.fd);
        m_open = 0;
    }

    std::chrono::milliseconds m_interval;
    std::size_t m_bodyBytes;
    char m_fill;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    std::thread m_thread;
};

} // namespace brambell::test
