#include "talvix/ui/main/CardBrowser.h"

#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/ui/dialogs/TfrmBrowse.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/dialogs/TfrmWait.h"

namespace talvix::ui {

CardBrowser::CardBrowser(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), session_(std::make_unique<CardSession>(nullptr)),
      editor_(std::make_unique<CardEditor>(*session_))
{
}

CardBrowser::~CardBrowser()
{
    // A delete may still run on the session and the editor.
    session_->thread.WaitDone();
}

bool CardBrowser::Run(const Operation& op)
{
    if (op.checkDevice && !services_.ensureDevice())
        return false;
    if (op.ready && !op.ready())
        return false;
    session_->thread.WaitDone();
    if (op.build && !op.build()) {
        // The user's Cancel is no failure; a list too long is.
        if (session_->CardStatus == ST_TOOMANY)
            services_.showError(session_->CardStatus);
        return false;
    }
    if (op.show)
        op.show();
    op.run();
    if (op.close)
        op.close();
    if (!op.waits)
        return true;
    if (session_->CardStatus != ST_OK) {
        services_.showError(session_->CardStatus);
        return false;
    }
    return true;
}

void CardBrowser::UseWaitDialog(Operation& op)
{
    op.show = [this] {
        session_->flags.waitAbort = false;
        dialogs_.wait->ShowWait(dialogs_.owner, QString(), false, false);
    };
    op.close = [this] { dialogs_.wait->CloseIfVisible(); };
}

void CardBrowser::ShowCopyDialog(int direction, const QString& from, const QString& to)
{
    dialogs_.copy->ShowFolders(from, to);
    services_.centre(dialogs_.copy);
    dialogs_.copy->direction = direction;
    dialogs_.copy->show();
    session_->flags.copyCancel = false;
    session_->progressSink = dialogs_.progress;
}

void CardBrowser::CloseCopyDialog()
{
    dialogs_.copy->close();
    session_->progressSink = nullptr;
}

bool CardBrowser::Refresh(const std::function<void()>& clear)
{
    CardLister lister(*session_);
    Operation op;
    op.checkDevice = true;
    op.build = [&clear] {
        clear();
        return true;
    };
    op.show = [this] {
        session_->flags.listingAbort = false;
        services_.centre(dialogs_.browse);
        dialogs_.browse->show();
    };
    op.run = [&lister] { lister.StartListing(); };
    op.close = [this] { dialogs_.browse->close(); };
    return Run(op);
}

bool CardBrowser::Rename(const std::string& parent, const std::string& oldName, const std::string& newName)
{
    Operation op;
    UseWaitDialog(op);
    op.run = [&] { editor_->StartRename(parent + oldName, parent + newName); };
    if (!Run(op))
        return false;
    session_->folders.ApplyRename(parent, oldName, newName);
    return true;
}

bool CardBrowser::MakeFolder(const std::string& relative, const uint16_t times[6])
{
    Operation op;
    UseWaitDialog(op);
    op.run = [&] { editor_->StartMakeDir(relative, times); };
    return Run(op);
}

bool CardBrowser::Delete(const std::function<bool()>& build, const std::function<void()>& started)
{
    Operation op;
    op.build = [&] {
        editor_->ClearDelList();
        if (!build())
            return false;
        if (started)
            started();
        return true;
    };
    op.run = [this] { editor_->StartDelete(); };
    op.waits = false;
    return Run(op);
}

}  // namespace talvix::ui
