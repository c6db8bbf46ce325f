#include "CComm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "PortDiscovery.h"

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

// Unix98 pseudo-terminal slaves have majors 136..143.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

bool MeansGone(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV;
}

}  // namespace

bool CComm::NoteError(int err)
{
    lastError_ = static_cast<uint32_t>(err);
    if (MeansGone(err))
        gone_ = true;
    return gone_;
}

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
    path_ = path;
    openedNumber_ = number;
    if (path.empty())
        return Fail(ENOENT);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A folder is no more a port than a plain file is.
        return Fail(err == EISDIR ? ENOTTY : err);
    }
    // Only a terminal line will do; anything else is refused like a port
    // that is not RS-232. A serial node with no UART behind it opens but
    // answers every terminal request with EIO.
    if (!isatty(fd)) {
        const int err = errno;
        return FailOpen(fd, MeansGone(err) ? EIO : ENOTTY);
    }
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
    // Root gets through another program's exclusive mode, which is not ours
    // to clear. On a real port the mode ends with the last close, so a
    // program that set it is using the port. A pseudo-terminal keeps a mode
    // left by a killed program while the emulator holds the line: there the
    // port opens, and the mode is left as it was found.
    const bool real = forceRealPort_ || !IsPseudoTerminal(fd);
    int exclusive = 0;
    const bool foundExclusive = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    if (foundExclusive && real)
        return FailOpen(fd, EBUSY);
    // Another reader of a real port takes our replies. A pseudo-terminal's
    // other end holds it open as a matter of course.
    if (real && !PortDiscovery().OtherPortUsers(path).empty())
        return FailOpen(fd, EBUSY);
    if (!foundExclusive && ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        return FailOpen(fd, MeansGone(err) ? EIO : err);
    }
    ownExclusive_ = !foundExclusive;
    fd_ = fd;
    portNumber_ = (number >= 1 && number <= 4) ? number : 0;
    bytesRead_ = 0;
    lastError_ = 0;
    unsentSinceDrain_ = false;
    gone_ = false;
    realPort_ = real;
    marking_ = false;
    markState_ = 0;
    lineErrors_ = 0;
    if (tcgetattr(fd_, &settings_) != 0) {
        const int err = errno;
        Close();
        return Fail(MeansGone(err) ? EIO : err);
    }
    return true;
}

bool CComm::Reopen()
{
    if (path_.empty())
        return false;
    const std::string path = path_;
    return OpenPath(path, openedNumber_) && Setup();
}

bool CComm::ApplySettings(const termios& wanted)
{
    if (gone_)
        return Fail(EIO);
    int err = 0;
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0)
        err = errno;
    termios got{};
    if (tcgetattr(fd_, &got) != 0) {
        NoteError(errno);
        return false;
    }
    // A pseudo-terminal cannot keep parity and refuses (EINVAL) a call whose
    // only change is parity. Accept the line when everything else took.
    const tcflag_t parityBits = PARENB | PARODD;
    const bool sameOtherwise = (got.c_cflag & ~parityBits & (CSIZE | CSTOPB | CREAD | CLOCAL | CRTSCTS)) ==
                                   (wanted.c_cflag & ~parityBits & (CSIZE | CSTOPB | CREAD | CLOCAL | CRTSCTS)) &&
                               got.c_iflag == wanted.c_iflag && got.c_lflag == wanted.c_lflag &&
                               (got.c_oflag & OPOST) == (wanted.c_oflag & OPOST) &&
                               cfgetispeed(&got) == cfgetispeed(&wanted) && cfgetospeed(&got) == cfgetospeed(&wanted);
    if (!sameOtherwise) {
        NoteError(err ? err : EIO);
        return false;
    }
    settings_ = wanted;
    marking_ = (wanted.c_iflag & PARMRK) != 0;
    return true;
}

bool CComm::Setup()
{
    if (fd_ < 0)
        return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        NoteError(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP);
    // A real UART checks the odd parity of every byte; a damaged one comes
    // as 0xFF 0x00 byte, and a data 0xFF as 0xFF 0xFF (see Unmark).
    if (realPort_)
        t.c_iflag |= INPCK | PARMRK;
    markState_ = 0;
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
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        NoteError(errno);
        return false;
    }
    return SetReadTimeout(80);
}

int CComm::baudRate() const
{
    return fd_ >= 0 ? RateOf(cfgetospeed(&settings_)) : 0;
}

int CComm::TransmitterEmpty() const
{
    unsigned int lsr = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0)
        return -1;
    return (lsr & TIOCSER_TEMT) ? 1 : 0;
}

