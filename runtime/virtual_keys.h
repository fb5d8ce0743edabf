#pragma once
// Windows virtual-key codes: the unit of every key-down handler and hot key of the
// program. The platform mappings (X11 keysyms, Qt keys) and the tests name keys
// through this table only.

#include <string_view>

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
inline constexpr int C = 67;
inline constexpr int E = 69;
inline constexpr int L = 76;
inline constexpr int Applications = 93;
inline constexpr int F5 = 116;

struct NamedKey {
    int code;
    std::string_view name; // as the keyboard labels it; used in logs and tests
};

// Every key the program handles, simulates or registers.
inline constexpr NamedKey kKeys[] = {
    {Backspace, "Backspace"},
    {Enter, "Enter"},
    {Ctrl, "Ctrl"},
    {Esc, "Esc"},
    {Space, "Space"},
    {Left, "Left"},
    {Up, "Up"},
    {Right, "Right"},
    {Down, "Down"},
    {Delete, "Delete"},
    {C, "C"},
    {E, "E"},
    {L, "L"},
    {Applications, "Applications"},
    {F5, "F5"},
};

// The key's name from the table; "" for a code the table does not hold.
[[nodiscard]] constexpr std::string_view Name(int code) {
    for (const NamedKey& key : kKeys) {
        if (key.code == code)
            return key.name;
    }
    return {};
}

} // namespace brambell::vk
