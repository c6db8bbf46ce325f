// The main window against the device emulator: start-up reads the card, the
// list shows it, copy, sort, write by drop, rename, delete, new folder and
// the single-instance lock.
#include "platform/qt/QtPump.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/OverwriteAsker.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/device/TfrmSelkDev.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/main/HelpWindow.h"
#include "talvix/ui/main/TfrmAbout.h"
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

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QTest>
#include <QUrl>
#include <QListView>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using talvix::ui::TfrmMain;

namespace {

using suite_test::ReadFile;
using suite_test::TempDir;
using suite_test::WaitFor;
using suite_test::WriteFile;

// Answers the overwrite questions from a script and keeps what was asked.
class ScriptedOverwrite : public talvix::OverwriteAsker {
public:
    std::vector<Answer> answers;
    std::vector<std::string> asked;
    Answer AskOverwrite(const talvix::OverwriteQuestion& q) override
    {
        asked.push_back(q.existingName);
        const Answer a = answers.empty() ? Cancel : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    }
};

// `from` in `text` becomes `to`; `from` must be there.
void ReplaceIn(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct Message {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons = {};
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suite_test::App();
        static platform::QtPump pump;
    }

    void SetUp() override
    {
        for (const char* f : {"tv10.cpt", "tv10.sty", "tv10e.hlp", "tv10j.hlp"})
            fs::copy_file(std::string(SUITE_BIN_DIR) + "/" + f, program / f);
        WriteFile(card / "HELLO.TXT", "hello card");
        WriteFile(card / "BIG.JPG", std::string(2000, 'j'));
        WriteFile(card / "DCIM/A.TXT", "aaa");
        WriteFile(card / "DCIM/SUB/B.TXT", "bbbb");
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }

    void TearDown() override
    {
        if (win) {
            win->close();
            win.reset();
        }
        unsetenv("MARLO_REGISTRY");
    }

    // `faults`: more emulator arguments ("--fault", "...").
    // Presses Abort in the card reading dialog as soon as it is shown, by
    // `timer`, which the caller keeps for the length of the operation.
    void AbortReadingOnceShown(QTimer& timer)
    {
        auto* browse = win->findChild<QWidget*>("frmBrowse");
        ASSERT_NE(browse, nullptr);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [browse, &timer] {
            if (browse->isVisible()) {
                browse->findChild<QPushButton*>("btnAbort")->click();
                timer.stop();
            }
        });
        timer.start();
    }

    void StartSim(const std::string& moreDeviceOptions = "", const std::vector<std::string>& faults = {})
    {
        std::vector<std::string> args{"--device", "id=1,card=" + card.path() + moreDeviceOptions};
        args.insert(args.end(), faults.begin(), faults.end());
        sim = std::make_unique<selksim::SelkSimProcess>(args);
        ASSERT_TRUE(sim->Start()) << sim->startError();
        const std::string reg = registry / "machine.reg";
        WriteFile(reg, maintest::OneDeviceRegistry(sim->linkPath()));
        setenv("MARLO_REGISTRY", reg.c_str(), 1);
    }

    // One line with device 1 (this card) and device 2 (`second`), each card
    // with its own DOCS/LIST.TXT, and TWO.TXT on the second.
    void StartTwoDevices(const TempDir& second)
    {
        WriteFile(card / "DOCS/LIST.TXT", "first card");
        WriteFile(second / "DOCS/LIST.TXT", "second card");
        WriteFile(second / "TWO.TXT", "2");
        sim = std::make_unique<selksim::SelkSimProcess>(
            std::vector<std::string>{"--device", "id=1,card=" + card.path(), "--device", "id=2,card=" + second.path()});
        ASSERT_TRUE(sim->Start()) << sim->startError();
    }

    // Starts the window with these settings lines and waits for the first read.
    void Open(const std::string& ini = "")
    {
        WriteFile(program / "tv10.ini", "[INIT]\n" + ini);
        talvix::ui::MainServices services;
        if (!realMessageBoxes)
            services.messageBox = [this](QMessageBox::Icon icon, const QString& text,
                                         QMessageBox::StandardButtons buttons) {
                messages.push_back({icon, text, buttons});
                const QMessageBox::StandardButton answer = answers.empty() ? QMessageBox::Ok : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return answer;
            };
        services.pickFolder = [this](const QString&, const QString&) {
            ++picks;
            return QString::fromStdString(pickedFolder.empty() ? pc.path() : pickedFolder);
        };
        services.openFolder = [this](const QString& folder) {
            opened.push_back(folder);
            return openWorks;
        };
        if (!realDeviceDialog)
            services.deviceDialog = [this] { ++deviceDialogs; };
        win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""},
                                         std::move(services));
        ASSERT_TRUE(win->Create());
        win->show();
        ASSERT_TRUE(WaitFor([this] { return win->isEnabled() && win->view().rootNode().isValid(); }))
            << (messages.empty() ? std::string("no message") : messages.back().text.toStdString());
    }

    // The tree node below `node` shown as `text`; invalid when none.
    QModelIndex Child(const QModelIndex& node, const QString& text)
    {
        const QAbstractItemModel* model = node.model();
        for (int i = 0; model != nullptr && i < model->rowCount(node); ++i)
            if (model->index(i, 0, node).data().toString() == text)
                return model->index(i, 0, node);
        return {};
    }

    // A window over a card whose DCIM holds six more files, every DELETE
    // answered late, so that a tree delete of DCIM runs for a while; `wait`
    // is the delete's wait dialog.
    void OpenWithSlowDeletes(QWidget*& wait)
    {
        for (const char* name : {"C1.TXT", "C2.TXT", "C3.TXT", "C4.TXT", "C5.TXT", "C6.TXT"})
            WriteFile(card / (std::string("DCIM/") + name), name);
        StartSim("", {"--fault", "delay,proto=xfer,cmd=0x41,arg=150"});
        Open("WRITE=1\n");
        wait = win->findChild<QWidget*>("frmWait");
        ASSERT_NE(wait, nullptr);
    }

    // Deletes the folder `name` of the card's root from the tree, the
    // questions answered with `replies`; returns when the delete has ended.
    void DeleteTreeFolder(const QString& name, std::vector<QMessageBox::StandardButton> replies = {QMessageBox::Yes})
    {
        win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), name));
        answers = std::move(replies);
        win->operations().DeleteFromTree();
    }

    // The text of a cell of the file list, as shown.
    QString Cell(int row, int column) { return win->view().sortedList()->index(row, column).data().toString(); }

    QStringList Names()
    {
        QStringList out;
        for (int r = 0; r < win->view().sortedList()->rowCount(); ++r)
            out << Cell(r, 0);
        return out;
    }

    int RowNamed(const QString& name)
    {
        for (int r = 0; r < win->view().sortedList()->rowCount(); ++r)
            if (Cell(r, 0) == name)
                return r;
        return -1;
    }

    void Select(const QStringList& names)
    {
        auto* sel = win->view().detailsView()->selectionModel();
        sel->clearSelection();
        for (const QString& n : names) {
            const int r = RowNamed(n);
            ASSERT_GE(r, 0) << n.toStdString();
            sel->select(win->view().sortedList()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The in-place editor open in `view`, or null (finished edits leave
    // hidden editors until they are deleted).
    static QLineEdit* OpenEditor(QWidget* view)
    {
        for (QLineEdit* e : view->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }

    // Clicks `index` of `view` with the left button.
    static void ClickOn(QAbstractItemView* view, const QModelIndex& index)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    }

    // Types into the open in-place editor of the list (nothing typed: keep
    // the text) and ends the edit with Enter.
    void TypeIntoEditor(const QString& text)
    {
        QWidget* view = win->viewStyle() == 3 ? static_cast<QWidget*>(win->view().detailsView())
                                              : static_cast<QWidget*>(win->view().iconView());
        // Editors of finished edits are hidden until they are deleted.
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : view->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        ASSERT_NE(editor, nullptr);
        if (!text.isEmpty())
            editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    TempDir program, card, pc, registry, drop;
    std::unique_ptr<selksim::SelkSimProcess> sim;
    std::unique_ptr<TfrmMain> win;
    std::vector<Message> messages;
    std::vector<QMessageBox::StandardButton> answers;
    std::vector<QString> opened;
    std::string pickedFolder;  // the folder picker's answer; empty: the PC folder
    bool openWorks = true;     // what the folder opener answers
    int deviceDialogs = 0;
    bool realDeviceDialog = false;  // Open keeps the window's own device dialog
    bool realMessageBoxes = false;  // Open keeps the window's own message boxes

    // A message box of the window as it was shown.
    struct ShownBox {
        QString text;
        QStringList buttons;
        int height = 0;
        int screenHeight = 0;
        QString rest;  // the scrolling list of a long text
    };
    // Answers every message box of the window with `answer` (by `timer`,
    // which the caller keeps while the boxes may come) and keeps what they showed.
    void AnswerBoxes(QTimer& timer, std::vector<ShownBox>& shown, QMessageBox::StandardButton answer)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&shown, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            ShownBox seen;
            seen.text = box->text();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            seen.buttons.sort();
            seen.height = box->frameGeometry().height();
            seen.screenHeight = box->screen()->availableGeometry().height();
            if (auto* rest = box->findChild<QPlainTextEdit*>("messageRest"))
                seen.rest = rest->toPlainText();
            shown.push_back(seen);
            QAbstractButton* b = box->button(answer);
            if (b == nullptr)
                b = box->button(QMessageBox::Cancel);
            if (b == nullptr && !box->buttons().isEmpty())
                b = box->buttons().front();
            if (b != nullptr)
                b->click();
        });
        timer.start();
    }
    int picks = 0;  // how often the folder picker was asked
};

TEST_F(MainWindowTest, StartUpReadsTheCardIntoTreeAndList)
{
    StartSim();
    Open();
    const QModelIndex root = win->view().rootNode();
    EXPECT_EQ(win->view().tree()->currentIndex(), root);
    const QModelIndex dcim = Child(root, "DCIM");
    ASSERT_TRUE(dcim.isValid());
    ASSERT_TRUE(Child(dcim, "SUB").isValid());
    EXPECT_EQ(Names(), (QStringList{"DCIM", "BIG.JPG", "HELLO.TXT"}));  // folders first, then by name
    const int big = RowNamed("BIG.JPG");
    EXPECT_EQ(Cell(big, 1), "2KB");
    EXPECT_EQ(Cell(RowNamed("HELLO.TXT"), 1), "10B");
    EXPECT_EQ(Cell(RowNamed("DCIM"), 1), "");
    EXPECT_FALSE(Cell(big, 3).isEmpty());
    EXPECT_FALSE(Cell(big, 2).isEmpty());
    EXPECT_EQ(win->view().statusPanel(0)->text(), "3 object(s)");
    EXPECT_EQ(deviceDialogs, 0);
    EXPECT_EQ(win->view().statusPanel(1)->text(), "1.98KB");  // 2010 bytes: 1 + 986 / 10
    // The root's relative path is empty.
    EXPECT_EQ(win->windowTitle(), "Talvix  [  ]");

    // Selecting switches the status to the selection; a folder below the root allows copying.
    Select({"HELLO.TXT"});
    win->view().UpdateStatus();
    EXPECT_EQ(win->view().statusPanel(0)->text(), "1 object(s) selected");
    EXPECT_EQ(win->view().statusPanel(1)->text(), "10B");
    EXPECT_FALSE(win->findChild<QAction*>("mnuCopyExec")->isEnabled());
    win->view().tree()->setCurrentIndex(dcim);
    EXPECT_TRUE(win->findChild<QAction*>("mnuCopyExec")->isEnabled());
    EXPECT_EQ(Names(), (QStringList{"SUB", "A.TXT"}));
    EXPECT_TRUE(win->windowTitle().endsWith("  [ \\DCIM ]"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, NoDeviceShowsTheMessageAndLeavesTheTreeEmpty)
{
    StartSim();
    sim->Stop();  // the line is gone
    WriteFile(program / "tv10.ini", "[INIT]\n");
    talvix::ui::MainServices services;
    services.messageBox = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
        messages.push_back({icon, text});
        return QMessageBox::Ok;
    };
    size_t toldBeforeDialog = 0;
    services.deviceDialog = [this, &toldBeforeDialog] {
        ++deviceDialogs;
        toldBeforeDialog = messages.size();
    };
    win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""}, std::move(services));
    ASSERT_TRUE(win->Create());
    win->show();
    ASSERT_TRUE(WaitFor([this] { return deviceDialogs == 1 && win->isEnabled(); }));
    ASSERT_EQ(messages.size(), 1u);  // the dialog changed nothing: not told twice
    EXPECT_TRUE(messages[0].text.startsWith("No SELK device is ready.\n"));
    EXPECT_EQ(toldBeforeDialog, 1u);  // why, before the dialog
    EXPECT_FALSE(win->view().rootNode().isValid());
    EXPECT_TRUE(win->isEnabled());
}