bool CComm::DrainOutput()
{
    if (fd_ < 0 || gone_)
        return false;
    const int rate = baudRate() > 0 ? baudRate() : 9600;
    bool failed = false;
    auto queued = [this, &failed] {
        int n = 0;
        if (ioctl(fd_, TIOCOUTQ, &n) != 0) {
            failed = NoteError(errno);
            return 0;
        }
        return n > 0 ? n : 0;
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
    if (failed)
        return false;
    // The driver's queue is empty; the UART's FIFO may still hold what was
    // written since the last drain, never more than one FIFO's worth. A
    // driver that says "not empty" late or never is not waited for longer.
    if (unsentSinceDrain_) {
        const int state = TransmitterEmpty();
        if (state < 0) {
            platform::PumpSleep(LineMs(kFifoBytes + 1, rate));
        } else if (state == 0) {
            const int bound = LineMs(kFifoMaxBytes + 1, rate);
            const int step = LineMs(1, rate) + 1;
            for (int waited = 0; waited < bound && TransmitterEmpty() == 0; waited += step)
                platform::PumpSleep(std::min(step, bound - waited));
        }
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
    if (gone_)
        return Fail(EIO);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        NoteError(errno);
        return false;
    }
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

void CComm::DiscardInput()
{
    tcflush(fd_, TCIFLUSH);
    markState_ = 0;
}

size_t CComm::Unmark(uint8_t* bytes, size_t count, int& state, uint64_t& errors)
{
    // n_tty with PARMRK: 0xFF 0xFF is a data 0xFF, 0xFF 0x00 X is a byte X
    // the UART received damaged (parity, framing, or a break as X = 0). A
    // mark may be split across reads. The output never overtakes the input,
    // so the bytes are rewritten in place.
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (state) {
        case 0:
            if (b == 0xFF)
                state = 1;
            else
                bytes[out++] = b;
            break;
        case 1:
            if (b == 0xFF) {
                bytes[out++] = 0xFF;
                state = 0;
            } else if (b == 0x00) {
                state = 2;
            } else {
                // Not a mark the line discipline makes: the bytes are not
                // what was sent.
                ++errors;
                bytes[out++] = b;
                state = 0;
            }
            break;
        default:
            ++errors;
            bytes[out++] = b;
            state = 0;
            break;
        }
    }
    return out;
}

ssize_t CComm::ReadSome(uint8_t* buffer, size_t room)
{
    const ssize_t n = ::read(fd_, buffer, room);
    if (n == 0)
        return -2;
    if (n < 0 || !marking_)
        return n;
    return static_cast<ssize_t>(Unmark(buffer, static_cast<size_t>(n), markState_, lineErrors_));
}

bool CComm::Write(const uint8_t* bytes, size_t count)
{
    if (fd_ < 0 || bytes == nullptr || count == 0)
        return false;
    if (gone_)
        return Fail(EIO);
    // A reply still waiting belongs to an earlier request. Output is left
    // alone: it is a request the device has not read yet.
    DiscardInput();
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
            if (NoteError(errno))
                return false;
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
    if (gone_)
        return Fail(EIO);
    const uint64_t osLimit = static_cast<uint64_t>(count) * 5 + static_cast<uint64_t>(readTimeoutConstant_);
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(osLimit, kReadGuardMs));
    const uint32_t start = platform::GetTickCount();
    size_t got = 0;
    bool idleAfterReady = false;
    while (got < count) {
        const ssize_t n = ReadSome(buffer + got, count - got);
        if (n >= 0) {
            // Nothing delivered yet: only part of a parity mark came.
            got += static_cast<size_t>(n);
            bytesRead_ = static_cast<int32_t>(got);
            idleAfterReady = false;
            continue;
        }
        if (n == -2) {  // hang-up: the other end is gone
            NoteError(EIO);
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            NoteError(errno);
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
    if (gone_) {
        bytesRead_ = -1;
        Fail(EIO);
        return -1;
    }
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) {
        NoteError(errno);
        bytesRead_ = -1;
        DiscardInput();
        return -1;
    }
    if (waiting <= 0 || room == 0)
        return 0;
    const size_t want = std::min(static_cast<size_t>(waiting), room);
    ssize_t n;
    do {
        n = ReadSome(buffer, want);
    } while (n == -1 && errno == EINTR);
    if (n == -1 && errno == EAGAIN)
        return 0;
    if (n < 0) {
        NoteError(n == -1 ? errno : EIO);
        bytesRead_ = -1;
        DiscardInput();
        return -1;
    }
    bytesRead_ = static_cast<int32_t>(n);
    return bytesRead_;
}

bool CComm::WaitReadable(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    // A port that is gone is "ready": the next read says so at once.
    if (gone_)
        return true;
    return platform::WaitForFd(fd_, POLLIN, timeoutMs);
}

void CComm::Close()
{
    if (fd_ >= 0) {
        // Give up exclusive use: the line may stay open elsewhere (an
        // emulator holding its own end) and we want to be able to reopen it.
        // A mode that was there before us stays.
        if (ownExclusive_)
            ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    portNumber_ = 0;
    ownExclusive_ = false;
    gone_ = false;
    marking_ = false;
    markState_ = 0;
}

}  // namespace talvix
