// The speech announcer's rules, through a library that records what it is asked.

#include "app/speech_announcer.h"
#include "runtime/codepage.h"
#include "runtime/task_runner.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brambell {
namespace {

// `calls` is written by the initialisation's thread only before the answer is
// posted, and read by the test only after draining it.
struct RecordingSpeechLibrary : SpeechLibrary {
    int initResult = 1;
    int voices = 3;
    int devices = 2;
    std::vector<std::string> calls;
    std::u16string spoken;
    // When valid, InitTTS waits for it: the library has not answered yet.
    std::shared_future<void> answerGate;
    std::mutex queriesMutex;
    std::vector<std::thread::id> voiceCountCallers;

    int InitTTS(int mode) override {
        if (answerGate.valid())
            answerGate.wait();
        calls.push_back("InitTTS " + std::to_string(mode));
        return initResult;
    }
    int GetVoiceCount() override {
        std::lock_guard lock(queriesMutex);
        voiceCountCallers.push_back(std::this_thread::get_id());
        return voices;
    }
    void SetParam(int index, int value) override {
        calls.push_back("SetParam " + std::to_string(index) + " " + std::to_string(value));
    }
    void Speak(const std::u16string& text) override {
        calls.push_back("Speak");
        spoken = text;
    }
    int WaveOutDeviceCount() override { return devices; }
};

struct Fixture {
    std::shared_ptr<RecordingSpeechLibrary> library = std::make_shared<RecordingSpeechLibrary>();
    SpeechAnnouncer announcer{library};

    explicit Fixture(int initResult = 1) {
        library->initResult = initResult;
        announcer.SpeechInit();
    }
    // Calls made after start-up.
    std::vector<std::string> laterCalls(std::size_t startUpCalls) const {
        return {library->calls.begin() + static_cast<long>(startUpCalls), library->calls.end()};
    }
};

using Calls = std::vector<std::string>;

TEST(SpeechAnnouncer, ReadyLibraryGetsTheDefaultsInOrder) {
    Fixture f;
    EXPECT_EQ(f.announcer.readyValue(), 1);
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1", "SetParam 0 0", "SetParam 4 0", "SetParam 2 50",
                                       "SetParam 1 50", "SetParam 3 50"}));
}

// Without a speech facility (the library's files absent) nothing is ever called
// and every operation is a silent no-op.
TEST(SpeechAnnouncer, WithoutLibrarySpeechStaysOff) {
    SpeechAnnouncer announcer(nullptr);
    announcer.SpeechInit();
    announcer.SpeechSetVoice(1);
    announcer.SpeechSetOutputDevice(1);
    announcer.SpeechSetParameter(1, 90);
    announcer.SpeechSay("x");
    EXPECT_EQ(announcer.readyValue(), 0);
}

TEST(SpeechAnnouncer, FailedInitialisationSilencesEverything) {
    Fixture f(0);
    f.announcer.SpeechSetVoice(1);
    f.announcer.SpeechSetOutputDevice(1);
    f.announcer.SpeechSetParameter(1, 90);
    f.announcer.SpeechSay("x");
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
}

// Any nonzero result counts as ready, but only exactly 1 applies the defaults.
TEST(SpeechAnnouncer, InitialisationResultTwoSkipsDefaultsButStaysReady) {
    Fixture f(2);
    EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
    f.announcer.SpeechSetParameter(1, 90);
    f.announcer.SpeechSay("a");
    EXPECT_EQ(f.laterCalls(1), (Calls{"SetParam 1 90", "Speak"}));
}

TEST(SpeechAnnouncer, OperationsCheckTheirRanges) {
    struct Case {
        const char* what;
        std::function<void(SpeechAnnouncer&)> act;
        Calls expected;
    };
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
        Fixture f;
        const std::size_t startUp = f.library->calls.size();
        c.act(f.announcer);
        EXPECT_EQ(f.laterCalls(startUp), c.expected) << c.what;
    }
}

TEST(SpeechAnnouncer, NoSoundDeviceFallsBackToDeviceOne) {
    Fixture f;
    f.library->devices = 0;
    const std::size_t startUp = f.library->calls.size();
    f.announcer.SpeechSetOutputDevice(1);
    EXPECT_EQ(f.laterCalls(startUp), (Calls{"SetParam 4 0"}));
}

TEST(SpeechAnnouncer, SaysGbkTextAsUtf16) {
    Fixture f;
    f.announcer.SpeechSay(codepage::Utf8ToGbk("声卡 2 USB Audio"));
    EXPECT_EQ(f.library->spoken, u"声卡 2 USB Audio");
}

// An announcer whose library holds its answer until `answer()`.
struct AsyncFixture {
    TaskRunner tasks; // declared first: joined after everything else is gone
    std::promise<void> gate;
    std::shared_ptr<RecordingSpeechLibrary> library = std::make_shared<RecordingSpeechLibrary>();
    std::unique_ptr<SpeechAnnouncer> announcer;

