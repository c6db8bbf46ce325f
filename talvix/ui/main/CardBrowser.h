#pragma once
#include "talvix/cardops/CardViewSink.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace talvix {
class CardSession;
class CardEditor;
class CopyProgressSink;
}  // namespace talvix

namespace talvix::ui {

class TfrmWait;
class TfrmBrowse;
class TfrmCopy;

// The card operations of the main window, all run one way: the device
// checked (for the operations that need it), the operation's list built,
// its dialog shown, the card thread run and waited for, the dialog closed
// and a failure told. Owns the card session and the editor; the window
// keeps what it shows.
class CardBrowser : public QObject {
    Q_OBJECT
public:
    // What the window does for the operations.
    struct Services {
        std::function<bool()> ensureDevice;             // true when a device answers; tells the user when none does
        std::function<void(uint32_t status)> showError;  // tells a failed operation's status
        std::function<void(QWidget* dialog)> centre;    // puts a dialog over the window
    };
    // The dialogs in front of the operations, made with the window's other forms.
    struct Dialogs {
        QWidget* owner = nullptr;
        TfrmWait* wait = nullptr;
        TfrmBrowse* browse = nullptr;
        TfrmCopy* copy = nullptr;
        CopyProgressSink* progress = nullptr;
    };

    // One operation. `ready` runs once the device answers (false: the user
    // gave up; nothing more happens); `build` makes the operation's list
    // once no card thread runs (false: nothing runs; a list too long for
    // the card engine is told); `show` and `close` put the dialog up and
    // away around `run`, which starts the card thread. With `waits` the
    // thread has ended when `run` returns and its status is judged; without
    // it the thread goes on alone and nothing is read.
    struct Operation {
        bool checkDevice = false;
        std::function<bool()> ready;
        std::function<bool()> build;
        std::function<void()> show;
        std::function<void()> run;
        std::function<void()> close;
        bool waits = true;
    };

    explicit CardBrowser(Services services, QObject* parent = nullptr);
    ~CardBrowser() override;

    void SetDialogs(const Dialogs& dialogs) { dialogs_ = dialogs; }
    CardSession& session() { return *session_; }
    CardEditor& editor() { return *editor_; }

    // Runs `op`; true when it ran and the card reported success (for an
    // operation that does not wait: when its thread was started).
    bool Run(const Operation& op);

    // The dialog of the copy to the PC (direction 0) and the write to the
    // card (1) with its progress sink, as an operation's show and close.
    void ShowCopyDialog(int direction, const QString& from, const QString& to);
    void CloseCopyDialog();

    // Reads the card into the folder table behind the listing dialog;
    // `clear` empties the window once the device answers.
    bool Refresh(const std::function<void()>& clear);
    // Renames parent + oldName to parent + newName (relative paths) on the
    // card and in the folder table.
    bool Rename(const std::string& parent, const std::string& oldName, const std::string& newName);
    // Makes the folder `relative` with the three DOS date/time pairs.
    bool MakeFolder(const std::string& relative, const uint16_t times[6]);
    // Starts the delete of what `build` puts in the editor's delete list
    // (emptied first); `started` runs just before the thread starts.
    bool Delete(const std::function<bool()>& build, const std::function<void()>& started = {});

private:
    void UseWaitDialog(Operation& op);

    Services services_;
    Dialogs dialogs_;
    std::unique_ptr<CardSession> session_;
    // Lives as long as the browser: the delete thread runs on after its
    // command has returned.
    std::unique_ptr<CardEditor> editor_;
};

}  // namespace talvix::ui
