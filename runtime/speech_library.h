#pragma once
// The text-to-speech library's four operations plus the output-device count,
// implemented over speech-dispatcher. Implementations never block their caller
// for long: speech-dispatcher can hang, so the real one works on a thread of its
// own behind a watchdog.

#include <memory>
#include <string>

namespace brambell {

class SpeechLibrary {
  public:
    virtual ~SpeechLibrary() = default;
    virtual int InitTTS(int mode) = 0; // 1 means ready; 0 when unavailable
    virtual int GetVoiceCount() = 0;
    virtual void SetParam(int index, int value) = 0; // 0 voice, 1-3 parameters, 4 device (0-based)
    virtual void Speak(const std::u16string& text) = 0;
    virtual int WaveOutDeviceCount() = 0; // number of sound output devices
    // Any thread: a call waiting for the speech service returns 0 at once, and later
    // calls do nothing. For a program that is ending.
    virtual void StopWaiting() {}
};

// The speech-dispatcher backed library; never null.
[[nodiscard]] std::shared_ptr<SpeechLibrary> CreateSystemSpeechLibrary();

} // namespace brambell
