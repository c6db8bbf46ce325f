/*
 * Runs the program's main window. The constructor fills in any MainServices left empty and makes
 * the settings profile and the serial, registry and device objects. BuildForm then makes the
 * toolbar, the menus, the card view, CardOperations and the preview loader; the CardSession they
 * share is reached through operations_. Create must follow: it takes the single-instance lock,
 * reads the profile and text tables, places the window and makes the dialogs, handing them to the
 * session and the runner. The first show starts a 500 ms timer whose tick reads the card;
 * closeEvent settles any running operation and saves the settings.
 */
#include "talvix/ui/main/TfrmMain.h"

#include "platform/ProgramPaths.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/cardops/CardLink.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/DeviceList.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/settings/FileName.h"
#include "talvix/settings/FormPlacement.h"
#include "talvix/settings/HelpFile.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/main/CardEditing.h"
#include "talvix/ui/main/CardOperations.h"
#include "talvix/ui/main/CardView.h"
#include "talvix/ui/main/ErrorMessages.h"
#include "talvix/ui/main/HelpWindow.h"
#include "talvix/ui/main/MainAskers.h"
#include "talvix/ui/main/MainMenus.h"
#include "talvix/ui/main/TableMessageBox.h"
#include "talvix/ui/device/TfrmFileMon.h"
#include "talvix/ui/device/TfrmMonitor.h"
#include "talvix/ui/device/TfrmSelkDev.h"
#include "talvix/ui/dialogs/CFolderDlg.h"
#include "talvix/ui/dialogs/DialogOverwriteAsker.h"
#include "talvix/ui/dialogs/DialogProgressSink.h"
#include "talvix/ui/dialogs/TfrmBrowse.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/dialogs/TfrmOWDlg.h"
#include "talvix/ui/dialogs/TfrmWait.h"
#include "talvix/ui/main/TfrmAbout.h"
#include "talvix/ui/main/ThumbnailLoader.h"
#include "talvix/ui/main/WindowBeacon.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QCloseEvent>
#include <QTimer>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace talvix::ui {

namespace {

constexpr const char* kInit = "INIT";

}  // namespace

TfrmMain::TfrmMain(MainOptions options, MainServices services)
    : options_(std::move(options)), services_(std::move(services))
{
    setObjectName(QStringLiteral("frmMain"));
    if (options_.programFolder.empty())
        options_.programFolder = platform::ProgramPaths::ProgramFolder();
    if (options_.stateFolder.empty())
        options_.stateFolder = platform::ProgramPaths::StateFolder(options_.programFolder, "tv10");
    if (!services_.messageBox)
        services_.messageBox = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons b) {
            // The box is titled from TI_MAIN and its exec() result is the standard button that was
            // pressed.
            TableMessageBox box(lang_, icon, Text("TI_MAIN"), text, b, this);
            return static_cast<QMessageBox::StandardButton>(box.exec());
        };
    if (!services_.pickFolder)
        services_.pickFolder = [this](const QString& initial, const QString& title) {
            CFolderDlg picker(lang_);
            picker.path = initial.toStdString();
            picker.title = title.toStdString();
            // A cancelled picker gives an empty string, the "user gave up" answer MainServices
            // expects.
            return picker.Choose(this) ? QString::fromStdString(picker.path) : QString();
        };
    if (!services_.openFolder)
        services_.openFolder = [](const QString& folder) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    if (!services_.deviceDialog)
        services_.deviceDialog = [this] {
            // Until Create has made the device dialog, this default does nothing.
            if (frmSelkDev_ != nullptr)
                frmSelkDev_->ShowCentred(this);
        };

    // The service objects, in their order.
    const std::string iniPath = options_.stateFolder + "/tv10.ini";
    // When the state folder is the program folder, both paths match and no separate shipped file
    // is passed.
    const std::string shipped = options_.programFolder + "/tv10.ini";
    profile_ = std::make_unique<CProfile>(
        CProfile::AtPath(iniPath, options_.programFolder, shipped == iniPath ? std::string() : shipped));
    selk_ = std::make_unique<CSelkIO>();
    reg_ = std::make_unique<CSelkReg>(options_.registryPath);
    // SelkSys and DeviceList hold on to the objects made before them, so this order must stay.
    sys_ = std::make_unique<SelkSys>(*selk_);
    devices_ = std::make_unique<DeviceList>(*selk_, *sys_, *reg_);
    // The device dialog captions itself from the tables, so it is made once
    // they are loaded.
    invoker_ = std::make_unique<platform::UiInvoker>();
    // Takes the message service, so it must come after the defaults above are filled in.
    askers_ = std::make_unique<MainAskers>(lang_, services_.messageBox);

    BuildForm();
    // session() goes through operations_, which exists only once BuildForm has run.
    session().readOnlyAsker = askers_.get();
}

