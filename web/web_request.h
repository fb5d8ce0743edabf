#pragma once
// The program's one HTTP client operation: a synchronous exchange on the calling
// thread, returning the raw response body. Reentrant; keeps no state between calls.

#include "runtime/http_request.h"
#include "runtime/text.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace brambell {

// The arguments of WebRequest in their order. An empty std::optional is an argument
// the caller did not give; where that matters (cookies, credential_target,
// request_object, merge_cookies, add_default_headers, normalize_headers) the operation
// says so, elsewhere it stands for the zero or empty value.
//
// All texts are GBK. The out-arguments are written by the operation, except when no
// request object could be had (then nothing is written); `cookies` is in-out.
struct WebRequestArgs {
    Text url;                                    // 1, required; also the default Referer
    std::optional<int> method;                   // 2, 0 GET 1 POST 2 HEAD 3 PUT 4 OPTIONS 5 DELETE
                                                 //    6 TRACE 7 CONNECT 8 PATCH; others mean 0
    std::optional<Text> body_text;               // 3, sent (as UTF-8) when body_bytes is empty
    std::optional<Text> cookies;                 // 4, in-out: the Cookie header; merged jar afterwards
    Text returned_cookies;                       // 5, out: cookies the response set, or the merged jar
    std::optional<Text> extra_headers;           // 6, lines "Name: value" joined by "\r\n"
    Text response_headers;                       // 7, out: the final response's header block
    int status_code = 0;                         // 8, out: HTTP status, 0 when nothing was read
    std::optional<bool> no_redirect;             // 9, true: redirects are not followed
    std::optional<Bytes> body_bytes;             // 10, sent instead of body_text when non-empty
    std::optional<Text> proxy;                   // 11, "host:port"; empty: no proxy
    std::optional<int> timeout_seconds;          // 12, per phase; -1 the object's own, <1 means 15
    std::optional<Text> proxy_user;              // 13
    std::optional<Text> proxy_password;          // 14
    std::optional<int> credential_target;        // 15, 0 server, 1 proxy (default 1, which also
                                                 //    sends Proxy-Authorization: Basic)
    std::shared_ptr<HttpRequest> request_object; // 16, null: a new object for this call
    std::optional<bool> merge_cookies;           // 17, default true
    std::optional<bool> add_default_headers;     // 18, default true
    std::optional<bool> normalize_headers;       // 19, default true
    // A stop request aborts the exchange at once; it then fails like any other. Given
    // to the request object when the operation makes its own, or when it can stop.
    std::stop_token stop;
};

// Performs the exchange that `args` describes and returns a fresh copy of the body:
// empty when no request object could be made, when the exchange failed (unreachable,
// timed out, cut off, refused certificate, a body over kMaxResponseBodyBytes), or when
// the response had none. HTTP error statuses are answers like any other.
[[nodiscard]] Bytes WebRequest(WebRequestArgs& args);

// The form every caller of the program uses: the address alone, all defaults, and
// the stop token of the task it runs on.
[[nodiscard]] Bytes WebRequest(const Text& url, std::stop_token stop = {});

// Where the operation gets a new request object; returning null means creation failed.
using HttpRequestFactory = std::function<std::shared_ptr<HttpRequest>()>;
[[nodiscard]] Bytes WebRequest(WebRequestArgs& args, const HttpRequestFactory& createRequest);

} // namespace brambell
