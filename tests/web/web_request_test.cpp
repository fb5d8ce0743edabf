// WebRequest against real servers on 127.0.0.1 through the libcurl request object.

#include "support/trickling_server.h"
#include "web/local_servers.h"
#include "web/url_escape.h"
#include "web/web_request.h"

#include <future>
#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::LocalServer;
using test::RawHttpServer;
using Lines = std::vector<std::string>;

// The last default header WebRequest sends, written as a raw request line.
const std::string kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The header lines after the request line and Host, which curl always sends first.
Lines headersAfterHost(const RawHttpServer& server) {
    // Index 0 is the request line and index 1 is Host, as the checks below rely on.
    Lines head = server.lastHead();
    EXPECT_GE(head.size(), 2u);
    // Returning early keeps the slice below from running past the end when the head is short.
    if (head.size() < 2)
        return {};
    EXPECT_EQ(head[1], "Host: 127.0.0.1:" + std::to_string(server.port()));
    return Lines(head.begin() + 2, head.end());
}

TEST(WebRequestWire, HeadersArriveInOrder) {
    struct Case {
        const char* name;
        std::optional<int> method;
        std::optional<Text> extraHeaders;
        std::optional<bool> addDefaults;
        std::optional<Text> cookies;
        Lines expected; // "{url}" stands for the address
    };
    // X-Accept suppresses the default Accept, and a lower-case accept is sent as Accept. POST adds
    // a form Content-Type after the defaults unless the caller gave one, which then stays first,
    // and Content-Length: 0 comes last. Connection: keep-alive is dropped whatever the case of the
    // name, but Keep-Alive with a capital K and close are sent. An empty jar still sends a bare
    // Cookie: line. Each Cookie: prefix is removed in any case and leaves the space that followed
    // it, which gives two spaces. A jar holding a line break sends no Cookie header at all.
    const Case cases[] = {
        {"defaults", {}, {}, {}, {}, {"Accept: */*", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent}},
        {"X-Accept counts as Accept",
         {},
         "X-Accept: 1",
         {},
         {},
         {"X-Accept: 1", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent}},
        {"lower-case accept",
         {},
         "accept: text/html",
         {},
         {},
         {"Accept: text/html", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent}},
        {"POST gets a content type",
         1,
         {},
         {},
         {},
         {"Accept: */*", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent,
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 0"}},
        {"POST keeps the caller's content type",
         1,
         "content-type: application/json",
         {},
         {},
         {"Content-Type: application/json", "Accept: */*", "Referer: {url}", "Accept-Language: zh-cn",
          kUserAgent, "Content-Length: 0"}},
        {"GET never gets a content type",
         0,
         "X-A: 1",
         {},
         {},
         {"X-A: 1", "Accept: */*", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent}},
        {"Connection keep-alive is never set",
         {},
         "Connection: keep-alive\r\nconnection: keep-alive",
         false,
         {},
         {}},
        {"other Connection values are set",
         {},
         "Connection: Keep-Alive\r\nX-B: 2",
         false,
         {},
         {"Connection: Keep-Alive", "X-B: 2"}},
        {"Connection close", {}, "Connection: close\r\nX-B: 2", false, {}, {"Connection: close", "X-B: 2"}},
        {"empty cookies still send the header",
         {},
         {},
         {},
         "",
         {"Cookie:", "Accept: */*", "Referer: {url}", "Accept-Language: zh-cn", kUserAgent}},
        {"cookie prefix removed", {}, {}, false, "Cookie: a=1; COOKIE:b=2", {"Cookie:  a=1; b=2"}},
        {"no defaults, no headers", {}, {}, false, {}, {}},
        {"a line break cannot smuggle a header in", {}, {}, false, "a=1\r\nX-Injected: 1", {}},
    };
    // Each case gets its own server, so lastHead sees only that case's request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server;
        WebRequestArgs args;
        args.url = server.url("/p?x=1");
        args.method = c.method;
        args.extra_headers = c.extraHeaders;
        args.add_default_headers = c.addDefaults;
        args.cookies = c.cookies;
        EXPECT_EQ(BytesToString(WebRequest(args)), "ok");
        Lines expected = c.expected;
        for (auto& line : expected) {
            // Referer carries the whole address, query included, so the placeholder is swapped for
            // args.url.
            if (const auto at = line.find("{url}"); at != std::string::npos)
                line.replace(at, 5, args.url);
        }
        EXPECT_EQ(headersAfterHost(server), expected);
        EXPECT_EQ(args.status_code, 200);
    }
}

TEST(WebRequestWire, CookiePrefixIsWrittenBackBeforeAnyMerge) {
    RawHttpServer server;
    WebRequestArgs args;
    args.url = server.url();
    args.cookies = "Cookie: a=1";
    args.merge_cookies = false;
    (void)WebRequest(args);
    // The prefix is cut from the caller's string and written back even with merging off. The
    // leading space stays, and with merging off returned_cookies is empty.
    EXPECT_EQ(*args.cookies, " a=1");
    EXPECT_EQ(args.returned_cookies, "");
}

TEST(WebRequestWire, MethodCodes) {
    // Unlisted and out-of-range codes, here 9 and -1, fall back to GET.
    const std::pair<int, const char*> cases[] = {{0, "GET"},     {1, "POST"},   {2, "HEAD"},  {3, "PUT"},
                                                 {4, "OPTIONS"}, {5, "DELETE"}, {6, "TRACE"}, {8, "PATCH"},
                                                 {9, "GET"},     {-1, "GET"}};
    for (const auto& [code, method] : cases) {
        RawHttpServer server;
        WebRequestArgs args;
        args.url = server.url("/m");
        args.method = code;
        (void)WebRequest(args);
        const Lines head = server.lastHead();
        ASSERT_FALSE(head.empty()) << code;
        EXPECT_EQ(head[0], std::string(method) + " /m HTTP/1.1") << code;
        EXPECT_EQ(args.status_code, 200) << code;
    }
}

TEST(WebRequestWire, BytesBodyIsSentInsteadOfText) {
    RawHttpServer server;
    WebRequestArgs args;
    args.url = server.url();
    args.method = 1;
    args.body_text = "text";
    args.body_bytes = Bytes{'a', 0, 'b'};
    (void)WebRequest(args);
    // The zero byte in the middle reaches the server, so the body is sent by its length, not as a
    // string.
    EXPECT_EQ(server.lastBody(), std::string("a\0b", 3));
}

TEST(WebRequestWire, ChineseAndSpacesInTheAddressArriveEscapedAsUtf8) {
    RawHttpServer server;
    const Text url =
        Utf8ToText("http://127.0.0.1:" + std::to_string(server.port()) + "/歌手/周杰伦 a%20b?k=晴 天");
    // This overload takes only the address. The %20 already in the path passes through as it is,
    // while the bare spaces and each Chinese character are percent-escaped as UTF-8.
    EXPECT_EQ(BytesToString(WebRequest(url)), "ok");
    const Lines head = server.lastHead();
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head[0],
              "GET /%E6%AD%8C%E6%89%8B/%E5%91%A8%E6%9D%B0%E4%BC%A6%20a%20b?k=%E6%99%B4%20%E5%A4%A9 HTTP/1.1");
}

