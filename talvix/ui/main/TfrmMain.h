#pragma once
#include "platform/InstanceLock.h"
#include "talvix/settings/CProfile.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/main/CardBrowser.h"
#include "talvix/ui/main/MainServices.h"

#include <QMainWindow>
#include <QMessageBox>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAbstractItemModel;
class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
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
class OverwriteAsker;
class CopyProgressSink;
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
class TfrmAbout;
class HelpWindow;
class CardBrowser;
class CardTreeModel;
class MainMenus;

// Where the main window finds its files.
struct MainOptions {
    std::string programFolder;  // tables and help; default: the program's folder
    std::string stateFolder;    // tv10.ini, tv10.key, tmp/; default: the program's state folder
    std::string registryPath;   // device registry file; default: the usual one
};

// Talvix's main window: the card of the current device as a folder tree and
// a file list, the copy to the PC, the write of dropped files, renaming,
// deleting and new folders on the card, and the program's start-up and
// shutdown. The card view and its operations are a CardBrowser's; the
// window keeps the form, the menus, the start-up, the settings and the
// placement.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(MainOptions options = {}, MainServices services = {});
    ~TfrmMain() override;

    // The creation step: takes the single-instance lock, reads the settings
    // and the tables and captions the window. False when another copy holds
    // the lock; the caller then ends quietly.
    bool Create();

    // Operations.
    QMessageBox::StandardButton ShowError(uint32_t code, const QString& text);
    bool EnsureDevice();
    bool CheckDevice();
    // Why no device can be used, when it is a local problem (registry file,
    // port); empty when the port is open and the device simply did not answer.
    QString DeviceProblem() const;
    bool DeviceUsable() const;
    void ShowDeviceDialog();
    void SetViewStyle(int style);
    void LoadDummyFiles();
    void ShowHelp();
    void ShowAbout();

    // The card view's operations (see CardBrowser).
    void RefreshCard() { browser_->RefreshCard(); }
    void CopyToPc() { browser_->CopyToPc(); }
    void CopyNewToPc() { browser_->CopyNewToPc(); }
    // A drop at `pos` of `viewport` (the tree's or the list's): the hit test,
    // then the dropped local files are written to the card. True when taken.
    bool DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data)
    {
        return browser_->DropAt(viewport, pos, data);
    }
    void ColumnClicked(int column) { browser_->ColumnClicked(column); }
    void SortBy(int column) { browser_->SortBy(column); }
    void UpdateStatus() { browser_->UpdateStatus(); }
    void SelectAll() { browser_->SelectAll(); }
    void InvertSelection() { browser_->InvertSelection(); }
    void OpenListItem() { browser_->OpenListItem(); }
    void GoUp() { browser_->GoUp(); }
    // Card editing: a name typed for a list row (`index` of listModel()) or
    // a tree node; false when it was refused or the card did not rename.
    bool ListEdited(const QModelIndex& index, const QString& text) { return browser_->ListEdited(index, text); }
    bool TreeEdited(const QModelIndex& node, const QString& text) { return browser_->TreeEdited(node, text); }
    void DeleteFromList() { browser_->DeleteFromList(); }
    void DeleteFromTree() { browser_->DeleteFromTree(); }
    void NewFolder() { browser_->NewFolder(); }

    // State and parts, for the program and its tests.
    CardBrowser& browser() const { return *browser_; }
    CardSession& session() const { return browser_->session(); }
    QTreeView* tree() const { return browser_->tree(); }
    CardTreeModel* treeModel() const { return browser_->treeModel(); }
    // The file list as the views show it (sorted).
    QAbstractItemModel* listModel() const;
    QTreeView* detailsView() const { return browser_->detailsView(); }
    QListView* iconView() const { return browser_->iconView(); }
    QLabel* statusPanel(int i) const { return browser_->statusPanel(i); }
    HelpWindow* helpWindow() const { return help_; }
    int viewStyle() const { return viewStyle_; }
    int sortState() const { return browser_->sortState(); }
    int itemCount() const { return browser_->itemCount(); }
    bool writeEnabled() const { return writeEnabled_; }
    bool debugMode() const { return debugMode_; }
    const std::string& saveFolder() const { return browser_->saveFolder(); }
    const std::string& programPath() const { return programPath_; }
    const MLang& texts() const { return lang_; }
    QModelIndex rootNode() const { return browser_->rootNode(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void ShowMonitor(QWidget* monitor);
    void FirstTick();
    QString Text(const char* key) const;
    void CenterOn(QWidget* dialog) const;
    void SaveSettings();

    MainOptions options_;
    MainServices services_;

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
    std::unique_ptr<platform::UiInvoker> invoker_;
    // The card view with the card session and the operations.
    std::unique_ptr<CardBrowser> browser_;
    std::unique_ptr<MainAskers> askers_;
    std::unique_ptr<OverwriteAsker> overwriteAsker_;
    std::unique_ptr<CopyProgressSink> progressSink_;
    platform::InstanceLock lock_;

    std::string programPath_;
    bool debugMode_ = false;
    bool writeEnabled_ = false;
    bool dummyMode_ = false;
    bool closed_ = false;
    int viewStyle_ = 0;

    // Widgets; the comments give their object names.
    QToolButton* upButton_ = nullptr;       // tbUp
    QToolButton* viewButton_ = nullptr;     // tbView
    QToolButton* refreshButton_ = nullptr;  // tbRefresh
    QToolButton* copyButton_ = nullptr;     // tbCopy
    MainMenus* menus_ = nullptr;
    QTimer* startTimer_ = nullptr;  // Timer1
    TfrmAbout* about_ = nullptr;
    HelpWindow* help_ = nullptr;
};

}  // namespace talvix::ui
