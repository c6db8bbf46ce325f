/*
 * Drives the launcher's menu window: a black, frameless, always-on-top window covering the screen,
 * with the 640x480 panel of MenuArt pictures centred in it. Mouse moves and keys go through
 * MenuModel, which keeps the focus. SetFocusItem mirrors that focus with hover and description
 * pictures and a sound, and launches come from hover clicks or Launch commands. Items 1 to 3 and 6
 * start an external program taken from the profile, with a file dialog as fallback, and items 4
 * and 5 first prepare a working title image through TitleSteps. The window hides while a program
 * runs, and WaitEnd later queues ProgramEnded, which shows it again and does the item's follow-up.
 */
#include "orvane/ui/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "platform/FindData.h"
#include "orvane/ui/FocusSounds.h"
#include "orvane/ui/MenuArt.h"
#include "orvane/ui/OpenFileDialog.h"
#include "orvane/ui/TImage.h"
#include "orvane/ui/TfrmOWM.h"
#include "talvix/settings/FileName.h"

namespace orvane {

namespace {

const QString kAppTitle = QStringLiteral("Orvane");
const char* const kExeFilter = "*.exe";
const char* const kTitleFilter = "frame*.jpg";
// The profile section that holds the PrgName1..3 and PathName1..3 keys.
const char* const kSection = "Exefile";

// Converts between std::string and QString through UTF-8.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string S(const QString& s)
{
    return s.toStdString();
}

// The wait cursor for the length of a scope.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    // Each instance pushes one override cursor, and Restore pops it at most once, so an early
    // Restore followed by the destructor pops only once.
    void Restore()
    {
        if (active_) {
            QApplication::restoreOverrideCursor();
            active_ = false;
        }
    }

private:
    bool active_ = true;
};

// A result of 0 marks a key the menu ignores; keyPressEvent passes such keys to QWidget.
int VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return MenuModel::VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return MenuModel::VK_RETURN;
    case Qt::Key_Right:
        return MenuModel::VK_RIGHT;
    case Qt::Key_Space:
        return MenuModel::VK_SPACE;
    case Qt::Key_Left:
        return MenuModel::VK_LEFT;
    case Qt::Key_Backspace:
        return MenuModel::VK_BACK;
    case Qt::Key_Up:
        return MenuModel::VK_UP;
    case Qt::Key_Down:
        return MenuModel::VK_DOWN;
    default:
        return 0;
    }
}

// Kept on top so the box is not hidden behind the menu window, which also stays on top. exec
// returns the standard button that was pressed.
QMessageBox::StandardButton RunMessageBox(QWidget* parent, const TfrmMain::MessageRequest& r)
{
    QMessageBox box(r.icon, r.caption, r.text, r.buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The caption is always the application title, and the language is read from the environment at
// each call.
std::optional<QString> RunFileDialog(QWidget* parent, const TfrmMain::OpenRequest& r)
{
    OpenFileDialog dialog(parent, {kAppTitle, r.defaultExt, r.filter, r.fileName, r.initialFolder},
                          OpenFileDialog::ProgramIsJapanese());
    return dialog.Run();
}

}  // namespace

// An empty state folder falls back to the launcher folder before FormCreate hands it to
// TitleSteps.
TfrmMain::TfrmMain(OrvaneSetup setup, Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      launcherFolder_(std::move(setup.launcherFolder)), stateFolder_(std::move(setup.stateFolder)),
      profile_(std::move(setup.profile)), registryPath_(std::move(setup.registryPath))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kAppTitle);
    if (stateFolder_.empty())
        stateFolder_ = launcherFolder_;

    // Indexed by item number, with slot 0 unused. The default lists cover only items 1 to 3, which
    // are the only items LoadProgramPaths accepts. Default folders are appended to the launcher
    // folder: item 3 gives launcherFolder_ + "/Edvo", and item 2's empty entry gives the launcher
    // folder itself.
    itemNames_ = {
        "", "Gallo", "Rekam", "Edvo", "Title Screen Creation", "Title Screen Editing", "Title Screen Transfer"};
    defaultPrograms_ = {"", "Gallo.exe", "rekam31.exe", "edvo20.exe"};
    defaultFolders_ = {"", "/Gallo", "", "/Edvo"};

    // A runner supplied in services replaces the real dialog; otherwise a modal box parented to
    // this window is used.
    messageRunner_ = services.showMessage
                         ? std::move(services.showMessage)
                         : MessageRunner([this](const MessageRequest& r) { return RunMessageBox(this, r); });
    openRunner_ = services.chooseFile ? std::move(services.chooseFile)
                                      : OpenRunner([this](const OpenRequest& r) { return RunFileDialog(this, r); });

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // A program still running is left alone; its waiting thread is stopped.
    waitEnd_.reset();
}

