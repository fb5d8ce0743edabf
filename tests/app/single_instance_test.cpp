// The single-instance rule over an injected process table, and once over the real
// /proc with child processes.

#include "app/single_instance.h"
#include "runtime/process_list.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brambell {
namespace {

// Fake user ids: entries owned by kMe count as this user's processes, those owned by kOther as
// another user's.
constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 1001;

// Fake process table: the first snapshot returns first, later ones fresh unless it is empty, and
// every terminate request is recorded and reported as a success.
struct FakeTable {
    std::vector<ProcessEntry> first;
    std::vector<ProcessEntry> fresh; // second snapshot; same as first when empty
    std::vector<pid_t> terminated;
    int snapshots = 0;

    // The lambdas capture this, so the returned table is used only while the FakeTable lives, as
    // in the loop below.
    ProcessTable table(pid_t self) {
        // snapshots++ == 0 holds only on the first call: first call gives first, the second gives
        // fresh, or first again when fresh is empty.
        return {[this] { return (snapshots++ == 0 || fresh.empty()) ? first : fresh; },
                [this](pid_t pid) {
                    terminated.push_back(pid);
                    return true;
                },
                kMe, self};
    }
};

// Each case runs on a new FakeTable; the rule must return the expected pid, and exactly one
// terminate is recorded when that pid is nonzero, none when it is zero.
TEST(SingleInstance, RuleOverProcessTable) {
    const ProcessEntry init{1, "systemd", 0};
    struct Case {
        const char* what;
        std::vector<ProcessEntry> first;
        std::vector<ProcessEntry> fresh;
        std::string ownName;
        pid_t self;
        pid_t expected; // 0: nobody is signalled
    };
    const std::vector<Case> cases = {
        {"second copy ends the first in the list",
         {init, {50, "bash", kMe}, {100, "brambell", kMe}, {200, "brambell", kMe}},
         {},
         "brambell",
         200,
         100},
        {"a lone copy does nothing", {init, {100, "brambell", kMe}}, {}, "brambell", 100, 0},
        {"names compare case-sensitively",
         {init, {100, "Brambell", kMe}, {200, "brambell", kMe}},
         {},
         "brambell",
         200,
         0},
        {"the list's first entry is never counted",
         {{1, "brambell", kMe}, {200, "brambell", kMe}},
         {},
         "brambell",
         200,
         0},
        {"a renamed copy counts its own name but ends a \"brambell\"",
         {init, {90, "brambell", kMe}, {100, "bb", kMe}, {200, "bb", kMe}},
         {},
         "bb",
         200,
         90},
        {"renamed copies with no \"brambell\" running do nothing",
         {init, {100, "bb", kMe}, {200, "bb", kMe}},
         {},
         "bb",
         200,
         0},
        {"other users' copies are neither counted nor signalled",
         {init, {80, "brambell", kOther}, {100, "brambell", kMe}, {200, "brambell", kMe}},
         {},
         "brambell",
         200,
         100},
        {"another user's copy does not make a second",
         {init, {80, "brambell", kOther}, {200, "brambell", kMe}},
         {},
         "brambell",
         200,
         0},
        {"ending ourselves is right while the other copy goes on",
         {init, {100, "brambell", kMe}, {200, "brambell", kMe}},
         {},
         "brambell",
         100,
         100},
        {"but not once the other copy has gone",
         {init, {100, "brambell", kMe}, {200, "brambell", kMe}},
         {init, {100, "brambell", kMe}},
         "brambell",
         100,
         0},
        {"the fresh snapshot decides the victim",
         {init, {100, "brambell", kMe}, {200, "brambell", kMe}},
         {init, {200, "brambell", kMe}, {300, "brambell", kMe}},
         "brambell",
         300,
         200},
    };
    for (const Case& c : cases) {
        FakeTable fake;
        fake.first = c.first;
        fake.fresh = c.fresh;
        EXPECT_EQ(EnforceSingleInstanceOn(fake.table(c.self), c.ownName, "brambell"), c.expected) << c.what;
        EXPECT_EQ(fake.terminated.size(), c.expected ? 1u : 0u) << c.what;
    }
}

// Checks the real snapshot: this process appears with its executable's file name and effective
// uid, entries are sorted by pid, and pids 0 and -1 are refused.
TEST(ProcessList, SnapshotHoldsThisProcessAndRefusesGroupSignals) {
    const auto list = SnapshotProcesses();
    const auto self =
        std::find_if(list.begin(), list.end(), [](const ProcessEntry& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->exeName, std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_EQ(self->uid, geteuid());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; }));
    // 0 and -1 would signal our process group or every process we may signal.
    EXPECT_FALSE(TerminateOwnProcess(0));
    EXPECT_FALSE(TerminateOwnProcess(-1));
}