TEST(WebRequestWire, RedirectsFollowedOrNot) {
    LocalServer server;
    server.server().Get("/from", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/to");
        res.set_content("moved", "text/plain");
    });
    server.server().Get("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Final", "yes");
        res.set_content("arrived", "text/plain");
    });
    server.start();

    WebRequestArgs follow;
    follow.url = server.url("/from");
    // Redirects are followed by default, and the status and headers are those of the final answer.
    EXPECT_EQ(BytesToString(WebRequest(follow)), "arrived");
    EXPECT_EQ(follow.status_code, 200);
    // Only the final response's block, lines ended by CR LF.
    EXPECT_NE(follow.response_headers.find("X-Final: yes\r\n"), Text::npos);
    EXPECT_EQ(follow.response_headers.find("Location"), Text::npos);
    EXPECT_EQ(follow.response_headers.find("HTTP/"), Text::npos);

    WebRequestArgs stay;
    stay.url = server.url("/from");
    stay.no_redirect = true;
    // With no_redirect the 302 itself is the answer, its body and Location header included.
    EXPECT_EQ(BytesToString(WebRequest(stay)), "moved");
    EXPECT_EQ(stay.status_code, 302);
    EXPECT_NE(stay.response_headers.find("Location: /to\r\n"), Text::npos);
}

