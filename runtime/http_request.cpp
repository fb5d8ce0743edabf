#include "runtime/http_request.h"

#include "runtime/atomic_file.h"
#include "runtime/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brambell {
namespace {

using Clock = std::chrono::steady_clock;

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool asciiIEquals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool hasLineBreakOrNul(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

struct CurlSlist {
    curl_slist* list = nullptr;
    CurlSlist() = default;
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;
    ~CurlSlist() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        if (curl_slist* next = curl_slist_append(list, line.c_str()))
            list = next;
    }
};

// Per-phase limits in milliseconds; 0 or less means no limit for that phase.
struct PhaseLimits {
    int resolveMs = 0;
    int connectMs = 0;
    int sendMs = 0;
    int receiveMs = 0;
};

// Runs one easy handle to its end on the calling thread and enforces four phase limits:
// name lookup (from the start), connect and TLS (from the end of the lookup), sending
// (no byte of the request body moving for that long) and receiving (no byte arriving
// for that long, counted from the moment the request could go out). A redirect's new
// connection is bounded by curl's own connect timeout, which the owner sets to the sum
// of the first two limits. A stop request wakes the loop from any thread and ends the
// transfer with CURLE_ABORTED_BY_CALLBACK.
class Transfer {
  public:
    Transfer(CURL* easy, PhaseLimits limits, std::stop_token stop = {})
        : m_easy(easy), m_limits(limits), m_stop(std::move(stop)) {
        curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
        curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
    }

    // Called from the write, header and read callbacks: bytes moved just now.
    void touch() { m_lastActivity = Clock::now(); }

    CURLcode run() {
        CURLM* multi = curl_multi_init();
        if (!multi)
            return CURLE_OUT_OF_MEMORY;
        m_start = Clock::now();
        curl_multi_add_handle(multi, m_easy);
        CURLcode result = CURLE_OK;
        bool finished = false;
        {
            // Runs on the thread that requests the stop; curl_multi_wakeup is the one
            // multi call that may come from another thread. Destroyed before the
            // handle is cleaned up, and it waits for a callback under way.
            std::stop_callback wake(m_stop, [multi] { curl_multi_wakeup(multi); });
            for (;;) {
                if (m_stop.stop_requested()) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
                int running = 0;
                if (curl_multi_perform(multi, &running) != CURLM_OK) {
                    result = CURLE_FAILED_INIT;
                    break;
                }
                if (running == 0) {
                    finished = true;
                    break;
                }
                if (expired()) {
                    result = CURLE_OPERATION_TIMEDOUT;
                    break;
                }
                curl_multi_poll(multi, nullptr, 0, waitMs(), nullptr);
            }
        }
        if (finished) {
            int left = 0;
            result = CURLE_FAILED_INIT;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy)
                    result = msg->data.result;
            }
        }
        curl_multi_remove_handle(multi, m_easy);
        curl_multi_cleanup(multi);
        return result;
    }

  private:
    static int onPrereq(void* self, char*, char*, int, int) {
        auto* t = static_cast<Transfer*>(self);
        t->m_connected = true;
        t->m_sending = false;
        t->touch();
        return CURL_PREREQFUNC_OK;
    }

    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow) {
        auto* t = static_cast<Transfer*>(self);
        if (dlNow != t->m_lastDl || ulNow != t->m_lastUl) {
            t->m_lastDl = dlNow;
            t->m_lastUl = ulNow;
            t->touch();
        }
        t->m_sending = ulTotal > 0 && ulNow < ulTotal;
        return t->expired() || t->m_stop.stop_requested() ? 1 : 0;
    }

    // When the current phase runs out, if it has a limit.
    std::optional<Clock::time_point> deadline() const {
        using std::chrono::milliseconds;
        if (m_connected) {
            const int limit = m_sending ? m_limits.sendMs : m_limits.receiveMs;
            if (limit <= 0)
                return std::nullopt;
            return m_lastActivity + milliseconds(limit);
        }
        curl_off_t lookupUs = 0;
        curl_easy_getinfo(m_easy, CURLINFO_NAMELOOKUP_TIME_T, &lookupUs);
        if (lookupUs == 0) {
            if (m_limits.resolveMs <= 0)
                return std::nullopt;
            return m_start + milliseconds(m_limits.resolveMs);
        }
        if (m_limits.connectMs <= 0)
            return std::nullopt;
        return m_start + std::chrono::microseconds(lookupUs) + milliseconds(m_limits.connectMs);
    }

    bool expired() const {
        const auto end = deadline();
        return end && Clock::now() >= *end;
    }

    // How long to sleep in poll: until the current phase would run out, at most 1 s.
    int waitMs() const {
        const auto end = deadline();
        if (!end)
            return 1000;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now());
        return int(std::clamp<long long>(left.count() + 1, 1, 1000));
    }

    CURL* m_easy;
    PhaseLimits m_limits;
    std::stop_token m_stop;
    bool m_connected = false;
    bool m_sending = false;
    curl_off_t m_lastDl = -1;
    curl_off_t m_lastUl = -1;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastActivity = Clock::now();
};

