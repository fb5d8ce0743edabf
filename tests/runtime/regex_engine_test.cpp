#include "runtime/regex_engine.h"
#include "runtime/search_patterns.h"
#include "support/gbk_text.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <time.h>

namespace brambell {
namespace {

using test::G;

struct Song {
    Text title, singer, album, playKey, lyricUrl;
};

// One song object in the form the service writes for each platform (UTF-8 decoded to GBK).
Text songJson(const std::string& code, const Song& s) {
    if (code == "kw")
        return "{\"name\":\"" + s.title + "\",\"singer\":\"" + s.singer +
               "\",\"pic\":\"http://img/p?down=1&id=" + s.playKey + "\",\"album\":\"" + s.album +
               "\",\"id\":\"9\",\"url_lrc\":\"" + s.lyricUrl + "\",\"url\":\"u\"}";
    if (code == "kg")
        return "{\"name\":\"" + s.title + "\",\"tags\":[\"a\",\"b\"],\"singer\":\"" + s.singer +
               "\",\"album\":\"" + s.album + "\",\"pic\":\"p\",\"url_lrc\":\"" + s.lyricUrl +
               "\",\"url\":\"http://svc/api/?url&" + s.playKey + "&shykey=k\",\"n\":1}";
    if (code == "qq")
        return "{\"name\":\"" + s.title + "\",\"desc\":\"d\",\"pay\":1,\"singer\":\"" + s.singer +
               "\",\"id\":123,\"time\":200,\"album\":\"" + s.album + "\",\"pic\":\"p\",\"url_lrc\":\"" +
               s.lyricUrl + "\",\"url\":\"http://x/?" + s.playKey + "\"}";
    return "{\"id\":" + s.playKey + ",\"name\":\"" + s.title + "\",\"album\":\"" + s.album +
           "\",\"singer\":\"" + s.singer + "\",\"url_lrc\":\"" + s.lyricUrl + "\"}";
}

Text answer(const std::string& code, const std::vector<Song>& songs) {
    Text out = "{\"code\":200,\"data\":[";
    for (std::size_t i = 0; i < songs.size(); ++i)
        out += (i ? "," : "") + songJson(code, songs[i]);
    return out + "]}";
}

std::vector<Text> texts(const std::vector<RegexMatch>& matches, int group = 0) {
    std::vector<Text> out;
    for (const auto& m : matches)
        out.push_back(m.Group(group));
    return out;
}

std::vector<Text> findAll(const Text& pattern, const Text& subject, int group = 0) {
    RegexEngine re;
    EXPECT_TRUE(re.Compile(pattern)) << pattern;
    return texts(re.FindAll(subject), group);
}

Text playKeyFor(const std::string& code, int n) {
    if (code == "kg")
        return "hash=H" + std::to_string(n) + "&album_id=1&sid=" + std::to_string(n);
    if (code == "qq")
        return "mid=M" + std::to_string(n) + "&media_mid=MM" + std::to_string(n);
    return std::to_string(70 + n);
}

TEST(SearchPatterns, TwoSongsGiveTwoMatchesWithTheirFields) {
    for (const auto& p : test::kSearchPatterns) {
        const std::vector<Song> songs = {
            {G("晴天"), G("周杰伦"), G("叶惠美"), playKeyFor(p.code, 1), "http://svc/lrc?id=1"},
            {G("稻香 (Live)"), G("周杰伦"), G("魔杰座"), playKeyFor(p.code, 2), "http://svc/lrc?id=2"},
        };
        RegexEngine re;
        ASSERT_TRUE(re.Compile(p.pattern)) << p.code;
        const auto matches = re.FindAll(answer(p.code, songs));
        ASSERT_EQ(matches.size(), 2u) << p.code;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(matches[i].Group(p.title), songs[i].title) << p.code;
            EXPECT_EQ(matches[i].Group(p.singer), songs[i].singer) << p.code;
            EXPECT_EQ(matches[i].Group(p.album), songs[i].album) << p.code;
            EXPECT_EQ(matches[i].Group(p.playKey), songs[i].playKey) << p.code;
            EXPECT_EQ(matches[i].Group(p.lyricUrl), songs[i].lyricUrl) << p.code;
        }
        EXPECT_LT(matches[0].end, matches[1].start) << p.code;
    }
}

TEST(SearchPatterns, KwEmptySingerAndAlbum) {
    const auto& kw = test::kSearchPatterns[0];
    RegexEngine re;
    ASSERT_TRUE(re.Compile(kw.pattern));
    const auto matches = re.FindAll(answer("kw", {{"A", "", "", "77", "L"}}));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].Group(kw.title), "A");
    EXPECT_EQ(matches[0].Group(kw.singer), "");
    EXPECT_EQ(matches[0].Group(kw.album), "");
    EXPECT_EQ(matches[0].Group(kw.playKey), "77");
    EXPECT_EQ(matches[0].Group(kw.lyricUrl), "L");
}

