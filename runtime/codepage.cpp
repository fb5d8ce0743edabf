/*
 * Converts text between code pages through iconv, and maps GBK text to UTF-8 while keeping
 * offsets. Each thread opens and caches its own iconv descriptors per encoding pair. convert
 * drives iconv over a whole buffer, writing a replacement for each malformed or unmappable
 * character and growing the output on E2BIG; the public conversions wrap it with names from
 * IconvName. A process-wide GBK code-point table, built once through iconv, serves GbkCodePoint
 * and MappedUtf8. MappedUtf8 records where each non-ASCII character ends in both texts, so that a
 * UTF-8 offset can be turned back into a GBK one.
 */
#include "runtime/codepage.h"

#include "runtime/gbk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace brambell::codepage {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The descriptors of one thread, opened on first use and closed when the thread ends.
// iconv descriptors carry shift state and must not be shared between threads.
class ThreadConverters {
  public:
    ~ThreadConverters() {
        for (auto& entry : m_entries)
            if (entry.cd != kNoConverter)
                iconv_close(entry.cd);
    }

    // A failed iconv_open is cached as well, so an encoding name iconv lacks is not retried on
    // every call.
    iconv_t get(std::string_view to, std::string_view from) {
        for (auto& entry : m_entries)
            if (entry.to == to && entry.from == from)
                return entry.cd;
        const iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
        m_entries.push_back({std::string(to), std::string(from), cd});
        return cd;
    }

