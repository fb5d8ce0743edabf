#pragma once
// Windows virtual-key codes, the unit of every key-down handler of the program,
// and the mapping from Qt's key codes.

namespace brambell::vk {

inline constexpr int Backspace = 8;
inline constexpr int Enter = 13;
inline constexpr int Ctrl = 17;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Delete = 46;
inline constexpr int L = 76;
inline constexpr int Applications = 93;
inline constexpr int F5 = 116;

// The virtual-key code of a Qt key (Qt::Key), or 0 for a key no handler knows.
[[nodiscard]] int FromQtKey(int qtKey);

} // namespace brambell::vk
