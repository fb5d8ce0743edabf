// The speech library over speech-dispatcher (libspeechd).
//
// speech-dispatcher can hang: with a daemon but no audio output a call may never
// return. So the connection lives on a worker thread of its own, which is the only
// thread that ever touches it. Callers (the UI thread) post tasks to that worker:
// SetParam and Speak are queued and return at once; InitTTS and GetVoiceCount wait
// for their answer for a bounded time and count a timeout as 0. After a timeout the
// worker is considered wedged for good and every later call is dropped.
//
// The worker itself never waits without a bound either, so that it can always be
// joined: before the library connects, the daemon must answer a probe of our own
// within kProbeWait (libspeechd would wait for ever on a daemon that accepts but never
// answers), and the connection's socket gets send and receive timeouts.

#include "runtime/speech_library.h"

#include "runtime/codepage.h"
#include "runtime/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libspeechd.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brambell {
namespace {

using namespace std::chrono_literals;

// How long a value-returning call may hold its caller. Opening the connection may
// include starting the daemon, so it gets longer.
constexpr auto kInitWait = 1500ms;
constexpr auto kQueryWait = 500ms;
constexpr auto kCloseWait = 500ms;
// How long the daemon has to answer the probe, and any later read or write on the
// connection (a call blocked that long fails).
constexpr auto kProbeWait = 1000ms;
constexpr auto kSocketTimeout = 2000ms;
// Queued requests beyond this are dropped: a slow daemon must not grow memory.
constexpr std::size_t kMaxQueued = 64;
// What libspeechd runs to start the daemon on demand.
constexpr const char* kDaemonPath = "/usr/bin/speech-dispatcher";

// Connection state; touched only by the worker thread.
struct Connection {
    SPDConnection* spd = nullptr;
    std::vector<std::string> voiceNames; // filled on first use
    bool voicesListed = false;

    void listVoices() {
        if (voicesListed || !spd)
            return;
        voicesListed = true;
        SPDVoice** voices = spd_list_synthesis_voices(spd);
        if (!voices)
            return;
        for (SPDVoice** v = voices; *v; ++v)
            voiceNames.emplace_back((*v)->name ? (*v)->name : "");
        free_spd_voices(voices);
    }
};

// Shared by the owner and the worker; outlives the owner when the worker is stuck
// inside a speech-dispatcher call and has to be left behind. Guarded by `mutex`
// except `connection`, which belongs to the worker.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(Connection&)>> tasks;
    bool stopping = false;
    bool wedged = false;      // a bounded wait ran out: the worker may never come back
    bool stopWaiting = false; // the owner's program is ending: waits return at once
    bool finished = false;    // the worker has left its loop and closed the connection
    Connection connection;
};

void runWorker(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void(Connection&)> task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
            if (shared->stopping)
                break;
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        task(shared->connection);
    }
    if (shared->connection.spd) {
        spd_close(shared->connection.spd);
        shared->connection.spd = nullptr;
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
    }
    shared->wake.notify_all();
}

// Whether opening a connection has a chance: the daemon's socket exists, or the
// library can start the daemon on demand. Where neither holds (no speech-dispatcher
// installed) the attempt is skipped: it could only fail, and libspeechd leaks its
// error text when it does.
// Whether a daemon listening on the unix socket `path` answers at all: the daemon
// replies to QUIT and closes. A socket that is not there yet is the library's to
// start a daemon on; that case is left to it.
bool daemonAnswers(const char* path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        static const char kQuit[] = "QUIT\r\n";
        if (::send(fd, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL) == ssize_t(sizeof kQuit - 1)) {
            pollfd readable{fd, POLLIN, 0};
            char byte = 0;
            answered = ::poll(&readable, 1, int(kProbeWait.count())) == 1 && ::recv(fd, &byte, 1, 0) == 1;
        }
    }
    ::close(fd);
    if (!answered)
        BRAMBELL_LOG_WARNING(log::kLogSpeech) << "speech daemon at " << path << " does not answer";
    return answered;
}

