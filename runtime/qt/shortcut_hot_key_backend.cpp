// Hot keys as application-wide shortcuts of one window: the fallback where no
// X11 connection exists (Wayland without XWayland, offscreen). They act only
// while a window of the program is active.

#include "runtime/qt/hot_key_backend.h"
#include "runtime/qt/qt_key_codes.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>
#include <map>

namespace brambell {
namespace {

class ShortcutHotKeyBackend : public HotKeyBackend {
  public:
    explicit ShortcutHotKeyBackend(QWidget* window) : m_window(window) {}

    ~ShortcutHotKeyBackend() override {
        for (const auto& [id, shortcut] : m_shortcuts)
            delete shortcut.data();
    }

    bool IsAvailable() const override { return m_window != nullptr; }
    bool IsGlobal() const override { return false; }

    bool Register(int id, int code) override {
        const int key = vk::ToQtKey(code);
        if (key == 0 || !m_window)
            return false;
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)), m_window);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, id] { emit activated(id); });
        m_shortcuts[id] = shortcut;
        return true;
    }

    void Unregister(int id) override {
        auto it = m_shortcuts.find(id);
        if (it == m_shortcuts.end())
            return;
        delete it->second.data();
        m_shortcuts.erase(it);
    }

  private:
    QPointer<QWidget> m_window;
    std::map<int, QPointer<QShortcut>> m_shortcuts; // children of m_window
};

} // namespace

std::unique_ptr<HotKeyBackend> CreateShortcutHotKeyBackend(QWidget* window) {
    return std::make_unique<ShortcutHotKeyBackend>(window);
}

} // namespace brambell
