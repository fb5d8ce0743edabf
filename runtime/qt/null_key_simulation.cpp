// Where no backend can simulate keys: nothing is sent, and the caller is told.

#include "runtime/qt/key_simulation_backend.h"

namespace brambell {
namespace {

class NullKeySimulation : public KeySimulationBackend {
  public:
    bool IsAvailable() const override { return true; }
    bool Send(const std::vector<KeyStroke>&) override { return false; }
};

} // namespace

std::unique_ptr<KeySimulationBackend> CreateNullKeySimulation() {
    return std::make_unique<NullKeySimulation>();
}

} // namespace brambell
