#include "runtime/qt/key_simulation.h"

#include "runtime/qt/key_simulation_backend.h"

namespace brambell {

std::unique_ptr<KeySimulationBackend> CreateKeySimulationBackend() {
    if (auto xtest = CreateXTestKeySimulation(); xtest->IsAvailable())
        return xtest;
    return CreateNullKeySimulation();
}

bool SimulateKeys(const std::vector<KeyStroke>& strokes) {
    // Chosen at each call: the platform is fixed for the process, and asking is
    // a lookup in the connection's cached extension data.
    return CreateKeySimulationBackend()->Send(strokes);
}

} // namespace brambell
