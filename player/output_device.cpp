/*
 * Switches audio output to the next device in turn. Devices are counted by asking the library for
 * 1, 2, … until one is missing. Then the library is freed and the device after the current one is
 * opened, with the default device as the fallback. The outcome is announced through the optional
 * speech callback in GBK.
 */
#include "player/output_device.h"

#include "runtime/codepage.h"
#include "runtime/log.h"

#include <string>

namespace brambell {

namespace {

// The device's name in the program's texts; empty when the library has no such device.
Text DeviceName(AudioLibrary& library, int device) {
    AudioDeviceInfo info;
    if (!library.GetDeviceInfo(device, info)) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer) << "no information for output device " << device;
        return {};
    }
    return codepage::Utf8ToGbk(info.name);
}

void Say(const OutputDeviceUi& ui, const Text& text) {
    if (ui.say)
        ui.say(text);
}

} // namespace

int SelectNextOutputDevice(AudioLibrary& library, int& currentDevice, const OutputDeviceUi& ui) {
    int count = 0;
    // The count stops at the first device number the library does not know: with three devices, n
    // = 4 fails and count stays 3.
    for (int n = 1; n <= kMaxOutputDevices; ++n) {
        AudioDeviceInfo info;
        if (!library.GetDeviceInfo(n, info))
            break;
        count = n;
    }
    if (count == 0) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer) << "no output device to switch to";
        if (ui.showMessage)
            ui.showMessage(codepage::Utf8ToGbk("没有可用的声卡设备"));
        return 0;
    }

    // With count 3 and currentDevice 3, next becomes 4 and wraps to 1; from 0 it becomes 1.
    int next = currentDevice + 1;
    if (next > count)
        next = 1;
    library.Free();
    const Text prefix = codepage::Utf8ToGbk("声卡 ");
    if (library.Init(next, kOutputFrequency, 0, ui.window)) {
        currentDevice = next;
        Say(ui, prefix + std::to_string(currentDevice) + DeviceName(library, currentDevice));
    } else {
        BRAMBELL_LOG_WARNING(log::kLogPlayer)
            << "output device " << next << " could not be opened; back to the default";
        if (!library.Init(-1, kOutputFrequency, 0, ui.window)) {
            BRAMBELL_LOG_WARNING(log::kLogPlayer) << "the default output device could not be opened either";
        }
        Say(ui, prefix + "1" + DeviceName(library, currentDevice));
    }
    return count;
}

} // namespace brambell
