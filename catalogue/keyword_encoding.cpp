/*
 * Turns a typed keyword from the current text code page into UTF-8 by way of UTF-16, then
 * percent-escapes it byte by byte.
 */
#include "catalogue/keyword_encoding.h"

#include "runtime/codepage.h"
#include "web/text_encoding.h"

namespace brambell {

Text EncodeKeyword(const Text& text) {
    if (text.empty())
        return {};
    // TextCodePage is read on each call, so the code page in force at that moment decides the
    // decoding.
    const Bytes utf16 = BytesToUtf16(ToBytes(text), TextCodePage.load());
    const Bytes utf8 = Utf16ToBytes(utf16, codepage::kUtf8);
    return PercentEncode(utf8);
}

Text PercentEncode(const Bytes& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(bytes.size() * 3);
    // For example, the bytes 'a' and ' ' become "%61+".
    for (std::uint8_t b : bytes) {
        if (b == 0)
            continue;
        if (b == ' ') {
            out += '+';
            continue;
        }
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

} // namespace brambell
