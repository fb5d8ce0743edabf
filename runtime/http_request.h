#pragma once
// The HTTP request object that the web request operation drives, member for member,
// and the download-to-file service. Qt-free.
//
// Texts crossing this layer (method, address, header names and values, proxy, user
// name, password, text body, the returned header block) are UTF-8: this is the wide
// side of the platform boundary; the web logic converts from and to GBK. Bodies are
// bytes and cross unconverted.
//
// Failures are never reported by the members: a failed exchange leaves ResponseBody()
// empty, GetAllResponseHeaders() empty and Status() 0, and the caller carries on.

#include "runtime/text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace brambell {

// Member indexes and values of `Option`, as the request object defines them.
inline constexpr int kOptionSslErrorIgnoreFlags = 4;
inline constexpr int kOptionEnableRedirects = 6;
inline constexpr long kSslIgnoreUnknownCa = 0x0100;
inline constexpr long kSslIgnoreWrongUsage = 0x0200;
inline constexpr long kSslIgnoreCertCnInvalid = 0x1000;
inline constexpr long kSslIgnoreCertDateInvalid = 0x2000;

// `SetProxy` setting that names an explicit proxy server.
inline constexpr int kProxySettingProxy = 2;

// `SetCredentials` targets.
inline constexpr int kCredentialsForServer = 0;
inline constexpr int kCredentialsForProxy = 1;

// A response body larger than this is a failed exchange: no answer may exhaust memory.
inline constexpr std::size_t kMaxResponseBodyBytes = 64u * 1024u * 1024u;

// One HTTP exchange, configured member by member and performed synchronously by Send.
// An object is used by one thread at a time; it may be reused for further exchanges
// (Open starts a new one and forgets the previous request headers and response).
class HttpRequest {
  public:
    virtual ~HttpRequest() = default;

    // Per-phase limits in milliseconds: name lookup, connect (TLS included), sending
    // the request, and receiving the response (no byte arriving for that long).
    // 0 or less means no limit for that phase.
    virtual void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
    // setting 2 (kProxySettingProxy) routes requests through `server` ("host:port").
    virtual void SetProxy(int setting, const std::string& server) = 0;
    // Prepares a request. `async` must be false: only synchronous exchanges exist here.
    // The address is used as given: escaping is the caller's step.
    virtual void Open(const std::string& method, const std::string& url, bool async) = 0;
    // The property write of Option: index 6 value 0 turns redirects off; index 4 takes
    // the certificate error flags to ignore (0x3300 accepts them all).
    virtual void Option(int index, long value) = 0;
    virtual void SetCredentials(const std::string& user, const std::string& password, int target) = 0;
    virtual void SetRequestHeader(const std::string& name, const std::string& value) = 0;
    // A stop request on `stop` aborts the exchange under way (or the next one) at once;
    // it then fails like any other. Kept until replaced; a default token never stops.
    // May be called between exchanges only; the stop request may come from any thread.
    virtual void SetStopToken(std::stop_token stop) {}
    // Performs the exchange; blocks until the response is complete, failed, timed out
    // or stopped.
    virtual void Send(const Bytes& body) = 0;
    virtual void Send(const std::string& body) = 0;

    [[nodiscard]] virtual Bytes ResponseBody() const = 0;
    // Header lines of the final response (after redirects), status line excluded, each
    // line ended by "\r\n". Empty when no response was read.
    [[nodiscard]] virtual std::string GetAllResponseHeaders() const = 0;
    [[nodiscard]] virtual long Status() const = 0;
};

// A new idle request object over libcurl, or nullptr when one cannot be made.
// Only http and https are ever fetched, redirects included. No proxy unless SetProxy
// names one (the environment's proxy variables are ignored). Its own timeouts until
// SetTimeouts: no resolve limit, 60 s connect, 30 s send, 30 s receive.
[[nodiscard]] std::shared_ptr<HttpRequest> CreateHttpRequest();

// Fetches `url` (UTF-8, already escaped; http or https only, redirects followed) and
// writes the body to `target`. The data goes to a temporary file in the target's folder
// that replaces `target` only once the transfer has completed with a 2xx status, so a
// failed transfer leaves no partial file and an earlier file at `target` untouched.
// `idleTimeout` bounds the connect phase and any stretch without a byte arriving.
// A stop request on `stop` aborts the transfer at once (false, no file left behind).
// Returns true on success.
[[nodiscard]] bool DownloadUrlToFile(const std::string& url, const std::string& target,
                                     std::chrono::milliseconds idleTimeout = std::chrono::seconds(30),
                                     std::stop_token stop = {});

} // namespace brambell