// The order matters because albums_ and titleSteps_ take references to pnReg_ and imageOpe_, so
// those two are made first.
void TfrmMain::FormCreate()
{
    imageOpe_ = std::make_unique<CImageOpe>();
    pnReg_ = std::make_unique<CPNReg>(registryPath_);
    albums_ = std::make_unique<AlbumSettings>(profile_, *pnReg_);
    titleSteps_ = std::make_unique<TitleSteps>(*imageOpe_, stateFolder_);
    sounds_ = new FocusSounds(this);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    QFont f(QStringLiteral("IPAPMincho"));
    f.setPixelSize(12);
    setFont(f);

    pnlbase = new QWidget(this);
    pnlbase->setObjectName(QStringLiteral("pnlbase"));
    // The panel keeps this fixed size, and resizeEvent centres it in the full-screen window.
    pnlbase->setGeometry(0, 0, MenuArt::kPanelWidth, MenuArt::kPanelHeight);
    pnlbase->setPalette(pal);
    pnlbase->setAutoFillBackground(true);
    pnlbase->setMouseTracking(true);

    Image1 = new TImage(pnlbase);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Image1 sits at 0,0, so the coordinates it reports are already panel coordinates.
    Image1->SetPicture(MenuArt::MenuPicture());
    Image1->move(0, 0);
    connect(Image1, &TImage::mouseMoved, this, &TfrmMain::FormMouseMove);
    connect(Image1, &TImage::mousePressed, this, [this](int x, int y) { Image1MouseDown(x, y, false); });

    static const char* const kHoverNames[7] = {"",          "imgGallo", "imgCapt",  "imgEdvo",
                                               "imgTiMake", "imgTiRev", "imgTiTrns"};
    // The hover pictures start hidden. Being made after Image1, each one lies above it, so a press
    // on a visible hover reaches the hover and launches its item.
    for (int n = 1; n <= 6; ++n) {
        TImage* img = new TImage(pnlbase);
        img->setObjectName(QString::fromLatin1(kHoverNames[n]));
        img->SetPicture(MenuArt::HoverPicture(n));
        img->move(MenuArt::HoverRect(n).topLeft());
        img->hide();
        connect(img, &TImage::mousePressed, this, [this, n](int, int) {
            if (!Inert())
                LaunchItem(n);
        });
        hover_[size_t(n)] = img;
    }

    // Index 0 is the welcome picture, shown before any focus and at every show.
    for (int n = 0; n <= 6; ++n)
        descriptions_[size_t(n)] = MenuArt::DescriptionPicture(n);
    imgExit_ = MenuArt::ExitPicture();

    imgText = new TImage(pnlbase);
    imgText->setObjectName(QStringLiteral("imgText"));
    imgText->move(MenuArt::kTextLeft, MenuArt::kTextTop);
    imgText->SetPicture(descriptions_[0]);
    // Presses on the description area are flagged, so their coordinates are mapped back to the
    // panel before the Quit-corner test.
    connect(imgText, &TImage::mousePressed, this, [this](int x, int y) { Image1MouseDown(x, y, true); });

    imgMarlo = new TImage(pnlbase);
    imgMarlo->setObjectName(QStringLiteral("imgMarlo"));
    imgMarlo->SetPicture(MenuArt::MakerLogo());
    imgMarlo->move(38, 20);

    frmOWM_ = new TfrmOWM(this);

    // The whole screen.
    if (QScreen* screen = QApplication::primaryScreen())
        setGeometry(screen->geometry());

    // A nonzero OEM value in the INIT section hides the maker logo; a missing key or 0 keeps it.
    int oem = 0;
    if (profile_.ReadInt("INIT", "OEM", oem) && oem != 0)
        imgMarlo->hide();
}

