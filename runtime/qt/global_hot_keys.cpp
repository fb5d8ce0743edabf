#include "runtime/qt/global_hot_keys.h"

#include "runtime/qt/hot_key_backend.h"

namespace brambell {

GlobalHotKeys::GlobalHotKeys(QWidget* window, QObject* parent)
    : GlobalHotKeys(CreateHotKeyBackend(window), parent) {}

GlobalHotKeys::GlobalHotKeys(std::unique_ptr<HotKeyBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {
    connect(m_backend.get(), &HotKeyBackend::activated, this, &GlobalHotKeys::hotKey);
}

GlobalHotKeys::~GlobalHotKeys() {
    for (const auto& [id, code] : m_codes)
        m_backend->Unregister(id);
}

bool GlobalHotKeys::isGlobal() const {
    return m_backend->IsGlobal();
}

int GlobalHotKeys::RegisterCtrlKey(int vk) {
    // A second registration of one combination fails, as the system's would.
    for (const auto& [id, code] : m_codes) {
        if (code == vk)
            return 0;
    }
    const int id = m_nextId++;
    if (!m_backend->Register(id, vk))
        return 0;
    m_codes[id] = vk;
    return id;
}

void GlobalHotKeys::Unregister(int id) {
    if (m_codes.erase(id) > 0)
        m_backend->Unregister(id);
}

} // namespace brambell
