#include "talvix/cardops/CardSession.h"

#include "talvix/filexfer/FileOpe.h"

namespace talvix {

CardSession::CardSession(FileOpe* fileOpe) : ope(fileOpe) {}

bool CardSession::OpenTransfer(const std::atomic<bool>& abort)
{
    CardStatus = ST_OK;
    errorPath.clear();
    pcErrno = 0;
    if (ope == nullptr) {
        CardStatus = ST_NOSUPPORT;
        return false;
    }
    if (!ope->EnterTransferMode()) {
        // A device left in file-transfer mode (a killed program, a lost SET
        // RATE reply) does not hear the switch: bring it back, then once more.
        if (abort) {
            CardStatus = ST_ABORT;
            return false;
        }
        ope->RecoverTransferMode();
        if (!ope->EnterTransferMode()) {
            CardStatus = ST_NOSUPPORT;
            return false;
        }
    }
    if (abort) {
        CardStatus = ST_ABORT;
        return false;
    }
    if (!ope->SetTransferRate(transferRate)) {
        CardStatus = ComErr(CMD_SET_RATE);
        return false;
    }
    if (abort) {
        CardStatus = ST_ABORT;
        return false;
    }
    if (!ope->GetStatus()) {
        CardStatus = ComErr(CMD_GET_STATUS);
        return false;
    }
    if (abort) {
        CardStatus = ST_ABORT;
        return false;
    }
    int blockSize = 0;
    const uint32_t judged = CheckCard(ope->status().data(), blockSize);
    if (judged != ST_OK) {
        CardStatus = judged;
        return false;
    }
    ope->SetBlockSize(blockSize);
    CardStatus = ST_OK;
    return true;
}

void CardSession::LeaveTransfer()
{
    // A device that never got the switch, or whose mode was ended already
    // (a failed SET RATE ends it at both speeds), needs no END.
    if (ope != nullptr && ope->mayBeInTransferMode())
        ope->LeaveTransferMode();
}

void CardSession::RunInTransfer(const std::atomic<bool>& cancel, const std::function<bool()>& work)
{
    errorPath.clear();
    pcErrno = 0;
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
    if (!dummyMode)
        LeaveTransfer();
}

bool CardSession::Start(std::function<void()> operation, CardThread::Priority priority)
{
    if (thread.Start(std::move(operation), priority))
        return true;
    CardStatus = ST_NOTHREAD;
    return false;
}

void CardSession::RunAndWait(std::function<void()> operation, CardThread::Priority priority)
{
    if (Start(std::move(operation), priority))
        thread.WaitDone();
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
