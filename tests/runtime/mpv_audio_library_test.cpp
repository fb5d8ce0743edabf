// The audio library over real libmpv on the null output, streaming the demo media
// from a local HTTP server.

#include "runtime/audio_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace brambell::test {
namespace {

// A port of 127.0.0.1 that was bound and released without listening: connecting is refused.
int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::int64_t Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

class AudioLibraryFormats : public ::testing::TestWithParam<const char*> {};

// Open, play, pause and resume, seek, refuse out-of-range positions, volume: the path
// every Enter, Space and arrow key of the player takes.
TEST_P(AudioLibraryFormats, StreamsFromAnAddressAndObeysTheTransport) {
    MediaServer server;
    const auto library = NullOutputLibrary(false);
    ASSERT_TRUE(library->Warm());

    const StreamHandle stream = library->StreamCreateUrl(server.Url(GetParam()), 0, 0);
    ASSERT_NE(stream, 0u);

    // Lengths in bytes of decoded 16-bit audio at the stream's own format.
    const std::int64_t length = library->ChannelGetLength(stream, kPositionBytes);
    EXPECT_NEAR(static_cast<double>(length), kTrackBytes, kBytesPerSecond / 10.0);
    EXPECT_EQ(length % 4, 0);

    // A new stream waits for play.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(library->ChannelGetPosition(stream, kPositionBytes), 0);

    ASSERT_TRUE(library->ChannelPlay(stream, false));
    EXPECT_TRUE(
        WaitUntil([&] { return library->ChannelGetPosition(stream, kPositionBytes) > kBytesPerSecond / 5; }));

    ASSERT_TRUE(library->ChannelPause(stream));
    std::this_thread::sleep_for(100ms);
    const std::int64_t paused = library->ChannelGetPosition(stream, kPositionBytes);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(library->ChannelGetPosition(stream, kPositionBytes), paused);
    ASSERT_TRUE(library->ChannelPlay(stream, false));
    EXPECT_TRUE(WaitUntil([&] { return library->ChannelGetPosition(stream, kPositionBytes) > paused; }));
    const std::int64_t resumed = library->ChannelGetPosition(stream, kPositionBytes);
    EXPECT_LT(resumed - paused, kBytesPerSecond) << "resumed where it paused";

    // A seek shows at once and playback goes on from there. (mpv may have reached
    // the target and played a few frames before the position is read.)
    const std::int64_t target = 4000000;
    ASSERT_TRUE(library->ChannelSetPosition(stream, target, kPositionBytes));
    const std::int64_t sought = library->ChannelGetPosition(stream, kPositionBytes);
    EXPECT_GE(sought, target);
    EXPECT_LT(sought, target + kBytesPerSecond / 4);
    EXPECT_TRUE(WaitUntil([&] { return library->ChannelGetPosition(stream, kPositionBytes) > target; }));
    EXPECT_LT(library->ChannelGetPosition(stream, kPositionBytes), target + kBytesPerSecond);

    // Out of range: refused, nothing moves back or forward.
    const std::int64_t before = library->ChannelGetPosition(stream, kPositionBytes);
    EXPECT_FALSE(library->ChannelSetPosition(stream, before - 5000000, kPositionBytes));
    EXPECT_FALSE(library->ChannelSetPosition(stream, length + 1, kPositionBytes));
    const std::int64_t after = library->ChannelGetPosition(stream, kPositionBytes);
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, kBytesPerSecond / 2);

    // The volume reads back exactly as set, whatever mpv's cubic scale makes of it.
    for (const float volume : {0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 0.99f, 0.01f, 0.0f}) {
        ASSERT_TRUE(library->ChannelSetAttribute(stream, kAttributeVolume, volume));
        float read = -1;
        ASSERT_TRUE(library->ChannelGetAttribute(stream, kAttributeVolume, read));
        EXPECT_EQ(read, volume);
    }
    EXPECT_TRUE(library->StreamFree(stream));
}

INSTANTIATE_TEST_SUITE_P(Media, AudioLibraryFormats, ::testing::Values("tone_a.mp3", "tone_c.flac"));

