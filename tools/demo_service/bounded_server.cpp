/*
 * Serves httplib requests on connections it reads itself. process_and_close_socket runs each
 * connection's loop: ConnectionStream::awaitHeaderBlock gathers the header block within the
 * limits, and framingOf judges its body framing. Only then does httplib's process_request parse
 * and answer the request from the stream's buffer. A refused request gets a fixed answer from
 * refuse and ends its connection. stopListening swaps svr_sock_ for INVALID_SOCKET, and every
 * connection loop watches for that value through its `stopping` check.
 */
#include "bounded_server.h"

#include "growing_pool.h"

#include <charconv>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace brambell::demo {
namespace {

// Caps what is thrown away after a refusal: 1 << 20 bytes, 1 MiB, within kDrainTime.
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr std::chrono::milliseconds kDrainTime{500};

// Folds only ASCII A–Z, so bytes of UTF-8 text are compared exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Strips only spaces and tabs.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// What the header block says about a body, before any of it is read: the
// status to refuse the request with (0: none) and whether a body follows.
struct BodyFraming {
    int refusal = 0;
    std::string why;
    bool hasBody = false;
};

// Reads the header lines after the request line, skipping any line without a colon, such as the
// empty last line of the block. Any Transfer-Encoding counts as chunked whatever its value, and it
// wins over a length. Two equal Content-Length lines are accepted, but "10" and "12", or "5x", or
// an empty value give 400. A POST with "Content-Length: 0" passes with no body. The method is
// matched case-sensitively, and a GET without a length passes.
BodyFraming framingOf(std::string_view block, std::size_t maxBody) {
    BodyFraming f;
    const std::size_t lineEnd = block.find("\r\n");
    const std::string_view requestLine = block.substr(0, lineEnd);
    const std::string_view method = requestLine.substr(0, requestLine.find(' '));
    std::optional<unsigned long long> length;
    bool chunked = false;
    // A block with no CRLF leaves no header lines to read.
    std::size_t pos = lineEnd == std::string_view::npos ? block.size() : lineEnd + 2;
    while (pos < block.size()) {
        const std::size_t end = block.find("\r\n", pos);
        const std::string_view line = block.substr(pos, end - pos);
        // A last line with no CRLF after it ends the loop.
        pos = end == std::string_view::npos ? block.size() : end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "transfer-encoding")) {
            chunked = true;
        } else if (equalsIgnoringCase(name, "content-length")) {
            unsigned long long v = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() ||
                (length && *length != v)) {
                f.refusal = 400;
                f.why = "unreadable Content-Length";
                return f;
            }
            length = v;
        }
    }
    if (chunked) {
        f.refusal = 411;
        f.why = "a body without a length";
    } else if (length && *length > maxBody) {
        f.refusal = 413;
        f.why = "a body of " + std::to_string(*length) + " bytes";
    } else if (!length && (method == "POST" || method == "PUT" || method == "PATCH")) {
        f.refusal = 411;
        f.why = std::string(method) + " without a length";
    }
    // Only a positive length counts as a body; a refused request may still report one.
    f.hasBody = length && *length > 0;
    return f;
}

// Covers each status that refuse is given in this file; any other status reads "Error".
const char* reasonOf(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

} // namespace

BoundedServer::BoundedServer(ConnectionLimits limits, RefusalLog log)
    : m_limits(limits), m_log(std::move(log)) {
    // httplib itself also caps bodies at the same size.
    set_payload_max_length(m_limits.maxBody);
    // Only named in the Keep-Alive header of answers; the limits themselves are kept here.
    set_keep_alive_max_count(m_limits.maxRequestsPerConnection);
    // The cast truncates: an idleLimit of 1500 ms is announced as 1 second.
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(m_limits.idleLimit).count());
    // The lambda captures the thread count by value, so the factory does not reach back into the
    // server.
    new_task_queue = [max = m_limits.maxThreads] { return new GrowingPool(max); };
}

// Does nothing before a bind, or after stopListening has cleared the socket.
void BoundedServer::widenBacklog() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, SOMAXCONN); // a second listen() only resizes the queue
}

void BoundedServer::stopListening() {
    // exchange lets only one caller close the socket; later calls return at once.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET)
        return;
    ::shutdown(sock, SHUT_RDWR); // wakes a thread blocked in accept()
    ::close(sock);
}

void BoundedServer::refuse(ConnectionStream& stream, int status, const std::string& why) {
    if (m_log) {
        std::string ip;
        int port = 0;
        stream.get_remote_ip_and_port(ip, port);
        m_log("refused " + ip + ":" + std::to_string(port) + " with " + std::to_string(status) + ": " + why);
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    while (sent < answer.size()) {
        const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(stream.socket(), SHUT_WR);
    stream.drain(kDrainLimit, kDrainTime);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, m_limits);
    // Becomes true once stopListening has run, so each waiting connection ends within
    // awaitHeaderBlock's stop-check interval.
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    bool ok = true;
    // With the default 100, the request with served == 99 is marked last, so httplib answers it as
    // the connection's final one.
    for (std::size_t served = 0; served < m_limits.maxRequestsPerConnection; ++served) {
        using Wait = ConnectionStream::HeaderWait;
        const Wait wait = stream.awaitHeaderBlock(stopping);
        if (wait == Wait::TooLarge) {
            refuse(stream, 431, "header block over " + std::to_string(m_limits.maxHeaderBlock) + " bytes");
            break;
        }
        if (wait == Wait::Slow) {
            refuse(stream, 408,
                   "headers not complete within " + std::to_string(m_limits.headerLimit.count()) + " ms");
            break;
        }
        if (wait != Wait::Ready)
            break; // closed, idle or stopping: nothing to answer
        // framingOf sees the raw block before httplib parses it.
        const BodyFraming framing = framingOf(stream.headerBlock(), m_limits.maxBody);
        if (framing.refusal != 0) {
            refuse(stream, framing.refusal, framing.why);
            break;
        }
        // A body that a GET route leaves unread would be taken for the next
        // request: such a connection ends with its answer.
        const bool last = framing.hasBody || served + 1 == m_limits.maxRequestsPerConnection;
        bool closed = false;
        // `closed` is set when httplib decides the connection must end, for example on the
        // client's Connection: close.
        ok = process_request(stream, last, closed, nullptr);
        if (framing.hasBody) {
            // Closing on the unread body would reset the connection, and could
            // take the answer with it: let it arrive first.
            ::shutdown(sock, SHUT_WR);
            // Discards at most maxBody bytes, the largest body that framingOf lets through.
            stream.drain(m_limits.maxBody, kDrainTime);
        }
        if (!ok || closed || last)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // Gives the result of the last process_request, or true when the loop ended before one ran or
    // on a refusal.
    return ok;
}

} // namespace brambell::demo
