#include "CComm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Pump.h"
#include "platform/Tick.h"

namespace talvix {

CComm::CComm() = default;

CComm::~CComm()
{
    Close();
}

speed_t CComm::SpeedOf(int rate)
{
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return 0;
    }
}

int CComm::RateOf(speed_t speed)
{
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

namespace {

// Milliseconds that `bytes` take on the line at `rate` bit/s: 11 bits a
// byte (start, eight data bits, parity, stop), rounded up.
int LineMs(int bytes, int rate)
{
    if (bytes <= 0)
        return 0;
    const long long ms = (static_cast<long long>(bytes) * 11 * 1000 + rate - 1) / rate;
    return static_cast<int>(std::min<long long>(ms, 60000));
}

}  // namespace

bool CComm::Fail(int err)
{
    lastError_ = static_cast<uint32_t>(err);
    return false;
}

bool CComm::FailOpen(int fd, int err)
{
    ::close(fd);
    return Fail(err);
}

bool CComm::Open(int port)
{
    if (port < 1 || port > 4)
        return false;
    const std::string path = portMap_.DevicePath(port);
    return OpenPath(path, port);
}

bool CComm::OpenPath(const std::string& path, int number)
{
    if (fd_ >= 0)
        Close();
    if (path.empty())
        return Fail(ENOENT);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A folder is no more a port than a plain file is.
        return Fail(err == EISDIR ? ENOTTY : err);
    }
    // Only a terminal line will do; anything else is refused like a port
    // that is not RS-232.
    if (!isatty(fd))
        return FailOpen(fd, ENOTTY);
    // One program per port. Exclusive mode does not stop root, and two
    // programs on one line take each other's replies, so the line also
    // carries an advisory lock; whoever holds it is using the port. The
    // lock goes with the descriptor. A system that cannot lock at all does
    // not stop the port from opening.
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK)
        return FailOpen(fd, EBUSY);
    if (ioctl(fd, TIOCEXCL) != 0)
        return FailOpen(fd, errno);
    fd_ = fd;
    portNumber_ = (number >= 1 && number <= 4) ? number : 0;
    bytesRead_ = 0;
    lastError_ = 0;
    unsentSinceDrain_ = false;
    tcgetattr(fd_, &settings_);
    return true;
}

bool CComm::ApplySettings(const termios& wanted)
{
    int err = 0;
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0)
        err = errno;
    termios got{};
    if (tcgetattr(fd_, &got) != 0)
        return Fail(errno);
    // A pseudo-terminal cannot keep parity and refuses (EINVAL) a call whose
    // only change is parity. Accept the line when everything else took.
    const tcflag_t parityBits = PARENB | PARODD;
    const bool sameOtherwise = (got.c_cflag & ~parityBits & (CSIZE | CSTOPB | CREAD | CLOCAL | CRTSCTS)) ==
                                   (wanted.c_cflag & ~parityBits & (CSIZE | CSTOPB | CREAD | CLOCAL | CRTSCTS)) &&
                               got.c_iflag == wanted.c_iflag && got.c_lflag == wanted.c_lflag &&
                               (got.c_oflag & OPOST) == (wanted.c_oflag & OPOST) &&
                               cfgetispeed(&got) == cfgetispeed(&wanted) && cfgetospeed(&got) == cfgetospeed(&wanted);
    if (!sameOtherwise)
        return Fail(err ? err : EIO);
    settings_ = wanted;
    return true;
}

bool CComm::Setup()
{
    if (fd_ < 0)
        return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return Fail(errno);
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP);
    // VMIN 1 makes an empty non-blocking read say EAGAIN rather than 0,
    // so 0 can only mean that the other end is gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (!ApplySettings(t))
        return false;
    // Raise DTR and RTS. A pseudo-terminal has no modem lines; that is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return Fail(errno);
    return SetReadTimeout(80);
}

int CComm::baudRate() const
{
    return fd_ >= 0 ? RateOf(cfgetospeed(&settings_)) : 0;
}

bool CComm::DrainOutput()
{
    if (fd_ < 0)
        return false;
    const int rate = baudRate() > 0 ? baudRate() : 9600;
    auto queued = [this] {
        int n = 0;
        return ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0 ? n : 0;
    };
    const uint32_t start = platform::GetTickCount();
    int left = queued();
    const uint32_t limit = static_cast<uint32_t>(LineMs(left, rate)) + 2000;
    while (left > 0) {
        const uint32_t elapsed = platform::TicksSince(start);
        if (elapsed >= limit)
            return false;
        platform::PumpSleep(std::min<int>(LineMs(left, rate) + 1, static_cast<int>(limit - elapsed)));
        left = queued();
    }
    // The driver's queue is empty; the transmitter may still hold bytes.
    unsigned int lsr = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) {
        while (!(lsr & TIOCSER_TEMT)) {
            if (platform::TicksSince(start) >= limit)
                return false;
            platform::PumpSleep(LineMs(1, rate) + 1);
            if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0)
                break;
        }
    } else if (unsentSinceDrain_) {
        platform::PumpSleep(LineMs(kFifoBytes + 1, rate));
    }
    unsentSinceDrain_ = false;
    return true;
}

