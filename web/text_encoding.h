#pragma once
// Conversions between the program's GBK texts, UTF-16 and UTF-8, always through
// UTF-16, and the Base64 encoder used for proxy authorisation. None of them fails:
// empty or unconvertible input gives an empty result, a character the target code
// page cannot hold becomes '?', malformed input is replaced. Pure functions, safe
// on any thread.

#include "runtime/text.h"

#include <atomic>
#include <initializer_list>

namespace brambell {

// The code page of the program's texts: 936 (GBK). Set at start-up before any worker
// exists and only read afterwards; 0 means the platform's ANSI code page, which for
// this program is GBK as well.
extern std::atomic<int> TextCodePage;

// A UTF-8 response body as a text in TextCodePage. Conversion stops at the first zero
// byte; a byte-order mark is not treated specially.
[[nodiscard]] Text DecodeResponseText(const Bytes& body);

// Bytes in `codePage` to UTF-16LE, ending with one zero unit that counts in the length.
// Stops at the first zero byte; empty when the input is empty or starts with zero, or
// when the code page is unknown.
[[nodiscard]] Bytes BytesToUtf16(const Bytes& bytes, int codePage);

// UTF-16LE up to its first zero unit to bytes in `codePage`, without terminator.
[[nodiscard]] Bytes Utf16ToBytes(const Bytes& utf16, int codePage);

// UTF-16LE to a text in TextCodePage.
[[nodiscard]] Text Utf16ToText(const Bytes& utf16);

// A text to UTF-16LE: zero-terminated, or without the terminator when `strip` is set.
[[nodiscard]] Bytes TextToUtf16(const Text& text, bool strip);

// The code units before the first zero unit, followed by one zero unit when
// `appendTerminator` is set; empty when that leaves no unit.
[[nodiscard]] Bytes CutAtNul16(const Bytes& utf16, bool appendTerminator);

// RFC 4648 Base64 with padding and no line breaks.
[[nodiscard]] Text Base64Encode(const Bytes& bytes);

// The bytes of all parts in order.
[[nodiscard]] Bytes ConcatBytes(std::initializer_list<Bytes> parts);
[[nodiscard]] Bytes ConcatBytes(const Bytes& first, const Bytes& second);

} // namespace brambell
