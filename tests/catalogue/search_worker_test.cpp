// The search worker over real HTTP: what the service receives, the demo service's
// pages, and answers that must end as "nothing found" without harm.
#include "catalogue/keyword_encoding.h"
#include "catalogue/search_address.h"
#include "catalogue/search_worker.h"
#include "catalogue/singer_view.h"
#include "local_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace brambell {
namespace {

using test::G;
using test::U;

SearchResult Search(const std::string& base, int platform, const Text& keyword, int page,
                    std::optional<int> timeout = std::nullopt) {
    static const char* codes[] = {"kw", "kg", "qq", "wyy"};
    SearchJob job{BuildSearchUrl(base, "brambell-demo", codes[platform], keyword, page), platform, page,
                  timeout};
    return RunSearchWork(job);
}

TEST(CatalogueWorker, ServiceReceivesTheKeywordEscapedOnce) {
    std::mutex lock;
    std::vector<std::string> targets;
    std::vector<std::string> names;
    test::LocalServer server;
    server.server.Get("/api/", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard guard(lock);
        targets.push_back(req.target);
        names.push_back(req.get_param_value("name"));
        res.set_content("[]", "application/json");
    });
    server.start();

    // A typed keyword is escaped by EncodeKeyword, letters and digits included.
    (void)Search(server.base(), 0, EncodeKeyword("ab c"), 1);
    // The singer view sends the raw name; the request layer escapes it as UTF-8.
    (void)Search(server.base(), 3, SingerSearchKeyword(G("晴天，歌手：林 夏；专辑：B")), 1);
    // A singer name with query delimiters still arrives as one name.
    (void)Search(server.base(), 1, SingerSearchKeyword(G("X，歌手：Simon & Garfunkel #1；专辑：B")), 1);

    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], "/api/?shykey=brambell-demo&type=kw&name=%61%62+%63&page=1&limit=20");
    EXPECT_EQ(targets[1], "/api/?shykey=brambell-demo&type=wyy&name=%E6%9E%97%20%E5%A4%8F&page=1&limit=20");
    EXPECT_EQ(names, (std::vector<std::string>{"ab c", "林 夏", "Simon & Garfunkel #1"}));
}

TEST(CatalogueWorker, DemoServicePagesThroughAKeyword) {
    test::DemoServiceRunner service;
    const Text keyword = EncodeKeyword(G("的"));
    for (int platform = 0; platform < 4; ++platform) {
        SCOPED_TRACE(platform);
        const SearchResult page1 = Search(service.base(), platform, keyword, 1);
        ASSERT_EQ(page1.rows.size(), 21u);
        EXPECT_EQ(U(page1.rows[0]), "遥远的月光，歌手：林夏；专辑：夏日来信");
        EXPECT_EQ(U(page1.rows[20]), "下一页、2");
        EXPECT_EQ(page1.playKeys.size(), 20u);

        const SearchResult page3 = Search(service.base(), platform, keyword, 3); // 56 songs: 16 on page 3
        ASSERT_EQ(page3.rows.size(), 17u);
        EXPECT_EQ(U(page3.rows[16]), "上一页、2");
        EXPECT_EQ(page3.lyricUrls.size(), 16u);
    }
    // A wrong key gets an empty 403: nothing found.
    SearchJob wrongKey{BuildSearchUrl(service.base(), "nope", "kw", keyword, 1), 0, 1, std::nullopt};
    EXPECT_TRUE(RunSearchWork(wrongKey).notFound());
}