TfrmMain::~TfrmMain()
{
    // The previews' job leaves the card thread first.
    thumbnails_.reset();
    // The card view outlives this window's members: it no longer reaches them.
    view_->disconnect(this);
    // A delete may still run; it hands its changes to this window.
    session().thread.WaitDone();
    // The session's pointers are cleared before the objects behind them are destroyed, so it never
    // holds a dangling one.
    session().viewSink = nullptr;
    session().readOnlyAsker = nullptr;
    // The dialogs hold on to the link, the registry and the transfer layer:
    // they go before those do (child widgets would only go after them).
    session().overwriteAsker = nullptr;
    session().progressSink = nullptr;
    progressSink_.reset();
    overwriteAsker_.reset();
    // If Create never ran, these are null and delete does nothing.
    delete frmMonitor_;
    delete frmFileMon_;
    delete frmOWDlg_;
    delete frmBrowse_;
    delete frmCopy_;
    delete frmWait_;
    delete frmSelkDev_;
}

// ---------------------------------------------------------------- the form

void TfrmMain::BuildForm()
{
    // A starting size only; Create replaces it with the saved placement.
    resize(562, 348);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, toolBar);
    auto makeButton = [&](const char* name, AppIcons::Kind icon, const QString& hint) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(AppIcons::Icon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        // Tab goes between the tree and the list only; every button's
        // command is also in the menus or on a key.
        b->setFocusPolicy(Qt::NoFocus);
        toolBar->addWidget(b);
        return b;
    };
    upButton_ = makeButton("tbUp", AppIcons::GoUp, QStringLiteral("ひとつ上のフォルダへ移動"));
    viewButton_ = makeButton("tbView", AppIcons::View, QStringLiteral("アイコンの表示"));
    refreshButton_ = makeButton("tbRefresh", AppIcons::Refresh, QStringLiteral("最新の情報に更新"));
    copyButton_ = makeButton("tbCopy", AppIcons::Copy, QStringLiteral("コピー実行..."));
    // Up and Copy stay off until UpdateCommands enables them from the view's state.
    upButton_->setEnabled(false);
    copyButton_->setEnabled(false);
    // A click on the button cycles the view style, and its arrow opens the style menu that
    // MainMenus attaches to it.
    viewButton_->setPopupMode(QToolButton::MenuButtonPopup);

    startTimer_ = new QTimer(this);
    startTimer_->setObjectName(QStringLiteral("Timer1"));
    startTimer_->setSingleShot(true);
    // Fires once, 500 ms after the first show, and calls FirstTick.
    startTimer_->setInterval(500);
    connect(startTimer_, &QTimer::timeout, this, &TfrmMain::FirstTick);

    menus_ = new MainMenus(*this, *viewButton_);

    view_ = new CardView(lang_, options_.stateFolder, this);
    setCentralWidget(view_);
    view_->AddStatusPanels(statusBar());
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    view_->SetListMenu(menus_->listMenu(), menus_->actions().listEditSeparator, menus_->actions().makeFolder);
    // The cast picks the CardOperationRunner::Host side of this window as the runner's host.
    operations_ = std::make_unique<CardOperations>(static_cast<CardOperationRunner::Host&>(*this), services_, lang_,
                                                   *view_, *invoker_);
    // Needs the session, so it must come after CardOperations.
    thumbnails_ = std::make_unique<ThumbnailLoader>(session(), *view_, lang_, *invoker_);
    thumbnails_->AddStatusNote(statusBar());
    // Gives the runner a pair of callbacks that pause and resume the previews.
    operations_->runner().SetBackground([this] { thumbnails_->Pause(); }, [this] { thumbnails_->Resume(); });
    // Runs last, since it connects the menus, the view and the operations made above.
    ConnectCommands(*toolBar);
}

