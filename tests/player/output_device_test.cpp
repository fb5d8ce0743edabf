/*
 * Tests SelectNextOutputDevice over a RecordingAudioLibrary whose deviceNames and failingDevices
 * decide what it reports. Devices are enumerated by GetDeviceInfo from 1 until one is missing or
 * 16 have been seen. The library is then freed, and the device after the current one, wrapping to
 * 1, is initialized with the window value from OutputDeviceUi. Its number and name are spoken, and
 * the device count is returned.
 */
#include "player/output_device.h"
#include "player/recording_audio_library.h"
#include "support/gbk_text.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::G;
using test::RecordingAudioLibrary;
using Calls = std::vector<std::string>;

struct Announcements {
    std::vector<Text> messages;
    std::vector<Text> spoken;
    // The callbacks capture this, so the Announcements must outlive the value returned here.
    OutputDeviceUi ui() {
        return {42, [this](const Text& t) { messages.push_back(t); },
                [this](const Text& t) { spoken.push_back(t); }};
    }
};

TEST(OutputDevice, NextDeviceWrapsAndIsAnnounced) {
    struct Case {
        int current;
        int next;
    };
    for (const Case c : {Case{3, 1}, Case{1, 2}, Case{2, 3}}) {
        RecordingAudioLibrary library;
        library.deviceNames = {"扬声器", "HDMI", "USB"};
        Announcements out;
        int current = c.current;
        EXPECT_EQ(SelectNextOutputDevice(library, current, out.ui()), 3);
        EXPECT_EQ(current, c.next);
        const std::string next = std::to_string(c.next);
        // With three devices, the fourth GetDeviceInfo finds nothing and ends the enumeration
        // before Free.
        EXPECT_EQ(library.take(),
                  (Calls{"GetDeviceInfo 1", "GetDeviceInfo 2", "GetDeviceInfo 3", "GetDeviceInfo 4", "Free",
                         "Init " + next + " 44100 0 42", "GetDeviceInfo " + next}));
        EXPECT_EQ(out.spoken, std::vector<Text>{G("声卡 ") + next + G(library.deviceNames[c.next - 1])});
        EXPECT_TRUE(out.messages.empty());
    }
}

TEST(OutputDevice, EnumerationStopsAtSixteen) {
    RecordingAudioLibrary library;
    library.deviceNames.assign(20, "dev");
    Announcements out;
    int current = 16;
    // Current 16 is the last device seen, so the next one wraps to 1 although the library holds
    // 20.
    EXPECT_EQ(SelectNextOutputDevice(library, current, out.ui()), 16);
    EXPECT_EQ(current, 1);
    const Calls calls = library.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetDeviceInfo 17"), 0);
    EXPECT_EQ(calls[15], "GetDeviceInfo 16");
    EXPECT_EQ(calls[16], "Free");
}

TEST(OutputDevice, NoDeviceShowsTheMessageAndTouchesNothing) {
    RecordingAudioLibrary library;
    Announcements out;
    int current = 1;
    // With no device there is one probe and the message is shown. Nothing is spoken, current is
    // unchanged, and 0 is returned.
    EXPECT_EQ(SelectNextOutputDevice(library, current, out.ui()), 0);
    EXPECT_EQ(library.take(), Calls{"GetDeviceInfo 1"});
    EXPECT_EQ(out.messages, std::vector<Text>{G("没有可用的声卡设备")});
    EXPECT_TRUE(out.spoken.empty());
    EXPECT_EQ(current, 1);
}

TEST(OutputDevice, FailedInitFallsBackToTheDefaultDevice) {
    RecordingAudioLibrary library;
    library.deviceNames = {"扬声器", "HDMI", "USB"};
    library.failingDevices = {3};
    Announcements out;
    int current = 2;
    SelectNextOutputDevice(library, current, out.ui());
    EXPECT_EQ(current, 2);
    Calls calls = library.take();
    // When Init on device 3 fails, the default device -1 is initialized and current stays 2. The
    // name of device 2 is then read.
    calls.erase(calls.begin(), calls.begin() + 4); // the enumeration
    EXPECT_EQ(calls, (Calls{"Free", "Init 3 44100 0 42", "Init -1 44100 0 42", "GetDeviceInfo 2"}));
    // "1" is said whatever the current device, with the current device's name.
    EXPECT_EQ(out.spoken, std::vector<Text>{G("声卡 1HDMI")});
}

} // namespace
} // namespace brambell
