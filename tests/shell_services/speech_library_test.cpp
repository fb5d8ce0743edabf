// The speech-dispatcher library when no daemon answers: speech is off and no call
// holds its caller. A socket that never answers stands in for a hung daemon.

#include "runtime/speech_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brambell {
namespace {

namespace fs = std::filesystem;

fs::path socketPath(const char* tag) {
    return fs::temp_directory_path() / ("brambell-speechd-" + std::string(tag) + "-" + std::to_string(getpid()));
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
// word, like a daemon stuck on its audio output. The socket stays open until the
// process ends, so the library's worker stays stuck as well.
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
    // Destroying the library while its worker is stuck must not wait for it.
    library.reset();
    fs::remove(path);
}

} // namespace
} // namespace brambell