// Every command goes to the slot that carries it out.
void TfrmMain::ConnectCommands(QToolBar& toolBar)
{
    const MainMenus::Actions& a = menus_->actions();
    CardOperations* operations = operations_.get();
    for (QAction* refresh : {a.refresh, a.listRefresh})
        connect(refresh, &QAction::triggered, operations, &CardOperations::RefreshCard);
    connect(refreshButton_, &QToolButton::clicked, operations, &CardOperations::RefreshCard);
    connect(a.copy, &QAction::triggered, operations, &CardOperations::CopyToPc);
    connect(copyButton_, &QToolButton::clicked, operations, &CardOperations::CopyToPc);
    connect(a.copyNew, &QAction::triggered, operations, &CardOperations::CopyNewToPc);
    connect(a.verify, &QAction::toggled, operations, &CardOperations::SetVerify);
    connect(a.makeFolder, &QAction::triggered, &operations->editing(), &CardEditing::NewFolder);

    connect(a.selectAll, &QAction::triggered, view_, &CardView::SelectAll);
    connect(a.invert, &QAction::triggered, view_, &CardView::InvertSelection);
    connect(menus_, &MainMenus::sortChosen, view_, &CardView::SortBy);
    connect(upButton_, &QToolButton::clicked, view_, &CardView::GoUp);
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this), &QShortcut::activated, view_, &CardView::GoUp);
    connect(a.toolBar, &QAction::toggled, &toolBar, &QWidget::setVisible);
    connect(a.statusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
    connect(a.tree, &QAction::toggled, view_->tree(), &QWidget::setVisible);

    connect(menus_, &MainMenus::viewStyleChosen, this, &TfrmMain::ChooseViewStyle);
    // The toolbar button steps through styles 0 to 3: style 1 goes to 2, and style 3 wraps to 0.
    connect(viewButton_, &QToolButton::clicked, this, [this] { SetViewStyle(viewStyle_ == 3 ? 0 : viewStyle_ + 1); });
    connect(a.deviceSettings, &QAction::triggered, this, &TfrmMain::DeviceSettings);
    connect(a.linkMonitor, &QAction::triggered, this, [this] { ShowMonitor(frmMonitor_); });
    connect(a.transferMonitor, &QAction::triggered, this, [this] { ShowMonitor(frmFileMon_); });
    connect(a.dummy, &QAction::triggered, this, &TfrmMain::LoadDummyFiles);
    connect(a.help, &QAction::triggered, this, &TfrmMain::ShowHelp);
    connect(a.about, &QAction::triggered, this, &TfrmMain::ShowAbout);

    connect(view_, &CardView::commandsChanged, this, &TfrmMain::UpdateCommands);
    connect(menus_->editMenu(), &QMenu::aboutToShow, this, &TfrmMain::UpdateEditCommands);
    // The title shows the folder, e.g. the TI_MAIN text followed by "  [ " and the path and " ]".
    connect(view_, &CardView::folderShown, this,
            [this](const QString& path) { setWindowTitle(Text("TI_MAIN") + "  [ " + path + " ]"); });
}

void TfrmMain::UpdateCommands()
{
    const CardView::Commands c = view_->commands();
    upButton_->setEnabled(c.up);
    // The Copy button follows the selection flag, while the menu command follows its own copy
    // flag.
    copyButton_->setEnabled(c.copySelection);
    menus_->actions().copy->setEnabled(c.copy);
    menus_->actions().copyNew->setEnabled(c.copyNew);
}

void TfrmMain::UpdateEditCommands()
{
    // Looked at as the Edit menu opens.
    const bool any = view_->itemCount() != 0;
    menus_->actions().selectAll->setEnabled(any);
    menus_->actions().invert->setEnabled(any);
}

CardSession& TfrmMain::session() const
{
    return operations_->session();
}

// ---------------------------------------------------------------- start-up

