#include "demo_server.h"

#include "bounded_server.h"
#include "media_file.h"
#include "request_path.h"
#include "song_json.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <limits>
#include <mutex>

namespace brambell::demo {
namespace {

// A decimal number; one beyond the int range counts as the nearest int (page
// 99999999999 lies past every page, not on the first), anything else not a number
// gives `fallback`.
int toInt(const std::string& s, int fallback) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ptr != s.data() + s.size())
        return fallback;
    if (ec == std::errc::result_out_of_range)
        return s.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return ec == std::errc() ? v : fallback;
}

// "http://host:port" of the service as configured. The request's Host header
// is the client's to choose, and would end up in every handed-out address.
std::string originOf(const DemoServiceConfig& config, int port) {
    const bool v6 = config.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + config.host + "]" : config.host) + ":" + std::to_string(port);
}

// Quality codes "" and "1" are the MP3 qualities; every other code gets the
// lossless file.
std::string mediaFileFor(const DemoSong& song, const std::string& quality) {
    return song.mediaBase + ((quality.empty() || quality == "1") ? ".mp3" : ".flac");
}

// One range (first, last; -1 where the header left one out) that overlaps a file
// of `size` bytes.
bool rangeSatisfiable(const httplib::Range& r, long long size) {
    if (size <= 0)
        return false;
    if (r.first < 0)
        return r.second > 0; // the last N bytes; N = 0 asks for nothing
    return r.first < size && (r.second < 0 || r.second >= r.first);
}

void logLine(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "brambell-demo-service: %s\n", line.c_str());
}

} // namespace

struct DemoServer::Impl {
    explicit Impl(DemoServiceConfig c)
        : config(std::move(c)),
          server(ConnectionLimits{}, config.verbose ? BoundedServer::RefusalLog(logLine) : nullptr) {}

    DemoServiceConfig config;
    DemoCatalogue catalogue;
    BoundedServer server;
    int port = -1;

    void refused(const httplib::Request& req, const std::string& why) const {
        if (!config.verbose)
            return;
        std::string path; // decoded: a %00 or a line break in it must not garble the log
        for (const char c : req.path) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte != 0x7f) {
                path += c;
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
                path += escaped;
            }
        }
        logLine("refused " + req.remote_addr + " " + req.method + " " + path + ": " + why);
    }

    void search(const httplib::Request& req, httplib::Response& res, const std::string& platform) {
        const std::string name = req.get_param_value("name");
        int page = std::max(1, toInt(req.get_param_value("page"), 1));
        int limit = toInt(req.get_param_value("limit"), 20);
        limit = std::clamp(limit, 1, 100);
        const auto found = catalogue.search(name);
        std::vector<const DemoSong*> slice;
        const size_t from = static_cast<size_t>(page - 1) * static_cast<size_t>(limit);
        for (size_t i = from; i < found.size() && slice.size() < static_cast<size_t>(limit); ++i)
            slice.push_back(found[i]);
        res.set_content(
            SearchAnswerJson(platform, slice, static_cast<int>(found.size()), originOf(config, port)),
            "application/json; charset=utf-8");
    }

    void playAddress(const httplib::Request& req, httplib::Response& res, const DemoSong* song) {
        if (!song) {
            res.status = 404;
            return;
        }
        // The whole body is the address: no newline, no JSON.
        res.set_content(originOf(config, port) + "/media/" + mediaFileFor(*song, req.get_param_value("qn")),
                        "text/plain; charset=utf-8");
    }

    void api(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("shykey") || req.get_param_value("shykey") != config.key) {
            res.status = 403;
            res.set_content("", "text/plain");
            return;
        }
        const std::string type = req.get_param_value("type");
        if (type == "kw" || type == "kg" || type == "qq" || type == "wyy")
            return search(req, res, type);
        if (type == "kw_url" || type == "wyy_url")
            return playAddress(req, res, catalogue.byId(toInt(req.get_param_value("id"), -1)));
        if (type == "kg_url")
            return playAddress(req, res, catalogue.byKugouHash(req.get_param_value("hash")));
        if (type == "qq_url")
            return playAddress(req, res, catalogue.byQqMid(req.get_param_value("mid")));
        if (type == "lrc") {
            const DemoSong* song = catalogue.byId(toInt(req.get_param_value("id"), -1));
            if (!song) {
                res.status = 404;
                return;
            }
            res.set_content("{\"code\":200,\"lrc\":\"" + catalogue.lyrics(*song) + "\"}",
                            "application/json; charset=utf-8");
            return;
        }
        res.status = 400;
    }

    void media(const httplib::Request& req, httplib::Response& res, std::string_view name) {
        const MediaFile file(config.mediaDir, name);
        if (name.empty() || !file) {
            refused(req, name.empty() ? "no file name" : file.error());
            res.status = 404;
            return;
        }
        // httplib cuts a single range out of the body; a list of ranges it would
        // answer with a multipart body built in memory, one copy per entry (a
        // 7 KB "bytes=0-,0-,..." costs gigabytes). Players ask for one range at a
        // time, so a list, or a range wholly outside the file, is refused with the
        // file's size.
        if (!req.ranges.empty() &&
            !(req.ranges.size() == 1 && rangeSatisfiable(req.ranges.front(), file.size()))) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(file.size()));
            return;
        }
        res.set_content(file.readAll(), file.contentType().c_str());
    }

    // Every GET and HEAD comes here first, its path resolved, so that every
    // spelling of a path gets the answer of its plain form.
    httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string path = NormalisePath(req.path);
        if (path == "/api" || path == "/api/") {
            api(req, res);
        } else if (path.starts_with("/media/")) {
            media(req, res, MediaNameOf(path));
        } else {
            return httplib::Server::HandlerResponse::Unhandled; // no such route: 404
        }
        // The same holds for a list of ranges on an answer of the service.
        if (req.ranges.size() > 1 && (res.status == -1 || res.status == 200)) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(res.body.size()));
            res.body.clear();
        }
        return httplib::Server::HandlerResponse::Handled;
    }
};

DemoServer::DemoServer(DemoServiceConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {
    m_impl->server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return m_impl->route(req, res); });
    // httplib sends a range's body cut at the file's end but names the asked
    // last byte in Content-Range ("bytes 0-999999999/481023"): name the real one.
    m_impl->server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status != 206)
            return;
        const std::string range = res.get_header_value("Content-Range");
        long long first = 0, last = 0, size = 0;
        if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &last, &size) != 3 || last < size)
            return;
        res.headers.erase("Content-Range"); // set_header adds a second one
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(size - 1) +
                                            "/" + std::to_string(size));
    });
}

DemoServer::~DemoServer() {
    stop();
}

int DemoServer::bind() {
    auto& s = m_impl->server;
    m_impl->port =
        m_impl->config.port == 0
            ? s.bind_to_any_port(m_impl->config.host)
            : (s.bind_to_port(m_impl->config.host, m_impl->config.port) ? m_impl->config.port : -1);
    if (m_impl->port > 0)
        s.widenBacklog();
    return m_impl->port;
}

void DemoServer::run() {
    m_impl->server.listen_after_bind();
}
void DemoServer::stop() {
    m_impl->server.stopListening();
}
const DemoCatalogue& DemoServer::catalogue() const {
    return m_impl->catalogue;
}

} // namespace brambell::demo
