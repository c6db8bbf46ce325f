#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

class QWidget;

namespace talvix {
class CardSession;
class CopyProgressSink;
}  // namespace talvix

namespace talvix::ui {

class TfrmWait;
class TfrmBrowse;
class TfrmCopy;

// Runs the card operations one way: the device checked (for the operations
// that need it), the operation's list built, its dialog shown, the card
// thread run and waited for, the dialog closed and a failure told.
class CardOperationRunner {
public:
    // What the window does for the operations.
    class Host {
    public:
        // True when a device answers; tells the user when none does.
        virtual bool EnsureDevice() = 0;
        // Tells a failed operation's status.
        virtual void ShowStatus(uint32_t status) = 0;
        // Puts a dialog over the window.
        virtual void Centre(QWidget* dialog) = 0;
        // Runs after each operation, once the next may start.
        virtual void OperationEnded() {}

    protected:
        ~Host() = default;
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
        // Tells a failure in the operation's own words instead of the
        // status message; false leaves it to the status message.
        std::function<bool()> tell;
    };

    CardOperationRunner(CardSession& session, Host& host) : session_(session), host_(host) {}

    void SetDialogs(const Dialogs& dialogs) { dialogs_ = dialogs; }
    // Background work on the card thread that gives way to every operation:
    // `pause` runs as an operation begins (and returns once the card thread
    // is free), `resume` once it is over, whatever its outcome.
    void SetBackground(std::function<void()> pause, std::function<void()> resume)
    {
        pause_ = std::move(pause);
        resume_ = std::move(resume);
    }
    const Dialogs& dialogs() const { return dialogs_; }

    // Runs `op`; true when it ran and the card reported success. An
    // operation that does not wait is not judged: true once `run` returned.
    // One operation at a time: while one runs (the window pumps meanwhile)
    // another is refused at once, with nothing sent and nothing asked.
    bool Run(const Operation& op);
    // True while an operation runs.
    bool Busy() const { return busy_; }
    // Stops the running operation as its Stop button does (nothing when none
    // runs); a stop asked for before its thread starts stands.
    void Stop();
    // Puts the wait dialog in front of `op`.
    void UseWaitDialog(Operation& op);
    // Puts the listing dialog in front of `op`.
    void UseBrowseDialog(Operation& op);
    // The dialog of the copy to the PC (direction 0) and the write to the
    // card (1) with its progress sink, as an operation's show and close.
    void ShowCopyDialog(int direction, const QString& from, const QString& to);
    void CloseCopyDialog();

private:
    bool RunOne(const Operation& op);
    void RaiseStops();

    CardSession& session_;
    Host& host_;
    Dialogs dialogs_;
    std::function<void()> pause_, resume_;
    bool busy_ = false;
    bool stopping_ = false;
};

}  // namespace talvix::ui
