/*
 * Implements ConnectionStream's buffered reads and bounded waits. awaitHeaderBlock fills m_buffer
 * until a whole header block is present and starts the body deadline. httplib's read then hands
 * out the buffered bytes before reading the body from the socket. drain and write use the same
 * poll-based waitFor, which keeps a fixed end time across EINTR retries. awaitHeaderBlock must
 * report Ready before headerBlock is used or a body is read, because only that call sets
 * m_blockLength and m_bodyEnd.
 */
#include "connection_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace brambell::demo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kStopCheck{100};

// For a family other than IPv4 or IPv6, ip becomes empty and port is left unchanged.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

} // namespace

// Recomputes the time left after each EINTR, so retries never stretch the total wait. A time
// already past becomes a zero poll. Returns 0 on timeout.
int ConnectionStream::waitFor(short events, std::chrono::milliseconds time) const {
    pollfd p{m_fd, events, 0};
    const auto end = Clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

ConnectionStream::HeaderWait ConnectionStream::awaitHeaderBlock(const std::function<bool()>& stopping) {
    // What httplib consumed of the last request goes; a pipelined next request stays.
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    m_blockLength = 0;
    std::size_t scanned = 0; // the terminator does not start before this
    std::optional<Clock::time_point> deadline;
    // Bytes already buffered mean a request has begun, so the header limit applies instead of the
    // idle limit.
    if (!m_buffer.empty())
        deadline = Clock::now() + m_limits.headerLimit;
    const auto idleEnd = Clock::now() + m_limits.idleLimit;
    char chunk[4096];
    for (;;) {
        const auto end = m_buffer.find("\r\n\r\n", scanned);
        // A block may end exactly at the cap: with a cap of 32768, a terminator at offset 32764
        // gives a length of 32768, which is accepted.
        if (end != std::string::npos && end + 4 <= m_limits.maxHeaderBlock) {
            m_blockLength = end + 4;
            m_bodyEnd = Clock::now() + m_limits.bodyLimit;
            return HeaderWait::Ready;
        }
        if (m_buffer.size() >= m_limits.maxHeaderBlock)
            return HeaderWait::TooLarge;
        // Backs up three bytes, so a terminator split across reads is still found, as when the
        // buffer ends in "\r\n\r" and the next read brings "\n".
        scanned = m_buffer.size() < 3 ? 0 : m_buffer.size() - 3;

        if (stopping())
            return HeaderWait::Stopping;
        const auto now = Clock::now();
        const auto limit = deadline ? *deadline : idleEnd;
        if (now >= limit)
            return deadline ? HeaderWait::Slow : HeaderWait::Idle;
        // The added millisecond keeps poll from waking just before the limit and looping without
        // waiting. The 100 ms cap keeps `stopping` checked.
        const auto slice =
            std::min(kStopCheck, std::chrono::duration_cast<std::chrono::milliseconds>(limit - now) +
                                     std::chrono::milliseconds(1));
        const int ready = waitFor(POLLIN, slice);
        if (ready < 0)
            return HeaderWait::Closed;
        if (ready == 0)
            continue;
        // room is positive here because a full buffer already returned TooLarge, and a read never
        // takes the buffer past the cap.
        const std::size_t room = m_limits.maxHeaderBlock - m_buffer.size();
        const ssize_t n = ::recv(m_fd, chunk, std::min(sizeof chunk, room), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return HeaderWait::Closed;
        // The header clock starts at the first byte received.
        if (!deadline)
            deadline = Clock::now() + m_limits.headerLimit;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string_view ConnectionStream::headerBlock() const {
    return std::string_view(m_buffer).substr(m_pos, m_blockLength);
}

// Also drops any buffered bytes. The total may pass `limit` by up to one chunk of 16384 bytes.
void ConnectionStream::drain(std::size_t limit, std::chrono::milliseconds time) {
    m_buffer.clear();
    m_pos = 0;
    const auto end = Clock::now() + time;
    char chunk[16384];
    std::size_t total = 0;
    while (total < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || waitFor(POLLIN, left) <= 0)
            return;
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        total += static_cast<std::size_t>(n);
    }
}

bool ConnectionStream::is_readable() const {
    // Buffered bytes count as readable without polling.
    return buffered() > 0 || waitFor(POLLIN, m_limits.ioLimit) > 0;
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, m_limits.ioLimit) > 0;
}

// One call returns either buffered bytes or socket bytes, never both, and may return fewer than
// `size`.
ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (buffered() > 0) {
        const std::size_t n = std::min(size, buffered());
        std::copy_n(m_buffer.data() + m_pos, n, ptr);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }
    // A body trickled in a byte at a time would hold this thread for as long as
    // each byte comes within the per-read limit; the request as a whole has one.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_bodyEnd - Clock::now());
        // Each wait is bounded by both the per-read limit and the time left for the request's
        // body. Either running out gives -1.
        if (left.count() <= 0 || waitFor(POLLIN, std::min(left, m_limits.ioLimit)) <= 0)
            return -1;
        const ssize_t n = ::recv(m_fd, ptr, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    for (;;) {
        if (!is_writable())
            return -1;
        // One send may be partial; refuse loops over the rest. MSG_NOSIGNAL turns a closed peer
        // into an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // If getpeername fails, ip and port keep what the caller passed in.
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

} // namespace brambell::demo
