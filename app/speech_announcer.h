#pragma once
// Announces short texts through the speech library; optional: with no library
// every operation does nothing. UI thread only.
//
// The library's initialisation can take long (connecting may start the daemon,
// and a daemon that accepts but never answers holds the caller until the
// library's watchdog gives up). Given a poster, SpeechInit therefore asks the
// library on a thread of its own and returns at once; the answer comes back
// through the poster, and calls made meanwhile are kept and replayed, in order,
// after the defaults. Without a poster SpeechInit asks synchronously.

#include "runtime/speech_library.h"
#include "runtime/text.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace brambell {

class SpeechAnnouncer {
public:
    // Runs a callable later on the UI thread; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;

    explicit SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library, Poster poster = {});
    ~SpeechAnnouncer();
    SpeechAnnouncer(const SpeechAnnouncer&) = delete;
    SpeechAnnouncer& operator=(const SpeechAnnouncer&) = delete;

    void SpeechInit();
    void SpeechSetVoice(int number);        // 1-based
    void SpeechSetOutputDevice(int number); // 1-based
    void SpeechSetParameter(int index, int value);
    void SpeechSay(const Text& text);       // GBK

    [[nodiscard]] int readyValue() const { return m_ready; }

    // Calls kept while the initialisation is under way; later ones are dropped.
    static constexpr std::size_t kMaxPendingCalls = 32;

private:
    struct InitHandOff;

    void finishInit(int ready, int voiceCount);
    // True when the call was kept for after the initialisation (or dropped).
    bool deferWhilePending(std::function<void()> call);

    std::shared_ptr<SpeechLibrary> m_library;
    Poster m_poster;
    int m_ready = 0;
    int m_voiceCount = 0; // asked once, when the initialisation succeeded
    int m_voice = 0;
    int m_device = 0;
    int m_params[3] = {0, 0, 0};

    // The asynchronous initialisation: the thread that asks the library, the state
    // it shares with this object, and the calls waiting for its answer.
    bool m_initPending = false;
    std::vector<std::function<void()>> m_pendingCalls;
    std::shared_ptr<InitHandOff> m_handOff;
    std::thread m_initThread;
};

} // namespace brambell
