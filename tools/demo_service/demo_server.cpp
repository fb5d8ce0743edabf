#include "demo_server.h"

#include "song_json.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace brambell::demo {
namespace {

// A decimal number; one beyond the int range counts as the nearest int (page
// 99999999999 lies past every page, not on the first), anything else not a number
// gives `fallback`.
int toInt(const std::string& s, int fallback) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ptr != s.data() + s.size()) return fallback;
    if (ec == std::errc::result_out_of_range)
        return s.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return ec == std::errc() ? v : fallback;
}

// "http://host:port" as the client addressed us, so handed-out addresses work
// through whatever name the client used.
std::string originOf(const httplib::Request& req, const DemoServiceConfig& config, int port) {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = config.host + ":" + std::to_string(port);
    return "http://" + host;
}

// Quality codes "" and "1" are the MP3 qualities; every other code gets the
// lossless file.
std::string mediaFileFor(const DemoSong& song, const std::string& quality) {
    return song.mediaBase + ((quality.empty() || quality == "1") ? ".mp3" : ".flac");
}

// The size of a media file named by a request path under "/media/", or -1 when the
// path names no plain file directly inside the folder (the mount point then answers
// it, with a 404).
long long mediaFileSize(const std::filesystem::path& mediaDir, const std::string& path) {
    const std::string name = path.substr(std::string("/media/").size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return -1;
    std::error_code ec;
    const auto file = mediaDir / name;
    if (!std::filesystem::is_regular_file(file, ec)) return -1;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// One range (first, last; -1 where the header left one out) that overlaps a file
// of `size` bytes.
bool rangeSatisfiable(const httplib::Range& r, long long size) {
    if (size <= 0) return false;
    if (r.first < 0) return r.second > 0; // the last N bytes; N = 0 asks for nothing
    return r.first < size && (r.second < 0 || r.second >= r.first);
}

} // namespace

struct DemoServer::Impl {
    DemoServiceConfig config;
    DemoCatalogue catalogue;
    httplib::Server server;
    int port = -1;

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
        res.set_content(SearchAnswerJson(platform, slice, static_cast<int>(found.size()), originOf(req, config, port)),
                        "application/json; charset=utf-8");
    }

    void playAddress(const httplib::Request& req, httplib::Response& res, const DemoSong* song) {
        if (!song) {
            res.status = 404;
            return;
        }
        // The whole body is the address: no newline, no JSON.
        res.set_content(originOf(req, config, port) + "/media/" + mediaFileFor(*song, req.get_param_value("qn")),
                        "text/plain; charset=utf-8");
    }

    void api(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("shykey") || req.get_param_value("shykey") != config.key) {
            res.status = 403;
            res.set_content("", "text/plain");
            return;
        }
        const std::string type = req.get_param_value("type");
        if (type == "kw" || type == "kg" || type == "qq" || type == "wyy") return search(req, res, type);
        if (type == "kw_url" || type == "wyy_url") return playAddress(req, res, catalogue.byId(toInt(req.get_param_value("id"), -1)));
        if (type == "kg_url") return playAddress(req, res, catalogue.byKugouHash(req.get_param_value("hash")));
        if (type == "qq_url") return playAddress(req, res, catalogue.byQqMid(req.get_param_value("mid")));
        if (type == "lrc") {
            const DemoSong* song = catalogue.byId(toInt(req.get_param_value("id"), -1));
            if (!song) {
                res.status = 404;
                return;
            }
            res.set_content("{\"code\":200,\"lrc\":\"" + catalogue.lyrics(*song) + "\"}", "application/json; charset=utf-8");
            return;
        }
        res.status = 400;
    }
};

DemoServer::DemoServer(DemoServiceConfig config) : m_impl(std::make_unique<Impl>()) {
    m_impl->config = std::move(config);
    m_impl->server.Get("/api/", [this](const httplib::Request& req, httplib::Response& res) { m_impl->api(req, res); });
    m_impl->server.Get("/api", [this](const httplib::Request& req, httplib::Response& res) { m_impl->api(req, res); });
    if (!m_impl->config.mediaDir.empty()) {
        m_impl->server.set_file_extension_and_mimetype_mapping("flac", "audio/flac");
        m_impl->server.set_mount_point("/media", m_impl->config.mediaDir.string());
        // The mount point's own Range handling (cpp-httplib 0.11) answers a list of
        // ranges with a multipart body built in memory, one copy per entry: a 7 KB
        // "bytes=0-,0-,..." header costs gigabytes. Players ask for one range at a
        // time, so a list, or a range wholly outside the file, is refused here with
        // the file's size, before the mount point sees it.
        m_impl->server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.ranges.empty() || req.path.rfind("/media/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
            const long long size = mediaFileSize(m_impl->config.mediaDir, req.path);
            if (size < 0) return httplib::Server::HandlerResponse::Unhandled;
            if (req.ranges.size() == 1 && rangeSatisfiable(req.ranges.front(), size))
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return httplib::Server::HandlerResponse::Handled;
        });
        // The mount point sends the body cut at the file's end but names the asked
        // last byte in Content-Range ("bytes 0-999999999/481023"): name the real one.
        m_impl->server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (res.status != 206 || req.path.rfind("/media/", 0) != 0) return;
            const std::string range = res.get_header_value("Content-Range");
            long long first = 0, last = 0, size = 0;
            if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &last, &size) != 3 || last < size) return;
            res.headers.erase("Content-Range"); // set_header adds a second one
            res.set_header("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
        });
    }
}

DemoServer::~DemoServer() { stop(); }

int DemoServer::bind() {
    auto& s = m_impl->server;
    m_impl->port = m_impl->config.port == 0 ? s.bind_to_any_port(m_impl->config.host)
                                            : (s.bind_to_port(m_impl->config.host, m_impl->config.port) ? m_impl->config.port : -1);
    return m_impl->port;
}

void DemoServer::run() { m_impl->server.listen_after_bind(); }
void DemoServer::stop() { m_impl->server.stop(); }
const DemoCatalogue& DemoServer::catalogue() const { return m_impl->catalogue; }

} // namespace brambell::demo
