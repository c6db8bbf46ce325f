#pragma once
#include "platform/FindData.h"
#include "platform/InstanceLock.h"
#include "talvix/settings/CProfile.h"
#include "talvix/settings/MLang.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPersistentModelIndex>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace platform {
class UiInvoker;
}

namespace talvix {
class CSelkIO;
class CSelkReg;
class SelkSys;
class FileOpe;
class CardSession;
class CardEditor;
class OverwriteAsker;
class CopyProgressSink;
struct CardFolder;
}  // namespace talvix

namespace talvix::ui {

class TfrmSelkDev;
class MainAskers;
class TfrmWait;
class TfrmMonitor;
class TfrmFileMon;
class TfrmCopy;
class TfrmBrowse;
class TfrmOWDlg;
class ShellTypes;
class TfrmAbout;
class HelpWindow;
class CardBrowser;
class CardTreeModel;
class CardListModel;
class CardSortProxy;
class CardViewAdapter;

// Where the main window finds its files.
struct MainOptions {
    std::string programFolder;  // tables and help; default: the program's folder
    std::string stateFolder;    // tv10.ini, tv10.key, tmp/; default: the program's state folder
    std::string registryPath;   // device registry file; default: the usual one
};

// Talvix's main window: the card of the current device as a folder tree and
// a file list, the copy to the PC, the write of dropped files, renaming,
// deleting and new folders on the card, and the program's start-up and
// shutdown. The card view is two models over the folder table (the tree
// of folders, the list of the shown folder with its sort proxy); the card
// engine's table changes reach them through a CardViewAdapter.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    using MessageFn = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                                                QMessageBox::StandardButtons)>;

    explicit TfrmMain(MainOptions options = {});
    ~TfrmMain() override;

    // The creation step: takes the single-instance lock, reads the settings
    // and the tables and captions the window. False when another copy holds
    // the lock; the caller then ends quietly.
    bool Create();

    // Hooks for what leaves the window; each has a working default.
    MessageFn messageBox;                                                         // message boxes
    std::function<QString(const QString& initial, const QString& title)> pickFolder;  // copy destination
    std::function<void(const QString& folder)> openFolder;                       // after a copy
    std::function<void()> deviceDialog;  // device selection; default: the device dialog, modal

