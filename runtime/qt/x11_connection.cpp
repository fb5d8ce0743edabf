#include "runtime/qt/x11_connection.h"

#include "runtime/virtual_keys.h"

#include <QGuiApplication>
#include <X11/keysym.h>
#include <cstdlib>
#include <xcb/xcb.h>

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

struct KeysymPair {
    int code;
    unsigned int keysym;
};

// The keys beyond letters and digits, on the unshifted level of a US keyboard.
constexpr KeysymPair kKeysyms[] = {
    {vk::Backspace, XK_BackSpace},
    {vk::Enter, XK_Return},
    {vk::Ctrl, XK_Control_L},
    {vk::Esc, XK_Escape},
    {vk::Space, XK_space},
    {vk::Left, XK_Left},
    {vk::Up, XK_Up},
    {vk::Right, XK_Right},
    {vk::Down, XK_Down},
    {vk::Delete, XK_Delete},
    {vk::Applications, XK_Menu},
    {vk::F5, XK_F5},
};

unsigned int KeysymForVk(int code) {
    // Letter and digit keys carry their ASCII upper-case code.
    if (code >= 'A' && code <= 'Z')
        return XK_a + static_cast<unsigned int>(code - 'A');
    if (code >= '0' && code <= '9')
        return XK_0 + static_cast<unsigned int>(code - '0');
    for (const KeysymPair& pair : kKeysyms) {
        if (pair.code == code)
            return pair.keysym;
    }
    return 0;
}

} // namespace

unsigned char X11KeycodeForVk(xcb_connection_t* connection, int vk) {
    const unsigned int wanted = KeysymForVk(vk);
    if (!connection || wanted == 0)
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto cookie =
        xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count));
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
