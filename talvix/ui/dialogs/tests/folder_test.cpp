/*
 * Checks the new-folder dialog, the folder picker and the folder browser against real folders made
 * in a temporary folder for each test. A test that calls the blocking exec, Browse or Choose first
 * registers a Drive step, which waits until the expected widget is modal and then types or clicks,
 * so that the call returns. ValidName is checked alone as a table of names. The other tests check
 * what CreateFolder leaves on disk and in resultPath, and how CFolderDlg hands its path to
 * FolderBrowser and reads the choice back.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "talvix/ui/dialogs/CFolderDlg.h"
#include "talvix/ui/dialogs/FolderBrowser.h"
#include "talvix/ui/dialogs/TfrmNewFolder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace talvix::ui {
namespace {

using testing::App;
using testing::Drive;
using testing::MakeLang;

// app_ is declared before main_, so the application exists before the window is built. SetUp names
// and shows that window, and gives each test base_, its own temporary folder.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        base_ = tmp_.path();
        // An empty path means the temporary folder was not made; the fatal assertion in SetUp
        // means the test body does not run.
        ASSERT_FALSE(base_.empty());
        main_.setObjectName("frmMain");
        main_.show();
    }
    QApplication& app_ = App();
    std::unique_ptr<MLang> lang_ = MakeLang();
    QMainWindow main_;
    suite_test::TempDir tmp_{"dialogs_folder"};
    std::string base_;
};

TEST(TfrmNewFolderRules, NamesThatStayInsideTheBaseFolder)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // The valid names include a nested path and 255 characters. The invalid ones are the empty
    // name, dot names, any ".." step, an absolute path, an empty component (trailing or doubled
    // slash), 256 characters and an embedded NUL, so the length limit lies between 255 and 256.
    // The two-argument string constructor keeps the NUL that a plain literal would end at.
    const Case cases[] = {
        {"NEW", true},
        {"New Folder", true},
        {"a/b/c", true},
        {"写真", true},
        {std::string(255, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/../../etc", false},
        {"/abs", false},
        {"trailing/", false},
        {"a//b", false},
        {std::string(256, 'x'), false},
        {std::string("nul\0x", 5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmNewFolder::ValidName(c.name), c.valid) << c.name;
}

TEST_F(FolderTest, NewFolderDialogMakesTheFolderWithItsParents)
{
    TfrmNewFolder dlg(*lang_, &main_);
    EXPECT_EQ(dlg.objectName(), "frmNewFolder");
    EXPECT_EQ(dlg.windowTitle(), "Create New Folder");
    EXPECT_EQ(dlg.Edit()->text(), "FOLDER");  // design text until shown
    EXPECT_FALSE(dlg.Edit()->testAttribute(Qt::WA_InputMethodEnabled));

    dlg.basePath = base_;
    dlg.resultPath = "stale";
    Drive([&](QWidget* modal) {
        if (modal != &dlg)
            return false;
        EXPECT_EQ(dlg.Edit()->text(), "New Folder");
        EXPECT_EQ(dlg.resultPath, base_);
        EXPECT_EQ(dlg.focusWidget(), dlg.Edit());
        dlg.Edit()->setText("PICS/2024/Trip");
        QTest::mouseClick(dlg.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        return true;
    });
    // exec runs its own event loop, and the Drive timer fires inside it.
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.resultPath, base_ + "/PICS/2024/Trip");
    EXPECT_TRUE(fs::is_directory(base_ + "/PICS/2024/Trip"));
}

TEST_F(FolderTest, NamesThatCannotBeMadeKeepTheDialogOpen)
{
    // A regular file named FILE makes both "FILE" and "FILE/sub" impossible as folders.
    std::ofstream(base_ + "/FILE").put('x');
    TfrmNewFolder dlg(*lang_, &main_);
    dlg.basePath = base_;
    dlg.show();
    // Each name fails for its own reason: it is empty, it is "..", it leaves base_, a file has
    // that name, or a step of the path is a file. In each case the dialog stays shown and
    // resultPath keeps base_.
    for (const char* name : {"", "..", "../outside", "FILE", "FILE/sub"}) {
        dlg.Edit()->setText(QString::fromUtf8(name));
        EXPECT_FALSE(dlg.CreateFolder()) << name;
        EXPECT_TRUE(dlg.isVisible()) << name;
        EXPECT_EQ(dlg.resultPath, base_) << name;
    }
    // The refused "../outside" must not have been made beside base_.
    EXPECT_FALSE(fs::exists(fs::path(base_).parent_path() / "outside"));
    EXPECT_TRUE(fs::is_regular_file(base_ + "/FILE"));

    // An existing folder is accepted as it is.
    fs::create_directory(base_ + "/OLD");
    dlg.Edit()->setText("OLD");
    EXPECT_TRUE(dlg.CreateFolder());
    EXPECT_EQ(dlg.resultPath, base_ + "/OLD");
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FolderTest, NewFolderDialogWithoutBaseOrCancelledMakesNothing)
{
    TfrmNewFolder dlg(*lang_, &main_);
    // Without a base path even a valid name is refused.
    dlg.basePath.clear();
    dlg.show();
    dlg.Edit()->setText("NEW");
    EXPECT_FALSE(dlg.CreateFolder());
    EXPECT_TRUE(dlg.isVisible());
    // Closing it first makes the exec below a fresh showing.
    dlg.close();

    dlg.basePath = base_;
    Drive([&](QWidget* modal) {
        if (modal != &dlg)
            return false;
        dlg.Edit()->setText("NEW");
        dlg.findChild<QPushButton*>("btnCancel")->click();
        return true;
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(dlg.resultPath, dlg.basePath);
    EXPECT_FALSE(fs::exists(base_ + "/NEW"));
}

TEST_F(FolderTest, PickerPreselectsThePathAndReturnsTheChoice)
{
    fs::create_directories(base_ + "/PICS/2024");
    TfrmNewFolder form(*lang_, &main_);
    // The form given to SetNewFolderForm is the one that the browser's New Folder button opens.
    CFolderDlg picker(*lang_);
    picker.SetNewFolderForm(&form);
    picker.title = "Choose the PC folder";
    // path is the folder preselected in the browser and, after OK, the folder chosen.
    picker.path = base_ + "/PICS";

    QString preselected;
    Drive([&](QWidget* modal) {
        // qobject_cast gives null for any modal widget that is not a FolderBrowser, so the step
        // keeps waiting.
        auto* browser = qobject_cast<FolderBrowser*>(modal);
        if (browser == nullptr)
            return false;
        preselected = browser->SelectedFolder();
        EXPECT_EQ(browser->NewButton()->text(), "New Folder...");
        // The instruction is the text above the tree, the title the program's.
        EXPECT_EQ(browser->findChild<QLabel*>("lblTitle")->text(), "Choose the PC folder");
        // The window title is the TI_MAIN text, while picker.title goes into lblTitle.
        EXPECT_EQ(browser->windowTitle(), "Talvix");
        browser->SelectFolder(QString::fromStdString(base_ + "/PICS/2024"));
        browser->OkButton()->click();
        return true;
    });
    EXPECT_TRUE(picker.Browse(&main_));
    EXPECT_EQ(preselected.toStdString(), base_ + "/PICS");
    EXPECT_EQ(picker.path, base_ + "/PICS/2024");
    EXPECT_FALSE(picker.NewFolderMade());

    // Cancelled: false, and no new folder to browse again for.
    Drive([&](QWidget* modal) {
        auto* browser = qobject_cast<FolderBrowser*>(modal);
        if (browser == nullptr)
            return false;
        browser->CancelButton()->click();
        return true;
    });
    EXPECT_FALSE(picker.Browse(&main_));
    EXPECT_FALSE(picker.NewFolderMade());
}

TEST_F(FolderTest, BrowserSelectsTheNearestExistingFolder)
{
    fs::create_directories(base_ + "/PICS");
    // No folder is selected at first, so OK starts disabled. The null argument means the browser
    // has no new-folder dialog.
    FolderBrowser browser(&main_, "Caption", "Title", "New", nullptr);
    EXPECT_TRUE(browser.SelectedFolder().isEmpty());
    EXPECT_FALSE(browser.OkButton()->isEnabled()) << "nothing to choose yet";
    // Neither "gone" nor "deeper" exists, so the selection falls back to PICS, the nearest folder
    // that does.
    browser.SelectFolder(QString::fromStdString(base_ + "/PICS/gone/deeper"));
    EXPECT_EQ(browser.SelectedFolder().toStdString(), base_ + "/PICS");
    EXPECT_TRUE(browser.OkButton()->isEnabled());
    browser.NewFolder();  // no new-folder dialog given: nothing happens
    EXPECT_FALSE(browser.NewFolderMade());
}

TEST_F(FolderTest, PickerWithoutPathStartsAtTheDesktop)
{
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    // With no path, the picker starts at Desktop under HOME, so HOME points at base_ while it
    // runs.
    setenv("HOME", base_.c_str(), 1);
    fs::create_directory(base_ + "/Desktop");
    CFolderDlg picker(*lang_);
    QString preselected;
    Drive([&](QWidget* modal) {
        auto* browser = qobject_cast<FolderBrowser*>(modal);
        if (browser == nullptr)
            return false;
        preselected = browser->SelectedFolder();
        browser->CancelButton()->click();
        return true;
    });
    EXPECT_FALSE(picker.Browse(&main_));
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    // Even a cancelled Browse leaves the start folder in picker.path.
    EXPECT_EQ(picker.path, base_ + "/Desktop");
    EXPECT_EQ(preselected.toStdString(), picker.path);
}

TEST_F(FolderTest, NewFolderClosesAndReopensThePickerOnIt)
{
    fs::create_directories(base_ + "/PICS");
    TfrmNewFolder form(*lang_, &main_);
    CFolderDlg picker(*lang_);
    picker.SetNewFolderForm(&form);
    picker.path = base_ + "/PICS";

    // First showing: New Folder..., cancel the new-folder dialog (the browser
    // stays), New Folder... again and make "NEW"; the browser closes. Second
    // showing: "NEW" is selected and chosen with OK.
    int stage = 0;
    QString reopenedWith;
    bool stayedOpen = false;
    // stage walks through the steps described above. Each case waits for its widget and returns
    // false until the last one, so the same Drive step goes on polling across both showings of the
    // browser.
    Drive([&](QWidget* modal) {
        auto* browser = qobject_cast<FolderBrowser*>(modal);
        switch (stage) {
        case 0:
            if (browser == nullptr)
                return false;
            stage = 1;
            // The click is deferred so that this step returns before the new-folder dialog opens,
            // letting later ticks find it as the modal widget.
            QTimer::singleShot(0, browser->NewButton(), &QPushButton::click);
            return false;
        case 1:
            if (modal != &form)
                return false;
            form.findChild<QPushButton*>("btnCancel")->click();
            stage = 2;
            return false;
        case 2:
            if (browser == nullptr)
                return false;
            stayedOpen = browser->isVisible();
            stage = 3;
            QTimer::singleShot(0, browser->NewButton(), &QPushButton::click);
            return false;
        case 3:
            if (modal != &form)
                return false;
            // The form's base path is the folder selected in the browser.
            EXPECT_EQ(form.basePath, base_ + "/PICS");
            form.Edit()->setText("NEW");
            form.findChild<QPushButton*>("btnOk")->click();
            stage = 4;
            return false;
        default:
            if (browser == nullptr || !browser->NewButton()->isVisible())
                return false;
            reopenedWith = browser->SelectedFolder();
            // The reopened browser's selection can still be empty for a while, so the step waits
            // until it is filled in.
            if (reopenedWith.isEmpty())
                return false;
            browser->OkButton()->click();
            return true;
        }
    });
    EXPECT_TRUE(picker.Choose(&main_));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(reopenedWith.toStdString(), base_ + "/PICS/NEW");
    EXPECT_EQ(picker.path, base_ + "/PICS/NEW");
    EXPECT_TRUE(fs::is_directory(base_ + "/PICS/NEW"));
    // The new-folder flag is clear once Choose has returned.
    EXPECT_FALSE(picker.NewFolderMade());
}

// The folder given to the browser (the remembered one, or one just made)
// is selected and in view once the folders around it have been read, among
// many siblings that come after it.
TEST_F(FolderTest, TheGivenFolderIsSelectedAndInView)
{
    // There are 120 siblings, D1000 to D1119, and the wanted D1100 is the 101st. In a 300-pixel
    // window it lies below the first rows, so it has to be scrolled into view.
    for (int i = 0; i < 120; ++i)
        fs::create_directories(base_ + "/MANY/D" + std::to_string(1000 + i));
    const QString wanted = QString::fromStdString(base_ + "/MANY/D1100");
    FolderBrowser browser(&main_, "Caption", "Title", "New", nullptr);
    browser.resize(300, 300);
    browser.SelectFolder(wanted);
    browser.show();
    QTreeView* tree = browser.Tree();
    const auto inView = [&] {
        const QModelIndex current = tree->currentIndex();
        const QModelIndex parent = current.parent();
        // All of its siblings read and shown.
        if (!current.isValid() || !parent.isValid() || tree->model()->rowCount(parent) != 120)
            return false;
        return tree->viewport()->rect().contains(tree->visualRect(current));
    };
    QElapsedTimer clock;
    clock.start();
    // Folders are read while events are processed, so the test polls for up to 20 s.
    while (!inView() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_TRUE(inView());
    EXPECT_EQ(browser.SelectedFolder(), wanted);
}

}  // namespace
}  // namespace talvix::ui