    // Operations.
    QMessageBox::StandardButton ShowError(uint32_t code, const QString& text);
    void RefreshCard();
    bool EnsureDevice();
    bool CheckDevice();
    bool DeviceUsable() const;
    void ShowDeviceDialog();
    void BuildRoot();
    void BuildTree(const QModelIndex& node);
    std::string NodePath(const QModelIndex& node) const;
    void FillList(const QModelIndex& node);
    void CopyToPc();
    // A drop at `pos` of `viewport` (the tree's or the list's): the hit test,
    // then the dropped local files are written to the card. True when taken.
    bool DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data);
    void WriteDroppedFiles();
    void SetViewStyle(int style);
    void SortList();
    void ColumnClicked(int column);
    void SortBy(int column);
    void UpdateStatus();
    void SelectAll();
    void InvertSelection();
    void OpenListItem();
    void GoUp();
    void LoadDummyFiles();
    void ShowHelp();
    void ShowAbout();

    // Card editing. A name typed for a list row (`index` of listModel()) or
    // a tree node goes through the model's setData, as the views' editors
    // do; false when the name was refused or the card did not rename.
    // `excludeRow` is a row of the list model left out of the duplicate test.
    bool CheckCardName(const std::string& cp932Name, int excludeRow = -1);
    bool ListEdited(const QModelIndex& index, const QString& text);
    bool TreeEdited(const QModelIndex& node, const QString& text);
    void DeleteFromList();
    void DeleteFromTree();
    void NewFolder();
    bool CreateFolder(const std::string& name);
    void RenameListItem(const QModelIndex& index);

    // State and parts, for the program and its tests.
    CardSession& session() const;
    QTreeView* tree() const { return tree_; }
    CardTreeModel* treeModel() const { return treeModel_; }
    // The file list as the views show it (sorted).
    QAbstractItemModel* listModel() const;
    QTreeView* detailsView() const { return details_; }
    QListView* iconView() const { return icons_; }
    QLabel* statusPanel(int i) const { return panels_[i]; }
    HelpWindow* helpWindow() const { return help_; }
    // The entry of a row of listModel(), or null.
    const platform::FindData* EntryOf(const QModelIndex& index) const;
    int viewStyle() const { return viewStyle_; }
    int sortState() const { return sortState_; }
    int itemCount() const { return itemCount_; }
    bool writeEnabled() const { return writeEnabled_; }
    bool debugMode() const { return debugMode_; }
    const std::string& saveFolder() const { return saveFolder_; }
    const std::string& programPath() const { return programPath_; }
    const MLang& texts() const { return lang_; }
    QModelIndex rootNode() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void BuildMenus();
    QAction* AddAction(QMenu* menu, const char* name, const QString& caption);
    void SetupListColumns();
    void FirstTick();
    void ClearList();
    void SetCopyEnabled(bool enabled);
    void ListContextMenu(const QPoint& pos);
    void TreeContextMenu(const QPoint& pos);
    bool CardLocked() const;
    QString Text(const char* key) const;
    void CenterOn(QWidget* dialog) const;
    int DropHitTest(QWidget* viewport, const QPoint& pos);
    void ClearDropHilite();
    // The list model's row of a row of the views, and back.
    int SourceRow(const QModelIndex& index) const;
    QModelIndex ViewIndex(int sourceRow) const;
    QAbstractItemView* CurrentListView() const;
    // The models' rename functions (see CardListModel, CardTreeModel).
    bool RenameRow(int row, std::string& name);
    bool RenameNode(const QModelIndex& node, std::string& name);
    platform::FindData* FindEntryInParent(const std::string& name);
    void AddFolderToModel(const QModelIndex& node, const std::string& name, const platform::FileTime& time);
    void RemoveNewFolderItem();
    bool AskReadOnlyRename(const platform::FindData* entry);
    // Renames parent + oldName to parent + name on the card (with the wait
    // dialog) and in the folder table; shows the error and returns false when
    // the card refuses.
    bool RenameOnCard(const std::string& parent, const std::string& oldName, const std::string& name);
    void SaveSettings();

    MainOptions options_;

    // Service objects, in the order they are made.
    std::unique_ptr<CProfile> profile_;
    MLang lang_;
    std::unique_ptr<CSelkIO> selk_;
    std::unique_ptr<CSelkReg> reg_;
    std::unique_ptr<SelkSys> sys_;
    TfrmSelkDev* frmSelkDev_ = nullptr;
    TfrmWait* frmWait_ = nullptr;
    TfrmMonitor* frmMonitor_ = nullptr;
    TfrmFileMon* frmFileMon_ = nullptr;
    TfrmCopy* frmCopy_ = nullptr;
    TfrmBrowse* frmBrowse_ = nullptr;
    TfrmOWDlg* frmOWDlg_ = nullptr;
    std::unique_ptr<FileOpe> ope_;
    // The card session, the editor and the operations' common run.
    std::unique_ptr<CardBrowser> browser_;
    std::unique_ptr<platform::UiInvoker> invoker_;
    std::unique_ptr<MainAskers> askers_;
    std::unique_ptr<ShellTypes> shell_;
    std::unique_ptr<OverwriteAsker> overwriteAsker_;
    std::unique_ptr<CopyProgressSink> progressSink_;
    platform::InstanceLock lock_;

    std::string programPath_;
    bool debugMode_ = false;
    bool writeEnabled_ = false;
    bool dummyMode_ = false;
    bool closed_ = false;
    int viewStyle_ = 0;
    int sortState_ = 0;
    int itemCount_ = 0;
    std::string saveFolder_;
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

    // The card view.
    CardTreeModel* treeModel_ = nullptr;
    CardListModel* listModel_ = nullptr;
    CardSortProxy* sorted_ = nullptr;
    std::unique_ptr<CardViewAdapter> viewAdapter_;

    // Widgets.
    QTreeView* tree_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QTreeView* details_ = nullptr;
    QListView* icons_ = nullptr;
    QLabel* panels_[2] = {};
    QLabel* cardIcon_ = nullptr;
    QLabel* cardText_ = nullptr;
    QWidget* cardPanel_ = nullptr;
    QToolButton* tbUp_ = nullptr;
    QToolButton* tbView_ = nullptr;
    QToolButton* tbRefresh_ = nullptr;
    QToolButton* tbCopy_ = nullptr;
    QAction* mnuCopyExec_ = nullptr;
    QMenu* mnuDebug_ = nullptr;
    QAction* mnuDummy_ = nullptr;
    QAction* mnuAll_ = nullptr;
    QAction* mnuInv_ = nullptr;
    QMenu* pmLV_ = nullptr;
    QMenu* pmFile_ = nullptr;
    QMenu* pmTV_ = nullptr;
    QAction* N9_ = nullptr;
    QAction* pmMakeDir_ = nullptr;
    QAction* pmDelTV_ = nullptr;
    QAction* pmRenTV_ = nullptr;
    QActionGroup* styleGroups_[3] = {};
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    TfrmAbout* about_ = nullptr;
    HelpWindow* help_ = nullptr;
};

}  // namespace talvix::ui
