// DownloadToFile against local servers, into a temporary folder.

#include "runtime/http_request.h"
#include "support/trickling_server.h"
#include "web/download_to_file.h"
#include "web/local_servers.h"
#include "web/url_escape.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace brambell {
namespace {

using test::TempDir;
using Files = std::map<std::string, std::string>; // name on disk (UTF-8) -> content

// Each test gets a fresh temporary folder and a local server. m_requests counts only hits on
// /song.mp3, so a test can tell whether a download reached that handler at all.
class DownloadToFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server.server().Get("/song.mp3", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            res.set_content("new content", "audio/mpeg");
        });
        m_server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Answers with a redirect to a file: address, which the tests below expect to fail with no
        // file written.
        m_server.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        // Answers with the names in the folder while the download is under way.
        m_server.server().Get("/folder", [this](const httplib::Request&, httplib::Response& res) {
            std::string names;
            for (const auto& name : m_dir.names())
                names += name + "\n";
            res.set_content(names, "text/plain");
        });
        m_server.start();
    }

    void place(const Files& files) {
        for (const auto& [name, content] : files) {
            // "<dir>" as content makes a directory of that name instead of a file.
            if (content == "<dir>") {
                std::filesystem::create_directory(m_dir.path() / name);
            } else {
                test::writeFile(m_dir.file(name), content);
            }
        }
    }

    // Lists every entry, so a leftover temporary file or an unexpected copy makes the comparison
    // with the expected folder fail.
    Files onDisk() const {
        Files files;
        for (const auto& name : m_dir.names()) {
            const auto full = m_dir.path() / name;
            files[name] = std::filesystem::is_directory(full) ? "<dir>" : test::readFile(full);
        }
        return files;
    }

    // A GBK path in the folder for a UTF-8 file name.
    Text pathOf(const std::string& name) const { return Utf8ToText(m_dir.file(name)); }

    TempDir m_dir;
    test::LocalServer m_server;
    // This is atomic because the handler increments it on a server thread while the test reads it.
    std::atomic<int> m_requests{0};
};

