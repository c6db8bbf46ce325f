#pragma once
// Runs `tvcard mount -f` against the device emulator on a pseudo-terminal.
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mounttest {

// Why FUSE mounts cannot be tried here; empty when they can.
inline std::string FuseMissing()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse is missing or not usable: FUSE mounts cannot be tested here";
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/fusermount3").c_str(), X_OK) == 0)
            return {};
    return "fusermount3 is not installed (Debian package fuse3): FUSE mounts cannot be tested here";
}

// Starts `argv` with the registry `registry`, output to `logFile`; the pid.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& registry, const std::string& logFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const pid_t pid = suite_test::SimOnPort::Launch(registry, args, actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `args` to its end; its exit status (128 + signal when killed).
inline int Run(const std::vector<std::string>& args, const std::string& registry, const std::string& logFile)
{
    const pid_t pid = Spawn(args, registry, logFile);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Mounted(const std::string& mountPoint)
{
    std::ifstream in("/proc/self/mounts");
    std::string device, point;
    std::string rest;
    while (in >> device >> point && std::getline(in, rest))
        if (point == mountPoint)
            return true;
    return false;
}

// A card folder, the emulator serving it and a mount of it.
class MountFixture {
public:
    explicit MountFixture(const std::string& prefix = "mount") : tmp_(prefix)
    {
        dir = tmp_.path();
        registry = dir + "/machine.reg";
        card = dir + "/card";
        mnt = dir + "/mnt";
        log = dir + "/mount.log";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(mnt);
    }
    ~MountFixture()
    {
        Unmount();
        sim.reset();
    }
    MountFixture(const MountFixture&) = delete;
    MountFixture& operator=(const MountFixture&) = delete;

    // Starts the emulator with device 1 and stores it as the current device on port 1.
    bool StartSim(const std::vector<std::string>& more = {}, bool pacing = false,
                  const std::string& device = "id=1,cat=7,name=CAMERA")
    {
        std::vector<std::string> args = {"--device", device + ",card=" + card};
        args.insert(args.end(), more.begin(), more.end());
        if (!sim.Start(registry, args, pacing)) {
            error = sim.error();
            return false;
        }
        return true;
    }

    std::string Tool() const { return std::string(SUITE_BIN_DIR) + "/tvcard"; }

    // Starts `tvcard mount -f` and waits until the mount stands. False (with
    // `error`) when the program ended first or nothing came in time.
    bool Mount(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {Tool(), "mount", "-f"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(mnt);
        // The mount is up when the program says so (a mount left by a killed
        // one may stand at the same place until the new one takes it away).
        const size_t before = Count(ReadAll(log), "card mounted on");
        pid = Spawn(args, registry, log);
        if (pid < 0) {
            error = "tvcard did not start";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Count(ReadAll(log), "card mounted on") > before && Mounted(mnt))
                return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                error = "tvcard mount ended with " + std::to_string(exitStatus) + ": " + ReadAll(log);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "the mount did not come up: " + ReadAll(log);
        return false;
    }

    // Unmounts with tvcard umount and waits for the mount program; its exit
    // status. A program that does not end is ended (-1 then).
    int Unmount()
    {
        if (pid < 0)
            return exitStatus;
        Run({Tool(), "umount", mnt}, registry, log);
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        Wait();
        Run({"fusermount3", "-u", "-z", "-q", mnt}, registry, log);
        exitStatus = -1;
        return exitStatus;
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Waits for the mount program to end; its exit status.
    int Wait()
    {
        if (pid < 0)
            return exitStatus;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus;
    }

    std::string M(const std::string& relative) const { return mnt + "/" + relative; }
    std::string C(const std::string& relative) const { return card + "/" + relative; }

    suite_test::TempDir tmp_;
    std::string dir, registry, card, mnt, log, error;
    suite_test::SimOnPort sim;
    pid_t pid = -1;
    int exitStatus = -1;
};

}  // namespace mounttest
