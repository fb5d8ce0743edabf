#pragma once
// Simulated key presses through the system's keyboard input, so that they reach
// whatever listens to real keys (screen readers included). The backends are in
// runtime/qt/key_simulation_backend.h. UI thread only.

#include <vector>

namespace brambell {

struct KeyStroke {
    int vk = 0;       // virtual-key code (runtime/virtual_keys.h)
    bool down = true; // key-down or key-up
};

// Sends the strokes in order. Returns false (sending nothing) without an X11
// display or the XTest extension, or when a key has no keycode.
bool SimulateKeys(const std::vector<KeyStroke>& strokes);

} // namespace brambell