// A finished stream stays at its end (the loop restarts it on 0 bytes left); play
// with restart starts it over.
TEST(AudioLibrary, FinishedStreamKeepsItsEndUntilRestarted) {
    MediaServer server;
    const auto library = NullOutputLibrary(true);
    const StreamHandle stream = library->StreamCreateUrl(server.Url("tone_e.mp3"), 0, 0);
    ASSERT_NE(stream, 0u);
    const std::int64_t length = library->ChannelGetLength(stream, kPositionBytes);
    ASSERT_GT(length, 0);
    ASSERT_TRUE(library->ChannelPlay(stream, false));
    ASSERT_TRUE(WaitUntil([&] { return library->ChannelGetPosition(stream, kPositionBytes) == length; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(library->ChannelGetPosition(stream, kPositionBytes), length);
    EXPECT_EQ(library->ChannelGetLength(stream, kPositionBytes), length);

    // Seeking back into a finished stream and playing on works too.
    ASSERT_TRUE(library->ChannelSetPosition(stream, length / 2, kPositionBytes));
    EXPECT_LT(library->ChannelGetPosition(stream, kPositionBytes), length);
    ASSERT_TRUE(library->ChannelPlay(stream, true));
    EXPECT_LT(library->ChannelGetPosition(stream, kPositionBytes), length / 2);
    EXPECT_TRUE(WaitUntil([&] { return library->ChannelGetPosition(stream, kPositionBytes) == length; }));
}

// Whatever cannot be opened gives handle 0, and quickly: nothing that the player's
// worker would wait on for long.
TEST(AudioLibrary, UnopenableAddressesFailFast) {
    MediaServer server;
    server.server().Get("/empty", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "audio/mpeg");
    });
    const auto library = NullOutputLibrary(true);
    ASSERT_TRUE(library->Warm());

    const int refusedPort = UnusedPort();
    const std::string media = MediaDir().string();
    const std::vector<std::string> addresses = {
        server.Url("missing.mp3"),                                               // 404
        "http://127.0.0.1:" + std::to_string(refusedPort) + "/media/tone_a.mp3", // refused
        server.Url("").replace(0, 4, "htp"),                                     // unknown scheme
        "file://" + media + "/tone_a.mp3",                                       // local file
        media + "/tone_a.mp3",                                                   // bare path
        "memory://abc",
        "",
        server.Url("").substr(0, server.Url("").size() - 7) + "/empty", // an empty body
    };
    for (const auto& address : addresses) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(library->StreamCreateUrl(address, 0, 0), 0u) << address;
        EXPECT_LT(Elapsed(start), 1500) << address;
    }
}

// An address is sent as one request line: a line break in it (a service answer that
// ends in one) goes out escaped, never as a header of its own.
TEST(AudioLibrary, AddressesCannotAddRequestHeaders) {
    MediaServer server;
    std::mutex mutex;
    std::vector<std::string> targets;
    bool injected = false;
    server.server().set_logger([&](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex);
        targets.push_back(request.target);
        injected = injected || request.has_header("X-Injected");
    });
    const auto library = NullOutputLibrary(true);
    EXPECT_EQ(library->StreamCreateUrl(server.Url("tone_a.mp3\r\nX-Injected: 1"), 0, 0), 0u);
    EXPECT_EQ(library->StreamCreateUrl(server.Url("tone_a.mp3\n"), 0, 0), 0u);
    // The server logs a request after its answer has gone out, so the client may
    // have its 404 before the log line is written.
    const auto logged = [&] {
        std::lock_guard lock(mutex);
        return targets.size() >= 2;
    };
    for (int i = 0; i < 300 && !logged(); ++i)
        std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(injected);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/media/tone_a.mp3%0D%0AX-Injected:%201");
    EXPECT_EQ(targets[1], "/media/tone_a.mp3%0A");
}

// Handles: distinct while alive, unknown once freed; Free ends every stream and
// refuses new ones until the next Init.
TEST(AudioLibrary, HandlesAndTheirLifetime) {
    MediaServer server;
    const auto library = NullOutputLibrary(true);
    const StreamHandle first = library->StreamCreateUrl(server.Url("tone_a.flac"), 0, 0);
    const StreamHandle second = library->StreamCreateUrl(server.Url("tone_a.mp3"), 0, 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);

    ASSERT_TRUE(library->StreamFree(first));
    const StreamHandle third = library->StreamCreateUrl(server.Url("tone_c.mp3"), 0, 0);
    ASSERT_NE(third, 0u);
    EXPECT_NE(third, second);

    // A freed, never issued or zero handle is refused by every call.
    for (const StreamHandle dead : {StreamHandle{0}, first, StreamHandle{987654}}) {
        float volume = 0.5f;
        EXPECT_FALSE(library->ChannelPlay(dead, false)) << dead;
        EXPECT_FALSE(library->ChannelPause(dead)) << dead;
        EXPECT_EQ(library->ChannelGetPosition(dead, kPositionBytes), -1) << dead;
        EXPECT_EQ(library->ChannelGetLength(dead, kPositionBytes), -1) << dead;
        EXPECT_FALSE(library->ChannelSetPosition(dead, 0, kPositionBytes)) << dead;
        EXPECT_FALSE(library->ChannelSetAttribute(dead, kAttributeVolume, 0.3f)) << dead;
        EXPECT_FALSE(library->ChannelGetAttribute(dead, kAttributeVolume, volume)) << dead;
        EXPECT_EQ(volume, 0.5f) << dead;
        EXPECT_FALSE(library->StreamFree(dead)) << dead;
    }

    ASSERT_TRUE(library->ChannelPlay(second, false));
    EXPECT_TRUE(library->Free());
    for (const StreamHandle gone : {second, third})
        EXPECT_EQ(library->ChannelGetPosition(gone, kPositionBytes), -1) << gone;
    EXPECT_EQ(library->StreamCreateUrl(server.Url("tone_a.mp3"), 0, 0), 0u);

    ASSERT_TRUE(library->Init(-1, 44100, 0, 0));
    const StreamHandle again = library->StreamCreateUrl(server.Url("tone_a.mp3"), 0, 0);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, second);
    EXPECT_NE(again, third);
}

