#pragma once
// The demo search service: the request forms the client sends under "/api/"
// (search per platform, play and download addresses by quality, lyrics) and the
// generated audio under "/media/", with Content-Length and Range support.
// A request under "/api/" whose "shykey" is not the service key gets an empty 403.
// Every address an answer hands out is built from the configured host and the
// bound port, never from what the request says about the host.

#include "demo_catalogue.h"

#include <filesystem>
#include <memory>
#include <string>

namespace brambell::demo {

struct DemoServiceConfig {
    std::string host = "127.0.0.1";
    int port = 19731; // the client's built-in service address
    std::string key = "brambell-demo";
    std::filesystem::path mediaDir; // holds tone_*.mp3 / tone_*.flac; empty: no media
    bool verbose = false;           // refused requests are logged to stderr
};

class DemoServer {
  public:
    explicit DemoServer(DemoServiceConfig config);
    ~DemoServer();

    // Binds the socket; port 0 picks a free one. Returns the bound port, or -1.
    int bind();
    // Serves until stop(); call from the thread that owns the serving loop.
    void run();
    // Any thread.
    void stop();

    [[nodiscard]] const DemoCatalogue& catalogue() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brambell::demo
