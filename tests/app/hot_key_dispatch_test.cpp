// The action table's routing (which control, which key, which action), the hot
// keys made from it, the volume rule and the choice of the Qt platform.
#include "app/action_table.h"
#include "app/hot_key_dispatch.h"
#include "app/platform_choice.h"
#include "app/recording_player.h"
#include "runtime/qt/global_hot_keys.h"
#include "runtime/qt/hot_key_backend.h"
#include "runtime/virtual_keys.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace brambell {
namespace {

using test::RecordingPlayer;
using Calls = std::vector<std::string>;

// One step of the volume rule: the starting volume, the direction, and the volume the step must
// give.
struct VolumeCase {
    float from;
    bool up;
    float expected;
};

// The non-capped cases show the step size: 0.8 up gives 0.85 and 0.5 down gives 0.45, so each step
// moves by 0.05. The result is then held between 0.01 and 0.99.
TEST(VolumeRule, StepsCapAt099AndFloorAt001) {
    const VolumeCase cases[] = {
        {0.8f, true, 0.85f},   {0.97f, true, 0.99f}, // 1.02 is over the cap: 0.99, not 1
        {0.99f, true, 0.99f},                        // 1.04 likewise
        {0.03f, false, 0.01f},                       // -0.02 is under the floor: 0.01, not 0
        {0.05f, false, 0.01f}, {0.01f, false, 0.01f}, {0.5f, false, 0.45f},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place. That tolerance is needed because 0.8f
    // + 0.05f is not exactly the float nearest 0.85.
    for (const VolumeCase& c : cases) {
        const float got = c.up ? VolumeStepUp(c.from) : VolumeStepDown(c.from);
        EXPECT_FLOAT_EQ(got, c.expected) << c.from << (c.up ? " up" : " down");
    }
}

// Traces the cap from 0.8: 0.85, 0.9, 0.95, 1.0 after four steps. The fifth step would give 1.05,
// which is over and becomes 0.99. From 0.99 the next step would give 1.04, so it stays at 0.99.
TEST(VolumeRule, FromStartFiveStepsUpEndAt099AndStay) {
    float v = 0.8f;
    for (int i = 0; i < 4; ++i)
        v = VolumeStepUp(v);
    // Four float steps from 0.8 land within a rounding step of 1: not over the cap.
    EXPECT_NEAR(v, 1.0f, 1e-6);
    // A sum that rounded even slightly above 1 would count as over the cap, so this checks the
    // float sum stayed at or within 1e-7 of 1.
    EXPECT_LE(v - 1.0, 0.0000001);
    // The fifth step: 1.0 + 0.05 is over the cap.
    v = VolumeStepUp(v);
    EXPECT_FLOAT_EQ(v, 0.99f);
    EXPECT_FLOAT_EQ(VolumeStepUp(v), 0.99f);
}

// Every target of the actions records into the player's list of calls.
ActionContext RecordingContext(RecordingPlayer& player) {
    // Each callback captures `player` by reference, so the returned context must not outlive the
    // player it records into.
    ActionContext c;
    c.player = &player;
    c.toggleMainWindow = [&player] { player.calls.push_back("toggle"); };
    c.hideMainWindow = [&player] { player.calls.push_back("hide"); };
    c.searchKey = [&player](KeyPlace place, int code) {
        player.calls.push_back("search " + std::to_string(static_cast<int>(place)) + " " +
                               std::to_string(code));
    };
    c.closeLyrics = [&player] { player.calls.push_back("closeLyrics"); };
    c.sendCtrlL = [&player] { player.calls.push_back("ctrlL"); };
    return c;
}

// Must build exactly the string the searchKey callback in RecordingContext pushes. If either
// format changes alone, every search case stops comparing equal.
std::string SearchCall(KeyPlace place, int code) {
    return "search " + std::to_string(static_cast<int>(place)) + " " + std::to_string(code);
}

// Each case checks three things together: the calls made, whether RunKey reports the key as
// consumed, and whether the table lists the key for that place. The rule is that a key is consumed
// and listed exactly when it produces a call.
TEST(ActionTable, EachControlRoutesItsKeysAndLeavesTheRest) {
    using enum KeyPlace;
    struct Case {
        KeyPlace place;
        int code;
        Calls calls; // empty: the key is not consumed and reaches the control
    };
    const Case cases[] = {
        {KeywordBox, vk::Enter, {SearchCall(KeywordBox, vk::Enter)}},
        {KeywordBox, vk::Esc, {"hide"}},
        {KeywordBox, vk::F5, {"nextDevice"}},
        {KeywordBox, vk::Backspace, {}}, // editing keys stay the box's
        {KeywordBox, vk::Space, {}},
        {KeywordBox, vk::Left, {}},
        {SourceBox, vk::Enter, {SearchCall(SourceBox, vk::Enter)}},
        {SourceBox, vk::Backspace, {SearchCall(SourceBox, vk::Backspace)}},
        {SourceBox, vk::Delete, {SearchCall(SourceBox, vk::Delete)}},
        {SourceBox, vk::Esc, {"hide"}},
        {SourceBox, vk::F5, {"nextDevice"}},
        {SourceBox, vk::Down, {}}, // choosing the platform stays the box's
        {ResultList, vk::Enter, {SearchCall(ResultList, vk::Enter)}},
        {ResultList, vk::Applications, {SearchCall(ResultList, vk::Applications)}},
        {ResultList, vk::Backspace, {SearchCall(ResultList, vk::Backspace)}},
        {ResultList, vk::Delete, {SearchCall(ResultList, vk::Delete)}},
        {ResultList, vk::Space, {"togglePause"}},
        {ResultList, vk::Right, {"seek 500000"}},
        {ResultList, vk::Left, {"seek -500000"}},
        {ResultList, vk::Esc, {"hide"}},
        {ResultList, vk::F5, {"nextDevice"}},
        {ResultList, vk::Up, {}}, // moving between rows stays the list's
        {ResultList, vk::Down, {}},
        {LyricsBox, vk::Backspace, {"closeLyrics"}},
        {LyricsBox, vk::Space, {"ctrlL"}},
        {LyricsBox, vk::Esc, {}},
    };
    for (const Case& c : cases) {
        // A fresh player per case, so calls from one key never appear in the next case's list.
        RecordingPlayer player;
        const bool consumed = RunKey(c.place, c.code, RecordingContext(player));
        const std::string where =
            "place " + std::to_string(static_cast<int>(c.place)) + " key " + std::string(vk::Name(c.code));
        EXPECT_EQ(player.calls, c.calls) << where;
        EXPECT_EQ(consumed, !c.calls.empty()) << where;
        // KeysAt gives the keys the table holds for a place. A key with no action must be absent
        // so it reaches the control.
        EXPECT_EQ(KeysAt(c.place).count(c.code), c.calls.empty() ? 0u : 1u) << where;
    }
}

// The context has a null player and only closeLyrics set. Running every result-list and global key
// must touch nothing. The count of 1 shows that only the lyrics Backspace reached closeLyrics.
TEST(ActionTable, AnActionWithoutItsTargetDoesNothing) {
    // The lyrics window has no player and no main window to hide.
    ActionContext lyricsOnly;
    int closed = 0;
    lyricsOnly.closeLyrics = [&] { ++closed; };
    for (KeyPlace place : {KeyPlace::ResultList, KeyPlace::GlobalHotKey}) {
        for (int code : KeysAt(place))
            RunKey(place, code, lyricsOnly);
    }
    RunKey(KeyPlace::LyricsBox, vk::Backspace, lyricsOnly);
    EXPECT_EQ(closed, 1);
}

// Hot keys held in memory: Register records the combination, press() fires it.
class FakeBackend : public HotKeyBackend {
  public:
    bool IsAvailable() const override { return true; }
    bool IsGlobal() const override { return true; }
    // A refused code is not recorded in `held` or `order`, so `order` lists only accepted
    // registrations.
    bool Register(int id, int code) override {
        if (refused.count(code))
            return false;
        held[id] = code;
        order.push_back(code);
        return true;
    }
    void Unregister(int id) override { held.erase(id); }
    // Plays the role of the system: finds the identifier holding `code` and emits activated for
    // it. Returns false when nothing holds the code, which the tests assert to prove a key was
    // registered.
    bool press(int code) {
        for (const auto& [id, held_code] : held) {
            if (held_code == code) {
                emit activated(id);
                return true;
            }
        }
        return false;
    }

    std::set<int> refused;
    std::map<int, int> held; // identifier -> code
    std::vector<int> order;  // codes in registration order
};

// The backend is handed to GlobalHotKeys, which owns it. The fixture keeps only a raw pointer to
// inspect and press it.
class HotKeyDispatchTest : public ::testing::Test {
  protected:
    HotKeyDispatchTest() {
        auto owned = std::make_unique<FakeBackend>();
        backend = owned.get();
        hotKeys = std::make_unique<GlobalHotKeys>(std::move(owned));
        dispatcher = std::make_unique<HotKeyDispatcher>(*hotKeys, RecordingContext(player));
    }

    // Declared first, so it is destroyed after the dispatcher whose context refers to it.
    RecordingPlayer player;
    FakeBackend* backend = nullptr;
    std::unique_ptr<GlobalHotKeys> hotKeys;
    std::unique_ptr<HotKeyDispatcher> dispatcher;
};

// Expects registration in the order E, Right, Left, Up, Down, Backspace. The cases then run in
// sequence against one player, so each volume follows from the previous one: 0.8 up gives 0.85,
// then down gives 0.8, then down again gives 0.75.
TEST_F(HotKeyDispatchTest, SixHotKeysRegisterInOrderAndEachReachesItsOwnAction) {
    dispatcher->registerKeys(KeyPlace::GlobalHotKey);
    EXPECT_EQ(backend->order,
              (std::vector<int>{vk::E, vk::Right, vk::Left, vk::Up, vk::Down, vk::Backspace}));

    struct Case {
        int code;
        Calls calls;
        float volume; // the stored volume after the key
    };
    player.volume = 0.8f;
    const Case cases[] = {
        {vk::E, {"toggle"}, 0.8f},
        {vk::Right, {"seek 500000"}, 0.8f},
        {vk::Left, {"seek -500000"}, 0.8f},
        // The stream's volume is read first, the result stored, then applied.
        {vk::Up, {"getVolume", "setVolume"}, 0.85f},
        {vk::Down, {"getVolume", "setVolume"}, 0.8f},
        {vk::Down, {"getVolume", "setVolume"}, 0.75f},
        {vk::Backspace, {"togglePause"}, 0.75f},
    };
    for (const Case& c : cases) {
        player.calls.clear();
        ASSERT_TRUE(backend->press(c.code)) << vk::Name(c.code);
        EXPECT_EQ(player.calls, c.calls) << "Ctrl+" << vk::Name(c.code);
        EXPECT_FLOAT_EQ(player.volume, c.volume) << "Ctrl+" << vk::Name(c.code);
    }
    // `applied` holds what setVolume received, so its last entry must match the stored 0.75.
    ASSERT_FALSE(player.applied.empty());
    EXPECT_FLOAT_EQ(player.applied.back(), 0.75f);
}

TEST_F(HotKeyDispatchTest, ARefusedKeyNeverFiresAndTheOthersWork) {
    backend->refused = {vk::Up}; // another program holds Ctrl+Up
    dispatcher->registerKeys(KeyPlace::GlobalHotKey);
    // A refused registration leaves the key with identifier 0, while the other keys still get real
    // identifiers.
    EXPECT_EQ(dispatcher->idOf(KeyPlace::GlobalHotKey, vk::Up), 0);
    EXPECT_NE(dispatcher->idOf(KeyPlace::GlobalHotKey, vk::Down), 0);
    ASSERT_TRUE(backend->press(vk::Down));
    EXPECT_EQ(player.calls, (Calls{"getVolume", "setVolume"}));

    // Identifiers nobody registered, 0 (a failed registration) among them.
    player.calls.clear();
    // 0 is what idOf reports for a failed registration, so dispatching it must not reach any
    // action. -1 and 999 were never issued.
    for (int id : {0, -1, 999})
        dispatcher->dispatch(id);
    EXPECT_TRUE(player.calls.empty());
}

// The list keys C and Enter are registered once even after two registerKeys calls, so `held` grows
// by 2. Pressing them reaches the dispatcher but produces no call. Unregistering restores `held`
// to the global set exactly, and destroying the dispatcher releases the rest.
TEST_F(HotKeyDispatchTest, ListKeysAreHeldOnceDoNothingAndAreReleased) {
    dispatcher->registerKeys(KeyPlace::GlobalHotKey);
    const auto globals = backend->held;
    dispatcher->registerKeys(KeyPlace::ListHotKey);
    dispatcher->registerKeys(KeyPlace::ListHotKey); // focus in twice: held once
    EXPECT_EQ(backend->held.size(), globals.size() + 2);
    EXPECT_NE(dispatcher->idOf(KeyPlace::ListHotKey, vk::C), 0);
    EXPECT_NE(dispatcher->idOf(KeyPlace::ListHotKey, vk::Enter), 0);
    ASSERT_TRUE(backend->press(vk::C));
    ASSERT_TRUE(backend->press(vk::Enter));
    EXPECT_TRUE(player.calls.empty());

    dispatcher->unregisterKeys(KeyPlace::ListHotKey);
    EXPECT_EQ(backend->held, globals);
    EXPECT_EQ(dispatcher->idOf(KeyPlace::ListHotKey, vk::C), 0);

    dispatcher.reset();
    EXPECT_TRUE(backend->held.empty()) << "the dispatcher releases what it registered";
}

// "xcb;wayland" is returned only when the display value is non-empty and no platform was chosen,
// either through the platform value or a -platform/--platform argument. Every other case gives an
// empty string.
TEST(PlatformChoice, XcbOnlyWhereADisplayExistsAndTheUserChoseNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* display;
        const char* platform;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ":0", nullptr, "xcb;wayland"},
        {{}, ":0", "", "xcb;wayland"},
        {{"--other"}, ":1", nullptr, "xcb;wayland"},
        {{}, nullptr, nullptr, ""}, // no X11 display at all
        {{}, "", nullptr, ""},
        {{}, ":0", "wayland", ""}, // the user's choice stands
        {{}, ":0", "offscreen", ""},
        {{"-platform", "wayland"}, ":0", nullptr, ""},
        {{"--platform", "wayland"}, ":0", nullptr, ""},
    };
    for (const Case& c : cases) {
        // Null display and platform values are printed as placeholders, since streaming a null
        // char pointer is undefined.
        EXPECT_EQ(ChooseQtPlatform(c.args, c.display, c.platform), c.expected)
            << (c.display ? c.display : "(no display)") << " / " << (c.platform ? c.platform : "(unset)");
    }
}

} // namespace
} // namespace brambell