bool TfrmMain::Create()
{
    // Keeps the program folder with a trailing "/" for the session.
    programPath_ = options_.programFolder + "/";
    const QString beaconPath = QString::fromStdString(options_.stateFolder + "/tv10.sock");
    // If another running copy holds the lock, it is asked to show its window, and false tells the
    // caller not to go on.
    if (!lock_.Acquire(options_.stateFolder + "/tv10.key")) {
        // The running copy shows its window instead.
        WindowBeacon::Call(beaconPath);
        return false;
    }
    beacon_ = new WindowBeacon(this);
    beacon_->Listen(beaconPath);
    connect(beacon_, &WindowBeacon::called, this, &TfrmMain::BringForward);

    int value = 0;
    // Each value is reset to 0 before its read, and a flag is only set when the key is read and is
    // nonzero.
    debugMode_ = profile_->ReadInt(kInit, "DEBUG", value) && value != 0;
    menus_->ShowDebugMenu(debugMode_);
    value = 0;
    writeEnabled_ = profile_->ReadInt(kInit, "WRITE", value) && value != 0;
    value = 0;
    menus_->actions().verify->setChecked(profile_->ReadInt(kInit, "VERIFY", value) && value != 0);
    value = 0;
    // A missing ICON key gives style 0.
    viewStyle_ = profile_->ReadInt(kInit, "ICON", value) ? value : 0;
    std::string folder;
    // The saved folder is only taken back if CheckPath accepts it with a trailing "/".
    if (profile_->ReadString(kInit, "SAVEFOLDER", folder) && FileName::CheckPath(folder + "/", false))
        operations_->SetSaveFolder(folder);

    // The language is chosen before the tables load, and the title and captions come after them.
    lang_.SelectLanguage();
    lang_.LoadStyleTable(platform::ProgramPaths::DataFilePath(options_.programFolder, "tv10.sty"));
    lang_.LoadCaptionTable(platform::ProgramPaths::DataFilePath(options_.programFolder, "tv10.cpt"));
    // The title exactly as the tables give it: no application display name
    // is set, so the window system adds nothing to any window's title.
    setWindowTitle(Text("TI_MAIN"));
    CaptionForm(lang_, this);

    // Placement, within the screen's work area.
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        const QRect full = screen->geometry();
        const FormGeometry current{x(), y(), width(), height()};
        const FormGeometry g = RestoreFormPlacement(
            *profile_, "frmMain", true, current,
            WorkArea{avail.left(), avail.top(), avail.right() + 1, avail.bottom() + 1}, full.width(), full.height());
        move(g.left, g.top);
        resize(g.width, g.height);
    }
    // A window closed maximised opens maximised, over the place and size
    // it had before it was maximised.
    value = 0;
    // Maximised only after the placement, so the restored place and size become the normal
    // geometry.
    if (profile_->ReadInt("frmMain", "Maximized", value) && value != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
    setWindowIcon(AppIcons::Icon(AppIcons::Program));

    view_->SetWriteEnabled(writeEnabled_);
    operations_->SetDebugMode(debugMode_);

    session().programPath = programPath_;
    about_ = new TfrmAbout(lang_, windowIcon(), this);
    frmSelkDev_ = new TfrmSelkDev(lang_, *devices_, this);
    frmWait_ = new TfrmWait(lang_, this);
    // Each progress dialog is bound to its own stop flag in the session's flags.
    frmWait_->BindStopFlag(session().flags.waitAbort);
    frmWait_->SetDeviceDialog(frmSelkDev_);
    // The wait view and the device dialog point to each other.
    frmSelkDev_->SetWaitView(frmWait_);
    frmCopy_ = new TfrmCopy(lang_, this);
    frmCopy_->BindStopFlag(session().flags.copyCancel);
    // FileOpe uses the serial link and the device list, which already exist.
    ope_ = std::make_unique<FileOpe>(*selk_, *devices_);
    session().ope = ope_.get();
    frmMonitor_ = new TfrmMonitor(this);
    frmFileMon_ = new TfrmFileMon(*ope_, *profile_, this);
    frmBrowse_ = new TfrmBrowse(lang_, this);
    frmBrowse_->BindStopFlag(session().flags.listingAbort);
    frmOWDlg_ = new TfrmOWDlg(lang_, this);
    // The overwrite asker and the progress sink wrap their dialogs together with the invoker.
    overwriteAsker_ = std::make_unique<DialogOverwriteAsker>(*frmOWDlg_, *invoker_);
    progressSink_ = std::make_unique<DialogProgressSink>(*frmCopy_, *invoker_);
    operations_->runner().SetDialogs({this, frmWait_, frmBrowse_, frmCopy_, progressSink_.get()});
    // The overwrite asker goes into the session only once every dialog exists.
    session().overwriteAsker = overwriteAsker_.get();
    return true;
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The set-up runs only on the first show: not while the timer runs, not after closing, and not
    // again once shownOnce is set.
    if (startTimer_->isActive() || closed_ || property("shownOnce").toBool())
        return;
    setProperty("shownOnce", true);
    if (writeEnabled_)
        view_->AcceptDrops(true);
    if (frmMonitor_ != nullptr)
        frmMonitor_->SetSelkIO(selk_.get());
    SetViewStyle(viewStyle_);
    // Columns are set here and again in FirstTick, once the window has been shown.
    view_->SetupColumns();
    startTimer_->start();
    // The window stays disabled until FirstTick, 500 ms later.
    setEnabled(false);
}

