/*
 * Table tests for the header and cookie text helpers. Header lists are normalized line by line,
 * and single header lines are split into a name and a value. Set-Cookie response lines are
 * gathered into a jar, and jars are merged by cookie name. G turns a literal into the double-byte
 * text the helpers take, so the cases with Chinese characters check that those bytes pass through
 * unchanged.
 */
#include "foundation/gbk.h"
#include "web/cookies_headers.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::G;

TEST(HeaderList, NormalizeHeaderList) {
    // Lines without a colon and empty lines are dropped, and kept lines are joined by CRLF. Each
    // hyphen-separated part of the name has only its first letter raised, so "ACCEPT" and the
    // value stay as they are. A line that starts with a space is left whole.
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

TEST(HeaderList, CapitalizeFirst) {
    EXPECT_EQ(CapitalizeFirst("abc"), "Abc");
    EXPECT_EQ(CapitalizeFirst("aBC"), "ABC");
    EXPECT_EQ(CapitalizeFirst("1a"), "1a");
    EXPECT_EQ(CapitalizeFirst(""), "");
    EXPECT_EQ(CapitalizeFirst(G("名")), G("名"));
}

TEST(HeaderList, NameAndValue) {
    struct Case {
        Text line, name, value;
    };
    // The name is cut at the first colon and trimmed of spaces and double-byte spaces, but not of
    // tabs. The value is trimmed. With no colon, both are empty.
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

TEST(Cookies, ExtractResponseCookies) {
    struct Case {
        std::vector<Text> lines;
        Text jar;
    };
    // Only lines that begin with Set-Cookie, in any case, count, and only the part before the
    // first semicolon is kept. A cookie with no semicolon after it therefore gives nothing.
    // Entries are joined with "; " and repeats stay.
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

TEST(Cookies, MergeCookies) {
    struct Case {
        Text oldJar, newJar, merged;
    };
    // New cookies come first, then old ones whose case-sensitive name the new jar lacks. A new
    // value of deleted drops that name from both jars. For "a=1; b=2" plus "b=3; c=4", b=3
    // replaces b=2 and a=1 follows, giving "b=3; c=4; a=1".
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

TEST(Cookies, CookieNameAndDedup) {
    EXPECT_EQ(CookieName(" sid = abc=def"), "sid");
    EXPECT_EQ(CookieName(" flag "), "flag");
    EXPECT_EQ(CookieName("=v"), "");
    EXPECT_EQ(DedupList("x; y; x", "; "), "x; y");
    EXPECT_EQ(DedupList("x; y; x; ", "; "), "x; y");
    EXPECT_EQ(DedupList("", "; "), "");
    EXPECT_EQ(DedupList("; ; x", "; "), "; x");
}

} // namespace
} // namespace brambell
