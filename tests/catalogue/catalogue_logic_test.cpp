// The Qt-free half of catalogue search: parsing per platform, paging rows, row
// classes, keyword escaping, the search address and the singer keyword.
#include "catalogue/keyword_encoding.h"
#include "catalogue/paging.h"
#include "catalogue/platform_table.h"
#include "catalogue/result_parser.h"
#include "catalogue/search_address.h"
#include "catalogue/search_worker.h"
#include "catalogue/singer_view.h"
#include "demo_catalogue.h"
#include "local_service.h"
#include "song_json.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::G;
using test::U;

// Platform indexes as passed to PlatformForIndex and BuildSearchResult; the names serve only as
// labels in these tests.
constexpr int kKw = 0, kKg = 1, kQq = 2, kWyy = 3;

// The UTF-8 test text is converted with G before parsing, and each call gets a fresh RegexEngine,
// so no matcher state is shared between cases.
ParsedSongs Parse(int platform, std::string_view utf8Answer) {
    RegexEngine regex;
    return ParseSearchAnswer(G(utf8Answer), *PlatformForIndex(platform), regex);
}

// Converts back with U so that expectations can be written as UTF-8 literals.
std::vector<std::string> Utf8(const std::vector<Text>& texts) {
    std::vector<std::string> out;
    for (const Text& t : texts)
        out.push_back(U(t));
    return out;
}

// Real-looking one-line answers, as the service writes them for each platform.
const char* const kKwAnswer =
    R"({"code":200,"data":[{"name":"晴天","singer":"周杰伦","pic":"https://img.kw/120/s4s95/1.jpg?down=1&id=228908","album":"叶惠美","id":"228908","url_lrc":"https://api.example/lrc?id=228908&src=kw","url":"https://api.example/u?id=228908"},)"
    R"({"name":"七里香","singer":"周杰伦","pic":"https://img.kw/120/s4s95/2.jpg?down=1&id=440616","album":"七里香","id":"440616","url_lrc":"https://api.example/lrc?id=440616&src=kw","url":"https://api.example/u?id=440616"}]})";
// For kg, the play key is the url's query from hash= up to, but not including, &qn=1, e.g.
// hash=AB12&album_id=9&album_audio_id=33.
const char* const kKgAnswer =
    R"({"code":200,"data":[{"name":"稻香","tags":["华语","流行"],"singer":"周杰伦","album":"魔杰座","time":223,"url_lrc":"https://api.example/lrc?hash=AB12","url":"https://api.example/api/?type=kg_url&hash=AB12&album_id=9&album_audio_id=33&qn=1","pic":"p"},)"
    R"({"name":"夜曲","tags":["华语"],"singer":"周杰伦","album":"十一月的萧邦","time":226,"url_lrc":"https://api.example/lrc?hash=CD34","url":"https://api.example/api/?type=kg_url&hash=CD34&album_id=7&album_audio_id=44&qn=1","pic":"p"}]})";
// For qq, the play key is the mid and media_mid pair taken from url; the numeric id field is not
// used.
const char* const kQqAnswer =
    R"({"code":200,"data":[{"name":"青花瓷","desc":"我很忙","time":"03:59","singer":"周杰伦","id":97773,"vip":1,"album":"我很忙","pic":"p","size":"9MB","url_lrc":"https://api.example/lrc?mid=002qU5aY","url":"https://api.example/api/?type=qq_url&mid=002qU5aY&media_mid=002qU5aYm"},)"
    R"({"name":"告白气球","desc":"","time":"03:35","singer":"周杰伦","id":107192078,"vip":1,"album":"周杰伦的床边故事","pic":"p","size":"8MB","url_lrc":"https://api.example/lrc?mid=003OUlho","url":"https://api.example/api/?type=qq_url&mid=003OUlho&media_mid=003OUlhom"}]})";
// For wyy, the play key is the unquoted numeric id.
const char* const kWyyAnswer =
    R"({"code":200,"data":[{"id":186016,"name":"晴天","album":"叶惠美","singer":"周杰伦","pic":"p","url_lrc":"https://api.example/lrc?id=186016","url":"u"},)"
    R"({"id":185811,"name":"稻香","album":"魔杰座","singer":"周杰伦","pic":"p","url_lrc":"https://api.example/lrc?id=185811","url":"u"}]})";

// The three lists of each case are index-aligned: entry i of each describes the same song.
struct PlatformCase {
    int platform;
    const char* answer;
    std::vector<std::string> rows;
    std::vector<std::string> playKeys;
    std::vector<std::string> lyricUrls;
};