TEST(SearchPatterns, WyyTitleIsCutAtAnEscapedQuote) {
    const auto& wyy = test::kSearchPatterns[3];
    const auto titles =
        findAll(wyy.pattern, answer("wyy", {{R"(say \"hi\")", "s", "b", "1", "L"}}), wyy.title);
    EXPECT_EQ(titles, std::vector<Text>{R"(say \)"});
}

TEST(SearchPatterns, PrettyPrintedAnswerGivesNothing) {
    for (const auto& p : test::kSearchPatterns) {
        Text pretty = answer(p.code, {{"t", "s", "b", playKeyFor(p.code, 1), "L"}});
        for (std::size_t at = 0; (at = pretty.find(",\"", at)) != Text::npos; at += 3)
            pretty.replace(at, 2, ",\n\"");
        EXPECT_TRUE(findAll(p.pattern, pretty).empty()) << p.code;
    }
}

TEST(SearchPatterns, SongOutOfOrderIsSkipped) {
    const auto& wyy = test::kSearchPatterns[3];
    Text body = answer("wyy", {{"one", "s", "b", "1", "L1"}, {"two", "s", "b", "2", "L2"}});
    body += R"({"id":3,"singer":"s","name":"three","url_lrc":"L3"})"; // no album after its name
    EXPECT_EQ(findAll(wyy.pattern, body, wyy.title), (std::vector<Text>{"one", "two"}));
}

TEST(RegexSemantics, CharactersAndClasses) {
    struct Case {
        const char* name;
        Text pattern, subject;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {"a Chinese character is one '.'", "a.b", G("a歌b a歌歌b"), {G("a歌b")}},
        {"'.' takes a carriage return", "a.b", "a\rb", {"a\rb"}},
        {"'.' stops at a line feed", "a.b", "a\nb", {}},
        {"negated class takes a line feed", "\"[^\"]*\"", "\"a\nb\"", {"\"a\nb\""}},
        {"\\d is ASCII only", "\\d+", G("１2３4"), {"2", "4"}},
        {"literal '{'", "{.n", "{\"n", {"{\"n"}},
        {"'{' with no count", "a{x}", "a{x}", {"a{x}"}},
        {"a real count", "a{2}", "aaa", {"aa"}},
        {"literal ']' and '}'", "],.}", "],\"}", {"],\"}"}},
        {"case-sensitive", "Ab", "ab AB Ab", {"Ab"}},
        {"lazy takes the least", "<.+?>", "<a><b>", {"<a>", "<b>"}},
        {"greedy takes the most", "<.+>", "<a><b>", {"<a><b>"}},
        {"leftmost-first alternation", "a|ab", "ab", {"a"}},
        {"GBK pattern literal", G("歌手：(.+?)；"), G("歌手：周杰伦；专辑"), {G("歌手：周杰伦；")}},
        {"broken GBK byte is one character",
         "a.b",
         "a\xFF"
         "b",
         {"a\xFF"
          "b"}},
        {"euro byte", "\x80+", "x\x80\x80y", {"\x80\x80"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findAll(c.pattern, c.subject), c.expected) << c.name;
}

TEST(RegexSemantics, GroupsAndPositions) {
    RegexEngine re;
    ASSERT_TRUE(re.Compile("(a)|(b)(c)?"));
    EXPECT_EQ(re.GroupCount(), 3);
    const auto matches = re.FindAll(G("歌b"));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].start, 2); // GBK byte offsets
    EXPECT_EQ(matches[0].end, 3);
    EXPECT_EQ(matches[0].Group(0), "b");
    EXPECT_EQ(matches[0].Group(1), ""); // did not take part
    EXPECT_EQ(matches[0].Group(2), "b");
    EXPECT_EQ(matches[0].Group(3), "");  // did not take part
    EXPECT_EQ(matches[0].Group(4), "");  // out of range
    EXPECT_EQ(matches[0].Group(-1), ""); // out of range
    ASSERT_TRUE(re.Compile(G("(周.)")));
    const auto cn = re.FindAll(G("歌手：周杰伦"));
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].Group(1), G("周杰"));
    EXPECT_EQ(cn[0].start, 6);
    EXPECT_EQ(cn[0].end, 10);
}