// An address for the log: without its query, which may carry keys and search words.
std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find('?'));
}

// Why a transfer failed: curl's own text when it wrote one, else the code's name.
void logFailure(const std::string& what, CURLcode result, const char* errorText,
                const std::stop_token& stop) {
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        BRAMBELL_LOG_DEBUG(log::kLogHttp) << what << ": stopped";
        return;
    }
    BRAMBELL_LOG_WARNING(log::kLogHttp) << what << ": failed (" << int(result) << ") "
                                        << (errorText && *errorText ? errorText : curl_easy_strerror(result));
}

void applyCommonOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // No proxy unless one is named: the environment's proxy variables do not apply.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
}

class CurlHttpRequest final : public HttpRequest {
  public:
    explicit CurlHttpRequest(CURL* easy) : m_easy(easy) {}
    ~CurlHttpRequest() override { curl_easy_cleanup(m_easy); }
    CurlHttpRequest(const CurlHttpRequest&) = delete;
    CurlHttpRequest& operator=(const CurlHttpRequest&) = delete;

    void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
        m_resolveMs = resolveMs;
        m_connectMs = connectMs;
        m_sendMs = sendMs;
        m_receiveMs = receiveMs;
    }

    void SetProxy(int setting, const std::string& server) override {
        if (setting == kProxySettingProxy)
            m_proxy = server;
    }

    void Open(const std::string& method, const std::string& url, bool async) override {
        m_method = method;
        m_url = url;
        m_opened = !async;
        m_headers.clear();
        clearResponse();
    }

    void Option(int index, long value) override {
        if (index == kOptionEnableRedirects)
            m_followRedirects = value != 0;
        if (index == kOptionSslErrorIgnoreFlags)
            m_sslIgnoreFlags = value;
    }

    void SetCredentials(const std::string& user, const std::string& password, int target) override {
        if (target == kCredentialsForProxy) {
            m_proxyUser = user;
            m_proxyPassword = password;
        } else if (target == kCredentialsForServer) {
            m_serverUser = user;
            m_serverPassword = password;
        }
    }

    void SetRequestHeader(const std::string& name, const std::string& value) override {
        // A name or value that would break the request's framing is not set.
        if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
            name.find(':') != std::string::npos) {
            return;
        }
        for (auto& header : m_headers) {
            if (asciiIEquals(header.first, name)) {
                header.second = value;
                return;
            }
        }
        m_headers.emplace_back(name, value);
    }

    void SetStopToken(std::stop_token stop) override { m_stop = std::move(stop); }

    void Send(const Bytes& body) override { perform(std::string(body.begin(), body.end())); }
    void Send(const std::string& body) override { perform(body); }

    Bytes ResponseBody() const override { return m_body; }
    std::string GetAllResponseHeaders() const override {
        return m_status == 0 ? std::string() : m_headerBlock;
    }
    long Status() const override { return m_status; }

  private:
    void clearResponse() {
        m_body.clear();
        m_headerBlock.clear();
        m_status = 0;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlHttpRequest*>(self);
        const size_t n = size * count;
        if (r->m_body.size() + n > kMaxResponseBodyBytes)
            return 0; // aborts: too large
        if (r->m_body.empty()) {
            curl_off_t expected = -1;
            curl_easy_getinfo(r->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            if (expected > curl_off_t(kMaxResponseBodyBytes))
                return 0;
            if (expected > 0)
                r->m_body.reserve(size_t(expected));
        }
        r->m_body.insert(r->m_body.end(), data, data + n);
        if (r->m_transfer)
            r->m_transfer->touch();
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlHttpRequest*>(self);
        const size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response begins (redirect, 100 Continue, proxy tunnel): keep only the last.
            r->m_headerBlock.clear();
        } else if (!line.empty()) {
            r->m_headerBlock += line;
            r->m_headerBlock += "\r\n";
        }
        if (r->m_transfer)
            r->m_transfer->touch();
        return n;
    }

    void perform(std::string body) {
        clearResponse();
        if (!m_opened)
            return;
        curl_easy_reset(m_easy);
        applyCommonOptions(m_easy);
        curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());

        const bool isHead = m_method == "HEAD";
        const bool isGet = m_method == "GET";
        const bool isPost = m_method == "POST";
        const bool sendsBody = !body.empty() || isPost || m_method == "PUT" || m_method == "PATCH";
        if (isHead) {
            curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        } else if (sendsBody) {
            curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            if (!isPost)
                curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_method.c_str());
        } else if (isGet) {
            curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_method.c_str());
        }

        CurlSlist headers;
        CurlSlist proxyHeaders;
        bool haveContentType = false;
        bool haveAccept = false;
        for (const auto& [name, value] : m_headers) {
            // "Name;" is curl's way of sending a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            // Proxy credentials are for the proxy alone: they go with a plain request to
            // the proxy and with the CONNECT of a tunnel, never inside the tunnel to the
            // server, and nowhere when there is no proxy.
            if (asciiIEquals(name, "Proxy-Authorization")) {
                proxyHeaders.append(line);
                continue;
            }
            headers.append(line);
            if (asciiIEquals(name, "Content-Type"))
                haveContentType = true;
            if (asciiIEquals(name, "Accept"))
                haveAccept = true;
        }
        // Only the headers set here go out, beside Host and the body's length: none of
        // curl's own defaults ("Name:" removes one).
        if (!haveContentType)
            headers.append("Content-Type:");
        if (!haveAccept)
            headers.append("Accept:");
        headers.append("Expect:");
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(m_easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
        curl_easy_setopt(m_easy, CURLOPT_PROXYHEADER, proxyHeaders.list);

        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);

        const long peerFlags = kSslIgnoreUnknownCa | kSslIgnoreWrongUsage | kSslIgnoreCertDateInvalid;
        const bool acceptPeer = (m_sslIgnoreFlags & peerFlags) == peerFlags;
        const bool acceptName = (m_sslIgnoreFlags & kSslIgnoreCertCnInvalid) != 0;
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, acceptPeer ? 0L : 1L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, acceptName ? 0L : 2L);

        if (!m_proxy.empty()) {
            curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxy.c_str());
            if (!m_proxyUser.empty()) {
                curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, m_proxyUser.c_str());
                curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, m_proxyPassword.c_str());
                curl_easy_setopt(m_easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            }
        }
        if (!m_serverUser.empty()) {
            curl_easy_setopt(m_easy, CURLOPT_USERNAME, m_serverUser.c_str());
            curl_easy_setopt(m_easy, CURLOPT_PASSWORD, m_serverPassword.c_str());
            curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }

        // curl's connect timeout spans name lookup, connect and TLS together; it backs
        // the separate limits of the watchdog (0 means curl's default).
        long connectLimit = 0;
        if (m_connectMs > 0)
            connectLimit = long(m_connectMs) + std::max(0, m_resolveMs);
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);

        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::onWrite);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlHttpRequest::onHeader);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, errorText);

        Transfer transfer(m_easy, PhaseLimits{m_resolveMs, m_connectMs, m_sendMs, m_receiveMs}, m_stop);
        m_transfer = &transfer;
        const CURLcode result = transfer.run();
        m_transfer = nullptr;
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, nullptr);

        long status = 0;
        if (result == CURLE_OK)
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status == 0) {
            logFailure(m_method + " " + withoutQuery(m_url), result, errorText, m_stop);
            // A failed exchange reads back as nothing at all.
            clearResponse();
            return;
        }
        m_status = status;
    }

    CURL* m_easy;
    Transfer* m_transfer = nullptr; // valid only during perform()
    std::stop_token m_stop;

    int m_resolveMs = 0;
    int m_connectMs = 60000;
    int m_sendMs = 30000;
    int m_receiveMs = 30000;
    std::string m_proxy;
    std::string m_method = "GET";
    std::string m_url;
    bool m_opened = false;
    bool m_followRedirects = true;
    long m_sslIgnoreFlags = 0;
    std::string m_proxyUser, m_proxyPassword, m_serverUser, m_serverPassword;
    std::vector<std::pair<std::string, std::string>> m_headers; // in the order first set

    Bytes m_body;
    std::string m_headerBlock;
    long m_status = 0;
};

