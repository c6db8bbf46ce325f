#include "CFileIO.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Pump.h"
#include "platform/Tick.h"

namespace talvix {

CFileIO::CFileIO(CComm& port)
    : port_(port), buffers_(new uint8_t[2 * kBufferSize]()), request_(buffers_.get()),
      reply_(buffers_.get() + kBufferSize)
{}

CFileIO::~CFileIO() = default;

uint8_t CFileIO::Checksum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

size_t CFileIO::requestLength() const
{
    return static_cast<size_t>(platform::GetU16(request_ + 2)) + 6;
}

uint16_t CFileIO::replyPayloadLength() const
{
    return platform::GetU16(reply_ + 2);
}

void CFileIO::NoteFailure()
{
    ++faultCount_;
    lastSendTick_ = sentTick_;
    failTick_ = platform::GetTickCount();
    settled_ = false;
}

void CFileIO::ForgetFailure()
{
    lastSendTick_ = 0;
    settled_ = true;
}

void CFileIO::Settle()
{
    // Nothing more can come from a port that is gone.
    if (port_.portGone())
        settled_ = true;
    if (settled_)
        return;
    // Quiet is counted from the end of the failed exchange, not from its
    // send: a device that has said nothing yet may be about to answer.
    uint8_t sink[4096];
    const uint32_t start = platform::GetTickCount();
    uint32_t quietSince = failTick_;
    bool drained = false;
    for (;;) {
        const uint32_t sinceSend = platform::TicksSince(lastSendTick_);
        const uint32_t quiet = platform::TicksSince(quietSince);
        const uint32_t spent = platform::TicksSince(start);
        if ((sinceSend >= kRecoveryMs && quiet >= kSettleMs) || spent >= kSettleLimitMs)
            break;
        uint32_t wait = 0;
        if (sinceSend < kRecoveryMs)
            wait = kRecoveryMs - sinceSend;
        if (quiet < kSettleMs)
            wait = std::max(wait, kSettleMs - quiet);
        wait = std::min(wait, kSettleLimitMs - spent);
        if (!port_.IsOpen()) {
            platform::PumpSleep(static_cast<int>(wait));
            continue;
        }
        if (!port_.WaitReadable(static_cast<int>(wait)))
            continue;
        if (port_.ReadAvailable(sink, sizeof sink) > 0) {
            quietSince = platform::GetTickCount();
            drained = true;
            continue;
        }
        // Ready but nothing to take (a hung-up line): do not spin on it.
        platform::PumpSleep(static_cast<int>(std::min<uint32_t>(wait, 50)));
    }
    if (drained)
        ++faultCount_;
    settled_ = true;
}

bool CFileIO::BuildRequest(uint8_t command, const uint8_t* payload, uint16_t length)
{
    Settle();
    if (payload == nullptr)
        length = 0;
    request_[0] = kStart;
    request_[1] = command;
    platform::PutU16(request_ + 2, length);
    if (length)
        std::memcpy(request_ + 4, payload, length);
    request_[4 + length] = kEnd;
    request_[5 + length] = Checksum(request_, 5u + length);
    return true;
}

int CFileIO::Collect()
{
    const size_t length = replyPayloadLength();
    const size_t want = length + 6;
    size_t position = 4;
    int empty = 0;
    while (position < want && empty < kEmptyPolls) {
        const int got = port_.ReadAvailable(reply_ + position, kBufferSize - position);
        if (got < 0)
            break;
        if (got > 0) {
            position += static_cast<size_t>(got);
            empty = 0;
            if (position >= want || position >= kBufferSize)
                break;
        } else {
            ++empty;
        }
        // Sleep until more bytes arrive, at most 30 ms.
        if (empty < kEmptyPolls)
            port_.WaitReadable(kPollMs);
    }
    replyBytes_ = position;
    if (position != want)
        return XFER_ERR_FRAME;
    if (Checksum(reply_, length + 5) != reply_[length + 5])
        return XFER_ERR_FRAME;
    return XFER_OK;
}

int CFileIO::Transfer()
{
    const uint64_t lineErrorsBefore = port_.lineErrors();
    const int result = TransferFrame();
    // A byte the UART marked as damaged makes the frame corrupt, whatever
    // its sum says.
    lineErrors_ = port_.lineErrors() != lineErrorsBefore;
    return lineErrors_ && result != XFER_ERR_NOREPLY && result != XFER_ERR_WRITE ? XFER_ERR_FRAME : result;
}

int CFileIO::TransferFrame()
{
    sentTick_ = platform::GetTickCount();
    lastSendTick_ = sentTick_;
    replyBytes_ = 0;
    if (!port_.Write(request_, requestLength()))
        return XFER_ERR_WRITE;
    sentTick_ = platform::GetTickCount();
    lastSendTick_ = sentTick_;
    std::memset(reply_, 0xFF, kBufferSize);
    if (!port_.Read(reply_, 4)) {
        replyBytes_ = port_.bytesRead() > 0 ? static_cast<size_t>(port_.bytesRead()) : 0;
        return XFER_ERR_NOREPLY;
    }
    if (reply_[0] != kStart) {
        replyBytes_ = 4;
        return XFER_ERR_HEADER;
    }
    return Collect();
}

int CFileIO::Exchange()
{
    Settle();
    misfit_ = false;
    const int result = Transfer();
    if (result == XFER_OK)
        lastSendTick_ = 0;
    else
        NoteFailure();
    notifier_.Post(0, result);
    lastResult_ = result;
    return result;
}

bool CFileIO::ExchangeRetry(int count, const ReplyCheck& fits, bool resendAfterLoss)
{
    replyLost_ = false;
    bool damagedEveryTry = count > 0;
    for (int attempt = 0; attempt < count; ++attempt) {
        const int result = Exchange();
        damagedEveryTry = damagedEveryTry && lineErrors_;
        if (result == XFER_OK) {
            if (reply_[1] == kRefused) {
                // A refusal: byte 4 of 0 or 1 asks for another try, 2 and
                // above is final. A command that must not be repeated and
                // was refused for good only after it was sent again may
                // have been done the first time (a second MAKE DIR meets
                // the folder the first one made): its outcome is unknown.
                if (reply_[4] & 0xFE) {
                    replyLost_ = !resendAfterLoss && attempt > 0;
                    return false;
                }
                continue;
            }
            if (!fits || fits(reply_ + 4, replyPayloadLength()))
                return true;
            // Well framed but not an answer to this request: most likely a
            // late reply to an earlier one. Count it as a failed exchange.
            misfit_ = true;
            lastResult_ = XFER_ERR_FRAME;
            NoteFailure();
        }
        replyLost_ = true;
        // A port that is gone answers no more tries.
        if (!resendAfterLoss || port_.portGone())
            return false;
    }
    if (damagedEveryTry)
        ++lineErrorFailures_;
    return false;
}

int CFileIO::Probe(int replyLimitMs)
{
    misfit_ = false;
    replyLost_ = false;
    uint8_t sink[4096];
    while (port_.IsOpen() && port_.ReadAvailable(sink, sizeof sink) > 0) {
    }
    const int saved = port_.readTimeoutConstant();
    if (port_.IsOpen())
        port_.SetReadTimeout(replyLimitMs);
    const int result = Transfer();
    if (port_.IsOpen())
        port_.SetReadTimeout(saved);
    ForgetFailure();
    notifier_.Post(0, result);
    lastResult_ = result;
    return result;
}

}  // namespace talvix