TEST(RegexSemantics, ProgressRule) {
    // An empty match is taken once; the search that follows it makes no progress.
    EXPECT_EQ(findAll("a*", "baaa"), std::vector<Text>{""});
    EXPECT_EQ(findAll("x*", "xxy"), std::vector<Text>{"xx"});
    EXPECT_EQ(findAll("a", "aaa"), (std::vector<Text>{"a", "a", "a"}));
    EXPECT_EQ(findAll("a", ""), std::vector<Text>{});
    EXPECT_EQ(findAll("x?", ""), std::vector<Text>{""});
}

TEST(RegexSemantics, InvalidPattern) {
    RegexEngine re;
    EXPECT_FALSE(re.Compile("(a"));
    EXPECT_FALSE(re.IsCompiled());
    EXPECT_TRUE(re.FindAll("a").empty());
    EXPECT_FALSE(re.Compile("(?<=a+)b(c"));
    EXPECT_FALSE(re.Compile("x(?<=a+)b"));  // a variable look-behind only where a pattern starts
    EXPECT_FALSE(re.Compile("(?<=(a)+)b")); // one that holds groups would renumber the rest
    EXPECT_FALSE(re.Compile("a)|(b"));      // invalid alone, so invalid however it is used inside
    EXPECT_TRUE(re.Compile("\\Qa)"));       // quoting to the end of the pattern
    EXPECT_EQ(texts(re.FindAll("xa)")), std::vector<Text>{"a)"});
    EXPECT_TRUE(re.Compile("(?<=ab)c")); // a fixed look-behind needs no help
    EXPECT_EQ(texts(re.FindAll("abc xc abc")), (std::vector<Text>{"c", "c"}));
}

// Work is bounded: a limit ends the search and the matches before it stand.
TEST(RegexSemantics, BoundedWork) {
    const Text subject = "x x " + std::string(40, 'a') + "! x";
    EXPECT_EQ(findAll("x|(a+)+$", subject), (std::vector<Text>{"x", "x"}));

    // A near miss: every literal of the kw pattern is there, but never "singer" after
    // "name", on one long line. It ends, with no match.
    Text nearMiss;
    while (nearMiss.size() < 1'000'000)
        nearMiss += R"({"name":"t","pic":"p?down=1&id=1","album":"b","id":"1","url_lrc":"L","url":"u"},)";
    EXPECT_TRUE(findAll(test::kSearchPatterns[0].pattern, nearMiss).empty());

    // Near misses one per line stay under the per-position limit, and together would cost
    // seconds; the search's time budget ends them. The songs before them stand.
    const auto& wyy = test::kSearchPatterns[3];
    Text lines = answer("wyy", {{"one", "s", "b", "1", "L1"}, {"two", "s", "b", "2", "L2"}}) + "\n";
    while (lines.size() < 6'000'000)
        lines += R"({"id":12345,"name":"title 12345","album":"album","singer":"singer","pic":"x"},)"
                 "\n";
    lines += answer("wyy", {{"three", "s", "b", "3", "L3"}});
    const auto titles = findAll(wyy.pattern, lines, wyy.title);
    ASSERT_GE(titles.size(), 2u);
    ASSERT_LE(titles.size(), 3u);
    EXPECT_EQ(titles[0], "one");
    EXPECT_EQ(titles[1], "two");
}

