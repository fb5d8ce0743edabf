// The speech announcer's rules, through a library that records what it is asked.

#include "app/speech_announcer.h"
#include "runtime/codepage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brambell {
namespace {

// Stands in for the speech library. It records each InitTTS, SetParam and Speak call in calls as a
// string, in call order, and answers the two count queries from fields that a test may change at
// any time.
struct RecordingSpeechLibrary : SpeechLibrary {
    // InitTTS's result; Fixture sets it before SpeechInit, so tests can try 0, 1 and 2.
    int initResult = 1;
    // The count that voice numbers are checked against: voice 3 passes and voice 5 does not.
    int voices = 3;
    // The count that device numbers are checked against; setting it to 0 tests the fallback.
    int devices = 2;
    std::vector<std::string> calls;
    // The last text handed to Speak, kept to check the GBK to UTF-16 conversion.
    std::u16string spoken;

    int InitTTS(int mode) override {
        calls.push_back("InitTTS " + std::to_string(mode));
        return initResult;
    }
    int GetVoiceCount() override { return voices; }
    void SetParam(int index, int value) override {
        calls.push_back("SetParam " + std::to_string(index) + " " + std::to_string(value));
    }
    void Speak(const std::u16string& text) override {
        calls.push_back("Speak");
        spoken = text;
    }
    int WaveOutDeviceCount() override { return devices; }
};

// Builds the recording library and an announcer over it, then runs SpeechInit. Every test
// therefore starts after the start-up calls are already in calls.
struct Fixture {
    std::shared_ptr<RecordingSpeechLibrary> library = std::make_shared<RecordingSpeechLibrary>();
    SpeechAnnouncer announcer{library};

    explicit Fixture(int initResult = 1) {
        library->initResult = initResult;
        announcer.SpeechInit();
    }
    // Calls made after start-up.
    std::vector<std::string> laterCalls(std::size_t startUpCalls) const {
        // Drops the first startUpCalls entries; the count must not exceed calls.size().
        return {library->calls.begin() + static_cast<long>(startUpCalls), library->calls.end()};
    }
};

using Calls = std::vector<std::string>;

TEST(SpeechAnnouncer, ReadyLibraryGetsTheDefaultsInOrder) {
    Fixture f;
    EXPECT_EQ(f.announcer.readyValue(), 1);
    // With result 1, InitTTS gets mode 1 and is followed by SetParam for indices 0, 4, 2, 1, 3 in
    // that order. Voice and device are set to 0 and the other three to 50.
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1", "SetParam 0 0", "SetParam 4 0", "SetParam 2 50",
                                       "SetParam 1 50", "SetParam 3 50"}));
}

// Without a speech facility (the library's files absent) nothing is ever called
// and every operation is a silent no-op.
TEST(SpeechAnnouncer, WithoutLibrarySpeechStaysOff) {
    // No library at all, so each call below must return without doing anything.
    SpeechAnnouncer announcer(nullptr);
    announcer.SpeechInit();
    announcer.SpeechSetVoice(1);
    announcer.SpeechSetOutputDevice(1);
    announcer.SpeechSetParameter(1, 90);
    announcer.SpeechSay("x");
    // readyValue stays 0 without a library.
    EXPECT_EQ(announcer.readyValue(), 0);
}

TEST(SpeechAnnouncer, FailedInitialisationSilencesEverything) {
    Fixture f(0);
    f.announcer.SpeechSetVoice(1);
    f.announcer.SpeechSetOutputDevice(1);
    f.announcer.SpeechSetParameter(1, 90);
    f.announcer.SpeechSay("x");
    // Only the start-up InitTTS: after a result of 0, no later operation reaches the library.
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
}

