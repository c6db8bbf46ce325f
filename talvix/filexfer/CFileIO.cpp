#include "CFileIO.h"

#include <algorithm>
#include <cstdint>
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
    syncBuf_.clear();
    settled_ = true;
    syncNeeded_ = false;
    syncCommand_ = -1;
    owed_.clear();
}

void CFileIO::Owe(uint8_t command)
{
    syncNeeded_ = true;
    if (std::find(owed_.begin(), owed_.end(), command) == owed_.end())
        owed_.push_back(command);
}

bool CFileIO::MayAnswerWithLength(uint8_t command, size_t length)
{
    switch (command) {
    case 0x11:  // GET STATUS: four status bytes
        return length == 4;
    case 0x36:  // FREE SPACE: four u32
        return length == 16;
    case 0x3D:  // OPEN: error byte, handle
        return length >= 1 && length <= 5;
    case 0x3F:  // READ: offset, n, data
        return length >= 8;
    case 0x1C:  // GET VOLUME
        return length >= 6;
    case 0x4E:  // FIND FIRST / FIND NEXT: an entry, or a short "no entry"
    case 0x4F:
        return length <= 1 || length >= 18;
    default:  // everything else answers with no payload
        return length == 0;
    }
}

size_t CFileIO::ReadExactly(uint8_t* into, size_t count, uint32_t limitMs)
{
    size_t got = 0;
    uint32_t since = platform::GetTickCount();
    while (got < count && port_.IsOpen()) {
        // After a stop the reply gets what the stop allows, however long the
        // read timeout is.
        const uint32_t stopLeft = StopLeftForReply();
        if (stopLeft == 0)
            break;
        const int n = port_.ReadAvailable(into + got, count - got);
        if (n < 0)
            break;
        if (n > 0) {
            got += static_cast<size_t>(n);
            since = platform::GetTickCount();
            continue;
        }
        const uint32_t waited = platform::TicksSince(since);
        if (waited >= limitMs)
            break;
        const uint32_t wait = std::min({limitMs - waited, static_cast<uint32_t>(kAbortPollMs), stopLeft});
        if (!port_.WaitReadable(static_cast<int>(wait)))
            continue;
        const int m = port_.ReadAvailable(into + got, count - got);
        if (m < 0)
            break;
        if (m > 0) {
            got += static_cast<size_t>(m);
            since = platform::GetTickCount();
        } else {
            platform::PumpSleep(10);  // readable yet nothing to take: a hung-up line
        }
    }
    return got;
}

bool CFileIO::WaitQuiet(uint32_t quietMs, uint32_t limitMs)
{
    uint8_t sink[4096];
    const uint32_t start = platform::GetTickCount();
    uint32_t quietSince = start;
    while (!aborted()) {
        const uint32_t quiet = platform::TicksSince(quietSince);
        if (quiet >= quietMs)
            return true;
        if (platform::TicksSince(start) >= limitMs)
            return false;
        if (!port_.IsOpen())
            return true;
        const int n = port_.ReadAvailable(sink, sizeof sink);
        if (n > 0) {
            quietSince = platform::GetTickCount();
            continue;
        }
        if (n < 0)
            return false;
        const uint32_t wait = std::min<uint32_t>(quietMs - quiet, kAbortPollMs);
        if (!port_.WaitReadable(static_cast<int>(wait)))
            continue;
        const int m = port_.ReadAvailable(sink, sizeof sink);
        if (m > 0)
            quietSince = platform::GetTickCount();
        else if (m == 0)
            platform::PumpSleep(static_cast<int>(std::min<uint32_t>(wait, 50)));  // hung up: readable, nothing to take
        else
            return false;
    }
    return false;
}

bool CFileIO::DropStale()
{
    uint8_t sink[4096];
    bool any = false;
    while (port_.IsOpen() && port_.ReadAvailable(sink, sizeof sink) > 0)
        any = true;
    return any;
}

namespace {

// The sync questions, in the order they are tried, with the payload length
// of their answers.
struct SyncShape {
    uint8_t command;
    size_t length;
};
constexpr SyncShape kSyncShapes[] = {{0x11, 4}, {0x00, 0}, {0x36, 16}};

}  // namespace