void setSocketTimeouts(int fd) {
    timeval limit{};
    limit.tv_sec = kSocketTimeout.count() / 1000;
    limit.tv_usec = (kSocketTimeout.count() % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool daemonMayAnswer() {
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    free(error);
    if (!address)
        return false;
    bool may = true;
    if (address->method == SPD_METHOD_UNIX_SOCKET) {
        std::error_code ec;
        may = (address->unix_socket_name && std::filesystem::exists(address->unix_socket_name, ec)) ||
              std::filesystem::exists(kDaemonPath, ec);
        if (may && address->unix_socket_name)
            may = daemonAnswers(address->unix_socket_name);
    }
    SPDConnectionAddress__free(address);
    return may;
}

// speech-dispatcher's range is -100..100 with 0 as the voice's normal value;
// ours is 0..100 with 50 as normal.
int toSpeechdRange(int value) {
    return value * 2 - 100;
}

class SpeechDispatcherLibrary final : public SpeechLibrary {
  public:
    SpeechDispatcherLibrary() : m_shared(std::make_shared<Shared>()) {
        m_thread = std::thread(runWorker, m_shared);
    }

    ~SpeechDispatcherLibrary() override {
        bool finished;
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->stopping = true;
            m_shared->wake.notify_all();
            finished = m_shared->wedged
                           ? m_shared->finished
                           : m_shared->wake.wait_for(lock, kCloseWait, [&] { return m_shared->finished; });
        }
        // Every call of the worker is bounded (see above): one still under way ends
        // within the socket timeout.
        if (!finished)
            BRAMBELL_LOG_WARNING(log::kLogSpeech) << "waiting for the speech worker to leave a call";
        m_thread.join();
    }

    int InitTTS(int /*mode*/) override {
        return ask(kInitWait, [](Connection& c) {
            if (!c.spd && daemonMayAnswer()) {
                char* error = nullptr;
                c.spd = spd_open2("brambell", "announcer", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
                free(error);
                if (c.spd && c.spd->socket >= 0)
                    setSocketTimeouts(c.spd->socket);
            }
            return c.spd ? 1 : 0;
        });
    }

    int GetVoiceCount() override {
        return ask(kQueryWait, [](Connection& c) {
            c.listVoices();
            return static_cast<int>(c.voiceNames.size());
        });
    }

    void SetParam(int index, int value) override {
        post([index, value](Connection& c) {
            if (!c.spd)
                return;
            switch (index) {
            case 0:
                c.listVoices();
                if (value >= 0 && static_cast<std::size_t>(value) < c.voiceNames.size())
                    spd_set_synthesis_voice(c.spd, c.voiceNames[value].c_str());
                break;
            case 1:
                spd_set_voice_rate(c.spd, toSpeechdRange(value));
                break;
            case 2:
                spd_set_voice_pitch(c.spd, toSpeechdRange(value));
                break;
            case 3:
                spd_set_volume(c.spd, toSpeechdRange(value));
                break;
            default:
                // The daemon chooses its own sound output; a client cannot pick a device.
                break;
            }
        });
    }

    void Speak(const std::u16string& text) override {
        const Bytes utf8 = codepage::FromUtf16(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size() * 2, codepage::kUtf8);
        post([message = std::string(utf8.begin(), utf8.end())](Connection& c) {
            if (c.spd && !message.empty())
                spd_say(c.spd, SPD_MESSAGE, message.c_str());
        });
    }

    int WaveOutDeviceCount() override { return CountPlaybackDevices(); }

    // ALSA's playback PCM devices, read from procfs: cheap and never blocking.
    static int CountPlaybackDevices() {
        std::ifstream pcm("/proc/asound/pcm");
        int count = 0;
        for (std::string line; std::getline(pcm, line);)
            if (line.find("playback") != std::string::npos)
                ++count;
        return count;
    }

    void StopWaiting() override {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopWaiting = true;
            m_shared->tasks.clear();
        }
        m_shared->wake.notify_all();
    }

  private:
    // The worker and the callers of ask() wait on the same condition: every change
    // wakes them all.
    void post(std::function<void(Connection&)> task) {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->wedged || m_shared->stopWaiting || m_shared->tasks.size() >= kMaxQueued)
                return;
            m_shared->tasks.push_back(std::move(task));
        }
        m_shared->wake.notify_all();
    }

    int ask(std::chrono::milliseconds wait, std::function<int(Connection&)> query) {
        struct Answer {
            bool ready = false;
            int value = 0;
        };
        auto answer = std::make_shared<Answer>();
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->wedged || m_shared->stopWaiting)
            return 0;
        // The worker keeps `Shared` alive while it runs a task.
        m_shared->tasks.push_back([answer, shared = m_shared.get(), query = std::move(query)](Connection& c) {
            const int value = query(c);
            {
                std::lock_guard done(shared->mutex);
                answer->ready = true;
                answer->value = value;
            }
            shared->wake.notify_all();
        });
        m_shared->wake.notify_all();
        if (m_shared->wake.wait_for(lock, wait, [&] { return answer->ready || m_shared->stopWaiting; }))
            return answer->ready ? answer->value : 0;
        BRAMBELL_LOG_WARNING(log::kLogSpeech)
            << "speech service gave no answer within " << wait.count() << " ms; speech is off from now on";
        m_shared->wedged = true;
        m_shared->tasks.clear();
        return 0;
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace

std::shared_ptr<SpeechLibrary> CreateSystemSpeechLibrary() {
    return std::make_shared<SpeechDispatcherLibrary>();
}

} // namespace brambell
