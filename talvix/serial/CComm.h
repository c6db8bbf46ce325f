#pragma once
#include <cstdint>
#include <string>
#include <termios.h>

#include "SerialPortMap.h"

namespace talvix {

// The one serial port through which the devices are reached. Knows nothing
// of the protocols on it: opens a port, applies the fixed line settings,
// writes blocks, reads an exact count within a time limit, takes what is
// waiting, changes speed and read limit, closes. Every wait goes through the
// thread's pump hook (platform/Pump.h), so a GUI thread keeps running.
class CComm {
public:
    CComm();
    virtual ~CComm();
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // Opens port 1..4 through the port map. Other numbers fail at once.
    bool Open(int port);
    // Opens an explicit device path (tests, the command-line tool). `number`
    // is what portNumber() reports while it is open (1..4, or 0 for a port
    // that is not one of the four numbered ones).
    //
    // One program per port: besides exclusive mode (TIOCEXCL, which does not
    // bind root) the open line gets an advisory lock (flock LOCK_EX|LOCK_NB),
    // held until Close. A real port another program already holds in
    // exclusive mode is in use (root could open it; its mode is left as it
    // is), and so is a real port that another program holds open: it would
    // take our replies. A pseudo-terminal is exempt from both (its emulator
    // holds its own end); a mode found there is left as it is too.
    // On failure lastError() tells why: ENOENT no such port, EACCES or EPERM
    // no permission, EBUSY the port is in use by another program (or another
    // CComm), ENOTTY the path is not a terminal line, EIO the node answers
    // with I/O errors (no serial hardware behind it); other errno values as
    // the system gave them. Success sets it to 0.
    bool OpenPath(const std::string& path, int number = 0);
    // Opens the path that was last opened again, with Setup (for going on
    // after the port was gone, e.g. a USB adapter put back). False when
    // nothing was ever opened or it fails (lastError() says why).
    bool Reopen();
    // 9600 bit/s, 8 data bits, odd parity, one stop bit, raw, no flow
    // control, DTR and RTS raised; then SetReadTimeout(80). On a real port
    // input parity checking is on with marking (INPCK|PARMRK, no IGNPAR, no
    // ISTRIP): the reads take the marks out again and count every byte the
    // line damaged (lineErrors). A pseudo-terminal keeps no parity, so there
    // nothing is checked.
    bool Setup();
    // Waits until every byte already written has left the line
    // (DrainOutput), then changes the speed, so a request is never sent half
    // at one speed and half at another.
    bool SetBaudRate(int rate);
    // The speed the line runs at (bit/s), 0 when closed or unknown.
    int baudRate() const;
    // Waits, through the pump hook and without busy waiting, until the
    // output queue is empty and the transmitter has sent its last byte:
    // sleeps for the time the queued bytes take at the line speed and asks
    // again. Once the queue is empty only what a hardware FIFO can still
    // hold is waited for, and only when something was written since the
    // last drain: until the driver says the transmitter is empty, at most
    // kFifoMaxBytes' time (a driver that reports it late or never costs no
    // more); kFifoBytes' time where the driver cannot say (a
    // pseudo-terminal, some adapters). False when no port is open, the port
    // is gone, or the queue did not drain within the time it should take
    // plus 2 s.
    bool DrainOutput();
    // Read limit = 5 ms per byte asked for + `constantMs`.
    bool SetReadTimeout(int constantMs);
    // Discards the waiting input (a stale reply), then sends the bytes. Bytes
    // handed over earlier and not yet sent are never thrown away: a busy
    // device may not have read its request yet. False when no port is open,
    // nothing was given or the port is gone; a send that is merely slow is
    // not reported.
    bool Write(const uint8_t* bytes, size_t count);
    // Reads exactly `count` bytes within the read limit (and the 2000 ms
    // guard). bytesRead() tells how many arrived.
    bool Read(uint8_t* buffer, size_t count);
    // Takes the bytes waiting in the input queue, at most `room`. Returns
    // their number, 0 when none wait, -1 on failure (input is discarded).
    int ReadAvailable(uint8_t* buffer, size_t room);
    // Waits up to `timeoutMs` for input to arrive (through the pump hook).
    // True when bytes are waiting (or the line reports a hang-up).
    bool WaitReadable(int timeoutMs);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // True once the open port has hung up or stopped answering with I/O
    // errors (a pulled USB adapter, a closed pseudo-terminal master): every
    // operation then fails at once until the port is opened again.
    bool portGone() const { return gone_; }
    // Bytes the line marked as damaged (parity or framing error, a break)
    // since the port was opened. Each is still delivered as the byte the
    // UART received; callers compare the count around a frame.
    uint64_t lineErrors() const { return lineErrors_; }
    // For tests on a pseudo-terminal: treat the line as a real port (parity
    // marking on, other holders refused). Takes effect at the next
    // OpenPath/Setup.
    void SetTreatAsRealPort(bool on) { forceRealPort_ = on; }
    // True when the open line is a real port rather than a pseudo-terminal.
    bool realPort() const { return realPort_; }
    int portNumber() const { return portNumber_; }
    uint32_t lastError() const { return lastError_; }
    int32_t bytesRead() const { return bytesRead_; }
    int32_t readTimeoutConstant() const { return readTimeoutConstant_; }
    // The line settings as last read back and then changed.
    const termios& lineSettings() const { return settings_; }
    // The descriptor of the open port, -1 when closed (for tests).
    int fd() const { return fd_; }