bool CFileIO::FindSyncAnswer(size_t wantLength, bool flush)
{
    // Frames are taken in order from an aligned start. A start byte that does
    // not begin a whole, well-formed frame is skipped: noise or a cut reply.
    // When `flush`, a frame still incomplete is taken for a false start too.
    size_t i = 0;
    bool found = false;
    while (i < syncBuf_.size()) {
        const uint8_t* f = syncBuf_.data() + i;
        const size_t left = syncBuf_.size() - i;
        if (f[0] != kStart) {
            ++i;
            continue;
        }
        if (left < 4 || left < static_cast<size_t>(platform::GetU16(f + 2)) + 6) {
            if (!flush)
                break;
            ++i;
            continue;
        }
        const size_t length = platform::GetU16(f + 2);
        if (f[4 + length] != kEnd || Checksum(f, length + 5) != f[length + 5]) {
            ++i;
            continue;
        }
        i += length + 6;
        if (f[1] != kRefused && length == wantLength) {
            found = true;
            break;
        }
        // A whole frame ahead of the sync's answer is an owed one, come late.
        // Counted as it is taken: it may be read apart from that answer.
        ++lateAnswers_;
    }
    syncBuf_.erase(syncBuf_.begin(), syncBuf_.begin() + static_cast<std::ptrdiff_t>(std::min(i, syncBuf_.size())));
    return found;
}

bool CFileIO::Patient() const
{
    return syncNeeded_ && syncCommand_ >= 0 && port_.IsOpen() && !port_.portGone() &&
           platform::TicksSince(syncRoundTick_) < kSyncPatienceMs;
}

bool CFileIO::Resync()
{
    if (!syncNeeded_)
        return true;
    // After a stop the line gets one try: a sync at once if none is out,
    // its answer waited for as on any resync (the read timeout of silence).
    const bool stopped = aborted();
    if (stopped) {
        if (stopSyncTried_ || StopLeft(kStopBudgetMs) == 0)
            return false;
        stopSyncTried_ = true;
    }
    // A sync still unanswered stays the one waited for until the line was
    // silent long enough; then one of a shape no owed answer has goes out.
    if (syncCommand_ < 0 || (!stopped && platform::TicksSince(syncQuietSince_) >= kSyncSilenceMs)) {
        if (syncCommand_ >= 0)
            Owe(static_cast<uint8_t>(syncCommand_));
        int chosen = -1;
        for (const SyncShape& c : kSyncShapes) {
            bool free = true;
            for (uint8_t owed : owed_)
                free = free && !MayAnswerWithLength(owed, c.length);
            if (free) {
                chosen = c.command;
                break;
            }
        }
        if (chosen >= 0) {
            const uint8_t frame[6] = {
                kStart, static_cast<uint8_t>(chosen), 0, 0, kEnd, static_cast<uint8_t>(kStart + chosen + kEnd)};
            // Whatever came before the sync went out answers earlier requests.
            DropStale();
            syncBuf_.clear();
            ++faultCount_;
            if (!port_.Write(frame, sizeof frame))
                return false;
            if (syncCommand_ < 0)
                syncRoundTick_ = platform::GetTickCount();
            syncCommand_ = chosen;
            syncQuietSince_ = platform::GetTickCount();
        } else if (syncCommand_ < 0) {
            return false;
        }
        // No shape left: the last sync stays the one waited for.
    }
    size_t wantLength = 0;
    for (const SyncShape& c : kSyncShapes)
        if (c.command == syncCommand_)
            wantLength = c.length;
    // Frames are read until the sync's answer; every other frame was owed.
    // One call waits until the line has been silent for the read timeout
    // (counted from the call at the earliest), and in all no longer than the
    // largest frame needs at the line rate.
    const uint32_t window = static_cast<uint32_t>(std::max(port_.readTimeoutConstant(), 200));
    const int rate = std::max(port_.baudRate(), 300);
    const uint64_t largestMs = static_cast<uint64_t>(0xFFFF + 6) * 11 * 1000 / static_cast<uint64_t>(rate);
    const uint32_t limitMs = window + static_cast<uint32_t>(largestMs + largestMs / 4) + kBodyMarginMs;
    const uint32_t start = platform::GetTickCount();
    uint32_t heard = start;
    uint8_t chunk[4096];
    for (;;) {
        if (FindSyncAnswer(wantLength, false))
            break;
        const uint32_t silent = platform::TicksSince(heard);
        const uint32_t stopLeft = StopLeft(kStopBudgetMs);
        if ((aborted() && !stopped) || stopLeft == 0 || !port_.IsOpen() || silent >= window ||
            platform::TicksSince(start) >= limitMs) {
            // Nothing more is coming for now: a frame still incomplete never
            // will be, and the sync's answer may stand behind its start.
            if (FindSyncAnswer(wantLength, true))
                break;
            return false;
        }
        int n = port_.ReadAvailable(chunk, sizeof chunk);
        const uint32_t wait = std::min({window - silent, static_cast<uint32_t>(kAbortPollMs), stopLeft});
        if (n == 0 && port_.WaitReadable(static_cast<int>(wait))) {
            n = port_.ReadAvailable(chunk, sizeof chunk);
            if (n == 0)
                platform::PumpSleep(10);  // readable yet nothing to take: a hung-up line
        }
        if (n < 0)
            return false;
        if (n > 0) {
            syncBuf_.insert(syncBuf_.end(), chunk, chunk + n);
            heard = platform::GetTickCount();
            syncQuietSince_ = heard;
        }
    }
    syncNeeded_ = false;
    syncCommand_ = -1;
    owed_.clear();
    syncBuf_.clear();
    lastSendTick_ = 0;
    return true;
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
        if (aborted())
            return;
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
            platform::PumpSleep(static_cast<int>(std::min<uint32_t>(wait, kAbortPollMs)));
            continue;
        }
        if (!port_.WaitReadable(static_cast<int>(std::min<uint32_t>(wait, kAbortPollMs))))
            continue;
        if (port_.ReadAvailable(sink, sizeof sink) > 0) {
            quietSince = platform::GetTickCount();
            drained = true;
            continue;
        }
        // Ready but nothing to take (a hung-up line): do not spin on it.
        platform::PumpSleep(static_cast<int>(std::min<uint32_t>(wait, 50)));
    }
    if (drained) {
        ++faultCount_;
        ++lateAnswers_;
    }
    settled_ = true;
}

