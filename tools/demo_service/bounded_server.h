#pragma once
// An httplib server that bounds what one client can make it hold. Each request's
// header block is read before httplib sees it, within a size cap and a deadline
// (httplib itself keeps any number of header lines, and waits for each byte
// afresh); a request that announces a body the service has no use for is refused
// unread; connections run on a pool that grows with them (growing_pool.h).

#include "connection_stream.h"

#include <functional>
#include <httplib.h>
#include <string>

namespace brambell::demo {

class BoundedServer final : public httplib::Server {
  public:
    // `log` receives one line per refused request; empty: refusals go unlogged.
    // Called from connection threads.
    using RefusalLog = std::function<void(const std::string&)>;
    BoundedServer(ConnectionLimits limits, RefusalLog log);

    // After a bind: lets more connections wait for accept than httplib's few,
    // so that a burst of them is not met with dropped handshakes (a retry costs
    // the client a second or more).
    void widenBacklog();

    // Any thread, before or during listen_after_bind(): closes the listening
    // socket, so that the accept loop ends at once or never begins. (httplib's
    // stop() does nothing until that loop has marked itself running.)
    void stopListening();

  private:
    // Runs on a connection thread: serves the connection's requests, then closes it.
    bool process_and_close_socket(socket_t sock) override;
    void refuse(ConnectionStream& stream, int status, const std::string& why);

    const ConnectionLimits m_limits;
    const RefusalLog m_log;
};

} // namespace brambell::demo
