#include "talvix/cardops/CardSession.h"

#include "talvix/cardops/CardLink.h"
#include "talvix/filexfer/FileOpe.h"

namespace talvix {

CardSession::CardSession(FileOpe* fileOpe) : ope(fileOpe), lineMark_(LineErrorFailures()) {}

uint64_t CardSession::LineErrorFailures() const
{
    return ope != nullptr ? ope->fileIO().lineErrorFailures() : 0;
}

uint32_t CardSession::LinkVerdict(uint32_t status, uint64_t since) const
{
    if (ope == nullptr || dummyMode)
        return status;
    // Failures the link can be behind: a failed command, no device, no
    // switch to file transfer.
    const uint32_t kind = status & 0xFF;
    if (kind != ST_COMERR && kind != ST_NODEVICE && kind != ST_NOSUPPORT)
        return status;
    if (ope->selk().portGone())
        return ST_PORTGONE;
    if (kind != ST_NODEVICE && LineErrorFailures() != since)
        return ST_LINENOISE;
    return status;
}

bool CardSession::OpenTransfer(const std::atomic<bool>& abort)
{
    SetResult({});
    if (ope == nullptr) {
        CardStatus = ST_NOSUPPORT;
        return false;
    }
    CardStatus = CardLink::EnterTransfer(*ope, transferRate, abort).status;
    return CardStatus == ST_OK;
}

void CardSession::LeaveTransfer()
{
    // A device that never got the switch, or whose mode was ended already
    // (a failed SET RATE ends it at both speeds), needs no END.
    if (ope == nullptr)
        return;
    CFileIO& io = ope->fileIO();
    // A failure that came from the stop cutting a wait short is the stop,
    // whatever the operation was doing.
    if (!dummyMode && CardStatus != ST_OK && io.cutByAbort())
        CardStatus = ST_ABORT;
    // After a stop the device is ended with one END whose answer gets no
    // more than what the stop still allows; a device that does not answer
    // in that time is brought back by the next session's recovery.
    if (ope->mayBeInTransferMode())
        ope->LeaveTransferMode(io.aborted());
    io.SetAbortFlag(nullptr);
}

void CardSession::RunInTransfer(const std::atomic<bool>& cancel, const std::function<bool()>& work)
{
    failedPath_.clear();
    failedErrno_ = 0;
    if (!dummyMode) {
        if (!OpenTransfer(cancel)) {
            LeaveTransfer();
            return;
        }
        ope->GetVolume();
    }
    // A stop that comes after the work got through its whole list changes
    // nothing: everything was done, and saying "stopped" would report a
    // finished copy or write as not made. The work itself turns a stop it
    // notices between items or blocks into ST_ABORT.
    if (cancel)
        CardStatus = ST_ABORT;
    else
        work();
    // LeaveTransfer reports a failure the stop caused as the stop.
    if (!dummyMode)
        LeaveTransfer();
}

bool CardSession::Start(std::function<void()> operation, CardThread::Priority priority)
{
    auto run = [this, work = std::move(operation)] {
        // A port that went away earlier (an adapter put back since) is
        // opened again before the card is asked anything.
        if (ope != nullptr && !dummyMode && ope->selk().portGone())
            ope->selk().Reopen();
        lineMark_ = LineErrorFailures();
        work();
        CardStatus = LinkVerdict(CardStatus);
    };
    if (thread.Start(std::move(run), priority))
        return true;
    CardStatus = ST_NOTHREAD;
    return false;
}

void CardSession::RunAndWait(std::function<void()> operation, CardThread::Priority priority)
{
    if (Start(std::move(operation), priority))
        thread.WaitDone();
}

uint32_t CardSession::CommandFailure(uint8_t command, const XferOutcome& outcome)
{
    // A device's error value of 2 and above is a refusal for good.
    if (!outcome.replyLost && outcome.deviceError >= 2)
        return Refused(command, outcome.deviceError);
    return ComErr(command);
}

void CardSession::NameFailedItem(const std::string& item)
{
    const uint32_t kind = CardStatus & 0xFF;
    if ((kind == ST_COMERR || kind == ST_REFUSED) && failedPath_.empty())
        failedPath_ = item;
}

void CardSession::SetResult(const CardResult& result)
{
    CardStatus = result.status;
    failedPath_ = result.path;
    failedErrno_ = result.err;
}

void CardSession::ReadVolume()
{
    volumeLabel.clear();
    if (ope != nullptr && ope->GetVolume())
        volumeLabel = ope->VolumeLabel();
}

uint32_t CardSession::CheckCard(const uint8_t status[4], int& blockSize)
{
    if ((status[1] & 0x03) == 0)
        return ST_NOCARD;
    // Byte 2 is the card's format state: zero for a card with a usable file
    // system, any other value for one that needs formatting.
    if (status[2] != 0)
        return ST_NOFORMAT;
    const int offered = FileOpe::BlockSizeFromStatus(status[3]);
    if (offered == 0)
        return ST_NOBLOCK;
    blockSize = offered;
    return ST_OK;
}

}  // namespace talvix
