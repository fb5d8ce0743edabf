#pragma once
// The X11 connection of the running Qt application, when there is one. Under the
// offscreen or Wayland platforms the native interface may exist while the
// connection is null; using xcb then crashes, so every X11 user asks here first.

struct xcb_connection_t;

namespace brambell {

// Null unless the application runs on the xcb platform with a live connection.
[[nodiscard]] xcb_connection_t* X11Connection();

// X keycode of a virtual-key code (runtime/virtual_keys.h) on the current keyboard
// map; 0 when the key is unknown or there is no X11 connection. Covers letters,
// digits and every key of the virtual-key table.
[[nodiscard]] unsigned char X11KeycodeForVk(xcb_connection_t* connection, int vk);

} // namespace brambell
