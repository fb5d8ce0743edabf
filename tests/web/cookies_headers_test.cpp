/*
 * Checks the header and cookie helpers of web/cookies_headers.h with table-driven cases, then
 * holds the jar functions against quadratic reference forms. A seeded generator builds jars from
 * awkward pieces, and each fast function must return exactly what its reference form returns for
 * the same input. A last test builds megabyte inputs and bounds each call by the thread's CPU
 * time.
 */
#include "support/gbk_text.h"
#include "web/cookies_headers.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <time.h>

namespace brambell {
namespace {

using test::G;

// Only lines with a colon survive, joined by CRLF with blank lines and the trailing break dropped.
// In each name the first letter and each letter after a dash are raised, and other letters are
// left alone, so "ACCEPT" stays. A line starting with a space is kept as it is.
TEST(HeaderList, NormalizeHeaderList) {
    const std::pair<Text, Text> cases[] = {
        {"\r\nAccept: text/html\r\nreferer: x", "Accept: text/html\r\nReferer: x"},
        {"content-type: text/html", "Content-Type: text/html"},
        {"x-my-header:a-b-c", "X-My-Header:a-b-c"},
        {"ACCEPT: a", "ACCEPT: a"},
        {"no colon here\r\naccept: */*", "Accept: */*"},
        {"", ""},
        {"\r\n\r\n", ""},
        {"a:1\r\n", "A:1"},
        {"x--y: 1", "X--Y: 1"},
        {"x-: 1", "X-: 1"}, // the name keeps its length
        {" accept: v", " accept: v"},
        {"referer: http://a:8/b", "Referer: http://a:8/b"},
        {G("x-名: 值"), G("X-名: 值")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeHeaderList(in), out) << in;
}

// Only the first character can change: "aBC" becomes "ABC", while a digit or a non-ASCII start is
// kept and an empty text stays empty.
TEST(HeaderList, CapitalizeFirst) {
    EXPECT_EQ(CapitalizeFirst("abc"), "Abc");
    EXPECT_EQ(CapitalizeFirst("aBC"), "ABC");
    EXPECT_EQ(CapitalizeFirst("1a"), "1a");
    EXPECT_EQ(CapitalizeFirst(""), "");
    EXPECT_EQ(CapitalizeFirst(G("名")), G("名"));
}

// The line splits at its first colon, and both sides are trimmed of ordinary and full-width spaces
// but not of tabs, so "\tTab\t" keeps its tabs. Without a colon both parts are empty.
TEST(HeaderList, NameAndValue) {
    struct Case {
        Text line, name, value;
    };
    const Case cases[] = {
        {"Referer: a:b", "Referer", "a:b"},
        {"  Accept :  text/html  ", "Accept", "text/html"},
        {G("　Host　:　example　"), "Host", "example"},
        {"no colon", "", ""},
        {":v", "", "v"},
        {"Empty:", "Empty", ""},
        {"\tTab\t: x", "\tTab\t", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderName(c.line), c.name) << c.line;
        EXPECT_EQ(HeaderValue(c.line), c.value) << c.line;
    }
}

// Only lines whose name is Set-Cookie in any case count, not " Set-Cookie" or "X-Set-Cookie". Each
// one gives the text before its first ';', so "Set-Cookie: c=3" with no ';' adds nothing. Repeated
// names are all kept.
TEST(Cookies, ExtractResponseCookies) {
    struct Case {
        std::vector<Text> lines;
        Text jar;
    };
    const Case cases[] = {
        {{"Set-Cookie: a=1; path=/", "set-cookie: b=2; Secure"}, "a=1; b=2"},
        {{"Set-Cookie: c=3"}, ""},
        {{" Set-Cookie: c=3; path=/"}, ""},
        {{"HTTP/1.1 200 OK", "Content-Type: text/html", "SET-COOKIE:d=4;"}, "d=4"},
        {{"Set-Cookie: a=1; x", "Set-Cookie: a=2; y"}, "a=1; a=2"},
        {{"Set-Cookie: t=a=b; path=/"}, "t=a=b"},
        {{"X-Set-Cookie: a=1; path=/"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractResponseCookies(c.lines), c.jar);
}

// New pairs come first, then the old pairs whose name is not among the new ones; names are
// case-sensitive, so "A" and "a" differ. A pair ending in "=deleted" still hides the old pair of
// its name but is itself dropped: "a=1; b=2" + "b=deleted" gives "a=1".
TEST(Cookies, MergeCookies) {
    struct Case {
        Text oldJar, newJar, merged;
    };
    const Case cases[] = {
        {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
        {"a=1; b=2", "b=deleted", "a=1"},
        {"a=1;", "", "a=1"},
        {"a=1; a=1", "", "a=1"},
        {"A=1", "a=2", "a=2; A=1"},
        {"", "x=1; y=2", "x=1; y=2"},
        {"", "", ""},
        {"  a=1; b=2  ", "c=3;", "c=3; a=1; b=2"},
        {"a=1", "b=deleted; c=5", "c=5; a=1"},
        {"a=", "b", "b; a="},
    };
    for (const auto& c : cases) {
        Text jar = c.oldJar;
        EXPECT_EQ(MergeCookies(jar, c.newJar), c.merged) << c.oldJar << " + " << c.newJar;
        EXPECT_EQ(jar, c.merged) << "the old-jar argument receives the merged jar";
    }
}

// DedupList keeps the first of equal pieces, and an empty piece counts like any other, so "; ; x"
// keeps one empty piece and gives "; x".
TEST(Cookies, CookieNameAndDedup) {
    EXPECT_EQ(CookieName(" sid = abc=def"), "sid");
    EXPECT_EQ(CookieName(" flag "), "flag");
    EXPECT_EQ(CookieName("=v"), "");
    EXPECT_EQ(DedupList("x; y; x", "; "), "x; y");
    EXPECT_EQ(DedupList("x; y; x; ", "; "), "x; y");
    EXPECT_EQ(DedupList("", "; "), "");
    EXPECT_EQ(DedupList("; ; x", "; "), "; x");
}

// The search resumes after each removed match, so "Cookie:Cookie:" loses both matches, while the
// space after a colon stays.
TEST(Cookies, RemoveCookiePrefixes) {
    const std::pair<Text, Text> cases[] = {
        {"Cookie: a=1", " a=1"},
        {"cookie:a=1; COOKIE:b=2", "a=1; b=2"},
        {"a=1", "a=1"},
        {"Cookie:Cookie:", ""},
        {"CCookie::", "C:"},
        {"", ""},
        // "\xB1\x63" is one character: the "c" after its lead byte starts no match.
        {"\xB1"
         "cookie:x",
         "\xB1"
         "cookie:x"},
        {"\xB1\xB1"
         "cookie:x",
         "\xB1\xB1"
         "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RemoveCookiePrefixes(in), out) << in;
}

// The straightforward forms of the jar functions, quadratic in the number of pairs:
// what the fast ones must agree with.
namespace reference {

// FindText positions are 1-based with -1 for no match, as the substr(from - 1) below relies on, so
// LeftText takes exactly the characters before the '='.
Text CookieName(const Text& pair) {
    const int equals = FindText(pair, "=");
    return TrimText(equals == -1 ? pair : LeftText(pair, equals - 1));
}

Text DedupList(const Text& text, const Text& separator) {
    std::vector<Text> kept;
    for (Text& piece : SplitText(text, separator))
        if (std::find(kept.begin(), kept.end(), piece) == kept.end())
            kept.push_back(std::move(piece));
    Text out;
    for (std::size_t i = 0; i < kept.size(); ++i)
        out += (i > 0 ? separator : Text()) + kept[i];
    return out;
}

// A jar ending in ';' gets a space so that splitting by "; " frees its last pair: "a=1;" becomes
// "a=1; " and yields the pair "a=1".
Text tidy(const Text& jar) {
    Text out = TrimText(jar);
    if (!out.empty() && out.back() == ';')
        out += ' ';
    return out;
}

Text MergeCookies(Text& oldJar, const Text& newJar) {
    const std::vector<Text> olds = SplitText(tidy(oldJar), "; ");
    std::vector<Text> merged = SplitText(tidy(newJar), "; ");
    for (const Text& a : olds) {
        bool taken = false;
        for (const Text& b : merged)
            taken = taken || CookieName(b) == CookieName(a);
        if (!taken)
            merged.push_back(a);
    }
    Text jar;
    for (const Text& b : merged)
        if (!(b.size() >= 8 && b.compare(b.size() - 8, 8, "=deleted") == 0))
            jar += b + "; ";
    if (jar.size() >= 2)
        jar.resize(jar.size() - 2);
    oldJar = DedupList(jar, "; ");
    return oldJar;
}

// Copies the text between matches and steps past the seven characters of each match. For
// "CCookie::" the match is at 2, so "C" is copied and from becomes 9; then the final ":" is
// appended, giving "C:".
Text RemoveCookiePrefixes(const Text& cookies) {
    Text out;
    int from = 1;
    for (int at; (at = FindText(cookies, "Cookie:", from, true)) >= 0; from = at + 7)
        out += cookies.substr(std::size_t(from - 1), std::size_t(at - from));
    if (from <= int(cookies.size()))
        out += cookies.substr(std::size_t(from - 1));
    return out;
}

} // namespace reference

// Random jars built from a few pieces that meet the edge cases: repeated names and
// pairs, names differing in case only, "=deleted", blanks, full-width spaces, GBK
// characters whose second byte is ';' or 'c', stray separators, "Cookie:" in any case.
Text randomJar(std::mt19937& random, int maxPieces) {
    static const char* const kPieces[] = {
        "a=1",
        "a=2",
        "A=1",
        "b=",
        "b=deleted",
        "c",
        "c=x=y",
        " d = 4 ",
        "=v",
        "; ",
        ";",
        " ",
        "\xA1\xA1",
        "\x81;",
        "\xB1"
        "c",
        "e=\xC4\xE3",
        "Cookie:",
        "cOOKIE:",
        "cook",
        "deleted",
        "=",
        "; ; ",
    };
    const int n = std::uniform_int_distribution<int>(0, maxPieces)(random);
    Text jar;
    for (int i = 0; i < n; ++i) {
        jar += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
        // Half the time no separator follows, so neighbouring pieces run together into longer
        // pairs and odd names.
        if (random() % 2)
            jar += "; ";
    }
    return jar;
}

TEST(Cookies, AgreeWithTheStraightforwardForms) {
    // A fixed seed repeats the same 3000 jar pairs on every run, and the trace prints the failing
    // pair.
    std::mt19937 random(20261213);
    for (int i = 0; i < 3000; ++i) {
        const Text oldJar = randomJar(random, 12);
        const Text newJar = randomJar(random, 12);
        SCOPED_TRACE("old \"" + oldJar + "\" new \"" + newJar + "\"");
        Text fast = oldJar, slow = oldJar;
        // Both the returned jar and the jar written back into the first argument must agree.
        ASSERT_EQ(MergeCookies(fast, newJar), reference::MergeCookies(slow, newJar));
        ASSERT_EQ(fast, slow);
        for (const Text separator : {"; ", ";", " ", "\xA1"})
            ASSERT_EQ(DedupList(oldJar, separator), reference::DedupList(oldJar, separator)) << separator;
        ASSERT_EQ(RemoveCookiePrefixes(oldJar), reference::RemoveCookiePrefixes(oldJar));
        for (const Text& pair : SplitText(oldJar, "; "))
            ASSERT_EQ(CookieName(pair), reference::CookieName(pair)) << pair;
    }
}

// A megabyte of cookies took seconds to minutes when each pair was compared with
// every other. The bound is generous for a sanitizer build on a busy machine.
TEST(Cookies, MegabyteInputsTakeWellUnderASecond) {
    Text oldJar, newJar, repeated, prefixed;
    for (int i = 0; oldJar.size() < 1'000'000; ++i) {
        const Text n = std::to_string(i);
        oldJar += (i ? "; " : "") + ("old" + n + "=v" + n);
        // Every third new pair, starting with new0, is "=deleted".
        newJar += (i ? "; " : "") + ("new" + n + "=" + (i % 3 ? "v" : "deleted"));
        // Names repeat every 5000 pairs, so DedupList must leave 5000 pairs and 4999 semicolons.
        repeated += (i ? "; " : "") + ("k" + std::to_string(i % 5000) + "=v");
        prefixed += "Cookie: c" + n + "=1; ";
    }
    // CPU time of this thread: what the work costs, however busy the machine is.
    const auto timed = [](const char* what, const auto& run) {
        const auto cpuMs = [] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
        };
        const double start = cpuMs();
        run();
        EXPECT_LT(cpuMs() - start, 1000.0) << what;
    };
    Text jar = oldJar;
    Text merged;
    timed("MergeCookies", [&] { merged = MergeCookies(jar, newJar); });
    // new0 is deleted, so the merge starts with new1 and new2, and every old pair follows because
    // no name is shared.
    EXPECT_EQ(merged.compare(0, 14, "new1=v; new2=v"), 0);
    EXPECT_NE(merged.find("; old0=v0; old1=v1"), Text::npos);
    Text deduped;
    timed("DedupList", [&] { deduped = DedupList(repeated, "; "); });
    EXPECT_EQ(std::count(deduped.begin(), deduped.end(), ';'), 4999);
    Text stripped;
    timed("RemoveCookiePrefixes", [&] { stripped = RemoveCookiePrefixes(prefixed); });
    EXPECT_EQ(stripped.find("ookie"), Text::npos);
    // Each prefixed piece holds exactly one colon, so the stripped text is seven bytes shorter per
    // colon.
    EXPECT_EQ(stripped.size(), prefixed.size() - 7 * std::count(prefixed.begin(), prefixed.end(), ':'));
}

} // namespace
} // namespace brambell
