// The updater companion, run as the real executable beside a settings file.

#include "runtime/ini_store.h"
#include "support/child_process.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brambell {
namespace {

namespace fs = std::filesystem;

// A folder holding a copy of `update`, which reads "brbl.ini" beside itself.
struct UpdaterFolder {
    fs::path dir;
    fs::path exe;
    fs::path ini;

    UpdaterFolder() {
        dir = fs::temp_directory_path() / ("brambell-update-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        exe = dir / "update";
        ini = dir / "brbl.ini";
        fs::copy_file(test::BinDir() / "update", exe);
    }
    ~UpdaterFolder() { fs::remove_all(dir); }

    void runUpdater() const {
        const int status = test::Run(exe);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Whether the updater ended by itself, with exit code 0, within 10 s.
    bool runsToItsEndInTime() const {
        test::Child child = test::Spawn(exe, {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(child.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                child.stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string contents() const {
        std::ifstream in(ini, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Text read(const Text& section, const Text& key) const { return IniRead(ini, section, key); }
};

TEST(Updater, FirstRunStampsVersionAndAsksForTheLog) {
    UpdaterFolder f;
    f.runUpdater();
    EXPECT_EQ(f.read("update", "up"), BRAMBELL_CLIENT_VERSION);
    EXPECT_EQ(f.read("update", "alert"), "0");
}

TEST(Updater, NewVersionResetsAlertAndKeepsOtherKeys) {
    UpdaterFolder f;
    ASSERT_TRUE(IniWrite(f.ini, "update", "up", "0.0.1"));
    ASSERT_TRUE(IniWrite(f.ini, "update", "alert", "1"));
    ASSERT_TRUE(IniWrite(f.ini, "update", "name", "brambell"));
    ASSERT_TRUE(IniWrite(f.ini, "source", "1", "3"));
    f.runUpdater();
    EXPECT_EQ(f.read("update", "up"), BRAMBELL_CLIENT_VERSION);
    EXPECT_EQ(f.read("update", "alert"), "0");
    EXPECT_EQ(f.read("update", "name"), "brambell");
    EXPECT_EQ(f.read("source", "1"), "3");
}

// Once the log has been seen (alert 1) for this version, the updater leaves the
// file exactly as it is.
TEST(Updater, SameVersionChangesNothing) {
    UpdaterFolder f;
    ASSERT_TRUE(IniWrite(f.ini, "update", "up", BRAMBELL_CLIENT_VERSION));
    ASSERT_TRUE(IniWrite(f.ini, "update", "alert", "1"));
    const std::string before = f.contents();
    f.runUpdater();
    EXPECT_EQ(f.contents(), before);
}

// A directory, a FIFO or a file the user made read-only at "brbl.ini": the updater
// still ends at once and normally, and leaves the entry as it was.
TEST(Updater, EndsNormallyWhateverStandsAtTheSettingsFile) {
    const std::string oldSettings = "[update]\r\nup=0.0.1\r\nalert=1\r\n";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    } cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"read-only file",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << oldSettings;
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFolder f;
        c.make(f.ini);
        EXPECT_TRUE(f.runsToItsEndInTime());
        EXPECT_EQ(fs::symlink_status(f.ini).type(), c.type);
        if (c.type == fs::file_type::regular)
            EXPECT_EQ(f.contents(), oldSettings);
    }
}

// The client writes its keys at every start while the updater it has just launched
// rewrites the same file. A child process stands in for the client, writing its own
// keys under the shared lock as the client does, while the real updater runs again
// and again (each time finding an old version to replace). No key may be lost.
TEST(Updater, ConcurrentWritesFromClientAndUpdaterLoseNothing) {
    UpdaterFolder f;
    constexpr int kClientKeys = 300;
    constexpr int kUpdaterRuns = 30;

    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        for (int i = 0; i < kClientKeys; ++i) {
            {
                IniFileLock lock(f.ini);
                IniWrite(f.ini, "client", "k" + std::to_string(i), std::to_string(i));
            }
            usleep(10000); // spread the writes over the updater runs
        }
        _exit(0);
    }
    for (int run = 0; run < kUpdaterRuns; ++run) {
        {
            IniFileLock lock(f.ini);
            IniWrite(f.ini, "update", "up", "old-" + std::to_string(run));
        }
        f.runUpdater();
    }
    int status = 0;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(f.read("update", "up"), BRAMBELL_CLIENT_VERSION);
    EXPECT_EQ(f.read("update", "alert"), "0");
    int missing = 0;
    for (int i = 0; i < kClientKeys; ++i)
        if (f.read("client", "k" + std::to_string(i)) != std::to_string(i))
            ++missing;
    EXPECT_EQ(missing, 0);
}

} // namespace
} // namespace brambell
