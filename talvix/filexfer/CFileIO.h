#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "talvix/serial/CComm.h"
#include "talvix/serial/SelkNotifier.h"

namespace talvix {

// Result codes of one file-transfer exchange.
enum XferResult : int {
    XFER_OK = 0,
    XFER_ERR_WRITE = 2,
    XFER_ERR_NOREPLY = 3,
    XFER_ERR_HEADER = 4,
    XFER_ERR_FRAME = 7,
};

// The file-transfer link: builds request frames
//   16 | command | length (u16 LE) | payload | 03 | sum of all bytes before
// sends them on the port and collects one reply frame of the same layout.
//
// A reply carries nothing that names its request, so after any failed
// exchange (no reply, a bad header or frame, a reply that does not fit) the
// link first settles (what the line still delivers is read and thrown away
// until it has been quiet for kSettleMs and kRecoveryMs have passed since the
// failed send), then resynchronises before anything else goes out: it sends
// a question whose answer cannot be mistaken for any answer still owed (GET
// STATUS with its 4-byte payload, else NOP with none, else FREE SPACE with 16
// bytes) and throws away every frame until that answer comes. The device
// answers in order, so whatever it still owed, however late, came before it.
// Until that answer has come no request goes out; a sync whose answer does
// not come stays the one waited for, and only after kSyncSilenceMs of
// complete silence is another sent, of a shape still free.
//
// A late device is waited for: a request held back because the line is not
// yet in step is no attempt of its own while the sync may still be answered
// (kSyncPatienceMs from the first sync of the round), and a request that got
// no reply in time, whose answer then came late before the sync's, is sent
// once more on top of the attempts (at most as many more as there were
// attempts). A line that answers no sync for kSyncPatienceMs is dead: the
// request fails without further waits.
//
// Bytes already waiting when a request is about to go out, and bytes right
// behind a complete reply, belong to no request of ours: they are thrown away
// and the exchange counts as a fault. A reply with bytes behind it is taken
// only when its request went out right after a resync (it can then only be
// its own answer), and the line is resynchronised before the next request.
class CFileIO {
public:
    // Checks the payload of an accepted reply against the layout its request
    // expects; a reply that does not fit counts as a failed exchange.
    using ReplyCheck = std::function<bool(const uint8_t* payload, size_t length)>;

    static constexpr size_t kBufferSize = 100000;
    static constexpr uint8_t kStart = 0x16;
    static constexpr uint8_t kEnd = 0x03;
    static constexpr uint8_t kRefused = 0x15;
    // A request after a failed exchange waits until this long after it.
    static constexpr uint32_t kRecoveryMs = 2000;
    // Quiet time after a failed exchange. A reply is waited for 2 s; a slow
    // device may still answer up to about 3 s after the request (a late card
    // write). 1.5 s of silence after giving up catches any reply that starts
    // up to 3.5 s after its request, and it is only spent after a fault.
    static constexpr uint32_t kSettleMs = 1500;
    // A line that keeps talking is not waited for longer than this after a
    // failure; the next exchange then meets what it meets.
    static constexpr uint32_t kSettleLimitMs = 10000;
    // The body of a reply is collected until ten polls in a row find nothing,
    // each waiting up to 30 ms for bytes.
    static constexpr int kEmptyPolls = 10;
    static constexpr int kPollMs = 30;
    // A reply body is also given no more than the time its announced length
    // needs at the line rate, plus a quarter, plus this.
    static constexpr uint32_t kBodyMarginMs = 1000;
    // Silence after a sync request before another one is sent.
    static constexpr uint32_t kSyncSilenceMs = 4000;
    // How often a wait looks at the abort flag.
    static constexpr int kAbortPollMs = 100;
    // After a stop: how long the reply to a request sent before it is still
    // waited for to begin, and how long all waits together may last (the
    // rest of a reply, the one resync, the clean-up's exchanges, the END).
    // The stop is seen within kAbortPollMs, so everything ends within a
    // second of it.
    static constexpr uint32_t kStopGraceMs = 300;
    static constexpr uint32_t kStopBudgetMs = 850;
    // How long a resync round waits for its answer, counted from its first
    // sync, before the line is taken for dead.
    static constexpr uint32_t kSyncPatienceMs = 10000;
    // Requests held back in one ExchangeRetry without counting as attempts
    // (a guard; the patience ends them first).
    static constexpr int kHeldBackLimit = 32;

