#pragma once
// Talking to the project's services on 127.0.0.1 the way a careless or hostile
// client would: raw bytes on a socket, every wait bounded. And a look at a
// service's memory and CPU time through /proc.

#include "support/child_process.h"

#include <chrono>
#include <string>
#include <string_view>

namespace brambell::test {

// A TCP connection to 127.0.0.1:port, or -1. A non-blocking one may still be
// connecting when it is returned.
int ConnectLoopback(int port, bool nonBlocking = false);

// Sends all of `data`; false when the peer refused it (reset, closed) or when it
// could not be sent within `limit`.
bool SendAll(int fd, std::string_view data, std::chrono::milliseconds limit = std::chrono::seconds(5));

struct RawAnswer {
    int status = 0;     // 0: no status line came
    std::string head;   // status line and headers
    std::string body;   // as far as Content-Length (or the close) goes
    double seconds = 0; // from the request's first byte to the answer's end
};

// Sends `request` as it is on a fresh connection and reads one answer, within
// `limit` in all.
RawAnswer Exchange(int port, std::string_view request,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// Reads one answer from `fd` within `limit`.
RawAnswer ReadAnswer(int fd, std::chrono::milliseconds limit);

// A header's value in `head`, or empty; the name is matched without case.
std::string HeaderOf(const std::string& head, std::string_view name);

// Resident memory of a process in KiB (VmRSS), or -1.
long long ResidentKiB(pid_t pid);
// User and system CPU time of a process in clock ticks, or -1.
long long CpuTicks(pid_t pid);
// Descriptors a process holds open, or -1.
int OpenDescriptors(pid_t pid);

// A service started from the build's executables, its port read from the first
// line it prints (the last ":NUMBER" in it); stopped with SIGTERM when destroyed.
struct RunningService {
    Child child;
    int port = 0;
    RunningService(const std::string& exe, const std::vector<std::string>& args);
    ~RunningService() { child.stop(); }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
};

} // namespace brambell::test
