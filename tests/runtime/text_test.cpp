#include "runtime/text.h"
#include "support/gbk_text.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::G;

struct FindCase {
    const char* name;
    Text text;
    Text part;
    std::optional<int> start;
    std::optional<bool> ignoreCase;
    int expected;
};

TEST(TextPrimitives, FindText) {
    const FindCase cases[] = {
        {"plain", "abc", "b", {}, {}, 2},
        {"empty part", "abc", "", {}, {}, -1},
        {"empty text", "", "a", {}, {}, -1},
        {"absent", "abc", "d", {}, {}, -1},
        {"from start position", "abcabc", "abc", 2, {}, 4},
        {"start on the hit", "abcabc", "abc", 4, {}, 4},
        {"start past the end", "abc", "c", 4, {}, -1},
        {"start below 1 acts as 1", "abc", "a", -3, {}, 1},
        {"case-sensitive by default", "ABC", "b", {}, {}, -1},
        {"ASCII case folding", "ABC", "b", {}, true, 2},
        {"case folding off", "ABC", "b", {}, false, -1},
        // 啊 is B0 A1 and 　 is A1 A1: the bytes A1 A1 at position 2 straddle two characters.
        {"never on a second byte", G("啊　"), "\xA1\xA1", {}, {}, 3},
        // 丄 is 81 41: its trail byte 0x41 is no letter A to be folded.
        {"folding leaves trail bytes alone", "\x81\x41", "\x81\x61", {}, true, -1},
        {"no 'A' inside a double-byte character", "\x81\x41", "a", {}, true, -1},
        {"Chinese next to ASCII markers", G("晴天，歌手：周杰伦；专辑：叶惠美"), G("；"), {}, {}, 19},
        {"ASCII marker after Chinese", G("歌手\"名字\""), "\"", {}, {}, 5},
        {"start inside a character moves to the next one", G("啊啊a"), "a", 2, {}, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindText(c.text, c.part, c.start, c.ignoreCase), c.expected) << c.name;
}

TEST(TextPrimitives, SplitText) {
    struct Case {
        Text text;
        Text sep;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {",a,,b,", ",", {"", "a", "", "b"}},
        {"a,,", ",", {"a", ""}},
        {"", ",", {}},
        {",", ",", {""}},
        {"abc", ",", {"abc"}},
        {"\r\nAccept: x\r\nreferer: y", "\r\n", {"", "Accept: x", "referer: y"}},
        {G("周杰伦；林俊杰；"), G("；"), {G("周杰伦"), G("林俊杰")}},
        // The separator A1 A1 also sits across 啊 (B0 A1) and 　 (A1 A1); only the real one splits.
        {G("啊　b"), "\xA1\xA1", {G("啊"), "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitText(c.text, c.sep), c.expected) << test::U(c.text);
}

TEST(TextPrimitives, TrimText) {
    const std::pair<Text, Text> cases[] = {
        {"  a b  ", "a b"},
        {"\ta\t", "\ta\t"}, // tabs stay
        {G("　 歌 　"), G("歌")},
        {G("　　"), ""},
        {"", ""},
        {"\r\n x", "\r\n x"},
        // B0 A1 A1: the character 啊 and a lone A1, not a full-width space at the end.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {G("啊　"), G("啊")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TrimText(in), out) << test::U(in);
}

TEST(TextPrimitives, LeftRightMiddle) {
    const Text t = "abcdef";
    EXPECT_EQ(LeftText(t, 2), "ab");
    EXPECT_EQ(LeftText(t, 0), "");
    EXPECT_EQ(LeftText(t, -1), "");
    EXPECT_EQ(LeftText(t, 99), t);
    EXPECT_EQ(RightText(t, 2), "ef");
    EXPECT_EQ(RightText(t, 0), "");
    EXPECT_EQ(RightText(t, 99), t);
    EXPECT_EQ(MiddleText(t, 2, 3), "bcd");
    EXPECT_EQ(MiddleText(t, 5, 99), "ef");
    EXPECT_EQ(MiddleText(t, 7, 1), "");
    EXPECT_EQ(MiddleText(t, 2, 0), "");
    EXPECT_EQ(LeftText(G("歌手"), 2), G("歌")); // byte counts
}

TEST(TextPrimitives, TextBetween) {
    const Text row = G("晴天，歌手：周杰伦；专辑：叶惠美");
    EXPECT_EQ(TextBetween(row, G("歌手："), G("；")), G("周杰伦"));
    EXPECT_EQ(TextBetween(G("晴天，歌手：；专辑：未知"), G("歌手："), G("；")), "");
    EXPECT_EQ(TextBetween(G("上一页、1"), G("歌手："), G("；")), "");
    EXPECT_EQ(TextBetween(G("歌手：周杰伦"), G("歌手："), G("；")), ""); // no right marker
    EXPECT_EQ(TextBetween("", G("歌手："), G("；")), "");
    // A title holding the marker: the first occurrence wins.
    EXPECT_EQ(TextBetween(G("歌手：的歌，歌手：甲；专辑：乙"), G("歌手："), G("；")), G("的歌，歌手：甲"));
    // "#引号" spells a double quote in either marker.
    EXPECT_EQ(TextBetween(R"({"name":"x"})", G("name#引号:#引号"), G("#引号")), "x");
    EXPECT_EQ(TextBetween("a[1]b[2]", "[", "]", 4), "2");
    EXPECT_EQ(TextBetween("A[1]", "a[", "]", {}, true), "1");
}

TEST(TextPrimitives, BytesRoundTrip) {
    const std::string s("a\0b", 3);
    EXPECT_EQ(ToBytes(s), (Bytes{'a', 0, 'b'}));
    EXPECT_EQ(BytesToString(ToBytes(s)), s);
}

} // namespace
} // namespace brambell
