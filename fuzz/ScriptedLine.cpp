/*
 * Plays the device side of a pseudo-terminal from a fuzz input. Pieces cuts the input into
 * length-prefixed chunks, and Begin installs Wait as the calling thread's pump hook. Each wait of
 * the code under test then returns bytes already queued, writes the next chunk to the master end,
 * or moves the virtual clock on by the wait's timeout. End puts the previous hook back, and both
 * Begin and End drain and flush the line so that one input's bytes never reach the next.
 */
#include "ScriptedLine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "VirtualClock.h"

namespace fuzzing {

ScriptedLine& ScriptedLine::Instance()
{
    static ScriptedLine line;
    return line;
}

ScriptedLine::ScriptedLine()
{
    // Non-blocking, so DrainRequests and the writes in Wait cannot stall the fuzzing thread.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        std::perror("fuzz: pseudo-terminal");
        std::abort();
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        std::perror("fuzz: ptsname");
        std::abort();
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        std::perror("fuzz: open slave");
        std::abort();
    }
    termios t{};
    tcgetattr(slave_, &t);
    // Raw mode passes bytes through unchanged, with no echo or line editing.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
}

ScriptedLine::~ScriptedLine()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

std::vector<std::vector<uint8_t>> ScriptedLine::Pieces(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> pieces;
    size_t at = 0;
    // A lone trailing byte cannot hold a length and is dropped.
    while (at + 2 <= size) {
        // Example: 05 00 and five bytes give one piece of 5, 00 00 gives an empty piece, and a
        // length of 9000 with all its bytes present gives pieces of 4000, 4000 and 1000.
        size_t length = static_cast<size_t>(data[at] | data[at + 1] << 8);
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length == 0)
            pieces.emplace_back();
        for (size_t done = 0; done < length; done += kMaxPiece) {
            const size_t n = length - done < kMaxPiece ? length - done : kMaxPiece;
            pieces.emplace_back(data + at + done, data + at + done + n);
        }
        at += length;
    }
    return pieces;
}

int ScriptedLine::Waiting(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

void ScriptedLine::DrainRequests()
{
    uint8_t sink[4096];
    // Requests sent to the device are thrown away; only the replies are scripted.
    while (::read(master_, sink, sizeof sink) > 0) {
    }
}

void ScriptedLine::Begin(std::vector<std::vector<uint8_t>> pieces)
{
    DrainRequests();
    tcflush(slave_, TCIOFLUSH);
    pieces_ = std::move(pieces);
    next_ = 0;
    ResetClock();
    // End must run before the next Begin, because previous_ holds the only copy of the hook to
    // restore.
    previous_ = platform::SetThreadPumpHook(
        [this](int fd, short events, int timeoutMs) { return Wait(fd, events, timeoutMs); });
}

void ScriptedLine::End()
{
    platform::SetThreadPumpHook(std::move(previous_));
    previous_ = nullptr;
    pieces_.clear();
    DrainRequests();
    tcflush(slave_, TCIOFLUSH);
}

bool ScriptedLine::Wait(int fd, short events, int timeoutMs)
{
    // Drained on every wait so the master's queue never fills with requests.
    DrainRequests();
    // Waits on no descriptor, or not for input, are not scripted: a ready descriptor answers at
    // once, and any other wait runs out on the virtual clock.
    if (fd < 0 || !(events & POLLIN)) {
        if (fd >= 0) {
            pollfd p{fd, events, 0};
            if (poll(&p, 1, 0) > 0)
                return true;
        }
        AdvanceClock(timeoutMs);
        return false;
    }
    if (Waiting(fd) > 0)
        return true;
    // Example: with pieces AB, empty, C, the first wait writes AB, a later wait uses up the
    // silence and times out, the next writes C, and every wait after that times out without moving
    // next_.
    if (next_ >= pieces_.size() || pieces_[next_].empty()) {
        if (next_ < pieces_.size())
            ++next_;  // a silence: this wait runs out
        AdvanceClock(timeoutMs);
        return false;
    }
    const std::vector<uint8_t>& piece = pieces_[next_++];
    size_t written = 0;
    while (written < piece.size()) {
        // The master may take only part of a piece; on EAGAIN or EINTR it polls up to 10 ms for
        // room, and any other error stops the write.
        const ssize_t n = ::write(master_, piece.data() + written, piece.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
    // The terminal hands written bytes to the reading side a moment later;
    // wait (in real time) until the whole piece can be read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (static_cast<size_t>(Waiting(fd)) < written && std::chrono::steady_clock::now() < deadline) {
        const timespec pause{0, 20000};
        nanosleep(&pause, nullptr);
    }
    // If nothing arrived within the real-time limit, this reports a time-out without moving the
    // clock.
    return Waiting(fd) > 0;
}

}  // namespace fuzzing
