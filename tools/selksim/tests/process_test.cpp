// The test helper around the emulator: waiting for logged frames, lines the
// emulator is still writing, and waiting for its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "testing/SelkSimProcess.h"

using selksim::SelkSimProcess;

namespace {

// Opens the emulator's line raw at 9600 bit/s, as the PC side does.
class RawLine {
public:
    // The line is opened non-blocking and with O_NOCTTY, so opening it neither waits nor makes it
    // the test's controlling terminal. On failure fd_ stays negative, and ok() reports that.
    explicit RawLine(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (fd_ < 0)
            return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool Send(const std::vector<uint8_t>& bytes) const
    {
        // Succeeds only when the whole buffer goes out in one write.
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    int fd_;
};

// "|N " (sense) to device 1, with its checksum.
const std::vector<uint8_t> kSense = {0xFF, 0xFF, 0x01, 0x7C, 0x4E, 0x20, 0, 0, 0, 0, 0x17};

}  // namespace

TEST(SelkSimProcess, WaitForFramesSeesFramesInEachDirectionAndGivesUpAtTheDeadline)
{
    SelkSimProcess sim({"--device", "id=1"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    RawLine pc(sim.linkPath());
    ASSERT_TRUE(pc.ok());

    // WaitForFrames returns false once the deadline passes with fewer frames logged than asked
    // for.
    EXPECT_FALSE(sim.WaitForFrames(1, std::chrono::milliseconds(100)));  // nothing was sent
    ASSERT_TRUE(pc.Send(kSense));
    // Direction and mode filter the count: the sense frame is logged as "pc" and the device's
    // answer as "dev", both in mode "selk".
    EXPECT_TRUE(sim.WaitForFrames(1, std::chrono::seconds(20), "pc", "selk"));
    EXPECT_TRUE(sim.WaitForFrames(1, std::chrono::seconds(20), "dev", "selk"));
    // An empty direction counts both directions, so the two frames above are enough.
    EXPECT_TRUE(sim.WaitForFrames(2, std::chrono::seconds(20), ""));  // either direction
    // Frames returns each matching frame as spaced upper-case hex.
    EXPECT_EQ(sim.Frames("pc", "selk"), (std::vector<std::string>{"FF FF 01 7C 4E 20 00 00 00 00 17"}));
    EXPECT_FALSE(sim.WaitForFrames(1, std::chrono::milliseconds(100), "pc", "xfer"));  // another mode
    EXPECT_FALSE(sim.WaitForFrames(2, std::chrono::milliseconds(100), "pc"));

    // After ClearLog, earlier frames no longer count, so the wait with default arguments needs the
    // frame sent next.
    sim.ClearLog();
    EXPECT_TRUE(sim.Frames("pc").empty());
    ASSERT_TRUE(pc.Send(kSense));
    EXPECT_TRUE(sim.WaitForFrames(1));
}

TEST(SelkSimProcess, ALogLineWithoutItsEndIsNotReadYet)
{
    SelkSimProcess sim({"--device", "id=1"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    const size_t before = sim.ReadLog().size();
    {
        std::ofstream log(sim.logPath(), std::ios::app);
        // Half a log line, flushed without its newline, as if the emulator were still writing it.
        log << R"({"t":5,"dir":"pc","mode":"selk","hex":"FF FF 01)" << std::flush;
    }
    // ReadLog leaves a line out until its newline arrives.
    EXPECT_EQ(sim.ReadLog().size(), before);
    EXPECT_TRUE(sim.Frames("pc").empty());
    {
        std::ofstream log(sim.logPath(), std::ios::app);
        // Finishing the line with its newline makes it one more entry, and its hex is then
        // reported.
        log << R"( 7C"})" << '\n';
    }
    EXPECT_EQ(sim.ReadLog().size(), before + 1);
    EXPECT_EQ(sim.Frames("pc"), (std::vector<std::string>{"FF FF 01 7C"}));
}

TEST(SelkSimProcess, WaitForExitReapsAnEndedEmulatorAndWaitsOutOneThatRuns)
{
    SelkSimProcess sim({"--device", "id=1"});
    ASSERT_TRUE(sim.Start()) << sim.startError();
    // A short wait on a live emulator times out and leaves it running.
    EXPECT_FALSE(sim.WaitForExit(std::chrono::milliseconds(100)));
    EXPECT_TRUE(sim.running());
    ASSERT_EQ(kill(sim.pid(), SIGTERM), 0);
    // The default wait sees the process that SIGTERM ended; after that, running() is false and
    // Exited() is true.
    EXPECT_TRUE(sim.WaitForExit());
    EXPECT_FALSE(sim.running());
    EXPECT_TRUE(sim.Exited());
}
