// The audio library beside the `mpv` command, in one run, on the same address of a
// local HTTP server (a child process, so that its work counts for neither side):
//  - open -> playback ready, from a warm library (StreamCreateUrl + ChannelPlay), beside
//    the time from starting `mpv --no-video --ao=null URL` to its playback-restart;
//  - CPU time while playing the 30 s track to its end on the real-time null output,
//    beside `mpv --no-video --ao=null URL` playing the same track.
//
//   bench_audio [latency runs=9] [track=tone_a.mp3]

#include "runtime/mpv_audio_library.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::filesystem::path MediaDir() {
    if (const char* bin = std::getenv("BRAMBELL_BIN_DIR"))
        return std::filesystem::path(bin) / "demo_media";
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "demo_media";
}

// Serves the media folder from a child process until killed; returns its id and port.
pid_t StartServer(int& port) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        httplib::Server server;
        server.set_mount_point("/media", MediaDir().string());
        const int bound = server.bind_to_any_port("127.0.0.1");
        if (::write(fds[1], &bound, sizeof bound) != sizeof bound)
            ::_exit(1);
        ::close(fds[1]);
        server.listen_after_bind();
        ::_exit(0);
    }
    ::close(fds[1]);
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        port = -1;
    ::close(fds[0]);
    return pid;
}

// Starts `mpv --no-video --ao=null URL [extra]` with stdout on a pipe (or /dev/null).
pid_t StartMpv(const std::string& url, const std::vector<std::string>& extra, int* stdoutFd) {
    int fds[2] = {-1, -1};
    if (stdoutFd && ::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = stdoutFd ? fds[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(out, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::vector<std::string> args = {"mpv", "--no-video", "--ao=null"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("mpv", argv.data());
        ::_exit(127);
    }
    if (stdoutFd) {
        ::close(fds[1]);
        *stdoutFd = fds[0];
    }
    return pid;
}

// Milliseconds from starting the command to its first playback-restart, reported by
// a one-line script; -1 when it never came.
double MpvTimeToPlayback(const std::string& url, const std::string& script) {
    int fd = -1;
    const auto start = Clock::now();
    const pid_t pid = StartMpv(url, {"--script=" + script}, &fd);
    std::string seen;
    char buffer[256];
    double elapsed = -1;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("RESTART") != std::string::npos) {
            elapsed = MillisecondsSince(start);
            break;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fd);
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string track = argc > 2 ? argv[2] : "tone_a.mp3";
    std::setlocale(LC_NUMERIC, "C");
    if (!std::filesystem::exists(MediaDir() / track)) {
        std::fprintf(stderr, "no %s in %s (build the demo_media target)\n", track.c_str(),
                     MediaDir().c_str());
        return 1;
    }
    if (std::system("command -v mpv >/dev/null") != 0) {
        std::fprintf(stderr, "the mpv command is missing (scripts/install-deps installs it)\n");
        return 1;
    }
    int port = -1;
    const pid_t server = StartServer(port);
    if (server <= 0 || port <= 0) {
        std::fprintf(stderr, "cannot start the local server\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/media/" + track;
    const std::string script =
        (std::filesystem::temp_directory_path() / "brambell-bench-restart.lua").string();
    std::ofstream(script) << "mp.register_event('playback-restart', function() io.write('RESTART\\n') "
                             "io.flush() end)\n";

    brambell::MpvOptions options;
    options.properties = {{"ao", "null"}};
    const auto library = brambell::CreateMpvAudioLibrary(options);
    library->Init(-1, 44100, 0, 0);
    if (!library->Warm()) {
        std::fprintf(stderr, "libmpv cannot be used\n");
        return 1;
    }

    // Latency: each run starts from a warm library, as a second Enter does.
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        library->Warm();
        const auto start = Clock::now();
        const auto stream = library->StreamCreateUrl(url, 0, 0);
        library->ChannelPlay(stream, false);
        ours.push_back(MillisecondsSince(start));
        if (stream == 0) {
            std::fprintf(stderr, "the library could not open %s\n", url.c_str());
            return 1;
        }
        library->StreamFree(stream);
        theirs.push_back(MpvTimeToPlayback(url, script));
    }
    const double oursMedian = Median(ours), theirsMedian = Median(theirs);
    std::printf("open -> playback ready, median of %d: library %.1f ms, mpv command %.1f ms, ratio %.2f\n",
                runs, oursMedian, theirsMedian, oursMedian / theirsMedian);

    // CPU while playing the whole track in real time.
    double cpuOurs = 0;
    {
        const double before = CpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        const auto stream = library->StreamCreateUrl(url, 0, 0);
        const auto length = library->ChannelGetLength(stream, brambell::kPositionBytes);
        library->ChannelPlay(stream, false);
        while (library->ChannelGetPosition(stream, brambell::kPositionBytes) < length)
            std::this_thread::sleep_for(250ms);
        cpuOurs = CpuSeconds(RUSAGE_SELF) - before;
        std::printf("library played %s in %.1f s wall, %.3f s CPU\n", track.c_str(),
                    MillisecondsSince(start) / 1000, cpuOurs);
        library->StreamFree(stream);
    }
    double cpuTheirs = 0;
    {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        const pid_t pid = StartMpv(url, {}, nullptr);
        ::waitpid(pid, nullptr, 0);
        cpuTheirs = CpuSeconds(RUSAGE_CHILDREN) - before;
        std::printf("mpv command played %s in %.1f s wall, %.3f s CPU\n", track.c_str(),
                    MillisecondsSince(start) / 1000, cpuTheirs);
    }
    std::printf("CPU while playing: ratio %.2f (goal at most 1.10)\n", cpuOurs / cpuTheirs);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::filesystem::remove(script);
    return 0;
}