// At start, a stored device that does not answer is told, with the reason,
// in the program's language, before the device dialog comes up.
TEST_F(MainWindowTest, ASilentStoredDeviceIsToldBeforeTheDeviceDialog)
{
    StartSim();
    const std::string reg = registry / "machine.reg";
    std::string text = maintest::OneDeviceRegistry(sim->linkPath());
    // Device 7 is stored as the current one; only device 1 is on the line.
    ReplaceIn(text, "\"CurID\"=dword:00000001", "\"CurID\"=dword:00000007");
    ReplaceIn(text, "\"ID0\"=dword:00000001", "\"ID0\"=dword:00000007");
    WriteFile(reg, text);
    struct Case {
        const char* locale;
        QString text;
    };
    const Case cases[] = {
        {"C", "No SELK device is ready.\nConnect the device, switch it on and choose it under Settings > SELK Device."},
        {"ja_JP.UTF-8",
         QString::fromUtf8("使えるＳＥＬＫ機器がありません。\n機器を接続して電源を入れ、[設定]-[ＳＥＬＫ機器] "
                           "で選んでください。")},
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        WriteFile(program / "tv10.ini", "[INIT]\n");
        messages.clear();
        deviceDialogs = 0;
        std::vector<QString> toldBeforeDialog;
        talvix::ui::MainServices services;
        services.messageBox = [this](QMessageBox::Icon icon, const QString& shown, QMessageBox::StandardButtons) {
            messages.push_back({icon, shown});
            return QMessageBox::Ok;
        };
        services.deviceDialog = [this, &toldBeforeDialog] {
            ++deviceDialogs;
            for (const Message& m : messages)
                toldBeforeDialog.push_back(m.text);
        };
        win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""},
                                         std::move(services));
        ASSERT_TRUE(win->Create());
        win->show();
        ASSERT_TRUE(WaitFor([this] { return deviceDialogs == 1 && win->isEnabled(); })) << c.locale;
        EXPECT_EQ(toldBeforeDialog, std::vector<QString>{c.text}) << c.locale;
        ASSERT_EQ(messages.size(), 1u) << c.locale;
        EXPECT_EQ(messages[0].icon, QMessageBox::Warning) << c.locale;
        win->close();
        win.reset();
    }
    unsetenv("LC_ALL");
}

TEST_F(MainWindowTest, CopiesAFolderToThePcAndOpensIt)
{
    StartSim();
    Open();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    win->view().detailsView()->selectionModel()->clearSelection();
    win->operations().CopyToPc();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(ReadFile(pc / "DCIM/A.TXT"), "aaa");
    EXPECT_EQ(ReadFile(pc / "DCIM/SUB/B.TXT"), "bbbb");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toStdString(), pc.path());
    EXPECT_EQ(win->operations().saveFolder(), pc.path());

    // A second copy of one file asks before it overwrites; No keeps the PC file.
    WriteFile(pc / "A.TXT", "old");
    Select({"A.TXT"});
    ScriptedOverwrite overwrite;
    overwrite.answers = {talvix::OverwriteAsker::No};
    win->session().overwriteAsker = &overwrite;
    win->operations().CopyToPc();
    ASSERT_EQ(overwrite.asked.size(), 1u);
    EXPECT_EQ(overwrite.asked[0], pc / "A.TXT");
    EXPECT_EQ(ReadFile(pc / "A.TXT"), "old");
    overwrite.answers = {talvix::OverwriteAsker::Yes};
    win->operations().CopyToPc();
    EXPECT_EQ(ReadFile(pc / "A.TXT"), "aaa");
    EXPECT_TRUE(messages.empty());

    // The copy folder is saved at close.
    win->close();
    std::string ini = ReadFile(program / "tv10.ini");
    EXPECT_NE(ini.find("SAVEFOLDER=" + pc.path()), std::string::npos) << ini;
}

// More items than a copy once took (256): the folder itself and all of its
// files selected in the list both copy whole and exact.
TEST_F(MainWindowTest, AFolderOf300FilesCopiesWholeAndExact)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d.JPG", i);
        files[name] = std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)) + std::to_string(i);
        WriteFile(card / (std::string("PICS/") + name), files[name]);
    }
    // Every file of `folder` by name, with its contents.
    const auto copied = [](const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path()) : "(not a file)";
        return out;
    };
    StartSim();
    Open();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "PICS"));
    ASSERT_EQ(win->view().sortedList()->rowCount(), 300);

    win->view().detailsView()->selectionModel()->clearSelection();
    win->operations().CopyToPc();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(copied(pc / "PICS"), files);

    TempDir selected;
    pickedFolder = selected.path();
    win->view().SelectAll();
    win->view().UpdateStatus();
    ASSERT_EQ(win->view().statusPanel(0)->text(), "300 object(s) selected");
    win->operations().CopyToPc();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(copied(selected.path()), files);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(MainWindowTest, CopyNewFilesFetchesOnlyWhatThePcFolderLacksAndSaysSo)
{
    StartSim();
    Open();
    QAction* item = win->findChild<QAction*>("mnuCopyNew");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Copy Ne&w Files...");
    // Offered once the card is read: for the shown folder, the whole card at the root.
    EXPECT_TRUE(item->isEnabled());
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    EXPECT_TRUE(item->isEnabled());
    // The folder itself goes under the chosen folder, as a copy puts it.
    WriteFile(pc / "DCIM/A.TXT", "my own");  // differs from the card's: left alone

    item->trigger();
    ASSERT_EQ(messages.size(), 1u);
    const QString first = messages[0].text;
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(first.startsWith("New files copied: 1\nBytes read from the card: 4\nTime: ")) << first.toStdString();
    EXPECT_TRUE(first.contains("Already on the PC: 0\n\nNot copied")) << first.toStdString();
    EXPECT_TRUE(first.contains("M:\\DCIM\\A.TXT\n    -> " + QString::fromStdString(pc / "DCIM/A.TXT")))
        << first.toStdString();
    EXPECT_EQ(ReadFile(pc / "DCIM/A.TXT"), "my own");
    EXPECT_EQ(ReadFile(pc / "DCIM/SUB/B.TXT"), "bbbb");
    EXPECT_FALSE(fs::exists(pc / "SUB"));
    ASSERT_EQ(opened.size(), 1u);

    // Once the PC folder holds the card's files, nothing more is read.
    fs::remove(pc / "DCIM/A.TXT");
    item->trigger();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(ReadFile(pc / "DCIM/A.TXT"), "aaa");
    sim->ClearLog();
    item->trigger();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].icon, QMessageBox::Information);
    EXPECT_TRUE(messages[2].text.startsWith("New files copied: 0\nBytes read from the card: 0\n"))
        << messages[2].text.toStdString();
    EXPECT_TRUE(messages[2].text.endsWith("Already on the PC: 2")) << messages[2].text.toStdString();
    for (const std::string& frame : sim->Frames("pc", "xfer"))
        EXPECT_NE(frame.substr(3, 2), "3F") << "no READ";

    // A PC time off the card's 2-second grid (a copy that kept the time to
    // the second) is still the same file, either way round.
    for (const int shift : {1, -1}) {
        const fs::path a = pc / "DCIM/A.TXT";
        const auto was = fs::last_write_time(a);
        fs::last_write_time(a, was + std::chrono::seconds(shift));
        messages.clear();
        item->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith("New files copied: 0\n")) << shift << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.endsWith("Already on the PC: 2")) << shift << messages[0].text.toStdString();
        fs::last_write_time(a, was);
    }
    messages.clear();

    // At the root: the whole card, its folders as folders.
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    fs::path whole = pc / "WHOLE";
    fs::create_directories(whole);
    pickedFolder = whole.string();
    item->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("New files copied: 4\n")) << messages[0].text.toStdString();
    EXPECT_EQ(ReadFile(whole / "HELLO.TXT"), "hello card");
    EXPECT_EQ(ReadFile(whole / "BIG.JPG"), std::string(2000, 'j'));
    EXPECT_EQ(ReadFile(whole / "DCIM/A.TXT"), "aaa");
    EXPECT_EQ(ReadFile(whole / "DCIM/SUB/B.TXT"), "bbbb");
}

// Copy and Copy New Files put a folder at the same level: after a copy of
// DCIM, Copy New Files of DCIM into the same PC folder finds it all there.
TEST_F(MainWindowTest, CopyNewFilesAfterACopyOfTheSameFolderFindsEverythingThere)
{
    StartSim();
    Open();
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    Select({"DCIM"});
    win->operations().CopyToPc();
    ASSERT_EQ(ReadFile(pc / "DCIM/SUB/B.TXT"), "bbbb");
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    messages.clear();
    win->operations().CopyNewToPc();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("New files copied: 0\n")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith("Already on the PC: 2")) << messages[0].text.toStdString();
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pc.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);  // DCIM alone
}

TEST_F(MainWindowTest, SortsByColumnAndMenu)
{
    WriteFile(card / "C.TXT", std::string(50, 'c'));
    WriteFile(card / "MORE/X.TXT", "x");
    StartSim();
    Open();
    EXPECT_EQ(Names(), (QStringList{"DCIM", "MORE", "BIG.JPG", "C.TXT", "HELLO.TXT"}));
    win->view().ColumnClicked(0);  // same column: descending, folders still first
    EXPECT_EQ(win->view().sortState(), 128);
    EXPECT_EQ(Names(), (QStringList{"MORE", "DCIM", "HELLO.TXT", "C.TXT", "BIG.JPG"}));
    win->view().SortBy(1);  // the menu keeps the direction
    EXPECT_EQ(win->view().sortState(), 129);
    QStringList names = Names();
    EXPECT_EQ(names.mid(2), (QStringList{"BIG.JPG", "C.TXT", "HELLO.TXT"}));  // folders (size 0) stay in front
    win->view().ColumnClicked(1);
    EXPECT_EQ(win->view().sortState(), 1);
    names = Names();
    EXPECT_EQ(names.mid(2), (QStringList{"HELLO.TXT", "C.TXT", "BIG.JPG"}));
    win->view().ColumnClicked(0);
    EXPECT_EQ(win->view().sortState(), 0);
}

