// The look of Talvix's windows against the device emulator: titles as the
// tables give them, the dialogs' window flags, the program's icons in the
// tree, list, toolbar and status bar, columns as wide as their texts, the
// drop highlight over the whole row, and the help window.
#include "platform/qt/QtPump.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/device/ScanWaitBox.h"
#include "talvix/ui/device/TfrmPorts.h"
#include "talvix/ui/device/TfrmSelkDev.h"
#include "talvix/ui/dialogs/FolderBrowser.h"
#include "talvix/ui/dialogs/TfrmNewFolder.h"
#include "talvix/ui/main/HelpWindow.h"
#include "talvix/ui/main/CardDropTarget.h"
#include "talvix/ui/main/CardEditing.h"
#include "talvix/ui/main/CardOperations.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardView.h"
#include "talvix/ui/main/TfrmMain.h"
#include "talvix/ui/main/tests/DeviceRegistry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"
#include "tests/support/TestFiles.h"
#include "tools/selksim/testing/SelkSimProcess.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QDialog>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using talvix::ui::AppIcons;
using talvix::ui::DialogWindow;
using talvix::ui::TfrmMain;

namespace {

using suite_test::TempDir;
using suite_test::WaitFor;
using suite_test::WriteFile;

// What the view's delegate asks for a column (protected in the views).
int Hint(const QAbstractItemView* view, int column)
{
    // Called through the QAbstractItemView base, where sizeHintForColumn is public, so a view that
    // overrides it with narrower access can still be asked.
    return view->sizeHintForColumn(column);
}

QImage Picture(const QIcon& icon, int size = 16)
{
    // Both sides are converted to the same pixel format, so QImage equality compares the pixels
    // rather than failing on a format difference.
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Picture(AppIcons::Kind kind, int size = 16)
{
    // The reference picture: the program's own icon of that kind, drawn at the same size as the
    // picture it is compared with.
    return Picture(AppIcons::Icon(kind), size);
}

// A dialog that offers no minimise or maximise button and asks for a title
// bar with a close button.
void ExpectDialogFlags(const QWidget& w)
{
    const Qt::WindowFlags f = w.windowFlags();
    const std::string name = w.objectName().toStdString();
    // Masking with WindowType_Mask separates the window type from the hint bits, so this checks
    // for a dialog whatever hints are set.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog) << name;
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << name;
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << name;
    EXPECT_TRUE(f & Qt::WindowTitleHint) << name;
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << name;
}

// The window is wide enough for its title in a bold font with room beside
// it for the icon and the close button.
void ExpectTitleFits(const QWidget& w)
{
    QFont bold = w.font();
    bold.setBold(true);
    const int text = QFontMetrics(bold).horizontalAdvance(w.windowTitle());
    // 60 pixels of room beside the bold title text: a title 200 pixels wide needs a window of at
    // least 260.
    EXPECT_GE(w.width(), text + 60) << w.objectName().toStdString() << ": " << w.windowTitle().toStdString();
    // The program's own measure of the width a title needs must fit as well.
    EXPECT_GE(w.width(), DialogWindow::TitleWidth(w)) << w.objectName().toStdString();
}

class LookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The system locale (the list's dates) is Japanese for the whole
        // program; the language of the tables follows LANG per test.
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
        suite_test::App();
        (void)QLocale::system().name();
        unsetenv("LC_ALL");
        // A function-local static, made once and kept for every test in the suite.
        static platform::QtPump pump;
    }

    void SetUp() override
    {
        // The caption table, style and both help files are copied from the build directory, so
        // each test gets a program folder of its own.
        for (const char* f : {"tv10.cpt", "tv10.sty", "tv10e.hlp", "tv10j.hlp"})
            fs::copy_file(std::string(SUITE_BIN_DIR) + "/" + f, program / f);
        // A name of exactly twelve characters, used by the column-width and icon-grid checks.
        WriteFile(card / "README12.TXT", "twelve chars");
        WriteFile(card / "P0000001.JPG", std::string(300, 'j'));
        WriteFile(card / "TITLE.BMP", "bm");
        WriteFile(card / "MOV00001.MOV", "movie");
        WriteFile(card / "MOV00002.AVI", "movie");
        WriteFile(card / "DATA.DAT", "data");
        // Gives the card a folder, so the tree's root has at least one child for the icon and
        // keyboard tests.
        WriteFile(card / "DCIM/A.TXT", "aaa");
        // Every test starts in the C language unless it sets another.
        SetLanguage("C");
    }

    void TearDown() override
    {
        // The window is closed before it is destroyed, and only if a test made one.
        if (win) {
            win->close();
            win.reset();
        }
        // Without this, a later test that starts no emulator would still see the registry file of
        // an earlier one.
        unsetenv("MARLO_REGISTRY");
    }

    static void SetLanguage(const char* lang)
    {
        // In POSIX locale lookup LC_ALL and LC_MESSAGES take precedence over LANG, so both are
        // removed to let LANG decide.
        setenv("LANG", lang, 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }

    void StartSim()
    {
        // The emulator serves one device, id 1, whose card is the card temporary folder; the
        // registry below makes it COM 1's current device.
        sim = std::make_unique<selksim::SelkSimProcess>(
            std::vector<std::string>{"--device", "id=1,cat=7,card=" + card.path()});
        ASSERT_TRUE(sim->Start()) << sim->startError();
        const std::string reg = registry / "machine.reg";
        // The registry names the emulator's link path as COM 1.
        WriteFile(reg, maintest::OneDeviceRegistry(sim->linkPath()));
        // Talvix is pointed at the registry file through this variable, which TearDown removes.
        setenv("MARLO_REGISTRY", reg.c_str(), 1);
    }

    // Makes the window with these settings lines, without showing it.
    void Make(const std::string& ini = "")
    {
        // The settings file always opens with the [INIT] section; callers add lines such as
        // ICON=3.
        WriteFile(program / "tv10.ini", "[INIT]\n" + ini);
        talvix::ui::MainServices services;
        // Message boxes are recorded and answered Ok at once, so no modal dialog blocks a test,
        // and the last text can explain a failed wait.
        services.messageBox = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            messages.push_back(text);
            return QMessageBox::Ok;
        };
        // Any folder choice returns the pc temporary folder.
        services.pickFolder = [this](const QString&, const QString&) { return QString::fromStdString(pc.path()); };
        services.openFolder = [](const QString&) { return true; };
        // The device dialog does nothing, so no modal window opens.
        services.deviceDialog = [] {};
        win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""},
                                         std::move(services));
        // Create must succeed before a test looks for the window's children.
        ASSERT_TRUE(win->Create());
    }

    // Shows the window and waits for the first read of the card.
    void Open(const std::string& ini = "")
    {
        Make(ini);
        win->show();
        // The window is disabled while the card is read; enabled with a valid root node means the
        // first read has finished.
        ASSERT_TRUE(WaitFor([this] { return win->isEnabled() && win->view().rootNode().isValid(); }))
            << (messages.empty() ? std::string("no message") : messages.back().toStdString());
    }

    QString Text(const char* key) const
    {
        // A fresh MLang per call picks its language from the current LANG, so the expected texts
        // follow the last SetLanguage.
        talvix::MLang lang;
        lang.SelectLanguage();
        lang.LoadCaptionTable(program / "tv10.cpt");
        return QString::fromStdString(lang.GetText(key));
    }

    int RowNamed(const QString& name) const
    {
        // Walks the sorted rows in their shown order; -1 means no row has that name.
        for (int r = 0; r < win->view().sortedList()->rowCount(); ++r)
            if (win->view().sortedList()->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }

    TempDir program, card, pc, registry;
    std::unique_ptr<selksim::SelkSimProcess> sim;
    std::unique_ptr<TfrmMain> win;
    std::vector<QString> messages;
};

