#pragma once
#include "talvix/cardops/CardFolders.h"
#include "talvix/cardops/CardResult.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/cardops/CardThread.h"
#include "talvix/cardops/CardViewSink.h"
#include "talvix/cardops/StopFlags.h"
#include "talvix/filexfer/XferOutcome.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>

namespace talvix {

class FileOpe;
class OverwriteAsker;
class ReadOnlyAsker;
class CopyProgressSink;

// What every card operation shares: the link to the card, the folder table,
// the result word `CardStatus`, the card thread (`CardThread`, whose bodies
// run one at a time on a platform::Worker) with its `ThreadDone` flag, the
// dialogs' stop flags, dummy mode and the hooks into the windows.
//
// The owner (main window, tvcard, a test) sets the hooks and settings on its
// own thread while no operation runs. While a body runs, the card thread alone
// writes CardStatus and the folder table; the owner reads them after the
// thread has set ThreadDone.
class CardSession {
public:
    explicit CardSession(FileOpe* ope = nullptr);

    // Run first by every card thread: CardLink::EnterTransfer at
    // transferRate (the switch with its recovery, the rate, the card status
    // and its verdict, the block size). `abort` is the stop flag of the
    // dialog that stands in front of this operation. Sets CardStatus; true
    // when the card is usable. Clears the result's path and error.
    bool OpenTransfer(const std::atomic<bool>& abort);

    // `abort` also becomes the link's stop flag until LeaveTransfer.
    //
    // Takes the device back to device-control mode (quickly after a stop);
    // the result is not looked at. Sends nothing when the device cannot be in
    // file-transfer mode. A failed CardStatus that the stop caused (a wait it
    // cut short) becomes ST_ABORT. Ends the link's use of the stop flag.
    void LeaveTransfer();

    // The frame of the copy and the write threads: opens the transfer (not on
    // the dummy card) and reads the volume record, runs `work` unless `cancel`
    // is already up (ST_ABORT), and leaves the transfer again. `work` looks at
    // `cancel` between its steps and sets ST_ABORT when it stops for it; a
    // cancel that comes after the whole list was done is not a stop. `work`
    // returns true when it got through its whole list.
    void RunInTransfer(const std::atomic<bool>& cancel, const std::function<bool()>& work);

    // Judges the four card status bytes: ST_NOCARD when bits 0 and 1 of byte 1
    // are both clear; ST_NOFORMAT when byte 2 is not zero; ST_NOBLOCK when
    // byte 3 offers no block size; else ST_OK with `blockSize` set (bit 0 of
    // byte 3: 4096; otherwise the highest set bit k of bits 1..7: 2^(k+5)).
    static uint32_t CheckCard(const uint8_t status[4], int& blockSize);

    // Reads the card's volume label (after OpenTransfer) into volumeLabel;
    // empty when the device gives none.
    void ReadVolume();

    // What a failure `status` of an operation that started when
    // lineErrorFailures() stood at `since` is to be reported as: a failed
    // exchange on a port that is gone is ST_PORTGONE, one whose tries all
    // came with line errors is ST_LINENOISE; anything else stays as it is.
    uint32_t LinkVerdict(uint32_t status, uint64_t since) const;
    uint32_t LinkVerdict(uint32_t status) const { return LinkVerdict(status, lineMark_); }

    // The status of the card command `command` that failed with `outcome`:
    // Refused(command, error value) when the device answered it with a
    // refusal for good, else ComErr(command) (no usable answer came).
    static uint32_t CommandFailure(uint8_t command, const XferOutcome& outcome);
    // Names the relative card path `item` as what a failed card command
    // (ST_COMERR, ST_REFUSED) was about, unless a path is named already.
    void NameFailedItem(const std::string& item);

    // Starts `operation` on the card thread and returns at once; sets
    // ST_NOTHREAD and returns false when no thread could be created.
    bool Start(std::function<void()> operation, CardThread::Priority priority = CardThread::Priority::Normal);
    // Starts `operation` on the card thread and waits for it through the
    // pump; the result is in CardStatus (ST_NOTHREAD when it never ran).
    void RunAndWait(std::function<void()> operation, CardThread::Priority priority = CardThread::Priority::Normal);

    // The window hooks the operations report table changes to: `viewSink`,
    // or one that changes nothing but runs Apply inline when none is set.
    CardViewSink& View() { return viewSink != nullptr ? *viewSink : noView_; }

    FileOpe* ope = nullptr;
    CardFolders folders;
    std::atomic<uint32_t> CardStatus{ST_OK};
    CardThread thread;  // its ThreadDone is the completion flag
    StopFlags flags;

    bool dummyMode = false;
    std::string programPath;    // program folder with one trailing "/" (dummy card: programPath + "MMC")
    int transferRate = 115200;  // "BAUDRATE" chosen in the device dialog
    std::string volumeLabel;    // CP932 label of the last listing

    OverwriteAsker* overwriteAsker = nullptr;
    ReadOnlyAsker* readOnlyAsker = nullptr;
    CopyProgressSink* progressSink = nullptr;
    CardViewSink* viewSink = nullptr;

    std::atomic<bool>& ThreadDone() { return thread.ThreadDone; }

    // The last operation's outcome as one value: CardStatus with the path
    // and the system error it is about (see CardResult).
    CardResult Result() const { return CardResult(CardStatus.load(), failedPath_, failedErrno_); }
    // Sets the whole outcome; SetResult({}) clears it (ST_OK, no path).
    void SetResult(const CardResult& result);
    void Fail(uint32_t status, std::string path = {}, int err = 0)
    {
        SetResult(CardResult(status, std::move(path), err));
    }

private:
    uint64_t LineErrorFailures() const;

    CardViewSink noView_;
    // What a failure is about, beside CardStatus: written by the card thread
    // while an operation runs, read by the owner after ThreadDone.
    std::string failedPath_;
    int failedErrno_ = 0;
    // lineErrorFailures() of the link when the last operation started.
    uint64_t lineMark_ = 0;
};

}  // namespace talvix
