#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CFileIO.h"
#include "XferOutcome.h"
#include "talvix/serial/DeviceSelection.h"
#include "platform/FindData.h"
#include "talvix/serial/CSelkIO.h"

namespace talvix {

// Card command codes of the file-transfer mode.
enum CardCommand : uint8_t {
    CMD_NOP = 0x00,
    CMD_GET_STATUS = 0x11,
    CMD_SET_RATE = 0x13,
    CMD_END = 0x1B,
    CMD_GET_VOLUME = 0x1C,
    CMD_FORMAT = 0x1F,
    CMD_FREE_SPACE = 0x36,
    CMD_MAKE_DIR = 0x39,
    CMD_OPEN = 0x3D,
    CMD_CLOSE = 0x3E,
    CMD_READ = 0x3F,
    CMD_WRITE = 0x40,
    CMD_WRITE_DATA = 0xC0,
    CMD_DELETE = 0x41,
    CMD_SET_ATTRIBUTES = 0x43,
    CMD_FIND_FIRST = 0x4E,
    CMD_FIND_NEXT = 0x4F,
    CMD_FIND_CLOSE = 0x50,
    CMD_RENAME = 0x56,
    CMD_SET_DATE_TIME = 0x57,
    CMD_SET_VOLUME = 0x9C,
};

// OPEN modes.
constexpr uint8_t kOpenRead = 0x80;
constexpr uint8_t kOpenWrite = 0x40;

// An MS-DOS (FAT) date and time, local time.
struct DosDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
};

// The card operations of the file-transfer mode, one per command, plus the
// switch into the mode and back. Paths and names are the card's CP932 bytes,
// absolute, starting with "M:\". Each command returns its XferOutcome: done,
// or the failed command's status word, whether the reply was lost and the
// device's error value of a refusal.
class FileOpe {
public:
    static constexpr size_t kVolumeRecordSize = 266;
    static constexpr size_t kFindEntryMax = 278;
    static constexpr int kDefaultAttempts = 3;
    // Wait after END when the device list does not hold exactly one device.
    static constexpr int kLeaveWaitMs = 6000;
    // Largest WRITE DATA count: the payload (count + 8) must fit in 16 bits.
    static constexpr uint32_t kMaxWriteData = 65527;

    // Creates the one CFileIO on the port of `selk`.
    FileOpe(CSelkIO& selk, const DeviceSelection& devices);
    ~FileOpe();
    FileOpe(const FileOpe&) = delete;
    FileOpe& operator=(const FileOpe&) = delete;

    // Link control. The switch itself is made of device-control frames: true
    // when the device took all three.
    bool EnterTransferMode();
    // SET RATE, then the port at the new speed. SET RATE is sent once: when
    // its reply is lost the device may or may not run at the new speed, so
    // the port is set to it and GET STATUS asks; an answer there means both
    // ends run at the new speed (true). Without one, END goes out at the new
    // and at the old speed and the port is back in device-control mode at
    // 9600 bit/s (a failure with the reply lost): both ends agree again and
    // the next start works.
    XferOutcome SetTransferRate(int rate);
    // `quick`: after a stop, or with answers still owed on the line, END goes
    // out once at once and is waited for only kRecoverReplyMs.
    XferOutcome LeaveTransferMode(bool quick = false);

