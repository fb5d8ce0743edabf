#pragma once
// The program's hot keys, Ctrl plus a virtual-key code, over whichever backend
// the running application offers (runtime/qt/hot_key_backend.h): X11 grabs on the
// root window, or application-wide shortcuts of `window` without X11.
// UI thread only.

#include <QObject>
#include <map>
#include <memory>

class QWidget;

namespace brambell {

class HotKeyBackend;

class GlobalHotKeys : public QObject {
    Q_OBJECT
  public:
    // `window` owns the fallback shortcuts; it must outlive this object.
    explicit GlobalHotKeys(QWidget* window, QObject* parent = nullptr);
    // With a backend of the caller's choosing (tests).
    explicit GlobalHotKeys(std::unique_ptr<HotKeyBackend> backend, QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    // Ctrl plus a virtual-key code. Returns a nonzero identifier, or 0 when the key
    // is unknown, already registered here, or held by another program.
    int RegisterCtrlKey(int vk);
    // Releases a registration; unknown identifiers (and 0) are ignored.
    void Unregister(int id);

    // Whether the keys act while no window of the program is active.
    [[nodiscard]] bool isGlobal() const;
    [[nodiscard]] bool usesX11() const { return isGlobal(); }

  signals:
    // Emitted on the UI thread with the identifier of the hot key pressed.
    void hotKey(int id);

  private:
    std::unique_ptr<HotKeyBackend> m_backend;
    int m_nextId = 1;
    std::map<int, int> m_codes; // identifier -> virtual-key code
};

} // namespace brambell