// Every row is formatted as the title, then "，歌手：" and the singer, then "；专辑：" and the album.
TEST(CatalogueParse, EachPlatformReadsItsOwnAnswerIntoAlignedLists) {
    const PlatformCase cases[] = {
        {kKw,
         kKwAnswer,
         {"晴天，歌手：周杰伦；专辑：叶惠美", "七里香，歌手：周杰伦；专辑：七里香"},
         {"228908", "440616"},
         {"https://api.example/lrc?id=228908&src=kw", "https://api.example/lrc?id=440616&src=kw"}},
        {kKg,
         kKgAnswer,
         {"稻香，歌手：周杰伦；专辑：魔杰座", "夜曲，歌手：周杰伦；专辑：十一月的萧邦"},
         {"hash=AB12&album_id=9&album_audio_id=33", "hash=CD34&album_id=7&album_audio_id=44"},
         {"https://api.example/lrc?hash=AB12", "https://api.example/lrc?hash=CD34"}},
        {kQq,
         kQqAnswer,
         {"青花瓷，歌手：周杰伦；专辑：我很忙", "告白气球，歌手：周杰伦；专辑：周杰伦的床边故事"},
         {"mid=002qU5aY&media_mid=002qU5aYm", "mid=003OUlho&media_mid=003OUlhom"},
         {"https://api.example/lrc?mid=002qU5aY", "https://api.example/lrc?mid=003OUlho"}},
        {kWyy,
         kWyyAnswer,
         {"晴天，歌手：周杰伦；专辑：叶惠美", "稻香，歌手：周杰伦；专辑：魔杰座"},
         {"186016", "185811"},
         {"https://api.example/lrc?id=186016", "https://api.example/lrc?id=185811"}},
    };
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(PlatformForIndex(c.platform)->code);
        const ParsedSongs songs = Parse(c.platform, c.answer);
        EXPECT_EQ(Utf8(songs.rows), c.rows);
        EXPECT_EQ(Utf8(songs.playKeys), c.playKeys);
        EXPECT_EQ(Utf8(songs.lyricUrls), c.lyricUrls);
    }
}

TEST(CatalogueParse, RowTextEdgeCases) {
    struct Case {
        const char* what;
        int platform;
        std::string answer;
        std::vector<std::string> rows;
        std::vector<std::string> playKeys;
    };
    // An empty album shows "未知" while an empty singer stays empty. For kw the key comes from the
    // id= in pic, not the id field, so the two kept songs give 1 and 2 rather than 11 and 12. The
    // third song, with its fields reordered and a numeric id, matches no pattern and is skipped.
    const Case cases[] = {
        {"kw, empty singer and album",
         kKw,
         R"([{"name":"A","singer":"","pic":"http://p/x.jpg?down=1&id=77","album":"","id":"77","url_lrc":"L","url":"u"}])",
         {"A，歌手：；专辑：未知"},
         {"77"}},
        {"kw, singer and album",
         kKw,
         R"([{"name":"A","singer":"S","pic":"http://p/x.jpg?down=1&id=77","album":"B","id":"77","url_lrc":"L","url":"u"}])",
         {"A，歌手：S；专辑：B"},
         {"77"}},
        {"wyy, an image address where the album belongs",
         kWyy,
         R"([{"id":5,"name":"A","album":"http://img/a.jpg","singer":"S","url_lrc":"L"}])",
         {"A，歌手：S；专辑：未知"},
         {"5"}},
        {"wyy, an escaped quote cuts the title after its backslash",
         kWyy,
         R"([{"id":5,"name":"Say \"Hi\"","album":"B","singer":"S","url_lrc":"L"}])",
         {"Say \\，歌手：S；专辑：B"},
         {"5"}},
        {"kw, escapes are kept as they stand",
         kKw,
         R"([{"name":"A\/B \u4e00","singer":"S","pic":"x?down=1&id=8","album":"C","id":"8","url_lrc":"http:\/\/l","url":"u"}])",
         {"A\\/B \\u4e00，歌手：S；专辑：C"},
         {"8"}},
        {"kw, a third song out of the pattern's order is skipped",
         kKw,
         R"([{"name":"A","singer":"S","pic":"x?down=1&id=1","album":"B","id":"11","url_lrc":"L1","url":"u"},)"
         R"({"name":"C","singer":"S","pic":"x?down=1&id=2","album":"D","id":"12","url_lrc":"L2","url":"u"},)"
         R"({"singer":"S","name":"E","album":"F","pic":"x?down=1&id=3","id":3,"url_lrc":"L3","url":"u"}])",
         {"A，歌手：S；专辑：B", "C，歌手：S；专辑：D"},
         {"1", "2"}},
        {"empty answer", kQq, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedSongs songs = Parse(c.platform, c.answer);
        EXPECT_EQ(Utf8(songs.rows), c.rows);
        EXPECT_EQ(Utf8(songs.playKeys), c.playKeys);
        // Even in these edge cases the lyric list stays as long as the row list.
        EXPECT_EQ(songs.lyricUrls.size(), songs.rows.size());
    }
}