QPoint TfrmMain::PanelOrigin(const QSize& client)
{
    // Centres the panel when the client is larger and otherwise pins it to the edge. For example,
    // 1920x1080 gives (640, 300) and 600x400 gives (0, 0).
    const int top = client.height() > MenuArt::kPanelHeight ? (client.height() - MenuArt::kPanelHeight) / 2 : 0;
    const int left = client.width() > MenuArt::kPanelWidth ? (client.width() - MenuArt::kPanelWidth) / 2 : 0;
    return {left, top};
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    pnlbase->move(PanelOrigin(size()));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow, at every show (also when the menu comes back after a
    // program): the description area shows the welcome picture; the focus
    // and its hover picture stay as they were.
    imgText->SetPicture(descriptions_[0]);
    // Activated and focused so key presses reach keyPressEvent as soon as the menu returns.
    activateWindow();
    setFocus();
}

// ---- focus, keys, mouse ---------------------------------------------------

void TfrmMain::HideHover(int n)
{
    // old may be 0, meaning nothing was focused yet, and item 0 has no hover picture.
    if (MenuModel::IsValidItem(n))
        hover_[size_t(n)]->hide();
}

// The previous hover is hidden before the new one is shown and raised. A change whose showItem is
// 0 only hides. Sound 1 plays FOCUS1, and any other nonzero value plays FOCUS2.
void TfrmMain::SetFocusItem(int n)
{
    const int old = model_.focusItem();
    const MenuModel::FocusChange change = model_.SetFocusItem(n);
    if (!change.changed)
        return;
    HideHover(old);
    if (change.showItem != 0) {
        hover_[size_t(change.showItem)]->show();
        hover_[size_t(change.showItem)]->raise();
        imgText->SetPicture(descriptions_[size_t(change.showItem)]);
    }
    if (change.sound != 0)
        sounds_->Play(change.sound == 1 ? QStringLiteral("FOCUS1") : QStringLiteral("FOCUS2"));
}

void TfrmMain::FormMouseMove(int x, int y)
{
    if (Inert())
        return;
    // One point may lie in several zones; they are applied in the order ZonesAt gives them.
    for (int item : MenuModel::ZonesAt(x, y))
        SetFocusItem(item);
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    const int vk = VirtualKeyOf(event->key());
    // A mapped key is always accepted, even when MenuModel answers None.
    if (vk == 0 || Inert()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const MenuModel::KeyResult r = model_.OnKey(vk);
    switch (r.command) {
    case MenuModel::KeyCommand::Close:
        close();
        break;
    case MenuModel::KeyCommand::Launch:
        LaunchItem(r.item);
        break;
    case MenuModel::KeyCommand::Focus:
        SetFocusItem(r.item);
        break;
    case MenuModel::KeyCommand::None:
        break;
    }
    event->accept();
}

// Presses from both Image1 and imgText arrive here. exiting_ stays true for the half second until
// the timer fires.
void TfrmMain::Image1MouseDown(int x, int y, bool onText)
{
    if (Inert())
        return;
    if (onText) {
        x = MenuModel::TextToPanelX(x);
        y = MenuModel::TextToPanelY(y);
    }
    if (!MenuModel::IsExitPoint(x, y))
        return;
    // Show the pressed corner, let it paint, and close half a second later
    // without holding up the window thread meanwhile.
    exiting_ = true;
    imgText->SetPicture(imgExit_);
    imgText->repaint();
    QCoreApplication::processEvents();
    // close() goes through closeEvent, so a running item can still refuse it.
    QTimer::singleShot(500, this, [this] {
        exiting_ = false;
        close();
    });
}

// ---- closing --------------------------------------------------------------

bool TfrmMain::FormCloseQuery()
{
    // Closing is refused while runningItem_ names an item. For example, item 2 gives the message
    // "Rekam is running."
    if (runningItem_ == 0)
        return true;
    Message(Q(itemNames_[size_t(runningItem_)]) + QStringLiteral(" is running.\n It isn't possible to exit."),
            QMessageBox::Critical);
    return false;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Every close request passes this check, whether it comes from a key, the Quit corner or the
    // window system.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose: back to the normal state; the application ends with its main window.
    setWindowState(Qt::WindowNoState);
    event->accept();
}

// ---- starting programs ----------------------------------------------------

void TfrmMain::LaunchItem(int n)
{
    // Also refused while a start is under way: the start lets waiting
    // events through once the menu is hidden, before the item counts as
    // running.
    if (runningItem_ != 0 || starting_)
        return;
    // Items 1 to 3 start their own programs, 4 and 5 prepare a title image first, and 6 registers
    // the title album and starts item 1's program. Any other value does nothing.
    switch (n) {
    case 1:
        // The user's albums go back into the organiser's registry first.
        pnReg_->DeleteAlbumKeys();
        // The album keys are deleted even when reading the ini fails.
        if (ReadAlbumsFromIni())
            pnReg_->WriteAlbumKeys();
        StartItem1To3(n);
        break;
    case 2:
    case 3:
        StartItem1To3(n);
        break;
    case 4:
        TitleCreation();
        break;
    case 5:
        TitleEditing();
        break;
    case 6:
        TitleTransfer();
        break;
    default:
        break;
    }
}

// runningItem_ is set and the paths are saved only after a successful start, so a program picked
// in the dialog is remembered for next time.
void TfrmMain::StartItem1To3(int n)
{
    LoadProgramPaths(n);
    if (StartProgram()) {
        runningItem_ = n;
        SaveProgramPaths(n);
    }
}

// Profile values take precedence over the defaults. Items outside 1 to 3 leave programFile_ and
// workFolder_ unchanged.
void TfrmMain::LoadProgramPaths(int n)
{
    if (n < 1 || n > 3)
        return;
    const std::string number = std::to_string(n);
    std::string value;
    // For example, item 2 with no PrgName2 key gives rekam31.exe.
    programFile_ = profile_.ReadString(kSection, "PrgName" + number, value) ? value : defaultPrograms_[size_t(n)];
    workFolder_ = profile_.ReadString(kSection, "PathName" + number, value)
                      ? value
                      : launcherFolder_ + defaultFolders_[size_t(n)];
}

// Writes what StartProgram last used, including a file picked in its dialog.
void TfrmMain::SaveProgramPaths(int n)
{
    if (n < 1 || n > 3)
        return;
    const std::string number = std::to_string(n);
    profile_.WriteString(kSection, "PrgName" + number, programFile_);
    profile_.WriteString(kSection, "PathName" + number, workFolder_);
}

// Loops until the program starts or the user cancels; it returns false only on cancel. After each
// failed Start, the file dialog opens at the current program and folder, and the chosen path is
// split into the file name and folder for the next try.
bool TfrmMain::StartProgram()
{
    dlgOpen_.defaultExt = QString::fromLatin1(kExeFilter);
    dlgOpen_.filter = QString::fromLatin1(kExeFilter);
    for (;;) {
        dlgOpen_.fileName = Q(programFile_);
        dlgOpen_.initialFolder = Q(workFolder_);
        ShellStarter::Result started = shell_.Start(programFile_, workFolder_);
        if (started.ok) {
            waitEnd_.reset();  // the previous waiting thread has finished its work
            starting_ = true;
            hide();
            QCoreApplication::processEvents();
            starting_ = false;
            // The callback's work is queued, and the caller sets runningItem_ on this same thread
            // right after StartProgram returns, so the item counts as running before ProgramEnded
            // can run.
            waitEnd_ = std::make_unique<WaitEnd>(std::move(started.process), [this](std::function<void()> done) {
                // A synchronous send: the waiting thread stays blocked until
                // ProgramEnded has run on the window thread.
                QMetaObject::invokeMethod(
                    this,
                    [this, done] {
                        ProgramEnded();
                        done();
                    },
                    Qt::QueuedConnection);
            });
            return true;
        }
        const std::optional<QString> chosen = RunOpen(dlgOpen_);
        if (!chosen)
            return false;
        QCoreApplication::processEvents();
        programFile_ = talvix::FileName::GetFileName(S(*chosen));
        workFolder_ = talvix::FileName::GetDir(S(*chosen));
    }
}

// runningItem_ is read first and cleared only after the follow-up, so closing stays refused while
// the follow-up's dialogs are open. Item 1 copies albums back to the ini only when the registry
// held some; items 2, 3 and 6 need no follow-up.
void TfrmMain::ProgramEnded()
{
    const int item = runningItem_;
    show();
    switch (item) {
    case 1:
        if (pnReg_->ReadAlbumKeys() > 0)
            SaveAlbumsToIni();
        break;
    case 4:
        AfterTitleCreation();
        break;
    case 5:
        AfterTitleEditing();
        break;
    default:
        break;
    }
    runningItem_ = 0;
    emit programEnded(item);
}

// ---- dialogs --------------------------------------------------------------

QMessageBox::StandardButton TfrmMain::Message(const QString& text, QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons)
{
    // Every message box goes through messageRunner_, with the application title as its caption.
    MessageRequest r;
    r.caption = kAppTitle;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    return messageRunner_(r);
}

void TfrmMain::ShowError(const std::string& text)
{
    Message(Q(text), QMessageBox::Critical);
}

std::optional<QString> TfrmMain::RunOpen(const OpenRequest& request)
{
    return openRunner_(request);
}

// ---- title-screen tool -----------------------------------------------------

std::string TfrmMain::TitleBasePath() const
{
    return titleSteps_->BasePath();
}

std::string TfrmMain::TitleFolder() const
{
    // The organiser may have made the folder in another letter case.
    return platform::FindExistingPath(workFolder_ + "/TITLE");
}

bool TfrmMain::ReadAlbumsFromIni()
{
    return albums_->Read();
}

void TfrmMain::SaveAlbumsToIni()
{
    albums_->Save();
}

void TfrmMain::ShowTitleProblem(const TitleResult& result)
{
    // Done shows nothing; each other code shows the path it concerns followed by one line naming
    // the failure.
    switch (result.code) {
    case TitleResult::Done:
        return;
    case TitleResult::NotLoaded:
        ShowError(result.path + "\nImage could not be loaded.");
        return;
    case TitleResult::NotSaved:
        ShowError(result.path + "\nImage could not be saved.");
        return;
    case TitleResult::FolderNotMade:
        ShowError(result.path + "\nFolder could not be made.");
        return;
    }
}

void TfrmMain::TitleCreation()
{
    // programFile_ becomes the title base image path, which shell_ starts from the launcher
    // folder.
    workFolder_ = launcherFolder_;
    // The paint program is not started on a working bitmap that is not the
    // blank one: it would show an old title or nothing as the new one.
    const TitleResult blank = titleSteps_->WriteBlank();
    if (!blank.ok()) {
        ShowTitleProblem(blank);
        return;
    }
    programFile_ = TitleBasePath();
    if (StartProgram())
        runningItem_ = 4;
}

void TfrmMain::AfterTitleCreation()
{
    const QMessageBox::StandardButton answer =
        Message(QStringLiteral("Convert saved image to a Title Image?") +
                    QStringLiteral("\nIf you don't save, the Title Image is lost."),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    // Yes saves the edited image as a new title; No leaves it unsaved.
    if (answer == QMessageBox::Yes) {
        QCoreApplication::processEvents();
        SaveTitleImage(true);
    }
}

void TfrmMain::TitleEditing()
{
    // Item 1's paths are loaded so TitleFolder looks under that program's folder. SaveTitleImage
    // reloads them for the same reason, because this method then points workFolder_ at the
    // launcher folder. selectedTitle_ keeps the chosen file for the later save.
    LoadProgramPaths(1);
    dlgOpen_.defaultExt = QString::fromLatin1(kTitleFilter);
    dlgOpen_.filter = QString::fromLatin1(kTitleFilter);
    dlgOpen_.fileName = QString::fromLatin1(kTitleFilter);
    dlgOpen_.initialFolder = Q(TitleFolder());
    const std::optional<QString> chosen = RunOpen(dlgOpen_);
    if (!chosen)
        return;
    QCoreApplication::processEvents();
    selectedTitle_ = S(*chosen);
    if (!MakeWorkingTitle())
        return;
    workFolder_ = launcherFolder_;
    programFile_ = TitleBasePath();
    if (StartProgram())
        runningItem_ = 5;
}

void TfrmMain::AfterTitleEditing()
{
    frmOWM_->setWindowTitle(kAppTitle);
    frmOWM_->Msg->setText(QStringLiteral("Save changes to the Title Image?"));
    frmOWM_->exec();
    QCoreApplication::processEvents();
    // A cancel keeps the title unchanged; otherwise the overwrite flag chooses between replacing
    // selectedTitle_ and saving a new file.
    if (frmOWM_->cancelled)
        return;
    SaveTitleImage(!frmOWM_->overwrite);
}

void TfrmMain::TitleTransfer()
{
    // Before item 1's program starts, the registry loses all album keys and gets only the title
    // album.
    pnReg_->DeleteAlbumKeys();
    pnReg_->WriteTitleAlbum();
    LoadProgramPaths(1);
    if (StartProgram()) {
        runningItem_ = 6;
        SaveProgramPaths(1);
    }
}

bool TfrmMain::MakeWorkingTitle()
{
    WaitCursor cursor;
    const TitleResult made = titleSteps_->MakeWorkingTitle(selectedTitle_);
    // The cursor is restored before any error box, so the box shows the normal cursor.
    cursor.Restore();
    ShowTitleProblem(made);
    return made.ok();
}

void TfrmMain::SaveTitleImage(bool asNew)
{
    WaitCursor cursor;
    LoadProgramPaths(1);
    const TitleResult saved = titleSteps_->SaveTitle(TitleFolder(), asNew, selectedTitle_);
    cursor.Restore();
    if (!saved.ok()) {
        ShowTitleProblem(saved);
        return;
    }
    // Names only the base name of the saved file.
    Message(QStringLiteral("Title Image was saved as ") + Q(talvix::FileName::GetBaseName(saved.path)),
            QMessageBox::NoIcon);
}

}  // namespace orvane
