#include "app/speech_announcer.h"

#include "runtime/codepage.h"

namespace brambell {

// A null library means no speech facility is installed: speech stays off.
SpeechAnnouncer::SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library) : m_library(std::move(library)) {}

void SpeechAnnouncer::SpeechInit() {
    if (!m_library)
        return;
    m_ready = m_library->InitTTS(1);
    if (m_ready != 1)
        return;
    SpeechSetVoice(1);
    SpeechSetOutputDevice(1);
    SpeechSetParameter(2, 50);
    SpeechSetParameter(1, 50);
    SpeechSetParameter(3, 50);
}

void SpeechAnnouncer::SpeechSetVoice(int number) {
    if (m_ready == 0)
        return;
    if (number < 1 || number > m_library->GetVoiceCount())
        return;
    m_library->SetParam(0, number - 1);
    m_voice = number;
}

void SpeechAnnouncer::SpeechSetOutputDevice(int number) {
    if (m_ready == 0)
        return;
    if (number < 1 || number > m_library->WaveOutDeviceCount())
        number = 1;
    m_library->SetParam(4, number - 1);
    m_device = number;
}

void SpeechAnnouncer::SpeechSetParameter(int index, int value) {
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
