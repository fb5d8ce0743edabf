/*
 * Drives the player's free control functions against a RecordingAudioLibrary and checks the exact
 * library calls that each one makes, in order. Each test builds a fresh Player, whose engine and
 * state share that one recording library, so stream handles start over at 101 in every case.
 * Network lookups are replaced by a PlayAddressFetch lambda that records the URL it is given and
 * returns canned bytes. The call log is emptied with take() after setup, so each expectation lists
 * only the calls of the step under test.
 */
#include "player/player_control.h"
#include "player/recording_audio_library.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::RecordingAudioLibrary;
using Calls = std::vector<std::string>;

// Bundles a recording library, an engine built over it and the player state. The members are
// declared in this order so that the library exists before the engine is constructed from it.
struct Player {
    std::shared_ptr<RecordingAudioLibrary> library = std::make_shared<RecordingAudioLibrary>();
    AudioEngine engine{library};
    PlayerState state;

    // A stream playing from the start, as a finished resolution leaves it.
    StreamHandle play(std::int64_t length = 4000000) {
        // The length that the next address opening reports, so a test can open a track of known,
        // unknown (-1) or chosen length.
        library->urlLength = length;
        ApplyStream(state, engine, OpenStream(engine, "http://media/a.mp3"));
        // Drops the calls made while opening, so the test's own log starts empty.
        library->take();
        return state.handle;
    }
};

// Platforms 0 and 3 get "id=" put before the play key, while platforms 1 and 2 send the key as it
// stands. Every request ends with qn=1 and the given key as shykey.
TEST(PlayerControl, ResolveAndPlayAsksThePlatformsPathAndPlaysTheWholeBody) {
    struct Case {
        int platform;
        Text playKey;
        Text expected;
    };
    const Case cases[] = {
        {0, "228908", "http://svc/api/?type=kw_url&id=228908&qn=1&shykey=K1"},
        {1, "hash=AB12&album_id=9", "http://svc/api/?type=kg_url&hash=AB12&album_id=9&qn=1&shykey=K1"},
        {2, "mid=003&media=M5", "http://svc/api/?type=qq_url&mid=003&media=M5&qn=1&shykey=K1"},
        {3, "1901371647", "http://svc/api/?type=wyy_url&id=1901371647&qn=1&shykey=K1"},
    };
    for (const Case& c : cases) {
        Player p;
        // A stream is already playing, so the test also checks that it is freed and replaced.
        const StreamHandle old = p.play();
        // With restart set, the new stream is played with "restart" rather than "resume".
        p.state.restart = true;
        std::vector<Text> asked;
        const PlayAddressFetch fetch = [&](const Text& url, std::stop_token) {
            asked.push_back(url);
            // Nothing is freed or opened while the fetch runs; the old stream is dropped only
            // after the answer is back.
            EXPECT_TRUE(p.library->take().empty()) << "the old stream plays until the answer is in";
            return ToBytes("http://media/b.mp3\r\n");
        };
        // Row 1 uses element 1 of the list.
        ASSERT_TRUE(ResolveAndPlay(p.state, p.engine, fetch, 1, {"unused", c.playKey}, c.platform,
                                   "http://svc", "K1"));
        EXPECT_EQ(asked, std::vector<Text>{c.expected});
        EXPECT_EQ(p.state.requestAddress, c.expected);
        EXPECT_EQ(p.state.playAddress, "http://media/b.mp3\r\n");
        // Handles count up by one, so the replacement of the stream opened by play() is old + 1.
        const std::string h = std::to_string(old + 1);
        // The order is fixed: free the old stream, open the fetched address, play, apply the
        // volume attribute, then read the length.
        EXPECT_EQ(p.library->take(),
                  (Calls{"StreamFree " + std::to_string(old), "StreamCreateUrl http://media/b.mp3\r\n 0 0",
                         "ChannelPlay " + h + " restart", "ChannelSetAttribute " + h + " 2",
                         "ChannelGetLength " + h + " 0"}));
        EXPECT_EQ(p.library->liveStreams(), std::set<StreamHandle>{old + 1});
        EXPECT_EQ(p.state.handle, old + 1);
        EXPECT_EQ(p.state.playing, 1);
        // 4000000 is the library's default urlLength, read back through ChannelGetLength.
        EXPECT_EQ(p.state.trackLength, 4000000);
    }
}