    void SetPortMap(SerialPortMap map) { portMap_ = std::move(map); }
    const SerialPortMap& portMap() const { return portMap_; }

    // The guard on top of the read limit.
    static constexpr int kReadGuardMs = 2000;
    // Takes the parity marks (PARMRK) out of `count` bytes just read into
    // `bytes`, in place, and returns the bytes that remain: 0xFF 0xFF is a
    // data 0xFF, 0xFF 0x00 X a byte X received damaged (counted in
    // `errors`). `state` carries a mark split across reads (0 to start).
    static size_t Unmark(uint8_t* bytes, size_t count, int& state, uint64_t& errors);
    // Maps a bit rate to the termios speed; 0 when there is none.
    static speed_t SpeedOf(int rate);
    // The bit rate of a termios speed; 0 when there is none.
    static int RateOf(speed_t speed);
    // The bytes of one hardware transmit FIFO (16550 class), waited for when
    // the driver cannot tell whether the transmitter is empty.
    static constexpr int kFifoBytes = 16;
    // The largest transmit FIFO waited for while the driver says the
    // transmitter still holds bytes (USB adapters and newer UARTs).
    static constexpr int kFifoMaxBytes = 64;

protected:
    // Whether the transmitter has sent its last bit: 1 yes, 0 not yet, -1
    // the driver cannot say.
    virtual int TransmitterEmpty() const;

private:
    bool ApplySettings(const termios& wanted);
    bool Fail(int err);
    bool FailOpen(int fd, int err);
    // Notes an errno from an operation on the open port; true when it means
    // the port is gone (EIO, ENXIO, ENODEV).
    bool NoteError(int err);
    // Reads up to `room` bytes and unmarks them: >0 bytes delivered, 0 none
    // delivered yet (only part of a mark came), -1 with errno (EAGAIN when
    // nothing waits), -2 hang-up.
    ssize_t ReadSome(uint8_t* buffer, size_t room);
    void DiscardInput();

    int fd_ = -1;
    int portNumber_ = 0;
    uint32_t lastError_ = 0;
    int32_t bytesRead_ = 0;
    int32_t readTimeoutConstant_ = 0;
    bool unsentSinceDrain_ = false;
    bool gone_ = false;
    bool ownExclusive_ = false;  // exclusive mode was set by this CComm
    bool realPort_ = false;
    bool forceRealPort_ = false;
    bool marking_ = false;
    // Where the reads stand inside a parity mark: 0 outside, 1 after 0xFF,
    // 2 after 0xFF 0x00.
    int markState_ = 0;
    uint64_t lineErrors_ = 0;
    std::string path_;
    int openedNumber_ = 0;
    termios settings_{};
    SerialPortMap portMap_;
};

}  // namespace talvix