// "." never crosses a line feed, so a pretty-printed answer gives nothing anywhere.
TEST(CatalogueParse, PrettyPrintedAnswersGiveNoRows) {
    const char* answers[] = {kKwAnswer, kKgAnswer, kQqAnswer, kWyyAnswer};
    for (int p = 0; p < 4; ++p) {
        std::string pretty;
        for (char c : std::string(answers[p])) {
            pretty += c;
            // A break after every comma and brace puts a line feed between each pair of
            // neighbouring fields that a pattern has to span.
            if (c == ',' || c == '{')
                pretty += "\n    ";
        }
        SCOPED_TRACE(PlatformForIndex(p)->code);
        EXPECT_TRUE(Parse(p, pretty).rows.empty());
    }
}

// The demo service writes what each pattern reads: a full page on every platform
// gives twenty songs whose keys are the service's own.
TEST(CatalogueParse, DemoServiceAnswersParseOnEveryPlatform) {
    // The slice below takes the first 20 hits, so the search for "的" must find at least that many.
    demo::DemoCatalogue catalogue;
    const auto found = catalogue.search("的");
    const std::vector<const demo::DemoSong*> page(found.begin(), found.begin() + 20);
    for (int p = 0; p < 4; ++p) {
        const std::string code = PlatformForIndex(p)->code;
        SCOPED_TRACE(code);
        const ParsedSongs songs = Parse(p, demo::SearchAnswerJson(code, page, 56, "http://127.0.0.1:1"));
        ASSERT_EQ(songs.rows.size(), 20u);
        EXPECT_EQ(U(songs.rows[0]),
                  page[0]->title + "，歌手：" + page[0]->singer + "；专辑：" + page[0]->album);
        EXPECT_EQ(U(songs.lyricUrls[19]), demo::LyricUrl(code, *page[19], "http://127.0.0.1:1"));
        // The expected key follows the per-platform rule: KugouKey for kg, "mid=…&media_mid=…" for
        // qq, and the numeric id everywhere else.
        const std::string expectedKey =
            code == "kg"   ? demo::KugouKey(*page[19])
            : code == "qq" ? "mid=" + demo::QqMid(*page[19]) + "&media_mid=" + demo::QqMediaMid(*page[19])
                           : std::to_string(page[19]->id);
        EXPECT_EQ(songs.playKeys[19], expectedKey);
    }
}

// Builds a one-line kw answer of n songs with titles T0…T(n-1) and pic keys 0…n-1.
std::string KwAnswerWithSongs(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += R"({"name":"T)" + std::to_string(i) + R"(","singer":"S","pic":"x?down=1&id=)" +
               std::to_string(i) + R"(","album":"B","id":"1","url_lrc":"L","url":"u"},)";
    return out + "]";
}

TEST(CataloguePaging, RowsAfterThePageSongs) {
    struct Case {
        int page;
        int songs;
        std::vector<std::string> pagingRows; // the rows after the songs
    };
    // Twenty is the page size, and on later pages the previous-page row counts toward it: page 2
    // with 19 songs gives 19+1=20, so a next row appears, while 18+1=19 gives none. Page 1 has no
    // previous row, and only page 1 with zero songs counts as not found.
    const Case cases[] = {
        {1, 20, {"下一页、2"}},
        {1, 19, {}},
        {2, 20, {"上一页、1", "下一页、3"}},
        {2, 19, {"上一页、1", "下一页、3"}}, // the previous-page row counts toward the 20
        {2, 18, {"上一页、1"}},
        {2, 0, {"上一页、1"}},
        {11, 20, {"上一页、10", "下一页、12"}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << ", " << c.songs << " songs");
        const SearchResult r = BuildSearchResult(G(KwAnswerWithSongs(c.songs)), kKw, c.page);
        // Paging rows follow the songs, but only songs get play keys and lyric URLs.
        ASSERT_EQ(r.rows.size(), c.songs + c.pagingRows.size());
        EXPECT_EQ(r.playKeys.size(), static_cast<size_t>(c.songs));
        EXPECT_EQ(r.lyricUrls.size(), static_cast<size_t>(c.songs));
        EXPECT_EQ(Utf8({r.rows.begin() + c.songs, r.rows.end()}), c.pagingRows);
        EXPECT_EQ(r.notFound(), c.page == 1 && c.songs == 0);
    }
}