    explicit AsyncFixture(int initResult = 1) {
        library->initResult = initResult;
        library->answerGate = gate.get_future().share();
        announcer = std::make_unique<SpeechAnnouncer>(library, &tasks);
        announcer->SpeechInit(); // returns although the library has not answered
    }
    ~AsyncFixture() {
        if (!answered)
            answer(); // a failed check must not leave the thread waiting forever
    }
    void answer() {
        answered = true;
        gate.set_value();
    }
    bool answered = false;
    // The initialisation's task has ended (its answer is posted, or dropped).
    [[nodiscard]] bool initTaskGone() {
        for (int i = 0; i < 2000 && tasks.Running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return tasks.Running() == 0;
    }
    // Waits for the answer and applies it on this (the UI) thread.
    [[nodiscard]] bool drainAnswer() {
        if (!initTaskGone())
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    void callMeanwhile() {
        announcer->SpeechSetParameter(1, 90);
        announcer->SpeechSetVoice(2);
        announcer->SpeechSay("a");
    }
};

// Start-up sets parameter 1 to 90 while the library has not answered yet: that
// and every other early call lands after the defaults, in the order made.
TEST(SpeechAnnouncerAsync, CallsDuringInitialisationFollowTheDefaults) {
    AsyncFixture f;
    EXPECT_EQ(f.announcer->readyValue(), 0);
    f.callMeanwhile();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.library->calls.empty());
    f.answer();
    ASSERT_TRUE(f.drainAnswer());
    EXPECT_EQ(f.announcer->readyValue(), 1);
    EXPECT_EQ(f.library->calls,
              (Calls{"InitTTS 1", "SetParam 0 0", "SetParam 4 0", "SetParam 2 50", "SetParam 1 50",
                     "SetParam 3 50", "SetParam 1 90", "SetParam 0 1", "Speak"}));
    EXPECT_EQ(f.library->spoken, u"a");
}

// The result decides as it does synchronously: 0 drops the early calls, 2 skips
// the defaults but passes them on.
TEST(SpeechAnnouncerAsync, InitialisationResultDecidesTheEarlyCalls) {
    const struct {
        int result;
        Calls expected;
    } cases[] = {
        {0, {"InitTTS 1"}},
        {2, {"InitTTS 1", "SetParam 1 90", "SetParam 0 1", "Speak"}},
    };
    for (const auto& c : cases) {
        AsyncFixture f(c.result);
        f.callMeanwhile();
        f.answer();
        ASSERT_TRUE(f.drainAnswer());
        EXPECT_EQ(f.announcer->readyValue(), c.result);
        EXPECT_EQ(f.library->calls, c.expected) << c.result;
    }
}

// A flood of calls before the answer keeps only the first few.
TEST(SpeechAnnouncerAsync, EarlyCallsAreBounded) {
    AsyncFixture f(2);
    for (int i = 0; i < 1000; ++i)
        f.announcer->SpeechSetParameter(3, i % 101);
    f.answer();
    ASSERT_TRUE(f.drainAnswer());
    EXPECT_EQ(f.library->calls.size(), 1 + SpeechAnnouncer::kMaxPendingCalls);
}

// The voice count is asked once, on the initialisation's thread; choosing a voice
// later checks against it without asking the library again.
TEST(SpeechAnnouncerAsync, ChoosingAVoiceAsksTheLibraryNothing) {
    AsyncFixture f;
    f.answer();
    ASSERT_TRUE(f.drainAnswer());
    const std::size_t startUp = f.library->calls.size();
    f.announcer->SpeechSetVoice(3);
    f.announcer->SpeechSetVoice(4);
    EXPECT_EQ(Calls(f.library->calls.begin() + static_cast<long>(startUp), f.library->calls.end()),
              (Calls{"SetParam 0 2"}));
    std::lock_guard lock(f.library->queriesMutex);
    ASSERT_EQ(f.library->voiceCountCallers.size(), 1u);
    EXPECT_NE(f.library->voiceCountCallers.front(), std::this_thread::get_id());
}

// The announcer may go (the program ends) before the library answers, or after
// the answer was posted but before it ran: neither touches the announcer, and
// the initialisation's task ends.
TEST(SpeechAnnouncerAsync, DestroyedWhileTheAnswerIsPending) {
    {
        AsyncFixture f;
        f.callMeanwhile();
        f.announcer.reset();
        f.answer();
        ASSERT_TRUE(f.initTaskGone());
        QCoreApplication::processEvents();
        EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
    }
    {
        AsyncFixture f;
        f.callMeanwhile();
        f.answer();
        ASSERT_TRUE(f.initTaskGone()); // the answer is posted
        f.announcer.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.library->calls, (Calls{"InitTTS 1"}));
    }
}

// Quitting while the library still waits for its service: the stop makes it give
// up, so the runner's shutdown is not held by the wait.
TEST(SpeechAnnouncerAsync, QuittingStopsAWaitingInitialisation) {
    struct WaitingLibrary : RecordingSpeechLibrary {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        int InitTTS(int) override {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; });
            return 0;
        }
        void StopWaiting() override {
            std::lock_guard lock(mutex);
            stopped = true;
            wake.notify_all();
        }
    };
    TaskRunner tasks;
    auto library = std::make_shared<WaitingLibrary>();
    SpeechAnnouncer announcer(library, &tasks);
    announcer.SpeechInit();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(tasks.Shutdown(std::chrono::milliseconds(1000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

} // namespace
} // namespace brambell