void TfrmMain::FirstTick()
{
    startTimer_->stop();
    view_->SetupColumns();
    setEnabled(true);
    // In debug mode the card is not read at start-up.
    if (!debugMode_)
        operations_->RefreshCard();
}

// ---------------------------------------------------------------- shutdown

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // While a card operation runs the user says whether it stops; the
    // window closes once it has ended.
    if (!closed_ && operations_ != nullptr && operations_->Busy()) {
        // The close is refused for now; it is repeated once the operation has ended.
        event->ignore();
        // While the question is open, or after a stop has already been asked for, further close
        // requests are ignored.
        if (closeAfterOperation_ || askingClose_)
            return;
        askingClose_ = true;
        const QMessageBox::StandardButton answer = services_.messageBox(
            QMessageBox::Question, Text("MSG_STOPCLOSE"), QMessageBox::Yes | QMessageBox::No);
        askingClose_ = false;
        if (answer != QMessageBox::Yes)
            return;
        // Checked again because the operation may have ended while the question was shown.
        if (operations_->Busy()) {
            // The runner is stopped; OperationEnded then queues the close.
            closeAfterOperation_ = true;
            operations_->runner().Stop();
            return;
        }
        event->accept();  // it ended while the question was shown
    }
    // The previews stop between files; they never hold up the close.
    if (!closed_)
        thumbnails_->Pause();
    if (session().thread.Running()) {
        // A card thread still works on the line; close once it has ended.
        session().thread.WaitDone();
    }
    // closed_ makes sure the settings are saved only once, however many close events come in.
    if (!closed_) {
        closed_ = true;
        SaveSettings();
    }
    if (help_ != nullptr)
        help_->close();
    QMainWindow::closeEvent(event);
}

void TfrmMain::SaveSettings()
{
    // The serial link is closed before the settings are written.
    selk_->Close();
    // A maximised window keeps the place and size it goes back to, and
    // the mark that it was maximised.
    const bool maximized = isMaximized();
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QRect normal = maximized ? normalGeometry() : inner;
    // The saved position is the frame's corner: with the frame at (100,80) and the inner area at
    // (108,110), the offset is (8,30), so an inner (208,130) is saved as (200,100).
    const QPoint frameOffset = inner.topLeft() - frame.topLeft();
    SaveFormPlacement(*profile_, "frmMain",
                      FormGeometry{normal.left() - frameOffset.x(), normal.top() - frameOffset.y(), normal.width(),
                                   normal.height()});
    profile_->WriteInt("frmMain", "Maximized", maximized ? 1 : 0);
    profile_->WriteInt(kInit, "ICON", viewStyle_);
    profile_->WriteInt(kInit, "VERIFY", operations_->verify() ? 1 : 0);
    profile_->WriteString(kInit, "SAVEFOLDER", operations_->saveFolder());
    if (writeEnabled_)
        view_->AcceptDrops(false);
}

// ---------------------------------------------------------------- messages

QString TfrmMain::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

