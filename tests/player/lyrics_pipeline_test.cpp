// The lyrics text steps: answer text in, shown text out, and the two text helpers.
#include "player/lyrics_pipeline.h"
#include "runtime/regex_engine.h"
#include "support/gbk_text.h"

#include <gtest/gtest.h>
#include <random>

namespace brambell {
namespace {

using test::G;

// ShowLyrics takes each match of kLyricsPattern and joins them with CRLF. A match is the text
// after a tag of three digit runs with one character between them, ending just before a literal
// backslash-n. It then removes tag remnants and collapses line breaks. An empty result gives the
// failure text with found false.
TEST(ShowLyrics, AnswerToShownText) {
    struct Case {
        const char* name;
        Text answer;
        Text shown; // empty: the failure text
    };
    // In the empty tagged line case, the match after the first tag runs on to the next escape as
    // \n[00:02.00]text. RemoveTagRemnants then cuts from the escape through the ], leaving text.
    // In the two tags case, the match starts after the first tag, so the second tag stays.
    const Case cases[] = {
        {"two tagged lines", G(R"({"lrc":"[00:01.00]第一行\n[00:02.50]第二行\n"})"), G("第一行\r\n第二行")},
        {"last line without the escape", R"([00:01.00]a\n[00:02.00]b)", "a"},
        {"real line breaks only", "[00:01.00]a\n[00:02.00]b\n", ""},
        {"empty tagged line", R"([00:01.00]\n[00:02.00]text\n[00:03.00]more\n)", "text\r\nmore"},
        {"two tags", R"([00:01.00][00:05.00]x\n)", "[00:05.00]x"},
        {"hyphen separators", R"([1-2-3]x\n)", "x"},
        {"two-group tag", R"([01:23]x\n)", ""},
        {"two-group tag beside a good one", R"([01:23]x\n[00:01.00]y\n)", "y"},
        {"empty answer", "", ""},
        {"escape without tags", R"(a\nb\n)", ""},
        {"line of spaces", R"([00:01.00] \n)", " "},
        {"digits and characters as separators", G(R"([12345]x\n[1中2中3]y\n)"), "x\r\ny"},
        {"tag at the end of a real line", "[00:01.00]\n\\nx\\n", ""},
        {"escape right after the tag, then another", R"([00:01.00]\n\nz\n)", R"(\n)"},
    };
    for (const auto& c : cases) {
        const ShownLyrics shown = ShowLyrics(c.answer);
        EXPECT_EQ(shown.text, c.shown.empty() ? LyricsFailureText() : c.shown) << c.name;
        EXPECT_EQ(shown.found, !c.shown.empty()) << c.name;
    }
    EXPECT_EQ(test::U(LyricsFailureText()), "歌词无法加载，请稍后重试！");
}

// Random answers made of tag pieces, escapes, line feeds and double-byte characters
// give what the matcher itself gives: the check that skips answers which cannot
// match never skips one that can.
TEST(ShowLyrics, AgreesWithTheMatcherOnRandomAnswers) {
    // The pieces include whole tags, bare escape parts and a double-byte character whose second
    // byte is a digit. Random joins therefore give both answers that match and answers that
    // cannot.
    const std::vector<Text> pieces = {"[", "]",   "1",  "23", ".",     ":",        "-",       "\\",
                                      "n", "\\n", "\n", "x",  G("中"), "\x81\x30", "[0:1.2]", "[1.2.3]"};
    RegexEngine regex;
    ASSERT_TRUE(regex.Compile(kLyricsPattern));
    // A fixed seed keeps the 3000 answers the same on every run, so a failure can be replayed from
    // the printed answer.
    std::mt19937 random(3);
    int withLyrics = 0;
    for (int round = 0; round < 3000; ++round) {
        Text answer;
        for (int i = 0, n = int(random() % 16); i < n; ++i)
            answer += pieces[random() % pieces.size()];
        // The expected text is built from the matcher directly, by the same CRLF join, remnant
        // removal and collapse.
        Text buffer;
        for (const RegexMatch& m : regex.FindAll(answer))
            buffer += m.Group(0) + "\r\n";
        const Text expected = CollapseLineBreaks(RemoveTagRemnants(buffer, "\\n", "]"));
        const ShownLyrics shown = ShowLyrics(answer);
        ASSERT_EQ(shown.text, expected.empty() ? LyricsFailureText() : expected) << answer;
        withLyrics += shown.found;
    }
    EXPECT_GT(withLyrics, 100); // the answers do reach the matcher
}

TEST(ShowLyrics, RequestAddressIsTheLyricAddressWithTheKey) {
    // The key is appended as &shykey=, and the lyric address is kept as it is.
    EXPECT_EQ(LyricsRequestAddress("http://h/api/?type=lrc&id=3", "k"),
              "http://h/api/?type=lrc&id=3&shykey=k");
}

TEST(CollapseLineBreaks, Runs) {
    struct Case {
        const char* name;
        Text in, out;
    };
    // A run of one break character shrinks to one, and a run of CRLF pairs shrinks to one pair.
    // Breaks at either end are removed, and LF followed by CR stays.
    const Case cases[] = {
        {"empty", "", ""},
        {"breaks only", "\r\n\n\r", ""},
        {"CR run", "a\r\r\rb", "a\rb"},
        {"LF run", "a\n\nb", "a\nb"},
        {"CR LF runs", "a\r\n\r\nb", "a\r\nb"},
        {"LF then CR", "a\n\rb", "a\n\rb"},
        {"LF LF CR CR", "a\n\n\r\rb", "a\n\rb"},
        {"LF after a CR anywhere", "a\n\r\nb", "a\r\nb"},
        {"breaks at both ends", "\r\n\na\nb\r\n\r\n", "a\nb"},
        {"no breaks", "abc", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseLineBreaks(c.in), c.out) << c.name;
}

// The helper exactly as described, searching the whole rest for every marker.
Text removeTagRemnantsReference(Text text, const Text& start, const Text& end) {
    if (start.empty() || end.empty())
        return text;
    std::vector<int> positions;
    for (int at = FindText(text, start); at > 0; at = FindText(text, start, at + int(start.size())))
        positions.push_back(at);
    for (auto p = positions.rbegin(); p != positions.rend(); ++p) {
        const int e = FindText(text, end, *p + int(start.size()));
        if (e > 0)
            text.erase(std::size_t(*p - 1), std::size_t(e - *p) + end.size());
    }
    return text;
}

TEST(RemoveTagRemnants, Cases) {
    struct Case {
        const char* name;
        Text in, start, end, out;
    };
    // A marker whose bytes begin on the second byte of a double-byte character is not found, as
    // the two trail-byte cases show. In the last case the search skips the ] inside the character
    // and ends at the ] after x, leaving y.
    const Case cases[] = {
        {"empty tagged line", "\\n[00:02.00]text\r\n", "\\n", "]", "text\r\n"},
        {"no end after the marker", "a]\\nb", "\\n", "]", "a]\\nb"},
        {"nested spans", "x\\n\\n]]y", "\\n", "]", "xy"},
        {"empty markers", "a\\n]b", "", "]", "a\\n]b"},
        {"no start marker", "a]b", "\\n", "]", "a]b"},
        {"a backslash that ends a character", G("乗n]") + "a", "\\n", "]", G("乗n]") + "a"},
        {"end marker only as a trail byte", "\\n" + G("乗") + "\x81]x]y", "\\n", "]", "y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoveTagRemnants(c.in, c.start, c.end), c.out) << c.name;
        EXPECT_EQ(removeTagRemnantsReference(c.in, c.start, c.end), c.out) << c.name;
    }
}

// Random texts over the characters that matter (the markers' bytes, and double-byte
// characters whose second byte is one of them) agree with the plain reading.
TEST(RemoveTagRemnants, AgreesWithTheDescribedSteps) {
    // Some pieces are double-byte characters whose second byte is a backslash or ], so marker
    // bytes can sit inside characters. The marker pairs include ones that share bytes and one
    // whose start equals its end.
    const std::vector<Text> pieces = {"\\",     "n",     "]",        "a",   "\r\n",
                                      "\x81\\", "\x81]", "\xD6\xD0", "\\n", "]]"};
    const std::vector<std::pair<Text, Text>> markers = {
        {"\\n", "]"}, {"\\n", "]]"}, {"n]", "\\"}, {"]", "]"}, {"\\n]", "n"}};
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        Text text;
        const int n = int(random() % 24);
        for (int i = 0; i < n; ++i)
            text += pieces[random() % pieces.size()];
        for (const auto& [start, end] : markers) {
            const Text got = RemoveTagRemnants(text, start, end);
            ASSERT_EQ(got, removeTagRemnantsReference(text, start, end))
                << "text [" << text << "] markers [" << start << "] [" << end << "]";
            EXPECT_LE(got.size(), text.size());
        }
    }
}

// Collapsing must never lengthen random strings of CR, LF and a, and must leave its own output
// unchanged.
TEST(CollapseLineBreaks, NeverLongerThanItsInput) {
    const char alphabet[] = {'\r', '\n', 'a'};
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        Text text;
        for (int i = 0, n = int(random() % 12); i < n; ++i)
            text += alphabet[random() % 3];
        const Text out = CollapseLineBreaks(text);
        EXPECT_LE(out.size(), text.size()) << text;
        EXPECT_EQ(CollapseLineBreaks(out), out) << text; // no run is left to shorten
    }
}

} // namespace
} // namespace brambell
