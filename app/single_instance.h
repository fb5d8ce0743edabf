#pragma once
// The single-instance rule of start-up, over the process list in /proc.

#include "runtime/process_list.h"

#include <functional>
#include <string>
#include <vector>

namespace brambell {

// Takes a snapshot of the processes and, skipping the snapshot's first entry,
// counts those named ownExeName; when there are more than one, terminates the
// first process named "brambell" of a fresh snapshot. Only processes of the same
// user are counted and signalled. Failures are ignored.
void EnforceSingleInstance(const std::string& ownExeName);

// The rule over an injected process table, for tests and for EnforceSingleInstance.
struct ProcessTable {
    std::function<std::vector<ProcessEntry>()> snapshot;
    std::function<bool(pid_t)> terminate;
    uid_t uid = 0;     // the calling user
    pid_t selfPid = 0; // the calling process
};

// Returns the pid that was signalled, or 0 when none was. `targetName` is the name
// of the copy that is terminated ("brambell" in the program).
pid_t EnforceSingleInstanceOn(const ProcessTable& table, const std::string& ownExeName,
                              const std::string& targetName);

} // namespace brambell
