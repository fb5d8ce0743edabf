// The demo search service under load on 127.0.0.1: connections that hold on
// without finishing a request, and requests far larger than it will read. Every
// test stops by itself within a bounded time and number of connections.

#include "support/loopback_client.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brambell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kExe = "brambell-demo-service";
constexpr long long kMemoryCeilingKiB = 100 * 1024;
const std::string kSearch =
    "GET /api/?type=kw&name=%E7%9A%84&shykey=k HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds)
            ::close(fd);
    }
};

// Eight clients that trickle header lines and never end them, one that trickles
// a body, and eighty that connect and say nothing, leave room for an ordinary
// request; all of them are sent away in time.
TEST(DemoServiceLoad, SlowAndSilentConnectionsLeaveRoomForOthers) {
    test::RunningService service(kExe, {"--port", "0", "--key", "k"});
    ASSERT_GT(service.port, 0);
    Sockets slow, silent;
    for (int i = 0; i < 9; ++i) {
        const int fd = test::ConnectLoopback(service.port);
        ASSERT_GE(fd, 0);
        slow.fds.push_back(fd);
        ASSERT_TRUE(test::SendAll(fd, i < 8 ? "GET /api/?type=kw&name=x&shykey=k HTTP/1.1\r\n"
                                            : "POST /api/ HTTP/1.1\r\nContent-Length: 60000\r\n\r\n"));
    }
    for (int i = 0; i < 80; ++i) {
        const int fd = test::ConnectLoopback(service.port);
        ASSERT_GE(fd, 0);
        silent.fds.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done.load()) {
            for (int fd : slow.fds)
                ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(200ms);
        }
    });

    for (int i = 0; i < 3; ++i) {
        const test::RawAnswer answer = test::Exchange(service.port, kSearch, 10s);
        EXPECT_EQ(answer.status, 200);
        EXPECT_LT(answer.seconds, 1.0) << "an ordinary request waited behind the others";
    }

    // The silent ones are closed after their idle limit (5 s), the header
    // tricklers with a 408 once their headers are overdue (10 s), the body
    // trickler once its body is (10 s); all within 20 s here.
    const auto end = Clock::now() + 20s;
    const test::RawAnswer overdue = test::ReadAnswer(slow.fds.front(), 20s);
    EXPECT_EQ(overdue.status, 408);
    const test::RawAnswer slowBody = test::ReadAnswer(slow.fds.back(), 20s);
    EXPECT_NE(slowBody.status, 0) << "a trickled body kept its connection";
    char byte = 0;
    for (int fd : {silent.fds.front(), silent.fds.back()}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))), 1);
        EXPECT_LE(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "a silent connection was kept open";
    }
    done.store(true);
    trickle.join();
}

// Pushes `header` and then up to `filler` bytes of `chunk` at the service until
// it stops taking them (or 40 s pass), watching its memory; returns the answer
// it gave, if any, and the largest resident size seen.
struct Flood {
    test::RawAnswer answer;
    long long peakKiB = 0;
    std::size_t sent = 0;
};

Flood FloodService(const test::RunningService& service, const std::string& header, const std::string& chunk,
                   std::size_t filler) {
    Flood flood;
    const int fd = test::ConnectLoopback(service.port);
    if (fd < 0)
        return flood;
    const auto end = Clock::now() + 40s;
    bool open = test::SendAll(fd, header);
    while (open && flood.sent < filler && Clock::now() < end) {
        open = test::SendAll(fd, chunk, 5s);
        if (open)
            flood.sent += chunk.size();
        if (flood.sent % (16 * chunk.size()) == 0)
            flood.peakKiB = std::max(flood.peakKiB, test::ResidentKiB(service.child.pid));
    }
    flood.answer = test::ReadAnswer(fd, 5s);
    flood.peakKiB = std::max(flood.peakKiB, test::ResidentKiB(service.child.pid));
    ::close(fd);
    return flood;
}

TEST(DemoServiceLoad, HugeBodyAndHeaderBlockAreRefusedWithoutGrowing) {
    test::RunningService service(kExe, {"--port", "0", "--key", "k"});
    ASSERT_GT(service.port, 0);

    const std::size_t bodySize = 600u << 20;
    const Flood body = FloodService(
        service,
        "POST /api/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n",
        std::string(1 << 20, 'b'), bodySize);
    EXPECT_LT(body.peakKiB, kMemoryCeilingKiB);
    EXPECT_LT(body.sent, bodySize) << "the whole body was taken";
    if (body.answer.status != 0) { // the refusal may be lost to the reset that ends the flood
        EXPECT_EQ(body.answer.status, 413);
    }

    const std::size_t headerSize = 300u << 20;
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i)
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'h') + "\r\n";
    const Flood header = FloodService(
        service, "GET /api/?type=kw&name=x&shykey=k HTTP/1.1\r\nHost: 127.0.0.1\r\n", lines, headerSize);
    EXPECT_LT(header.peakKiB, kMemoryCeilingKiB);
    EXPECT_LT(header.sent, headerSize) << "the whole header block was taken";
    if (header.answer.status != 0) {
        EXPECT_EQ(header.answer.status, 431);
    }

    // And it serves on.
    EXPECT_EQ(test::Exchange(service.port, kSearch).status, 200);
    EXPECT_LT(test::ResidentKiB(service.child.pid), kMemoryCeilingKiB);
}

} // namespace
} // namespace brambell
