#pragma once
// Runs the tvcard program with its own registry file and collects its output.
#include "tests/support/SimOnPort.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace clitest {

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// How a run is stopped from outside: `signal` is sent `afterMs` after the
// start (when >= 0), or as soon as `when` (asked every 20 ms while the
// program runs) returns true.
struct Stop {
    int signal = SIGINT;
    int afterMs = -1;
    std::function<bool()> when;
    // Where standard output goes instead of ToolResult::out (e.g. /dev/full).
    std::string stdoutFile;
};

// With `interruptAfterMs` >= 0 the program gets a SIGINT that many ms after its start.
inline ToolResult RunTool(const std::string& registry, const std::vector<std::string>& args, Stop stop);
inline ToolResult RunTool(const std::string& registry, const std::vector<std::string>& args, int interruptAfterMs = -1)
{
    Stop stop;
    stop.afterMs = interruptAfterMs;
    return RunTool(registry, args, std::move(stop));
}

// Runs the program `argv[0]` (a full path) the same way.
inline ToolResult RunProgram(const std::string& registry, std::vector<std::string> argv, Stop stop = {});

inline ToolResult RunTool(const std::string& registry, const std::vector<std::string>& args, Stop stop)
{
    std::vector<std::string> argv = {std::string(SUITE_BIN_DIR) + "/tvcard"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(registry, std::move(argv), std::move(stop));
}

inline ToolResult RunProgram(const std::string& registry, std::vector<std::string> argv, Stop stop)
{
    int interruptAfterMs = stop.afterMs;
    ToolResult r;
    // Close-on-exec, so that a program another thread starts meanwhile does
    // not hold these pipes open; the dup2s below give the child its copies.
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stop.stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stop.stdoutFile.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const pid_t pid = suite_test::SimOnPort::Launch(registry, std::move(argv), actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return r;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    const auto start = std::chrono::steady_clock::now();
    bool watching = static_cast<bool>(stop.when);
    while (open > 0) {
        int wait = 200000;
        if (watching) {
            if (stop.when()) {
                kill(pid, stop.signal);
                watching = false;
            } else {
                wait = 20;
            }
        }
        if (interruptAfterMs >= 0) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= interruptAfterMs) {
                kill(pid, stop.signal);
                interruptAfterMs = -1;
            } else {
                wait = static_cast<int>(interruptAfterMs - elapsed);
            }
        }
        const int ready = poll(fds, 2, wait);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return r;
}

}  // namespace clitest
