// brambell-demo-service --port N --key K [--media DIR] [--host H] [--verbose]
// Serves the demo catalogue until SIGINT or SIGTERM. With --verbose, every refused
// request is logged to stderr.
#include "demo_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Set by the signal handler and by main, read by the watcher thread: an atomic, as
// a volatile sig_atomic_t is safe only within one thread.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

void onSignal(int) {
    g_stopRequested.store(true);
}

std::filesystem::path exeDir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : p.parent_path();
}

int usage() {
    std::fprintf(stderr,
                 "usage: brambell-demo-service [--port N] [--key K] [--media DIR] [--host H] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    brambell::demo::DemoServiceConfig config;
    config.mediaDir = exeDir() / "demo_media";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            config.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            config.port = std::atoi(value.c_str());
        else if (arg == "--key")
            config.key = value;
        else if (arg == "--media")
            config.mediaDir = value;
        else if (arg == "--host")
            config.host = value;
        else
            return usage();
    }
    if (!std::filesystem::is_directory(config.mediaDir))
        std::fprintf(stderr, "brambell-demo-service: media folder %s not found; audio addresses will 404\n",
                     config.mediaDir.c_str());

    brambell::demo::DemoServer server(config);
    const int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "brambell-demo-service: cannot listen on %s:%d\n", config.host.c_str(),
                     config.port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The signal handler only sets a flag; this watcher turns it into stop(),
    // which is not async-signal-safe.
    std::thread watcher([&] {
        while (!g_stopRequested.load())
            usleep(50 * 1000);
        server.stop();
    });
    std::printf("brambell-demo-service listening on http://%s:%d (key %s)\n", config.host.c_str(), port,
                config.key.c_str());
    std::fflush(stdout);
    server.run();
    g_stopRequested.store(true);
    watcher.join();
    return 0;
}
