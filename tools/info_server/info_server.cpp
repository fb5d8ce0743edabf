#include "info_server.h"

#include "runtime/codepage.h"

#include <arpa/inet.h>
#include <cerrno>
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

struct Client {
    int fd = -1;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
};

void sendAll(int fd, const Text& data) {
    // The socket is blocking with a send timeout, so a reader that stalls costs at
    // most that long. The log is small; it fits the socket buffer at once.
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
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
    while (!stop.load()) {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 200);
        if (ready < 0 && errno != EINTR)
            break;
        const auto now = std::chrono::steady_clock::now();

        for (std::size_t i = 1; i < fds.size(); ++i) {
            Client& c = clients[i - 1];
            if (fds[i].revents == 0)
                continue;
            char buffer[64];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                c.deadline = now; // gone or broken: close below
                continue;
            }
            c.received.append(buffer, static_cast<std::size_t>(n));
            if (c.received.size() >= kRequest.size()) {
                if (c.received.compare(0, kRequest.size(), kRequest) == 0)
                    sendAll(c.fd, m_options.log);
                c.deadline = now; // answered (or spoke nonsense): close
            }
        }
        std::erase_if(clients, [&](const Client& c) {
            if (c.deadline > now)
                return false;
            ::shutdown(c.fd, SHUT_RDWR);
            ::close(c.fd);
            return true;
        });

        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const timeval sendLimit{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
                clients.push_back({fd, {}, now + m_options.idleLimit});
            }
        }
    }
    for (const Client& c : clients)
        ::close(c.fd);
}

} // namespace brambell