TEST(PlayerControl, NothingIsResolvedWithoutAPlayKeyOrAKnownPlatform) {
    struct Case {
        int row;
        std::vector<Text> keys;
        int platform;
    };
    // Refused cases: row -1; row 1 with a single key; an empty key list; platforms -1 and 4,
    // outside 0..3. Each is refused before any request is made.
    const Case cases[] = {{-1, {"1"}, 0}, {1, {"1"}, 0}, {0, {}, 0}, {0, {"1"}, -1}, {0, {"1"}, 4}};
    for (const Case& c : cases) {
        Player p;
        const StreamHandle playing = p.play();
        bool asked = false;
        const PlayAddressFetch fetch = [&](const Text&, std::stop_token) {
            asked = true;
            return Bytes{};
        };
        EXPECT_FALSE(ResolveAndPlay(p.state, p.engine, fetch, c.row, c.keys, c.platform, "http://svc", "K"));
        EXPECT_FALSE(asked);
        // The playing stream is neither freed nor touched.
        EXPECT_TRUE(p.library->take().empty());
        EXPECT_EQ(p.state.handle, playing);
    }
}

TEST(PlayerControl, FailedResolutionLeavesSilenceAndNoHandle) {
    Player p;
    const StreamHandle old = p.play();
    const PlayAddressFetch fetch = [](const Text&, std::stop_token) { return Bytes{}; };
    // An empty answer still counts as handled, so ResolveAndPlay returns true.
    ASSERT_TRUE(ResolveAndPlay(p.state, p.engine, fetch, 0, {"1"}, 0, "http://svc", "K"));
    // The old stream is gone, the empty address opens nothing, and the player
    // holds no handle the library could give to a later stream.
    EXPECT_EQ(p.library->take(), (Calls{"StreamFree " + std::to_string(old), "ChannelPlay 0 resume",
                                        "ChannelSetAttribute 0 2", "ChannelGetLength 0 0"}));
    EXPECT_TRUE(p.library->liveStreams().empty());
    EXPECT_EQ(p.state.handle, 0u);
    // ChannelGetLength on handle 0 answers -1, and the state keeps that as the track length.
    EXPECT_EQ(p.state.trackLength, -1);
}

TEST(PlayerControl, ToggleAlternatesPauseAndResumeAtTheSamePosition) {
    Player p;
    const StreamHandle h = p.play();
    // The position is checked after the round trip, to show that pausing and resuming do not move
    // it.
    p.library->setPosition(h, 123456);
    const std::string hs = std::to_string(h);
    TogglePause(p.state, p.engine);
    EXPECT_EQ(p.state.playing, 0);
    EXPECT_FALSE(p.library->stream(h).playing);
    TogglePause(p.state, p.engine);
    EXPECT_EQ(p.state.playing, 1);
    EXPECT_EQ(p.library->take(), (Calls{"ChannelPause " + hs, "ChannelPlay " + hs + " resume"}));
    EXPECT_EQ(p.library->stream(h).position, 123456);
    EXPECT_TRUE(p.library->stream(h).playing);
}

TEST(PlayerControl, SeekPassesTheTargetOnUnclamped) {
    Player p;
    const StreamHandle h = p.play();
    const std::string hs = std::to_string(h);
    p.library->setPosition(h, 300000);
    // The backward step gives 300000 - kSeekStep = -200000, and the library refuses any negative
    // target. The forward step gives 800000, which lies inside the 4000000-byte track.
    Seek(p.state, p.engine, -kSeekStep);
    EXPECT_EQ(p.library->stream(h).position, 300000); // refused: playback goes on where it was
    Seek(p.state, p.engine, kSeekStep);
    EXPECT_EQ(p.library->stream(h).position, 800000);
    // Each seek reads the position first and then asks for the target, even when the target is
    // negative.
    EXPECT_EQ(p.library->take(),
              (Calls{"ChannelGetPosition " + hs + " 0", "ChannelSetPosition " + hs + " -200000 0",
                     "ChannelGetPosition " + hs + " 0", "ChannelSetPosition " + hs + " 800000 0"}));
}

TEST(PlayerControl, VolumeStepsCapAt099AndFloorAt001) {
    // Up from 0.8: 0.85, 0.90, 0.95, exactly 1, then 0.99 for good.
    Player p;
    const StreamHandle h = p.play();
    const float up[] = {0.85f, 0.90f, 0.95f, 1.0f, 0.99f, 0.99f};
    for (float expected : up) {
        VolumeUp(p.state, p.engine);
        EXPECT_NEAR(p.state.volume, expected, 1e-6);
        // Each step also writes the new volume to the playing stream.
        EXPECT_EQ(p.library->stream(h).volume, p.state.volume);
    }
    EXPECT_EQ(p.state.volume, 0.99f);
    // 0.97 plus a step passes the cap, so the answer is 0.99 at once.
    EXPECT_EQ(RaisedVolume(0.97f), 0.99f);

    // This changes the stream behind the state's back. VolumeDown starts from the stream's own
    // 0.05, so its first step already lands on the floor.
    p.library->ChannelSetAttribute(h, kAttributeVolume, 0.05f);
    for (int i = 0; i < 3; ++i) {
        VolumeDown(p.state, p.engine);
        EXPECT_EQ(p.state.volume, 0.01f); // never 0
    }
    // 0.03 minus a step would go below the floor, so it stays at 0.01.
    EXPECT_EQ(LoweredVolume(0.03f), 0.01f);
}

