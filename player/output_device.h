#pragma once
// F5: move the audio output to the next device, announcing it by speech. Qt-free.
// UI thread only (it re-initialises the library, which ends every stream).

#include "runtime/audio_library.h"
#include "runtime/text.h"

#include <cstdint>
#include <functional>

namespace brambell {

// Enumeration asks for devices 1..16 and stops at the first one missing.
inline constexpr int kMaxOutputDevices = 16;
inline constexpr int kOutputFrequency = 44100;

struct OutputDeviceUi {
    std::intptr_t window = 0;                     // owner window handed to Init
    std::function<void(const Text&)> showMessage; // a message box with an OK button (GBK)
    std::function<void(const Text&)> say;         // the speech announcer (GBK)
};

// Enumerates the devices, frees the library (every stream ends) and opens the
// device after `currentDevice` (1-based, wrapping to 1). When that fails, the
// default device is opened and `currentDevice` stays. Returns the device count;
// with none, only the message is shown.
int SelectNextOutputDevice(AudioLibrary& library, int& currentDevice, const OutputDeviceUi& ui);

} // namespace brambell
