#pragma once
// What the global hot keys do once their event reached 标签1: the identifier is
// compared with the six stored ones, Ctrl+E first. UI thread only.

#include "app/app_state.h"
#include "app/player_actions.h"

#include <functional>

namespace brambell {

// Windows virtual-key codes of the hot keys, with Ctrl, in registration order.
inline constexpr int kHotKeyVks[6] = {69, 39, 37, 38, 40, 8}; // E Right Left Up Down Backspace
inline constexpr int kListHotKeyVks[2] = {67, 13};            // C Enter, while the list has the focus

// Seek step of Ctrl+Right / Ctrl+Left and the list's arrows, in bytes of decoded audio.
inline constexpr std::int64_t kSeekStepBytes = 500000;

// The volume rule: ±0.05 in 32-bit float; above 1 by more than 1e-7 gives 0.99,
// below 0.01 by more than 1e-7 gives 0.01.
[[nodiscard]] float VolumeStepUp(float volume);
[[nodiscard]] float VolumeStepDown(float volume);

class HotKeyDispatcher {
public:
    HotKeyDispatcher(const AppState& state, PlayerActions& player, std::function<void()> toggleMainWindow);

    // The hot-key event of 标签1. An identifier that matches none (and 0) does nothing.
    void dispatch(int id);

private:
    const AppState& m_state;
    PlayerActions& m_player;
    std::function<void()> m_toggleMainWindow;
};

} // namespace brambell
