#pragma once
#include "talvix/cardops/CardLister.h"
#include "talvix/ui/main/CardOperationRunner.h"
#include "talvix/ui/main/MainServices.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class UiInvoker;
}

namespace talvix {
class CardSession;
class CardEditor;
class MLang;
}  // namespace talvix

namespace talvix::ui {

class CardView;
class CardEditing;
class CardViewAdapter;

// The card operations of the main window: owns the card session and the
// editor, runs every operation through one CardOperationRunner and has a
// slot per command of the card view (read the card, copy to the PC, copy
// new files, write dropped files, delete). Renaming and new folders are its
// CardEditing's. The card engine's table changes reach the view's models
// through a CardViewAdapter.
class CardOperations : public QObject {
    Q_OBJECT
public:
    // `services`: the messages, the folder picker and the folder shower;
    // `invoker` brings the card engine's table changes to this thread.
    CardOperations(CardOperationRunner::Host& host, MainServices services, const MLang& lang, CardView& view,
                   const platform::UiInvoker& invoker, QObject* parent = nullptr);
    ~CardOperations() override;

    CardSession& session() { return *session_; }
    CardEditor& editor() { return *editor_; }
    CardEditing& editing() { return *editing_; }
    CardOperationRunner& runner() { return runner_; }
    // True while a card operation runs: every command is refused then (the
    // window pumps events meanwhile), before it asks anything.
    bool Busy() const { return runner_.Busy(); }
    // The guards every reading of the card runs with (tests lower them).
    CardLister::Limits listingLimits;

    void SetDebugMode(bool debug) { debugMode_ = debug; }
    const std::string& saveFolder() const { return saveFolder_; }
    void SetSaveFolder(const std::string& folder) { saveFolder_ = folder; }
    // Copies read every block twice and writes read every file back (the
    // Settings menu's verify item).
    bool verify() const { return verify_; }

    // Runs `op` (see CardOperationRunner::Run); every operation reads the
    // card's status anew, so the view's editing follows it.
    bool Run(const CardOperationRunner::Operation& op);
    // Reads the card into the folder table behind the listing dialog;
    // `clear` empties the window once the device answers. True when the
    // listing can be shown: read whole, or read up to a folder over the
    // listing's limits (its message shown first).
    bool Refresh(const std::function<void()>& clear);
    // Renames parent + oldName to parent + newName (relative paths) on the
    // card and in the folder table.
    bool Rename(const std::string& parent, const std::string& oldName, const std::string& newName);
    // Makes the folder `relative` with the three DOS date/time pairs.
    bool MakeFolder(const std::string& relative, const uint16_t times[6]);
    // Deletes what `build` puts in the editor's delete list (emptied first)
    // behind the wait dialog with its Stop button, and waits for it; no
    // other operation starts meanwhile. `started` runs just before the
    // thread starts. What stayed on the card is named at the end.
    bool Delete(const std::function<bool()>& build, const std::function<void()>& started = {});

public slots:
    void RefreshCard();
    // Empties the view: no card is shown until the next RefreshCard.
    void ClearCard();
    void LoadDummyCard();
    void CopyToPc();
    // Copies the files below the tree's folder that the chosen PC folder
    // does not hold yet with the same size and time (see CardSync), with the
    // copy dialog, and tells what was done at the end. PC files that differ
    // are left alone and named.
    void CopyNewToPc();
    // Writes the files of the last drop to the card folder it went to.
    void WriteDroppedFiles();
    void DeleteFromList();
    void DeleteFromTree();
    void SetVerify(bool on) { verify_ = on; }

private:
    QString Text(const char* key) const;
    // The card's tree, list and folder records gone from the view.
    void ForgetCard();
    void Tell(QMessageBox::Icon icon, const QString& text);
    // Shows the copy's PC folder, or says where it is when the desktop cannot.
    void OpenCopyFolder(const QString& folder);

    MainServices services_;
    const MLang& lang_;
    CardView& view_;
    std::unique_ptr<CardSession> session_;
    std::unique_ptr<CardEditor> editor_;
    CardOperationRunner runner_;
    CardEditing* editing_ = nullptr;
    std::unique_ptr<CardViewAdapter> viewAdapter_;

    bool debugMode_ = false;
    std::string saveFolder_;
    bool verify_ = false;
};

}  // namespace talvix::ui
