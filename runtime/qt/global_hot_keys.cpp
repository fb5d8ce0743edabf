#include "runtime/qt/global_hot_keys.h"

#include "runtime/qt/x11_connection.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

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

int QtKeyForVk(int vk) {
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 13: return Qt::Key_Return;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    default: return 0;
    }
}

} // namespace

GlobalHotKeys::GlobalHotKeys(QWidget* window, QObject* parent)
    : QObject(parent), m_window(window), m_connection(X11Connection()) {
    if (m_connection) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        if (it.rem > 0) {
            m_root = it.data->root;
            QCoreApplication::instance()->installNativeEventFilter(this);
        } else {
            m_connection = nullptr;
        }
    }
}

GlobalHotKeys::~GlobalHotKeys() {
    if (m_connection) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (const auto& [id, reg] : m_registrations)
            ungrab(reg.keycode);
        xcb_flush(m_connection);
    }
    // Fallback shortcuts belong to m_window and go with it.
}

bool GlobalHotKeys::grab(unsigned char keycode) {
    std::array<xcb_void_cookie_t, kCtrlVariants.size()> cookies{};
    for (size_t i = 0; i < kCtrlVariants.size(); ++i) {
        cookies[i] = xcb_grab_key_checked(m_connection, 1, m_root, kCtrlVariants[i], keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool ok = true;
    for (auto cookie : cookies) {
        // BadAccess: another client holds this combination.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok)
        ungrab(keycode);
    return ok;
}

void GlobalHotKeys::ungrab(unsigned char keycode) {
    for (uint16_t mods : kCtrlVariants)
        xcb_ungrab_key(m_connection, keycode, m_root, mods);
    xcb_flush(m_connection);
}

int GlobalHotKeys::RegisterCtrlKey(int vk) {
    Registration reg;
    if (m_connection) {
        reg.keycode = X11KeycodeForVk(m_connection, vk);
        if (reg.keycode == 0)
            return 0;
        for (const auto& [id, other] : m_registrations) {
            if (other.keycode == reg.keycode)
                return 0; // already ours: a second registration fails as it would elsewhere
        }
        if (!grab(reg.keycode))
            return 0;
    } else {
        const int key = QtKeyForVk(vk);
        if (key == 0 || !m_window)
            return 0;
        reg.shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)), m_window);
        reg.shortcut->setContext(Qt::ApplicationShortcut);
    }
    const int id = m_nextId++;
    if (reg.shortcut)
        connect(reg.shortcut, &QShortcut::activated, this, [this, id] { emit hotKey(id); });
    m_registrations[id] = reg;
    return id;
}

void GlobalHotKeys::Unregister(int id) {
    auto it = m_registrations.find(id);
    if (it == m_registrations.end())
        return;
    if (m_connection)
        ungrab(it->second.keycode);
    delete it->second.shortcut;
    m_registrations.erase(it);
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto* press = static_cast<xcb_key_press_event_t*>(message);
    if ((press->state & kSignificantMods) != XCB_MOD_MASK_CONTROL)
        return false;
    for (const auto& [id, reg] : m_registrations) {
        if (reg.keycode == press->detail) {
            // Consumed: the combination belongs to the hot key even when one of
            // our own windows has the focus.
            emit hotKey(id);
            return true;
        }
    }
    return false;
}

} // namespace brambell