// A server that accepts and never answers: the opener's stop token ends the wait.
TEST(AudioLibrary, StopTokenAbandonsAnOpening) {
    MediaServer server;
    std::atomic<bool> release{false};
    server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        WaitUntil([&] { return release.load(); }, 20000ms);
        response.status = 404;
    });
    const auto library = NullOutputLibrary(true);
    ASSERT_TRUE(library->Warm());

    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string stalled = server.Url("").substr(0, server.Url("").size() - 7) + "/stall";
    EXPECT_EQ(library->StreamCreateUrl(stalled, 0, 0, stop.get_token()), 0u);
    EXPECT_LT(Elapsed(start), 2000);
    canceller.join();
    release = true;
}

// Local files (from an offset) and memory blocks play through the same streams.
TEST(AudioLibrary, FileAndMemoryStreams) {
    const auto library = NullOutputLibrary(true);
    const std::string path = (MediaDir() / "tone_c.flac").string();
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(bytes.size(), 1000u);

    const StreamHandle file = library->StreamCreateFile(false, path.c_str(), 0, 0, 0);
    const StreamHandle memory =
        library->StreamCreateFile(true, bytes.data(), 0, static_cast<std::int64_t>(bytes.size()), 0);
    for (const StreamHandle stream : {file, memory}) {
        ASSERT_NE(stream, 0u);
        EXPECT_NEAR(static_cast<double>(library->ChannelGetLength(stream, kPositionBytes)), kTrackBytes,
                    kBytesPerSecond / 10.0);
    }
    EXPECT_EQ(library->StreamCreateFile(false, (path + ".missing").c_str(), 0, 0, 0), 0u);
    // The offset skips the file's header: what is left is not a FLAC stream.
    EXPECT_EQ(library->StreamCreateFile(false, path.c_str(), 4, 0, 0), 0u);
    EXPECT_EQ(
        library->StreamCreateFile(false, path.c_str(), static_cast<std::int64_t>(bytes.size()) + 1, 0, 0),
        0u);
    EXPECT_EQ(library->StreamCreateFile(true, bytes.data(), 0, 0, 0), 0u);
}

// libmpv is not loaded until a stream or device is asked for; a missing library or
// entry point reaches the handler once, with the file and entry-point names.
TEST(AudioLibrary, BindsOnFirstUseAndReportsWhatIsMissing) {
    const auto mapped = [] {
        std::ifstream maps("/proc/self/maps");
        const std::string text(std::istreambuf_iterator<char>(maps), {});
        return text.find("libmpv.so") != std::string::npos;
    };
    if (!mapped()) { // only meaningful in a process that has not loaded it yet
        const auto library = CreateMpvAudioLibrary();
        EXPECT_TRUE(library->Init(-1, 44100, 0, 0));
        EXPECT_NE(library->PluginLoad("flac", 0), 0u);
        EXPECT_FALSE(mapped());
        AudioDeviceInfo info;
        library->GetDeviceInfo(1, info);
        EXPECT_TRUE(mapped());
    }

    struct Case {
        const char* file;
        const char* entryPoint;
    };
    for (const Case& c : {Case{"libmpv-not-here.so.2", "mpv_create"}, Case{"libz.so.1", "mpv_create"}}) {
        std::vector<std::pair<std::string, std::string>> reports;
        MpvOptions options;
        options.libraryFile = c.file;
        options.onBindFailure = [&](const std::string& library, const std::string& entry) {
            reports.emplace_back(library, entry);
        };
        const auto library = CreateMpvAudioLibrary(std::move(options));
        ASSERT_TRUE(library->Init(-1, 44100, 0, 0));
        EXPECT_EQ(library->StreamCreateUrl("http://127.0.0.1:9/a.mp3", 0, 0), 0u);
        EXPECT_FALSE(library->Warm());
        AudioDeviceInfo info;
        EXPECT_FALSE(library->GetDeviceInfo(1, info));
        ASSERT_EQ(reports.size(), 1u) << c.file;
        EXPECT_EQ(reports[0].first, c.file);
        EXPECT_EQ(reports[0].second, c.entryPoint);
    }
}

} // namespace
} // namespace brambell::test
