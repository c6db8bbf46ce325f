/*
 * Runs card operations one at a time. Run refuses while busy_ is set. RunOne calls an Operation's
 * callbacks in a fixed order: background paused, device checked, ready asked, any earlier card
 * thread waited for, list built, dialog shown, thread run and dialog closed. It then judges the
 * session's CardStatus. Stop and the dialog helpers work through the session's abort flags, which
 * each dialog lowers as it opens.
 */
#include "talvix/ui/main/CardOperationRunner.h"

#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/ui/dialogs/TfrmBrowse.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/dialogs/TfrmWait.h"

namespace talvix::ui {

bool CardOperationRunner::Run(const Operation& op)
{
    if (busy_)
        return false;
    busy_ = true;
    stopping_ = false;
    const bool ok = RunOne(op);
    busy_ = false;
    // Both flags are cleared before OperationEnded, so the host may start the next operation from
    // there.
    stopping_ = false;
    host_.OperationEnded();
    return ok;
}

void CardOperationRunner::Stop()
{
    if (!busy_)
        return;
    stopping_ = true;
    RaiseStops();
}

void CardOperationRunner::RaiseStops()
{
    session_.flags.copyCancel = true;
    session_.flags.waitAbort = true;
    session_.flags.listingAbort = true;
}

bool CardOperationRunner::RunOne(const Operation& op)
{
    // The background work leaves the line before the device is even asked.
    struct Background {
        // Held by reference, so the destructor calls whatever resume_ holds at exit, on every
        // return path including the early ones.
        const std::function<void()>& resume;
        ~Background()
        {
            if (resume)
                resume();
        }
    } background{resume_};
    if (pause_)
        pause_();
    if (op.checkDevice && !host_.EnsureDevice())
        return false;
    if (op.ready && !op.ready())
        return false;
    session_.thread.WaitDone();
    if (!op.build || op.build()) {
        if (op.show)
            op.show();
        // Showing a dialog lowers its stop flag: a stop asked for before
        // stands.
        if (stopping_)
            RaiseStops();
        op.run();
        if (op.close)
            op.close();
        // Without waits the thread may still be running, so its status is not read and success is
        // assumed.
        if (!op.waits || session_.CardStatus == ST_OK)
            return true;
    } else if (session_.CardStatus != ST_TOOMANY && session_.CardStatus != ST_FOLDERLIMIT) {
        return false;  // the user's Cancel is no failure; a list refused is
    }
    // Reached for a waited run that did not end in ST_OK, or for a build refused with ST_TOOMANY
    // or ST_FOLDERLIMIT; a tell that reports the failure takes the place of the status message.
    if (op.tell && op.tell())
        return false;
    host_.ShowStatus(session_.CardStatus);
    return false;
}

void CardOperationRunner::UseWaitDialog(Operation& op)
{
    op.show = [this] {
        session_.flags.waitAbort = false;
        dialogs_.wait->ShowWait(dialogs_.owner, QString(), false, true);
    };
    op.close = [this] { dialogs_.wait->CloseIfVisible(); };
}

void CardOperationRunner::UseBrowseDialog(Operation& op)
{
    op.show = [this] {
        session_.flags.listingAbort = false;
        host_.Centre(dialogs_.browse);
        dialogs_.browse->show();
    };
    op.close = [this] { dialogs_.browse->close(); };
}

void CardOperationRunner::ShowCopyDialog(int direction, const QString& from, const QString& to)
{
    dialogs_.copy->ShowFolders(from, to);
    host_.Centre(dialogs_.copy);
    dialogs_.copy->direction = direction;
    dialogs_.copy->show();
    session_.flags.copyCancel = false;
    // The progress sink is attached only while the copy dialog is up; CloseCopyDialog detaches it
    // again.
    session_.progressSink = dialogs_.progress;
}

void CardOperationRunner::CloseCopyDialog()
{
    dialogs_.copy->close();
    session_.progressSink = nullptr;
}

}  // namespace talvix::ui