// Page and limit values the client never sends: out-of-range numbers count as very
// large (or very small) ones, never as the default.
TEST(CatalogueWorker, DemoServiceOddPageAndLimitValues) {
    test::DemoServiceRunner service;
    httplib::Client client("127.0.0.1", std::stoi(service.base().substr(service.base().rfind(':') + 1)));
    const struct {
        const char* query;
        std::size_t songs;
    } cases[] = {
        {"&page=3&limit=20", 16},
        {"&page=4&limit=20", 0},
        {"&page=0&limit=20", 20},
        {"&page=-3&limit=20", 20},
        {"&page=abc&limit=20", 20},
        {"&limit=20", 20},
        {"&page=2147483647&limit=20", 0},
        {"&page=99999999999&limit=20", 0},
        {"&page=-99999999999&limit=20", 20},
        {"&page=1&limit=0", 1},
        {"&page=1&limit=-5", 1},
        {"&page=1&limit=1000", 56},
        {"&page=1&limit=99999999999", 56},
        {"&page=1", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res =
            client.Get(("/api/?shykey=" + service.key() + "&type=kw&name=%E7%9A%84" + c.query).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        std::size_t songs = 0;
        for (std::size_t at = res->body.find("{\"name\""); at != std::string::npos;
             at = res->body.find("{\"name\"", at + 1))
            ++songs;
        EXPECT_EQ(songs, c.songs);
    }
}

TEST(CatalogueWorker, BadAnswersEndWithoutSongs) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    const std::string goodSong =
        R"({"name":"OK","singer":"S","pic":"x?down=1&id=42","album":"B","id":"42","url_lrc":"L","url":"u"})";
    test::LocalServer server; // declared last: stopped (and its handlers finished) first
    server.server.Get("/api/", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string kind = req.get_param_value("name");
        if (kind == "error") {
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
        } else if (kind == "invalid") {
            // Broken UTF-8 inside one song's title; the next song is intact.
            res.set_content("[{\"name\":\"A\xff\xc3(B\",\"singer\":\"S\",\"pic\":\"x?down=1&id=41\","
                            "\"album\":\"B\",\"id\":\"41\","
                            "\"url_lrc\":\"L\",\"url\":\"u\"}," +
                                goodSong + "]",
                            "application/json");
        } else if (kind == "huge") {
            // 10 MB of song objects that miss their lyric field: every literal but one is
            // there, the worst case for the lazy stretches of the pattern.
            const std::string nearMiss =
                R"({"name":"N","singer":"S","pic":"x?down=1&id=1","album":"B","id":"1","url":"u"},)";
            std::string body;
            body.reserve(10u << 20);
            while (body.size() < (10u << 20))
                body += nearMiss;
            res.set_content(body, "application/json");
        } else if (kind == "silent") {
            std::unique_lock guard(lock);
            released.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
            res.set_content(goodSong, "application/json");
        }
    });
    server.start();

    const SearchResult invalid = Search(server.base(), 0, "invalid", 1);
    ASSERT_EQ(invalid.rows.size(), 2u);
    EXPECT_EQ(U(invalid.rows[1]), "OK，歌手：S；专辑：B");
    EXPECT_EQ(invalid.playKeys, (std::vector<Text>{"41", "42"}));

    struct Case {
        const char* what;
        std::string base;
        const char* keyword;
        std::optional<int> timeout;
    };
    const Case cases[] = {
        {"refused connection", test::RefusingBase(), "x", std::nullopt},
        {"500 with an HTML body", server.base(), "error", std::nullopt},
        {"10 MB that matches nothing", server.base(), "huge", std::nullopt},
        {"an answer that never comes", server.base(), "silent", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchResult first = Search(c.base, 0, c.keyword, 1, c.timeout);
        EXPECT_TRUE(first.notFound());
        EXPECT_TRUE(first.playKeys.empty());
        const SearchResult later = Search(c.base, 0, c.keyword, 2, c.timeout);
        ASSERT_EQ(later.rows.size(), 1u); // only the way back, and no message
        EXPECT_EQ(U(later.rows[0]), "上一页、1");
        EXPECT_FALSE(later.notFound());
    }
    {
        std::lock_guard guard(lock);
        release = true;
    }
    released.notify_all();
}

// The demo service's other request forms, as the player, the lyrics and the
// downloads will use them.
TEST(CatalogueWorker, DemoServiceAnswersPlayDownloadAndLyricRequests) {
    test::DemoServiceRunner service;
    httplib::Client client("127.0.0.1", std::stoi(service.base().substr(service.base().rfind(':') + 1)));
    const auto& song = service.catalogue().songs().front();
    const std::string id = std::to_string(song.id);
    const std::string key = "&shykey=" + service.key();

    struct Case {
        std::string path;
        std::string expectedEnd;
    };
    const Case cases[] = {
        {"/api/?type=kw_url&id=" + id + "&qn=1" + key, ".mp3"},
        {"/api/?type=wyy_url&id=" + id + "&qn=" + key, ".mp3"},
        {"/api/?type=kg_url&" + demo::KugouKey(song) + "&qn=2" + key, ".flac"},
        {"/api/?type=qq_url&mid=" + demo::QqMid(song) + "&media_mid=" + demo::QqMediaMid(song) +
             "&qn=master" + key,
         ".flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client.Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        ASSERT_GE(res->body.size(), c.expectedEnd.size());
        EXPECT_EQ(res->body.rfind(service.base() + "/media/", 0), 0u) << res->body;
        EXPECT_EQ(res->body.substr(res->body.size() - c.expectedEnd.size()), c.expectedEnd);
        EXPECT_EQ(res->body.find('\n'), std::string::npos);

        // The address serves real audio, in parts when asked.
        const std::string media = res->body.substr(service.base().size());
        auto part = client.Get(media.c_str(), httplib::Headers{{"Range", "bytes=0-99"}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, 206);
        EXPECT_EQ(part->body.size(), 100u);
        if (c.expectedEnd == ".flac") {
            EXPECT_EQ(part->body.substr(0, 4), "fLaC");
        }
    }

    auto lyrics = client.Get(("/api/?type=lrc&src=kw&id=" + id + key).c_str());
    ASSERT_TRUE(lyrics);
    EXPECT_NE(lyrics->body.find("[00:00.00]" + song.title + " - " + song.singer + "\\n"), std::string::npos);

    auto refused = client.Get(("/api/?type=kw_url&id=" + id + "&qn=1&shykey=wrong").c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(refused->body.empty());
}

// Ranges on the media as a player or a hostile client may ask for them: a range
// that runs past the end is cut at the last byte, one that starts past the end or
// a list of ranges is refused with the file's size, never answered with copies.
TEST(CatalogueWorker, DemoServiceMediaRangesStayWithinTheFile) {
    test::DemoServiceRunner service;
    httplib::Client client("127.0.0.1", std::stoi(service.base().substr(service.base().rfind(':') + 1)));
    auto whole = client.Get("/media/tone_a.mp3");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    const std::size_t n = whole->body.size();
    const std::string size = std::to_string(n);
    const std::string last = std::to_string(n - 1);

    std::string manyRanges = "bytes=0-";
    for (int i = 0; i < 200; ++i)
        manyRanges += ",0-";
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::size_t offset, length; // of the body within the file
    };
    const Case cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/" + size, 0, 100},
        {"bytes=" + std::to_string(n - 3) + "-", 206,
         "bytes " + std::to_string(n - 3) + "-" + last + "/" + size, n - 3, 3},
        {"bytes=0-999999999", 206, "bytes 0-" + last + "/" + size, 0, n},
        {"bytes=10-" + std::to_string(n + 5), 206, "bytes 10-" + last + "/" + size, 10, n - 10},
        {"bytes=-10", 206, "bytes " + std::to_string(n - 10) + "-" + last + "/" + size, n - 10, 10},
        {"bytes=" + size + "-", 416, "bytes */" + size, 0, 0},
        {"bytes=999999999-", 416, "bytes */" + size, 0, 0},
        {"bytes=-0", 416, "bytes */" + size, 0, 0},
        {"bytes=0-0,5-5", 416, "bytes */" + size, 0, 0},
        {manyRanges, 416, "bytes */" + size, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.substr(0, 40));
        auto res = client.Get("/media/tone_a.mp3", httplib::Headers{{"Range", c.range}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(res->body.size(), c.length);
        EXPECT_TRUE(res->body == whole->body.substr(c.offset, c.length)) << "the body is not the asked part";
    }

    // Paths that leave the media folder find nothing.
    for (const char* path :
         {"/media/../demo_media/tone_a.mp3", "/media/%2e%2e/CMakeCache.txt", "/media/..%2ftone_a.mp3"}) {
        SCOPED_TRACE(path);
        auto res = client.Get(path, httplib::Headers{{"Range", "bytes=0-9"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
}

} // namespace
} // namespace brambell
