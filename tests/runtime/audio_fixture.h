#pragma once
// What the audio library tests share: the demo service's media served over HTTP from
// 127.0.0.1 (cpp-httplib's mount point answers Range requests, so streams can seek),
// a library on mpv's null output, and polling helpers.

#include "runtime/mpv_audio_library.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>

namespace brambell::test {

using namespace std::chrono_literals;

// Every demo track: 30 s, 44.1 kHz, stereo, 16-bit.
inline constexpr std::int64_t kTrackBytes = 30LL * 44100 * 2 * 2;
inline constexpr std::int64_t kBytesPerSecond = 44100LL * 2 * 2;

inline std::filesystem::path MediaDir() {
    const char* bin = std::getenv("BRAMBELL_BIN_DIR");
    return std::filesystem::path(bin ? bin : ".") / "demo_media";
}

// Serves MediaDir() under /media/ on a free port of 127.0.0.1.
class MediaServer {
  public:
    MediaServer() {
        m_server.set_mount_point("/media", MediaDir().string());
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~MediaServer() {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] std::string Url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/media/" + file;
    }
    httplib::Server& server() { return m_server; }

  private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
};

// A library on the null output: real time when `untimed` is false, as fast as the
// decoder goes otherwise (a 30 s track ends in well under a second).
inline std::shared_ptr<AudioLibrary> NullOutputLibrary(bool untimed) {
    MpvOptions options;
    options.properties = {{"ao", "null"}, {"ao-null-untimed", untimed ? "yes" : "no"}};
    auto library = CreateMpvAudioLibrary(std::move(options));
    EXPECT_TRUE(library->Init(-1, 44100, 0, 0));
    return library;
}

// Polls `condition` every 10 ms until it holds or `bound` has passed.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace brambell::test
