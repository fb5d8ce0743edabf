#pragma once
// Every keyboard action of the program, defined once: its name, its keys, where
// they apply and what it calls. The hot-key registration, the key filters of the
// controls and the dispatch of both are made from this table. UI thread only.

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace brambell {

class PlayerActions;

// Where an action's keys apply. The two hot-key places take Ctrl plus the key;
// the controls take the plain key, whatever modifiers are held.
enum class KeyPlace : std::uint8_t {
    GlobalHotKey, // registered at start-up, acting system-wide where the platform allows
    ListHotKey,   // registered while the result list has the focus
    KeywordBox,   // 组合框1
    SourceBox,    // 组合框2
    ResultList,   // 超级列表框1
    LyricsBox,    // 歌词窗口 › 超级编辑框1
};

// What the actions reach. A window fills in what it has; an action whose target
// is missing does nothing.
struct ActionContext {
    PlayerActions* player = nullptr;
    std::function<void()> toggleMainWindow;
    std::function<void()> hideMainWindow;
    // The keys the search side serves (it reads the row and the boxes itself).
    std::function<void(KeyPlace place, int code)> searchKey;
    std::function<void()> closeLyrics;
    std::function<void()> sendCtrlL;
};

struct Action {
    std::string_view name; // human name, for logs
    unsigned places;       // bit set of PlaceBit(KeyPlace)
    int keys[3];           // virtual-key codes, 0 = unused
    void (*run)(const ActionContext& context, KeyPlace place, int code);
};

[[nodiscard]] constexpr unsigned PlaceBit(KeyPlace place) {
    return 1u << static_cast<unsigned>(place);
}

// The table, in registration order of the hot keys.
[[nodiscard]] std::span<const Action> Actions();

// The action of `code` at `place`, or null.
[[nodiscard]] const Action* FindAction(KeyPlace place, int code);
// Every key with an action at `place`.
[[nodiscard]] std::set<int> KeysAt(KeyPlace place);
// Runs the action of `code` at `place`; false when there is none.
bool RunKey(KeyPlace place, int code, const ActionContext& context);

// "Ctrl+Right", "Esc": a key as the place takes it, for logs.
[[nodiscard]] std::string KeyLabel(KeyPlace place, int code);

} // namespace brambell
