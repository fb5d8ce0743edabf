#include "app/hot_key_dispatch.h"

#include "app/recording_player.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::RecordingPlayer;

struct VolumeCase {
    float from;
    bool up;
    float expected;
};

TEST(VolumeRule, StepsCapAt099AndFloorAt001) {
    const VolumeCase cases[] = {
        {0.8f, true, 0.85f},  {0.97f, true, 0.99f}, // 1.02 is over the cap: 0.99, not 1
        {0.99f, true, 0.99f}, // 1.04 likewise
        {0.03f, false, 0.01f}, // -0.02 is under the floor: 0.01, not 0
        {0.05f, false, 0.01f}, {0.01f, false, 0.01f}, {0.5f, false, 0.45f},
    };
    for (const VolumeCase& c : cases) {
        const float got = c.up ? VolumeStepUp(c.from) : VolumeStepDown(c.from);
        EXPECT_FLOAT_EQ(got, c.expected) << c.from << (c.up ? " up" : " down");
    }
}

TEST(VolumeRule, FromStartFiveStepsUpEndAt099AndStay) {
    float v = 0.8f;
    for (int i = 0; i < 4; ++i)
        v = VolumeStepUp(v);
    // Four float steps from 0.8 land within a rounding step of 1: not over the cap.
    EXPECT_NEAR(v, 1.0f, 1e-6);
    EXPECT_LE(v - 1.0, 0.0000001);
    v = VolumeStepUp(v);
    EXPECT_FLOAT_EQ(v, 0.99f);
    EXPECT_FLOAT_EQ(VolumeStepUp(v), 0.99f);
}

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() : dispatcher(state, player, [this] { ++toggles; }) {
        state.hotKeyIds = {11, 12, 13, 14, 15, 16}; // E Right Left Up Down Backspace
    }
    AppState state;
    RecordingPlayer player;
    int toggles = 0;
    HotKeyDispatcher dispatcher;
};

TEST_F(DispatchTest, EachIdentifierRunsItsAction) {
    dispatcher.dispatch(11);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(player.calls.empty());

    dispatcher.dispatch(16);
    dispatcher.dispatch(12);
    dispatcher.dispatch(13);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"togglePause", "seek 500000", "seek -500000"}));
}

TEST_F(DispatchTest, VolumeKeysStoreBeforeApplyingAndReadTheStreamFirst) {
    player.volume = 0.5f;
    player.streamVolume = 0.97f; // the stream's volume overwrites the stored one
    dispatcher.dispatch(14);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"getVolume", "setVolume"}));
    EXPECT_FLOAT_EQ(player.volume, 0.99f);
    ASSERT_EQ(player.applied.size(), 1u);
    EXPECT_FLOAT_EQ(player.applied[0], 0.99f);

    player.streamVolume = -1; // no stream: the stored volume changes all the same
    player.volume = 0.03f;
    dispatcher.dispatch(15);
    EXPECT_FLOAT_EQ(player.volume, 0.01f);
}

TEST_F(DispatchTest, UnknownOrFailedIdentifiersDoNothing) {
    state.hotKeyIds[3] = 0; // Ctrl+Up could not be registered
    for (int id : {0, 99, -1})
        dispatcher.dispatch(id);
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(player.calls.empty());
}

TEST_F(DispatchTest, CtrlEIsTestedFirstAndStops) {
    // Two registrations with one identifier cannot happen with the real grabs,
    // but the order of tests is what decides: Ctrl+E wins and nothing else runs.
    state.hotKeyIds[5] = 11;
    dispatcher.dispatch(11);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(player.calls.empty());
}

} // namespace
} // namespace brambell
