#include "app/speech_announcer.h"

#include "runtime/codepage.h"

#include <mutex>

namespace brambell {

// Shared by the announcer (UI thread) and its initialisation thread. Once the
// announcer is gone (`announcerAlive` false) the thread posts nothing more, and
// an answer already posted leaves the announcer alone.
struct SpeechAnnouncer::InitHandOff {
    std::mutex mutex;
    bool announcerAlive = true;
    bool threadDone = false; // the thread has nothing left to do but return
};

// A null library means no speech facility is installed: speech stays off.
SpeechAnnouncer::SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library, Poster poster)
    : m_library(std::move(library)), m_poster(std::move(poster)) {}

SpeechAnnouncer::~SpeechAnnouncer() {
    if (!m_handOff)
        return;
    bool done;
    {
        std::lock_guard lock(m_handOff->mutex);
        m_handOff->announcerAlive = false;
        done = m_handOff->threadDone;
    }
    // A thread still waiting for the library owns what it uses (the library, the
    // hand-off, its copy of the poster) and ends once the library's watchdog
    // answers; the UI thread does not wait for it.
    if (done)
        m_initThread.join();
    else
        m_initThread.detach();
}

void SpeechAnnouncer::SpeechInit() {
    if (!m_library || m_initPending)
        return;
    if (!m_poster) {
        const int ready = m_library->InitTTS(1);
        finishInit(ready, ready != 0 ? m_library->GetVoiceCount() : 0);
        return;
    }
    m_initPending = true;
    m_handOff = std::make_shared<InitHandOff>();
    m_initThread = std::thread([library = m_library, handOff = m_handOff, poster = m_poster, self = this] {
        const int ready = library->InitTTS(1);
        const int voiceCount = ready != 0 ? library->GetVoiceCount() : 0;
        std::lock_guard lock(handOff->mutex);
        // Posting under the lock: the announcer's destructor cannot complete in
        // between, so the poster (and what it posts to) is still there.
        if (handOff->announcerAlive)
            poster([handOff, self, ready, voiceCount] {
                // UI thread, like the destructor: the flag cannot change under us.
                if (handOff->announcerAlive)
                    self->finishInit(ready, voiceCount);
            });
        handOff->threadDone = true;
    });
}

void SpeechAnnouncer::finishInit(int ready, int voiceCount) {
    m_initPending = false;
    m_ready = ready;
    m_voiceCount = voiceCount;
    if (m_ready == 1) {
        SpeechSetVoice(1);
        SpeechSetOutputDevice(1);
        SpeechSetParameter(2, 50);
        SpeechSetParameter(1, 50);
        SpeechSetParameter(3, 50);
    }
    // Each replayed call checks the ready value itself: after a failed
    // initialisation they all do nothing.
    std::vector<std::function<void()>> pending = std::move(m_pendingCalls);
    m_pendingCalls.clear();
    for (const auto& call : pending)
        call();
}

bool SpeechAnnouncer::deferWhilePending(std::function<void()> call) {
    if (!m_initPending)
        return false;
    if (m_pendingCalls.size() < kMaxPendingCalls)
        m_pendingCalls.push_back(std::move(call));
    return true;
}

void SpeechAnnouncer::SpeechSetVoice(int number) {
    if (deferWhilePending([this, number] { SpeechSetVoice(number); }))
        return;
    if (m_ready == 0)
        return;
    if (number < 1 || number > m_voiceCount)
        return;
    m_library->SetParam(0, number - 1);
    m_voice = number;
}

void SpeechAnnouncer::SpeechSetOutputDevice(int number) {
    if (deferWhilePending([this, number] { SpeechSetOutputDevice(number); }))
        return;
    if (m_ready == 0)
        return;
    if (number < 1 || number > m_library->WaveOutDeviceCount())
        number = 1;
    m_library->SetParam(4, number - 1);
    m_device = number;
}

void SpeechAnnouncer::SpeechSetParameter(int index, int value) {
    if (deferWhilePending([this, index, value] { SpeechSetParameter(index, value); }))
        return;
    if (m_ready == 0 || value < 0 || value > 100)
        return;
    // Only the three voice parameters: indices 0 and 4 of the library are the
    // voice and the device, which have their own checks.
    if (index < 1 || index > 3)
        return;
    m_library->SetParam(index, value);
    m_params[index - 1] = value;
}

void SpeechAnnouncer::SpeechSay(const Text& text) {
    if (deferWhilePending([this, text] { SpeechSay(text); }))
        return;
    if (m_ready == 0)
        return;
    const Bytes utf16 =
        codepage::ToUtf16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), codepage::kGbk);
    std::u16string units(utf16.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
    m_library->Speak(units);
}

} // namespace brambell
