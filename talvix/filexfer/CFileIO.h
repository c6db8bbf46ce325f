#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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
// link settles before the next request goes out: what the line still
// delivers is read and thrown away until it has been quiet for kSettleMs and
// kRecoveryMs have passed since the failed send. A late reply can then never
// be taken as the answer to a later request.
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
    // and waits up to `replyLimitMs` for its reply; for bringing back a link
    // whose state is unknown (each speed tried in turn). Nothing of a failure
    // is carried to the next request. Returns the result code.
    int Probe(int replyLimitMs);
    // Forgets a failed exchange: the next request goes out at once. For a
    // link that was just reset (the device is back in device-control mode).
    void ForgetFailure();

    // True when the last ExchangeRetry failed and the device may have
    // carried the request out: some attempt got no usable reply, or a
    // request sent again after "try again" (resendAfterLoss off) was then
    // refused for good.
    bool lastReplyLost() const { return replyLost_; }
    // True when the last exchange brought a well-formed reply that did not
    // fit its request.
    bool lastMisfit() const { return misfit_; }
    // True while a failed exchange still has to be settled.
    bool unsettled() const { return !settled_; }
    // How many exchanges so far failed, brought a reply that was thrown away
    // (a misfit or a duplicate), or were followed by bytes that had to be
    // cleared off the line. Only ever grows: a caller that sees it change
    // across a request knows that request was answered after a fault.
    uint64_t faultCount() const { return faultCount_; }
    // How many ExchangeRetry calls so far failed with line errors (parity,
    // framing) in the reply on every try: the line itself is damaging data.
    uint64_t lineErrorFailures() const { return lineErrorFailures_; }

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

    CComm& port_;
    std::unique_ptr<uint8_t[]> buffers_;  // request and reply, 100000 bytes each
    uint8_t* request_;
    uint8_t* reply_;
    size_t replyBytes_ = 0;
    uint32_t lastSendTick_ = 0;
    uint32_t sentTick_ = 0;  // send tick of the last exchange
    uint32_t failTick_ = 0;  // when the last failed exchange ended
    bool settled_ = true;
    bool replyLost_ = false;
    bool misfit_ = false;
    bool lineErrors_ = false;  // the last exchange's reply came with line errors
    uint64_t lineErrorFailures_ = 0;
    int lastResult_ = XFER_OK;
    uint64_t faultCount_ = 0;
    SelkNotifier notifier_;
};

}  // namespace talvix