TEST_F(MainWindowTest, ViewStylesCycleAndAreSaved)
{
    StartSim();
    Open("ICON=7\n");
    EXPECT_EQ(win->viewStyle(), 7);
    EXPECT_TRUE(win->findChild<QAction*>("mnuLIcon")->isChecked());
    win->findChild<QToolButton*>("tbView")->click();
    EXPECT_EQ(win->viewStyle(), 8);  // one step past the stored value, still large icons
    EXPECT_TRUE(win->findChild<QAction*>("mnuLIcon")->isChecked());
    win->SetViewStyle(3);
    EXPECT_TRUE(win->findChild<QAction*>("mnuDetail")->isChecked());
    EXPECT_TRUE(win->findChild<QAction*>("pmDetail")->isChecked());
    EXPECT_TRUE(win->findChild<QAction*>("mnuVwDetail")->isChecked());
    win->findChild<QToolButton*>("tbView")->click();
    EXPECT_EQ(win->viewStyle(), 0);
    // Large icons run left to right whatever style came before.
    for (const int before : {1, 2, 3, 4}) {
        win->SetViewStyle(before);
        win->SetViewStyle(0);
        EXPECT_EQ(win->view().iconView()->flow(), QListView::LeftToRight) << before;
        EXPECT_TRUE(win->view().iconView()->isWrapping()) << before;
    }
    win->SetViewStyle(2);
    win->close();
    EXPECT_NE(ReadFile(program / "tv10.ini").find("ICON=2"), std::string::npos);
}

// The Settings menu's verify item: stored in tv10.ini; while it is checked
// a copy reads every block twice and a write reads every file back.
TEST_F(MainWindowTest, TheVerifySettingReadsEverythingBackAndIsSaved)
{
    auto reads = [this] {
        int n = 0;
        for (const std::string& frame : sim->Frames("pc", "xfer"))
            n += frame.size() >= 5 && frame.compare(3, 2, "3F") == 0 ? 1 : 0;
        return n;
    };
    StartSim();
    Open("VERIFY=1\nWRITE=1\n");
    QAction* verify = win->findChild<QAction*>("mnuVerify");
    ASSERT_NE(verify, nullptr);
    auto* menu = qobject_cast<QMenu*>(verify->parent());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "mnuSet");
    EXPECT_TRUE(verify->isCheckable());
    EXPECT_TRUE(verify->isChecked());

    // DCIM holds A.TXT and SUB\B.TXT, one block each.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        if (verify->isChecked() != on)
            verify->trigger();
        const TempDir into;
        pickedFolder = into.path();
        win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
        win->view().detailsView()->selectionModel()->clearSelection();
        sim->ClearLog();
        win->operations().CopyToPc();
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_EQ(ReadFile(into / "DCIM/SUB/B.TXT"), "bbbb");
        EXPECT_EQ(reads(), on ? 4 : 2);
    }

    // A drop with the item checked (onto the list, which shows DCIM): the
    // written file is read back.
    verify->trigger();
    WriteFile(drop / "NOTE.TXT", "note");
    win->SetViewStyle(3);
    QTreeView* view = win->view().detailsView();
    view->resize(400, 300);
    QCoreApplication::processEvents();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "NOTE.TXT"))});
    sim->ClearLog();
    ASSERT_TRUE(win->view().dropTarget().DropAt(view->viewport(), QPoint(5, view->viewport()->height() - 3), &data));
    ASSERT_TRUE(WaitFor([this] { return RowNamed("NOTE.TXT") >= 0; }));
    ASSERT_TRUE(WaitFor([this] { return win->isEnabled(); }));
    EXPECT_EQ(ReadFile(card / "DCIM/NOTE.TXT"), "note");
    EXPECT_EQ(reads(), 1);

    verify->trigger();
    win->close();
    EXPECT_NE(ReadFile(program / "tv10.ini").find("VERIFY=0"), std::string::npos);
}

TEST_F(MainWindowTest, DropWritesFilesIntoTheFolderUnderThePointer)
{
    StartSim();
    Open("WRITE=1\n");
    WriteFile(drop / "My Photo.jpeg", std::string(300, 'p'));
    WriteFile(drop / "NOTE.TXT", "note");
    win->SetViewStyle(3);
    QTreeView* view = win->view().detailsView();
    view->resize(400, 300);
    QCoreApplication::processEvents();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "My Photo.jpeg")),
                  QUrl::fromLocalFile(QString::fromStdString(drop / "NOTE.TXT"))});

    // Onto the folder item DCIM: into that folder; the list keeps showing the root.
    const QRect dcimRect = view->visualRect(win->view().sortedList()->index(RowNamed("DCIM"), 0));
    ASSERT_TRUE(win->view().dropTarget().DropAt(view->viewport(), dcimRect.center(), &data));
    ASSERT_TRUE(WaitFor([this] { return fs::exists(card / "DCIM/NOTE.TXT"); }));
    ASSERT_TRUE(WaitFor([this] { return win->isEnabled(); }));
    EXPECT_EQ(ReadFile(card / "DCIM/NOTE.TXT"), "note");
    EXPECT_EQ(ReadFile(card / "DCIM/MYPHOT~1.JPG"), std::string(300, 'p'));
    EXPECT_EQ(RowNamed("NOTE.TXT"), -1);

    // Onto free space: into the folder the list shows, which then shows the files.
    ASSERT_TRUE(win->view().dropTarget().DropAt(view->viewport(), QPoint(5, view->viewport()->height() - 3), &data));
    ASSERT_TRUE(WaitFor([this] { return RowNamed("NOTE.TXT") >= 0; }));
    EXPECT_GE(RowNamed("MYPHOT~1.JPG"), 0);
    EXPECT_EQ(ReadFile(card / "NOTE.TXT"), "note");
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(MainWindowTest, DropIsRefusedWithoutWriteMode)
{
    StartSim();
    Open();
    WriteFile(drop / "NOTE.TXT", "note");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "NOTE.TXT"))});
    EXPECT_FALSE(win->view().dropTarget().DropAt(win->view().detailsView()->viewport(), QPoint(2, 2), &data));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(card / "NOTE.TXT"));
}

TEST_F(MainWindowTest, RenameChecksNamesAndRenamesOnTheCard)
{
    StartSim();
    Open("WRITE=1\n");
    // Refused names keep the old one.
    struct Case {
        const char* typed;
        const char* message;
    } refused[] = {
        {"ABCDEFGHI", "A card name has up to 8"},
        {"A.B.C", "A card name has up to 8"},
        {"A-B", "A card name has up to 8"},
        {"ABCDEFGHIJKLM", "A card name must be 1 to 12"},
        {"", "A card name must be 1 to 12"},
        {"big.jpg", "An item with this name already exists"},
        {"hello.txt", "An item with this name already exists"},
    };
    for (const Case& c : refused) {
        messages.clear();
        win->operations().editing().ListEdited(win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0),
                                               QString::fromLatin1(c.typed));
        ASSERT_EQ(messages.size(), 1u) << c.typed;
        EXPECT_TRUE(messages[0].text.startsWith(c.message)) << c.typed << ": " << messages[0].text.toStdString();
        EXPECT_GE(RowNamed("HELLO.TXT"), 0) << c.typed;
        EXPECT_TRUE(fs::exists(card / "HELLO.TXT"));
    }
    messages.clear();
    win->operations().editing().ListEdited(win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0), "abc.txt");
    EXPECT_TRUE(messages.empty());
    EXPECT_GE(RowNamed("ABC.TXT"), 0);
    EXPECT_EQ(ReadFile(card / "ABC.TXT"), "hello card");
    EXPECT_FALSE(fs::exists(card / "HELLO.TXT"));

    // A folder renamed in the list renames its tree node and the paths below it.
    win->operations().editing().ListEdited(win->view().sortedList()->index(RowNamed("DCIM"), 0), "photos");
    const QModelIndex photos = Child(win->view().rootNode(), "PHOTOS");
    ASSERT_TRUE(photos.isValid());
    EXPECT_TRUE(fs::exists(card / "PHOTOS/SUB/B.TXT"));
    win->view().tree()->setCurrentIndex(Child(photos, "SUB"));
    EXPECT_EQ(Names(), QStringList{"B.TXT"});

    // In the tree.
    win->operations().editing().TreeEdited(Child(photos, "SUB"), "inner");
    EXPECT_TRUE(Child(photos, "INNER").isValid());
    EXPECT_TRUE(fs::exists(card / "PHOTOS/INNER/B.TXT"));
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    win->view().tree()->setCurrentIndex(Child(Child(win->view().rootNode(), "PHOTOS"), "INNER"));
    EXPECT_EQ(Names(), QStringList{"B.TXT"});
    EXPECT_TRUE(messages.empty());
}

// Two card names that become one PC name (bytes 0x80 and 0xA0 show as the
// same replacement character) are both copied, and the user is told under
// which name the second one went.
TEST_F(MainWindowTest, ACopyTellsWhichEntriesWentUnderAnotherName)
{
    WriteFile(registry / "raw.txt", "\\DCIM\t80582E4A5047\t0x20\t7\n\\DCIM\tA0582E4A5047\t0x20\t9\n");
    StartSim(",raw=" + (registry / "raw.txt"));
    Open();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    win->view().detailsView()->selectionModel()->clearSelection();
    win->operations().CopyToPc();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Copied under another name")) << messages[0].text.toStdString();
    const std::string second = pc / "DCIM/\xEF\xBF\xBDX (2).JPG";
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(second))) << messages[0].text.toStdString();
    EXPECT_EQ(ReadFile(pc / "DCIM/\xEF\xBF\xBDX.JPG").size(), 7u);
    EXPECT_EQ(ReadFile(second).size(), 9u);
    EXPECT_EQ(ReadFile(pc / "DCIM/A.TXT"), "aaa");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainWindowTest, AnEntryWhoseNameHoldsABackslashIsNeverRenamed)
{
    // A damaged card lists "DCIM\A.TXT" in its root beside the real folder DCIM
    // holding A.TXT; renaming that entry would move the real file instead.
    WriteFile(registry / "raw.txt", "\\\t4443494D5C412E545854\t0x20\t5\n");
    StartSim(",raw=" + (registry / "raw.txt"));
    Open("WRITE=1\n");
    const int row = RowNamed("DCIM\\A.TXT");
    ASSERT_GE(row, 0);
    messages.clear();
    win->operations().editing().ListEdited(win->view().sortedList()->index(row, 0), "moved.txt");
    EXPECT_GE(RowNamed("DCIM\\A.TXT"), 0);
    EXPECT_LT(RowNamed("MOVED.TXT"), 0);
    EXPECT_EQ(ReadFile(card / "DCIM/A.TXT"), "aaa");
    EXPECT_FALSE(fs::exists(card / "MOVED.TXT"));
}

// The popups: a selected entry's (delete, rename) in write mode, else the
// list's, whose folder item shows only in write mode; the tree's in write
// mode, where the card's root can be neither deleted nor renamed.
TEST_F(MainWindowTest, ContextMenusFollowTheWriteModeAndWhatWasClicked)
{
    struct Case {
        const char* ini;
        bool write;
    };
    for (const Case& c : {Case{"", false}, Case{"WRITE=1\n", true}}) {
        SCOPED_TRACE(c.ini);
        StartSim();
        Open(c.ini);
        win->SetViewStyle(3);
        QTreeView* view = win->view().detailsView();
        view->resize(400, 300);
        QCoreApplication::processEvents();
        auto* entryMenu = win->findChild<QMenu*>("pmFile");
        auto* listMenu = win->findChild<QMenu*>("pmLV");
        auto* treeMenu = win->findChild<QMenu*>("pmTV");
        ASSERT_TRUE(entryMenu && listMenu && treeMenu);
        const auto closeAll = [&] {
            for (QMenu* m : {entryMenu, listMenu, treeMenu})
                m->hide();
        };

        Select({"HELLO.TXT"});
        const QRect hello = view->visualRect(win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0));
        emit view->customContextMenuRequested(hello.center());
        EXPECT_EQ(entryMenu->isVisible(), c.write);
        EXPECT_EQ(listMenu->isVisible(), !c.write);
        closeAll();

        emit view->customContextMenuRequested(QPoint(5, view->viewport()->height() - 3));
        EXPECT_FALSE(entryMenu->isVisible());
        EXPECT_TRUE(listMenu->isVisible());
        EXPECT_EQ(win->findChild<QAction*>("pmMakeDir")->isVisible(), c.write);
        EXPECT_EQ(win->findChild<QAction*>("N9")->isVisible(), c.write);
        closeAll();

        QTreeView* tree = win->view().tree();
        const QModelIndex dcim = Child(win->view().rootNode(), "DCIM");
        emit tree->customContextMenuRequested(tree->visualRect(win->view().rootNode()).center());
        EXPECT_EQ(treeMenu->isVisible(), c.write);
        if (c.write) {
            EXPECT_FALSE(win->findChild<QAction*>("pmDelTV")->isEnabled());
            EXPECT_FALSE(win->findChild<QAction*>("pmRenTV")->isEnabled());
        }
        closeAll();
        emit tree->customContextMenuRequested(tree->visualRect(dcim).center());
        EXPECT_EQ(tree->currentIndex(), dcim);
        EXPECT_EQ(treeMenu->isVisible(), c.write);
        if (c.write) {
            EXPECT_TRUE(win->findChild<QAction*>("pmDelTV")->isEnabled());
            EXPECT_TRUE(win->findChild<QAction*>("pmRenTV")->isEnabled());
        }
        closeAll();
        EXPECT_TRUE(messages.empty());
        win->close();
        win.reset();
        sim.reset();
    }
}

