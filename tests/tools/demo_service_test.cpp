// The demo search service run as the real executable: paths in every spelling,
// what its media folder may serve, the addresses it hands out, the requests it
// refuses before reading them, and a clean stop.
// (Under the ThreadSanitizer build a race on the stop flag between the signal
// handler, main and the watcher thread shows as exit status 66.)

#include "support/loopback_client.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brambell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExe = "brambell-demo-service";

std::string Get(const std::string& target, const std::string& extraHeaders = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

// A folder of its own for one test, removed at its end.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("brambell-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

TEST(DemoService, StopsCleanlyOnSigterm) {
    test::Child child = test::Spawn(test::BinDir() / kExe, {"--port", "0", "--key", "k"}, true);
    ASSERT_GT(child.pid, 0);
    // Listening once it has printed its address.
    EXPECT_NE(child.readLine().find("listening on http://"), std::string::npos);
    const int status = child.stop();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// "./", "//", "%2e/" and "x/../" in a path reach what the plain path reaches,
// a list of ranges included: it is refused, never answered with copies.
TEST(DemoService, EverySpellingOfAPathGetsThePlainAnswer) {
    test::RunningService service(kExe, {"--port", "0", "--key", "k"});
    ASSERT_GT(service.port, 0);
    const std::string search = "api/?type=kw&name=%E7%9A%84&shykey=k";
    const std::string media = "media/tone_a.mp3";
    struct Case {
        std::string plain;
        std::string headers;
    };
    std::string manyRanges = "Range: bytes=0-";
    for (int i = 0; i < 2000; ++i)
        manyRanges += ",0-";
    manyRanges += "\r\n";
    const Case cases[] = {
        {search, ""},        {media, ""},          {media, "Range: bytes=0-99\r\n"},
        {media, manyRanges}, {search, manyRanges},
    };
    for (const Case& c : cases) {
        const test::RawAnswer plain = test::Exchange(service.port, Get("/" + c.plain, c.headers));
        ASSERT_NE(plain.status, 0) << c.plain;
        const auto slash = c.plain.find('/');
        const std::string first = c.plain.substr(0, slash), rest = c.plain.substr(slash + 1);
        for (const std::string& spelling :
             {"/./" + c.plain, "//" + c.plain, "/%2e/" + c.plain, "/" + first + "/./" + rest,
              "/" + first + "//" + rest, "/" + first + "/%2E/" + rest, "/" + first + "/x/../" + rest,
              "/x/%2e%2e/" + c.plain}) {
            SCOPED_TRACE(spelling + " with " + c.headers.substr(0, 30));
            const test::RawAnswer other = test::Exchange(service.port, Get(spelling, c.headers));
            EXPECT_EQ(other.status, plain.status);
            EXPECT_EQ(test::HeaderOf(other.head, "Content-Range"),
                      test::HeaderOf(plain.head, "Content-Range"));
            EXPECT_TRUE(other.body == plain.body)
                << "bodies of " << other.body.size() << " and " << plain.body.size() << " bytes";
        }
    }
    // What those plain answers are.
    EXPECT_EQ(test::Exchange(service.port, Get("/" + media)).status, 200);
    const test::RawAnswer refused = test::Exchange(service.port, Get("/" + media, manyRanges));
    EXPECT_EQ(refused.status, 416);
    EXPECT_TRUE(refused.body.empty());
    EXPECT_EQ(test::Exchange(service.port, Get("/" + search, manyRanges)).status, 416);
}

// Only files whose real path lies in the media folder are served, by a name
// free of control bytes.
TEST(DemoService, MediaFolderServesOnlyItsOwnFiles) {
    TempFolder media("media"), outside("outside");
    std::ofstream(media.path / "song.mp3") << "ID3 inside";
    std::ofstream(media.path / "song.flac") << "fLaC inside";
    std::ofstream(outside.path / "secret.txt") << "outside the media folder";
    fs::create_symlink(outside.path / "secret.txt", media.path / "escape.mp3");
    fs::create_directory_symlink(outside.path, media.path / "out");
    fs::create_symlink("song.mp3", media.path / "alias.mp3"); // a link that stays inside
    fs::create_directory(media.path / "sub");

    test::RunningService service(kExe, {"--port", "0", "--key", "k", "--media", media.path.string()});
    ASSERT_GT(service.port, 0);
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"/media/song.mp3", 200, "ID3 inside", "audio/mp3"},
        {"/media/song.flac", 200, "fLaC inside", "audio/flac"},
        {"/media/alias.mp3", 200, "ID3 inside", "audio/mp3"},
        {"/media/escape.mp3", 404, "", ""},
        {"/media/out/secret.txt", 404, "", ""},
        {"/media/out%2fsecret.txt", 404, "", ""},
        {"/media/sub", 404, "", ""},
        {"/media/song.mp3%00.html", 404, "", ""},
        {"/media/song.flac%00", 404, "", ""},
        {"/media/song.mp3%0a", 404, "", ""},
        {"/media/..%2f" + outside.path.filename().string() + "%2fsecret.txt", 404, "", ""},
        {"/media/", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const test::RawAnswer answer = test::Exchange(service.port, Get(c.path));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        if (!c.type.empty()) {
            EXPECT_EQ(test::HeaderOf(answer.head, "Content-Type"), c.type);
        }
        // The range check meets the same rule as the answer.
        EXPECT_EQ(test::Exchange(service.port, Get(c.path, "Range: bytes=0-1,3-4\r\n")).status,
                  c.status == 200 ? 416 : 404);
    }
}

// Play, lyric and picture addresses name the service as it was started, whatever
// the request says its host is.
TEST(DemoService, AddressesComeFromTheConfiguredHostNotTheRequest) {
    test::RunningService service(kExe, {"--port", "0", "--key", "k", "--host", "127.0.0.1"});
    ASSERT_GT(service.port, 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(service.port) + "/";
    for (const std::string host : {"evil.example:81", "a\"b<script>", ""}) {
        SCOPED_TRACE(host);
        const std::string hostLine = host.empty() ? "" : "Host: " + host + "\r\n";
        auto ask = [&](const std::string& target) {
            return test::Exchange(service.port,
                                  "GET " + target + " HTTP/1.1\r\n" + hostLine + "Connection: close\r\n\r\n");
        };
        const test::RawAnswer search = ask("/api/?type=kw&name=%E7%9A%84&shykey=k");
        ASSERT_EQ(search.status, 200);
        EXPECT_NE(search.body.find("\"url_lrc\":\"" + origin + "api/?type=lrc"), std::string::npos)
            << search.body;
        EXPECT_NE(search.body.find("\"url\":\"" + origin + "api/?type=kw_url"), std::string::npos);
        if (!host.empty()) {
            EXPECT_EQ(search.body.find(host), std::string::npos) << "the Host header is in the answer";
        }
        const test::RawAnswer play = ask("/api/?type=kw_url&id=100001&qn=1&shykey=k");
        ASSERT_EQ(play.status, 200);
        EXPECT_EQ(play.body, origin + "media/tone_e.mp3");
    }
}

// Requests refused from their header block alone, before any body is read.
TEST(DemoService, RefusesBodiesAndHeaderBlocksItWillNotRead) {
    test::RunningService service(kExe, {"--port", "0", "--key", "k"});
    ASSERT_GT(service.port, 0);
    const std::string longHeader = "X-Filler: " + std::string(40 * 1024, 'a') + "\r\n";
    struct Case {
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"POST /api/ HTTP/1.1\r\nContent-Length: 629145600\r\n\r\n", 413},
        {"GET /api/ HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413},
        {"POST /api/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"POST /api/ HTTP/1.1\r\n\r\n", 411},
        {"GET /api/ HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400},
        {"GET /api/ HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"GET /api/?shykey=k&type=kw&name=x HTTP/1.1\r\n" + longHeader + "\r\n", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        // No body follows: the answer must come from the header block alone.
        const test::RawAnswer answer = test::Exchange(service.port, c.request, std::chrono::seconds(5));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_LT(answer.seconds, 3.0);
    }
    // A small body on a GET is read past, and ends the connection with its answer.
    const int fd = test::ConnectLoopback(service.port);
    ASSERT_TRUE(test::SendAll(fd, "GET /api/?shykey=k&type=kw&name=x HTTP/1.1\r\nContent-Length: 14\r\n\r\n"
                                  "GET / HTTP/1.1"));
    EXPECT_EQ(test::ReadAnswer(fd, std::chrono::seconds(5)).status, 200);
    EXPECT_EQ(test::ReadAnswer(fd, std::chrono::seconds(5)).status, 0) << "the body was taken for a request";
    ::close(fd);
}

} // namespace
} // namespace brambell
