// Launch-to-mapped time and peak memory of the client beside a minimal Qt Widgets
// program, in the same run on the same X display.
//
//   bench_app_launch CLIENT MINIMAL [RUNS]
//
// DISPLAY must name an X server without a window manager (the runner script
// starts Xvfb). For each launch: fork and exec, wait for the first MapNotify of a
// top-level window, note the time, then SIGTERM the child and take its peak
// resident set from wait4. The client runs in a program folder of its own with
// the update log switched off.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double ms = 0;
    long peakKb = 0;
};

// Launches `exe` and waits for a top-level window of any client to be mapped.
bool LaunchOnce(xcb_connection_t* c, const std::string& exe, Sample& out) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool mapped = false;
    const auto deadline = start + std::chrono::seconds(30);
    while (!mapped && Clock::now() < deadline) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "%s exited before mapping a window\n", exe.c_str());
                return false;
            }
            usleep(200);
            continue;
        }
        if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            mapped = !map->override_redirect;
        }
        std::free(ev);
    }
    out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.peakKb = usage.ru_maxrss;
    xcb_flush(c);
    // Drain what the exit caused (unmaps, destroys).
    usleep(50 * 1000);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c))
        std::free(ev);
    return mapped;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_app_launch CLIENT MINIMAL [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

    // The client in a program folder of its own: updater beside it, update log off.
    const fs::path clientSrc = fs::absolute(argv[1]);
    const fs::path dir = fs::temp_directory_path() / ("brambell-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(clientSrc, dir / "brambell", fs::copy_options::overwrite_existing);
    fs::copy_file(clientSrc.parent_path() / "update", dir / "update", fs::copy_options::overwrite_existing);
    const std::string client = (dir / "brambell").string();
    const std::string minimal = fs::absolute(argv[2]).string();
    setenv("HOME", dir.c_str(), 1);
    setenv("BRAMBELL_INFO_SERVER", "127.0.0.1:1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> clientMs, minimalMs;
    long clientPeak = 0, minimalPeak = 0;
    // Alternate the two so that both see the same machine load; one warm-up each.
    for (int i = -1; i < runs; ++i) {
        std::ofstream(dir / "brbl.ini", std::ios::binary)
            << "[update]\r\nalert=1\r\nup=" BRAMBELL_CLIENT_VERSION "\r\n";
        Sample a, b;
        if (!LaunchOnce(c, client, a) || !LaunchOnce(c, minimal, b))
            return 1;
        if (i < 0)
            continue;
        clientMs.push_back(a.ms);
        minimalMs.push_back(b.ms);
        clientPeak = std::max(clientPeak, a.peakKb);
        minimalPeak = std::max(minimalPeak, b.peakKb);
    }
    xcb_disconnect(c);
    fs::remove_all(dir);

    const double cm = Median(clientMs), mm = Median(minimalMs);
    std::printf("launch to mapped window, median of %d:\n", runs);
    std::printf("  brambell        %8.1f ms   peak RSS %7.1f MB\n", cm, clientPeak / 1024.0);
    std::printf("  minimal Qt app  %8.1f ms   peak RSS %7.1f MB\n", mm, minimalPeak / 1024.0);
    std::printf("  ratio (brambell / minimal): time %.2f, memory %.2f\n", mm > 0 ? cm / mm : 0,
                minimalPeak > 0 ? static_cast<double>(clientPeak) / minimalPeak : 0);
    return 0;
}