TEST(LyricsPattern, Lines) {
    struct Case {
        const char* name;
        Text body;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {"two tagged lines", G(R"([00:01.00]第一行\n[00:02.50]第二行\n)"), {G("第一行"), G("第二行")}},
        {"last line without escape", R"([00:01.00]a\n[00:02.00]b)", {"a"}},
        {"real line breaks only", "[00:01.00]a\n[00:02.00]b\n", {}},
        {"empty line runs on", R"([00:01.00]\n[00:02.00]text\n)", {R"(\n[00:02.00]text)"}},
        {"two tags on a line", R"([00:01.00][00:05.00]x\n)", {"[00:05.00]x"}},
        {"any single separators", R"([1-2-3]x\n)", {"x"}},
        {"two digit groups do not qualify", R"([01:23]x\n)", {}},
        {"no tag before the text", R"(plain\n)", {}},
        {"separator is no line feed", "[1\n2.3]x\\n", {}},
        {"offset tag text", R"([offset:0]\n[00:00.10]a\n)", {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findAll(test::kLyricsPattern, c.body), c.expected) << c.name;
}

// The previous match ends right after a time tag that started before it: the tag still
// stands behind the next search's start, as a look-behind sees it.
TEST(LyricsPattern, TagEndingWhereThePreviousMatchEnded) {
    RegexEngine re;
    ASSERT_TRUE(re.Compile(test::kLyricsPattern));
    EXPECT_EQ(re.GroupCount(), 0);
    const Text body = R"([00:01.00]a[00:02.00]\nb\n)";
    const auto matches = re.FindAll(body);
    ASSERT_EQ(texts(matches), (std::vector<Text>{"a[00:02.00]", R"(\nb)"}));
    EXPECT_EQ(matches[0].start, 10);
    EXPECT_EQ(matches[1].start, 21);
    // And no tag ends there: the next search finds the following tagged line instead.
    EXPECT_EQ(findAll(test::kLyricsPattern, R"([00:01.00]a]\n[00:02.00]c\n)"),
              (std::vector<Text>{"a]", "c"}));
}

std::atomic<bool> g_matching{false};
std::atomic<bool> g_pausedWhileMatching{false};

// Holds the thread it interrupts off the processor for 250 ms.
extern "C" void pauseThread(int) {
    if (g_matching.load())
        g_pausedWhileMatching = true;
    timespec pause{0, 250'000'000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// The budget counts the matching thread's processor time: a thread held off the
// processor in the middle of an ordinary answer (a loaded machine) loses no song.
TEST(RegexSemantics, TimeOffTheProcessorDoesNotCountAgainstTheBudget) {
    struct sigaction action {};
    action.sa_handler = pauseThread;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    const auto& wyy = test::kSearchPatterns[3];
    RegexEngine re;
    ASSERT_TRUE(re.Compile(wyy.pattern));
    bool paused = false;
    // Until the pause lands inside the search: a larger answer takes longer.
    for (int songs = 20'000; songs <= 640'000 && !paused; songs *= 2) {
        std::vector<Song> list;
        for (int i = 0; i < songs; ++i)
            list.push_back({"t" + std::to_string(i), "s", "b", std::to_string(i), "L"});
        const Text subject = answer("wyy", list);
        g_pausedWhileMatching = false;
        std::atomic<bool> started{false};
        std::vector<RegexMatch> found;
        std::thread matcher([&] {
            g_matching = true;
            started = true;
            found = re.FindAll(subject);
            g_matching = false;
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pthread_kill(matcher.native_handle(), SIGUSR2);
        matcher.join();
        paused = g_pausedWhileMatching;
        if (paused)
            EXPECT_EQ(found.size(), std::size_t(songs));
    }
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_TRUE(paused) << "the pause never landed inside a search";
}

// The budget's clock is read while matching, not around it: a clock that runs fast
// ends a search early, one that stands still never does.
TEST(RegexSemantics, BudgetFollowsItsClock) {
    static std::atomic<long long> fakeNs{0};
    const auto& wyy = test::kSearchPatterns[3];
    std::vector<Song> list;
    for (int i = 0; i < 2000; ++i)
        list.push_back({"t" + std::to_string(i), "s", "b", std::to_string(i), "L"});
    const Text subject = answer("wyy", list);
    RegexEngine re;
    ASSERT_TRUE(re.Compile(wyy.pattern));

    SetRegexBudgetClockForTesting([] { return std::chrono::nanoseconds(fakeNs.load()); });
    EXPECT_EQ(re.FindAll(subject).size(), 2000u);
    // Every reading 1 ms later than the last: 200 readings exhaust the budget.
    SetRegexBudgetClockForTesting([] { return std::chrono::nanoseconds(fakeNs += 1'000'000); });
    const std::size_t cut = re.FindAll(subject).size();
    SetRegexBudgetClockForTesting(nullptr);
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, 2000u);
    EXPECT_EQ(re.FindAll(subject).size(), 2000u);
}

} // namespace
} // namespace brambell
