// The speech-dispatcher library when no daemon answers: speech is off and no call
// holds its caller. A socket that never answers stands in for a hung daemon.

#include "runtime/speech_library.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brambell {
namespace {

namespace fs = std::filesystem;

fs::path socketPath(const char* tag) {
    return fs::temp_directory_path() /
           ("brambell-speechd-" + std::string(tag) + "-" + std::to_string(getpid()));
}

void pointSpeechdAt(const fs::path& socket) {
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket.string()).c_str(), 1);
}

void exerciseAll(SpeechLibrary& library) {
    EXPECT_EQ(library.InitTTS(1), 0);
    EXPECT_EQ(library.GetVoiceCount(), 0);
    library.SetParam(1, 90);
    library.SetParam(0, 0);
    library.Speak(u"声卡 1");
    EXPECT_GE(library.WaveOutDeviceCount(), 0);
}

TEST(SystemSpeechLibrary, UnreachableDaemonMeansSpeechOff) {
    if (fs::exists("/usr/bin/speech-dispatcher"))
        GTEST_SKIP() << "speech-dispatcher is installed: the library would start a daemon";
    pointSpeechdAt(socketPath("none"));
    auto library = CreateSystemSpeechLibrary();
    exerciseAll(*library);
}

// The daemon's socket accepts connections in the kernel's backlog and never says a
// word, like a daemon stuck on its audio output. The library asks it first and
// does not connect; its worker is never stuck, so the library ends promptly.
TEST(SystemSpeechLibrary, DaemonThatNeverAnswersCountsAsUnavailable) {
    const fs::path path = socketPath("hung");
    fs::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    pointSpeechdAt(path);

    auto library = CreateSystemSpeechLibrary();
    exerciseAll(*library);
    const auto start = std::chrono::steady_clock::now();
    library.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    fs::remove(path);
}

} // namespace
} // namespace brambell

namespace brambell {
namespace {

// A speech daemon of the test's own on a unix socket: it speaks enough of the
// daemon's line protocol to accept every command, lists two voices, and records
// the commands and the texts it was asked to speak.
class FakeSpeechDaemon {
  public:
    explicit FakeSpeechDaemon(fs::path path) : m_path(std::move(path)) {
        fs::remove(m_path);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 4) == 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakeSpeechDaemon() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
        fs::remove(m_path);
    }

    // Waits (bounded) until a recorded line starts with `prefix`; returns it or "".
    std::string awaitLine(const std::string& prefix) {
        std::unique_lock lock(m_mutex);
        std::string found;
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const std::string& l : m_lines)
                if (l.rfind(prefix, 0) == 0)
                    return found = l, true;
            return false;
        });
        return found;
    }

  private:
    void record(const std::string& line) {
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        }
        m_changed.notify_all();
    }

    // One connection after the other, until the listener is shut down: the library
    // asks whether the daemon answers before it connects.
    void serve() {
        for (int fd; (fd = ::accept(m_listener, nullptr, nullptr)) >= 0;)
            serveConnection(fd);
    }

    void serveConnection(int fd) {
        std::string pending;
        bool inText = false;
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                std::string reply = "200 OK\r\n";
                if (inText) {
                    if (line != ".") {
                        text += line;
                        continue;
                    }
                    inText = false;
                    record("SPOKEN " + text);
                    reply = "225-1\r\n225 OK MESSAGE QUEUED\r\n";
                } else {
                    record(line);
                    // Commands are case-insensitive.
                    std::string command = line;
                    for (char& c : command)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    if (command == "SPEAK") {
                        inText = true;
                        text.clear();
                        reply = "230 OK RECEIVING DATA\r\n";
                    } else if (command == "LIST SYNTHESIS_VOICES") {
                        reply = "249-Mei\tzh\tnone\r\n249-Anna\ten\tnone\r\n249 OK VOICE LIST SENT\r\n";
                    } else if (command == "QUIT") {
                        reply = "231 HAPPY HACKING\r\n";
                    }
                }
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }

    fs::path m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// The four operations reach the daemon as its own commands, with our 0-100 values
// on its -100..100 scale and the text as UTF-8.
TEST(SystemSpeechLibrary, OperationsReachTheDaemon) {
    FakeSpeechDaemon daemon(socketPath("fake"));
    pointSpeechdAt(socketPath("fake"));
    auto library = CreateSystemSpeechLibrary();
    ASSERT_EQ(library->InitTTS(1), 1);
    EXPECT_EQ(library->GetVoiceCount(), 2);
    library->SetParam(0, 1);
    library->SetParam(1, 90);
    library->SetParam(2, 50);
    library->SetParam(3, 0);
    library->SetParam(4, 0); // the daemon picks its own output: nothing is sent
    library->Speak(u"声卡 1 USB");
    EXPECT_EQ(daemon.awaitLine("SET SELF SYNTHESIS_VOICE"), "SET SELF SYNTHESIS_VOICE Anna");
    EXPECT_EQ(daemon.awaitLine("SET SELF RATE"), "SET SELF RATE 80");
    EXPECT_EQ(daemon.awaitLine("SET SELF PITCH"), "SET SELF PITCH 0");
    EXPECT_EQ(daemon.awaitLine("SET SELF VOLUME"), "SET SELF VOLUME -100");
    EXPECT_EQ(daemon.awaitLine("SPOKEN "), "SPOKEN 声卡 1 USB");
    library.reset(); // closes the connection before the daemon goes
}

} // namespace
} // namespace brambell
