// brambell-info-server --port N [--host 127.0.0.1] [--log FILE] [--idle-ms MS] [--verbose]
// A demo information server for the client's update-log window. FILE, when given,
// holds the log as UTF-8 text; it is sent as GBK. A client that has not sent its
// request within MS milliseconds (default 5000) is dropped. Prints "listening on HOST:PORT"
// once ready and serves until SIGTERM or SIGINT. With --verbose it says on stderr
// when it runs out of descriptors.

#include "info_server.h"
#include "runtime/codepage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop.store(true);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: brambell-info-server --port N [--host 127.0.0.1] [--log FILE] [--idle-ms MS] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    brambell::UpdateLogServerOptions options;
    options.log = brambell::DefaultUpdateLog();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return usage();
            options.port = static_cast<int>(port);
        } else if (arg == "--idle-ms") {
            options.idleLimit = std::chrono::milliseconds(std::strtol(value.c_str(), nullptr, 10));
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--log") {
            std::ifstream in(value, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "brambell-info-server: cannot read %s\n", value.c_str());
                return 1;
            }
            std::ostringstream text;
            text << in.rdbuf();
            options.log = brambell::codepage::Utf8ToGbk(text.str());
        } else {
            return usage();
        }
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    brambell::UpdateLogServer server(options);
    const int port = server.listen();
    if (port == 0) {
        std::fprintf(stderr, "brambell-info-server: cannot listen on %s:%d: %s\n", options.host.c_str(),
                     options.port, std::strerror(errno));
        return 1;
    }
    std::printf("listening on %s:%d\n", options.host.c_str(), port);
    std::fflush(stdout);
    server.serve(g_stop);
    return 0;
}