TEST_F(MainWindowTest, DeleteAndNewFolder)
{
    StartSim();
    Open("WRITE=1\n");
    // New folder under the name typed.
    win->operations().editing().NewFolder();
    ASSERT_GE(RowNamed("FOLDER"), 0);
    TypeIntoEditor("new1");
    ASSERT_TRUE(WaitFor([this] { return fs::is_directory(card / "NEW1"); }));
    EXPECT_TRUE(Child(win->view().rootNode(), "NEW1").isValid());
    EXPECT_GE(RowNamed("NEW1"), 0);

    // A refused name removes the new item after a moment; nothing is made.
    win->operations().editing().NewFolder();
    TypeIntoEditor("a b");
    ASSERT_TRUE(WaitFor([this] { return !messages.empty(); }));
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(WaitFor([this] { return RowNamed("A B") < 0 && RowNamed("FOLDER") < 0; }, 3000))
        << Names().join(",").toStdString();
    EXPECT_EQ(messages.size(), 1u);
    messages.clear();

    // A new folder whose name is left as it is gets that name.
    win->operations().editing().NewFolder();
    TypeIntoEditor("");
    ASSERT_TRUE(WaitFor([this] { return fs::is_directory(card / "FOLDER"); }));
    EXPECT_TRUE(Child(win->view().rootNode(), "FOLDER").isValid());
    EXPECT_TRUE(messages.empty());

    // Delete two files from the list: the question names the count.
    Select({"HELLO.TXT", "BIG.JPG"});
    answers = {QMessageBox::Yes};
    win->operations().DeleteFromList();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("2")) << messages[0].text.toStdString();
    ASSERT_TRUE(WaitFor([this] { return RowNamed("HELLO.TXT") < 0 && RowNamed("BIG.JPG") < 0; }));
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    EXPECT_FALSE(fs::exists(card / "HELLO.TXT"));
    EXPECT_FALSE(fs::exists(card / "BIG.JPG"));

    // Delete a folder from the tree with everything in it; No first keeps it.
    messages.clear();
    DeleteTreeFolder("DCIM", {QMessageBox::No});
    EXPECT_TRUE(fs::exists(card / "DCIM"));
    DeleteTreeFolder("DCIM");
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    ASSERT_TRUE(WaitFor([this] { return !Child(win->view().rootNode(), "DCIM").isValid(); }));
    EXPECT_FALSE(fs::exists(card / "DCIM"));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].text.startsWith("Delete 'DCIM'"));
}

TEST_F(MainWindowTest, ANewFolderWhoseEditIsLeftWithEscapeKeepsTheShownName)
{
    StartSim();
    Open("WRITE=1\n");
    win->operations().editing().NewFolder();
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : win->view().iconView()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->setText("other");
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([this] { return fs::is_directory(card / "FOLDER"); }));
    EXPECT_FALSE(fs::exists(card / "OTHER"));
    EXPECT_TRUE(Child(win->view().rootNode(), "FOLDER").isValid());
    EXPECT_GE(RowNamed("FOLDER"), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, EnterOpensAListFolderAndReturnOpensOrClosesATreeNode)
{
    StartSim();
    Open();
    win->SetViewStyle(3);
    Select({"DCIM"});
    QTest::keyClick(win->view().detailsView(), Qt::Key_Enter);
    EXPECT_EQ(win->view().tree()->currentIndex(), Child(win->view().rootNode(), "DCIM"));
    EXPECT_EQ(Names(), (QStringList{"SUB", "A.TXT"}));

    const QModelIndex dcim = win->view().tree()->currentIndex();
    const bool expanded = win->view().tree()->isExpanded(dcim);
    QTest::keyClick(win->view().tree(), Qt::Key_Return);
    EXPECT_NE(win->view().tree()->isExpanded(dcim), expanded);
    QTest::keyClick(win->view().tree(), Qt::Key_Return);
    EXPECT_EQ(win->view().tree()->isExpanded(dcim), expanded);
}

// One delete at a time: a second one asked for while the first runs on a
// slow device is refused without a question; the first ends whole.
TEST_F(MainWindowTest, ADeleteAskedForWhileAnotherRunsIsRefused)
{
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x41,arg=300"});
    Open("WRITE=1\n");
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    Select({"HELLO.TXT"});
    bool tried = false;
    QTimer meanwhile;
    meanwhile.setInterval(20);
    QObject::connect(&meanwhile, &QTimer::timeout, [&] {
        if (tried || !win->session().thread.Running())
            return;
        tried = true;
        Select({"BIG.JPG"});
        win->operations().DeleteFromList();
    });
    meanwhile.start();
    win->operations().DeleteFromList();
    meanwhile.stop();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(fs::exists(card / "HELLO.TXT"));
    EXPECT_TRUE(fs::exists(card / "BIG.JPG"));
    EXPECT_EQ(Names(), (QStringList{"DCIM", "BIG.JPG"}));
    EXPECT_EQ(messages.size(), 1u);  // the first question alone, no error
}

TEST_F(MainWindowTest, ErrorMessages)
{
    StartSim();
    Open();
    struct Case {
        uint32_t code;
        const char* start;
        QMessageBox::Icon icon;
    } cases[] = {
        {0x1301, "Communication with the device failed.", QMessageBox::Warning},
        {0x103, "There is not enough free space", QMessageBox::Warning},
        {8, "The memory card offers no transfer block size.", QMessageBox::Critical},
        {255, "The operation was stopped.", QMessageBox::Information},
        {6, "There is no memory card", QMessageBox::Critical},
        {0x0B, "The change was made on the card but could not be shown here.", QMessageBox::Warning},
        {0x0C, "The operation could not be started.", QMessageBox::Critical},
        {0x0D, "The memory card is write-protected (locked).", QMessageBox::Warning},
        {0x0E, "This card folder holds more items than a listing reads", QMessageBox::Warning},
        {0x0F, "The file on the card is not as it was written.", QMessageBox::Critical},
        {0x09, "A file on the PC could not be written or read:", QMessageBox::Warning},
        {0x0A, "A folder could not be made on the PC:", QMessageBox::Warning},
        {0x42, "The operation failed. [0042]", QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        messages.clear();
        win->ShowError(c.code, QString());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(c.start)) << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].icon, c.icon) << c.code;
    }
    messages.clear();
    win->ShowError(0x1301, QString());
    EXPECT_TRUE(messages[0].text.endsWith(" [13]"));

    // The path and the system's reason the card operation kept.
    win->session().Fail(talvix::ST_PCFILE, "/media/full/P1.JPG", ENOSPC);
    messages.clear();
    win->ShowError(0x09, QString());
    EXPECT_EQ(messages[0].text, "A file on the PC could not be written or read:\n/media/full/P1.JPG\n" +
                                    QString::fromLocal8Bit(std::strerror(ENOSPC)));
    win->session().Fail(talvix::ST_FOLDERLIMIT, "\\DCIM\\100");
    messages.clear();
    win->ShowError(0x0E, QString());
    EXPECT_TRUE(messages[0].text.endsWith(":\nM:\\DCIM\\100")) << messages[0].text.toStdString();
}

// A device that an earlier program left in file-transfer mode at the
// transfer rate ignores device-control frames; the window brings it back
// instead of asking for a device.
TEST_F(MainWindowTest, ADeviceLeftInFileTransferModeIsBroughtBack)
{
    StartSim();
    {
        struct One : talvix::DeviceSelection {
            int CurrentDeviceID() const override { return 1; }
            int DeviceCount() const override { return 1; }
            int TransferRate() const override { return 115200; }
        } one;
        talvix::CSelkIO selk;
        ASSERT_TRUE(selk.OpenPath(sim->linkPath()));
        ASSERT_TRUE(selk.Setup());
        talvix::FileOpe ope(selk, one);
        ASSERT_TRUE(ope.EnterTransferMode());
        ASSERT_TRUE(ope.SetTransferRate(115200));
        selk.Close();  // gone without END, as a killed program would be
    }
    Open();
    EXPECT_EQ(deviceDialogs, 0);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(Names(), (QStringList{"DCIM", "BIG.JPG", "HELLO.TXT"}));
}

// After another device or port is chosen in the device dialog, the window
// shows that device's card, and a copy takes the file from the card shown.
TEST_F(MainWindowTest, ChoosingAnotherDeviceOrPortReadsItsCard)
{
    // COM 1: device 1 with the first card and device 2 with the second;
    // COM 2: device 1 with the third.
    TempDir second, third;
    StartTwoDevices(second);
    WriteFile(third / "DOCS/LIST.TXT", "third card");
    WriteFile(third / "THREE.TXT", "3");
    selksim::SelkSimProcess other({"--device", "id=1,card=" + third.path()});
    ASSERT_TRUE(other.Start()) << other.startError();
    const std::string reg = registry / "machine.reg";
    setenv("MARLO_REGISTRY", reg.c_str(), 1);

    struct Case {
        const char* what;
        std::function<void(talvix::ui::TfrmSelkDev&)> choose;
        QString shown;
        std::string copied;
    };
    const Case cases[] = {
        {"another device", [](talvix::ui::TfrmSelkDev& dialog) { dialog.ClickRow(3); }, "TWO.TXT", "second card"},
        {"another port",
         [](talvix::ui::TfrmSelkDev& dialog) {
             auto* com = dialog.findChild<QComboBox*>("cbCom");
             com->setCurrentIndex(2);
             emit com->activated(2);
         },
         "THREE.TXT", "third card"},
    };
    for (const Case& c : cases) {
        std::string text = maintest::OneDeviceRegistry(sim->linkPath());
        ReplaceIn(text, "\"DEVICES\"=dword:00000001", "\"DEVICES\"=dword:00000002\n\"ID1\"=dword:00000002");
        ReplaceIn(text, "\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]",
                  "\n\"COM2\"=\"" + other.linkPath() + "\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]");
        WriteFile(reg, text);
        fs::remove(pc / "LIST.TXT");
        realDeviceDialog = true;
        Open();
        ASSERT_EQ(Names(), (QStringList{"DCIM", "DOCS", "BIG.JPG", "HELLO.TXT"})) << c.what;

        auto* dialog = win->findChild<talvix::ui::TfrmSelkDev*>("frmSelkDev");
        ASSERT_NE(dialog, nullptr);
        QTimer pick;
        pick.setInterval(10);
        QObject::connect(&pick, &QTimer::timeout, [&] {
            if (dialog->isVisible() && dialog->isEnabled() && !dialog->Busy()) {
                pick.stop();
                c.choose(*dialog);
                dialog->accept();
            }
        });
        pick.start();
        win->DeviceSettings();
        EXPECT_FALSE(dialog->isVisible()) << c.what;
        EXPECT_TRUE(Names().contains(c.shown)) << c.what << ": " << Names().join(' ').toStdString();
        EXPECT_FALSE(Names().contains("HELLO.TXT")) << c.what;

        win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DOCS"));
        Select({"LIST.TXT"});
        win->operations().CopyToPc();
        EXPECT_EQ(ReadFile(pc / "LIST.TXT"), c.copied) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what << ": " << messages.front().text.toStdString();
        win->close();
        win.reset();
    }
}