// Two children run one executable under a name of the test's own (not "brambell",
// so that a client running on this machine is never touched); the rule ends the
// older one and leaves the other running. A zombie (ended, not yet reaped) is no
// longer a copy.
TEST(ProcessList, RuleEndsExactlyOneRealCopy) {
    namespace fs = std::filesystem;
    // The pid in the folder and in the name keeps concurrent runs on one machine apart.
    const fs::path dir = fs::temp_directory_path() / ("brambell-si-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string name = "si-copy-" + std::to_string(getpid());
    const fs::path exe = dir / name;
    // A copy of sleep, so the children run under the test's own executable name.
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);

    auto spawn = [&] {
        pid_t pid = 0;
        std::string path = exe.string();
        // The 30-second sleep outlives every wait below; each child is killed or reaped before the
        // test ends.
        char seconds[] = "30";
        char* argv[] = {path.data(), seconds, nullptr};
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    };
    // Polls up to 200 times at 5 ms, about a second, until a snapshot lists the child under the
    // copied name.
    auto waitForName = [&](pid_t pid) {
        for (int i = 0; i < 200; ++i) {
            for (const ProcessEntry& p : SnapshotProcesses())
                if (p.pid == pid && p.exeName == name)
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "child " << pid << " never showed up as " << name;
    };
    const pid_t older = spawn();
    waitForName(older);
    const pid_t newer = spawn();
    waitForName(newer);

    // The real table: SnapshotProcesses and TerminateOwnProcess with this process's effective uid
    // and pid; the test process runs under another name, so only the children count.
    const ProcessTable real{SnapshotProcesses, TerminateOwnProcess, geteuid(), getpid()};
    // Both the own name and the name to end are the copy's name, so the older child is the one
    // signalled.
    EXPECT_EQ(EnforceSingleInstanceOn(real, name, name), older);

    int status = 0;
    // Reaps the older child and checks it died from SIGTERM; WNOHANG on the newer returns 0 only
    // while it still runs.
    ASSERT_EQ(waitpid(older, &status, 0), older);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(waitpid(newer, &status, WNOHANG), 0) << "the newer copy must still run";

    // With the newer copy alone (and the older one reaped) nothing more happens.
    EXPECT_EQ(EnforceSingleInstanceOn(real, name, name), 0);

    // A zombie does not count as a running copy.
    const pid_t third = spawn();
    waitForName(third);
    // newer is killed but not reaped, so it stays a zombie; the loop waits up to about a second
    // until the snapshot stops listing it, leaving third as the only copy.
    kill(newer, SIGKILL);
    for (int i = 0; i < 200; ++i) {
        const auto list = SnapshotProcesses();
        if (std::none_of(list.begin(), list.end(), [&](const ProcessEntry& p) { return p.pid == newer; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(EnforceSingleInstanceOn(real, name, name), 0);

    // third is killed and both remaining children are reaped before the folder with the copied
    // executable is removed.
    kill(third, SIGKILL);
    waitpid(newer, &status, 0);
    waitpid(third, &status, 0);
    fs::remove_all(dir);
}

} // namespace
} // namespace brambell
