#include "info_server.h"

#include "runtime/codepage.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace brambell {
namespace {

constexpr std::string_view kRequest = "veoqrgfl";

using Clock = std::chrono::steady_clock;

struct Client {
    int fd = -1;
    std::string received;
    Clock::time_point deadline;
    bool answering = false; // the request was read; `sent` bytes of the log are out
    std::size_t sent = 0;
};

// After accept fails for want of descriptors the listener stays readable, so the
// loop leaves it out of poll for a while instead of spinning on it: from 50 ms,
// doubling while the shortage lasts, up to 1 s. A client that closes frees one.
constexpr std::chrono::milliseconds kFirstBackOff{50};
constexpr std::chrono::milliseconds kLongestBackOff{1000};

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Text DefaultUpdateLog() {
    return codepage::Utf8ToGbk("Brambell 更新日志：新增四个音乐平台的搜索；下载支持六种音质;"
                               "全局热键控制播放和显示窗口；歌词窗口可复制全文;"
                               "修复了若干问题，感谢各位的反馈！");
}

UpdateLogServer::UpdateLogServer(UpdateLogServerOptions options) : m_options(std::move(options)) {}

UpdateLogServer::~UpdateLogServer() {
    if (m_listener >= 0)
        ::close(m_listener);
}

int UpdateLogServer::listen() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return 0;
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_options.port));
    if (::inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1)
        return 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    if (::listen(m_listener, 16) != 0)
        return 0;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void UpdateLogServer::serve(const std::atomic<bool>& stop) {
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    std::chrono::milliseconds backOff{0};
    Clock::time_point acceptAgain{};
    while (!stop.load()) {
        auto now = Clock::now();
        const bool listening = now >= acceptAgain;
        fds.clear();
        fds.push_back({listening ? m_listener : -1, POLLIN, 0}); // poll skips a negative fd
        for (const Client& c : clients)
            fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
        int timeout = 200;
        if (!listening)
            timeout = std::min(
                timeout,
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(acceptAgain - now).count()));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        now = Clock::now();

        for (std::size_t i = 1; i < fds.size(); ++i) {
            Client& c = clients[i - 1];
            if (fds[i].revents == 0)
                continue;
            if (c.answering) {
                // Never blocks: a client that reads slowly, or not at all, holds
                // up nobody else, and is dropped at its deadline.
                const ssize_t n = ::send(c.fd, m_options.log.data() + c.sent, m_options.log.size() - c.sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    c.sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    c.deadline = now; // gone: close below
                if (c.sent >= m_options.log.size())
                    c.deadline = now; // all out: close
                continue;
            }
            char buffer[64];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0) {
                c.deadline = now; // gone or broken: close below
                continue;
            }
            c.received.append(buffer, static_cast<std::size_t>(n));
            if (c.received.size() >= kRequest.size()) {
                if (c.received.compare(0, kRequest.size(), kRequest) == 0 && !m_options.log.empty()) {
                    c.answering = true; // sent from the next round on, as the client takes it
                    c.deadline = now + m_options.sendLimit;
                } else {
                    c.deadline = now; // spoke nonsense, or there is nothing to say: close
                }
            }
        }
        const std::size_t before = clients.size();
        std::erase_if(clients, [&](const Client& c) {
            if (c.deadline > now)
                return false;
            ::shutdown(c.fd, SHUT_RDWR);
            ::close(c.fd);
            return true;
        });
        if (clients.size() < before)
            acceptAgain = now; // descriptors were freed: accept again at once

        if (listening && (fds[0].revents & POLLIN)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                clients.push_back({fd, {}, now + m_options.idleLimit});
                backOff = std::chrono::milliseconds{0};
            } else if (outOfDescriptors(errno)) {
                const int error = errno;
                backOff = std::clamp(backOff * 2, kFirstBackOff, kLongestBackOff);
                acceptAgain = now + backOff;
                if (m_options.verbose)
                    std::fprintf(
                        stderr,
                        "brambell-info-server: accept: %s; not accepting for %lld ms (%zu clients open)\n",
                        std::strerror(error), static_cast<long long>(backOff.count()), clients.size());
            }
        }
    }
    for (const Client& c : clients)
        ::close(c.fd);
}

} // namespace brambell