    explicit CFileIO(CComm& port);
    ~CFileIO();
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;

    // Settles the line after a failed exchange (see above), then writes the
    // request frame. No payload means length 0. Always true.
    bool BuildRequest(uint8_t command, const uint8_t* payload = nullptr, uint16_t length = 0);
    // Settles the line after a failed exchange, sends the built request and
    // collects one reply. Returns the result code.
    int Exchange();
    // Repeats Exchange until the reply is accepted and fits `fits` (true),
    // is refused for good (false), or the attempts are used up (false). A
    // refusal that asks for another try (byte 4 of 0 or 1) is always tried
    // again: the device says it did nothing. After an exchange without a
    // usable reply (lost, damaged, misfit) the request is sent again only
    // when `resendAfterLoss` is set: a command that changes the device's
    // state must not be repeated blindly, as the first may have been done.
    bool ExchangeRetry(int count, const ReplyCheck& fits = {}, bool resendAfterLoss = true);
    // Sends the built request once without settling or the recovery spacing
    // and waits up to `replyLimitMs` for its reply (after a stop no longer
    // than the stop allows); for bringing back a link whose state is unknown
    // (each speed tried in turn). Nothing of a failure is carried to the next
    // request. Returns the result code.
    int Probe(int replyLimitMs);
    // Forgets a failed exchange and any answers still owed: the next request
    // goes out at once. For a link that was just reset (the device is back in
    // device-control mode, or just switched into file-transfer mode).
    void ForgetFailure();
    // Reads and throws away what arrives until the line has been quiet for
    // `quietMs`, at most `limitMs` in all (or until an abort). True when it
    // fell quiet.
    bool WaitQuiet(uint32_t quietMs, uint32_t limitMs);

    // True when the last ExchangeRetry failed and the device may have
    // carried the request out: some attempt got no usable reply, or a
    // request sent again after "try again" (resendAfterLoss off) was then
    // refused for good.
    bool lastReplyLost() const { return replyLost_; }
    // The error value (reply byte 4, 2 and above) when the last ExchangeRetry
    // ended because the device refused the request for good; 0 otherwise.
    uint8_t lastRefusal() const { return refusal_; }
    // True when the last exchange brought a well-formed reply that did not
    // fit its request.
    bool lastMisfit() const { return misfit_; }
    // True when the last request went out right after the line was
    // resynchronised: its reply cannot be a copy of an earlier one.
    bool replyAfterSync() const { return afterSync_; }
    // True while a failed exchange still has to be settled or the line
    // resynchronised.
    bool unsettled() const { return !settled_ || syncNeeded_; }
    // True while answers to earlier requests may still be on their way.
    bool unsynced() const { return syncNeeded_; }

    // The stop flag of the operation using the link (or none). Every wait
    // looks at it at least every kAbortPollMs; from the moment a wait sees
    // it set, the reply to a request already out gets kStopGraceMs to
    // begin, and all waits together end kStopBudgetMs after it: nothing is
    // settled, no request is sent again, a line out of step gets one sync,
    // and what a stopped operation opened or made is closed or removed only
    // when the device answers within that time (else the next session's
    // recovery and clean-up see to it). Once the time is up nothing more is
    // waited for; a request still asked for goes out only through Probe.
    void SetAbortFlag(const std::atomic<bool>* flag)
    {
        abort_ = flag;
        cutByAbort_ = false;
        stopSyncTried_ = false;
        stopSeen_ = false;
    }
    // True when the stop flag is set; the first call that sees it set
    // starts the time a stop allows.
    bool aborted() const;
    // True when an ExchangeRetry since SetAbortFlag failed with the stop flag
    // set: its failure says nothing about the device.
    bool cutByAbort() const { return cutByAbort_; }

    // Reply payload lengths `command` can be answered with (an accepted
    // reply); what a sync question must not share with answers still owed.
    static bool MayAnswerWithLength(uint8_t command, size_t length);
    // How many exchanges so far failed, brought a reply that was thrown away
    // (a misfit or a duplicate), or were followed by bytes that had to be
    // cleared off the line. Only ever grows: a caller that sees it change
    // across a request knows that request was answered after a fault.
    uint64_t faultCount() const { return faultCount_; }
    // How many ExchangeRetry calls so far failed with line errors (parity,
    // framing) in the reply on every try: the line itself is damaging data.
    uint64_t lineErrorFailures() const { return lineErrorFailures_; }
    // How often answers owed after a failed exchange were seen arriving late
    // (cleared off the line while settling, or frames ahead of a sync's
    // answer): the device was there, only slow.
    uint64_t lateAnswers() const { return lateAnswers_; }