TEST_F(LookTest, TitlesAreTheTableCaptionsInBothLanguages)
{
    // The window is made anew for each language, since the tables are read when it is created.
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        SetLanguage(lang);
        Make();
        // No display name is set, so the window system adds nothing to a title.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        EXPECT_EQ(win->windowTitle(), Text("TI_MAIN"));
        struct Dialog {
            const char* name;
            const char* key;
        } dialogs[] = {
            {"frmSelkDev", "TI_DEVSEL"}, {"frmBrowse", "TI_BROWSE"}, {"frmCopy", "TI_COPY"},
            {"frmOWDlg", "TI_OW"},       {"frmAbout", "TI_ABOUT"},
        };
        for (const Dialog& d : dialogs) {
            auto* dialog = win->findChild<QDialog*>(QString::fromLatin1(d.name));
            ASSERT_NE(dialog, nullptr) << d.name;
            // Without this, an empty caption would match a dialog with no title.
            EXPECT_FALSE(Text(d.key).isEmpty()) << d.key;
            EXPECT_EQ(dialog->windowTitle(), Text(d.key)) << d.name;
            ExpectTitleFits(*dialog);
        }
        // The wait dialog carries the program's title while no text is given.
        auto* wait = win->findChild<QDialog*>(QStringLiteral("frmWait"));
        ASSERT_NE(wait, nullptr);
        // Shown first: the title is checked once the dialog has been shown with no text of its
        // own.
        wait->show();
        EXPECT_EQ(wait->windowTitle(), Text("TI_MAIN"));
        ExpectTitleFits(*wait);
        wait->close();
        // Destroyed, so the next language gets a fresh window.
        win.reset();
    }
}

