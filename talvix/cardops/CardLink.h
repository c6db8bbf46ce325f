#pragma once
#include "talvix/cardops/CardResult.h"
#include "talvix/serial/DeviceSelection.h"
#include "talvix/serial/CSelkIO.h"

#include <atomic>
#include <memory>
#include <string>

namespace talvix {

class CardSession;
class FileOpe;

// The way from the device registry (or a port named explicitly) to a card
// session that can be used: the port, the check that the device answers,
// the file-transfer layer and the session on it. EnterTransfer is the one
// switch into file-transfer mode for card work: every session's operations
// go through it (CardSession::OpenTransfer), with its recovery of a device
// left in that mode, the rate, the card status and the block size.
//
// Everything runs on the calling thread; the waits go through the pump hook.
class CardLink {
public:
    // What to open. Each value left at 0 or empty comes from the registry
    // section INIT ("COM", "CurID", "BAUDRATE"; "DEVICES" always).
    struct Target {
        std::string portPath;  // a device path; a path of COM 1..4 counts as that port
        int port = 0;          // 1..4
        int id = 0;            // 1..99
        int rate = 0;
        // With no port mapped yet and one USB adapter present, the adapter
        // becomes COM 1 (a first start); adapterMapped() tells.
        bool mapSingleAdapter = false;
    };

    // Why Open or OpenPort gave no link.
    enum class Problem {
        None,
        Registry,   // the registry is unusable and names no port (see platform::Registry::Inspect)
        NoPort,     // no port 1..4 is stored
        Port,       // the port did not open (result's path and errno)
        NoCurrent,  // no current device 1..99 is stored
        NoAnswer,   // the device does not answer, not even after a recovery
    };

    // `registryPath` empty: the usual registry file.
    explicit CardLink(std::string registryPath = {});
    ~CardLink();
    CardLink(const CardLink&) = delete;
    CardLink& operator=(const CardLink&) = delete;

    // Opens the port of `target`: ST_OK, or ST_NODEVICE with problem() and,
    // for Problem::Port, the device path and errno in the result.
    CardResult OpenPort(const Target& target);
    // After OpenPort: the device must answer (it is switched on when off);
    // one left in file-transfer mode by an earlier run is brought back and
    // asked again. Then the file-transfer layer and the session are made.
    // ST_OK, or ST_NODEVICE with problem().
    CardResult CheckDevice(const Target& target);
    // OpenPort, then CheckDevice.
    CardResult Open(const Target& target);

    Problem problem() const { return problem_; }
    bool adapterMapped() const { return adapterMapped_; }
    // The device path opened (or tried), and its COM number (0: none of 1..4).
    const std::string& portPath() const { return portPath_; }
    int portNumber() const { return portNumber_; }

    CSelkIO& selk() { return selk_; }
    // After CheckDevice worked.
    FileOpe& ope() { return *ope_; }
    CardSession& session() { return *session_; }

    // Brings back a device left in file-transfer mode on the open port of
    // `selk`; true when one answered.
    static bool RecoverTransferMode(CSelkIO& selk);
    // The same through `ope`, whose device list decides the wait after the
    // device answered.
    static bool RecoverTransferMode(FileOpe& ope);

    // Switches the device into file-transfer mode (a device left there is
    // brought back first and the switch asked once more), sets `rate`, reads
    // the card status and judges it (CardSession::CheckCard), and sets the
    // block size. `abort` becomes the link's stop flag (CardSession::
    // LeaveTransfer ends that). ST_OK when the card can be used; else
    // ST_NOSUPPORT, ST_ABORT, a failed command's ComErr, or the card's verdict.
    static CardResult EnterTransfer(FileOpe& ope, int rate, const std::atomic<bool>& abort);

private:
    // The device, count and rate the file-transfer layer works with.
    class Selection : public DeviceSelection {
    public:
        int CurrentDeviceID() const override { return id; }
        int DeviceCount() const override { return count; }
        int TransferRate() const override { return rate; }
        int id = 0;
        int count = 0;
        int rate = 115200;
    };

    CardResult NoDevice(Problem why, std::string path = {}, int err = 0);
    uint32_t Stored(const char* name, uint32_t fallback) const;

    std::string registryPath_;
    Problem problem_ = Problem::None;
    bool adapterMapped_ = false;
    std::string portPath_;
    int portNumber_ = 0;
    CSelkIO selk_;
    Selection selection_;
    std::unique_ptr<FileOpe> ope_;
    std::unique_ptr<CardSession> session_;
};

}  // namespace talvix
