#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardLister.h"

#include <QMessageBox>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QLabel;
class QListView;
class QMainWindow;
class QMenu;
class QMimeData;
class QStackedWidget;
class QTimer;
class QTreeView;
class QWidget;

namespace platform {
class UiInvoker;
}

namespace talvix {
class CardSession;
class CardEditor;
class CopyProgressSink;
class MLang;
}  // namespace talvix

namespace talvix::ui {

class TfrmWait;
class TfrmBrowse;
class TfrmCopy;
class ShellTypes;
class CardTreeModel;
class CardListModel;
class CardSortProxy;
class CardViewAdapter;

// The card view of the main window and its card operations. The view is two
// models over the folder table (the tree of folders, the list of the shown
// folder with its sort proxy); the card engine's table changes reach them
// through a CardViewAdapter. Every operation runs one way: the device
// checked (for the operations that need it), the operation's list built,
// its dialog shown, the card thread run and waited for, the dialog closed
// and a failure told. Owns the card session and the editor; the window
// keeps the form, the menus, the settings and the messages.
class CardBrowser : public QObject {
    Q_OBJECT
public:
    using MessageFn =
        std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&, QMessageBox::StandardButtons)>;
    // What the window does for the card view.
    struct Services {
        std::function<bool()> ensureDevice;              // true when a device answers; tells the user when none does
        std::function<void(uint32_t status)> showError;  // tells a failed operation's status
        std::function<void(QWidget* dialog)> centre;     // puts a dialog over the window
        MessageFn messageBox;
        std::function<QString(const QString& initial, const QString& title)> pickFolder;
        std::function<bool(const QString& folder)> openFolder;  // false: it could not be shown
    };
    // The dialogs in front of the operations, made with the window's other forms.
    struct Dialogs {
        QWidget* owner = nullptr;
        TfrmWait* wait = nullptr;
        TfrmBrowse* browse = nullptr;
        TfrmCopy* copy = nullptr;
        CopyProgressSink* progress = nullptr;
    };
    // The window's parts the card view drives.
    struct Parts {
        QMainWindow* window = nullptr;  // its title names the shown folder
        QWidget* up = nullptr;
        QWidget* copyButton = nullptr;
        std::function<void(bool)> copyEnabled;     // the copy button and menu item
        std::function<void(bool)> copyNewEnabled;  // the Copy New Files menu item
        // The list's popup (view styles, sorting, refresh) with the items
        // shown only while the card can be written to.
        QMenu* listMenu = nullptr;
        QAction* listEditSeparator = nullptr;
        QAction* makeFolder = nullptr;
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

    // `stateFolder`: where the list's type placeholders are made; `invoker`
    // brings the card engine's table changes to the thread that made it.
    CardBrowser(Services services, const MLang& lang, const std::string& stateFolder,
                const platform::UiInvoker& invoker, QObject* parent = nullptr);
    ~CardBrowser() override;

    void SetDialogs(const Dialogs& dialogs) { dialogs_ = dialogs; }
    // Makes the card view in `parts.window`: the folder tree and the list
    // (two views on one stack) side by side as its central widget, the
    // status panels (items, bytes, the card) in its status bar, and the
    // popups of the selected entries and of the tree.
    void BuildViews(const Parts& parts);
    QTreeView* tree() const { return view_.tree; }
    QTreeView* detailsView() const { return view_.details; }
    QListView* iconView() const { return view_.icons; }
    QLabel* statusPanel(int i) const { return view_.panels[i]; }
    // Whether local files dragged over the views are offered for writing.
    void AcceptDrops(bool accept);
    void SetWriteEnabled(bool enabled);
    void SetDebugMode(bool debug) { debugMode_ = debug; }
    // The column headers and widths and the status texts, from the tables.
    void SetupColumns();
    // Shows the list in one of the four view styles: 0 large icons, 1 small
    // icons, 2 a list, 3 details.
    void SetListStyle(int style);

    CardSession& session() { return *session_; }
    CardEditor& editor() { return *editor_; }
    // The guards every reading of the card runs with (tests lower them).
    CardLister::Limits listingLimits;
    CardTreeModel* treeModel() const { return treeModel_; }
    CardSortProxy* sortedList() const { return sorted_; }
    CardListModel* listModel() const { return listModel_; }

    // Runs `op`; true when it ran and the card reported success. An
    // operation that does not wait is not judged: true once `run` returned.
    bool Run(const Operation& op);
    // The dialog of the copy to the PC (direction 0) and the write to the
    // card (1) with its progress sink, as an operation's show and close.
    void ShowCopyDialog(int direction, const QString& from, const QString& to);
    void CloseCopyDialog();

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
    // Starts the delete of what `build` puts in the editor's delete list
    // (emptied first); `started` runs just before the thread starts.
    bool Delete(const std::function<bool()>& build, const std::function<void()>& started = {});

    // The card view.
    QModelIndex rootNode() const;
    std::string NodePath(const QModelIndex& node) const;
    void RefreshCard();
    void LoadDummyCard();
    void BuildRoot();
    void BuildTree(const QModelIndex& node);
    void FillList(const QModelIndex& node);
    void GoUp();
    void SortList();
    void ColumnClicked(int column);
    void SortBy(int column);
    void UpdateStatus();
    void SelectAll();
    void InvertSelection();
    void OpenListItem();
    void CopyToPc();
    // Copies the files below the tree's folder that the chosen PC folder
    // does not hold yet with the same size and time (see CardSync), with the
    // copy dialog, and tells what was done at the end. PC files that differ
    // are left alone and named.
    void CopyNewToPc();
    // The hit test of a drag over `viewport` (the tree's or a list's): 1
    // when a drop there would be taken (and where it goes), else 0.
    int DropHitTest(QWidget* viewport, const QPoint& pos);
    void ClearDropHilite();
    bool DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data);
    void WriteDroppedFiles();
    // The entry of a row of the sorted list, or null.
    const platform::FindData* EntryOf(const QModelIndex& index) const;