TEST_F(LookTest, SmallDialogsWidenForTheirTitles)
{
    // A title far longer than the designed width: the dialog grows for it
    // and keeps its controls centred.
    Make();
    auto* browse = win->findChild<QDialog*>(QStringLiteral("frmBrowse"));
    ASSERT_NE(browse, nullptr);
    auto* stop = browse->findChild<QWidget*>(QStringLiteral("btnAbort"));
    ASSERT_NE(stop, nullptr);
    const int designed = browse->width();
    // The button's centre doubled minus the width is twice its offset from the dialog's middle,
    // kept in whole numbers: a centre of 150 in a width of 300 gives 0.
    const int stopCentre = stop->geometry().center().x() * 2 - designed;  // offset from the middle, doubled
    browse->setWindowTitle(QStringLiteral("A rather long title that the designed width cannot hold"));
    EXPECT_GT(browse->width(), designed);
    // A fixed-size dialog keeps its minimum and maximum widths equal, even after growing.
    EXPECT_EQ(browse->minimumWidth(), browse->maximumWidth()) << "still a fixed size";
    ExpectTitleFits(*browse);
    // A tolerance of 2 on the doubled offset allows about one pixel of rounding.
    EXPECT_NEAR(stop->geometry().center().x() * 2 - browse->width(), stopCentre, 2);
}

TEST_F(LookTest, DialogsAskForNoMinimiseOrMaximiseButton)
{
    Make();
    int checked = 0;
    for (QDialog* dialog : win->findChildren<QDialog*>()) {
        // Dialogs whose type is a plain Window are left out of the dialog-flag check.
        if ((dialog->windowFlags() & Qt::WindowType_Mask) == Qt::Window)
            continue;  // the file-transfer monitor is a window of its own
        ExpectDialogFlags(*dialog);
        ++checked;
    }
    // At least seven dialogs must be checked, so an empty search cannot pass.
    EXPECT_GE(checked, 7) << "the main window's dialogs were found";

    talvix::MLang lang;
    lang.SelectLanguage();
    lang.LoadCaptionTable(program / "tv10.cpt");
    // These three are not among the main window's children, so they are made here with the window
    // as parent.
    talvix::ui::TfrmNewFolder newFolder(lang, win.get());
    talvix::ui::FolderBrowser browser(win.get(), "Talvix", "Choose", "New", &newFolder);
    talvix::ui::ScanWaitBox scan(win.get());
    for (const QWidget* w :
         {static_cast<QWidget*>(&newFolder), static_cast<QWidget*>(&browser), static_cast<QWidget*>(&scan)})
        ExpectDialogFlags(*w);
}

