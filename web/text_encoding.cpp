#include "web/text_encoding.h"

#include "runtime/codepage.h"

#include <algorithm>

namespace brambell {

std::atomic<int> TextCodePage{codepage::kGbk};

Text DecodeResponseText(const Bytes& body) {
    // Equal to Utf16ToText(BytesToUtf16(body, 65001)) for every input (the tests hold the
    // two side by side), in one conversion pass instead of two and without the copies:
    // bad input and characters without a mapping become one '?' either way.
    const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
    const std::size_t size = static_cast<std::size_t>(end - body.begin());
    if (size == 0)
        return {};
    return codepage::Utf8ToCodePage(body.data(), size, TextCodePage.load());
}

Bytes BytesToUtf16(const Bytes& bytes, int codePage) {
    // The input runs up to its first zero byte, as a zero-terminated string would.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::size_t size = static_cast<std::size_t>(end - bytes.begin());
    if (size == 0)
        return {};
    bool ok = false;
    Bytes units = codepage::ToUtf16(bytes.data(), size, codePage, &ok);
    if (!ok)
        return {};
    // A converted character may itself be U+0000 only if the input held a zero byte,
    // which was cut above; the result therefore has no zero unit before its terminator.
    units.push_back(0);
    units.push_back(0);
    return units;
}

Bytes Utf16ToBytes(const Bytes& utf16, int codePage) {
    // Length up to the first zero unit, counting whole units only; the odd byte of an
    // odd-length input pairs with the appended terminator, as it would on Windows.
    Bytes padded = utf16;
    padded.push_back(0);
    padded.push_back(0);
    std::size_t units = 0;
    while ((units + 1) * 2 <= padded.size() && (padded[units * 2] != 0 || padded[units * 2 + 1] != 0))
        ++units;
    if (units == 0)
        return {};
    Bytes out = codepage::FromUtf16(padded.data(), units * 2, codePage);
    const auto nul = std::find(out.begin(), out.end(), std::uint8_t{0});
    out.erase(nul, out.end());
    return out;
}

Text Utf16ToText(const Bytes& utf16) {
    return BytesToString(Utf16ToBytes(utf16, TextCodePage.load()));
}

Bytes TextToUtf16(const Text& text, bool strip) {
    Bytes units = BytesToUtf16(ToBytes(text), TextCodePage.load());
    return strip ? CutAtNul16(units, false) : units;
}

Bytes CutAtNul16(const Bytes& utf16, bool appendTerminator) {
    const std::size_t n = utf16.size();
    if (n < 2)
        return {};
    std::size_t d = 0;
    while (d <= n - 2 && (utf16[d] != 0 || utf16[d + 1] != 0))
        d += 2;
    if (d == 0)
        return {};
    Bytes out(utf16.begin(), utf16.begin() + static_cast<std::ptrdiff_t>(d));
    if (appendTerminator) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

Text Base64Encode(const Bytes& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Text out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return out;
}

Bytes ConcatBytes(std::initializer_list<Bytes> parts) {
    Bytes out;
    std::size_t total = 0;
    for (const Bytes& part : parts)
        total += part.size();
    out.reserve(total);
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes ConcatBytes(const Bytes& first, const Bytes& second) {
    Bytes out;
    out.reserve(first.size() + second.size());
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

} // namespace brambell