    // Card editing. A name typed for a list row (of the sorted list) or a
    // tree node goes through the model's setData, as the views' editors do;
    // false when the name was refused or the card did not rename.
    bool CheckCardName(const std::string& cp932Name, int excludeRow = -1);
    bool ListEdited(const QModelIndex& index, const QString& text);
    bool TreeEdited(const QModelIndex& node, const QString& text);
    // The popups of `view` (a list view) and of the tree at `pos` of their viewports.
    void ListContextMenu(QAbstractItemView* view, const QPoint& pos);
    void TreeContextMenu(const QPoint& pos);
    // The row a context menu was opened on (of the sorted list; invalid: none).
    void SetClicked(const QModelIndex& index);
    bool HasClicked() const { return clicked_.isValid(); }
    void RenameClicked();
    void DeleteFromList();
    void DeleteFromTree();
    void NewFolder();
    bool CreateFolder(const std::string& name);
    // An in-place edit ended (perhaps without giving a name).
    void EditorClosed();
    void RemoveNewFolderItem();

    int sortState() const { return sortState_; }
    int itemCount() const { return itemCount_; }
    const std::string& saveFolder() const { return saveFolder_; }
    void SetSaveFolder(const std::string& folder) { saveFolder_ = folder; }
    // Copies read every block twice and writes read every file back (the
    // Settings menu's verify item).
    bool verify() const { return verify_; }
    void SetVerify(bool on) { verify_ = on; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A folder path chosen in the picker without its trailing slashes.
    static std::string WithoutTrailingSlash(std::string folder);
    // Shows the copy's PC folder, or says where it is when the desktop cannot.
    void OpenCopyFolder(const QString& folder);
    // Enables the copy (button and menu item) and Copy New Files.
    void EnableCopies(bool copy, bool copyNew);
    // The window's parts with the card view's own widgets.
    struct View : Parts {
        QTreeView* tree = nullptr;
        QStackedWidget* listStack = nullptr;  // the list view in use
        QTreeView* details = nullptr;
        QListView* icons = nullptr;
        QLabel* panels[2] = {};  // status: items, bytes
        QLabel* cardIcon = nullptr;
        QLabel* cardText = nullptr;
        QTimer* newFolderTimer = nullptr;  // takes a refused new folder's row away
        QMenu* entryMenu = nullptr;
        QMenu* treeMenu = nullptr;
        QAction* deleteNode = nullptr;
        QAction* renameNode = nullptr;
    };

    void MakeWidgets();
    void MakePopups();
    void Follow();
    bool RunSteps(const Operation& op);
    void UseWaitDialog(Operation& op);
    bool CardLocked() const;
    // Whether the card may be changed: write mode, and the card not locked
    // as far as its last status said.
    bool Editable() const;
    // Opens or closes the in-place editing of the tree and the list.
    void UpdateEditing();
    // Whether the copy to the PC has something to copy: a folder below the
    // root with entries, or a selection.
    bool CopyAllowed() const;
    void UpdateCopyEnabled();
    QString Text(const char* key) const;
    void ClearList();
    int SourceRow(const QModelIndex& index) const;
    QModelIndex ViewIndex(int sourceRow) const;
    QAbstractItemView* CurrentListView() const;
    void RenameListItem(const QModelIndex& index);
    // The models' rename functions (see CardListModel, CardTreeModel).
    bool RenameRow(int row, std::string& name);
    bool RenameNode(const QModelIndex& node, std::string& name);
    bool RenameOnCard(const std::string& parent, const std::string& oldName, const std::string& name);
    bool AskReadOnlyRename(const platform::FindData* entry);
    platform::FindData* FindEntryInParent(const std::string& name);
    void AddFolderToModel(const QModelIndex& node, const std::string& name, const platform::FileTime& time);

    Services services_;
    const MLang& lang_;
    Dialogs dialogs_;
    View view_;
    std::unique_ptr<CardSession> session_;
    // Lives as long as the browser: the delete thread runs on after its
    // command has returned.
    std::unique_ptr<CardEditor> editor_;
    std::unique_ptr<ShellTypes> shell_;
    CardTreeModel* treeModel_ = nullptr;
    CardListModel* listModel_ = nullptr;
    CardSortProxy* sorted_ = nullptr;
    std::unique_ptr<CardViewAdapter> viewAdapter_;

    bool debugMode_ = false;
    bool writeEnabled_ = false;
    int sortState_ = 0;
    int itemCount_ = 0;
    std::string saveFolder_;
    bool verify_ = false;
    QString objText_, selText_, byteText_;

    // Drop state.
    std::vector<std::string> dropNames_;
    std::string dropFolder_;

    // Editing state: the list row last clicked or being made (a row of the
    // list model), and the entries of folders being made.
    bool creatingFolder_ = false;
    QPersistentModelIndex clicked_;
    platform::FileTime newFolderTime_;
    uint16_t newFolderTimes_[6] = {};
    std::vector<std::unique_ptr<platform::FindData>> scratch_;
};

}  // namespace talvix::ui
