#pragma once
// Code-page conversions over glibc iconv with the behaviour of the Windows
// conversions the program was written against: a conversion never fails, a
// character the target cannot represent becomes '?', malformed input is replaced
// (U+FFFD from UTF-8, '?' from other code pages) and the conversion goes on.
// Each thread keeps its own iconv descriptors, so any thread may call these.

#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace brambell::codepage {

inline constexpr int kAnsi = 0; // the platform's ANSI code page; GBK for this program
inline constexpr int kGbk = 936;
inline constexpr int kUtf8 = 65001;

// The iconv name of a Windows code page number, or empty when it has none.
[[nodiscard]] std::string_view IconvName(int codePage);

// Multi-byte text in `codePage` to UTF-16LE (two bytes per unit, no terminator).
// `ok` is false only when the code page is unknown; the result is then empty.
[[nodiscard]] Bytes ToUtf16(const std::uint8_t* data, std::size_t size, int codePage, bool* ok = nullptr);

// UTF-16LE (an odd last byte is ignored) to multi-byte text in `codePage`, no terminator.
[[nodiscard]] Bytes FromUtf16(const std::uint8_t* data, std::size_t size, int codePage, bool* ok = nullptr);

// UTF-8 straight to text in `codePage`: the same result as going through UTF-16, in one
// pass. Empty when the code page is unknown.
[[nodiscard]] std::string Utf8ToCodePage(const std::uint8_t* data, std::size_t size, int codePage);

// UTF-8 straight to GBK through the same rules; no terminator handling.
[[nodiscard]] Text Utf8ToGbk(std::string_view utf8);
[[nodiscard]] Utf8 GbkToUtf8(const Text& gbk);

// The Unicode code point of one GBK character: `lead` alone when `trail` is negative.
// Returns -1 for a byte sequence that is no character (an unassigned pair, a lone
// lead byte, 0xFF). Table-driven and thread-safe after its first use.
[[nodiscard]] int GbkCodePoint(int lead, int trail);

// GBK converted to UTF-8 character by character, with what it takes to map a UTF-8
// offset at a character start back to the GBK offset of the same character. A byte
// sequence that is no GBK character becomes U+FFFD (one character per byte).
class MappedUtf8 {
  public:
    explicit MappedUtf8(std::string_view gbk);

    [[nodiscard]] const std::string& utf8() const { return m_utf8; }
    // GBK byte offset of the character that starts at UTF-8 offset `u` (or of the end).
    [[nodiscard]] std::size_t gbkOffset(std::size_t u) const;

  private:
    std::string m_utf8;
    // (UTF-8 end, GBK end) of every character that is not ASCII, in order; between two
    // of them the offsets advance together one byte per ASCII character.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_breaks;
};

} // namespace brambell::codepage