struct FileSink {
    int fd;
    Transfer* transfer = nullptr;
    bool failed = false;
    int error = 0; // errno of the failed write

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<FileSink*>(self);
        const size_t n = size * count;
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(sink->fd, data + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                sink->error = errno;
                sink->failed = true;
                return 0;
            }
            done += size_t(w);
        }
        if (sink->transfer)
            sink->transfer->touch();
        return n;
    }

    static size_t onHeader(char*, size_t size, size_t count, void* self) {
        auto* sink = static_cast<FileSink*>(self);
        if (sink->transfer)
            sink->transfer->touch();
        return size * count;
    }
};

} // namespace

std::shared_ptr<HttpRequest> CreateHttpRequest() {
    ensureCurlGlobalInit();
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    return std::make_shared<CurlHttpRequest>(easy);
}

bool DownloadUrlToFile(const std::string& url, const std::string& target,
                       std::chrono::milliseconds idleTimeout, std::stop_token stop) {
    ensureCurlGlobalInit();
    if (stop.stop_requested())
        return false;
    const std::filesystem::path targetPath(target);
    // Written beside the target and renamed over it only once the transfer is complete.
    AtomicFile temp(targetPath);
    if (!temp.Valid()) {
        BRAMBELL_LOG_WARNING(log::kLogHttp)
            << "download to " << target << ": no temporary file beside it: " << temp.Error().message();
        return false;
    }

    CURL* easy = curl_easy_init();
    if (!easy)
        return false;
    applyCommonOptions(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    const long limit = long(std::max<long long>(1, idleTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit);

    FileSink sink{temp.Fd()};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FileSink::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FileSink::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

    Transfer transfer(easy, PhaseLimits{int(limit), int(limit), int(limit), int(limit)}, stop);
    sink.transfer = &transfer;
    const CURLcode result = transfer.run();
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);

    if (sink.failed) {
        BRAMBELL_LOG_WARNING(log::kLogHttp)
            << "download to " << target << ": write failed: " << std::strerror(sink.error);
        return false;
    }
    if (result != CURLE_OK) {
        logFailure("download of " + withoutQuery(url), result, errorText, stop);
        return false;
    }
    if (status < 200 || status > 299) {
        BRAMBELL_LOG_WARNING(log::kLogHttp) << "download of " << withoutQuery(url) << ": status " << status;
        return false;
    }
    if (!temp.Commit()) {
        BRAMBELL_LOG_WARNING(log::kLogHttp) << "download to " << target << ": " << temp.Error().message();
        return false;
    }
    return true;
}

} // namespace brambell