TEST_F(LookTest, TheFolderPickerShowsTheFamilysFolders)
{
    // With no theme name, the icons can only come from the program's own set.
    QIcon::setThemeName(QString());
    fs::create_directories(fs::path(pc.path()) / "PICS" / "2026");
    talvix::ui::FolderBrowser browser(nullptr, "Talvix", "Choose", "New", nullptr);
    browser.SelectFolder(QString::fromStdString(pc / "PICS"));
    const QAbstractItemModel* model = browser.Tree()->model();
    const QModelIndex current = browser.Tree()->currentIndex();
    ASSERT_TRUE(current.isValid());
    // The model fills in what it learns from its worker thread.
    browser.Tree()->expand(current);
    ASSERT_TRUE(WaitFor([&] { return model->rowCount(current) > 0; }));
    const QModelIndex child = model->index(0, 0, current);
    EXPECT_EQ(child.data().toString(), "2026");
    // Both the child folder and the selected folder use the program's folder picture.
    EXPECT_EQ(Picture(child.data(Qt::DecorationRole).value<QIcon>()), Picture(AppIcons::Folder));
    EXPECT_EQ(Picture(current.data(Qt::DecorationRole).value<QIcon>()), Picture(AppIcons::Folder));
}

TEST_F(LookTest, ScanWaitBoxCloseCountsAsStop)
{
    talvix::ui::ScanWaitBox scan;
    scan.ShowWait(nullptr, QStringLiteral("Searching for devices..."), true, true);
    ExpectTitleFits(scan);
    scan.close();
    // Closing counts as a stop, yet the box stays until CloseIfVisible hides it.
    EXPECT_TRUE(scan.Aborted());
    EXPECT_TRUE(scan.isVisible()) << "stays until the scan closes it";
    scan.CloseIfVisible();
    EXPECT_FALSE(scan.isVisible());
}

TEST_F(LookTest, TheProgramsIconsInTreeListToolbarAndStatusBar)
{
    QIcon::setThemeName(QString());  // no desktop theme to borrow from
    StartSim();
    Open();

    // Window, toolbar and status bar.
    EXPECT_EQ(Picture(win->windowIcon(), 32), Picture(AppIcons::Program, 32));
    struct Button {
        const char* name;
        AppIcons::Kind kind;
    } buttons[] = {{"tbUp", AppIcons::GoUp},
                   {"tbView", AppIcons::View},
                   {"tbRefresh", AppIcons::Refresh},
                   {"tbCopy", AppIcons::Copy}};
    for (const Button& b : buttons) {
        auto* button = win->findChild<QToolButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(Picture(button->icon(), 24), Picture(b.kind, 24)) << b.name;
    }
    bool cardInStatus = false;
    // Any status-bar label whose picture matches the card icon counts.
    for (const QLabel* label : win->statusBar()->findChildren<QLabel*>())
        cardInStatus = cardInStatus ||
                       (!label->pixmap().isNull() &&
                        label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) == Picture(AppIcons::Card));
    EXPECT_TRUE(cardInStatus);

    // Tree: the card at the root, folders closed and, expanded, open.
    const QModelIndex root = win->view().rootNode();
    EXPECT_EQ(Picture(root.data(Qt::DecorationRole).value<QIcon>()), Picture(AppIcons::Card));
    ASSERT_GT(win->view().tree()->model()->rowCount(root), 0);
    const QIcon folder = win->view().tree()->model()->index(0, 0, root).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(Picture(folder), Picture(AppIcons::Folder));
    // The icon's On state gives the picture of an expanded, open folder.
    EXPECT_EQ(folder.pixmap(QSize(16, 16), QIcon::Normal, QIcon::On).toImage().convertToFormat(QImage::Format_ARGB32),
              Picture(AppIcons::FolderOpen));

    // List: the picture follows the extension.
    struct Entry {
        const char* name;
        AppIcons::Kind kind;
    } entries[] = {
        {"DCIM", AppIcons::Folder},        {"README12.TXT", AppIcons::FileText},  {"P0000001.JPG", AppIcons::FileJpeg},
        {"TITLE.BMP", AppIcons::FileBmp},  {"MOV00001.MOV", AppIcons::FileMovie}, {"MOV00002.AVI", AppIcons::FileMovie},
        {"DATA.DAT", AppIcons::FileOther},
    };
    for (const Entry& e : entries) {
        const int row = RowNamed(QString::fromLatin1(e.name));
        ASSERT_GE(row, 0) << e.name;
        const QIcon icon = win->view().sortedList()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        EXPECT_EQ(Picture(icon), Picture(e.kind)) << e.name;
        // 32 pixels is the size the large-icon view asks for.
        EXPECT_EQ(Picture(icon, 32), Picture(e.kind, 32)) << e.name << " (large icons)";
    }
}

