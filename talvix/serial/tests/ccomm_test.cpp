#include "talvix/serial/CComm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Pump.h"
#include "platform/Tick.h"
#include "tools/selksim/testing/RawPty.h"
#include "tools/selksim/testing/SelkSimProcess.h"

using namespace talvix;
using selksim::RawPty;
using selksim::SelkSimProcess;

namespace {

// A port map in a private registry file naming the emulator's line as COM2.
SerialPortMap MapWith(const SelkSimProcess& sim, int port, const std::string& path)
{
    SerialPortMap map(sim.tempDir() + "/machine.reg");
    EXPECT_TRUE(map.SetDevicePath(port, path));
    return map;
}

}  // namespace

TEST(CComm, PortNumbersOutsideOneToFourFailAtOnce)
{
    CComm comm;
    for (int port : {0, 5, -1}) {
        EXPECT_FALSE(comm.Open(port));
        EXPECT_EQ(comm.lastError(), 0u);
        EXPECT_EQ(comm.portNumber(), 0);
    }
}

TEST(CComm, MissingPortFailsWithErrorCode)
{
    SelkSimProcess sim;
    CComm comm;
    comm.SetPortMap(MapWith(sim, 1, sim.tempDir() + "/no-such-tty"));
    EXPECT_FALSE(comm.Open(1));
    EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(ENOENT));
    EXPECT_FALSE(comm.IsOpen());
}

TEST(CComm, PortMapDefaultsToTtyS)
{
    SelkSimProcess sim;
    SerialPortMap map(sim.tempDir() + "/machine.reg");
    EXPECT_EQ(map.DevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(map.DevicePath(4), "/dev/ttyS3");
    EXPECT_EQ(map.DevicePath(5), "");
    ASSERT_TRUE(map.SetDevicePath(3, "/dev/ttyUSB0"));
    EXPECT_EQ(map.DevicePath(3), "/dev/ttyUSB0");
    EXPECT_EQ(map.DevicePath(2), "/dev/ttyS1");
}

TEST(CComm, PathThatIsNotATerminalIsRefused)
{
    SelkSimProcess sim;
    const std::string file = sim.tempDir() + "/plain";
    std::ofstream(file) << "x";
    CComm comm;
    for (const std::string& path : {file, std::string("/dev/null"), sim.tempDir()}) {
        EXPECT_FALSE(comm.OpenPath(path, 1)) << path;
        EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(ENOTTY)) << path;
        EXPECT_FALSE(comm.IsOpen()) << path;
    }
}

TEST(CComm, PortWithoutPermissionSaysSo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens any port";
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(chmod(pty.path().c_str(), 0), 0);
    CComm comm;
    EXPECT_FALSE(comm.OpenPath(pty.path(), 1));
    EXPECT_TRUE(comm.lastError() == EACCES || comm.lastError() == EPERM) << comm.lastError();
}

