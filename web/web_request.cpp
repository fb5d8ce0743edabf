/*
 * Builds one HTTP exchange from WebRequestArgs on an HttpRequest object, either the caller's or
 * one from the factory, and writes the response headers, status and cookies back into the same
 * args. Unset options are resolved first. The object then gets its stop token, timeouts and proxy,
 * and is opened. Headers, credentials and cookies are set only after Open. Then the body is sent
 * and the response is read.
 */
#include "web/web_request.h"

#include "web/cookies_headers.h"
#include "web/text_encoding.h"
#include "web/url_escape.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

namespace brambell {
namespace {

// Indexed by the method code; a code outside 0..8 falls back to 0, GET.
constexpr std::array<const char*, 9> kMethodTexts = {"GET",    "POST",  "HEAD",    "PUT",  "OPTIONS",
                                                     "DELETE", "TRACE", "CONNECT", "PATCH"};

// A default is added only when its name appears nowhere in `headers`, compared without case. Each
// line starts with "\r\n", so an empty list begins with an empty line, which normalization drops
// or the split loop skips. Content-Type is added only for code 1, POST.
void appendDefaultHeaders(Text& headers, const Text& url, int methodCode) {
    auto addUnlessPresent = [&headers](const char* tested, const Text& line) {
        if (FindText(headers, tested, std::nullopt, true) < 0)
            headers += line;
    };
    addUnlessPresent("Accept:", "\r\nAccept: */*");
    addUnlessPresent("Referer:", "\r\nReferer: " + url);
    addUnlessPresent("Accept-Language:", "\r\nAccept-Language: zh-cn");
    addUnlessPresent("User-Agent:", "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    if (methodCode == 1)
        addUnlessPresent("Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded");
}

void setHeader(HttpRequest& request, const Text& name, const Text& value) {
    request.SetRequestHeader(TextToUtf8(name), TextToUtf8(value));
}

} // namespace

Bytes WebRequest(WebRequestArgs& args, const HttpRequestFactory& createRequest) {
    const bool mergeCookies = args.merge_cookies.value_or(true);
    const bool addDefaultHeaders = args.add_default_headers.value_or(true);
    const bool normalizeHeaders = args.normalize_headers.value_or(true);
    const int credentialTarget = args.credential_target.value_or(kCredentialsForProxy);

    int methodCode = args.method.value_or(0);
    if (methodCode < 0 || methodCode > 8)
        methodCode = 0;
    const Text methodText = kMethodTexts[std::size_t(methodCode)];

    std::shared_ptr<HttpRequest> request = args.request_object;
    if (!request && createRequest)
        request = createRequest();
    if (!request)
        return {};
    // A caller's object keeps its own stop token unless args carries one that can be stopped; a
    // created object always gets args.stop.
    if (!args.request_object || args.stop.stop_possible())
        request->SetStopToken(args.stop);

    const int timeoutSeconds = args.timeout_seconds.value_or(0);
    // -1 leaves the object's timeouts alone; any other value below 1 gives 15000 ms. For example,
    // 3 gives 3000 ms for all four limits, and 3000000 gives 3e9 ms, held at INT_MAX.
    if (timeoutSeconds != -1) {
        // Large values are held at the largest limit the object takes instead of overflowing.
        const std::int64_t ms = timeoutSeconds < 1 ? 15000 : std::int64_t(timeoutSeconds) * 1000;
        const int t = int(std::min<std::int64_t>(ms, INT_MAX));
        request->SetTimeouts(t, t, t, t);
    }

    const Text proxy = args.proxy.value_or(Text());
    if (!proxy.empty())
        request->SetProxy(kProxySettingProxy, TextToUtf8(proxy));

    request->Open(TextToUtf8(methodText), EscapeUrl(TextToUtf8(args.url)), false);
    if (args.no_redirect.value_or(false))
        request->Option(kOptionEnableRedirects, 0);
    request->Option(kOptionSslErrorIgnoreFlags, kSslIgnoreUnknownCa | kSslIgnoreWrongUsage |
                                                    kSslIgnoreCertCnInvalid | kSslIgnoreCertDateInvalid);

    Text headers = args.extra_headers.value_or(Text());
    if (addDefaultHeaders)
        appendDefaultHeaders(headers, args.url, methodCode);
    if (normalizeHeaders)
        headers = NormalizeHeaderList(headers);

    const Text proxyUser = args.proxy_user.value_or(Text());
    const Text proxyPassword = args.proxy_password.value_or(Text());
    // Credentials are set only when both a proxy and a user name are given.
    if (!proxy.empty() && !proxyUser.empty()) {
        request->SetCredentials(TextToUtf8(proxyUser), TextToUtf8(proxyPassword), credentialTarget);
        if (credentialTarget == kCredentialsForProxy) {
            // The pair goes out as its GBK bytes, as the server of this program expects.
            setHeader(*request, "Proxy-Authorization",
                      "Basic " + Base64Encode(ToBytes(proxyUser + ":" + proxyPassword)));
        }
    }

    if (args.cookies) {
        Text& cookies = *args.cookies;
        // `cookies` refers to the caller's text, so stripping the prefixes also changes it. A
        // Cookie header is set even when the text is empty.
        if (!cookies.empty() && FindText(cookies, "Cookie:", std::nullopt, true) >= 0) {
            cookies = RemoveCookiePrefixes(cookies);
        }
        setHeader(*request, "Cookie", cookies);
    }

    // A list without "\r\n" is a single line and is set as one header.
    if (headers.find("\r\n") == Text::npos) {
        setHeader(*request, HeaderName(headers), HeaderValue(headers));
    } else {
        for (const Text& line : SplitText(headers, "\r\n")) {
            if (line.empty())
                continue;
            const Text name = HeaderName(line);
            const Text value = HeaderValue(line);
            // The object keeps connections per exchange itself; this line is never passed on.
            if (name == "Connection" && value == "keep-alive")
                continue;
            setHeader(*request, name, value);
        }
    }

    // Non-empty body bytes take precedence; otherwise the text body is sent as UTF-8, and it is
    // empty when absent.
    const Bytes bodyBytes = args.body_bytes.value_or(Bytes());
    if (!bodyBytes.empty()) {
        request->Send(bodyBytes);
    } else {
        request->Send(TextToUtf8(args.body_text.value_or(Text())));
    }

    Bytes body = request->ResponseBody();
    args.response_headers = Utf8ToText(request->GetAllResponseHeaders());
    args.status_code = int(request->Status());

    // Holds only this response's pairs until merging. With merging on and a caller jar, it becomes
    // the merged jar, which MergeCookies also stores in *args.cookies.
    args.returned_cookies = ExtractResponseCookies(SplitText(args.response_headers, "\r\n"));
    if (mergeCookies && args.cookies)
        args.returned_cookies = MergeCookies(*args.cookies, args.returned_cookies);
    return body;
}

Bytes WebRequest(WebRequestArgs& args) {
    return WebRequest(args, &CreateHttpRequest);
}

// A GET request with every other option at its default.
Bytes WebRequest(const Text& url, std::stop_token stop) {
    WebRequestArgs args;
    args.url = url;
    args.stop = std::move(stop);
    return WebRequest(args);
}

} // namespace brambell
