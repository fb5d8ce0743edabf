#include "app/platform_choice.h"

namespace brambell {

std::string ChooseQtPlatform(const std::vector<std::string>& args, const char* display,
                             const char* qpaPlatform) {
    if (!display || !*display)
        return {};
    // An empty QT_QPA_PLATFORM is no choice (Qt ignores it too).
    if (qpaPlatform && *qpaPlatform)
        return {};
    for (const std::string& arg : args) {
        // Qt reads "-platform" and "--platform" alike.
        if (arg == "-platform" || arg == "--platform")
            return {};
    }
    return "xcb;wayland";
}

} // namespace brambell
