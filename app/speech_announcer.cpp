#include "app/speech_announcer.h"

#include "runtime/codepage.h"
#include "runtime/log.h"

#include <stop_token>

namespace brambell {

// A null library means no speech facility is installed: speech stays off.
SpeechAnnouncer::SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library, TaskRunner* tasks)
    : m_library(std::move(library)), m_tasks(tasks), m_handOver(ResultHandOver::Create(&m_receiver)) {}

SpeechAnnouncer::~SpeechAnnouncer() {
    m_handOver->Close();
    // The task owns what it uses (the library, the hand-over) and is joined by the
    // runner; the stop makes a library still waiting for its daemon give up.
    if (m_initTask)
        m_tasks->Cancel(m_initTask);
}

void SpeechAnnouncer::SpeechInit() {
    if (!m_library || m_initPending)
        return;
    if (!m_tasks) {
        const int ready = m_library->InitTTS(1);
        finishInit(ready, ready != 0 ? m_library->GetVoiceCount() : 0);
        return;
    }
    m_initPending = true;
    const ResultHandOver::Ticket ticket = m_handOver->NewTicket();
    m_initTask = m_tasks->Start(
        [library = m_library, handOver = m_handOver, ticket, self = this](std::stop_token stop) {
            std::stop_callback giveUp(stop, [&library] { library->StopWaiting(); });
            const int ready = library->InitTTS(1);
            const int voiceCount = ready != 0 && !stop.stop_requested() ? library->GetVoiceCount() : 0;
            // `self` is used only while the announcer has not closed the hand-over.
            handOver->Post(ticket, [self, ready, voiceCount] { self->finishInit(ready, voiceCount); });
        });
    if (m_initTask == 0)
        m_initPending = false; // the program is ending: speech stays off
}

void SpeechAnnouncer::finishInit(int ready, int voiceCount) {
    m_initPending = false;
    m_ready = ready;
    if (ready == 0)
        BRAMBELL_LOG_INFO(log::kLogSpeech) << "speech unavailable: the speech service did not initialise";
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
