// The demo information server, run as the real executable on a free port.

#include "runtime/codepage.h"
#include "support/child_process.h"
#include "support/loopback_client.h"
#include "tools/info_server/info_server.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brambell {
namespace {

struct RunningServer {
    test::Child child;
    int port = 0;

    explicit RunningServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--port", "0", "--idle-ms", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        child = test::Spawn(test::BinDir() / "brambell-info-server", args, true);
        const std::string line = child.readLine(); // "listening on 127.0.0.1:PORT"
        const auto colon = line.rfind(':');
        if (line.starts_with("listening on ") && colon != std::string::npos)
            port = std::stoi(line.substr(colon + 1));
    }
    ~RunningServer() { child.stop(); }

    int connect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
};

// Everything the server sends until it closes, bounded by 10 s so that a server
// that never closes fails the test instead of hanging it.
std::string readToClose(int fd) {
    std::string all;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            ADD_FAILURE() << "the server kept the connection open";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return all;
}

void sendText(int fd, std::string_view text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), 0), ssize_t(text.size()));
}

TEST(InfoServer, AnswersTheRequestWithTheGbkLogAndCloses) {
    RunningServer server;
    ASSERT_NE(server.port, 0);
    const int fd = server.connect();
    sendText(fd, "veoqrgfl");
    const std::string answer = readToClose(fd);
    EXPECT_EQ(answer, DefaultUpdateLog());
    const std::string utf8 = codepage::GbkToUtf8(answer);
    EXPECT_NE(utf8.find("；"), std::string::npos);
    EXPECT_NE(utf8.find(';'), std::string::npos);
}

TEST(InfoServer, RequestInPiecesAndAQuietClientBeside) {
    RunningServer server;
    ASSERT_NE(server.port, 0);
    const int quiet = server.connect(); // says nothing; must not hold up the other
    const int fd = server.connect();
    sendText(fd, "veoq");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sendText(fd, "rgfl");
    EXPECT_EQ(readToClose(fd), DefaultUpdateLog());
    EXPECT_EQ(readToClose(quiet), "") << "a client that sends nothing is dropped";
}

TEST(InfoServer, OtherRequestsGetNoAnswer) {
    RunningServer server;
    const int fd = server.connect();
    sendText(fd, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(readToClose(fd), "");
}

TEST(InfoServer, ServesALogFileAsGbkAndStopsOnSigterm) {
    const auto file = std::filesystem::temp_directory_path() / ("brambell-log-" + std::to_string(getpid()));
    std::ofstream(file) << "第一条；第二条;第三条";
    RunningServer server({"--log", file.string()});
    const int fd = server.connect();
    sendText(fd, "veoqrgfl");
    EXPECT_EQ(readToClose(fd), codepage::Utf8ToGbk("第一条；第二条;第三条"));
    const int status = server.child.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove(file);
}

// Clients that take their answer slowly or never cannot hold up one that reads:
// three that never read a log far larger than the socket buffers, then one that
// does, which gets the whole log at once.
TEST(InfoServer, ClientsThatNeverReadDoNotDelayAnother) {
    const auto file =
        std::filesystem::temp_directory_path() / ("brambell-biglog-" + std::to_string(getpid()));
    std::ofstream(file) << std::string(8 << 20, 'a');
    RunningServer server({"--log", file.string()});
    ASSERT_NE(server.port, 0);
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096; // set before connecting: the window stays small
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        sendText(fd, "veoqrgfl");
        stalled.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the server has begun to answer them

    const auto start = std::chrono::steady_clock::now();
    const int fd = server.connect();
    sendText(fd, "veoqrgfl");
    const std::string answer = readToClose(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.size(), std::size_t{8} << 20);
    EXPECT_LT(seconds, 2.0) << "the reader waited behind the clients that do not read";
    for (int s : stalled)
        ::close(s);
    std::filesystem::remove(file);
}

// Out of descriptors, accept fails while the listener stays readable: the server
// must wait for descriptors to come free rather than spin on it, and serve again
// once they do.
TEST(InfoServer, OutOfDescriptorsItWaitsInsteadOfSpinning) {
    RunningServer server({"--idle-ms", "30000"});
    ASSERT_NE(server.port, 0);
    const rlimit limit{40, 40};
    ASSERT_EQ(::prlimit(server.child.pid, RLIMIT_NOFILE, &limit, nullptr), 0);

    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = test::ConnectLoopback(server.port, true); // past the backlog it stays connecting
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // Wait until the server holds all the descriptors it may.
    const auto full = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test::OpenDescriptors(server.child.pid) < 38 && std::chrono::steady_clock::now() < full)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(test::OpenDescriptors(server.child.pid), 38) << "the server never ran out of descriptors";

    const long long before = test::CpuTicks(server.child.pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long long after = test::CpuTicks(server.child.pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    EXPECT_LT(cpu / wall, 0.05) << cpu << " s of CPU in " << wall << " s";

    for (int fd : idle)
        ::close(fd);
    const int fd = server.connect();
    sendText(fd, "veoqrgfl");
    EXPECT_EQ(readToClose(fd), DefaultUpdateLog()) << "it did not serve again once descriptors came free";
}

} // namespace
} // namespace brambell