// One program per port: a second user of the line is turned away with EBUSY,
// whether it is another object here, another process, or a program that
// only holds the line's lock; root is not let through.
TEST(CComm, SecondUserOfOnePortIsBusy)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    {
        CComm first, second;
        ASSERT_TRUE(first.OpenPath(pty.path(), 1));
        EXPECT_FALSE(second.OpenPath(pty.path(), 2));
        EXPECT_EQ(second.lastError(), static_cast<uint32_t>(EBUSY));
        EXPECT_FALSE(second.IsOpen());
        first.Close();
        EXPECT_TRUE(second.OpenPath(pty.path(), 2));
        EXPECT_EQ(second.lastError(), 0u);
    }
    {
        const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        CComm comm;
        EXPECT_FALSE(comm.OpenPath(pty.path(), 1));
        EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(EBUSY));
        ::close(other);
        EXPECT_TRUE(comm.OpenPath(pty.path(), 1));
    }
    {
        // A child process holds the port until told to let go.
        int opened[2], release[2];
        ASSERT_EQ(pipe(opened), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CComm held;
            const char ok = held.OpenPath(pty.path(), 1) ? 'y' : 'n';
            (void)!write(opened[1], &ok, 1);
            char c;
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        char ok = 0;
        ASSERT_EQ(read(opened[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        CComm comm;
        EXPECT_FALSE(comm.OpenPath(pty.path(), 1));
        EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(EBUSY));
        (void)!write(release[1], "x", 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(comm.OpenPath(pty.path(), 1));
        for (int fd : {opened[0], opened[1], release[0], release[1]})
            ::close(fd);
    }
}

TEST(CComm, OpensThroughThePortMapAndSetsTheLineUp)
{
    SelkSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.startError();
    CComm comm;
    comm.SetPortMap(MapWith(sim, 2, sim.linkPath()));
    ASSERT_TRUE(comm.Open(2));
    EXPECT_EQ(comm.portNumber(), 2);
    ASSERT_TRUE(comm.Setup());
    EXPECT_EQ(comm.readTimeoutConstant(), 80);

    // What we asked for: 9600 8O1, raw, no flow control.
    const termios& want = comm.lineSettings();
    EXPECT_EQ(cfgetospeed(&want), static_cast<speed_t>(B9600));
    EXPECT_EQ(want.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(want.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
    EXPECT_EQ(want.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(want.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(want.c_iflag & (INPCK | IXON | IXOFF), 0u);

    // What the pty holds: speed, CS8, raw, one stop bit.
    termios got{};
    ASSERT_EQ(tcgetattr(comm.fd(), &got), 0);
    EXPECT_EQ(cfgetospeed(&got), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&got), static_cast<speed_t>(B9600));
    EXPECT_EQ(got.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(got.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(got.c_oflag & OPOST, 0u);

    // Close, reopen and set up again: the emulator keeps the settings, so the
    // second set-up asks for nothing the pty can still change.
    comm.Close();
    EXPECT_EQ(comm.portNumber(), 0);
    ASSERT_TRUE(comm.Open(2));
    EXPECT_TRUE(comm.Setup());

    ASSERT_TRUE(comm.SetBaudRate(115200));
    ASSERT_EQ(tcgetattr(comm.fd(), &got), 0);
    EXPECT_EQ(cfgetospeed(&got), static_cast<speed_t>(B115200));
    EXPECT_EQ(comm.lineSettings().c_cflag & PARENB, static_cast<tcflag_t>(PARENB));
    EXPECT_FALSE(comm.SetBaudRate(12345));
    ASSERT_EQ(tcgetattr(comm.fd(), &got), 0);
    EXPECT_EQ(cfgetospeed(&got), static_cast<speed_t>(B115200));
    EXPECT_TRUE(comm.SetReadTimeout(2000));
    EXPECT_EQ(comm.readTimeoutConstant(), 2000);
}

TEST(CComm, EveryOperationFailsOnAClosedPort)
{
    CComm comm;
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_FALSE(comm.Setup());
    EXPECT_FALSE(comm.SetBaudRate(9600));
    EXPECT_FALSE(comm.SetReadTimeout(80));
    EXPECT_FALSE(comm.Write(buf, 4));
    EXPECT_FALSE(comm.Read(buf, 4));
    EXPECT_EQ(comm.ReadAvailable(buf, 4), -1);
    comm.Close();  // harmless
}

class CCommRaw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
        ASSERT_TRUE(comm.Setup());
    }
    RawPty pty;
    CComm comm;
};

TEST_F(CCommRaw, ShortReadFailsAfterTheReadLimitWithTheBytesThatCame)
{
    ASSERT_TRUE(pty.Write({1, 2, 3, 4, 5, 6, 7}));
    uint8_t buf[11] = {};
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(comm.Read(buf, 11));
    const uint32_t took = platform::TicksSince(start);
    EXPECT_EQ(comm.bytesRead(), 7);
    EXPECT_EQ(buf[6], 7);
    EXPECT_GE(took, 130u);  // 5 ms x 11 + 80
    EXPECT_LT(took, 1000u);
}

TEST_F(CCommRaw, ReadCollectsBytesArrivingInPieces)
{
    std::thread device([&] {
        pty.Write({1, 2, 3});
        usleep(20000);
        pty.Write({4, 5, 6, 7, 8, 9, 10, 11});
    });
    uint8_t buf[11] = {};
    EXPECT_TRUE(comm.Read(buf, 11));
    device.join();
    EXPECT_EQ(comm.bytesRead(), 11);
    EXPECT_EQ(buf[10], 11);
}

TEST_F(CCommRaw, WriteDiscardsWaitingInputAndSendsEveryByte)
{
    ASSERT_TRUE(pty.Write({9, 9, 9}));
    ASSERT_TRUE(comm.WaitReadable(20000));
    std::vector<uint8_t> big(20000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> seen;
    std::thread device([&] { seen = pty.Read(5000, big.size()); });
    EXPECT_TRUE(comm.Write(big.data(), big.size()));
    device.join();
    EXPECT_EQ(seen, big);
    EXPECT_EQ(comm.lastError(), 0u);
    uint8_t buf[8];
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 0);
}

// A busy device that has not read its requests yet: a later write must not
// throw the earlier ones away.
TEST_F(CCommRaw, WriteKeepsOutputTheDeviceHasNotReadYet)
{
    std::vector<uint8_t> sent;
    for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t frame[6] = {0x16, i, 0, 0, 0x03, static_cast<uint8_t>(0x19 + i)};
        EXPECT_TRUE(comm.Write(frame, sizeof frame));
        sent.insert(sent.end(), frame, frame + sizeof frame);
    }
    EXPECT_EQ(pty.Read(5000, sent.size()), sent);
}

TEST_F(CCommRaw, SpeedChangesAfterTheOutputHasLeft)
{
    const uint8_t frame[6] = {0x16, 0x1B, 0, 0, 0x03, 0x34};
    ASSERT_TRUE(comm.Write(frame, sizeof frame));
    EXPECT_TRUE(comm.DrainOutput());
    ASSERT_TRUE(comm.SetBaudRate(115200));
    EXPECT_EQ(comm.baudRate(), 115200);
    EXPECT_EQ(pty.Read(2000, sizeof frame), std::vector<uint8_t>(frame, frame + sizeof frame));
    comm.Close();
    EXPECT_FALSE(comm.DrainOutput());
    EXPECT_EQ(comm.baudRate(), 0);
}

TEST_F(CCommRaw, ReadAvailableTakesWhatWaitsUpToTheRoom)
{
    uint8_t buf[8] = {};
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 0);
    EXPECT_EQ(comm.bytesRead(), 0);
    ASSERT_TRUE(pty.Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(comm.WaitReadable(1000));
    usleep(10000);
    EXPECT_EQ(comm.ReadAvailable(buf, 4), 4);
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 6);
    EXPECT_EQ(buf[5], 10);
}

// Sums the waits asked for through the pump hook (and waits them).
struct WaitCounter {
    WaitCounter()
    {
        previous = platform::SetThreadPumpHook([this](int fd, short events, int ms) {
            total += ms > 0 ? ms : 0;
            ++calls;
            return platform::DefaultWait(fd, events, ms);
        });
    }
    ~WaitCounter() { platform::SetThreadPumpHook(previous); }
    platform::PumpHook previous;
    long long total = 0;
    int calls = 0;
};

TEST_F(CCommRaw, VanishedLineIsGoneAndEveryOperationFailsAtOnce)
{
    EXPECT_FALSE(comm.portGone());
    pty.Hangup();
    WaitCounter waits;
    uint8_t buf[11] = {};
    EXPECT_FALSE(comm.Read(buf, 11));
    EXPECT_TRUE(comm.portGone());
    EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(EIO));
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), -1);
    EXPECT_FALSE(comm.Write(buf, 11));
    EXPECT_FALSE(comm.DrainOutput());
    EXPECT_FALSE(comm.SetBaudRate(115200));
    EXPECT_TRUE(comm.WaitReadable(5000));
    // Nothing waited for the line.
    EXPECT_EQ(waits.total, 0);
    comm.Close();
    EXPECT_FALSE(comm.portGone());
}

TEST_F(CCommRaw, GoneIsNoticedByAWriteAsWell)
{
    pty.Hangup();
    const uint8_t frame[3] = {1, 2, 3};
    EXPECT_FALSE(comm.Write(frame, sizeof frame));
    EXPECT_TRUE(comm.portGone());
}

TEST(CComm, ReopenComesBackOnTheSamePath)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    CComm comm;
    EXPECT_FALSE(comm.Reopen());  // nothing opened yet
    ASSERT_TRUE(comm.OpenPath(pty.path(), 2));
    ASSERT_TRUE(comm.Setup());
    ASSERT_TRUE(comm.SetBaudRate(115200));
    ASSERT_TRUE(comm.Reopen());
    EXPECT_EQ(comm.portNumber(), 2);
    EXPECT_EQ(comm.baudRate(), 9600);
    ASSERT_TRUE(pty.Write({5, 6}));
    uint8_t buf[2] = {};
    EXPECT_TRUE(comm.Read(buf, 2));
    EXPECT_EQ(buf[1], 6);
}

