#pragma once
// The one rule of GBK byte strings that every layer relies on: a lead byte
// (0x81-0xFE) and the byte after it form one character; every other byte, and a
// lead byte at the very end of a text, stands alone.

#include <cstddef>
#include <string_view>

namespace brambell {

[[nodiscard]] constexpr bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
[[nodiscard]] constexpr bool IsGbkLeadByte(char c) {
    return IsGbkLeadByte(static_cast<unsigned char>(c));
}

// Byte length (1 or 2) of the character that starts at byte `i` of `text`.
[[nodiscard]] constexpr std::size_t GbkCharLength(std::string_view text, std::size_t i) {
    return IsGbkLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

} // namespace brambell
