#pragma once
// One way of sending simulated key strokes through the system's keyboard input.
// Each backend lives in a file of its own; CreateKeySimulationBackend picks the
// first one the running application can use. UI thread only.

#include "runtime/qt/key_simulation.h"

#include <memory>
#include <vector>

namespace brambell {

class KeySimulationBackend {
  public:
    virtual ~KeySimulationBackend() = default;
    [[nodiscard]] virtual bool IsAvailable() const = 0;
    // Sends the strokes in order; false (sending nothing) when a key has no
    // equivalent or the backend cannot send.
    virtual bool Send(const std::vector<KeyStroke>& strokes) = 0;
};

// The XTest extension of the application's X11 connection.
[[nodiscard]] std::unique_ptr<KeySimulationBackend> CreateXTestKeySimulation();
// Sends nothing and says so.
[[nodiscard]] std::unique_ptr<KeySimulationBackend> CreateNullKeySimulation();

// XTest where it works, else the one that sends nothing.
[[nodiscard]] std::unique_ptr<KeySimulationBackend> CreateKeySimulationBackend();

} // namespace brambell