// The cases show the policies. 0 replaces the file, and 1 writes to the first free "name(n)"
// before the extension. 2 or any other value keeps an existing file without making a request. With
// no file present, both the default and 2 download, and a directory at the target is never
// replaced.
TEST_F(DownloadToFileTest, ExistingFilePolicies) {
    const std::string all99 = "<99>";
    struct Case {
        const char* name;
        Files before;
        std::string target;
        std::optional<int> policy;
        bool result;
        Files after;
        int requests;
    };
    const Case cases[] = {
        {"no file, default policy", {}, "d.mp3", {}, true, {{"d.mp3", "new content"}}, 1},
        {"no file, keep policy", {}, "d.mp3", 2, true, {{"d.mp3", "new content"}}, 1},
        {"replaced", {{"d.mp3", "old"}}, "d.mp3", 0, true, {{"d.mp3", "new content"}}, 1},
        {"numbered after the free ones",
         {{"d.mp3", "old"}, {"d(1).mp3", "old1"}},
         "d.mp3",
         1,
         true,
         {{"d.mp3", "old"}, {"d(1).mp3", "old1"}, {"d(2).mp3", "new content"}},
         1},
        {"number at the end without extension",
         {{"x", "old"}},
         "x",
         1,
         true,
         {{"x", "old"}, {"x(1)", "new content"}},
         1},
        {"Chinese name numbered",
         {{"晴天.mp3", "old"}},
         "晴天.mp3",
         1,
         true,
         {{"晴天.mp3", "old"}, {"晴天(1).mp3", "new content"}},
         1},
        // The extension's length counts characters, so the name is not cut inside one.
        {"non-ASCII extension numbered",
         {{"a.歌曲", "old"}},
         "a.歌曲",
         1,
         true,
         {{"a.歌曲", "old"}, {"a(1).歌曲", "new content"}},
         1},
        {"longest name the folder takes",
         {},
         std::string(255, 'n'),
         {},
         true,
         {{std::string(255, 'n'), "new content"}},
         1},
        {"kept without a request", {{"d.mp3", "old"}}, "d.mp3", 2, true, {{"d.mp3", "old"}}, 0},
        {"kept, any other policy", {{"d.mp3", "old"}}, "d.mp3", -3, true, {{"d.mp3", "old"}}, 0},
        {"a directory is not replaced", {{"d.mp3", "<dir>"}}, "d.mp3", 0, false, {{"d.mp3", "<dir>"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.before);
        // m_requests keeps counting across cases, so each case checks only its own difference.
        const int requestsBefore = m_requests;
        EXPECT_EQ(DownloadToFile(Utf8ToText(m_server.url("/song.mp3")), pathOf(c.target), c.policy),
                  c.result);
        EXPECT_EQ(onDisk(), c.after);
        EXPECT_EQ(m_requests - requestsBefore, c.requests);
        // Empties the folder so the next case starts from exactly its own before state.
        for (const auto& [name, content] : onDisk())
            std::filesystem::remove_all(m_dir.path() / name);
    }
}

TEST_F(DownloadToFileTest, ReadOnlyFileIsNotReplaced) {
    place({{"d.mp3", "old"}});
    ::chmod(m_dir.file("d.mp3").c_str(), 0444);
    // With the default policy a read-only file is left alone, and the call fails before any
    // request is made.
    EXPECT_FALSE(DownloadToFile(Utf8ToText(m_server.url("/song.mp3")), pathOf("d.mp3")));
    EXPECT_EQ(onDisk(), (Files{{"d.mp3", "old"}}));
    EXPECT_EQ(m_requests, 0);
}

TEST_F(DownloadToFileTest, AllNinetyNineVariantsTakenOverwritesTheLast) {
    Files before{{"s.mp3", "old"}};
    for (int i = 1; i <= 99; ++i)
        before["s(" + std::to_string(i) + ").mp3"] = "old" + std::to_string(i);
    place(before);
    // With policy 1 and s(1) to s(99) all taken, the download overwrites s(99).mp3 and leaves
    // every other file untouched.
    EXPECT_TRUE(DownloadToFile(Utf8ToText(m_server.url("/song.mp3")), pathOf("s.mp3"), 1));
    Files expected = before;
    expected["s(99).mp3"] = "new content";
    EXPECT_EQ(onDisk(), expected);
}

// Folders on vfat, exFAT or NTFS refuse a name that is not valid UTF-8, so the
// temporary file's shortened name must not end inside a character.
TEST_F(DownloadToFileTest, TemporaryNameOfALongChineseNameIsValidUtf8) {
    std::string name;
    for (int i = 0; i < 30; ++i)
        name += "晴";
    // Thirty three-byte characters plus ".mp3" make a 94-byte name.
    name += ".mp3";
    // /folder answers with the folder listing taken while the download runs, so the saved file
    // records the temporary name beside the target.
    ASSERT_TRUE(DownloadToFile(Utf8ToText(m_server.url("/folder")), pathOf(name)));
    const std::string listing = test::readFile(m_dir.file(name));
    ASSERT_NE(listing.find(".part\n"), std::string::npos) << listing;
    std::size_t from = 0;
    for (std::size_t end; (end = listing.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string entry = listing.substr(from, end - from);
        // Converting to Text and back must return the same bytes; that round trip is how this test
        // judges a name to be valid UTF-8.
        EXPECT_EQ(TextToUtf8(Utf8ToText(entry)), entry) << "not valid UTF-8";
    }
}

TEST_F(DownloadToFileTest, AddressWithoutSchemeIsFetchedOverHttp) {
    const Text address = "127.0.0.1:" + std::to_string(m_server.port()) + "/song.mp3";
    EXPECT_TRUE(DownloadToFile(address, pathOf("d.mp3")));
    EXPECT_EQ(onDisk(), (Files{{"d.mp3", "new content"}}));
}

TEST_F(DownloadToFileTest, FailedTransfersLeaveNoFileAndKeepTheEarlierOne) {
    // Promises 1000 body bytes but sends 500 and closes, so the transfer ends short.
    test::RawHttpServer cutOff(test::RawHttpServer::Behaviour{
        .response = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'p')});
    // A free port with nothing listening, so the connection is refused.
    const std::string refused = test::localUrl(test::freePort(), "/song.mp3");
    const std::pair<const char*, std::string> cases[] = {
        {"cut off mid-body", cutOff.url("/song.mp3")},
        {"404", m_server.url("/missing")},
        {"refused port", refused},
        {"file address", "file:///etc/hostname"},
        {"ftp address", "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/song.mp3"},
        {"redirect to a file address", m_server.url("/to-file")},
    };
    for (const auto& [name, address] : cases) {
        SCOPED_TRACE(name);
        // Each address is tried twice. The first try goes to a new name, where nothing may be left
        // behind. The second goes over an existing file with policy 0, and the earlier content
        // must survive.
        EXPECT_FALSE(DownloadToFile(Utf8ToText(address), pathOf("fresh.mp3")));
        place({{"d.mp3", "earlier"}});
        EXPECT_FALSE(DownloadToFile(Utf8ToText(address), pathOf("d.mp3"), 0));
        EXPECT_EQ(onDisk(), (Files{{"d.mp3", "earlier"}}));
        std::filesystem::remove(m_dir.path() / "d.mp3");
    }
    // Not even the ftp address, which names this server's own port, may produce a request on the
    // /song.mp3 handler.
    EXPECT_EQ(m_requests, 0);
}

TEST_F(DownloadToFileTest, SlowButLiveTransferOutlastsTheIdleLimit) {
    test::TricklingServer slow(std::chrono::milliseconds(500), 6);
    // DownloadUrlToFile takes the UTF-8 path and a one-second idle limit. The test expects the
    // slow transfer to finish with all six bytes instead of ending at that limit.
    EXPECT_TRUE(DownloadUrlToFile(slow.url(), m_dir.file("slow.mp3"), std::chrono::seconds(1)));
    EXPECT_EQ(onDisk(), (Files{{"slow.mp3", "xxxxxx"}}));
}

TEST_F(DownloadToFileTest, StopAbortsTheTransferAndLeavesNoFile) {
    using namespace std::chrono;
    test::TricklingServer trickling(milliseconds(20), 100000);
    place({{"d.mp3", "earlier"}});
    // Stopping is tried once for a new target and once over an existing file.
    for (const char* name : {"fresh.mp3", "d.mp3"}) {
        SCOPED_TRACE(name);
        std::stop_source stop;
        auto done = std::async(std::launch::async, [&] {
            // Policy 0 means the second pass would replace d.mp3 if it were allowed to finish.
            return DownloadToFile(Utf8ToText(trickling.url()), pathOf(name), 0, stop.get_token());
        });
        const auto deadline = steady_clock::now() + seconds(5);
        // Under way: the temporary file is there beside the target.
        while (onDisk().size() < 2 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        // Two entries either way: d.mp3 plus the temporary file.
        ASSERT_EQ(onDisk().size(), 2u);
        const auto start = steady_clock::now();
        stop.request_stop();
        EXPECT_FALSE(done.get());
        // The stop must end the call within 300 ms instead of waiting for the long trickle.
        EXPECT_LT(steady_clock::now() - start, milliseconds(300));
        // Neither the temporary file nor fresh.mp3 remains, and d.mp3 keeps its earlier content.
        EXPECT_EQ(onDisk(), (Files{{"d.mp3", "earlier"}}));
    }
}

TEST(DownloadHelpers, FileExtensionAndDropLastChars) {
    // Only a dot in the final component starts an extension, under either kind of slash, and a
    // space after the dot means there is none. A leading or trailing dot still counts.
    const std::pair<std::string, std::string> extensions[] = {
        {"/home/u/Brambell/song.mp3", ".mp3"},
        {"/home/u/Brambell/a.b.flac", ".flac"},
        {"/home/u/Brambell/x", ""},
        {"/home/u/v1.2/x", ""}, // a dot of a folder is no extension
        {"d:\\Brambell\\v1.2\\x", ""},
        {"/home/u/a.b c", ""}, // a space after the dot ends it
        {"/home/u/晴天 - 周杰伦.mp3", ".mp3"},
        {"/home/u/.hidden", ".hidden"},
        {"/home/u/name.", "."},
    };
    for (const auto& [path, extension] : extensions) {
        EXPECT_EQ(FileExtension(Utf8ToText(path)), Utf8ToText(extension)) << path;
    }

    struct Drop {
        std::string text;
        int count;
        std::string expected;
    };
    // DropLastChars counts characters, not bytes: dropping 4 from "晴天.mp3" leaves "晴天". A count
    // past the length empties the text, and a negative count changes nothing.
    const Drop drops[] = {
        {"song.mp3", 4, "song"}, {"晴天.mp3", 4, "晴天"}, {"晴天", 1, "晴"},  {"abc", 0, "abc"},
        {"abc", 3, ""},          {"abc", 9, ""},          {"abc", -1, "abc"},
    };
    for (const auto& d : drops) {
        EXPECT_EQ(DropLastChars(Utf8ToText(d.text), d.count), Utf8ToText(d.expected))
            << d.text << " " << d.count;
    }
}

} // namespace
} // namespace brambell
