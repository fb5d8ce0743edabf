#include "runtime/ini_store.h"
#include "support/gbk_text.h"
#include "support/log_capture.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brambell {
namespace {

using test::G;
using test::LogCapture;
namespace fs = std::filesystem;

class IniStore : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("brambell-ini-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "brbl.ini";
    }
    void TearDown() override {
        ini_detail::SetBeforeReplaceHook(nullptr);
        fs::remove_all(m_dir);
    }
    void put(const std::string& data) { std::ofstream(m_file, std::ios::binary) << data; }
    std::string contents() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_dir))
            out.push_back(e.path().filename());
        return out;
    }

    fs::path m_dir;
    fs::path m_file;
};

// A file written by hand: mixed-case names, blanks around '=', comments, a section twice.
const std::string kHandWritten = "; settings\r\n"
                                 "[Update]\r\n"
                                 "  UP = 1.2.3  \r\n"
                                 "name=brambell\r\n"
                                 "\r\n"
                                 "; the last keyword\r\n"
                                 "[" +
                                 G("关键词") +
                                 "]\r\n"
                                 "1=" +
                                 G("周杰伦 晴天") +
                                 "\r\n"
                                 "quoted = \"  spaced  \"\r\n"
                                 "[UPDATE]\r\n"
                                 "alert=1\r\n"
                                 "up=ignored, the first one wins\r\n";

TEST_F(IniStore, ReadsHandWrittenFile) {
    put(kHandWritten);
    struct Case {
        Text section, key, expected;
    };
    const Case cases[] = {
        {"update", "up", "1.2.3"},
        {"UPDATE", "Name", "brambell"},
        {"update", "alert", "1"}, // from the section's second occurrence
        {G("关键词"), "1", G("周杰伦 晴天")},
        {G("关键词"), "quoted", "  spaced  "}, // quotes are removed, the blanks inside kept
        {"update", "missing", ""},
        {"nosuch", "up", ""},
        {"update", "; settings", ""},
        {"", "up", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniRead(m_file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(IniRead(m_dir / "absent.ini", "update", "up"), "");
}

TEST_F(IniStore, WriteChangesOnlyItsOwnLine) {
    put(kHandWritten);
    ASSERT_TRUE(IniWrite(m_file, "UPDATE", "up", "2.0"));
    std::string expected = kHandWritten;
    expected.replace(expected.find("1.2.3  "), 7, "2.0");
    EXPECT_EQ(contents(), expected);

    ASSERT_TRUE(IniWrite(m_file, "update", "ALERT", "0"));
    expected.replace(expected.find("alert=1"), 7, "alert=0");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(IniRead(m_file, "update", "alert"), "0");
}

TEST_F(IniStore, WritingTheValueAlreadyThereLeavesTheFileAlone) {
    put(kHandWritten);
    static int replaced;
    replaced = 0;
    ini_detail::SetBeforeReplaceHook([](const fs::path&) {
        ++replaced;
        return true;
    });
    EXPECT_TRUE(IniWrite(m_file, "update", "name", "brambell"));
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(contents(), kHandWritten);
    EXPECT_TRUE(IniWrite(m_file, "update", "name", "other"));
    EXPECT_EQ(replaced, 1);
}

TEST_F(IniStore, WriteCreatesKeySectionAndFile) {
    // No file yet: the first write creates it.
    ASSERT_TRUE(IniWrite(m_file, "update", "name", "brambell"));
    EXPECT_EQ(contents(), "[update]\r\nname=brambell\r\n");

    // A new key goes at the end of its section, before the blank line that follows it.
    put("[a]\nx=1\n\n[b]\ny=2");
    ASSERT_TRUE(IniWrite(m_file, "A", "z", "3"));
    EXPECT_EQ(contents(), "[a]\nx=1\nz=3\n\n[b]\ny=2");
    // A new section goes at the end; the file's own line break is used.
    ASSERT_TRUE(IniWrite(m_file, G("来源"), "1", "2"));
    EXPECT_EQ(contents(), "[a]\nx=1\nz=3\n\n[b]\ny=2\n[" + G("来源") + "]\n1=2\n");
    EXPECT_EQ(IniRead(m_file, G("来源"), "1"), "2");
    EXPECT_EQ(IniRead(m_file, "b", "y"), "2");
}

// Files whose lines end in a carriage return alone: a line break is only a line feed,
// so what a write adds must be separated by one, or the new key joins the old line.
TEST_F(IniStore, WriteIntoFileWithoutLineFeedsCanBeReadBack) {
    const std::string files[] = {"[a]\r", "[a]\rx=1\r", "[b]\rx=1\r[a]\r"};
    for (const std::string& before : files) {
        SCOPED_TRACE(before);
        put(before);
        ASSERT_TRUE(IniWrite(m_file, "a", "k", "1"));
        EXPECT_EQ(IniRead(m_file, "a", "k"), "1");
        ASSERT_TRUE(IniWrite(m_file, "c", "k", "2"));
        EXPECT_EQ(IniRead(m_file, "c", "k"), "2");
        EXPECT_EQ(IniRead(m_file, "a", "k"), "1");
        EXPECT_EQ(contents().substr(0, before.size()), before); // the old bytes stay
    }
}

TEST_F(IniStore, ValueCannotBreakTheFile) {
    ASSERT_TRUE(IniWrite(m_file, "k", "1", "a\r\n[update]\nalert=1"));
    EXPECT_EQ(IniRead(m_file, "k", "1"), "a  [update] alert=1");
    EXPECT_EQ(IniRead(m_file, "update", "alert"), "");
}

TEST_F(IniStore, ReadsAreCutAt10239Bytes) {
    const std::string longValue(20000, 'x');
    ASSERT_TRUE(IniWrite(m_file, "s", "k", longValue));
    EXPECT_EQ(IniRead(m_file, "s", "k"), std::string(10239, 'x'));
    // A double-byte character across the cut is dropped whole.
    ASSERT_TRUE(IniWrite(m_file, "s", "k", std::string(10238, 'x') + G("歌")));
    EXPECT_EQ(IniRead(m_file, "s", "k"), std::string(10238, 'x'));
}

TEST_F(IniStore, CorruptFileReadsAsWellAsItCan) {
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<char>((i * 131 + 7) % 256));
    put(junk + std::string("\n[s]\nk=v\0w\n", 11) + junk + "\n[s\nk=other\n");
    EXPECT_EQ(IniRead(m_file, "s", "k"), "v");
    EXPECT_TRUE(IniWrite(m_file, "s", "k", "new"));
    EXPECT_EQ(IniRead(m_file, "s", "k"), "new");
    EXPECT_EQ(contents().substr(0, junk.size()), junk); // everything else is kept
}

// The rename is the only moment the file changes: a process killed after writing the
// temporary file and before renaming it leaves the old file byte for byte.
TEST_F(IniStore, InterruptedWriteLeavesOldFile) {
    put(kHandWritten);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ini_detail::SetBeforeReplaceHook([](const fs::path&) -> bool {
            ::raise(SIGKILL);
            return true;
        });
        IniWrite(m_file, "update", "up", "half written");
        ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(contents(), kHandWritten);
    EXPECT_EQ(IniRead(m_file, "update", "up"), "1.2.3");
    EXPECT_EQ(files().size(), 2u) << "the killed write leaves its temporary file beside the old one";

    // A write that fails before the rename reports it and leaves no temporary file.
    ini_detail::SetBeforeReplaceHook([](const fs::path&) { return false; });
    fs::remove(m_dir / files()[files()[0] == "brbl.ini" ? 1 : 0]);
    EXPECT_FALSE(IniWrite(m_file, "update", "up", "x"));
    EXPECT_EQ(contents(), kHandWritten);
    EXPECT_EQ(files(), std::vector<fs::path>{"brbl.ini"});
}

// A disk that fills up mid-write (here a file-size limit, which fails write(2) the same
// way): the write reports failure, the old file stays whole and no temporary remains.
TEST_F(IniStore, FullDiskLeavesOldFile) {
    put(kHandWritten);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(kHandWritten.size() + 10), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = IniWrite(m_file, "update", "up", std::string(4096, 'v'));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must report its failure";
    EXPECT_EQ(contents(), kHandWritten);
    EXPECT_EQ(files(), std::vector<fs::path>{"brbl.ini"});
}

TEST_F(IniStore, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(IniWrite(m_dir / "no" / "brbl.ini", "s", "k", "v"));
}

// Something other than a file where the settings belong must neither throw (a
// directory made the stream read throw) nor block (a FIFO waits for a writer):
// it reads as empty, is never replaced, and the cause is logged.
TEST_F(IniStore, OnlyARegularFileIsReadOrReplaced) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    } cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         fs::file_type::character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_file);
        c.make(m_file);
        LogCapture log;
        EXPECT_EQ(IniRead(m_file, "update", "up"), "");
        EXPECT_FALSE(IniWrite(m_file, "update", "up", "1"));
        EXPECT_EQ(fs::status(m_file).type(), c.type);
        EXPECT_EQ(files(), std::vector<fs::path>{"brbl.ini"}) << "no temporary file is left";
        EXPECT_TRUE(log.Has(log::kLogIni, {m_file.string(), "not read"})) << log.All();
        EXPECT_TRUE(log.Has(log::kLogIni, {m_file.string(), "not written"})) << log.All();
    }
}

