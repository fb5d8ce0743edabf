#pragma once
// Test helpers: the demo search service on 127.0.0.1, serving on a thread of its own
// from a free port, and an address that refuses connections. Ad-hoc servers are the
// shared LocalServer (support/local_server.h).

#include "demo_server.h"
#include "support/gbk_text.h"
#include "support/local_server.h"

#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brambell::test {

// The demo service with its default key, on a free port.
class DemoServiceRunner {
  public:
    DemoServiceRunner() : m_server(config()) {
        m_port = m_server.bind();
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~DemoServiceRunner() {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] static std::string key() { return "brambell-demo"; }
    [[nodiscard]] const demo::DemoCatalogue& catalogue() const { return m_server.catalogue(); }

  private:
    static demo::DemoServiceConfig config() {
        demo::DemoServiceConfig c;
        c.port = 0;
#ifdef BRAMBELL_DEMO_MEDIA_DIR
        c.mediaDir = BRAMBELL_DEMO_MEDIA_DIR;
#endif
        return c;
    }
    demo::DemoServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

// An address where nothing listens: a port that was just bound and released.
inline std::string RefusingBase() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // never listened: connecting is refused
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

} // namespace brambell::test