TEST(PlayerControl, VolumeKeysWithoutAStreamChangeWhatTheNextStreamGets) {
    Player p;
    // With no stream, the two steps change only the state: 0.8 goes down to 0.7.
    VolumeDown(p.state, p.engine);
    VolumeDown(p.state, p.engine);
    EXPECT_NEAR(p.state.volume, 0.7f, 1e-6);
    // Opening a stream applies the state's volume to it.
    const StreamHandle h = p.play();
    EXPECT_EQ(p.library->stream(h).volume, p.state.volume);
}

TEST(PlayerControl, LoopTickRestartsOnlyWithFewerThan10000BytesLeftButNotOne) {
    struct Case {
        std::int64_t left;
        bool restart;
    };
    const std::int64_t length = 4000000;
    // 0, 2 and 9999 bytes left restart the track, and 10000 does not. Exactly 1 byte left is
    // treated as still playing.
    for (const Case c :
         {Case{1, false}, Case{0, true}, Case{9999, true}, Case{10000, false}, Case{2, true}}) {
        Player p;
        const StreamHandle h = p.play(length);
        p.library->setPosition(h, length - c.left);
        const LoopAction action = LoopTick(p.state, p.engine);
        EXPECT_EQ(action == LoopAction::Restart, c.restart) << c.left;
        // A restart frees the stream and clears the handle; otherwise both are kept.
        EXPECT_EQ(p.library->liveStreams().empty(), c.restart) << c.left;
        EXPECT_EQ(p.state.handle, c.restart ? 0u : h);
    }
}

TEST(PlayerControl, LoopRestartOpensTheSamePlayAddressFromItsStart) {
    Player p;
    // No fetch here: StartPlayback opens whatever playAddress already holds.
    p.state.playAddress = "http://media/a.mp3";
    p.state.restart = true;
    StartPlayback(p.state, p.engine);
    const StreamHandle first = p.state.handle;
    p.library->setPosition(first, 4000000); // ended: it keeps its end position
    // The position equals the 4000000-byte length, so 0 bytes are left and the tick restarts.
    ASSERT_EQ(LoopTick(p.state, p.engine), LoopAction::Restart);
    p.library->take();
    // The tick already freed the first stream, so this opening has no StreamFree before it.
    StartPlayback(p.state, p.engine);
    const std::string h = std::to_string(p.state.handle);
    EXPECT_EQ(p.library->take(),
              (Calls{"StreamCreateUrl http://media/a.mp3 0 0", "ChannelPlay " + h + " restart",
                     "ChannelSetAttribute " + h + " 2", "ChannelGetLength " + h + " 0"}));
}

TEST(PlayerControl, TrackOfUnknownLengthRestartsOnlyOnceItHasEnded) {
    Player p;
    // A length of -1 is unknown, so the bytes-left rule cannot apply and LoopTick watches the
    // position instead.
    const StreamHandle h = p.play(-1);
    ASSERT_EQ(p.state.trackLength, -1);
    const struct {
        std::int64_t position;
        int playing;
        bool restart;
    } ticks[] = {
        {1000, 1, false},                      // first look
        {180000, 1, false},                    // moving
        {180000, 0, false},                    // paused by the user
        {180000, 0, false}, {180000, 1, true}, // resumed, yet not moving: ended
    };
    // Each tick compares with the position seen on the tick before. Only a playing state with an
    // unchanged position counts as ended.
    for (const auto& t : ticks) {
        p.library->setPosition(h, t.position);
        p.state.playing = t.playing;
        EXPECT_EQ(LoopTick(p.state, p.engine) == LoopAction::Restart, t.restart)
            << t.position << " " << t.playing;
    }
    // The restart freed the stream.
    EXPECT_TRUE(p.library->liveStreams().empty());
}

TEST(PlayerControl, LoopTickWithoutAStreamRestartsNothing) {
    // Before any stream (length 0) and after a failed open (length -1).
    for (std::int32_t length : {0, -1}) {
        Player p;
        p.state.trackLength = length;
        p.state.playing = 1;
        // Three ticks give the unchanged-position rule every chance to fire; without a stream it
        // must not fire.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(LoopTick(p.state, p.engine), LoopAction::None) << length;
    }
}

} // namespace
} // namespace brambell
