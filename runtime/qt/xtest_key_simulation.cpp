// Simulated keys through the XTest extension: the server treats them as typed,
// so they reach whatever listens to real keys (screen readers included).

#include "runtime/qt/key_simulation_backend.h"
#include "runtime/qt/x11_connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace brambell {
namespace {

class XTestKeySimulation : public KeySimulationBackend {
  public:
    XTestKeySimulation() : m_connection(X11Connection()) {
        if (!m_connection)
            return;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
        if (!xtest || !xtest->present)
            m_connection = nullptr;
    }

    bool IsAvailable() const override { return m_connection != nullptr; }

    bool Send(const std::vector<KeyStroke>& strokes) override {
        if (!m_connection)
            return false;
        std::vector<unsigned char> codes;
        codes.reserve(strokes.size());
        for (const KeyStroke& s : strokes) {
            const unsigned char code = X11KeycodeForVk(m_connection, s.vk);
            if (code == 0)
                return false;
            codes.push_back(code);
        }
        for (size_t i = 0; i < strokes.size(); ++i) {
            xcb_test_fake_input(m_connection, strokes[i].down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[i],
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(m_connection);
        return true;
    }

  private:
    xcb_connection_t* m_connection = nullptr; // owned by Qt's xcb platform
};

} // namespace

std::unique_ptr<KeySimulationBackend> CreateXTestKeySimulation() {
    return std::make_unique<XTestKeySimulation>();
}

} // namespace brambell
