#pragma once
// The program's two string kinds and the text primitives every subsystem uses.
// Qt-free; no platform calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brambell {

// A GBK (code page 936) byte string. Lengths and 1-based positions count bytes.
// It never holds a zero byte of its own.
using Text = std::string;

// UTF-8 text: what the request object, the audio library, file names on disk and the
// source code's literals use. The same C++ type as Text, so the name is what keeps the
// two apart at every boundary: a signature says Utf8 where it takes or gives UTF-8 and
// Text where it takes or gives GBK; one converts with codepage::Utf8ToGbk/GbkToUtf8
// (or TextToUtf8/Utf8ToText in web/).
using Utf8 = std::string;

// A byte sequence: zero bytes allowed, may be empty (network bodies, UTF-16 data).
using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes ToBytes(std::string_view s);
[[nodiscard]] std::string BytesToString(const Bytes& b);

// 1-based byte position of `part` in `text` at or after `start` (default 1), or -1
// when absent or when either text is empty. Never reports a position on the second
// byte of a double-byte character. `ignoreCase` folds ASCII A-Z only.
[[nodiscard]] int FindText(const Text& text, const Text& part, std::optional<int> start = std::nullopt,
                           std::optional<bool> ignoreCase = std::nullopt);

// Pieces between separators: empty leading and interior pieces are kept, an empty
// last piece is dropped, an empty text gives no pieces.
[[nodiscard]] std::vector<Text> SplitText(const Text& text, const Text& separator);

// Removes ASCII spaces and the full-width space A1 A1 at both ends, nothing else.
[[nodiscard]] Text TrimText(const Text& text);

// Left/right/middle parts by byte counts; a count of 0 or less gives an empty text.
// MiddleText's start is 1-based.
[[nodiscard]] Text LeftText(const Text& text, int count);
[[nodiscard]] Text RightText(const Text& text, int count);
[[nodiscard]] Text MiddleText(const Text& text, int start, int count);

// The text between the first `left` marker (searched from `start`, default 1) and the
// next `right` marker after it; empty when either is missing. "#引号" in a marker
// stands for a double quote.
[[nodiscard]] Text TextBetween(const Text& text, const Text& left, const Text& right,
                               std::optional<int> start = std::nullopt,
                               std::optional<bool> ignoreCase = std::nullopt);

} // namespace brambell
