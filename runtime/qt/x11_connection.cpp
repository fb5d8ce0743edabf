#include "runtime/qt/x11_connection.h"

#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace brambell {

xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return nullptr;
    return x11->connection();
}

namespace {

unsigned int KeysymForVk(int vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + static_cast<unsigned int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + static_cast<unsigned int>(vk - '0');
    switch (vk) {
    case 8: return XK_BackSpace;
    case 13: return XK_Return;
    case 17: return XK_Control_L;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 46: return XK_Delete;
    default: return 0;
    }
}

} // namespace

unsigned char X11KeycodeForVk(xcb_connection_t* connection, int vk) {
    const unsigned int wanted = KeysymForVk(vk);
    if (!connection || wanted == 0)
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto cookie = xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first),
                                           static_cast<uint8_t>(count));
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    unsigned char found = 0;
    // First pass: the key's unshifted symbol; second pass: any level.
    for (int level = 0; level < 2 && found == 0; ++level) {
        for (int i = 0; i < count && found == 0; ++i) {
            for (int j = 0; j < (level == 0 ? 1 : perCode); ++j) {
                if (syms[i * perCode + j] == wanted) {
                    found = static_cast<unsigned char>(first + i);
                    break;
                }
            }
        }
    }
    std::free(reply);
    return found;
}

} // namespace brambell
