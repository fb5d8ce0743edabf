#pragma once
// A cpp-httplib server for tests on a free port of 127.0.0.1, and the loopback
// helpers the test servers share.

// cpp-httplib comes as Debian's compiled library; its pkg-config flags turn on TLS.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <httplib.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brambell::test {

inline std::string localUrl(int port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// A socket bound to a free port of 127.0.0.1 (not yet listening); the port is
// written to `port`.
inline int bindLoopback(int& port, bool reuseAddress = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reuseAddress) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A port that was free a moment ago (for programs that take a port number).
inline int freePort() {
    int port = 0;
    ::close(bindLoopback(port));
    return port;
}

inline bool canConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A cpp-httplib server (plain, or TLS with ServerType httplib::SSLServer) on a free
// port, serving on its own thread from start() until stop() or destruction. Routes
// are set on `server` before start(), which returns once the server accepts.
template <typename ServerType = httplib::Server> class BasicLocalServer {
  public:
    // The server itself; `server()` names the same object, for tests written either way.
    struct Server : ServerType {
        using ServerType::ServerType;
        ServerType& operator()() { return *this; }
    };

    template <typename... Args>
    explicit BasicLocalServer(Args&&... args) : server(std::forward<Args>(args)...) {}
    ~BasicLocalServer() { stop(); }
    BasicLocalServer(const BasicLocalServer&) = delete;
    BasicLocalServer& operator=(const BasicLocalServer&) = delete;

    void start() {
        m_port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops accepting and waits for the running handlers to end.
    void stop() {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/") const { return localUrl(m_port, path); }
    // The address without a trailing slash, as a service base address.
    [[nodiscard]] std::string base() const { return localUrl(m_port, ""); }

    Server server;

  private:
    std::thread m_thread;
    int m_port = 0;
};
using LocalServer = BasicLocalServer<httplib::Server>;

} // namespace brambell::test