// The stored current device changed behind the window's back (another
// program chose another device): a copy does not take the other card's file
// for the one shown; the view is read again instead.
TEST_F(MainWindowTest, ACopyAfterTheStoredDeviceChangedReadsTheCardFirst)
{
    TempDir second;
    StartTwoDevices(second);
    const std::string reg = registry / "machine.reg";
    std::string text = maintest::OneDeviceRegistry(sim->linkPath());
    ReplaceIn(text, "\"DEVICES\"=dword:00000001", "\"DEVICES\"=dword:00000002\n\"ID1\"=dword:00000002");
    WriteFile(reg, text);
    setenv("MARLO_REGISTRY", reg.c_str(), 1);
    Open();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DOCS"));
    Select({"LIST.TXT"});

    ReplaceIn(text, "\"CurID\"=dword:00000001", "\"CurID\"=dword:00000002");
    WriteFile(reg, text);
    win->operations().CopyToPc();
    EXPECT_FALSE(fs::exists(pc / "LIST.TXT")) << ReadFile(pc / "LIST.TXT");
    ASSERT_TRUE(WaitFor([this] { return Names().contains("TWO.TXT"); })) << Names().join(' ').toStdString();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// The transfer rate chosen in the device dialog is the one the window's
// card work runs at.
TEST_F(MainWindowTest, TheCardIsReadAtTheStoredTransferRate)
{
    StartSim();
    const std::string reg = registry / "machine.reg";
    std::string text = maintest::OneDeviceRegistry(sim->linkPath());
    ReplaceIn(text, "0001c200", "00002580");  // 9600
    WriteFile(reg, text);
    Open();
    const std::vector<std::string> rates = sim->Frames("pc", "xfer");
    const auto setRate =
        std::find_if(rates.begin(), rates.end(), [](const std::string& f) { return f.rfind("16 13 ", 0) == 0; });
    ASSERT_NE(setRate, rates.end());
    EXPECT_EQ(setRate->substr(0, 23), "16 13 04 00 80 25 00 00");
}

// A folder with more entries than the listing's guard reads (lowered here):
// what was read is shown, and the user is told which folder is incomplete.
TEST_F(MainWindowTest, AFolderOverTheListingLimitIsShownAndNamed)
{
    for (int i = 0; i < 40; ++i)
        WriteFile(card / ("MANY/F" + std::to_string(i) + ".TXT"), "x");
    StartSim();
    Open();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();  // read whole under the real guard

    win->operations().listingLimits.folderSteps = 20;
    win->operations().RefreshCard();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("This card folder holds more items than a listing reads"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.endsWith(":\nM:\\MANY")) << messages[0].text.toStdString();
    EXPECT_TRUE(Child(win->view().rootNode(), "MANY").isValid());
    EXPECT_TRUE(Child(win->view().rootNode(), "DCIM").isValid());
    EXPECT_EQ(Names(), (QStringList{"DCIM", "MANY", "BIG.JPG", "HELLO.TXT"}));
}

TEST_F(MainWindowTest, LocalDeviceProblemsAreNamed)
{
    StartSim();
    const std::string reg = registry / "machine.reg";
    const std::string notTty = registry / "not-a-tty";
    WriteFile(notTty, "x");
    struct Case {
        const char* what;
        std::string registryText;  // "-": no registry file
        std::vector<QString> parts;
    };
    const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports]\n\"COM1\"=\"";
    const std::string tail = "\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"COM\"=dword:00000001\n"
                             "\"CurID\"=dword:00000001\n\"DEVICES\"=dword:00000001\n\"ID0\"=dword:00000001\n";
    const Case cases[] = {
        {"no registry", "-", {"The device settings file does not exist:", QString::fromStdString(reg)}},
        {"damaged registry",
         "\x7f"
         "ELF garbage\n",
         {"The device settings file is damaged", QString::fromStdString(reg)}},
        {"not a tty", head + notTty + tail, {"This is not a serial port.", QString::fromStdString(notTty)}},
        {"no such port", head + registry / "gone" + tail, {"The serial port does not exist.", "gone"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(reg);
        if (c.registryText != "-")
            WriteFile(reg, c.registryText);
        WriteFile(program / "tv10.ini", "[INIT]\n");
        messages.clear();
        talvix::ui::MainServices services;
        services.messageBox = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
            messages.push_back({icon, text});
            return QMessageBox::Ok;
        };
        services.deviceDialog = [] {};
        win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""},
                                         std::move(services));
        ASSERT_TRUE(win->Create());
        win->show();
        ASSERT_TRUE(WaitFor([this] { return !messages.empty(); })) << c.what;
        const QString& text = messages[0].text;
        EXPECT_TRUE(text.startsWith("No SELK device is ready.\n")) << c.what;
        for (const QString& part : c.parts)
            EXPECT_TRUE(text.contains(part)) << c.what << ": " << text.toStdString();
        if (c.registryText != "-") {
            EXPECT_FALSE(text.contains("Connect the device")) << c.what << ": " << text.toStdString();
        }
        win->close();
        win.reset();
    }
}

TEST_F(MainWindowTest, DebugModeSkipsTheReadAndLoadsTheDummyCard)
{
    WriteFile(program / "MMC/DUMMY.TXT", "dummy");
    WriteFile(program / "tv10.ini", "[INIT]\nDEBUG=1\n");
    talvix::ui::MainServices services;
    services.messageBox = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
        messages.push_back({icon, text});
        return QMessageBox::Ok;
    };
    services.deviceDialog = [this] { ++deviceDialogs; };
    win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""}, std::move(services));
    ASSERT_TRUE(win->Create());
    win->show();
    ASSERT_TRUE(WaitFor([this] { return win->isEnabled(); }));
    EXPECT_FALSE(win->view().rootNode().isValid());
    EXPECT_TRUE(win->findChild<QMenu*>("mnuDebug")->menuAction()->isVisible());
    win->findChild<QAction*>("mnuSELKMon")->trigger();
    QWidget* monitor = win->findChild<QWidget*>("frmMonitor");
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    monitor->close();
    win->LoadDummyFiles();
    ASSERT_TRUE(win->view().rootNode().isValid());
    EXPECT_EQ(win->view().rootNode().data().toString(), "CARD");
    EXPECT_EQ(Names(), QStringList{"DUMMY.TXT"});
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, SecondInstanceIsRefusedByTheLock)
{
    WriteFile(program / "tv10.ini", "[INIT]\nDEBUG=1\n");
    TfrmMain first(talvix::ui::MainOptions{program.path(), program.path(), ""});
    ASSERT_TRUE(first.Create());
    TfrmMain second(talvix::ui::MainOptions{program.path(), program.path(), ""});
    EXPECT_FALSE(second.Create());
    EXPECT_TRUE(fs::exists(program / "tv10.key"));
}

TEST_F(MainWindowTest, TheProgramEndsQuietlyWhenAnotherCopyRuns)
{
    // The program keeps its files beside itself when its folder is writable.
    const std::string bin = SUITE_BIN_DIR;
    if (access(bin.c_str(), W_OK) != 0)
        GTEST_SKIP() << "program folder not writable";
    TfrmMain holder(talvix::ui::MainOptions{bin, bin, ""});
    ASSERT_TRUE(holder.Create());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl((bin + "/talvix").c_str(), "talvix", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000)) << "second copy kept running";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MainWindowTest, AboutBoxAndHelp)
{
    talvix::MLang lang;
    lang.SetLanguage(talvix::MLang::kEnglish);
    lang.LoadCaptionTable(program / "tv10.cpt");
    talvix::ui::TfrmAbout about(lang, QIcon());
    EXPECT_EQ(about.windowTitle(), "About Talvix");
    EXPECT_EQ(about.findChild<QLabel*>("lblVernum")->text(), "1.0.0.0");
    about.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(about.findChild<QLabel*>("lblName"), &press);
    EXPECT_FALSE(about.isVisible());

    talvix::ui::HelpWindow help;
    ASSERT_TRUE(help.LoadFile(program / "tv10e.hlp"));
    ASSERT_GT(help.index()->count(), 0);
    const QString first = help.index()->item(0)->text();
    help.ShowKeyword(first.left(2));
    EXPECT_GT(help.index()->count(), 0);
    EXPECT_FALSE(help.browser()->toPlainText().isEmpty());
    help.ShowKeyword("zzzz-no-such-keyword");
    EXPECT_EQ(help.index()->count(), 0);
}

}  // namespace

namespace {

// Every component the form list names for the main window and the About box
// exists under its name, with the class the caption table knows it by.
TEST_F(MainWindowTest, FormsHoldTheListedComponents)
{
    WriteFile(program / "tv10.ini", "[INIT]\nDEBUG=1\n");
    TfrmMain form(talvix::ui::MainOptions{program.path(), program.path(), ""});
    ASSERT_TRUE(form.Create());
    talvix::MLang lang;
    talvix::ui::TfrmAbout about(lang, QIcon());
    std::ifstream list(std::string(SUITE_SOURCE_DIR) + "/talvix/data/forms.txt");
    ASSERT_TRUE(list.good());
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string formName, name, className;
        if (!(fields >> formName >> name >> className) || formName[0] == '#')
            continue;
        QObject* owner = formName == "frmMain"    ? static_cast<QObject*>(&form)
                         : formName == "frmAbout" ? static_cast<QObject*>(&about)
                                                  : nullptr;
        if (owner == nullptr)
            continue;
        QObject* object = owner->findChild<QObject*>(QString::fromStdString(name));
        ASSERT_NE(object, nullptr) << formName << "." << name;
        EXPECT_EQ(talvix::ui::TableClassName(object), className) << formName << "." << name;
        ++checked;
    }
    EXPECT_GT(checked, 70);
}

}  // namespace

namespace {

// Reports each showing of a window to `onShow`.
class ShowWatcher : public QObject {
public:
    std::function<void()> onShow;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && onShow)
            onShow();
        return false;
    }
};

// Sets a short double-click interval (a slow second click comes sooner) and
// puts the old one back.
class ShortDoubleClick {
public:
    ShortDoubleClick() : old_(QGuiApplication::styleHints()->mouseDoubleClickInterval())
    {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
    }
    ~ShortDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(old_); }

private:
    int old_;
};

// One click on a tree node that was not selected only selects it: a key
// typed afterwards renames nothing. A slow second click on the selected node
// opens its editor, as in the list.
TEST_F(MainWindowTest, OneClickOnATreeNodeThenAKeyLeavesTheCardUnchanged)
{
    ShortDoubleClick shortClicks;
    StartSim();
    Open("WRITE=1\n");
    QTreeView* tree = win->view().tree();
    tree->setFocus();
    const QModelIndex dcim = Child(win->view().rootNode(), "DCIM");
    ASSERT_TRUE(dcim.isValid());
    ClickOn(tree, dcim);
    EXPECT_EQ(tree->currentIndex(), dcim);
    // Longer than the edit delay of a click on a selected node.
    WaitFor([&] { return OpenEditor(tree) != nullptr; }, 1500);
    QWidget* typedInto = OpenEditor(tree) != nullptr ? static_cast<QWidget*>(OpenEditor(tree)) : tree;
    QTest::keyClicks(typedInto, "x");
    QTest::keyClick(typedInto, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenEditor(tree), nullptr);
    EXPECT_TRUE(Child(win->view().rootNode(), "DCIM").isValid());
    EXPECT_FALSE(Child(win->view().rootNode(), "X").isValid());
    EXPECT_TRUE(fs::is_directory(card / "DCIM"));
    EXPECT_FALSE(fs::exists(card / "X"));

    // The node is selected now: a second click opens the editor.
    ClickOn(tree, Child(win->view().rootNode(), "DCIM"));
    ASSERT_TRUE(WaitFor([&] { return OpenEditor(tree) != nullptr; }));
    QTest::keyClick(OpenEditor(tree), Qt::Key_Escape);
    EXPECT_TRUE(fs::is_directory(card / "DCIM"));
    EXPECT_TRUE(messages.empty());
}

