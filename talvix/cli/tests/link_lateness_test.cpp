// tvcard against devices whose replies come late, twice, trickling, or
// after a killed run: a copy ends with exit 0 only with the exact bytes, and
// a stuck reply neither keeps a listing busy nor outlasts a Ctrl-C.
#include "ToolRunner.h"
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using clitest::RunTool;

namespace {

// A card folder, a PC folder, a registry and an emulator of their own.
struct Bench {
    explicit Bench(const std::string& device, const std::vector<std::string>& faults)
    {
        registry = tmp.path() + "/machine.reg";
        card = tmp.path() + "/card";
        pc = tmp.path() + "/pc";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(pc);
        args = {"--device", device + ",card=" + card};
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
    }
    // Empty when the emulator runs and the registry names it.
    std::string Start()
    {
        if (!sim.Start(registry, args))
            return "selksim: " + sim.error();
        return {};
    }
    size_t Reads() const
    {
        size_t reads = 0;
        for (const std::string& frame : sim->Frames("pc", "xfer"))
            reads += frame.size() >= 5 && frame.compare(3, 2, "3F") == 0 ? 1 : 0;
        return reads;
    }

    suite_test::TempDir tmp{"tvlink"};
    std::string registry, card, pc;
    std::vector<std::string> args;  // the emulator's
    suite_test::SimOnPort sim;
};

// Runs tvcard with its registry; `interrupt` (asked every 20 ms) says when
// to send SIGINT. A run still going `graceMs` after the SIGINT, or
// `limitMs` after its start, is killed and reported as -1.
int RunBounded(const std::string& registry, const std::vector<std::string>& args,
               const std::function<bool()>& interrupt, int graceMs, int limitMs)
{
    std::vector<std::string> argv = {std::string(SUITE_BIN_DIR) + "/tvcard"};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = suite_test::SimOnPort::Launch(registry, std::move(argv), actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return -2;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto interrupted = Clock::time_point::max();
    bool killed = false;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        const auto now = Clock::now();
        if (interrupted == Clock::time_point::max() && interrupt && interrupt()) {
            kill(pid, SIGINT);
            interrupted = now;
        }
        if (!killed &&
            (now - start > std::chrono::milliseconds(limitMs) ||
             (interrupted != Clock::time_point::max() && now - interrupted > std::chrono::milliseconds(graceMs)))) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (killed)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// READ replies late by 2.1 to 10 s at several places, late twice in a row,
// or sent twice, from a device that echoes the offset read and from one that
// does not: the copy ends with exit 0 only when the file has exactly the
// card's bytes. Lateness the link's attempts cover must also succeed.
TEST(TvcardLink, LateAndDuplicatedReadRepliesNeverSpoilACopy)
{
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        bool mustSucceed;
    };
    const std::vector<Case> kinds = {
        {"2.1 s late at the first READ", {"delay,proto=xfer,cmd=0x3F,nth=1,arg=2100"}, true},
        {"3.6 s late at the second READ", {"delay,proto=xfer,cmd=0x3F,nth=2,arg=3600"}, true},
        {"6 s late at the third READ", {"delay,proto=xfer,cmd=0x3F,nth=3,arg=6000"}, true},
        {"10 s late at the second READ", {"delay,proto=xfer,cmd=0x3F,nth=2,arg=10000"}, false},
        {"10 s late at the first READ", {"delay,proto=xfer,cmd=0x3F,nth=1,arg=10000"}, true},
        {"6 s late twice in a row, from the second READ",
         {"delay,proto=xfer,cmd=0x3F,nth=2,arg=6000", "delay,proto=xfer,cmd=0x3F,nth=3,arg=6000"},
         true},
        {"3.6 s late twice in a row",
         {"delay,proto=xfer,cmd=0x3F,nth=2,arg=3600", "delay,proto=xfer,cmd=0x3F,nth=3,arg=3600"},
         false},
        {"6 s late twice in a row",
         {"delay,proto=xfer,cmd=0x3F,nth=1,arg=6000", "delay,proto=xfer,cmd=0x3F,nth=2,arg=6000"},
         false},
        {"the second READ answered twice", {"dup,proto=xfer,cmd=0x3F,nth=2"}, true},
        {"every READ answered twice", {"dup,proto=xfer,cmd=0x3F"}, true},
    };
    struct Run {
        std::string what, device;
        const Case* c;
        std::string failure;
    };
    std::vector<Run> runs;
    for (const Case& c : kinds)
        for (const char* echo : {"on", "off"})
            runs.push_back({std::string(c.what) + ", echo=" + echo, std::string("id=1,echo=") + echo, &c, {}});
    const std::string content = suite_test::Noise(3 * 4096 + 1234, 77);
    std::vector<std::thread> threads;
    for (Run& run : runs) {
        threads.emplace_back([&run, &content] {
            Bench bench(run.device, run.c->faults);
            suite_test::WriteFile(bench.card + "/F.BIN", content);
            if (const std::string why = bench.Start(); !why.empty()) {
                run.failure = why;
                return;
            }
            // Twice: the second copy starts on a link the first left behind.
            for (int round = 0; round < 2; ++round) {
                std::filesystem::remove(bench.pc + "/F.BIN");
                const auto r = RunTool(bench.registry, {"-y", "get", "/F.BIN", bench.pc});
                const std::string got = suite_test::ReadFile(bench.pc + "/F.BIN");
                const std::string at = " (round " + std::to_string(round + 1) + ")";
                if (r.status == 0 && got != content)
                    run.failure += "exit 0 with wrong bytes" + at + "; ";
                if (r.status != 0 && std::filesystem::exists(bench.pc + "/F.BIN"))
                    run.failure += "a failed copy left the file" + at + "; ";
                if (r.status != 0 && run.c->mustSucceed && round == 0)
                    run.failure += "failed: " + r.err + at + "; ";
                if (round == 1 && r.status != 0)
                    run.failure += "the copy after the faults failed: " + r.err + "; ";
                bench.sim->ClearLog();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (const Run& run : runs)
        EXPECT_EQ(run.failure, "") << run.what;
}

// A get killed outright while a reply is still on its way: the next get,
// started at once, finds the line quiet enough to bring the device back.
TEST(TvcardLink, AGetStartedRightAfterAKilledOneWorks)
{
    Bench bench("id=1", {"delay,proto=xfer,cmd=0x3F,arg=700"});
    const std::string content = suite_test::Noise(2 * 4096 + 100, 5);
    suite_test::WriteFile(bench.card + "/F.BIN", content);
    ASSERT_EQ(bench.Start(), "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bench.sim->ClearLog();
        clitest::Stop stop;
        stop.signal = SIGKILL;
        stop.when = [&bench] { return bench.Reads() >= 1; };
        auto r = RunTool(bench.registry, {"-y", "get", "/F.BIN", bench.pc}, stop);
        ASSERT_EQ(r.status, 128 + SIGKILL);
        r = RunTool(bench.registry, {"-y", "get", "/F.BIN", bench.pc});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(suite_test::ReadFile(bench.pc + "/F.BIN") == content) << "copied whole";
    }
}

// A device trickling a reply that claims 65535 bytes: the listing gives up
// with an error instead of waiting for every byte, and a Ctrl-C meanwhile
// ends tvcard soon with its interrupted exit code.
TEST(TvcardLink, ATricklingReplyNeitherKeepsAListingBusyNorOutlastsCtrlC)
{
    Bench bench("id=1", {"trickle,proto=xfer,cmd=0x4E,arg=20"});
    suite_test::WriteFile(bench.card + "/A.TXT", "a");
    ASSERT_EQ(bench.Start(), "");
    // Trickled in full the reply takes over 20 minutes.
    int status = RunBounded(bench.registry, {"ls"}, nullptr, 0, 240000);
    EXPECT_GT(status, 0) << "ended by itself with an error";
    EXPECT_LT(status, 128) << "ended by itself with an error";

    bench.sim->ClearLog();
    auto trickling = [&bench] {
        for (const auto& e : bench.sim->ReadLog())
            if (e.event.find("trickling") != std::string::npos)
                return true;
        return false;
    };
    status = RunBounded(bench.registry, {"ls"}, trickling, 10000, 240000);
    EXPECT_EQ(status, 3) << "interrupted, and within a short wait";
}

// Ctrl-C while the reply to a WRITE DATA is still to come. The reply is
// waited for no longer than without the stop; the line is then brought back
// in step once, so the temporary the put was writing is removed, the device is
// ended, and the card keeps nothing of the file. A device that answers
// nothing after the stop does not keep tvcard: it ends by itself, stopped.
TEST(TvcardLink, CtrlCDuringAnUnansweredWriteCleansUpOrEndsAtOnce)
{
    struct Case {
        const char* what;
        std::string fault;
        bool answersLater;  // the device answers once the PC speaks again
        std::string failure;
    };
    std::vector<Case> cases = {
        {"the reply comes once the PC speaks again", "hold,proto=xfer,cmd=0xC0,nth=2", true, {}},
        {"the device never answers again", "delay,proto=xfer,cmd=0xC0,nth=2,arg=600000", false, {}},
    };
    const std::string content = suite_test::Noise(3 * 2048 + 500, 31);
    std::vector<std::thread> threads;
    for (Case& c : cases) {
        threads.emplace_back([&c, &content] {
            Bench bench("id=1", {c.fault});
            suite_test::WriteFile(bench.pc + "/F.BIN", content);
            if (const std::string why = bench.Start(); !why.empty()) {
                c.failure = why;
                return;
            }
            // The stop comes while the PC waits for the second block's reply.
            auto waiting = [&bench] {
                size_t writes = 0;
                for (const std::string& frame : bench.sim->Frames("pc", "xfer"))
                    writes += frame.size() >= 5 && frame.compare(3, 2, "C0") == 0 ? 1 : 0;
                return writes >= 2;
            };
            // Bounds against a hang only: the second device sleeps ten minutes.
            const int status =
                RunBounded(bench.registry, {"-y", "put", bench.pc + "/F.BIN", "/"}, waiting, 60000, 120000);
            if (status != 3)
                c.failure += "exit " + std::to_string(status) + " instead of 3 (stopped); ";
            for (const auto& e : std::filesystem::directory_iterator(bench.card)) {
                const std::string name = e.path().filename().string();
                if (name == "F.BIN" || (c.answersLater && name.rfind("TVW", 0) == 0))
                    c.failure += name + " left on the card; ";
            }
            if (c.answersLater) {
                const auto r = RunTool(bench.registry, {"ls"});
                if (r.status != 0)
                    c.failure += "the device was not left usable: " + r.err + "; ";
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (const Case& c : cases)
        EXPECT_EQ(c.failure, "") << c.what;
}

// Ctrl-C while the device works on a FIND NEXT it answers 5 s late: the
// listing is reported as stopped (not as a failed search) and tvcard exits 3.
// Once the device has answered everything it was sent, the next ls works.
TEST(TvcardLink, CtrlCDuringALateListingIsAStopAndTheNextRunWorks)
{
    Bench bench("id=1", {"delay,proto=xfer,cmd=0x4F,nth=2,arg=5000"});
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        suite_test::WriteFile(bench.card + "/" + name, name);
    ASSERT_EQ(bench.Start(), "");
    clitest::Stop stop;
    stop.signal = SIGINT;
    stop.when = [&bench] {
        size_t nexts = 0;
        for (const std::string& frame : bench.sim->Frames("pc", "xfer"))
            nexts += frame.size() >= 5 && frame.compare(3, 2, "4F") == 0 ? 1 : 0;
        return nexts >= 2;
    };
    auto r = RunTool(bench.registry, {"ls"}, stop);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.rfind("tvcard: error 0x00FF: ", 0), 0u) << r.err;
    // The device, late, answers the FIND NEXT and what came after it.
    ASSERT_TRUE(bench.sim->WaitForLog([](const std::vector<selksim::SimLogEntry>& log) {
        long owed = 0;
        for (const selksim::SimLogEntry& e : log)
            owed += e.mode != "xfer" ? 0 : e.dir == "pc" ? 1 : e.dir == "dev" ? -1 : 0;
        return owed <= 0;
    }));
    r = RunTool(bench.registry, {"ls"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tC.TXT\n"), std::string::npos) << r.out;
}