    // Card commands. Each runs ExchangeRetry with the attempt count and takes
    // a reply only when its payload has the layout of its command (lengths,
    // the search handle a FIND NEXT reply echoes); one that does not fit
    // counts as a failed exchange.
    //
    // Commands that change the device's state in a way a second copy would
    // not repeat harmlessly go out once per call, and again only after a
    // refusal that asks for another try: FIND NEXT (moves the search on),
    // MAKE DIR, RENAME, DELETE (refused the second time), CLOSE and FIND
    // CLOSE (the handle is gone), OPEN for writing (a second handle on the
    // same file) and SET RATE (the device may already run at the new
    // speed). After a lost reply (XferOutcome::replyLost) the caller looks
    // at the card. OPEN for reading and FIND FIRST are sent again: a lost
    // reply there leaves an unused handle on the device until the transfer
    // mode ends, which costs nothing else. READ, WRITE DATA (addressed by
    // offset), GET STATUS and the other questions are simply sent again.
    XferOutcome GetStatus();
    XferOutcome GetVolume();
    XferOutcome SetVolume(const std::string& label);
    XferOutcome Format();
    // `record` (four u32, may be null) receives the reply or zeros.
    XferOutcome GetFreeSpace(uint32_t* record);
    XferOutcome MakeDir(const std::string& path);
    XferOutcome Delete(const std::string& path);
    XferOutcome SetAttributes(uint8_t attributes, const std::string& path);
    XferOutcome Rename(const std::string& oldPath, const std::string& newPath);
    XferOutcome SetDateTime(const std::string& path, DosDateTime creation, DosDateTime lastAccess,
                            DosDateTime lastWrite);
    // `handle` becomes the file handle, 0 when not opened. An OPEN the device
    // answers with an error byte (other than 0xFF) fails with that byte as
    // deviceError; any other failure carries no error value, and an answer
    // naming handle 0 cannot be used and fails like one that did not come.
    XferOutcome Open(const std::string& path, uint8_t mode, uint32_t& handle);
    XferOutcome Close(uint32_t handle);
    // Asks for `largest` bytes at `offset`; copies the n bytes delivered to
    // image + offset and sets `count` to n. The reply's first u32 is the
    // offset read when the device echoes it: a reply naming another offset
    // does not fit. 0 there is taken as "no echo" until the device has been
    // seen echoing a non-zero offset in this transfer session; without an
    // echo, a reply equal to the last READ's (for another offset) is taken
    // only after the line was resynchronised. False (count untouched) when n is
    // above `largest` or above what the reply holds; a failure with count 0
    // when no reply was accepted or no image was given (nothing is sent then).
    // `image` must hold offset + largest bytes.
    XferOutcome Read(uint32_t handle, uint8_t* image, uint32_t offset, uint32_t largest, uint32_t& count);
    // The same with the block's own destination: the n bytes go to `into`,
    // which must hold `largest` bytes (a copy that streams block by block).
    XferOutcome ReadBlock(uint32_t handle, uint32_t offset, uint32_t largest, uint8_t* into, uint32_t& count);
    XferOutcome WriteBegin(uint32_t handle, uint32_t start, uint32_t total);
    XferOutcome WriteData(uint32_t offset, uint32_t count, const uint8_t* bytes);
    // `handle` becomes the search handle (1..255), 0 when nothing was found
    // (done) or the request failed. An empty pattern or no record fails
    // without sending anything.
    XferOutcome FindFirst(uint8_t attributes, const std::string& pattern, platform::FindData* record, int& handle);
    // `found`: an entry was delivered into `record` (done and not found: no
    // further entry). Sent once, not even again after "try again": whether
    // the device's search moved on is unknown, so the caller starts the
    // search anew after a failure. A negative handle or no record fails
    // without sending anything.
    XferOutcome FindNext(int handle, platform::FindData* record, bool& found);
    XferOutcome FindClose(int handle);

    // Looks one card entry up by its full path (FIND FIRST on the exact
    // name, then FIND CLOSE). Done with `found` set and `record` filled when
    // the entry is there; done with `found` clear when the card answered
    // that there is no such entry; a failure (FIND FIRST's, the reply taken
    // as lost) when no answer could be had.
    XferOutcome Stat(const std::string& path, platform::FindData* record, bool& found);

