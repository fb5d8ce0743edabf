#pragma once
// Which Qt platform the program asks for. The hot keys are global only on X11,
// so where an X11 display exists (XWayland included) and the user has not chosen
// a platform, the program runs on xcb; the user's own choice always stands.

#include <string>
#include <vector>

namespace brambell {

// The platform list to ask for ("xcb;wayland": xcb first, Wayland if xcb cannot
// start), or "" to leave Qt's own choice. `display` and `qpaPlatform` are the
// values of DISPLAY and QT_QPA_PLATFORM (null when unset); `args` the command line
// without the program name.
[[nodiscard]] std::string ChooseQtPlatform(const std::vector<std::string>& args, const char* display,
                                           const char* qpaPlatform);

} // namespace brambell