TEST_F(LookTest, ColumnsAreAsWideAsTheirTexts)
{
    // Japanese, so the date text contains 時, which the assert below demands.
    SetLanguage("ja_JP.UTF-8");
    StartSim();
    // ICON=3 shows the details view; the keyboard test uses ICON=0 for the icon view.
    Open("ICON=3\n");
    QTreeView* details = win->view().detailsView();
    const int row = RowNamed(QStringLiteral("README12.TXT"));
    ASSERT_GE(row, 0);
    const QString date = win->view().sortedList()->index(row, 3).data().toString();
    ASSERT_TRUE(date.contains(QString::fromUtf8("時"))) << date.toStdString() << ": a Japanese date";
    const QFontMetrics metrics(details->font());
    // Widths are settled after a layout pass, so the test waits until every column reaches both
    // its delegate's and its header's hint.
    ASSERT_TRUE(WaitFor([&] {
        for (int c = 0; c < details->model()->columnCount(); ++c)
            if (details->columnWidth(c) < Hint(details, c) ||
                details->columnWidth(c) < details->header()->sectionSizeHint(c))
                return false;
        return true;
    })) << "name "
        << details->columnWidth(0) << " < " << Hint(details, 0) << ", date " << details->columnWidth(3) << " < "
        << Hint(details, 3);
    // The name column must hold the text plus the icon beside it.
    EXPECT_GE(details->columnWidth(0),
              metrics.horizontalAdvance(QStringLiteral("README12.TXT")) + details->iconSize().width());
    EXPECT_GE(details->columnWidth(3), metrics.horizontalAdvance(date));

    // The large-icon grid holds a 12-character name on one line.
    win->findChild<QAction*>(QStringLiteral("mnuLIcon"))->trigger();
    QListView* icons = win->view().iconView();
    ASSERT_TRUE(WaitFor([&] { return icons->viewMode() == QListView::IconMode; }));
    EXPECT_GE(icons->gridSize().width(), metrics.horizontalAdvance(QStringLiteral("README12.TXT")));

    // The device dialog's category ("ビデオカメラ") and the other columns.
    auto* devices = win->findChild<QDialog*>(QStringLiteral("frmSelkDev"));
    ASSERT_NE(devices, nullptr);
    devices->show();  // fills the list
    auto* grid = devices->findChild<QTableWidget*>(QStringLiteral("SG1"));
    ASSERT_NE(grid, nullptr);
    // Column 2 of the device grid holds the category; the emulated device's category must appear
    // as the SG_MOVIE caption.
    const auto camcorderListed = [&] {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 2) != nullptr && grid->item(r, 2)->text() == Text("SG_MOVIE"))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(camcorderListed)) << "the emulated camcorder is listed";
    for (int c = 0; c < grid->columnCount(); ++c) {
        EXPECT_GE(grid->columnWidth(c), Hint(grid, c)) << c;
        EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
    }
    // The category column fits its caption's text in the grid's font.
    EXPECT_GE(grid->columnWidth(2), QFontMetrics(grid->font()).horizontalAdvance(Text("SG_MOVIE")));
    devices->hide();
}

