/*
 * Keeps every keyboard action as one row of a constant table and answers lookups on it. The
 * controls' filters get the keys of a place from KeysAt, a key pressed there goes through RunKey
 * to FindAction and then to the row's function, and KeyLabel names a key for logs. Each row's
 * function checks its target in the ActionContext and does nothing when it is unset. A
 * compile-time check rejects the table if a key has two rows at one place, so the first match
 * found is the only one.
 */
#include "app/action_table.h"

#include "app/hot_key_dispatch.h"
#include "app/player_actions.h"
#include "runtime/virtual_keys.h"

namespace brambell {
namespace {

// One bit per place, so that a row can list several places by OR, as in kGlobal | kList.
constexpr unsigned kGlobal = PlaceBit(KeyPlace::GlobalHotKey);
constexpr unsigned kListHotKey = PlaceBit(KeyPlace::ListHotKey);
constexpr unsigned kKeyword = PlaceBit(KeyPlace::KeywordBox);
constexpr unsigned kSource = PlaceBit(KeyPlace::SourceBox);
constexpr unsigned kList = PlaceBit(KeyPlace::ResultList);
constexpr unsigned kLyrics = PlaceBit(KeyPlace::LyricsBox);

void ToggleMainWindow(const ActionContext& c, KeyPlace, int) {
    if (c.toggleMainWindow)
        c.toggleMainWindow();
}

void HideMainWindow(const ActionContext& c, KeyPlace, int) {
    if (c.hideMainWindow)
        c.hideMainWindow();
}

void SeekForward(const ActionContext& c, KeyPlace, int) {
    if (c.player)
        c.player->seek(kSeekStepBytes);
}

void SeekBack(const ActionContext& c, KeyPlace, int) {
    if (c.player)
        c.player->seek(-kSeekStepBytes);
}

// The stream's volume overwrites the stored one, then the step; the result is
// written back before it is applied.
void VolumeUp(const ActionContext& c, KeyPlace, int) {
    if (!c.player)
        return;
    c.player->volume = VolumeStepUp(c.player->currentVolume(c.player->volume));
    c.player->applyVolume(c.player->volume);
}

void VolumeDown(const ActionContext& c, KeyPlace, int) {
    if (!c.player)
        return;
    c.player->volume = VolumeStepDown(c.player->currentVolume(c.player->volume));
    c.player->applyVolume(c.player->volume);
}

void TogglePause(const ActionContext& c, KeyPlace, int) {
    if (c.player)
        c.player->togglePause();
}

void NextOutputDevice(const ActionContext& c, KeyPlace, int) {
    if (c.player)
        c.player->selectNextOutputDevice();
}

void SearchKey(const ActionContext& c, KeyPlace place, int code) {
    if (c.searchKey)
        c.searchKey(place, code);
}

void CloseLyrics(const ActionContext& c, KeyPlace, int) {
    if (c.closeLyrics)
        c.closeLyrics();
}

void SendCtrlL(const ActionContext& c, KeyPlace, int) {
    if (c.sendCtrlL)
        c.sendCtrlL();
}

// Held while the list has the focus so that the combination does nothing there.
void Nothing(const ActionContext&, KeyPlace, int) {}

using namespace vk;

// The global hot keys are registered in the order of their rows.
constexpr Action kActions[] = {
    {"show or hide the main window", kGlobal, {E}, ToggleMainWindow},
    {"seek forward", kGlobal | kList, {Right}, SeekForward},
    {"seek back", kGlobal | kList, {Left}, SeekBack},
    {"volume up", kGlobal, {Up}, VolumeUp},
    {"volume down", kGlobal, {Down}, VolumeDown},
    {"pause or resume", kGlobal, {Backspace}, TogglePause},
    {"pause or resume", kList, {Space}, TogglePause},
    {"hold Ctrl+C in the list", kListHotKey, {C}, Nothing},
    {"hold Ctrl+Enter in the list", kListHotKey, {Enter}, Nothing},
    {"search", kKeyword, {Enter}, SearchKey},
    {"back to the keyword box", kSource, {Enter, Backspace, Delete}, SearchKey},
    {"play the row or turn the page", kList, {Enter}, SearchKey},
    {"song menu", kList, {Applications}, SearchKey},
    {"back to the keyword box", kList, {Backspace, Delete}, SearchKey},
    {"hide the main window", kKeyword | kSource | kList, {Esc}, HideMainWindow},
    {"next output device", kKeyword | kSource | kList, {F5}, NextOutputDevice},
    {"close the lyrics", kLyrics, {Backspace}, CloseLyrics},
    {"send Ctrl+L", kLyrics, {Space}, SendCtrlL},
};

// Entries of 0 are unused slots and are skipped, so a code of 0 is never found.
constexpr bool HasKey(const Action& a, int code) {
    for (int k : a.keys) {
        if (k != 0 && k == code)
            return true;
    }
    return false;
}

// One key, one action, at each place: a second row would never be reached.
consteval bool KeysAreUnique() {
    // Checks every place up to LyricsBox against every pair of rows that both include it. For
    // example, Backspace is in four rows, but at GlobalHotKey, SourceBox, ResultList and LyricsBox
    // respectively, so it passes; Enter at ListHotKey and Enter at ResultList are different bits
    // and do not clash.
    for (unsigned place = 0; place <= static_cast<unsigned>(KeyPlace::LyricsBox); ++place) {
        const unsigned bit = 1u << place;
        for (size_t i = 0; i < std::size(kActions); ++i) {
            for (size_t j = i + 1; j < std::size(kActions); ++j) {
                if (!(kActions[i].places & bit) || !(kActions[j].places & bit))
                    continue;
                for (int k : kActions[i].keys) {
                    if (k != 0 && HasKey(kActions[j], k))
                        return false;
                }
            }
        }
    }
    return true;
}
static_assert(KeysAreUnique(), "a key has two actions at one place");

} // namespace

std::span<const Action> Actions() {
    // The span views the static table, so it stays valid for the whole program.
    return kActions;
}

const Action* FindAction(KeyPlace place, int code) {
    // Table order decides nothing here: the static_assert leaves at most one row per key and
    // place.
    for (const Action& a : kActions) {
        if ((a.places & PlaceBit(place)) && HasKey(a, code))
            return &a;
    }
    return nullptr;
}

std::set<int> KeysAt(KeyPlace place) {
    // A set, so a key found in several rows at this place is listed once, in ascending code order.
    std::set<int> keys;
    for (const Action& a : kActions) {
        if (!(a.places & PlaceBit(place)))
            continue;
        for (int k : a.keys) {
            if (k != 0)
                keys.insert(k);
        }
    }
    return keys;
}

bool RunKey(KeyPlace place, int code, const ActionContext& context) {
    const Action* action = FindAction(place, code);
    if (!action)
        return false;
    // The true result only says that a row was found; the row's function may still do nothing when
    // its target is unset in `context`.
    action->run(context, place, code);
    return true;
}

std::string KeyLabel(KeyPlace place, int code) {
    std::string name(vk::Name(code));
    // A code that vk::Name leaves unnamed is shown by number: 200 would read "key 200", or
    // "Ctrl+key 200" at a hot-key place.
    if (name.empty())
        name = "key " + std::to_string(code);
    if (place == KeyPlace::GlobalHotKey || place == KeyPlace::ListHotKey)
        return "Ctrl+" + name;
    return name;
}

} // namespace brambell