TEST(WebRequestWire, ResponseCookiesAreMergedIntoTheCallersJar) {
    LocalServer server;
    server.server().Get("/login", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=9; Path=/");
        res.set_header("Set-Cookie", "old=deleted; Path=/");
        res.set_header("Set-Cookie", "bare=1");
        res.set_content("cookie:" + req.get_header_value("Cookie"), "text/plain");
    });
    server.start();

    WebRequestArgs args;
    args.url = server.url("/login");
    args.cookies = "old=1; keep=2";
    EXPECT_EQ(BytesToString(WebRequest(args)), "cookie:old=1; keep=2");
    // Traced: the request carries the jar as given, and the answer's sid=9 comes first.
    // old=deleted removes old from the jar and keep=2 survives. bare=1, which has no attribute
    // part, appears in neither result.
    EXPECT_EQ(args.returned_cookies, "sid=9; keep=2");
    EXPECT_EQ(*args.cookies, "sid=9; keep=2");

    WebRequestArgs noJar; // cookies not given: the response's own pairs, no merge
    noJar.url = server.url("/login");
    (void)WebRequest(noJar);
    // Without a jar the pairs are listed as the server sent them, old=deleted included, and bare=1
    // is again absent.
    EXPECT_EQ(noJar.returned_cookies, "sid=9; old=deleted");
}

TEST(WebRequestWire, ErrorStatusBodyIsReturnedLikeAnyOther) {
    LocalServer server;
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such song", "text/plain");
    });
    server.start();
    WebRequestArgs args;
    args.url = server.url("/missing");
    // A 404 is not a failure: the body comes back and status_code holds the code.
    EXPECT_EQ(BytesToString(WebRequest(args)), "no such song");
    EXPECT_EQ(args.status_code, 404);
}