bool CComm::SetBaudRate(int rate)
{
    if (fd_ < 0)
        return false;
    const speed_t speed = SpeedOf(rate);
    if (speed == 0)
        return Fail(EINVAL);
    // What was written goes out at the speed it was meant for. A line that
    // does not drain in time is changed all the same: it is broken anyway.
    DrainOutput();
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return Fail(errno);
    // Keep what we asked for (a pty reads parity back cleared).
    t.c_cflag = (t.c_cflag & ~(PARENB | PARODD)) | (settings_.c_cflag & (PARENB | PARODD));
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return ApplySettings(t);
}

bool CComm::SetReadTimeout(int constantMs)
{
    if (fd_ < 0 || constantMs < 0)
        return false;
    readTimeoutConstant_ = constantMs;
    return true;
}

bool CComm::Write(const uint8_t* bytes, size_t count)
{
    if (fd_ < 0 || bytes == nullptr || count == 0)
        return false;
    // A reply still waiting belongs to an earlier request. Output is left
    // alone: it is a request the device has not read yet.
    tcflush(fd_, TCIFLUSH);
    lastError_ = 0;
    unsentSinceDrain_ = true;
    // Hand every byte to the driver; the write limit is 5 ms per byte + 50 ms.
    const uint32_t start = platform::GetTickCount();
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(count, 1000000) * 5 + 50);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            lastError_ = static_cast<uint32_t>(errno);
            break;
        }
        const uint32_t elapsed = platform::TicksSince(start);
        if (elapsed >= limit)
            break;
        platform::WaitForFd(fd_, POLLOUT, static_cast<int>(limit - elapsed));
    }
    return true;
}

bool CComm::Read(uint8_t* buffer, size_t count)
{
    bytesRead_ = 0;
    if (fd_ < 0 || buffer == nullptr)
        return false;
    if (count == 0)
        return true;
    const uint64_t osLimit = static_cast<uint64_t>(count) * 5 + static_cast<uint64_t>(readTimeoutConstant_);
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(osLimit, kReadGuardMs));
    const uint32_t start = platform::GetTickCount();
    size_t got = 0;
    bool idleAfterReady = false;
    while (got < count) {
        const ssize_t n = ::read(fd_, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            bytesRead_ = static_cast<int32_t>(got);
            idleAfterReady = false;
            continue;
        }
        if (n == 0) {  // hang-up: the other end is gone
            lastError_ = EIO;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            lastError_ = static_cast<uint32_t>(errno);
            break;
        }
        const uint32_t elapsed = platform::TicksSince(start);
        if (elapsed >= limit)
            break;
        if (idleAfterReady) {
            // The descriptor said ready but gave nothing: do not spin on it.
            platform::PumpSleep(std::min<int>(5, static_cast<int>(limit - elapsed)));
            idleAfterReady = false;
            continue;
        }
        idleAfterReady = platform::WaitForFd(fd_, POLLIN, static_cast<int>(limit - elapsed));
    }
    bytesRead_ = static_cast<int32_t>(got);
    return got == count;
}

int CComm::ReadAvailable(uint8_t* buffer, size_t room)
{
    bytesRead_ = 0;
    if (fd_ < 0 || buffer == nullptr)
        return -1;
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) {
        lastError_ = static_cast<uint32_t>(errno);
        bytesRead_ = -1;
        tcflush(fd_, TCIFLUSH);
        return -1;
    }
    if (waiting <= 0 || room == 0)
        return 0;
    const size_t want = std::min(static_cast<size_t>(waiting), room);
    ssize_t n;
    do {
        n = ::read(fd_, buffer, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return 0;
    if (n <= 0) {
        lastError_ = n < 0 ? static_cast<uint32_t>(errno) : EIO;
        bytesRead_ = -1;
        tcflush(fd_, TCIFLUSH);
        return -1;
    }
    bytesRead_ = static_cast<int32_t>(n);
    return bytesRead_;
}

bool CComm::WaitReadable(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    return platform::WaitForFd(fd_, POLLIN, timeoutMs);
}

void CComm::Close()
{
    if (fd_ >= 0) {
        // Give up exclusive use: the line may stay open elsewhere (an
        // emulator holding its own end) and we want to be able to reopen it.
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    portNumber_ = 0;
}

}  // namespace talvix
