#pragma once
// The demo information server: answers the 8-byte update-log request with a GBK
// update log and closes the connection. Single-threaded over poll(2), with
// non-blocking sockets: no one client can hold up the others.

#include "runtime/text.h"

#include <atomic>
#include <chrono>
#include <string>

namespace brambell {

struct UpdateLogServerOptions {
    std::string host = "127.0.0.1";
    int port = 19730;                           // 0 picks a free port
    Text log;                                   // GBK answer
    std::chrono::milliseconds idleLimit{5000};  // a client that has not sent its request by then is dropped
    std::chrono::milliseconds sendLimit{10000}; // one that has not taken the whole log by then, likewise
    bool verbose = false;                       // log to stderr when out of descriptors
};

// The built-in update log, GBK.
[[nodiscard]] Text DefaultUpdateLog();

class UpdateLogServer {
  public:
    explicit UpdateLogServer(UpdateLogServerOptions options);
    ~UpdateLogServer();
    UpdateLogServer(const UpdateLogServer&) = delete;
    UpdateLogServer& operator=(const UpdateLogServer&) = delete;

    // Binds and listens; returns the bound port, or 0 on failure.
    int listen();
    // Serves until `stop` becomes true (checked at least every 200 ms).
    void serve(const std::atomic<bool>& stop);

  private:
    UpdateLogServerOptions m_options;
    int m_listener = -1;
};

} // namespace brambell