void TfrmMain::OperationEnded()
{
    // The close waits for the caller of the operation to finish its work.
    if (closeAfterOperation_)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmMain::ShowStatus(uint32_t status)
{
    // The stop the user asked for with the close is not told back.
    if (closeAfterOperation_ && status == ST_ABORT)
        return;
    // The text is empty, so the message comes from the status code alone.
    ShowError(status, QString());
}

QMessageBox::StandardButton TfrmMain::ShowError(uint32_t code, const QString& text)
{
    // The path and error from the session's last result go into the message.
    const CardResult about = session().Result();
    const ErrorMessages::Message m = ErrorMessages(lang_).ForStatus(code, text, about.path, about.err);
    return services_.messageBox(m.icon, m.text, m.buttons);
}

QString TfrmMain::DeviceProblem() const
{
    const int err = devices_->PortError();
    // The port's path is only looked up when there is a port error.
    return ErrorMessages(lang_).DeviceProblem(options_.registryPath, err,
                                              err != 0 ? devices_->PortErrorPath() : std::string());
}

void TfrmMain::CenterOn(QWidget* dialog) const
{
    const QRect m = frameGeometry();
    // Centred on the frame: with the frame at left 100 and 600 wide, a dialog 300 wide goes to x =
    // 250.
    dialog->move(m.left() + (m.width() - dialog->width()) / 2, m.top() + (m.height() - dialog->height()) / 2);
}

// ---------------------------------------------------------------- devices

bool TfrmMain::DeviceUsable() const
{
    return devices_->CurrentAnswers();
}

TfrmMain::DeviceChoice TfrmMain::Choice() const
{
    const int port = devices_->OpenPortNumber();
    return DeviceChoice{port, port != 0 ? devices_->portMap().DevicePath(port) : std::string(),
                        devices_->CurrentDeviceID()};
}

bool TfrmMain::EnsureDevice()
{
    // Before Create there is no dialog and no FileOpe, so no device can be checked.
    if (frmSelkDev_ == nullptr || !ope_)
        return false;
    // The stored device is checked, and CardLink's transfer-mode recovery is passed in as the
    // callback.
    if (!devices_->CheckStored([this] { return CardLink::RecoverTransferMode(*ope_); })) {
        // Why the dialog comes up, before it does.
        ShowError(ST_NODEVICE, DeviceProblem());
        // The choice is remembered so that a failure after the dialog is only reported again when
        // the user changed something.
        const DeviceChoice before = Choice();
        ShowDeviceDialog();
        if (!DeviceUsable()) {
            // The same choice fails for the reason just told.
            if (Choice() != before)
                ShowError(ST_NODEVICE, DeviceProblem());
            return false;
        }
    }
    // The device's transfer rate goes into the session before any operation uses it.
    session().transferRate = devices_->TransferRate();
    return CardStillShown();
}

bool TfrmMain::CardStillShown()
{
    const DeviceChoice now = Choice();
    // The first call has nothing recorded and counts as the same card; the choice is recorded
    // either way.
    const bool same = !cardFrom_ || *cardFrom_ == now;
    cardFrom_ = now;
    if (same)
        return true;
    // The commands would act on another card than the one shown.
    operations_->ClearCard();
    // Queued, so the caller sees false and stops before the new card is read.
    QTimer::singleShot(0, operations_.get(), &CardOperations::RefreshCard);
    return false;
}

bool TfrmMain::CheckDevice()
{
    if (DeviceUsable())
        return true;
    ShowError(ST_NODEVICE, DeviceProblem());
    return false;
}

void TfrmMain::ShowDeviceDialog()
{
    services_.deviceDialog();
}

void TfrmMain::DeviceSettings()
{
    ShowDeviceDialog();
    const bool usable = CheckDevice();
    if (usable)
        session().transferRate = devices_->TransferRate();
    // Nothing more is done in debug mode, or when the same device and port are still chosen.
    if (debugMode_ || (cardFrom_ && *cardFrom_ == Choice()))
        return;
    // Another device or port: its card is read, or the view cleared when it cannot be.
    cardFrom_.reset();
    operations_->ClearCard();
    if (usable)
        operations_->RefreshCard();
}

// ---------------------------------------------------------------- the card view

void TfrmMain::ChooseViewStyle(int style)
{
    if (style != viewStyle_)
        SetViewStyle(style);
}

void TfrmMain::SetViewStyle(int style)
{
    // Any style outside 1 to kStyles − 1 is shown as style 0.
    const int n = style >= 1 && style < MainMenus::kStyles ? style : 0;
    menus_->CheckViewStyle(n);
    viewStyle_ = style;
    view_->SetListStyle(n);
    // Previews load only in style 4.
    thumbnails_->SetActive(n == 4);
}

// ---------------------------------------------------------------- diagnostics, help, About

void TfrmMain::LoadDummyFiles()
{
    operations_->LoadDummyCard();
    menus_->actions().dummy->setChecked(true);
    dummyMode_ = true;
}

void TfrmMain::ShowMonitor(QWidget* monitor)
{
    // The monitors are null until Create has run.
    if (monitor != nullptr) {
        monitor->show();
        monitor->raise();
    }
}

void TfrmMain::ShowHelp()
{
    // The help window is made and loaded once, from the file chosen for the current language;
    // later calls only show it again.
    if (help_ == nullptr) {
        help_ = new HelpWindow(this);
        help_->LoadFile(
            platform::ProgramPaths::DataFilePath(options_.programFolder, HelpFile::FileNameFor(lang_.LanguageId())),
            Text("TI_MAIN"));
    }
    help_->ShowKeyword(QString());
}

void TfrmMain::BringForward()
{
    // Calls that arrive before the window has been shown are ignored.
    if (!isVisible())
        return;
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TfrmMain::ShowAbout()
{
    // Null until Create has run.
    if (about_ == nullptr)
        return;
    // Centred over this window, then shown modally.
    CenterOn(about_);
    about_->exec();
}

}  // namespace talvix::ui
