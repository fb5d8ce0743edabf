// Hot keys as key grabs on the X11 root window, read back through a native event
// filter: they act whichever window has the focus, our own included.

#include "runtime/qt/hot_key_backend.h"
#include "runtime/qt/x11_connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <array>
#include <cstdlib>
#include <map>
#include <xcb/xcb.h>

namespace brambell {
namespace {

// Ctrl with every combination of Caps Lock (Lock) and Num Lock (Mod2): a grab
// matches the modifier state exactly, so one grab per variant.
constexpr std::array<uint16_t, 4> kCtrlVariants = {
    XCB_MOD_MASK_CONTROL,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};

// Modifiers that make a key press a different combination; Lock, Mod2 and the
// keyboard group bits are ignored.
constexpr uint16_t kSignificantMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class X11HotKeyBackend : public HotKeyBackend, public QAbstractNativeEventFilter {
  public:
    X11HotKeyBackend() : m_connection(X11Connection()) {
        if (!m_connection)
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        if (it.rem == 0) {
            m_connection = nullptr;
            return;
        }
        m_root = it.data->root;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11HotKeyBackend() override {
        if (!m_connection)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (const auto& [id, keycode] : m_keycodes)
            ungrab(keycode);
    }

    bool IsAvailable() const override { return m_connection != nullptr; }
    bool IsGlobal() const override { return true; }

    bool Register(int id, int code) override {
        if (!m_connection)
            return false;
        const unsigned char keycode = X11KeycodeForVk(m_connection, code);
        if (keycode == 0 || !grab(keycode))
            return false;
        m_keycodes[id] = keycode;
        return true;
    }

    void Unregister(int id) override {
        auto it = m_keycodes.find(id);
        if (it == m_keycodes.end())
            return;
        ungrab(it->second);
        m_keycodes.erase(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = static_cast<xcb_key_press_event_t*>(message);
        if ((press->state & kSignificantMods) != XCB_MOD_MASK_CONTROL)
            return false;
        for (const auto& [id, keycode] : m_keycodes) {
            if (keycode == press->detail) {
                // Consumed: the combination belongs to the hot key even when one
                // of our own windows has the focus.
                emit activated(id);
                return true;
            }
        }
        return false;
    }

  private:
    // All four variants or none: BadAccess on any (another client holds it)
    // releases the ones that succeeded.
    bool grab(unsigned char keycode) {
        std::array<xcb_void_cookie_t, kCtrlVariants.size()> cookies{};
        for (size_t i = 0; i < kCtrlVariants.size(); ++i) {
            cookies[i] = xcb_grab_key_checked(m_connection, 1, m_root, kCtrlVariants[i], keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        bool ok = true;
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                ok = false;
                std::free(error);
            }
        }
        if (!ok)
            ungrab(keycode);
        return ok;
    }

    void ungrab(unsigned char keycode) {
        for (uint16_t mods : kCtrlVariants)
            xcb_ungrab_key(m_connection, keycode, m_root, mods);
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection = nullptr; // owned by Qt's xcb platform
    xcb_window_t m_root = 0;
    std::map<int, unsigned char> m_keycodes; // identifier -> grabbed keycode
};

} // namespace

std::unique_ptr<HotKeyBackend> CreateX11HotKeyBackend() {
    return std::make_unique<X11HotKeyBackend>();
}

} // namespace brambell
