#include "app/hot_key_dispatch.h"

namespace brambell {

float VolumeStepUp(float volume) {
    float v = volume + 0.05f;
    if (v - 1.0 > 0.0000001)
        v = 0.99f;
    return v;
}

float VolumeStepDown(float volume) {
    float v = volume - 0.05f;
    if (v - 0.01 < -0.0000001)
        v = 0.01f;
    return v;
}

HotKeyDispatcher::HotKeyDispatcher(const AppState& state, PlayerActions& player,
                                   std::function<void()> toggleMainWindow)
    : m_state(state), m_player(player), m_toggleMainWindow(std::move(toggleMainWindow)) {}

void HotKeyDispatcher::dispatch(int id) {
    // A failed registration stored 0; a 0 must never match it.
    if (id == 0)
        return;
    const auto& ids = m_state.hotKeyIds; // E, Right, Left, Up, Down, Backspace
    if (id == ids[0]) {
        m_toggleMainWindow();
        return;
    }
    if (id == ids[5])
        m_player.togglePause();
    if (id == ids[1])
        m_player.seek(kSeekStepBytes);
    if (id == ids[2])
        m_player.seek(-kSeekStepBytes);
    if (id == ids[3]) {
        // The stream's volume overwrites the stored one, then the step; the
        // result is written back before it is applied.
        m_player.volume = VolumeStepUp(m_player.currentVolume(m_player.volume));
        m_player.applyVolume(m_player.volume);
    }
    if (id == ids[4]) {
        m_player.volume = VolumeStepDown(m_player.currentVolume(m_player.volume));
        m_player.applyVolume(m_player.volume);
    }
}

} // namespace brambell
