/*
 * Tests starting a program through ShellStarter and waiting for its end with WaitEnd. Each test
 * gets its own temporary folder with a work subfolder, writes small shell scripts there, and
 * starts them by bare name with that subfolder as the working folder. WaitEnd takes over the
 * started process and passes a completion callback to the given sender. The tests check four
 * things: the sender runs once after the program ends, WaitEnd stays unfinished until that
 * callback is called, destroying WaitEnd early sends nothing, and an empty process is sent at
 * once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "orvane/launch/ShellStarter.h"
#include "orvane/launch/WaitEnd.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

class StartAndWait : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep the folders of parallel runs and of different
        // tests apart; anything left from an earlier run is removed before the folder is made.
        dir_ = fs::temp_directory_path() / ("orvane_wait_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Script(const fs::path& path, const std::string& body, bool executable = true)
    {
        // The shebang line lets the script be started as a program; passing false leaves it at
        // 0644, without execute permission.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), executable ? 0755 : 0644);
    }

    fs::path dir_;
};

TEST_F(StartAndWait, FindsABareNameInTheWorkingFolderAndRunsThere)
{
    Script(dir_ / "work" / "prog.exe", "pwd > where.txt");
    ShellStarter shell;
    ShellStarter::Result r = shell.Start("prog.exe", (dir_ / "work").string());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(r.process.valid());
    ASSERT_TRUE(r.process.WaitForExit(-1));
    EXPECT_TRUE(WIFEXITED(r.process.status()));
    std::ifstream in(dir_ / "work" / "where.txt");
    std::string where;
    std::getline(in, where);
    // Both paths are made canonical because pwd may print the folder through a symbolic link, so
    // the two texts could differ while naming the same folder.
    EXPECT_EQ(fs::canonical(where), fs::canonical(dir_ / "work"));
}

TEST_F(StartAndWait, AMissingProgramFails)
{
    ShellStarter shell;
    EXPECT_FALSE(shell.Start("no-such-program-here.exe", (dir_ / "work").string()).ok);
    // An empty name must fail, and so must an absolute path to a file that does not exist, even
    // with an empty working folder.
    EXPECT_FALSE(shell.Start("", (dir_ / "work").string()).ok);
    EXPECT_FALSE(shell.Start((dir_ / "nothing.exe").string(), "").ok);
}

TEST_F(StartAndWait, WaitEndSendsOnceAfterTheProgramEndsAndBlocksUntilHandled)
{
    Script(dir_ / "work" / "quick.exe", "sleep 0.2");
    ShellStarter shell;
    ShellStarter::Result r = shell.Start("quick.exe", (dir_ / "work").string());
    ASSERT_TRUE(r.ok) << r.error;

    std::mutex m;
    std::condition_variable cv;
    std::function<void()> done;
    int sends = 0;
    // The sender stores the callback instead of calling it, so the waiting thread stays inside its
    // send until the test calls done.
    WaitEnd wait(std::move(r.process), [&](std::function<void()> d) {
        std::lock_guard<std::mutex> lock(m);
        done = std::move(d);
        ++sends;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // Twenty seconds bounds the wait so that a hung thread fails the test instead of blocking
        // it; the script itself runs for 0.2 s.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return sends > 0; }));
    }
    // The thread stays in its send until the window thread says it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wait.Finished());
    done();
    // Finished is polled because it turns true on the waiting thread after done returns, not
    // inside the call to done.
    for (int i = 0; i < 2000 && !wait.Finished(); ++i)  // at most 20 s
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(wait.Finished());
    EXPECT_EQ(sends, 1);
}

TEST_F(StartAndWait, DestroyingWaitEndCancelsAWaitInProgress)
{
    Script(dir_ / "work" / "long.exe", "sleep 30");
    ShellStarter shell;
    ShellStarter::Result r = shell.Start("long.exe", (dir_ / "work").string());
    ASSERT_TRUE(r.ok) << r.error;
    // The pid is kept because the process object is moved into WaitEnd and destroyed with it at
    // the end of the block.
    const pid_t pid = r.process.pid();
    std::atomic<int> sends{0};
    {
        // The block ends while the 30 s script still runs, so the destructor has to stop the wait
        // without the sender ever being called.
        WaitEnd wait(std::move(r.process), [&](std::function<void()> d) {
            ++sends;
            d();
        });
    }
    EXPECT_EQ(sends.load(), 0);
    ::kill(pid, SIGTERM);
    // The script is ended and reaped here so that no child process outlives the test.
    ChildProcess reap(pid);
    EXPECT_TRUE(reap.WaitForExit(-1));
}

TEST_F(StartAndWait, AStartWithoutAProcessEndsAtOnce)
{
    std::mutex m;
    std::condition_variable cv;
    bool sent = false;
    // A default ChildProcess holds no program, so the sender is expected almost at once; it calls
    // d itself, so nothing is left waiting.
    WaitEnd wait(ChildProcess(), [&](std::function<void()> d) {
        d();
        std::lock_guard<std::mutex> lock(m);
        sent = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return sent; }));
}

}  // namespace