TEST(CataloguePaging, RowClassesAndTheirPages) {
    struct Case {
        int index;
        const char* text;
        RowClass expected;
    };
    // Song text counts as a song only below index 20, so at index 20 it is Neither; paging text is
    // classified at any index, e.g. "下一页、2" at 3. PageAfterEnter never goes below page 1, and a
    // song row keeps the current page.
    const Case cases[] = {
        {-1, "", RowClass::Song}, // no row: the player's own guard plays nothing
        {0, "A，歌手：S；专辑：B", RowClass::Song},
        {19, "A，歌手：S；专辑：B", RowClass::Song},
        {20, "A，歌手：S；专辑：B", RowClass::Neither},
        {20, "上一页、1", RowClass::PreviousPage},
        {21, "下一页、3", RowClass::NextPage},
        {3, "下一页、2", RowClass::NextPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassifyRow(c.index, G(c.text)), c.expected);
    }
    EXPECT_EQ(PageAfterEnter(RowClass::PreviousPage, 1), 1);
    EXPECT_EQ(PageAfterEnter(RowClass::PreviousPage, 3), 2);
    EXPECT_EQ(PageAfterEnter(RowClass::NextPage, 2), 3);
    EXPECT_EQ(PageAfterEnter(RowClass::Song, 2), 2);
}

// Every byte, letters and digits included, becomes %XX in upper-case hex, except the space, which
// becomes '+'; in the second case the zero byte contributes nothing.
TEST(CatalogueKeyword, EscapesEveryByteButTheSpace) {
    EXPECT_EQ(PercentEncode(ToBytes("ab c")), "%61%62+%63");
    EXPECT_EQ(PercentEncode(Bytes{'0', 0, 0xE6, 0x7F, ' '}), "%30%E6%7F+");
    EXPECT_EQ(PercentEncode({}), "");
    EXPECT_EQ(EncodeKeyword("ab c"), "%61%62+%63");
    EXPECT_EQ(EncodeKeyword(G("林夏 1")), "%E6%9E%97%E5%A4%8F+%31");
    EXPECT_EQ(EncodeKeyword(""), "");
}

// The parts are joined in fixed order with limit=20 and no further escaping, so an empty keyword
// leaves "name=" empty.
TEST(CatalogueKeyword, SearchAddressIsPlainConcatenation) {
    EXPECT_EQ(BuildSearchUrl("http://h:1", "k", "wyy", "%61", 3),
              "http://h:1/api/?shykey=k&type=wyy&name=%61&page=3&limit=20");
    EXPECT_EQ(BuildSearchUrl("http://h:1", "k", "kw", "", 1),
              "http://h:1/api/?shykey=k&type=kw&name=&page=1&limit=20");
}

// The singer is the text from the first "歌手：" to the following "；专辑："; rows without that marker
// give an empty keyword.
TEST(CatalogueSinger, KeywordComesFromTheRowText) {
    const struct {
        const char* row;
        const char* singer;
    } cases[] = {
        {"A，歌手：B；专辑：C", "B"},
        {"A，歌手：；专辑：未知", ""},
        {"下一页、3", ""},
        {"", ""},
        {"我的歌手：梦，歌手：B；专辑：C", "梦，歌手：B"}, // first "歌手：" wins, even inside the title
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(U(SingerKeyword(G(c.row))), c.singer);
    }
    // In the query, only the characters that would split or cut it are escaped.
    EXPECT_EQ(U(SingerSearchKeyword(G("A，歌手：Simon & Garfunkel；专辑：B"))), "Simon %26 Garfunkel");
    // '%', '#' and '+' are escaped, so neither a literal percent nor a plus is read back as an
    // escape or a space; letters and digits stay as they are.
    EXPECT_EQ(U(SingerSearchKeyword(G("A，歌手：C#+100%；专辑：B"))), "C%23%2B100%25");
    EXPECT_EQ(U(SingerSearchKeyword(G("A，歌手：周杰伦；专辑：B"))), "周杰伦");
}

} // namespace
} // namespace brambell
