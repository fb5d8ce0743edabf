// The order and content of the member calls WebRequest makes on its request object.

#include "web/recording_request.h"
#include "web/url_escape.h"
#include "web/web_request.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::RecordingRequest;
using Calls = std::vector<std::string>;

// Default headers go through SetRequestHeader, so they show up as recorded Header calls with name
// and value joined by |.
const std::string kUserAgent = "Header User-Agent|Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(WebRequestCalls, FullExchangeInOrderWithProxyCredentialsCookiesAndMerge) {
    auto fake = std::make_shared<RecordingRequest>();
    fake->headerBlock = "Content-Type: text/plain\r\nSet-Cookie: b=2; path=/\r\n";
    WebRequestArgs args;
    args.url = "http://example.test/a";
    args.method = 1;
    args.timeout_seconds = 1;
    args.proxy = "proxy.test:3128";
    args.proxy_user = "u";
    args.proxy_password = "p";
    args.cookies = "a=1";
    args.extra_headers = "x-my-header: y";
    args.no_redirect = true;
    args.body_text = "q=1";
    args.request_object = fake;

    const Bytes body = WebRequest(args);

    // Traced: one second becomes 1000 ms for all four timeouts, and method 1 opens as POST. Base64
    // of u:p gives dTpw. The lower-case extra header name reaches the object capitalised word by
    // word. The defaults follow the caller's headers, and Referer takes the address. POST adds a
    // form content type just before the body is sent as text.
    EXPECT_EQ(fake->calls, (Calls{
                               "SetTimeouts 1000 1000 1000 1000",
                               "SetProxy 2 proxy.test:3128",
                               "Open POST http://example.test/a sync",
                               "Option 6 0",
                               "Option 4 13056",
                               "SetCredentials u p 1",
                               "Header Proxy-Authorization|Basic dTpw",
                               "Header Cookie|a=1",
                               "Header X-My-Header|y",
                               "Header Accept|*/*",
                               "Header Referer|http://example.test/a",
                               "Header Accept-Language|zh-cn",
                               kUserAgent,
                               "Header Content-Type|application/x-www-form-urlencoded",
                               "Send text q=1",
                           }));
    EXPECT_EQ(BytesToString(body), "answer");
    EXPECT_EQ(args.status_code, 200);
    EXPECT_EQ(args.response_headers, fake->headerBlock);
    // The response's pair comes first and the caller's a=1 follows it. The path attribute is
    // dropped, and the merged jar is also written back into cookies.
    EXPECT_EQ(args.returned_cookies, "b=2; a=1");
    EXPECT_EQ(*args.cookies, "b=2; a=1");
}

TEST(WebRequestCalls, TimeoutsPerArgument) {
    struct Case {
        std::optional<int> seconds;
        std::optional<std::string> expected; // nullopt: SetTimeouts is not called
    };
    // An absent value, zero, or a negative value other than -1 gets 15 seconds, and -1 skips
    // SetTimeouts entirely. 3000000 seconds is 3000000000 ms, which is past the int range, so
    // every value is held at 2147483647.
    const Case cases[] = {
        {std::nullopt, "SetTimeouts 15000 15000 15000 15000"},
        {0, "SetTimeouts 15000 15000 15000 15000"},
        {-5, "SetTimeouts 15000 15000 15000 15000"},
        {1, "SetTimeouts 1000 1000 1000 1000"},
        {-1, std::nullopt},
        // Held at the largest limit instead of overflowing.
        {3000000, "SetTimeouts 2147483647 2147483647 2147483647 2147483647"},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<RecordingRequest>();
        WebRequestArgs args;
        args.url = "http://h/";
        args.timeout_seconds = c.seconds;
        args.request_object = fake;
        (void)WebRequest(args);
        // Checked only for the -1 case, where the first call must be something other than
        // SetTimeouts.
        const bool called = fake->calls.front().rfind("SetTimeouts", 0) == 0;
        if (c.expected) {
            EXPECT_EQ(fake->calls.front(), *c.expected) << c.seconds.value_or(-99);
        } else {
            EXPECT_FALSE(called);
        }
    }
}