// With the queue already empty and nothing written since, a speed change
// waits for nothing; a driver that never says its transmitter is empty
// costs one large FIFO's time, not the 2 s limit.
class LateTransmitter : public CComm {
public:
    int reports = 0;  // what TransmitterEmpty answers: 0 never empty
    mutable int asked = 0;

protected:
    int TransmitterEmpty() const override
    {
        ++asked;
        return reports;
    }
};

TEST(CComm, DrainWaitsOnlyForWhatAFifoCanHold)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    LateTransmitter comm;
    ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
    ASSERT_TRUE(comm.Setup());
    {
        WaitCounter waits;
        EXPECT_TRUE(comm.SetBaudRate(9600));
        EXPECT_EQ(waits.total, 0);
        EXPECT_EQ(comm.asked, 0);
    }
    struct Case {
        int reports;
        int rate;
        long long most;  // ms that may be asked for at most
    };
    // 65 bytes of 11 bits: 75 ms at 9600, 7 ms at 115200 (+1 ms per step).
    for (const Case& c : {Case{0, 9600, 75 + 2}, Case{0, 115200, 7 + 16}, Case{1, 9600, 0}, Case{-1, 9600, 20}}) {
        ASSERT_TRUE(comm.SetBaudRate(c.rate));
        comm.reports = c.reports;
        const uint8_t frame[6] = {0x16, 0x1B, 0, 0, 0x03, 0x34};
        ASSERT_TRUE(comm.Write(frame, sizeof frame));
        pty.Read(2000, sizeof frame);
        WaitCounter waits;
        EXPECT_TRUE(comm.DrainOutput()) << c.reports << " " << c.rate;
        EXPECT_LE(waits.total, c.most) << c.reports << " " << c.rate;
        if (c.reports == 0) {
            EXPECT_GT(waits.total, 0) << c.rate;
        }
        // A second drain has nothing written to wait for.
        WaitCounter again;
        EXPECT_TRUE(comm.DrainOutput());
        EXPECT_EQ(again.total, 0);
    }
}