TEST_F(LookTest, TheListHeaderRunsPastTheLastColumn)
{
    StartSim();
    Open("ICON=3\n");
    win->resize(1000, 400);
    QHeaderView* header = win->view().detailsView()->header();
    // A header shorter than its viewport by more than 60 pixels leaves an empty strip after the
    // last section to sample.
    ASSERT_TRUE(WaitFor([&] { return header->length() + 60 < header->viewport()->width(); }))
        << header->length() << " of " << header->viewport()->width();
    const int last = header->count() - 1;
    // The right edge of the last section, in viewport coordinates.
    const int end = header->sectionViewportPosition(last) + header->sectionSize(last);
    const QImage image = header->viewport()->grab().toImage();
    const int y = image.height() / 2;
    // The empty header strip looks like a section without a text.
    EXPECT_EQ(image.pixelColor(end + 30, y), image.pixelColor(end - 6, y));
    EXPECT_EQ(image.pixelColor(header->viewport()->width() - 10, y), image.pixelColor(end - 6, y));
}

TEST_F(LookTest, DropHighlightAndFocusCoverTheWholeRow)
{
    StartSim();
    Open("ICON=3\nWRITE=1\n");
    QTreeView* details = win->view().detailsView();
    EXPECT_TRUE(details->allColumnsShowFocus());
    const int row = RowNamed(QStringLiteral("DCIM"));
    ASSERT_GE(row, 0);
    const QModelIndex index = win->view().sortedList()->index(row, 0);
    ASSERT_TRUE(WaitFor([&] { return details->visualRect(index).isValid(); }));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(pc / "X.TXT"))});
    // Qt hands a drag move only to the widget that took the drag's entry.
    const QPoint over = details->visualRect(index).center();
    QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(details->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(details->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());

    const QColor highlight = details->palette().color(QPalette::Highlight);
    for (int c = 0; c < win->view().sortedList()->columnCount(); ++c) {
        // Every column of the row, not only the name, must carry the highlight brush.
        const QVariant brush = win->view().sortedList()->index(row, c).data(Qt::BackgroundRole);
        ASSERT_TRUE(brush.canConvert<QBrush>()) << c;
        EXPECT_EQ(brush.value<QBrush>().color(), highlight) << c;
    }
    // Painted: the highlight reaches the right end of every column.
    win->resize(1400, 400);
    QCoreApplication::processEvents();
    const QImage painted = details->viewport()->grab().toImage();
    const int y = details->visualRect(index).center().y();
    for (int c = 0; c < win->view().sortedList()->columnCount(); ++c) {
        // Two pixels left of each column's right edge, where a highlight limited to the text would
        // not reach.
        const int x = details->columnViewportPosition(c) + details->columnWidth(c) - 2;
        ASSERT_LT(x, painted.width()) << "column " << c << " is in view";
        EXPECT_EQ(painted.pixelColor(x, y).rgb(), highlight.rgb()) << "column " << c << " at " << x;
    }
    QDragLeaveEvent leave;
    // The leave event ends the drag, so no highlight outlives the test.
    QCoreApplication::sendEvent(details->viewport(), &leave);
}

