// The player in the real shell on the offscreen platform: keys and menu items of
// the main window, the demo service behind a recording relay, and a recording
// audio library, so that every request and every library call can be checked.
#include "player/recording_audio_library.h"
#include "player/shell_with_service.h"

namespace brambell {
namespace {

using test::ShellWithServiceTest;

// Same shell and service as the libmpv test, but over the recording library, so exact library
// calls can be compared.
class PlayerUiTest : public ShellWithServiceTest {
  protected:
    void SetUp() override {
        // start() runs engine setup and a search; take() drops the calls they made.
        ASSERT_NO_FATAL_FAILURE(start(m_library));
        m_library->take();
    }

    std::shared_ptr<test::RecordingAudioLibrary> m_library = std::make_shared<test::RecordingAudioLibrary>();
};

TEST_F(PlayerUiTest, EnterResolvesThenOpensThePlayAddressAndSpaceToggles) {
    // Row 1's play key is sent as id= together with the demo service's key.
    enterOnRow(1);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const std::string id = search().playKeyList()[1];
    const std::vector<std::string> targets = m_relay.targets();
    const auto play = std::find(targets.begin(), targets.end(),
                                "/api/?type=kw_url&id=" + id + "&qn=1&shykey=brambell-demo");
    ASSERT_NE(play, targets.end());

    const std::string h = std::to_string(m_player->playerState().handle);
    // No stream played before this, so there is no StreamFree, and the new stream is played with
    // resume, not restart.
    EXPECT_EQ(m_library->take(), (std::vector<std::string>{
                                     "StreamCreateUrl " + mediaOf(1) + " 0 0", "ChannelPlay " + h + " resume",
                                     "ChannelSetAttribute " + h + " 2", "ChannelGetLength " + h + " 0"}));
    // 0.8 is the volume a new stream gets before any volume key is pressed.
    EXPECT_NEAR(m_library->stream(m_player->playerState().handle).volume, 0.8f, 1e-6);

    // Two presses: a pause and then a resume of the same handle.
    QTest::keyClick(list(), Qt::Key_Space);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(m_library->take(),
              (std::vector<std::string>{"ChannelPause " + h, "ChannelPlay " + h + " resume"}));
}

TEST_F(PlayerUiTest, EnterWithNoCurrentRowResolvesNothing) {
    // Row -1 means no row is current. Enter must then send no request and leave the player idle.
    list()->setCurrentRow(-1);
    list()->setFocus();
    const std::size_t before = m_relay.targets().size();
    QTest::keyClick(list(), Qt::Key_Return);
    // Gives any request time to reach the relay.
    QTest::qWait(100);
    EXPECT_EQ(m_relay.targets().size(), before);
    EXPECT_FALSE(m_player->busy());
}

TEST_F(PlayerUiTest, LaterEnterWinsOverASlowResolution) {
    // Only row 0's play-address answer is held back, by 800 ms.
    m_relay.delayId(search().playKeyList()[0], 800);
    enterOnRow(0);
    ASSERT_TRUE(
        test::WaitFor([this] { return m_relay.targets().back().find("kw_url") != std::string::npos; }));
    enterOnRow(2);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    QTest::qWait(1200); // past the held-back answer
    // Only row 2's address is opened; row 0's late answer opens nothing.
    const std::vector<std::string> opened = callsStartingWith(m_library->take(), "StreamCreateUrl");
    EXPECT_EQ(opened, std::vector<std::string>{"StreamCreateUrl " + mediaOf(2) + " 0 0"});
    // One stream lives, and it is the player's.
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
}

TEST_F(PlayerUiTest, StreamOfASupersededRequestIsFreed) {
    // Opening row 0's audio takes 600 ms and finishes even if asked to stop.
    m_library->slowUrlMs[mediaOf(0)] = 600;
    enterOnRow(0);
    // Waits until the resolution is done and the slow opening has begun: the player is busy and no
    // stream exists yet.
    ASSERT_TRUE(test::WaitFor([this] {
        return m_player->busy() && m_library->liveStreams().empty() &&
               m_relay.targets().back().find("kw_url") != std::string::npos;
    }));
    QTest::qWait(100); // the slow opening is under way
    enterOnRow(2);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    // Long enough for the slow opening to finish and hand back its stream.
    QTest::qWait(800);
    // The stream from the superseded opening has been freed, leaving only the current one.
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
    // Both openings reached the library; one of them was discarded afterwards.
    EXPECT_EQ(callsStartingWith(m_library->take(), "StreamCreateUrl").size(), 2u);
}

TEST_F(PlayerUiTest, LoopRestartsTheTrackOnceItHasEnded) {
    list()->setCurrentRow(1);
    // Loop plays the current row, which is row 1.
    m_shell->mainWindow()->loopAction()->trigger();
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const StreamHandle first = m_player->playerState().handle;
    // Nothing advances the recording library's position, so the stream stays far from its end and
    // no tick restarts it.
    QTest::qWait(1500); // ticks while it plays change nothing
    EXPECT_EQ(m_player->playerState().handle, first);
    m_library->take();

    // With the position at the length, 0 bytes are left, so the next tick restarts the track.
    m_library->setPosition(first, m_library->stream(first).length); // ended
    // Settled again with a different handle means the restart has finished.
    ASSERT_TRUE(test::WaitFor([&] { return settled() && m_player->playerState().handle != first; }, 3000));
    const std::string h = std::to_string(m_player->playerState().handle);
    const std::vector<std::string> calls = m_library->take();
    EXPECT_EQ(callsStartingWith(calls, "StreamFree"),
              std::vector<std::string>{"StreamFree " + std::to_string(first)});
    EXPECT_EQ(callsStartingWith(calls, "StreamCreateUrl"),
              std::vector<std::string>{"StreamCreateUrl " + mediaOf(1) + " 0 0"});
    // The reopened stream is played from its start.
    EXPECT_EQ(callsStartingWith(calls, "ChannelPlay"),
              std::vector<std::string>{"ChannelPlay " + h + " restart"});
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
}

TEST_F(PlayerUiTest, F5InEachOfTheThreeControlsMovesToTheNextDevice) {
    // Three named devices, numbered 1 to 3.
    m_library->deviceNames = {"one", "two", "three"};
    enterOnRow(0);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    MainWindow* w = m_shell->mainWindow();
    // Device 1 is the output before the first F5.
    int expected = 1;
    for (QWidget* control : {static_cast<QWidget*>(w->keywordBox()), static_cast<QWidget*>(w->sourceBox()),
                             static_cast<QWidget*>(list())}) {
        m_library->take();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_F5);
        // Cycles 1, 2, 3, then back to 1 over the three controls.
        expected = expected % 3 + 1;
        EXPECT_EQ(m_shell->state().outputDeviceNumber, expected);
        const std::vector<std::string> init = callsStartingWith(m_library->take(), "Init ");
        ASSERT_EQ(init.size(), 1u);
        // The new device is initialised at 44100 Hz with flags 0; the trailing window value is not
        // checked.
        EXPECT_EQ(init[0].rfind("Init " + std::to_string(expected) + " 44100 0 ", 0), 0u) << init[0];
    }
    // The song stopped with the old output, and the player holds no handle of it.
    EXPECT_TRUE(m_library->liveStreams().empty());
    EXPECT_EQ(m_player->playerState().handle, 0u);
    QTest::keyClick(list(), Qt::Key_Space);
    // With handle 0, the space key still sends ChannelPause, on handle 0.
    EXPECT_EQ(m_library->take(), std::vector<std::string>{"ChannelPause 0"});
}

TEST(MissingAudioLibrary, IsReportedWithTheFileAndEntryPointNames) {
    std::vector<Text> messages;
    // Reports are caught through the message box hook instead of being shown.
    SetMessageBoxHookForTesting([&](const Text& text, const Text&) { messages.push_back(text); });
    ReportMissingLibraryEntry("libmpv.so.2", "mpv_create");
    ReportMissingLibraryEntry("libmpv.so.2", "mpv_initialize"); // one message is enough
    // Waits for the first report, then a little longer so that a second one would also be caught.
    test::WaitFor([&] { return !messages.empty(); }, 2000);
    QTest::qWait(50);
    SetMessageBoxHookForTesting({});
    // Only the first missing entry point is named.
    EXPECT_EQ(messages,
              std::vector<Text>{test::G("无法找到指定DLL库文件“libmpv.so.2”中的输出命令“mpv_create”")});
}

} // namespace
} // namespace brambell