// On a locked card no editing path opens: F2, a slow click on a selected
// item, the popups' rename, new folder and delete; a rename that reaches
// the card anyway is told as the card being locked. On an unlocked card the
// same paths open the editor.
TEST_F(MainWindowTest, ALockedCardOpensNoEditingPath)
{
    ShortDoubleClick shortClicks;
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        StartSim(locked ? ",status=00050002" : "");
        Open("WRITE=1\n");
        win->SetViewStyle(3);
        QTreeView* tree = win->view().tree();
        QTreeView* list = win->view().detailsView();
        list->resize(400, 300);
        QCoreApplication::processEvents();
        const auto dcim = [this] { return Child(win->view().rootNode(), "DCIM"); };
        // HELLO.TXT in the root's list, the root shown.
        const auto hello = [this] {
            win->view().tree()->setCurrentIndex(win->view().rootNode());
            return win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0);
        };
        struct Path {
            const char* name;
            QAbstractItemView* view;
            std::function<void()> open;
        };
        const Path paths[] = {
            {"tree F2", tree,
             [&] {
                 tree->setCurrentIndex(dcim());
                 tree->setFocus();
                 QTest::keyClick(tree, Qt::Key_F2);
             }},
            {"list F2", list,
             [&] {
                 list->setCurrentIndex(hello());
                 list->setFocus();
                 QTest::keyClick(list, Qt::Key_F2);
             }},
            {"tree click on the selected node", tree,
             [&] {
                 tree->setCurrentIndex(dcim());
                 ClickOn(tree, dcim());
             }},
            {"list click on the selected item", list,
             [&] {
                 list->setCurrentIndex(hello());
                 Select({"HELLO.TXT"});
                 ClickOn(list, hello());
             }},
            {"tree popup rename", tree,
             [&] {
                 tree->setCurrentIndex(dcim());
                 win->findChild<QAction*>("pmRenTV")->trigger();
             }},
            {"list popup rename", list,
             [&] {
                 win->view().SetClicked(hello());
                 win->findChild<QAction*>("pmRename")->trigger();
             }},
        };
        for (const Path& p : paths) {
            SCOPED_TRACE(p.name);
            p.open();
            if (locked) {
                WaitFor([&] { return OpenEditor(p.view) != nullptr; }, 600);
                EXPECT_EQ(OpenEditor(p.view), nullptr);
            } else {
                ASSERT_TRUE(WaitFor([&] { return OpenEditor(p.view) != nullptr; }));
            }
            if (QLineEdit* editor = OpenEditor(p.view))
                QTest::keyClick(editor, Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        if (locked) {
            // Nothing else changes the card either, and nothing is asked.
            const int rows = win->view().sortedList()->rowCount();
            win->operations().editing().NewFolder();
            EXPECT_EQ(win->view().sortedList()->rowCount(), rows);
            Select({"HELLO.TXT"});
            win->operations().DeleteFromList();
            tree->setCurrentIndex(dcim());
            win->operations().DeleteFromTree();
            EXPECT_TRUE(messages.empty());
            emit tree->customContextMenuRequested(tree->visualRect(dcim()).center());
            EXPECT_FALSE(win->findChild<QMenu*>("pmTV")->isVisible());

            // A rename given straight to the card is refused as locked.
            tree->setCurrentIndex(win->view().rootNode());
            win->operations().editing().ListEdited(hello(), "other.txt");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].text.startsWith("The memory card is write-protected (locked)."))
                << messages[0].text.toStdString();
            EXPECT_TRUE(fs::exists(card / "HELLO.TXT"));
            EXPECT_FALSE(fs::exists(card / "OTHER.TXT"));
            EXPECT_TRUE(fs::exists(card / "DCIM/A.TXT"));
        } else {
            EXPECT_TRUE(messages.empty());
        }
        win->close();
        win.reset();
        sim.reset();
        messages.clear();
    }
}

// The copy to the PC is offered only when it has something to copy: the
// folder shown below the root (button and menu), or a selection at the
// root (the button). Copy New Files is offered wherever the card is read.
TEST_F(MainWindowTest, CopyIsOfferedOnlyWithSomethingToCopy)
{
    StartSim();
    Open();
    struct Case {
        const char* what;
        std::function<void()> step;
        bool button, menu;
    };
    const Case cases[] = {
        {"root, nothing selected", [] {}, false, false},
        {"root, a file selected", [&] { Select({"HELLO.TXT"}); }, true, false},
        {"root, selection cleared", [&] { win->view().detailsView()->selectionModel()->clearSelection(); }, false,
         false},
        {"a folder", [&] { win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM")); }, true, true},
        {"a folder, selection cleared",
         [&] {
             Select({"A.TXT"});
             win->view().detailsView()->selectionModel()->clearSelection();
         },
         true, true},
        {"back at the root", [&] { win->view().tree()->setCurrentIndex(win->view().rootNode()); }, false, false},
    };
    for (const Case& c : cases) {
        c.step();
        EXPECT_EQ(win->findChild<QToolButton*>("tbCopy")->isEnabled(), c.button) << c.what;
        EXPECT_EQ(win->findChild<QAction*>("mnuCopyExec")->isEnabled(), c.menu) << c.what;
        // Copy New Files always has the shown folder (or the whole card).
        EXPECT_TRUE(win->findChild<QAction*>("mnuCopyNew")->isEnabled()) << c.what;
    }
}

// The wait dialog in front of a rename and a new folder shows its Stop button.
TEST_F(MainWindowTest, TheWaitDialogOfRenameAndNewFolderHasItsStopButton)
{
    StartSim();
    Open("WRITE=1\n");
    auto* wait = win->findChild<QWidget*>("frmWait");
    ASSERT_NE(wait, nullptr);
    auto* stop = wait->findChild<QPushButton*>("btnAbort");
    ASSERT_NE(stop, nullptr);
    std::vector<bool> stopShown;
    ShowWatcher watcher;
    watcher.onShow = [&] { stopShown.push_back(stop->isVisibleTo(wait)); };
    wait->installEventFilter(&watcher);
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string made;
    };
    const Case cases[] = {
        {"rename",
         [&] {
             win->operations().editing().ListEdited(win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0),
                                                    "renamed.txt");
         },
         "RENAMED.TXT"},
        {"new folder",
         [&] {
             win->operations().editing().NewFolder();
             TypeIntoEditor("made");
         },
         "MADE"},
    };
    for (const Case& c : cases) {
        stopShown.clear();
        c.run();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(card / c.made); })) << c.what;
        ASSERT_FALSE(stopShown.empty()) << c.what;
        for (bool shown : stopShown)
            EXPECT_TRUE(shown) << c.what;
    }
    wait->removeEventFilter(&watcher);
    EXPECT_TRUE(messages.empty());
}

// The write dialog names the PC folder the dropped files come from and the
// card folder they go to, not the folders of an earlier copy.
TEST_F(MainWindowTest, TheWriteDialogNamesTheRealSource)
{
    StartSim();
    Open("WRITE=1\n");
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    win->view().detailsView()->selectionModel()->clearSelection();
    win->operations().CopyToPc();
    auto* copy = win->findChild<talvix::ui::TfrmCopy*>("frmCopy");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->FolderLine().contains("'DCIM'")) << copy->FolderLine().toStdString();

    win->view().tree()->setCurrentIndex(win->view().rootNode());
    win->SetViewStyle(3);
    QTreeView* view = win->view().detailsView();
    view->resize(400, 300);
    QCoreApplication::processEvents();
    WriteFile(drop / "NOTE.TXT", "note");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "NOTE.TXT"))});
    ASSERT_TRUE(win->view().dropTarget().DropAt(view->viewport(), QPoint(5, view->viewport()->height() - 3), &data));
    ASSERT_TRUE(WaitFor([this] { return RowNamed("NOTE.TXT") >= 0; }));
    const QString source = QString::fromStdString(fs::path(drop.path()).filename().string());
    const QString line = copy->FolderLine();
    EXPECT_EQ(line, "From '" + source + "' to '" + win->view().rootNode().data().toString() + "' ")
        << line.toStdString();
    EXPECT_TRUE(messages.empty());
}

// After a folder is deleted from the tree its parent's list is shown, and
// after a stopped card read the status shows the emptied view.
TEST_F(MainWindowTest, ViewsFollowADeleteFromTheTreeAndAStoppedRead)
{
    // Each folder search answers late, so that the second read can be stopped.
    for (const char* folder : {"M1", "M2", "M3", "M4"})
        fs::create_directories(card / folder);
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x4E,arg=400"});
    Open("WRITE=1\n");
    DeleteTreeFolder("DCIM");
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running() && !fs::exists(card / "DCIM"); }));
    ASSERT_TRUE(WaitFor([this] { return !Child(win->view().rootNode(), "DCIM").isValid(); }));
    EXPECT_EQ(win->view().tree()->currentIndex(), win->view().rootNode());
    EXPECT_EQ(Names(), (QStringList{"M1", "M2", "M3", "M4", "BIG.JPG", "HELLO.TXT"}));
    EXPECT_EQ(win->view().statusPanel(0)->text(), "6 object(s)");

    // A read stopped with Abort: no tree, and no counts of the old list.
    win->view().FillList(win->view().rootNode());
    ASSERT_EQ(win->view().statusPanel(0)->text(), "6 object(s)");
    QTimer abort;
    ASSERT_NO_FATAL_FAILURE(AbortReadingOnceShown(abort));
    messages.clear();
    win->operations().RefreshCard();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The operation was stopped.");
    EXPECT_FALSE(win->view().rootNode().isValid());
    EXPECT_EQ(win->view().sortedList()->rowCount(), 0);
    EXPECT_EQ(win->view().statusPanel(0)->text(), "0 object(s)");
    EXPECT_FALSE(win->findChild<QAction*>("mnuCopyExec")->isEnabled());
}

// A stopped read empties the tree: nothing is left to go up from or to copy,
// whatever folder was shown before.
TEST_F(MainWindowTest, AStoppedReadLeavesNoCommandOfTheOldTree)
{
    for (const char* folder : {"M1", "M2"})
        fs::create_directories(card / folder);
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x4E,arg=400"});
    Open();
    const QModelIndex dcim = Child(win->view().rootNode(), "DCIM");
    ASSERT_TRUE(dcim.isValid());
    win->view().tree()->setCurrentIndex(dcim);
    auto* up = win->findChild<QToolButton*>("tbUp");
    ASSERT_TRUE(up->isEnabled());
    ASSERT_TRUE(win->findChild<QAction*>("mnuCopyExec")->isEnabled());
    QTimer abort;
    ASSERT_NO_FATAL_FAILURE(AbortReadingOnceShown(abort));
    win->operations().RefreshCard();
    ASSERT_FALSE(win->view().rootNode().isValid());
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(win->findChild<QToolButton*>("tbCopy")->isEnabled());
    EXPECT_FALSE(win->findChild<QAction*>("mnuCopyExec")->isEnabled());
    EXPECT_FALSE(win->findChild<QAction*>("mnuCopyNew")->isEnabled());
}