TEST(WebRequestCalls, ProxyCredentialRules) {
    struct Case {
        std::string user;
        std::optional<int> target;
        bool credentials;
        bool authorizationHeader;
    };
    // A proxy user is needed before any credentials are set. With target 0 the credentials go
    // through SetCredentials alone, with no Proxy-Authorization header.
    const Case cases[] = {
        {"", std::nullopt, false, false}, // proxy without a user: nothing offered
        {"u", std::nullopt, true, true},  // target 1 by default, with the header
        {"u", 0, true, false},            // server target: credentials only
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<RecordingRequest>();
        WebRequestArgs args;
        args.url = "http://h/";
        args.proxy = "p:1";
        args.proxy_user = c.user;
        args.proxy_password = "pw";
        args.credential_target = c.target;
        args.request_object = fake;
        (void)WebRequest(args);
        bool credentials = false;
        bool header = false;
        for (const auto& call : fake->calls) {
            credentials |= call.rfind("SetCredentials", 0) == 0;
            header |= call.rfind("Header Proxy-Authorization", 0) == 0;
        }
        EXPECT_EQ(credentials, c.credentials) << c.user << c.target.value_or(-1);
        EXPECT_EQ(header, c.authorizationHeader) << c.user << c.target.value_or(-1);
    }
}

TEST(WebRequestCalls, GbkTextsReachTheObjectAsUtf8AndTheAddressEscaped) {
    auto fake = std::make_shared<RecordingRequest>();
    fake->headerBlock = "X-Singer: \xe5\x91\xa8\r\n";
    WebRequestArgs args;
    args.url = Utf8ToText("http://h/搜 索?q=%41");
    args.extra_headers = Utf8ToText("X-Name: 周");
    args.add_default_headers = false;
    args.request_object = fake;
    (void)WebRequest(args);
    // Traced: each Chinese character becomes its three UTF-8 bytes percent-escaped and the space
    // becomes %20. The %41 already present is left alone rather than escaped again.
    EXPECT_EQ(fake->calls.at(1), "Open GET http://h/%E6%90%9C%20%E7%B4%A2?q=%41 sync");
    EXPECT_EQ(fake->calls.at(3), "Header X-Name|周");
    // Response headers come back from the object as UTF-8 and are converted to Text for the
    // caller.
    EXPECT_EQ(args.response_headers, Utf8ToText("X-Singer: 周\r\n"));
}

TEST(WebRequestCalls, BytesBodyWinsOverTextAndSingleLineHeaderRule) {
    auto fake = std::make_shared<RecordingRequest>();
    WebRequestArgs args;
    args.url = "http://h/";
    args.body_text = "text";
    args.body_bytes = Bytes{'b', 0, 'y'};
    args.add_default_headers = false;
    args.extra_headers = "Connection: keep-alive"; // one line: the skip rule is for lists only
    args.request_object = fake;
    (void)WebRequest(args);
    // The single header is the last call before Send, and the bytes body replaces the text. The
    // expected line is 14 characters long because the zero byte is kept.
    EXPECT_EQ(fake->calls.at(fake->calls.size() - 2), "Header Connection|keep-alive");
    EXPECT_EQ(fake->calls.back(), std::string("Send bytes b\0y", 14));
}

TEST(WebRequestCalls, CreationFailureReturnsAtOnceAndWritesNothing) {
    WebRequestArgs args;
    args.url = "http://h/";
    args.cookies = "Cookie: a=1";
    args.status_code = 77;
    args.response_headers = "untouched";
    args.returned_cookies = "untouched";
    int attempts = 0;
    // This overload takes a factory in place of request_object; a null return ends the call after
    // one attempt.
    const Bytes body = WebRequest(args, [&attempts]() -> std::shared_ptr<HttpRequest> {
        ++attempts;
        return nullptr;
    });
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(args.status_code, 77);
    EXPECT_EQ(args.response_headers, "untouched");
    EXPECT_EQ(args.returned_cookies, "untouched");
    // Even the Cookie: prefix stays, so nothing in the arguments is rewritten before the object
    // exists.
    EXPECT_EQ(*args.cookies, "Cookie: a=1");
}

TEST(WebRequestCalls, NothingReadGivesEmptyOutArguments) {
    auto fake = std::make_shared<RecordingRequest>();
    // Clearing all three response fields models an object that read nothing.
    fake->body.clear();
    fake->headerBlock.clear();
    fake->status = 0;
    WebRequestArgs args;
    args.url = "http://h/";
    args.cookies = "a=1";
    args.request_object = fake;
    EXPECT_TRUE(WebRequest(args).empty());
    EXPECT_EQ(args.status_code, 0);
    EXPECT_EQ(args.response_headers, "");
    EXPECT_EQ(args.returned_cookies, "a=1"); // the caller's jar merged with nothing
}

} // namespace
} // namespace brambell
