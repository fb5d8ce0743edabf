#include "runtime/qt/key_simulation.h"

#include "runtime/qt/x11_connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace brambell {

bool SimulateKeys(const std::vector<KeyStroke>& strokes) {
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return false;
    std::vector<unsigned char> codes;
    codes.reserve(strokes.size());
    for (const KeyStroke& s : strokes) {
        const unsigned char code = X11KeycodeForVk(connection, s.vk);
        if (code == 0)
            return false;
        codes.push_back(code);
    }
    for (size_t i = 0; i < strokes.size(); ++i) {
        xcb_test_fake_input(connection, strokes[i].down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[i],
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(connection);
    return true;
}

} // namespace brambell