// Cancel during a write stops it between blocks: a new file's partial copy
// is removed, a replaced file stays whole, what was written before stays,
// and the list shows the card as it is in every outcome.
TEST_F(MainWindowTest, ACancelledWriteLeavesTheCardWholeAndTheListRefreshed)
{
    struct Case {
        const char* what;
        bool replacing;
    };
    for (const Case& c : {Case{"new file", false}, Case{"replacement", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove(card / "F.BIN");
        if (c.replacing)
            WriteFile(card / "F.BIN", "old file");
        WriteFile(drop / "A.TXT", "first");
        WriteFile(drop / "F.BIN", std::string(60000, 'f'));  // 30 blocks
        // Every block's reply comes late: the write takes seconds.
        StartSim("", {"--fault", "delay,proto=xfer,cmd=0xC0,arg=300"});
        Open("WRITE=1\n");
        ScriptedOverwrite overwrite;
        overwrite.answers = {talvix::OverwriteAsker::Yes};
        win->session().overwriteAsker = &overwrite;
        win->SetViewStyle(3);
        QTreeView* view = win->view().detailsView();
        view->resize(400, 300);
        QCoreApplication::processEvents();
        auto* copy = win->findChild<talvix::ui::TfrmCopy*>("frmCopy");
        ASSERT_NE(copy, nullptr);
        // Cancel once the big file is on its way.
        bool cancelled = false;
        QTimer press;
        press.setInterval(10);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (copy->isVisible() && copy->FileLine().endsWith("F.BIN")) {
                copy->findChild<QPushButton*>("btnCancel")->click();
                cancelled = true;
                press.stop();
            }
        });
        press.start();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "A.TXT")),
                      QUrl::fromLocalFile(QString::fromStdString(drop / "F.BIN"))});
        ASSERT_TRUE(
            win->view().dropTarget().DropAt(view->viewport(), QPoint(5, view->viewport()->height() - 3), &data));
        ASSERT_TRUE(WaitFor([&] { return cancelled && !messages.empty() && win->isEnabled(); }));
        EXPECT_EQ(messages[0].text, "The operation was stopped.");
        EXPECT_EQ(ReadFile(card / "A.TXT"), "first");
        if (c.replacing)
            EXPECT_EQ(ReadFile(card / "F.BIN"), "old file");
        else
            EXPECT_FALSE(fs::exists(card / "F.BIN"));
        for (const auto& e : fs::directory_iterator(card.path()))
            EXPECT_NE(e.path().extension(), ".TMP") << e.path();
        EXPECT_GE(RowNamed("A.TXT"), 0);
        EXPECT_EQ(RowNamed("F.BIN") >= 0, c.replacing);
        win->session().overwriteAsker = nullptr;
        win->close();
        win.reset();
        sim.reset();
        messages.clear();
        fs::remove(card / "A.TXT");
    }
}

// The folder a copy went to is opened, by Copy and by Copy New Files; when
// the desktop cannot open it the user is told, with the folder's path.
TEST_F(MainWindowTest, AFolderThatCannotBeOpenedIsNamed)
{
    StartSim();
    Open();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    for (const bool newOnly : {false, true}) {
        for (const bool opens : {true, false}) {
            SCOPED_TRACE(std::string(newOnly ? "Copy New Files" : "Copy") + (opens ? ", opens" : ", does not open"));
            openWorks = opens;
            // Both put the folder itself into the chosen one.
            const fs::path copied = pc / "DCIM/A.TXT";
            fs::remove_all(pc / "DCIM");
            fs::remove(pc / "A.TXT");
            messages.clear();
            opened.clear();
            if (newOnly)
                win->operations().CopyNewToPc();
            else
                win->operations().CopyToPc();
            ASSERT_EQ(opened.size(), 1u);
            // Copy New Files tells what it did first.
            const size_t summary = newOnly ? 1 : 0;
            if (opens) {
                EXPECT_EQ(messages.size(), summary);
            } else {
                ASSERT_EQ(messages.size(), summary + 1);
                const QString& told = messages[summary].text;
                EXPECT_TRUE(told.startsWith("The folder could not be opened")) << told.toStdString();
                EXPECT_TRUE(told.contains(QString::fromStdString(pc.path())));
            }
            EXPECT_EQ(ReadFile(copied), "aaa");
        }
    }
}

}  // namespace

namespace {

// Keys: Delete asks before deleting the selection (or the tree's folder),
// F5 reads the card again, Enter opens the focused item.
TEST_F(MainWindowTest, DeleteF5AndEnterKeys)
{
    StartSim();
    Open("WRITE=1\n");
    win->SetViewStyle(3);
    QTreeView* list = win->view().detailsView();

    // An item right-clicked before is not what the key deletes.
    win->view().SetClickedRow(win->view().SourceRow(win->view().sortedList()->index(RowNamed("BIG.JPG"), 0)));
    Select({"HELLO.TXT"});
    answers = {QMessageBox::No};
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Delete 'HELLO.TXT' from the card?");
    EXPECT_TRUE(fs::exists(card / "HELLO.TXT"));
    answers = {QMessageBox::Yes};
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running() && RowNamed("HELLO.TXT") < 0; }));
    EXPECT_FALSE(fs::exists(card / "HELLO.TXT"));
    EXPECT_TRUE(fs::exists(card / "BIG.JPG"));

    // In the tree the key deletes the folder shown.
    messages.clear();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    answers = {QMessageBox::No};
    QTest::keyClick(win->view().tree(), Qt::Key_Delete);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Delete 'DCIM' from the card?");
    EXPECT_TRUE(fs::exists(card / "DCIM"));

    // F5 shows what came onto the card meanwhile.
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    WriteFile(card / "LATE.TXT", "late");
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(list, Qt::Key_F5);
    ASSERT_TRUE(WaitFor([this] { return win->isEnabled() && RowNamed("LATE.TXT") >= 0; }));

    // Enter opens the item the keys are on, not the first one selected.
    Select({"BIG.JPG"});
    list->selectionModel()->setCurrentIndex(win->view().sortedList()->index(RowNamed("DCIM"), 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(win->view().tree()->currentIndex(), Child(win->view().rootNode(), "DCIM"));
}

// A second start brings the running window forward and ends.
TEST_F(MainWindowTest, ASecondStartBringsTheRunningWindowForward)
{
    StartSim();
    Open();
    win->showMinimized();
    ASSERT_TRUE(WaitFor([this] { return win->isMinimized(); }));
    TfrmMain second(talvix::ui::MainOptions{program.path(), program.path(), ""});
    EXPECT_FALSE(second.Create());
    EXPECT_TRUE(WaitFor([this] { return !win->isMinimized() && win->isVisible(); }));
}

// A window closed maximised comes back maximised, over the place and size
// it had before.
TEST_F(MainWindowTest, AMaximisedWindowComesBackMaximised)
{
    StartSim();
    Open();
    const QSize normal = win->size();
    win->showMaximized();
    ASSERT_TRUE(WaitFor([this] { return win->isMaximized(); }));
    win->close();
    win.reset();
    const std::string ini = ReadFile(program / "tv10.ini");
    EXPECT_NE(ini.find("Maximized=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Width=" + std::to_string(normal.width())), std::string::npos) << ini;
    EXPECT_NE(ini.find("Height=" + std::to_string(normal.height())), std::string::npos) << ini;

    TfrmMain again(talvix::ui::MainOptions{program.path(), program.path(), ""});
    ASSERT_TRUE(again.Create());
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.size(), normal);
}

// A new folder takes its sorted place among the folders.
TEST_F(MainWindowTest, ANewFolderStandsInItsSortedPlace)
{
    StartSim();
    Open("WRITE=1\n");
    win->operations().editing().NewFolder();
    TypeIntoEditor("aaa");
    ASSERT_TRUE(WaitFor([this] { return fs::is_directory(card / "AAA") && RowNamed("AAA") >= 0; }));
    EXPECT_EQ(Names(), (QStringList{"AAA", "DCIM", "BIG.JPG", "HELLO.TXT"}));
    EXPECT_TRUE(messages.empty());
}

// The questions of the delete and of read-only entries name their buttons
// in the program's language.
TEST_F(MainWindowTest, JapaneseQuestionsHaveJapaneseButtons)
{
    WriteFile(card / "RO.TXT", "read only");
    fs::permissions(card / "RO.TXT", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    StartSim();
    setenv("LANG", "ja_JP.UTF-8", 1);
    realMessageBoxes = true;
    Open("WRITE=1\n");
    QTimer timer;
    std::vector<ShownBox> shown;
    AnswerBoxes(timer, shown, QMessageBox::No);
    Select({"HELLO.TXT"});
    win->operations().DeleteFromList();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("HELLO.TXT"));
    EXPECT_EQ(shown[0].buttons, (QStringList{QString::fromUtf8("いいえ(&N)"), QString::fromUtf8("はい(&Y)")}));

    // Renaming a read-only file asks first (OK and Cancel).
    shown.clear();
    win->operations().editing().ListEdited(win->view().sortedList()->index(RowNamed("RO.TXT"), 0), "rw.txt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("RO.TXT")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].buttons, (QStringList{"OK", QString::fromUtf8("キャンセル")}));
    EXPECT_TRUE(fs::exists(card / "RO.TXT"));
}

// The summary of Copy New Files with a long list of what it left fits on
// the screen: the first lines, and the rest in a scrolling list.
TEST_F(MainWindowTest, ALongCopySummaryFitsOnTheScreen)
{
    for (int i = 0; i < 60; ++i) {
        const std::string name = "R" + std::to_string(10 + i) + ".TXT";
        WriteFile(card / name, "card " + name);
        WriteFile(pc / name, "mine");  // differs: left alone and named
    }
    StartSim();
    realMessageBoxes = true;
    Open();
    QTimer timer;
    std::vector<ShownBox> shown;
    AnswerBoxes(timer, shown, QMessageBox::Ok);
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    win->findChild<QAction*>("mnuCopyNew")->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("New files copied: ")) << shown[0].text.toStdString();
    EXPECT_LE(shown[0].height, shown[0].screenHeight);
    const QString whole = shown[0].text + "\n" + shown[0].rest;
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE(whole.contains("M:\\R" + QString::number(10 + i) + ".TXT")) << i;
    EXPECT_FALSE(shown[0].rest.isEmpty());
    EXPECT_EQ(ReadFile(pc / "R10.TXT"), "mine");
}

// Keyboard focus stays in the list after a rename with F2 and after a copy
// started from it: the next key moves in the list, not in the tree.
TEST_F(MainWindowTest, FocusStaysInTheListAfterRenameAndCopy)
{
    StartSim();
    Open("WRITE=1\n");
    win->SetViewStyle(3);
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTreeView* list = win->view().detailsView();
    list->setFocus();
    ASSERT_TRUE(WaitFor([list] { return list->hasFocus(); }));
    Select({"HELLO.TXT"});
    list->selectionModel()->setCurrentIndex(win->view().sortedList()->index(RowNamed("HELLO.TXT"), 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_F2);
    TypeIntoEditor("named.txt");
    ASSERT_TRUE(WaitFor([this] { return fs::exists(card / "NAMED.TXT"); }));
    ASSERT_TRUE(WaitFor([this] { return win->isEnabled(); }));
    // The window's own focus, which it takes whenever it is active again.
    EXPECT_EQ(win->focusWidget(), list);
    const QModelIndex node = win->view().tree()->currentIndex();

    Select({"DCIM"});
    win->findChild<QAction*>("mnuCopyExec")->setEnabled(true);
    win->operations().CopyToPc();
    ASSERT_TRUE(fs::exists(pc / "DCIM/A.TXT"));
    EXPECT_EQ(win->focusWidget(), list);
    QTest::keyClick(win->focusWidget(), Qt::Key_Down);
    EXPECT_EQ(win->view().tree()->currentIndex(), node);
    EXPECT_TRUE(messages.empty());
}

}  // namespace