    // Registers the watcher of WM_SELK_NOTIFY (wParam 0, lParam the result).
    void SetNotifyWindow(NotifyObserver observer) { notifier_.Set(std::move(observer)); }

    // The frames. Reply: code at byte 1, payload length at bytes 2..3,
    // payload from byte 4; filled with 0xFF before every exchange.
    const uint8_t* request() const { return request_; }
    const uint8_t* reply() const { return reply_; }
    size_t requestLength() const;                      // L + 6 of the built request
    uint16_t replyPayloadLength() const;               // L of the reply
    size_t replyBytes() const { return replyBytes_; }  // bytes gathered by the last exchange

    int lastResult() const { return lastResult_; }
    uint32_t lastSendTick() const { return lastSendTick_; }
    CComm& port() { return port_; }

    // Sum of `count` bytes modulo 256.
    static uint8_t Checksum(const uint8_t* bytes, size_t count);

private:
    void Settle();
    int Transfer();
    int TransferFrame();
    int Collect();
    void NoteFailure();
    // Reads exactly `count` bytes, giving up after `limitMs` without any
    // (or on an abort or a port error). Returns the bytes taken.
    size_t ReadExactly(uint8_t* into, size_t count, uint32_t limitMs);
    // Throws away bytes already waiting; true when there were any.
    bool DropStale();
    // Resynchronises (see above). True when the line is in step again.
    // After a stop: the one resync, or false.
    bool Resync();
    // True while a request held back (line not in step) is no attempt: a
    // sync is out and its round is within kSyncPatienceMs.
    bool Patient() const;
    // Takes whole frames off the front of the bytes read while resyncing; true
    // (the frames up to it consumed) when the sync's answer is among them.
    bool FindSyncAnswer(size_t wantLength, bool flush);
    void Owe(uint8_t command);
    // Milliseconds left, after a stop, of the `allowance` counted from it;
    // UINT32_MAX without a stop.
    uint32_t StopLeft(uint32_t allowance) const;
    // How long a reply may still take to begin, after a stop, or UINT32_MAX.
    uint32_t StopLeftForReply() const;

    CComm& port_;
    std::unique_ptr<uint8_t[]> buffers_;  // request and reply, 100000 bytes each
    uint8_t* request_;
    uint8_t* reply_;
    size_t replyBytes_ = 0;
    uint32_t lastSendTick_ = 0;
    uint32_t sentTick_ = 0;  // send tick of the last exchange
    uint32_t failTick_ = 0;  // when the last failed exchange ended
    bool settled_ = true;
    bool syncNeeded_ = false;
    int syncCommand_ = -1;         // the sync question waiting for its answer, -1 none
    uint32_t syncQuietSince_ = 0;  // when that wait last saw a byte (or the sync went out)
    uint32_t syncRoundTick_ = 0;   // when the first sync of the current round went out
    bool stopSyncTried_ = false;   // the one resync after a stop was tried
    uint64_t lateAnswers_ = 0;
    std::vector<uint8_t> owed_;     // commands whose answers may still come
    std::vector<uint8_t> syncBuf_;  // bytes read while resyncing, not yet looked at
    const std::atomic<bool>* abort_ = nullptr;
    bool cutByAbort_ = false;
    // When a wait first saw the stop flag set (a cache of that moment).
    mutable bool stopSeen_ = false;
    mutable uint32_t stopTick_ = 0;
    bool sentAfterStop_ = false;  // the last request went out after the stop
    bool replyLost_ = false;
    uint8_t refusal_ = 0;
    bool misfit_ = false;
    bool lineErrors_ = false;  // the last exchange's reply came with line errors
    uint64_t lineErrorFailures_ = 0;
    bool afterSync_ = false;
    bool sent_ = false;      // the last exchange's request went out
    bool trailing_ = false;  // bytes came right behind the last reply
    int lastResult_ = XFER_OK;
    uint64_t faultCount_ = 0;
    SelkNotifier notifier_;
};

}  // namespace talvix