TEST(CComm, UnmarkTakesParityMarksOutAcrossReads)
{
    struct Case {
        std::vector<std::vector<uint8_t>> reads;
        std::vector<uint8_t> data;
        uint64_t errors;
    };
    const Case cases[] = {
        {{{1, 2, 3}}, {1, 2, 3}, 0},
        {{{0xFF, 0xFF, 7, 0xFF, 0xFF}}, {0xFF, 7, 0xFF}, 0},
        {{{9, 0xFF, 0x00, 0x41, 8}}, {9, 0x41, 8}, 1},
        {{{0xFF, 0x00, 0x00}}, {0x00}, 1},  // a break
        {{{5, 0xFF}, {0xFF, 6}}, {5, 0xFF, 6}, 0},
        {{{0xFF}, {0x00}, {0xFF}, {0xFF, 0xFF}}, {0xFF, 0xFF}, 1},
        {{{0xFF, 0x00}, {0x7E}}, {0x7E}, 1},
        {{{0xFF, 0x42}}, {0x42}, 1},  // no mark n_tty makes: damaged
    };
    for (const Case& c : cases) {
        int state = 0;
        uint64_t errors = 0;
        std::vector<uint8_t> out;
        for (std::vector<uint8_t> read : c.reads) {
            const size_t n = CComm::Unmark(read.data(), read.size(), state, errors);
            ASSERT_LE(n, read.size());
            out.insert(out.end(), read.begin(), read.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(out, c.data);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(state, 0);
    }
}

TEST(CComm, PseudoTerminalKeepsParityCheckingOff)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    CComm comm;
    ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
    ASSERT_TRUE(comm.Setup());
    EXPECT_FALSE(comm.realPort());
    termios t{};
    ASSERT_EQ(tcgetattr(comm.fd(), &t), 0);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), 0u);
}

