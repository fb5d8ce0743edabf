#pragma once
// Starting the project's own executables from tests.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brambell::test {

// The folder with the project's executables: BRAMBELL_BIN_DIR when set, else the
// test's own folder, where the build puts every executable.
inline std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("BRAMBELL_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

struct Child {
    pid_t pid = -1;
    int stdoutFd = -1; // read end of the child's stdout, when captured

    // Sends SIGTERM and returns the exit status (waitpid's).
    int stop();
    int wait();
    // Reads one line of the child's stdout (without the newline); empty at its end.
    std::string readLine();
};

Child Spawn(const std::filesystem::path& exe, const std::vector<std::string>& args,
            bool captureStdout = false);

// Runs to its end; returns waitpid's status.
int Run(const std::filesystem::path& exe, const std::vector<std::string>& args = {});

} // namespace brambell::test