bool CFileIO::BuildRequest(uint8_t command, const uint8_t* payload, uint16_t length)
{
    // A sync still waiting for its answer must not have it thrown away unseen.
    if (syncCommand_ < 0)
        Settle();
    if (settled_)
        Resync();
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
    // The announced length at the line rate, plus a margin: a device that
    // trickles a long reply is not waited for beyond that.
    const int rate = std::max(port_.baudRate(), 300);
    const uint64_t needMs = static_cast<uint64_t>(want) * 11 * 1000 / static_cast<uint64_t>(rate);
    const uint32_t limitMs = static_cast<uint32_t>(needMs + needMs / 4) + kBodyMarginMs;
    const uint32_t start = platform::GetTickCount();
    while (position < want && empty < kEmptyPolls && StopLeft(kStopBudgetMs) > 0 &&
           platform::TicksSince(start) < limitMs) {
        const int got = port_.ReadAvailable(reply_ + position, want - position);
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
            port_.WaitReadable(static_cast<int>(std::min<uint32_t>(kPollMs, StopLeft(kStopBudgetMs))));
    }
    const bool whole = position == want;
    if (whole) {
        // Bytes right behind a whole reply: a second copy of it, or noise.
        uint8_t extra[4096];
        const int more = port_.ReadAvailable(extra, sizeof extra);
        if (more > 0) {
            position += static_cast<size_t>(more);
            DropStale();
            trailing_ = true;
        }
    }
    replyBytes_ = std::min(position, kBufferSize);
    if (!whole || Checksum(reply_, length + 5) != reply_[length + 5])
        return XFER_ERR_FRAME;
    // With bytes behind it the reply is taken only when its request went out
    // on a line in step: then it can only be its own answer. Otherwise it may
    // be a copy of an earlier one, and this request's answer still comes.
    if (trailing_ && !afterSync_)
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
    // Whatever is waiting before the request goes out answers nothing of it.
    if (DropStale())
        ++faultCount_;
    sentAfterStop_ = aborted();
    if (!port_.Write(request_, requestLength()))
        return XFER_ERR_WRITE;
    sent_ = true;
    sentTick_ = platform::GetTickCount();
    lastSendTick_ = sentTick_;
    std::memset(reply_, 0xFF, kBufferSize);
    const size_t head = ReadExactly(reply_, 4, static_cast<uint32_t>(std::max(port_.readTimeoutConstant(), 0)) + 20);
    if (head < 4) {
        replyBytes_ = head;
        return XFER_ERR_NOREPLY;
    }
    if (reply_[0] != kStart) {
        replyBytes_ = 4;
        return XFER_ERR_HEADER;
    }
    return Collect();
}

bool CFileIO::aborted() const
{
    if (abort_ == nullptr || !abort_->load())
        return false;
    if (!stopSeen_) {
        stopSeen_ = true;
        stopTick_ = platform::GetTickCount();
    }
    return true;
}