// Tab goes from the folder tree to the list and back, in either view style,
// and Shift+Tab the other way; Alt+Up goes up a folder as the toolbar's
// button does.
TEST_F(LookTest, TabGoesBetweenTheTreeAndTheList)
{
    StartSim();
    // One emulator serves both styles; the window is made again for each.
    for (const char* style : {"ICON=3\n", "ICON=0\n"}) {
        SCOPED_TRACE(style);
        Open(style);
        win->activateWindow();
        // Key clicks reach the focus widget only once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        // Which list gets the focus depends on the style: the details view for ICON=3, otherwise
        // the icon view.
        QWidget* list = std::string(style) == "ICON=3\n" ? static_cast<QWidget*>(win->view().detailsView())
                                                         : static_cast<QWidget*>(win->view().iconView());
        ASSERT_TRUE(list->isVisible());
        win->view().tree()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == win->view().tree(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list) << QApplication::focusWidget()->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), win->view().tree())
            << QApplication::focusWidget()->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), list) << QApplication::focusWidget()->objectName().toStdString();

        // The root's first child, a folder of the card such as DCIM.
        const QModelIndex dcim = win->view().tree()->model()->index(0, 0, win->view().rootNode());
        ASSERT_TRUE(dcim.isValid());
        win->view().tree()->setCurrentIndex(dcim);
        // Alt+Up is sent to the list, which has the focus, yet the tree's current folder moves up
        // to the root.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(win->view().tree()->currentIndex(), win->view().rootNode());
        win->close();
        win.reset();
    }
}

TEST_F(LookTest, HelpWindowHasTheHelpTitleAndOpensCentred)
{
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        SetLanguage(lang);
        Make();
        // The geometry is set before showing, so the help window can be centred on a known frame.
        win->setGeometry(20, 30, 760, 540);  // the help window fits on the screen around it
        win->show();
        // The first read fails or succeeds; the help is there either way.
        win->findChild<QAction*>(QStringLiteral("mnuHelpTopic"))->trigger();
        talvix::ui::HelpWindow* help = win->helpWindow();
        ASSERT_NE(help, nullptr);
        // Each language's help file gives its own title from its page head.
        EXPECT_EQ(help->windowTitle(),
                  std::string(lang) == "C" ? QStringLiteral("Talvix Help") : QString::fromUtf8("Talvix ヘルプ"));
        // Centred on the main window's frame within two pixels.
        EXPECT_NEAR(help->frameGeometry().center().x(), win->frameGeometry().center().x(), 2);
        EXPECT_NEAR(help->frameGeometry().center().y(), win->frameGeometry().center().y(), 2);
        win.reset();
    }
}

TEST(HelpTitle, TakenFromThePageHeadOrTheFallback)
{
    suite_test::App();
    struct Case {
        const char* html;
        const char* title;
    } cases[] = {
        {"<html><head><title>Talvix Help</title></head>", "Talvix Help"},
        {"<HEAD>\n<TITLE lang=\"en\">\n  A &amp; B\n</TITLE>", "A & B"},
        {"<head></head><body>", ""},
        {"<body><section id=\"a\"><title>not the page's</title></section>", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(talvix::ui::HelpWindow::PageTitle(c.html), QString::fromUtf8(c.title)) << c.html;

    suite_test::TempDir dir;
    talvix::ui::HelpWindow help;
    // A missing file fails to load and leaves the fallback as the title.
    EXPECT_FALSE(help.LoadFile(dir / "missing.hlp", QStringLiteral("Talvix")));
    EXPECT_EQ(help.windowTitle(), "Talvix") << "the fallback, not the file name";
    // A page with no head title loads, and the window takes the fallback passed in.
    WriteFile(dir / "untitled.hlp", "<section id=\"a\" data-title=\"A\" data-keywords=\"a\">\n<p>x</p>\n</section>\n");
    EXPECT_TRUE(help.LoadFile(dir / "untitled.hlp", QStringLiteral("Fallback")));
    EXPECT_EQ(help.windowTitle(), "Fallback");
}

}  // namespace
