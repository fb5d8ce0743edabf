#include "app/single_instance.h"

#include <unistd.h>

namespace brambell {

pid_t EnforceSingleInstanceOn(const ProcessTable& table, const std::string& ownExeName,
                              const std::string& targetName) {
    const std::vector<ProcessEntry> first = table.snapshot();
    int count = 0;
    // The first entry is the system's own first process (pid 1), never a copy of ours.
    for (std::size_t i = 1; i < first.size(); ++i)
        if (first[i].uid == table.uid && first[i].exeName == ownExeName)
            ++count;
    if (count <= 1)
        return 0;

    const std::vector<ProcessEntry> fresh = table.snapshot();
    const ProcessEntry* victim = nullptr;
    int targets = 0;
    for (const ProcessEntry& p : fresh) {
        if (p.uid != table.uid || p.exeName != targetName)
            continue;
        ++targets;
        if (!victim)
            victim = &p;
    }
    if (!victim)
        return 0;
    // Terminating ourselves is only right while another copy goes on running; the
    // others may have ended since the first snapshot, and then nobody would be left.
    if (victim->pid == table.selfPid && targets < 2)
        return 0;
    return table.terminate(victim->pid) ? victim->pid : 0;
}

void EnforceSingleInstance(const std::string& ownExeName) {
    const ProcessTable table{SnapshotProcesses, TerminateOwnProcess, ::geteuid(), ::getpid()};
    EnforceSingleInstanceOn(table, ownExeName, "brambell");
}

} // namespace brambell