TEST(WebRequestWire, FailedExchangesGiveEmptyResults) {
    test::UnansweredPort neverConnects;
    // silent accepts and never replies. stalls keeps the connection open after sending part of a
    // 100-byte body. cutOff closes after sending part of it.
    RawHttpServer silent(RawHttpServer::Behaviour{.answer = false});
    RawHttpServer stalls(RawHttpServer::Behaviour{
        .response = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", .closeAfterAnswer = false});
    RawHttpServer cutOff(
        RawHttpServer::Behaviour{.response = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"});
    LocalServer redirects;
    redirects.server().Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/x");
    });
    redirects.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    redirects.start();

    // Each case fails before a full answer arrives. The causes are no listener, no connect, no
    // reply, a body cut short or stalled, or a scheme other than HTTP, given directly or through a
    // redirect. The one-second limit keeps the silent and stalled cases short.
    const std::pair<const char*, std::string> cases[] = {
        {"unreachable port", test::localUrl(test::freePort())},
        {"connect never completes", neverConnects.url()},
        {"accepts and never answers", silent.url()},
        {"stops sending mid-body", stalls.url()},
        {"closes mid-body", cutOff.url()},
        {"file address", "file:///etc/passwd"},
        {"redirect to ftp", redirects.url("/ftp")},
        {"redirect to file", redirects.url("/file")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        WebRequestArgs args;
        args.url = url;
        args.timeout_seconds = 1;
        args.cookies = "";
        EXPECT_TRUE(WebRequest(args).empty());
        // A failure leaves status 0 and empty header and cookie outputs, even where a 200 status
        // line had already arrived.
        EXPECT_EQ(args.status_code, 0);
        EXPECT_EQ(args.response_headers, "");
        EXPECT_EQ(args.returned_cookies, "");
    }
}

TEST(WebRequestWire, ConcurrentCallsEachGetTheirOwnAnswer) {
    LocalServer server;
    server.server().Get(R"(/echo/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Each answer echoes the number from the path in both the body and the cookie, so a
        // mixed-up reply would show.
        res.set_header("Set-Cookie", "n=" + req.matches[1].str() + "; path=/");
        res.set_content("answer " + req.matches[1].str(), "text/plain");
    });
    server.start();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vectors need no lock; only the last of the five
    // rounds is kept.
    std::vector<std::string> bodies(kThreads), jars(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                WebRequestArgs args;
                args.url = server.url("/echo/" + std::to_string(i));
                args.cookies = "mine=" + std::to_string(i);
                bodies[std::size_t(i)] = BytesToString(WebRequest(args));
                jars[std::size_t(i)] = *args.cookies;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(bodies[std::size_t(i)], "answer " + n);
        // Each jar holds its own response's n first and its own mine after it, so no cookie
        // crossed between threads.
        EXPECT_EQ(jars[std::size_t(i)], "n=" + n + "; mine=" + n);
    }
}

// The largest header block libcurl lets through (just under 300 KiB, here 60000 short
// lines) is read whole and its cookies taken: the split into lines walks the block
// once (it used to walk it again for every line, seconds of work per answer).
TEST(WebRequestWire, LargestHeaderBlockIsReadWhole) {
    // 60000 lines of five bytes make 300000 bytes before the last three lines.
    std::string block;
    for (int i = 0; i < 60000; ++i)
        block += "a:b\r\n";
    block += "Set-Cookie: sid=7; Path=/\r\nContent-Length: 2\r\nConnection: close\r\n";
    RawHttpServer server(RawHttpServer::Behaviour{.response = "HTTP/1.1 200 OK\r\n" + block + "\r\nok"});
    WebRequestArgs args;
    args.url = server.url("/lyrics");
    EXPECT_EQ(BytesToString(WebRequest(args)), "ok");
    EXPECT_EQ(args.status_code, 200);
    // response_headers is exactly the block, without the status line or the blank line that ends
    // the head.
    EXPECT_EQ(args.response_headers, block);
    EXPECT_EQ(args.returned_cookies, "sid=7");
}

TEST(WebRequestWire, ResponseOverTheCapIsAFailedExchange) {
    constexpr std::size_t kChunk = 1 << 20;
    LocalServer server;
    // Chunked, so that the size is known only while reading.
    server.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             static const std::string chunk(kChunk, 'x');
                                             // The stream ends only after passing the cap by a
                                             // whole chunk, so the reader sees more than the cap
                                             // before the end.
                                             if (offset >= kMaxResponseBodyBytes + kChunk) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    server.server().Get("/declared", [](const httplib::Request&, httplib::Response& res) {
        // Here the declared length alone is one byte over the cap.
        res.set_content_provider(kMaxResponseBodyBytes + 1, "application/octet-stream",
                                 [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     static const std::string chunk(kChunk, 'x');
                                     return sink.write(chunk.data(), std::min(length, chunk.size()));
                                 });
    });
    server.start();
    for (const char* path : {"/huge", "/declared"}) {
        WebRequestArgs args;
        args.url = server.url(path);
        EXPECT_TRUE(WebRequest(args).empty()) << path;
        // Going over the cap counts as a failed exchange, so the status is 0 as well, not the 200
        // the server sent.
        EXPECT_EQ(args.status_code, 0) << path;
    }
}

// The receive limit is a limit on silence, not on the whole answer.
TEST(WebRequestWire, SlowButLiveAnswerOutlastsTheReceiveLimit) {
    // Six bytes, one every 500 ms: about three seconds in all, but no gap reaches the one-second
    // limit.
    test::TricklingServer slow(std::chrono::milliseconds(500), 6);
    WebRequestArgs args;
    args.url = slow.url();
    args.timeout_seconds = 1;
    EXPECT_EQ(BytesToString(WebRequest(args)), "xxxxxx");
    EXPECT_EQ(args.status_code, 200);
}

TEST(WebRequestWire, StopAbortsTheExchangeAtOnce) {
    using namespace std::chrono;
    test::TricklingServer silent(milliseconds(0), 0);            // accepts, never answers
    test::TricklingServer trickling(milliseconds(200), 1000000); // a byte now and then
    // A server that never answers and one that trickles must both be stopped, so neither the
    // receive limit nor a finished body ends the call.
    for (const auto& url : {silent.url(), trickling.url()}) {
        SCOPED_TRACE(url);
        // Waiting until accepted rises, plus another 50 ms, makes the stop land mid-exchange
        // rather than before the connection. The five-second deadline keeps a broken server from
        // hanging the test.
        const int before = silent.accepted() + trickling.accepted();
        std::stop_source stop;
        auto answer =
            std::async(std::launch::async, [&] { return WebRequest(Utf8ToText(url), stop.get_token()); });
        const auto deadline = steady_clock::now() + seconds(5);
        while (silent.accepted() + trickling.accepted() == before && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        std::this_thread::sleep_for(milliseconds(50));
        const auto start = steady_clock::now();
        // Stop must end the call within 300 ms, far below any timeout. The loop that follows waits
        // for the server to see the connection close.
        stop.request_stop();
        EXPECT_TRUE(answer.get().empty());
        EXPECT_LT(steady_clock::now() - start, milliseconds(300));
        // The connection is gone too, not just the caller.
        while ((silent.open() || trickling.open()) && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(silent.open() + trickling.open(), 0);
    }
    // A stop requested before the call: nothing is sent at all.
    std::stop_source stopped;
    stopped.request_stop();
    // With the token already stopped the call returns empty, and after 50 ms the server has
    // accepted nothing new.
    const int before = silent.accepted();
    EXPECT_TRUE(WebRequest(Utf8ToText(silent.url()), stopped.get_token()).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(silent.accepted(), before);
}

} // namespace
} // namespace brambell