// A tree delete on a slow device stands behind the wait dialog with its Stop
// button; a read or a copy asked for meanwhile does not start (nothing is
// asked, nothing goes to the device), and the delete ends whole.
TEST_F(MainWindowTest, ATreeDeleteWaitsBehindTheWaitDialogAndNothingElseStartsMeanwhile)
{
    QWidget* wait = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithSlowDeletes(wait));
    auto* stop = wait->findChild<QPushButton*>("btnAbort");
    ASSERT_NE(stop, nullptr);
    bool tried = false, mainEnabled = true, stopShown = false, readShown = false;
    auto* browse = win->findChild<QWidget*>("frmBrowse");
    QTimer meanwhile;
    meanwhile.setInterval(20);
    QObject::connect(&meanwhile, &QTimer::timeout, [&] {
        if (tried || !wait->isVisible())
            return;
        tried = true;
        mainEnabled = win->isEnabled();
        stopShown = stop->isVisible();
        win->operations().RefreshCard();
        readShown = browse->isVisible();
        win->operations().CopyToPc();
        win->operations().CopyNewToPc();
    });
    meanwhile.start();
    DeleteTreeFolder("DCIM");
    meanwhile.stop();
    // The delete has ended when its command returns.
    EXPECT_FALSE(win->session().thread.Running());
    EXPECT_FALSE(wait->isVisible());
    ASSERT_TRUE(tried) << "no wait dialog while the delete ran";
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(readShown);
    EXPECT_EQ(picks, 0);
    EXPECT_FALSE(fs::exists(card / "DCIM"));
    EXPECT_FALSE(Child(win->view().rootNode(), "DCIM").isValid());
    ASSERT_EQ(messages.size(), 1u) << messages.back().text.toStdString();  // the question alone
    EXPECT_TRUE(win->isEnabled());
    // The device is fine afterwards: a read works.
    win->operations().RefreshCard();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(win->view().rootNode().isValid());
}

// Stop in the delete's wait dialog ends the delete between two items: what
// was deleted is gone from card and view, the rest stays, and it is said.
TEST_F(MainWindowTest, StopEndsATreeDeleteBetweenItems)
{
    QWidget* wait = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWithSlowDeletes(wait));
    QTimer stopper;
    stopper.setInterval(20);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (wait->isVisible()) {
            wait->findChild<QPushButton*>("btnAbort")->click();
            stopper.stop();
        }
    });
    stopper.start();
    DeleteTreeFolder("DCIM");
    stopper.stop();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "The operation was stopped.");
    EXPECT_TRUE(fs::exists(card / "DCIM"));
    EXPECT_TRUE(Child(win->view().rootNode(), "DCIM").isValid());
    win->operations().RefreshCard();
    EXPECT_EQ(messages.size(), 2u);
}

// Entries the device refuses to delete stay; the delete goes on with the
// rest and then names what stayed and why: the refused entry with the
// device's error value and the command, the folders that still hold it.
TEST_F(MainWindowTest, APartlyRefusedTreeDeleteNamesWhatStayedAndWhy)
{
    const std::string raw = registry / "raw.txt";
    WriteFile(raw, "\\DCIM\\SUB\t4B4545502E444154\t0x20\t10\n");  // KEEP.DAT, which the device keeps
    StartSim(",raw=" + raw);
    Open("WRITE=1\n");
    DeleteTreeFolder("DCIM");
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    EXPECT_FALSE(fs::exists(card / "DCIM/A.TXT"));
    EXPECT_FALSE(fs::exists(card / "DCIM/SUB/B.TXT"));
    EXPECT_TRUE(fs::exists(card / "DCIM/SUB"));
    ASSERT_EQ(messages.size(), 2u);
    const QString text = messages[1].text;
    // The device refuses KEEP.DAT (which a search by its name does not
    // find: the refusal alone tells), so SUB and DCIM, which hold it, stay.
    EXPECT_EQ(text.toStdString(),
              "The device refused the command. Device error value: 05 [41]\nM:\\DCIM\\SUB\\KEEP.DAT\n\n"
              "These items stayed on the card:\nM:\\DCIM\\SUB\\KEEP.DAT (Device error value: 05)\n"
              "M:\\DCIM\\SUB (still holds items that stayed)\nM:\\DCIM (still holds items that stayed)");
    // What stayed is still shown.
    const QModelIndex dcim = Child(win->view().rootNode(), "DCIM");
    ASSERT_TRUE(dcim.isValid());
    EXPECT_TRUE(Child(dcim, "SUB").isValid());
    win->view().tree()->setCurrentIndex(Child(dcim, "SUB"));
    EXPECT_GE(RowNamed("KEEP.DAT"), 0) << Names().join(",").toStdString();
}

// Read-only entries the user chose to delete all the same go: Yes in the
// list's question (Yes, No, Cancel), OK in the tree's (OK, Cancel), the
// read-only folder itself asked about too.
TEST_F(MainWindowTest, ReadOnlyEntriesDeletedAnywayGo)
{
    WriteFile(card / "RO.TXT", "r");
    WriteFile(card / "RODIR/R.TXT", "r");
    for (const char* path : {"RO.TXT", "RODIR/R.TXT", "RODIR"})
        fs::permissions(card / path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    StartSim();
    Open("WRITE=1\n");
    Select({"RO.TXT"});
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    win->operations().DeleteFromList();
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    EXPECT_FALSE(fs::exists(card / "RO.TXT"));
    EXPECT_LT(RowNamed("RO.TXT"), 0);
    ASSERT_EQ(messages.size(), 2u);  // the delete's question and the read-only one, no error
    EXPECT_TRUE(messages[1].text.contains("RO.TXT")) << messages[1].text.toStdString();
    EXPECT_EQ(messages[1].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);

    messages.clear();
    DeleteTreeFolder("RODIR", {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok});
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    EXPECT_FALSE(fs::exists(card / "RODIR"));
    EXPECT_FALSE(Child(win->view().rootNode(), "RODIR").isValid());
    ASSERT_EQ(messages.size(), 3u);  // the delete's question, RODIR and R.TXT
    EXPECT_TRUE(messages[1].text.contains("RODIR")) << messages[1].text.toStdString();
    EXPECT_TRUE(messages[2].text.contains("R.TXT")) << messages[2].text.toStdString();
    EXPECT_EQ(messages[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

// Entries whose names cannot be sent to the card stay, and so do the
// folders that hold them (no DELETE is sent for those); the end of the
// delete names them, also when every DELETE sent was carried out.
TEST_F(MainWindowTest, ADeleteNamesTheEntriesWhoseNamesCannotBeSent)
{
    const std::string raw = registry / "raw.txt";
    WriteFile(raw, "\\DCIM\\SUB\t415C42\t0x20\t10\n\\\t435C44\t0x20\t10\n");  // A\B in SUB, C\D in the root
    StartSim(",raw=" + raw);
    Open("WRITE=1\n");
    sim->ClearLog();
    DeleteTreeFolder("DCIM");
    ASSERT_TRUE(WaitFor([this] { return !win->session().thread.Running(); }));
    EXPECT_FALSE(fs::exists(card / "DCIM/A.TXT"));
    EXPECT_FALSE(fs::exists(card / "DCIM/SUB/B.TXT"));
    int deletes = 0;
    for (const std::string& frame : sim->Frames("pc", "xfer"))
        deletes += frame.substr(3, 2) == "41" ? 1 : 0;
    EXPECT_EQ(deletes, 2);  // A.TXT and B.TXT, no folder
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.toStdString(), "These items stayed on the card:\nM:\\DCIM\\SUB\\A\\B (its name cannot be "
                                              "sent to the card)\nM:\\DCIM\\SUB (still holds items that stayed)\n"
                                              "M:\\DCIM (still holds items that stayed)");
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);

    // A list delete of the root's entry alone: nothing is sent, and it is said.
    messages.clear();
    win->view().tree()->setCurrentIndex(win->view().rootNode());
    Select({"C\\D"});
    answers = {QMessageBox::Yes};
    win->operations().DeleteFromList();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.toStdString(),
              "These items stayed on the card:\nM:\\C\\D (its name cannot be sent to the card)");
}

// A rename the device refuses names the entry, the device's error value and
// the command, not a failed line.
TEST_F(MainWindowTest, ARefusedRenameNamesTheEntryAndTheDevicesErrorValue)
{
    const std::string raw = registry / "raw.txt";
    WriteFile(raw, "\\DCIM\t4B4545502E444154\t0x20\t10\n");  // KEEP.DAT, which the device keeps as it is
    StartSim(",raw=" + raw);
    Open("WRITE=1\n");
    messages.clear();
    win->view().tree()->setCurrentIndex(Child(win->view().rootNode(), "DCIM"));
    ASSERT_GE(RowNamed("KEEP.DAT"), 0) << Names().join(",").toStdString();
    EXPECT_FALSE(win->operations().editing().ListEdited(
        win->view().sortedList()->index(RowNamed("KEEP.DAT"), 0), "other.txt"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(),
              "The device refused the command. Device error value: 05 [56]\nM:\\DCIM\\KEEP.DAT");
    EXPECT_GE(RowNamed("KEEP.DAT"), 0);
}

// Closing the window while a copy or a write runs asks whether to stop it:
// No lets it run to its end and the window stays; Yes stops it, leaves no
// part of the file under its name, tells no "stopped" and closes the window.
TEST_F(MainWindowTest, ClosingDuringACopyOrAWriteAsksWhetherToStop)
{
    const std::string content(8 * 2048, 'l');
    WriteFile(card / "LONG.BIN", content);
    TempDir drop;
    WriteFile(drop / "NEW.BIN", content);
    // Every block waits at the device: the operation is still running when
    // the close comes.
    StartSim("", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=100", "--fault", "delay,proto=xfer,cmd=0xC0,arg=100"});
    for (const bool write : {false, true}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(std::string(write ? "write" : "copy") + (stop ? ", Yes" : ", No"));
            if (!win || !win->isVisible()) {
                win.reset();
                Open("WRITE=1\n");
            }
            messages.clear();
            answers = {stop ? QMessageBox::Yes : QMessageBox::No};
            // The close comes from the window system while the operation runs.
            QTimer closer;
            closer.setInterval(10);
            QObject::connect(&closer, &QTimer::timeout, [this, &closer] {
                if (win->operations().Busy()) {
                    closer.stop();
                    win->close();
                }
            });
            closer.start();
            if (write) {
                win->SetViewStyle(3);
                QTreeView* view = win->view().detailsView();
                view->resize(400, 300);
                QCoreApplication::processEvents();
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(QString::fromStdString(drop / "NEW.BIN"))});
                ASSERT_TRUE(
                    win->view().dropTarget().DropAt(view->viewport(), QPoint(5, view->viewport()->height() - 3), &data));
            } else {
                win->view().tree()->setCurrentIndex(win->view().rootNode());
                Select({"LONG.BIN"});
                win->operations().CopyToPc();
            }
            ASSERT_TRUE(WaitFor([&] { return !closer.isActive() && !win->operations().Busy(); }));
            ASSERT_GE(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, QMessageBox::Question);
            EXPECT_EQ(messages[0].text.toStdString(), "A card operation is running. Stop it and close the window?");
            const fs::path written = write ? card / "NEW.BIN" : pc / "LONG.BIN";
            if (stop) {
                ASSERT_TRUE(WaitFor([this] { return !win->isVisible(); }));
                EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
                EXPECT_FALSE(fs::exists(written));
            } else {
                QCoreApplication::processEvents();
                EXPECT_TRUE(win->isVisible());
                EXPECT_EQ(ReadFile(written), content);
            }
        }
    }
}
