// Programs started against a registry file: their environment and start failures.
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using suite_test::SimOnPort;

namespace {

// Runs `argv` through Launch with its output in `out`; its exit status, or
// -1 when it did not start.
int RunTo(const std::string& registry, const std::vector<std::string>& argv, const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = SimOnPort::Launch(registry, argv, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// The program gets this environment with the registry named and the C.UTF-8
// locale in place of any other.
TEST(SimOnPort, LaunchNamesTheRegistryAndSetsTheLocale)
{
    suite_test::TempDir dir("simonport");
    ASSERT_EQ(::setenv("MARLO_REGISTRY", "/elsewhere.reg", 1), 0);
    ASSERT_EQ(::setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
    ASSERT_EQ(::setenv("SIMONPORT_MARK", "kept", 1), 0);
    const std::string out = dir / "env.txt";
    // Looked up in PATH.
    ASSERT_EQ(RunTo(dir / "machine.reg", {"env"}, out), 0);
    ::unsetenv("MARLO_REGISTRY");
    ::unsetenv("LC_ALL");
    ::unsetenv("SIMONPORT_MARK");
    std::vector<std::string> lines;
    std::istringstream in(dir.Read("env.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const std::string& line : lines)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("MARLO_REGISTRY="), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MARLO_REGISTRY=" + dir / "machine.reg"), lines.end());
    EXPECT_EQ(count("LANG="), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LANG=C.UTF-8"), lines.end());
    EXPECT_EQ(count("LC_"), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SIMONPORT_MARK=kept"), lines.end());
}

TEST(SimOnPort, LaunchOfNothingOrAMissingProgramIsNoPid)
{
    suite_test::TempDir dir("simonport");
    const std::string out = dir / "out.txt";
    EXPECT_EQ(RunTo(dir / "machine.reg", {}, out), -1);
    EXPECT_EQ(RunTo(dir / "machine.reg", {dir / "missing-program"}, out), -1);
    EXPECT_EQ(RunTo(dir / "machine.reg", {"/bin/sh", "-c", "exit 3"}, out), 3);
}