// The folder allows replacing the file, but its owner made it read-only: it is read
// as usual and left byte for byte, even for root.
TEST_F(IniStore, ReadOnlyFileIsReadButNeverWritten) {
    put(kHandWritten);
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    LogCapture log;
    EXPECT_EQ(IniRead(m_file, "update", "up"), "1.2.3");
    EXPECT_TRUE(IniWrite(m_file, "update", "name", "brambell")) << "the value already there needs no write";
    EXPECT_FALSE(IniWrite(m_file, "update", "up", "2.0"));
    EXPECT_FALSE(IniWrite(m_file, "new", "k", "v"));
    EXPECT_EQ(contents(), kHandWritten);
    EXPECT_EQ(files(), std::vector<fs::path>{"brbl.ini"});
    EXPECT_TRUE(log.Has(log::kLogIni, {m_file.string(), "not written", "errno 13"})) << log.All();
}

TEST_F(IniStore, LockSerialisesReadModifyWrite) {
    ASSERT_TRUE(IniWrite(m_file, "update", "alert", "0"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 50; ++i) {
            IniFileLock lock(m_file);
            const int n = std::stoi("0" + IniRead(m_file, "update", "alert"));
            IniWrite(m_file, "update", "alert", std::to_string(n + 1));
        }
        ::_exit(0);
    }
    for (int i = 0; i < 50; ++i) {
        IniFileLock lock(m_file);
        const int n = std::stoi("0" + IniRead(m_file, "update", "alert"));
        IniWrite(m_file, "update", "alert", std::to_string(n + 1));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(IniRead(m_file, "update", "alert"), "100");
}

} // namespace
} // namespace brambell
