#pragma once
// A snapshot of the system's processes from /proc, and termination limited to
// processes of the calling user. Qt-free; any thread.

#include <string>
#include <sys/types.h>
#include <vector>

namespace brambell {

struct ProcessEntry {
    pid_t pid = 0;
    std::string exeName; // file name of the executable, no folder
    uid_t uid = 0;       // owner of the process
};

// Live processes in ascending pid order. Zombies are left out: they have ended
// and only wait to be reaped. The name is that of the executable file (without a
// " (deleted)" mark when the file was replaced); where the executable cannot be
// read (another user's process), the kernel's short command name stands in.
[[nodiscard]] std::vector<ProcessEntry> SnapshotProcesses();

// Sends SIGTERM to `pid` if it still belongs to the calling user. Returns whether
// the signal was sent.
bool TerminateOwnProcess(pid_t pid);

} // namespace brambell
