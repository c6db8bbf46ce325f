#pragma once
#include "platform/InstanceLock.h"
#include "talvix/settings/CProfile.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/main/CardOperationRunner.h"
#include "talvix/ui/main/MainServices.h"

#include <QMainWindow>
#include <QMessageBox>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractItemModel;
class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace platform {
class UiInvoker;
}

namespace talvix {
class CSelkIO;
class CSelkReg;
class SelkSys;
class DeviceList;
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
class CardView;
class CardOperations;
class MainMenus;
class ThumbnailLoader;
class WindowBeacon;

// Where the main window finds its files.
struct MainOptions {
    std::string programFolder;  // tables and help; default: the program's folder
    std::string stateFolder;    // tv10.ini, tv10.key, tmp/; default: the program's state folder
    std::string registryPath;   // device registry file; default: the usual one
};

// Talvix's main window: the card of the current device as a folder tree and
// a file list, the copy to the PC, the write of dropped files, renaming,
// deleting and new folders on the card, and the program's start-up and
// shutdown. The card view is a CardView, its commands are CardOperations'
// slots; the window keeps the form, the menus, the device list (which the
// device dialog shows and edits and the file-transfer layer reads), the
// device checks, the start-up, the settings and the placement.
class TfrmMain : public QMainWindow, private CardOperationRunner::Host {
    Q_OBJECT
public:
    explicit TfrmMain(MainOptions options = {}, MainServices services = {});
    ~TfrmMain() override;

    // The creation step: takes the single-instance lock, reads the settings
    // and the tables and captions the window. False when another copy holds
    // the lock: that copy is asked to bring its window forward, and the
    // caller then ends quietly.
    bool Create();

    // Operations.
    QMessageBox::StandardButton ShowError(uint32_t code, const QString& text);
    // The check before card work: the stored device asked (a device left in
    // file-transfer mode brought back); when it does not answer, the reason
    // is told and the device dialog shown. True when the current device
    // answers and is the one whose card the view shows; when another device
    // or port was chosen since the card was read, the view is cleared, the
    // card read again and false returned (the operation would act on a card
    // other than the one shown).
    bool EnsureDevice() override;
    bool CheckDevice();
    // Why no device can be used, when it is a local problem (registry file,
    // port); empty when the port is open and the device simply did not answer.
    QString DeviceProblem() const;
    bool DeviceUsable() const;
    void ShowDeviceDialog();
    // The Settings menu's device item: the device dialog, then the check;
    // when another device or port was chosen, the card is read again (the
    // view is cleared when it cannot be).
    void DeviceSettings();
    void SetViewStyle(int style);
    // A style chosen in a menu; the one shown is left as it is.
    void ChooseViewStyle(int style);
    void LoadDummyFiles();
    void ShowHelp();
    void ShowAbout();
    // Brings the shown window to the front (out of a minimised state); a
    // window not shown yet is left alone.
    void BringForward();

    // The card view and its operations, for the program and its tests.
    CardView& view() const { return *view_; }
    CardOperations& operations() const { return *operations_; }
    ThumbnailLoader& thumbnails() const { return *thumbnails_; }
    CardSession& session() const;
    // The devices and the current device.
    DeviceList& devices() const { return *devices_; }
    HelpWindow* helpWindow() const { return help_; }
    int viewStyle() const { return viewStyle_; }
    bool writeEnabled() const { return writeEnabled_; }
    bool debugMode() const { return debugMode_; }
    const std::string& programPath() const { return programPath_; }
    const MLang& texts() const { return lang_; }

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
    // CardOperationRunner::Host
    void ShowStatus(uint32_t status) override;
    void Centre(QWidget* dialog) override { CenterOn(dialog); }
    void OperationEnded() override;
    // Enables the commands as the card view allows them.
    void UpdateCommands();
    void UpdateEditCommands();
    void ConnectCommands(QToolBar& toolBar);
    // The device and port chosen now.
    struct DeviceChoice {
        int port = 0;
        std::string path;
        int id = 0;
        bool operator==(const DeviceChoice&) const = default;
    };
    DeviceChoice Choice() const;
    // True when the card shown came from the device chosen now (or none was
    // read); else the view is cleared and the card read again.
    bool CardStillShown();

    MainOptions options_;
    MainServices services_;

    // Service objects, in the order they are made.
    std::unique_ptr<CProfile> profile_;
    MLang lang_;
    std::unique_ptr<CSelkIO> selk_;
    std::unique_ptr<CSelkReg> reg_;
    std::unique_ptr<SelkSys> sys_;
    std::unique_ptr<DeviceList> devices_;
    TfrmSelkDev* frmSelkDev_ = nullptr;
    TfrmWait* frmWait_ = nullptr;
    TfrmMonitor* frmMonitor_ = nullptr;
    TfrmFileMon* frmFileMon_ = nullptr;
    TfrmCopy* frmCopy_ = nullptr;
    TfrmBrowse* frmBrowse_ = nullptr;
    TfrmOWDlg* frmOWDlg_ = nullptr;
    std::unique_ptr<FileOpe> ope_;
    std::unique_ptr<platform::UiInvoker> invoker_;
    // The card view (the central widget) and its operations with the card session.
    CardView* view_ = nullptr;
    std::unique_ptr<CardOperations> operations_;
    // The previews of the Thumbnails style; gives way to the operations.
    std::unique_ptr<ThumbnailLoader> thumbnails_;
    std::unique_ptr<MainAskers> askers_;
    std::unique_ptr<OverwriteAsker> overwriteAsker_;
    std::unique_ptr<CopyProgressSink> progressSink_;
    platform::InstanceLock lock_;
    WindowBeacon* beacon_ = nullptr;  // a second start's knock

    std::string programPath_;
    bool debugMode_ = false;
    bool writeEnabled_ = false;
    bool dummyMode_ = false;
    bool closed_ = false;
    // The window closes once the running operation has stopped.
    bool closeAfterOperation_ = false;
    bool askingClose_ = false;
    // The device whose card the view was read from.
    std::optional<DeviceChoice> cardFrom_;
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
