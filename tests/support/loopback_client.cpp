/*
 * Raw-socket client helpers for tests against loopback services, plus /proc readers for a
 * process's memory, CPU time and open descriptors. Exchange connects, SendAll writes the request
 * within the limit, and ReadAnswer gets whatever remains of that same limit. ReadAnswer collects
 * bytes until the head's blank line and Content-Length show the body is complete, the peer closes,
 * or time runs out. Every wait is a poll bounded by msLeft, so no call blocks past its limit.
 * RunningService spawns a service and takes its port from the first line the service prints.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brambell::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, because poll treats a negative timeout as waiting forever, while 0 returns at
// once.
int msLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

int ConnectLoopback(int port, bool nonBlocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect that reports EINPROGRESS is still under way and is returned; any
    // other failure closes the socket.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
        !(nonBlocking && errno == EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view data, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < data.size()) {
        pollfd p{fd, POLLOUT, 0};
        // Waits for room to write; a timeout, a poll error or a hang-up ends the send as failed.
        if (::poll(&p, 1, msLeft(end)) != 1 || (p.revents & (POLLERR | POLLHUP)))
            return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps a full
        // buffer from blocking past the poll's deadline.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A retry goes back through poll, which still honours the deadline.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HeaderOf(const std::string& head, std::string_view name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        // colon == name.size() requires the name to fill exactly the text before the colon. For
        // "Content-Length: 12", the colon sits at 14, the name's length, and strncasecmp compares
        // those 14 characters without case. The value starts after the leading spaces; a line with
        // nothing but spaces after the colon gives an empty value.
        if (colon == name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0)
            return line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                   ? line.size()
                                   : line.find_first_not_of(' ', colon + 1));
    }
    return {};
}

RawAnswer ReadAnswer(int fd, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const auto end = start + limit;
    RawAnswer answer;
    std::string all;
    std::size_t headEnd = std::string::npos;
    long long length = -1;
    for (;;) {
        // Done once the head, the 4-byte blank line and length bytes of body have all arrived.
        if (headEnd != std::string::npos && length >= 0 &&
            all.size() >= headEnd + 4 + static_cast<std::size_t>(length))
            break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error ends the reading; what arrived so far is kept.
        if (::poll(&p, 1, msLeft(end)) != 1)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed; without Content-Length, that is how the body ends.
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
        // Only the first blank line ends the head; the whole buffer is searched again after each
        // read until it is found.
        if (headEnd == std::string::npos && (headEnd = all.find("\r\n\r\n")) != std::string::npos) {
            answer.head = all.substr(0, headEnd);
            const std::string value = HeaderOf(answer.head, "Content-Length");
            // Without the header, length stays -1, so only the close or the deadline ends the
            // read.
            length = value.empty() ? -1 : std::stoll(value);
        }
    }
    answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // No blank line arrived: status stays 0, and head and body stay empty.
    if (headEnd == std::string::npos)
        return answer;
    if (answer.head.starts_with("HTTP/1.") && answer.head.size() >= 12)
        answer.status = std::atoi(answer.head.c_str() + 9);
    answer.body = all.substr(headEnd + 4);
    // Bytes past Content-Length, such as the start of a second answer, are cut off.
    if (length >= 0 && answer.body.size() > static_cast<std::size_t>(length))
        answer.body.resize(static_cast<std::size_t>(length));
    return answer;
}

RawAnswer Exchange(int port, std::string_view request, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return {};
    RawAnswer answer;
    if (SendAll(fd, request, limit))
        answer = ReadAnswer(fd, std::chrono::milliseconds(msLeft(start + limit)));
    // Overwritten so that seconds covers the whole exchange; when sending fails, it is the only
    // field set.
    answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return answer;
}

long long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::atoll(line.c_str() + 6);
    }
    return -1;
}

long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name begin two characters past the last ')', after ") ".
    const auto close = all.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    long long utime = -1, stime = -1;
    // Fields from the third on: state, ppid, ..., utime is the 14th, stime the 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    // -1 when the line ended before the 15th field.
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

int OpenDescriptors(pid_t pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and ".."; every other entry under /proc/PID/fd is one open descriptor.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

RunningService::RunningService(const std::string& exe, const std::vector<std::string>& args) {
    child = Spawn(BinDir() / exe, args, true);
    // Blocks until the service prints its first line; if stdout was not captured, the line is
    // empty and port stays 0.
    const std::string line = child.readLine();
    const auto colon = line.rfind(':');
    if (colon != std::string::npos)
        port = std::atoi(line.c_str() + colon + 1);
}

} // namespace brambell::test
