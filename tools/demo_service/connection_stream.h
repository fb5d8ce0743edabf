#pragma once
// One client connection as httplib reads and writes it, with a read buffer of
// its own: the server reads each request's header block into it first, within a
// size cap and a deadline, and httplib then parses the request from the buffer
// and reads any body from the socket. Every wait on the socket is bounded.
// Used by one connection thread at a time.

#include <chrono>
#include <functional>
#include <httplib.h>
#include <string>
#include <string_view>

namespace brambell::demo {

struct ConnectionLimits {
    std::size_t maxHeaderBlock = 32 * 1024;       // request line, headers and the blank line
    std::size_t maxBody = 64 * 1024;              // a larger Content-Length is refused unread
    std::chrono::milliseconds idleLimit{5000};    // for the first byte of a request
    std::chrono::milliseconds headerLimit{10000}; // from that byte to the blank line
    std::chrono::milliseconds bodyLimit{10000};   // from the blank line to the body's end
    std::chrono::milliseconds ioLimit{5000};      // for each write of an answer, and each read
    std::size_t maxRequestsPerConnection = 100;
    // Connections served at once; the rest wait in line. Each may hold a media
    // file in memory while it is sent (under 1 MB each here).
    std::size_t maxThreads = 256;
};

class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(int fd, const ConnectionLimits& limits) : m_fd(fd), m_limits(limits) {}

    enum class HeaderWait {
        Ready,    // headerBlock() holds a whole block
        Closed,   // the peer closed, or the socket failed, between requests
        Idle,     // no request began within the idle limit
        Slow,     // a request began but its headers did not end within the header limit
        TooLarge, // the block is longer than the cap
        Stopping, // `stopping` said so
    };
    // Reads until the buffer holds a whole header block ("\r\n\r\n"), leaving
    // it in the buffer for httplib. Checks `stopping` at least every 100 ms.
    HeaderWait awaitHeaderBlock(const std::function<bool()>& stopping);
    // The block found by the last awaitHeaderBlock() that said Ready.
    [[nodiscard]] std::string_view headerBlock() const;

    // Reads and discards what the peer still sends, up to `limit` bytes or
    // `time`: a refusal then reaches a client still busy sending, rather than
    // being lost to the reset that closing on unread data causes.
    void drain(std::size_t limit, std::chrono::milliseconds time);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

  private:
    // poll(2) for `events`, retried on EINTR; > 0 when ready.
    int waitFor(short events, std::chrono::milliseconds time) const;
    [[nodiscard]] std::size_t buffered() const { return m_buffer.size() - m_pos; }

    int m_fd;
    const ConnectionLimits& m_limits;
    std::string m_buffer; // bytes read from the socket; those before m_pos are consumed
    std::size_t m_pos = 0;
    std::size_t m_blockLength = 0;
    std::chrono::steady_clock::time_point m_bodyEnd; // reads of the current request's body end here
};

} // namespace brambell::demo
