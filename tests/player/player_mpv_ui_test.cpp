// The player in the real shell over libmpv on the null output, against the demo
// service's real MP3 files behind a recording relay.
#include "player/shell_with_service.h"
#include "runtime/mpv_audio_library.h"

#include <clocale>

namespace brambell {
namespace {

// Runs the shell over a real libmpv library on the null output, so real decoding and real playback
// positions are exercised.
class MpvPlayerUiTest : public test::ShellWithServiceTest {
  protected:
    // `untimed`: the null output plays as fast as it can (a track ends at once).
    void startWith(bool untimed) {
        // libmpv expects the C numeric locale before a player is created.
        std::setlocale(LC_NUMERIC, "C");
        MpvOptions options;
        // The null output decodes audio but sends it to no device.
        options.properties = {{"ao", "null"}};
        if (untimed)
            options.properties.emplace_back("ao-null-untimed", "yes");
        m_audio = CreateMpvAudioLibrary(std::move(options));
        ASSERT_NO_FATAL_FAILURE(start(m_audio));
    }
    // The shell is torn down first, so nothing in it still uses the library when this fixture
    // drops its reference.
    void TearDown() override {
        ShellWithServiceTest::TearDown();
        m_audio.reset();
    }

    // Substring filter over the relay's log of request targets.
    std::vector<std::string> targetsContaining(const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& t : m_relay.targets())
            if (t.find(part) != std::string::npos)
                out.push_back(t);
        return out;
    }
    // Byte position of the player's current handle; a freed handle answers -1.
    std::int64_t position() {
        return m_audio->ChannelGetPosition(m_player->playerState().handle, kPositionBytes);
    }

    std::shared_ptr<AudioLibrary> m_audio;
};

TEST_F(MpvPlayerUiTest, EnterAsksForThePlayAddressThenTheAudioAndSpacePausesAndResumes) {
    ASSERT_NO_FATAL_FAILURE(startWith(false));
    enterOnRow(0);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const std::vector<std::string> targets = m_relay.targets();
    // The play-address request must come before the audio request, and the audio must be the file
    // that the service gave for row 0.
    const auto play = std::find_if(targets.begin(), targets.end(), [](const std::string& t) {
        return t.find("type=kw_url") != std::string::npos;
    });
    const auto audio = std::find_if(targets.begin(), targets.end(),
                                    [](const std::string& t) { return t.rfind("/media/", 0) == 0; });
    ASSERT_NE(play, targets.end());
    ASSERT_NE(audio, targets.end());
    EXPECT_LT(play - targets.begin(), audio - targets.begin());
    EXPECT_EQ(m_relay.server.base() + *audio, mediaOf(0));
    EXPECT_GT(m_player->playerState().trackLength, 0);

    // Pauses only once playback is really moving, so a frozen position afterwards means something.
    ASSERT_TRUE(test::WaitFor([this] { return position() > 0; }));
    QTest::keyClick(list(), Qt::Key_Space); // pause
    // Lets the pause take hold before the position is sampled.
    QTest::qWait(50);
    const std::int64_t paused = position();
    QTest::qWait(300);
    EXPECT_EQ(position(), paused);
    QTest::keyClick(list(), Qt::Key_Space); // resume
    EXPECT_TRUE(test::WaitFor([&] { return position() > paused; }));
}

TEST_F(MpvPlayerUiTest, LoopRestartsTheTrackAfterItEnds) {
    ASSERT_NO_FATAL_FAILURE(startWith(true));
    // Triggering loop plays the current row, which is row 1.
    list()->setCurrentRow(1);
    m_shell->mainWindow()->loopAction()->trigger();
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const StreamHandle first = m_player->playerState().handle;
    // The track ends at once on the untimed output; a tick then opens it again.
    ASSERT_TRUE(test::WaitFor([&] { return settled() && m_player->playerState().handle != first; }, 5000));
    // At least two audio requests show that the track was opened again.
    EXPECT_GE(targetsContaining("/media/").size(), 2u);
    EXPECT_EQ(m_audio->ChannelGetPosition(first, kPositionBytes), -1); // freed
}

TEST_F(MpvPlayerUiTest, LaterEnterDuringASlowResolutionLeavesOnlyTheLaterSongPlaying) {
    ASSERT_NO_FATAL_FAILURE(startWith(false));
    const std::string firstMedia = mediaOf(0).substr(m_relay.server.base().size());
    const std::string laterMedia = mediaOf(2).substr(m_relay.server.base().size());
    ASSERT_NE(firstMedia, laterMedia);
    // Holds back row 0's play-address answer by 800 ms.
    m_relay.delayId(search().playKeyList()[0], 800);
    enterOnRow(0);
    // Waits until row 0's request has reached the relay, so that row 2 truly supersedes a
    // resolution in flight.
    ASSERT_TRUE(test::WaitFor([this] { return !targetsContaining("type=kw_url").empty(); }));
    enterOnRow(2);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    QTest::qWait(1200); // past the held-back answer
    // The held-back answer arrived, but its audio was never fetched.
    EXPECT_TRUE(targetsContaining(firstMedia).empty());
    EXPECT_FALSE(targetsContaining(laterMedia).empty());
    EXPECT_GE(position(), 0);
}

} // namespace
} // namespace brambell
