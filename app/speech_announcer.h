#pragma once
// Announces short texts through the speech library; optional: with no library
// every operation does nothing. UI thread only.

#include "runtime/speech_library.h"
#include "runtime/text.h"

#include <memory>

namespace brambell {

class SpeechAnnouncer {
public:
    explicit SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library);

    void SpeechInit();
    void SpeechSetVoice(int number);        // 1-based
    void SpeechSetOutputDevice(int number); // 1-based
    void SpeechSetParameter(int index, int value);
    void SpeechSay(const Text& text);       // GBK

    [[nodiscard]] int readyValue() const { return m_ready; }

private:
    std::shared_ptr<SpeechLibrary> m_library;
    int m_ready = 0;
    int m_voice = 0;
    int m_device = 0;
    int m_params[3] = {0, 0, 0};
};

} // namespace brambell
