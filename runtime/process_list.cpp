#include "runtime/process_list.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brambell {
namespace {

namespace fs = std::filesystem;

bool parsePid(const std::string& name, pid_t& pid) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    return pid > 0;
}

// The state letter of /proc/<pid>/stat, which follows the parenthesised command name
// (the name itself may contain ')' characters, so search from the right).
char processState(const fs::path& dir) {
    std::ifstream in(dir / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return '?';
    return stat[close + 2];
}

std::string executableName(const fs::path& dir) {
    std::error_code ec;
    std::string target = fs::read_symlink(dir / "exe", ec).string();
    if (!ec && !target.empty()) {
        constexpr std::string_view deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted))
            target.resize(target.size() - deleted.size());
        return fs::path(target).filename().string();
    }
    std::ifstream in(dir / "comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

} // namespace

std::vector<ProcessEntry> SnapshotProcesses() {
    std::vector<ProcessEntry> list;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        pid_t pid = 0;
        if (!parsePid(it->path().filename().string(), pid))
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            continue; // ended meanwhile
        const char state = processState(it->path());
        if (state == 'Z' || state == 'X' || state == '?')
            continue;
        list.push_back({pid, executableName(it->path()), st.st_uid});
    }
    std::sort(list.begin(), list.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return list;
}

bool TerminateOwnProcess(pid_t pid) {
    if (pid <= 0)
        return false; // 0 and negatives would signal whole process groups
    struct stat st {};
    const std::string dir = "/proc/" + std::to_string(pid);
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return ::kill(pid, SIGTERM) == 0;
}

} // namespace brambell