// A real port checks parity and marks; the line discipline doubles a data
// 0xFF, and the reads give every byte back exactly, however they are cut.
TEST(CComm, MarkedLineDeliversDataFullOfFFExactly)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    CComm comm;
    comm.SetTreatAsRealPort(true);
    ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
    ASSERT_TRUE(comm.Setup());
    EXPECT_TRUE(comm.realPort());
    termios t{};
    ASSERT_EQ(tcgetattr(comm.fd(), &t), 0);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IGNPAR | ISTRIP), static_cast<tcflag_t>(INPCK | PARMRK));
    ASSERT_TRUE(comm.SetReadTimeout(2000));

    std::vector<uint8_t> data(3000, 0xFF);
    for (size_t i = 0; i < data.size(); i += 7)
        data[i] = static_cast<uint8_t>(i);
    data[1] = 0x00;  // 0xFF 0x00 as data, not a mark
    std::thread device([&] {
        // Pieces of odd sizes, so that marks fall across reads.
        for (size_t at = 0; at < data.size(); at += 333)
            pty.Write(std::vector<uint8_t>(data.begin() + static_cast<long>(at),
                                           data.begin() + static_cast<long>(std::min(at + 333, data.size()))));
    });
    std::vector<uint8_t> got(data.size());
    size_t have = 0;
    for (size_t want : {1u, 2u, 997u, 1000u, 1000u}) {
        ASSERT_TRUE(comm.Read(got.data() + have, want)) << have;
        have += want;
    }
    device.join();
    EXPECT_EQ(got, data);
    EXPECT_EQ(comm.lineErrors(), 0u);

    // ReadAvailable unmarks the same way.
    ASSERT_TRUE(pty.Write({0xFF, 0xFF, 0x10, 0xFF, 0xFF}));
    std::vector<uint8_t> more;
    for (int i = 0; i < 100 && more.size() < 5; ++i) {
        comm.WaitReadable(100);
        uint8_t buf[2];
        const int n = comm.ReadAvailable(buf, sizeof buf);
        ASSERT_GE(n, 0);
        more.insert(more.end(), buf, buf + n);
    }
    EXPECT_EQ(more, (std::vector<uint8_t>{0xFF, 0xFF, 0x10, 0xFF, 0xFF}));
}

// The UART marks a damaged byte as 0xFF 0x00 X. A pseudo-terminal cannot
// damage bytes, so the test plays the line discipline: marking stays on in
// the reader while the line itself stops doubling, and the test sends marks.
TEST(CComm, MarkedByteIsDeliveredAndCounted)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    CComm comm;
    comm.SetTreatAsRealPort(true);
    ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
    ASSERT_TRUE(comm.Setup());
    termios t{};
    ASSERT_EQ(tcgetattr(comm.fd(), &t), 0);
    t.c_iflag &= ~static_cast<tcflag_t>(PARMRK | INPCK);
    ASSERT_EQ(tcsetattr(comm.fd(), TCSANOW, &t), 0);
    ASSERT_TRUE(pty.Write({1, 0xFF, 0x00, 0x33, 2, 0xFF, 0xFF, 3}));
    uint8_t buf[5] = {};
    ASSERT_TRUE(comm.Read(buf, 5));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{1, 0x33, 2, 0xFF, 3}));
    EXPECT_EQ(comm.lineErrors(), 1u);
}

// Root opens a line another program holds in exclusive mode. On a real
// port that program is using it (the mode ends with its last close): in use.
// A pseudo-terminal keeps a mode left by a killed program while its emulator
// holds the line, so there the port opens; either way the mode stays as it
// was found.
TEST(CComm, ExclusiveModeOfAnotherProgramIsLeftAlone)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    int exclusive = 0;
    {
        CComm comm;
        comm.SetTreatAsRealPort(true);
        EXPECT_FALSE(comm.OpenPath(pty.path(), 1));
        EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(EBUSY));
        ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_NE(exclusive, 0);
    }
    {
        CComm comm;
        EXPECT_TRUE(comm.OpenPath(pty.path(), 1));
        comm.Close();
        ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_NE(exclusive, 0);
    }
    // Once that program lets go, our own exclusive mode comes and goes.
    ASSERT_EQ(ioctl(other, TIOCNXCL), 0);
    CComm comm;
    comm.SetTreatAsRealPort(true);
    ASSERT_TRUE(comm.OpenPath(pty.path(), 1));
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    comm.Close();
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

// Another program holding a real port open would take our replies: refused
// as in use. On a pseudo-terminal the emulator holds its own end.
TEST(CComm, RealPortHeldOpenByAnotherProgramIsInUse)
{
    RawPty pty;
    ASSERT_TRUE(pty.ok());
    int opened[2], release[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 ? 'y' : 'n';
        (void)!write(opened[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(opened[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    {
        CComm comm;
        EXPECT_TRUE(comm.OpenPath(pty.path(), 1));  // a pseudo-terminal
    }
    {
        CComm comm;
        comm.SetTreatAsRealPort(true);
        EXPECT_FALSE(comm.OpenPath(pty.path(), 1));
        EXPECT_EQ(comm.lastError(), static_cast<uint32_t>(EBUSY));
    }
    (void)!write(release[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    {
        CComm comm;
        comm.SetTreatAsRealPort(true);
        EXPECT_TRUE(comm.OpenPath(pty.path(), 1));
    }
    for (int fd : {opened[0], opened[1], release[0], release[1]})
        ::close(fd);
}
