#include "runtime/qt/hot_key_backend.h"

namespace brambell {

HotKeyBackend::~HotKeyBackend() = default;

std::unique_ptr<HotKeyBackend> CreateHotKeyBackend(QWidget* window) {
    if (auto x11 = CreateX11HotKeyBackend(); x11->IsAvailable())
        return x11;
    return CreateShortcutHotKeyBackend(window);
}

} // namespace brambell
