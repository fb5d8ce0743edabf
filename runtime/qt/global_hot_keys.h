#pragma once
// System-wide hot keys. On X11 each hot key is a key grab on the root window for
// every combination of the lock modifiers (Caps Lock, Num Lock), read back through
// a native event filter; without an X11 display, application-wide shortcuts of
// `window` stand in (they act only while a window of the program is active).
// UI thread only.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <map>
#include <memory>

class QShortcut;
class QWidget;

struct xcb_connection_t;

namespace brambell {

class GlobalHotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `window` owns the fallback shortcuts; it must outlive this object.
    explicit GlobalHotKeys(QWidget* window, QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    // Ctrl plus a Windows virtual-key code. Returns a nonzero identifier, or 0 when
    // the key is unknown or already grabbed by another program.
    int RegisterCtrlKey(int vk);
    // Releases a registration; unknown identifiers (and 0) are ignored.
    void Unregister(int id);

    [[nodiscard]] bool usesX11() const { return m_connection != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Emitted on the UI thread with the identifier of the hot key pressed.
    void hotKey(int id);

private:
    struct Registration {
        unsigned char keycode = 0;   // X11 only
        QShortcut* shortcut = nullptr; // fallback only; owned by m_window
    };

    bool grab(unsigned char keycode);
    void ungrab(unsigned char keycode);

    QWidget* m_window;
    xcb_connection_t* m_connection = nullptr;
    unsigned int m_root = 0;
    int m_nextId = 1;
    std::map<int, Registration> m_registrations;
};

} // namespace brambell
