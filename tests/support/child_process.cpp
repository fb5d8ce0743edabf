/*
 * Starts the project's executables with posix_spawn, optionally capturing their stdout through a
 * pipe, and reaps them. Spawn fills a Child with the pid and the pipe's read end. stop sends
 * SIGTERM and then calls wait, which reaps the child, closes the pipe and resets both fields. A
 * second stop or wait therefore returns -1.
 */
#include "support/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brambell::test {

Child Spawn(const std::filesystem::path& exe, const std::vector<std::string>& args, bool captureStdout) {
    std::vector<std::string> all{exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay alive until posix_spawn has returned.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Child child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // If pipe fails, the child keeps the inherited stdout and stdoutFd stays -1.
    if (captureStdout && ::pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // The child closes both pipe ends after dup2, so its stdout is its only write end; the
        // reader then sees end of file once the child exits.
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    if (posix_spawn(&child.pid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end, otherwise readLine would never see end of file.
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
        child.stdoutFd = pipeFds[0];
    }
    return child;
}

int Child::wait() {
    int status = -1;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    pid = -1;
    if (stdoutFd >= 0)
        ::close(stdoutFd);
    stdoutFd = -1;
    return status;
}

int Child::stop() {
    if (pid > 0)
        ::kill(pid, SIGTERM);
    return wait();
}

std::string Child::readLine() {
    std::string line;
    char c = 0;
    // Reads one byte at a time, so nothing after the newline is consumed. End of file or an error
    // also ends the line.
    while (stdoutFd >= 0 && ::read(stdoutFd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

int Run(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    return Spawn(exe, args).wait();
}

} // namespace brambell::test