    // Brings back a device that was left in file-transfer mode (a killed
    // program, a lost SET RATE reply): the END frame 16 1B 00 00 03 34 at
    // each transfer rate in turn, fastest first, each waited for
    // kRecoverReplyMs, until one is answered; then the port back at 9600
    // bit/s in device-control mode. True when some rate answered END; false
    // when none did (the device may simply have been in device-control mode
    // already). Harmless for a device that was not in file-transfer mode,
    // which ignores file-transfer frames. Takes about a second when nothing
    // answers.
    // First it lets the line fall quiet (kRecoverQuietMs of silence, at most
    // kRecoverQuietLimitMs): a reply of an interrupted run may still be on
    // its way and would spoil the probes.
    bool RecoverTransferMode();
    static constexpr int kRecoverReplyMs = 200;
    static constexpr uint32_t kRecoverQuietMs = 500;
    static constexpr uint32_t kRecoverQuietLimitMs = 5000;
    // True from the moment the switch into file-transfer mode is asked for
    // until the mode was ended (LeaveTransferMode, RecoverTransferMode, or a
    // failed SetTransferRate that ended it itself).
    bool mayBeInTransferMode() const { return mayBeInTransfer_; }

    // Status bytes of the last GET STATUS (zero after a failed one).
    const std::array<uint8_t, 4>& status() const { return status_; }
    // The volume record of the last GET VOLUME: label from byte 6, ended by 0.
    const std::array<uint8_t, kVolumeRecordSize>& volumeRecord() const { return volume_; }
    // The label bytes of the volume record (CP932), "" when there is none.
    std::string VolumeLabel() const;
    // Free bytes from a free-space record: the product of its first three
    // numbers, modulo 2^32.
    static uint32_t FreeBytes(const uint32_t record[4]);
    // READ block size from status byte 3: bit 0 = 4096, else the highest of
    // bits 1..7 gives 64 << (bit - 1); 0 when no bit is set.
    static int BlockSizeFromStatus(uint8_t byte3);

    int attemptCount() const { return attempts_; }
    void SetAttemptCount(int count) { attempts_ = count < 1 ? 1 : count; }
    int BlockSize() const { return blockSize_; }
    void SetBlockSize(int size) { blockSize_ = size; }
    int deviceID() const { return deviceId_; }
    // The link's count of faults (CFileIO::faultCount): a READ across which
    // it changed was answered after a fault.
    uint64_t faultCount() const { return io_->faultCount(); }

    CFileIO& fileIO() { return *io_; }
    CSelkIO& selk() { return selk_; }

    // Reply layouts: true when an accepted reply's payload fits the command.
    static bool FitsEmpty(const uint8_t* payload, size_t length);
    static bool FitsStatus(const uint8_t* payload, size_t length);
    static bool FitsVolume(const uint8_t* payload, size_t length);
    static bool FitsFreeSpace(const uint8_t* payload, size_t length);
    static bool FitsOpen(const uint8_t* payload, size_t length);
    static bool FitsRead(const uint8_t* payload, size_t length, uint32_t largest);
    // A find entry; `handle` is the search handle a FIND NEXT reply must
    // echo, 0 for FIND FIRST.
    static bool FitsFindEntry(const uint8_t* payload, size_t length, int handle);

private:
    // `attempts` 0: the attempt count.
    XferOutcome Run(uint8_t command, const uint8_t* payload, size_t length, const CFileIO::ReplyCheck& fits,
                    bool resendAfterLoss = true, int attempts = 0);
    XferOutcome RunPath(uint8_t command, const std::string& prefix, const std::string& path,
                        bool resendAfterLoss = true);
    // END at each speed of `rates` (quick probes), then the port in
    // device-control mode. True when one answered.
    bool EndAtRates(const int* rates, size_t count);
    bool ParseFindEntry(platform::FindData* record) const;

    CSelkIO& selk_;
    const DeviceSelection& devices_;
    std::unique_ptr<CFileIO> io_;
    int deviceId_ = 0;
    std::array<uint8_t, 4> status_{};
    std::array<uint8_t, kVolumeRecordSize> volume_{};
    int attempts_ = kDefaultAttempts;
    int blockSize_ = 0;
    bool mayBeInTransfer_ = false;
    bool echoSeen_ = false;  // a READ reply echoed a non-zero offset
    // The payload of the last READ reply taken, and the offset it was for.
    std::vector<uint8_t> lastRead_;
    uint32_t lastReadOffset_ = 0;
};

}  // namespace talvix
