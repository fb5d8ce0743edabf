/*
 * Tests the conversions between UTF-8 response bytes, the code-page Text type and UTF-16 byte
 * buffers, and also the Base64 and byte-joining helpers. Most tests are tables of input and
 * expected output run in a loop, with the case name streamed into each failure.
 */
#include "support/gbk_text.h"
#include "web/text_encoding.h"

#include <gtest/gtest.h>
#include <thread>

namespace brambell {
namespace {

using test::G;

Bytes B(std::string_view s) {
    return ToBytes(s);
}

// Decoding stops at the first zero byte, so a body that starts with one gives empty Text. Each
// character with no GBK form becomes one '?', and so does each broken UTF-8 sequence.
TEST(TextEncoding, DecodeResponseText) {
    struct Case {
        const char* name;
        Bytes body;
        Text expected;
    };
    const Case cases[] = {
        {"empty body", {}, ""},
        {"leading zero byte", {0, 'a', 'b'}, ""},
        {"ASCII", B("{\"name\":\"x\"}"), "{\"name\":\"x\"}"},
        {"Chinese to GBK", B("歌手：周杰伦"), G("歌手：周杰伦")},
        {"zero byte in the middle cuts", B(std::string_view("ab\0cd", 5)), "ab"},
        {"no GBK mapping becomes ?",
         B("a\xF0\x9F\x8E\xB5"
           "b"),
         "a?b"},                                        // U+1F3B5
        {"Korean becomes ?", B("\xEA\xB0\x80!"), "?!"}, // U+AC00
        {"malformed UTF-8 replaced",
         B("a\xFF"
           "b\xC3"),
         "a?b?"},
        {"lone continuation byte", B("\x80x"), "?x"},
        {"euro sign is 0x80", B("\xE2\x82\xAC"), "\x80"},
        {"byte-order mark is not special", B("\xEF\xBB\xBFok"), "?ok"},
        {"carriage returns kept", B("a\r\nb"), "a\r\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeResponseText(c.body), c.expected) << c.name;
}

// DecodeResponseText converts in one pass; it must equal the round trip through UTF-16.
TEST(TextEncoding, DecodeEqualsTheRoundTripThroughUtf16) {
    // Holds the one-pass decoder to the same '?' count as the two-step path on sequences that are
    // truncated, surrogate-coded, overlong or above U+10FFFF.
    const Bytes inputs[] = {
        B("歌手：周杰伦 & 林俊杰"),
        B("\xF0\x9F\x8E\xB5\xF0\x9F"),
        B("\xED\xA0\x80x"),
        B("\xC0\x80\xC2"),
        B("\xE2\x82\xAC\xE2\x82"),
        B("\xF4\x90\x80\x80"),
        B("\xEA\xB0\x80\xEF\xBF\xBD"),
        B("\xFE\xFF"),
    };
    for (const Bytes& in : inputs) {
        EXPECT_EQ(DecodeResponseText(in), Utf16ToText(BytesToUtf16(in, 65001))) << BytesToString(in);
        // Holds the code-page converter to the same rule: UTF-8 through UTF-16 and back must equal
        // converting directly.
        EXPECT_EQ(BytesToString(Utf16ToBytes(BytesToUtf16(in, 65001), 65001)),
                  codepage::Utf8ToCodePage(in.data(), in.size(), 65001));
    }
    EXPECT_EQ(test::G("a🎵b"), "a?b"); // one '?' for one character, also in one pass
}

TEST(TextEncoding, BytesToUtf16AndBack) {
    // BytesToUtf16 gives little-endian units followed by a two-byte zero terminator. Empty input,
    // input that starts with a zero byte and an unknown code page all give an empty buffer.
    EXPECT_EQ(BytesToUtf16({0x41}, 936), (Bytes{0x41, 0, 0, 0}));
    EXPECT_EQ(BytesToUtf16({0x41}, 65001), (Bytes{0x41, 0, 0, 0}));
    EXPECT_EQ(BytesToUtf16({0x41}, 1252), (Bytes{0x41, 0, 0, 0}));
    EXPECT_EQ(BytesToUtf16({}, 936), Bytes{});
    EXPECT_EQ(BytesToUtf16({0, 0x41}, 936), Bytes{});
    EXPECT_EQ(BytesToUtf16({0x41}, 12345), Bytes{});                           // unknown code page
    // Traced: U+6B4C is written low byte first as 4C 6B, then comes the terminator.
    EXPECT_EQ(BytesToUtf16(ToBytes(G("歌")), 936), (Bytes{0x4C, 0x6B, 0, 0})); // U+6B4C
    // A lone lead byte at the end is replaced, not dropped silently or fatal.
    EXPECT_EQ(BytesToUtf16({'a', 0xB8}, 936), (Bytes{'a', 0, '?', 0, 0, 0}));

    // Utf16ToBytes writes no terminator and stops at the first zero unit. A lone surrogate becomes
    // a single '?', and so does a whole surrogate pair.
    EXPECT_EQ(Utf16ToBytes({0x4C, 0x6B, 0, 0}, 936), ToBytes(G("歌")));
    EXPECT_EQ(Utf16ToBytes({0x4C, 0x6B}, 65001), ToBytes("歌"));
    EXPECT_EQ(Utf16ToBytes({}, 936), Bytes{});
    EXPECT_EQ(Utf16ToBytes({0, 0, 0x41, 0}, 936), Bytes{});
    EXPECT_EQ(Utf16ToBytes({0x41, 0, 0, 0, 0x42, 0}, 936), Bytes{0x41});    // stops at the zero unit
    EXPECT_EQ(Utf16ToBytes({0x00, 0xD8, 0x41, 0}, 936), (Bytes{'?', 'A'})); // lone surrogate
    EXPECT_EQ(Utf16ToBytes({0x3C, 0xD8, 0xB5, 0xDF}, 936), Bytes{'?'});     // U+1F3B5, one '?'
}

TEST(TextEncoding, TextAndUtf16) {
    const Text path = G("/home/用户/Brambell");
    // false keeps the two-byte terminator and true strips it; Utf16ToText reads either form back
    // to the same path.
    const Bytes terminated = TextToUtf16(path, false);
    ASSERT_GE(terminated.size(), 2u);
    EXPECT_EQ(terminated[terminated.size() - 1], 0);
    EXPECT_EQ(terminated[terminated.size() - 2], 0);
    const Bytes stripped = TextToUtf16(path, true);
    EXPECT_EQ(stripped.size() + 2, terminated.size());
    EXPECT_EQ(Utf16ToText(stripped), path);
    EXPECT_EQ(Utf16ToText(terminated), path);
    EXPECT_EQ(TextToUtf16("", false), Bytes{});
    EXPECT_EQ(TextToUtf16("", true), Bytes{});
    EXPECT_EQ(Utf16ToText({}), "");
}

TEST(TextEncoding, CutAtNul16) {
    struct Case {
        Bytes in;
        bool append;
        Bytes expected;
    };
    // Reads whole 16-bit units up to the first zero unit and drops an odd trailing byte. For
    // example, {41 00 42} becomes {41 00}, and the flag then appends 00 00. An empty result stays
    // empty even when appending.
    const Case cases[] = {
        {{0x41, 0, 0, 0}, false, {0x41, 0}},
        {{0x41, 0, 0, 0}, true, {0x41, 0, 0, 0}},
        {{0x41, 0, 0x42}, false, {0x41, 0}},
        {{0x41, 0, 0x42}, true, {0x41, 0, 0, 0}},
        {{}, true, {}},
        {{0x41}, false, {}},
        {{0, 0, 0x41, 0}, true, {}},
        {{0x41, 0, 0x42, 0}, false, {0x41, 0, 0x42, 0}},
        {{0x00, 0x41, 0x41, 0x00}, false, {0x00, 0x41, 0x41, 0x00}}, // zero bytes inside units are fine
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutAtNul16(c.in, c.append), c.expected);
}

TEST(TextEncoding, Base64Encode) {
    // Standard alphabet with '=' padding; {FB EF} encodes to ++8=, so '+' is not swapped for a
    // URL-safe sign.
    const std::pair<Bytes, Text> cases[] = {
        {{}, ""},
        {B("f"), "Zg=="},
        {B("fo"), "Zm8="},
        {B("foo"), "Zm9v"},
        {B("foob"), "Zm9vYg=="},
        {B("fooba"), "Zm9vYmE="},
        {B("foobar"), "Zm9vYmFy"},
        {B("user:pass"), "dXNlcjpwYXNz"},
        {{0xFF, 0xFE, 0x00}, "//4A"},
        {{0xFB, 0xEF}, "++8="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Base64Encode(in), out);
}

TEST(TextEncoding, ConcatBytes) {
    // Zero bytes inside the parts are kept, and empty parts add nothing.
    EXPECT_EQ(ConcatBytes(Bytes{1, 0}, Bytes{}), (Bytes{1, 0}));
    EXPECT_EQ(ConcatBytes({Bytes{1}, Bytes{}, Bytes{0, 2}}), (Bytes{1, 0, 2}));
    EXPECT_EQ(ConcatBytes(Bytes{}, Bytes{}), Bytes{});
}

// Each thread keeps its own converters; concurrent use must neither race nor mix state.
TEST(TextEncoding, ConcurrentDecoding) {
    // The 0xFF byte makes every decode take the replacement path as well. The expected value is
    // computed once on this thread before any worker starts.
    const Bytes body = B("歌手：周杰伦；专辑：叶惠美 \xFF end");
    const Text expected = DecodeResponseText(body);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (DecodeResponseText(body) != expected)
                    ++mismatches;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace brambell