uint32_t CFileIO::StopLeft(uint32_t allowance) const
{
    if (!aborted())
        return UINT32_MAX;
    const uint32_t spent = platform::TicksSince(stopTick_);
    return spent >= allowance ? 0 : allowance - spent;
}

uint32_t CFileIO::StopLeftForReply() const
{
    // A request sent before the stop has its reply waited for a short while
    // only, so that the one resync and the clean-up still fit in the time.
    return StopLeft(sentAfterStop_ ? kStopBudgetMs : kStopGraceMs);
}

int CFileIO::Exchange()
{
    // After a stop nothing is settled: the one resync clears the line.
    if (aborted())
        settled_ = true;
    else if (syncCommand_ < 0)
        Settle();
    int result = XFER_ERR_NOREPLY;
    sent_ = false;
    lineErrors_ = false;
    const bool syncing = syncNeeded_;
    // Nothing goes out while answers to earlier requests may still come.
    if (settled_ && Resync()) {
        misfit_ = false;
        afterSync_ = syncing;
        trailing_ = false;
        result = Transfer();
        if (result == XFER_OK) {
            lastSendTick_ = 0;
            // What followed the reply, and may still follow, is drained by a
            // resync before the next request.
            if (trailing_) {
                ++faultCount_;
                Owe(request_[1]);
            }
        } else {
            NoteFailure();
            if (result != XFER_ERR_WRITE)
                Owe(request_[1]);
        }
    } else {
        ++faultCount_;
    }
    notifier_.Post(0, result);
    lastResult_ = result;
    return result;
}

bool CFileIO::ExchangeRetry(int count, const ReplyCheck& fits, bool resendAfterLoss)
{
    replyLost_ = false;
    refusal_ = 0;
    bool damagedEveryTry = count > 0;
    // A failure while the stop flag is set is the stop's doing.
    auto fail = [this] {
        if (aborted())
            cutByAbort_ = true;
        return false;
    };
    int sends = 0;            // requests that went out
    int allowed = count;      // grows for requests the device then answered late
    int heldBack = 0;         // requests held back while the line was out of step
    bool unanswered = false;  // the last request sent got no reply in time
    uint64_t lateMark = 0;    // lateAnswers_ when it failed
    while (sends < allowed) {
        // After a stop a request goes out once, and only on a line in step
        // (the closing of what was open, the end of the mode); a line out
        // of step gets the one resync.
        if (aborted() && (StopLeft(kStopBudgetMs) == 0 || sends > 0 || heldBack > 0 || (unsettled() && stopSyncTried_)))
            return fail();
        const int result = Exchange();
        if (!sent_) {
            // Held back: the line is not in step yet. While its sync may
            // still be answered that is no attempt; a line that answers no
            // sync is dead.
            if (port_.portGone() || aborted())
                return fail();
            ++heldBack;
            if (Patient() && heldBack <= kHeldBackLimit)
                continue;
            if (syncCommand_ >= 0)
                return fail();
            ++sends;  // no sync could go out: counted as before
            continue;
        }
        ++sends;
        // The last request's answer came late, ahead of the sync's: the
        // device is there and working through its queue, so that request
        // does not use up an attempt.
        if (unanswered && afterSync_ && lateAnswers_ != lateMark && allowed < 2 * count)
            ++allowed;
        unanswered = result == XFER_ERR_NOREPLY;
        lateMark = lateAnswers_;
        damagedEveryTry = damagedEveryTry && lineErrors_;
        if (result == XFER_OK) {
            if (reply_[1] == kRefused) {
                // A refusal: byte 4 of 0 or 1 asks for another try, 2 and
                // above is final. A command that must not be repeated and
                // was refused for good only after it was sent again may
                // have been done the first time (a second MAKE DIR meets
                // the folder the first one made): its outcome is unknown.
                if (reply_[4] & 0xFE) {
                    replyLost_ = !resendAfterLoss && sends > 1;
                    refusal_ = reply_[4];
                    return fail();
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
            Owe(request_[1]);
        }
        replyLost_ = true;
        // A port that is gone answers no more tries.
        if (port_.portGone())
            return fail();
        if (!resendAfterLoss || aborted())
            return fail();
    }
    if (damagedEveryTry)
        ++lineErrorFailures_;
    return fail();
}

int CFileIO::Probe(int replyLimitMs)
{
    misfit_ = false;
    replyLost_ = false;
    refusal_ = 0;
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