// Any nonzero result counts as ready, but only exactly 1 applies the defaults.
TEST(SpeechAnnouncer, InitialisationResultTwoSkipsDefaultsButStaysReady) {
    Fixture f(2);
    // Result 2 means no default SetParam calls follow InitTTS.
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
    f.announcer.SpeechSetParameter(1, 90);
    f.announcer.SpeechSay("a");
    // laterCalls(1) skips the InitTTS; the parameter and the speech still pass through, since 2
    // counts as ready.
    EXPECT_EQ(f.laterCalls(1), (Calls{"SetParam 1 90", "Speak"}));
}

TEST(SpeechAnnouncer, OperationsCheckTheirRanges) {
    struct Case {
        const char* what;
        std::function<void(SpeechAnnouncer&)> act;
        Calls expected;
    };
    // Voice numbers count from 1 and become SetParam 0 with n - 1 (voice 3 of 3 → 2); out-of-range
    // voices are dropped. Device numbers likewise become n - 1 on index 4, but 0 or a number above
    // the count falls back to 0 instead of being dropped. Parameter values from 0 to 100 pass for
    // indices 1 to 3.
    const std::vector<Case> cases = {
        {"voice 5 of 3", [](SpeechAnnouncer& a) { a.SpeechSetVoice(5); }, {}},
        {"voice 0", [](SpeechAnnouncer& a) { a.SpeechSetVoice(0); }, {}},
        {"voice 3 of 3", [](SpeechAnnouncer& a) { a.SpeechSetVoice(3); }, {"SetParam 0 2"}},
        {"device 9 of 2", [](SpeechAnnouncer& a) { a.SpeechSetOutputDevice(9); }, {"SetParam 4 0"}},
        {"device 0", [](SpeechAnnouncer& a) { a.SpeechSetOutputDevice(0); }, {"SetParam 4 0"}},
        {"device 2 of 2", [](SpeechAnnouncer& a) { a.SpeechSetOutputDevice(2); }, {"SetParam 4 1"}},
        {"parameter 101", [](SpeechAnnouncer& a) { a.SpeechSetParameter(1, 101); }, {}},
        {"parameter -1", [](SpeechAnnouncer& a) { a.SpeechSetParameter(3, -1); }, {}},
        {"parameter 100", [](SpeechAnnouncer& a) { a.SpeechSetParameter(1, 100); }, {"SetParam 1 100"}},
        {"parameter 0", [](SpeechAnnouncer& a) { a.SpeechSetParameter(2, 0); }, {"SetParam 2 0"}},
        // Indices 0 and 4 would change the voice or the device behind their checks.
        {"parameter index 4", [](SpeechAnnouncer& a) { a.SpeechSetParameter(4, 1); }, {}},
        {"parameter index 0", [](SpeechAnnouncer& a) { a.SpeechSetParameter(0, 1); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no case sees another's calls.
        Fixture f;
        // Counted after SpeechInit, so only the calls made by the case are compared.
        const std::size_t startUp = f.library->calls.size();
        c.act(f.announcer);
        EXPECT_EQ(f.laterCalls(startUp), c.expected) << c.what;
    }
}

TEST(SpeechAnnouncer, NoSoundDeviceFallsBackToDeviceOne) {
    Fixture f;
    // Changed after start-up, so only the later call sees zero devices. Device 1 is then out of
    // range, yet index 4 still gets 0.
    f.library->devices = 0;
    const std::size_t startUp = f.library->calls.size();
    f.announcer.SpeechSetOutputDevice(1);
    EXPECT_EQ(f.laterCalls(startUp), (Calls{"SetParam 4 0"}));
}

TEST(SpeechAnnouncer, SaysGbkTextAsUtf16) {
    Fixture f;
    // SpeechSay takes GBK text; the library must receive the same characters as UTF-16, the
    // Chinese and the ASCII parts alike.
    f.announcer.SpeechSay(codepage::Utf8ToGbk("声卡 2 USB Audio"));
    EXPECT_EQ(f.library->spoken, u"声卡 2 USB Audio");
}

} // namespace
} // namespace brambell
