#pragma once
// Qt's key codes (Qt::Key) against the program's virtual-key codes
// (runtime/virtual_keys.h): key events arrive in Qt's, handlers and hot keys are
// written in virtual-key codes.

namespace brambell::vk {

// The virtual-key code of a Qt key, or 0 for a key no handler knows. Both Enter
// keys (main and keypad) give Enter.
[[nodiscard]] int FromQtKey(int qtKey);

// The Qt key of a virtual-key code, or 0 when there is none.
[[nodiscard]] int ToQtKey(int code);

} // namespace brambell::vk