  private:
    struct Entry {
        std::string to;
        std::string from;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

iconv_t converter(std::string_view to, std::string_view from) {
    // thread_local gives each thread its own cache, and its destructor closes that thread's
    // descriptors when the thread ends.
    thread_local ThreadConverters converters;
    return converters.get(to, from);
}

bool isUtf16(std::string_view name) {
    return name == "UTF-16LE";
}

// Length of the well-formed UTF-8 sequence at `in`, or 0.
std::size_t utf8SequenceLength(const char* in, std::size_t left) {
    const auto b0 = static_cast<unsigned char>(in[0]);
    std::size_t n = 0;
    // lo and hi narrow the second byte to reject overlong forms, surrogates and code points above
    // U+10FFFF: E0 needs A0..BF, so E0 80 80 gives 0.
    std::uint32_t lo = 0x80, hi = 0xBF; // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A lead byte cut off by the end of the input counts as malformed.
    if (left < n)
        return 0;
    const auto b1 = static_cast<unsigned char>(in[1]);
    if (b1 < lo || b1 > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(in[k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Bytes of input that one malformed or unmappable character occupies at `in`: a
// well-formed character that the target lacks is skipped whole, a malformed byte alone.
std::size_t badInputLength(std::string_view from, const char* in, std::size_t left) {
    if (from == "UTF-8") {
        const std::size_t n = utf8SequenceLength(in, left);
        return n ? n : 1;
    }
    if (!isUtf16(from))
        return 1;
    // A high surrogate followed by a low one is one four-byte character: 3D D8 00 DE (D83D, DE00)
    // is skipped whole; otherwise a single two-byte unit is skipped.
    if (left >= 4) {
        const unsigned hi = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
        const unsigned lo = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
        if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF)
            return 4;
    }
    return std::min<std::size_t>(2, left);
}

// The replacement written in place of a bad input character, in the target encoding.
std::string_view replacement(std::string_view to, std::string_view from) {
    // A UTF-8 source gets a dedicated mark and any other source a question mark, each written in
    // the target's units (two bytes for UTF-16LE).
    if (isUtf16(to))
        return from == "UTF-8" ? std::string_view("\xFD\xFF", 2) : std::string_view("?\0", 2);
    if (to == "UTF-8")
        return from == "UTF-8" ? std::string_view("\xEF\xBF\xBD", 3) : std::string_view("?", 1);
    return "?";
}

// Converts all of `data`; never fails once both names are known to iconv.
bool convert(std::string_view to, std::string_view from, const std::uint8_t* data, std::size_t size,
             std::string& out) {
    out.clear();
    const iconv_t cd = converter(to, from);
    if (cd == kNoConverter)
        return false;
    // Resets the descriptor's state, which an earlier call on this thread may have left partway
    // through a sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::string_view bad = replacement(to, from);

    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    // UTF-16LE input is cut to an even length, so iconv never sees half a unit: 7 bytes convert as
    // 6.
    std::size_t inLeft = isUtf16(from) ? size & ~std::size_t{1} : size;
    // Room for the usual case; E2BIG below grows it when a conversion widens more.
    out.resize((isUtf16(to) || to == "UTF-8" ? size * 2 : size) + 16);
    std::size_t written = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // iconv advances outPtr itself and out may be reallocated below, so the written count is
        // re-derived from outLeft on each pass.
        written = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1))
            break;
        const int err = errno;
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // One doubling is enough: the free space is then at least the old size, which is at least
        // 16, while a replacement plus margin is at most 11 bytes.
        if (out.size() - written < bad.size() + 8)
            out.resize(out.size() * 2);
        std::memcpy(out.data() + written, bad.data(), bad.size());
        written += bad.size();
        if (err == EILSEQ) {
            const std::size_t skip = badInputLength(from, in, inLeft);
            in += skip;
            inLeft -= skip;
            // Resets the state after the skip, so nothing from the bad character carries into the
            // next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            break; // EINVAL: an incomplete character ends the input
        }
    }
    // Flush any shift state (none for the encodings used here, but harmless).
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    written = out.size() - outLeft;
    out.resize(written);
    return true;
}

Bytes toBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

// kAnsi and kGbk share CP936; an unlisted code page gives an empty name, which the callers below
// treat as unknown.
std::string_view IconvName(int codePage) {
    switch (codePage) {
    case kAnsi:
    case kGbk:
        return "CP936";
    case kUtf8:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 1252:
        return "CP1252";
    case 1251:
        return "CP1251";
    case 1250:
        return "CP1250";
    case 950:
        return "CP950";
    case 932:
        return "CP932";
    case 949:
        return "CP949";
    case 437:
        return "CP437";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 54936:
        return "GB18030";
    default:
        return {};
    }
}

Bytes ToUtf16(const std::uint8_t* data, std::size_t size, int codePage, bool* ok) {
    std::string out;
    const std::string_view name = IconvName(codePage);
    // ok, when given, is false and the result empty for an unknown code page or a pair iconv
    // cannot open; otherwise bad characters are replaced, never refused.
    const bool known = !name.empty() && convert("UTF-16LE", name, data, size, out);
    if (ok)
        *ok = known;
    return known ? toBytes(out) : Bytes{};
}

Bytes FromUtf16(const std::uint8_t* data, std::size_t size, int codePage, bool* ok) {
    std::string out;
    const std::string_view name = IconvName(codePage);
    const bool known = !name.empty() && convert(name, "UTF-16LE", data, size, out);
    if (ok)
        *ok = known;
    return known ? toBytes(out) : Bytes{};
}

std::string Utf8ToCodePage(const std::uint8_t* data, std::size_t size, int codePage) {
    std::string out;
    const std::string_view name = IconvName(codePage);
    if (name.empty())
        return out;
    if (name == "UTF-8") { // glibc passes some malformed UTF-8 through to UTF-8 unchanged
        std::string units;
        // The round trip through UTF-16LE makes every malformed sequence go through replacement
        // before the text comes back as UTF-8.
        convert("UTF-16LE", "UTF-8", data, size, units);
        convert("UTF-8", "UTF-16LE", reinterpret_cast<const std::uint8_t*>(units.data()), units.size(), out);
    } else {
        convert(name, "UTF-8", data, size, out);
    }
    return out;
}

// Unmappable or malformed input is replaced rather than refused; a failed iconv_open gives an
// empty text.
Text Utf8ToGbk(std::string_view utf8) {
    std::string out;
    convert("CP936", "UTF-8", reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
    return out;
}

std::string GbkToUtf8(const Text& gbk) {
    std::string out;
    convert("UTF-8", "CP936", reinterpret_cast<const std::uint8_t*>(gbk.data()), gbk.size(), out);
    return out;
}

namespace {

// Code points of every GBK byte sequence, asked of iconv once per process.
struct GbkTable {
    std::array<std::int32_t, 256> single{};
    // Entries for lead bytes 0x81..0xFE: lead 0x81 with trail 0x40 is index 64. Trails below 0x40
    // or equal to 0xFF are never filled and stay -1.
    std::vector<std::int32_t> pairs = std::vector<std::int32_t>(126 * 256, -1); // [(lead-0x81)*256 + trail]

    GbkTable() {
        const iconv_t cd = iconv_open("UTF-32LE", "CP936");
        // A result counts only when iconv consumes all n bytes and emits exactly one four-byte
        // UTF-32 unit; anything else is -1. The reset first keeps an earlier failure from leaving
        // state behind.
        auto decode = [cd](const char* bytes, std::size_t n) -> std::int32_t {
            if (cd == kNoConverter)
                return -1;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char* in = const_cast<char*>(bytes);
            std::size_t inLeft = n;
            char buf[8];
            char* outPtr = buf;
            std::size_t outLeft = sizeof buf;
            if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
                sizeof buf - outLeft != 4)
                return -1;
            std::uint32_t cp = 0;
            std::memcpy(&cp, buf, 4); // little-endian host assumed, as on every target we build for
            return static_cast<std::int32_t>(cp);
        };
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // ASCII maps to itself; a high byte gets whatever iconv decodes it to alone, or -1.
            single[b] = b < 0x80 ? b : decode(&c, 1);
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                pairs[(lead - 0x81) * 256 + trail] = decode(pair, 2);
            }
        if (cd != kNoConverter)
            iconv_close(cd);
    }
};

// Never destroyed: detached workers (searches, playback) may still convert text
// while the process runs its static destructors at exit.
const GbkTable& gbkTable() {
    static const GbkTable* const table = new GbkTable;
    return *table;
}

} // namespace

// trail < 0 asks about a single byte; otherwise lead must pass IsGbkLeadByte and trail must fit a
// byte, else -1.
int GbkCodePoint(int lead, int trail) {
    const GbkTable& table = gbkTable();
    if (lead < 0 || lead > 0xFF)
        return -1;
    if (trail < 0)
        return table.single[static_cast<std::size_t>(lead)];
    if (!IsGbkLeadByte(static_cast<unsigned char>(lead)) || trail > 0xFF)
        return -1;
    return table.pairs[static_cast<std::size_t>((lead - 0x81) * 256 + trail)];
}

namespace {

// Standard UTF-8 encoding of one code point: 0x4E2D gives E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

MappedUtf8::MappedUtf8(std::string_view gbk) {
    const GbkTable& table = gbkTable();
    // Room for one and a half times the input: a two-byte GBK character often becomes three UTF-8
    // bytes.
    m_utf8.reserve(gbk.size() + gbk.size() / 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            m_utf8.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::int32_t cp = -1;
        std::size_t length = 1;
        // A pair is taken only when GbkCharLength reports two bytes and the table decodes it.
        // Otherwise the lead byte alone is tried, then U+FFFD. Either way only one byte is
        // consumed, so the trail is read again as its own character.
        if (GbkCharLength(gbk, i) == 2) {
            cp = table.pairs[static_cast<std::size_t>((c - 0x81) * 256 +
                                                      static_cast<unsigned char>(gbk[i + 1]))];
            if (cp >= 0)
                length = 2;
        }
        if (cp < 0)
            cp = table.single[c];
        if (cp < 0)
            cp = 0xFFFD;
        appendUtf8(m_utf8, static_cast<std::uint32_t>(cp));
        i += length;
        // Each break holds the UTF-8 and GBK lengths at the end of a non-ASCII character: for "a",
        // a two-byte character giving three UTF-8 bytes, then "b", the only break is (4, 3).
        m_breaks.emplace_back(static_cast<std::uint32_t>(m_utf8.size()), static_cast<std::uint32_t>(i));
    }
}

std::size_t MappedUtf8::gbkOffset(std::size_t u) const {
    // The last non-ASCII character that ends at or before u; ASCII follows it one to one.
    auto it = std::upper_bound(m_breaks.begin(), m_breaks.end(), u,
                               [](std::size_t value, const auto& b) { return value < std::size_t{b.first}; });
    if (it == m_breaks.begin())
        return u;
    --it;
    // ASCII after the break maps one to one: with break (4, 3), u = 5 gives 3 + 1 = 4, the GBK
    // length.
    return std::size_t{it->second} + (u - it->first);
}

} // namespace brambell::codepage
