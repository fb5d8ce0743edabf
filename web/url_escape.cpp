/*
 * Converts the program's GBK texts to and from UTF-8 by way of UTF-16, and escapes addresses.
 * TextToUtf8 strips the terminator before converting, and Utf8ToText reuses the response-body
 * decoder, so both stop at a zero byte.
 */
#include "web/url_escape.h"

#include "web/text_encoding.h"

namespace brambell {

namespace {
constexpr int kUtf8CodePage = 65001;
}

std::string TextToUtf8(const Text& text) {
    return BytesToString(Utf16ToBytes(TextToUtf16(text, true), kUtf8CodePage));
}

Text Utf8ToText(const std::string& utf8) {
    return DecodeResponseText(ToBytes(utf8));
}

std::string EscapeUrl(const std::string& utf8Url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8Url.size());
    for (const char c : utf8Url) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte of a multi-byte UTF-8 character is at least 0x80, so each is escaped on its
        // own; '%' is kept.
        if (byte >= 0x80 || byte == ' ') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace brambell
