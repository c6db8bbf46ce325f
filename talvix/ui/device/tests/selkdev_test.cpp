/*
 * Runs the SELK device dialog against the emulator and the fixture's private registry. MakeDialog
 * builds a DeviceList over the fixture's CSelkIO, SelkSys and CSelkReg, then the dialog over it,
 * and finds its widgets by object name. Tests seed the INIT values with Committed, show the
 * dialog, drive the port box, grid, scan and ID editor, and then read back the grid cells, the
 * DeviceList, the registry values and the frames the emulator logged. Grid rows are counted from
 * 1, where row 1 is the "no device" row and devices start at row 2. Teardown destroys the dialog
 * before the list it refers to.
 */
#include "talvix/ui/device/TfrmSelkDev.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QMessageBox>
#include <QApplication>
#include <fstream>
#include <sstream>

#include "DeviceUiFixture.h"
#include "talvix/serial/tests/FakeSerialMachine.h"
#include "talvix/ui/device/PortListDelegate.h"
#include "talvix/ui/device/TfrmPorts.h"
#include "talvix/ui/CaptionForm.h"
#include "talvix/ui/common/WaitView.h"

namespace talvix::ui {
namespace {

using testing::DeviceUiFixture;

// Records what the scan shows in the wait window.
struct RecordingWait : WaitView {
    // Keeps every argument and marks the window as shown, so that a test can check the caption,
    // the parent and which controls were asked for.
    void ShowWait(QWidget* over, const QString& text, bool progress, bool stop) override
    {
        shownOver = over;
        title = text;
        withProgress = progress;
        withStop = stop;
        visible = true;
    }
    // Every progress call is appended, so the full sequence of percentages can be compared
    // afterwards.
    void SetProgress(int percent) override { steps.push_back(percent); }
    // A scan through this view is never stopped by the user.
    bool Aborted() const override { return false; }
    void CloseIfVisible() override { visible = false; }

    QWidget* shownOver = nullptr;
    QString title;
    bool withProgress = false;
    bool withStop = true;
    bool visible = false;
    std::vector<int> steps;
};

class SelkDevTest : public DeviceUiFixture {
protected:
    void MakeDialog()
    {
        // The list shares the fixture's line, system layer and registry, so a test can both
        // inspect the list and talk to the bus on its own, as the Ping checks do.
        list_ = std::make_unique<DeviceList>(io_, sys_, *reg_);
        dlg_ = std::make_unique<TfrmSelkDev>(lang_, *list_, nullptr);
        cbCom_ = dlg_->findChild<QComboBox*>("cbCom");
        cbRate_ = dlg_->findChild<QComboBox*>("cbRate");
        grid_ = dlg_->findChild<QTableWidget*>("SG1");
        label_ = dlg_->findChild<QLabel*>("lblSelP");
        scan_ = dlg_->findChild<QPushButton*>("btnScan");
        ok_ = dlg_->findChild<QPushButton*>("btnOk");
        ASSERT_TRUE(cbCom_ && cbRate_ && grid_ && label_ && scan_ && ok_);
    }
    void TearDown() override
    {
        dlg_.reset();
        list_.reset();
        DeviceUiFixture::TearDown();
    }

    // A committed list of these IDs on COM1 with `current` as current device.
    void Committed(const std::vector<int>& ids, int current)
    {
        // Written as INIT values: the port number, the current ID, the count, and ID0 up to
        // ID(count-1). Showing the dialog or calling LoadDevices reads these back.
        SetValue("COM", 1);
        SetValue("CurID", current);
        SetValue("DEVICES", static_cast<int>(ids.size()));
        for (size_t n = 0; n < ids.size(); ++n)
            SetValue("ID" + std::to_string(n), ids[n]);
    }

    // Grid row (1 = no device, 2.. devices) as text "id|category|name".
    std::string Row(int row)
    {
        auto cell = [&](int c) {
            // Grid row n is table row n-1, and columns 1 to 3 hold the ID, the category name and
            // the device name; column 0 holds the position.
            QTableWidgetItem* item = grid_->item(row - 1, c);
            return item ? item->text().toStdString() : std::string();
        };
        return cell(1) + "|" + cell(2) + "|" + cell(3);
    }
    // One more than the table's rows, as a grid with a header row would count: the "no device" row
    // alone gives 2, and three devices give 5.
    int GridRows() { return grid_->rowCount() + 1; }

    QLineEdit* Editor()
    {
        // The ID editor is placed as the index widget over column 1 of the focused row, so the
        // editor is found through whichever row has the focus.
        return qobject_cast<QLineEdit*>(grid_->indexWidget(grid_->model()->index(dlg_->FocusedRow() - 1, 1)));
    }

    std::unique_ptr<DeviceList> list_;
    std::unique_ptr<TfrmSelkDev> dlg_;
    QComboBox* cbCom_ = nullptr;
    QComboBox* cbRate_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* scan_ = nullptr;
    QPushButton* ok_ = nullptr;
};

TEST_F(SelkDevTest, EveryComponentOfTheFormListIsThereWithItsClass)
{
    MakeDialog();
    // Each line of the list names a form, a component and its class. Lines for other forms, and
    // lines with fewer than three fields, are skipped.
    std::ifstream list(std::string(SUITE_SOURCE_DIR) + "/talvix/data/forms.txt");
    ASSERT_TRUE(list.good());
    std::string line;
    int found = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string form, name, cls;
        if (!(fields >> form >> name >> cls) || form != "frmSelkDev")
            continue;
        const QObject* object = dlg_->findChild<QObject*>(QString::fromStdString(name));
        ASSERT_NE(object, nullptr) << name;
        // TableClassName must turn each found object into the class name written in the list.
        EXPECT_EQ(TableClassName(object), cls) << name;
        ++found;
    }
    // The count makes sure the list itself was read, so an empty or renamed list cannot pass
    // without checking anything.
    EXPECT_EQ(found, 15);
}

TEST_F(SelkDevTest, PortListNamesWhatEachNumberStandsForAndPortsChangesIt)
{
    StartSim({"id=1,cat=7,name=CAMERA"});
    talvix::testing::FakeSerialMachine machine;
    machine.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A1");
    machine.Link("dev/serial/by-id/usb-FTDI_A1-if00-port0", "../../ttyUSB0");
    const std::string byId = "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(2, byId));
    // A path that does not exist, used to show how a port that is not present is described.
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(3, dir_ + "/unplugged"));
    Committed({1}, 1);
    MakeDialog();
    // Set after construction but before show, so the port list built on showing already uses the
    // fake machine.
    dlg_->SetPortDiscovery(PortDiscovery(machine.root()));
    dlg_->show();
    // The open list describes each port; the closed box shows the short name, which fits.
    const auto listText = [&](int row) {
        return PortListDelegate::ListText(cbCom_->model()->index(row, cbCom_->modelColumn()));
    };
    EXPECT_TRUE(qobject_cast<PortListDelegate*>(cbCom_->itemDelegate()));
    EXPECT_EQ(listText(1).toStdString(), "COM 1 \u2014 " + sim_->linkPath());
    EXPECT_EQ(listText(2), QStringLiteral("COM 2 \u2014 FT232R USB UART, FTDI, serial A1 (/dev/ttyUSB0)"));
    EXPECT_EQ(listText(3).toStdString(), "COM 3 \u2014 " + dir_ + "/unplugged (not present)");
    // Row 0, the unused entry, looks the same in the open list as in the closed box.
    EXPECT_EQ(listText(0), cbCom_->itemText(0));
    EXPECT_EQ(cbCom_->currentIndex(), 1);
    EXPECT_EQ(cbCom_->currentText(), QStringLiteral("COM 1"));
    // The margin of 30 pixels leaves room for the box's arrow.
    EXPECT_LE(cbCom_->fontMetrics().horizontalAdvance(cbCom_->currentText()) + 30, cbCom_->width());
    EXPECT_TRUE(list_->PortOpen());

    // Ports...: COM 3 becomes the adapter; OK there stores it and the list follows.
    bool seen = false;
    // The Ports button runs its dialog modally, so the answer is given from a timer that fires
    // inside that dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* ports = qobject_cast<TfrmPorts*>(QApplication::activeModalWidget());
        if (ports == nullptr)
            return;
        seen = true;
        ports->PortBox(3)->setCurrentIndex(0);
        ports->findChild<QPushButton*>("btnOk")->click();
    });
    dlg_->findChild<QPushButton*>("btnPorts")->click();
    EXPECT_TRUE(seen);
    // The adapter is stored by its stable by-id name, not by its node.
    EXPECT_EQ(SerialPortMap(registry_).DevicePath(3), byId);
    EXPECT_EQ(listText(3), QStringLiteral("COM 3 \u2014 FT232R USB UART, FTDI, serial A1 (/dev/ttyUSB0)"));
    // COM 1 did not change: its port stays open.
    EXPECT_TRUE(list_->PortOpen());
    dlg_->reject();
}

TEST_F(SelkDevTest, OkSaysWhenTheChoiceCannotBeStored)
{
    StartSim({"id=1,cat=7,name=CAMERA"});
    Committed({1}, 1);
    MakeDialog();
    dlg_->show();
    // A folder now stands where the registry file was: nothing can be stored.
    std::filesystem::remove(registry_);
    std::filesystem::create_directory(registry_);
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    ok_->click();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(lang_.GetText("MSG_REGWRITE")))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(registry_))) << shown.toStdString();
    // The message names the file that could not be written, yet the dialog still closes.
    EXPECT_FALSE(dlg_->isVisible());
}

TEST_F(SelkDevTest, FirstStartShowsNoPortNoDeviceAndTheDefaultRate)
{
    MakeDialog();
    dlg_->show();
    EXPECT_EQ(dlg_->windowTitle(), "SELK Device");
    EXPECT_EQ(dlg_->findChild<QLabel*>("Label1")->text(), "Serial port");  // captioned from the tables
    EXPECT_EQ(scan_->text(), "&Scan");
    EXPECT_EQ(cbCom_->currentIndex(), 0);
    EXPECT_EQ(cbCom_->itemText(0), "Not used");
    EXPECT_FALSE(scan_->isEnabled());
    // With nothing stored, the grid holds only the "no device" row.
    EXPECT_EQ(GridRows(), 2);
    EXPECT_EQ(Row(1), "||(No device)");
    EXPECT_EQ(grid_->horizontalHeaderItem(2)->text(), "Type");
    EXPECT_EQ(grid_->horizontalHeaderItem(3)->text(), "Name");
    EXPECT_EQ(label_->text(), "No device selected");
    EXPECT_EQ(cbRate_->currentIndex(), 0);
    EXPECT_EQ(list_->TransferRate(), 115200);
    EXPECT_FALSE(list_->PortOpen());
    EXPECT_EQ(list_->CurrentDeviceID(), 0);
    EXPECT_EQ(list_->DeviceCount(), 0);
    dlg_->reject();
    // Cancel still writes the port, current ID and rate values, so the second check below rests on
    // DEVICES alone.
    EXPECT_EQ(Value("COM"), 0);
    EXPECT_EQ(Value("CurID"), 0);
    EXPECT_EQ(Value("BAUDRATE"), 115200);
    EXPECT_EQ(Value("DEVICES"), -1);  // only OK writes the list
}

TEST_F(SelkDevTest, ShowingChecksTheCommittedDevicesAndMarksTheCurrentOne)
{
    // Device 12 starts switched off and answers only after a delay, so it shows up only because
    // the dialog switches it on and waits.
    StartSim({"id=3,cat=7,name=CAMERA", "id=12,cat=34,name=PRINTER,power=off,delay=2"});
    Committed({3, 12, 40}, 12);  // 40 is not on the bus
    SetValue("BAUDRATE", 38400);
    MakeDialog();
    dlg_->show();
    EXPECT_TRUE(list_->PortOpen());
    EXPECT_EQ(cbCom_->currentIndex(), 1);
    EXPECT_TRUE(scan_->isEnabled());
    // The rate box is ordered 115200, then 38400 at index 2, then 9600 at index 4; the stored
    // 38400 selects index 2.
    EXPECT_EQ(cbRate_->currentIndex(), 2);
    ASSERT_EQ(GridRows(), 4);  // the absent device is not listed
    EXPECT_EQ(Row(2), "03|Camcorder|CAMERA");
    EXPECT_EQ(Row(3), "12|Printer|PRINTER");
    // Column 0 counts from 1: device 12, at index 1 of the list, shows 2.
    EXPECT_EQ(grid_->item(2, 0)->text(), "2");  // position in the list
    EXPECT_EQ(list_->CurrentDeviceID(), 12);
    // The current device 12 is the second device, so it sits at grid row 3.
    EXPECT_EQ(dlg_->FocusedRow(), 3);
    EXPECT_EQ(label_->text(), "ID:12 PRINTER");
    ASSERT_EQ(list_->Working().size(), 3u);
    // Device 40 stays in the working list with answered at 0; it only has no grid row.
    EXPECT_EQ(list_->Working()[2].answered, 0);
    EXPECT_EQ(list_->IndexOfID(40), 2);
    EXPECT_EQ(list_->IndexOfID(5), -1);
    EXPECT_GE(Sent("3E 40 70", 1), 1u);  // the printer was switched on

    // Clicking the "no device" row leaves no device current.
    dlg_->ClickRow(1);
    EXPECT_EQ(list_->CurrentDeviceID(), 0);
    EXPECT_EQ(label_->text(), "No device selected");
    dlg_->ClickRow(2);
    EXPECT_EQ(list_->CurrentDeviceID(), 3);
    cbRate_->setCurrentIndex(4);
    dlg_->accept();
    EXPECT_EQ(Value("CurID"), 3);
    EXPECT_EQ(Value("COM"), 1);
    EXPECT_EQ(Value("BAUDRATE"), 9600);
    // The category stored on OK is the current device's: 7, for device 3.
    EXPECT_EQ(Value("Category"), 7);
    EXPECT_EQ(list_->TransferRate(), 9600);
    EXPECT_EQ(list_->CurrentIndex(), 0);
    EXPECT_FALSE(dlg_->Cancelled());
}

TEST_F(SelkDevTest, LoadDevicesForTheMainWindowOpensThePortAndChecksEveryDevice)
{
    StartSim({"id=4,name=CAM", "id=9,power=off,delay=1"});
    Committed({4, 9, 60}, 4);
    MakeDialog();
    // No show is needed: LoadDevices alone opens the port and asks each committed device.
    EXPECT_TRUE(dlg_->LoadDevices());  // the dialog stays hidden
    EXPECT_TRUE(list_->PortOpen());
    EXPECT_EQ(list_->CurrentDeviceID(), 4);
    EXPECT_EQ(list_->DeviceCount(), 3);
    const auto committed = list_->Committed();
    ASSERT_EQ(committed.size(), 3u);
    EXPECT_EQ(committed[0].answered, 1);
    EXPECT_EQ(committed[0].name(), "CAM");
    EXPECT_EQ(committed[1].answered, 1);
    EXPECT_EQ(committed[2].answered, 0);
    EXPECT_EQ(list_->IndexOfID(4), 0);

    // Without a saved port nothing is open.
    SetValue("COM", 0);
    // With the stored port set to 0, LoadDevices opens nothing and reports false.
    EXPECT_FALSE(dlg_->LoadDevices());
    EXPECT_FALSE(list_->PortOpen());
}

TEST_F(SelkDevTest, ScanFindsThePlayedDevicesAndOkReplacesTheStoredList)
{
    StartSim({"id=2,cat=1,name=DECK", "id=50,cat=9,name=VCP50,power=off,delay=2", "id=99,cat=77,name=LAST"});
    Committed({7, 8, 9, 10, 11}, 8);  // five old entries, none on the bus
    MakeDialog();
    dlg_->show();
    EXPECT_EQ(GridRows(), 2);
    // The stored current ID 8 has no grid row, because no committed device answered, so no device
    // is current.
    EXPECT_EQ(list_->CurrentDeviceID(), 0);

    QTest::mouseClick(scan_, Qt::LeftButton);
    ASSERT_EQ(GridRows(), 5);
    EXPECT_EQ(Row(2), "02|VCR|DECK");
    EXPECT_EQ(Row(3), "50|VCP|VCP50");
    // Category 77 has no name and is shown as Unknown.
    EXPECT_EQ(Row(4), "99|Unknown|LAST");
    EXPECT_EQ(list_->CurrentDeviceID(), 0);  // several found: none chosen yet
    EXPECT_EQ(label_->text(), "No device selected");
    EXPECT_TRUE(dlg_->isEnabled());

    dlg_->ClickRow(3);
    EXPECT_EQ(list_->CurrentDeviceID(), 50);
    dlg_->accept();
    EXPECT_EQ(Value("DEVICES"), 3);
    EXPECT_EQ(Value("ID0"), 2);
    EXPECT_EQ(Value("ID1"), 50);
    EXPECT_EQ(Value("ID2"), 99);
    // The three surplus entries of the old five-entry list are removed, not left behind.
    EXPECT_EQ(Value("ID3"), -1);
    EXPECT_EQ(Value("ID4"), -1);
    EXPECT_EQ(Value("CurID"), 50);
    EXPECT_EQ(Value("Category"), 9);
    EXPECT_EQ(list_->DeviceCount(), 3);
}

TEST_F(SelkDevTest, ScanThatFindsOneDeviceMakesItCurrentAndCancelKeepsTheOldList)
{
    StartSim({"id=21,cat=7,name=SOLO"});
    Committed({5}, 5);
    MakeDialog();
    RecordingWait wait;
    dlg_->SetWaitView(&wait);
    dlg_->show();
    // Called directly, so the recorded wait view sees the whole scan before the checks below.
    dlg_->Scan();
    EXPECT_EQ(wait.shownOver, dlg_.get());
    EXPECT_EQ(wait.title, "Searching for devices...");
    EXPECT_TRUE(wait.withProgress);
    EXPECT_FALSE(wait.withStop);
    EXPECT_FALSE(wait.visible);
    // Eleven steps from 0 to 100 in tens, and the window is closed at the end.
    EXPECT_EQ(wait.steps, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    ASSERT_EQ(GridRows(), 3);
    EXPECT_EQ(list_->CurrentDeviceID(), 21);
    EXPECT_EQ(label_->text(), "ID:21 SOLO");

    // Choosing the port again re-checks the committed list; the scan is not
    // mixed into it.
    cbCom_->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted here to run the same path
    // as a user's pick.
    emit cbCom_->activated(1);
    ASSERT_EQ(list_->Working().size(), 1u);
    EXPECT_EQ(list_->Working()[0].id(), 5);
    EXPECT_EQ(GridRows(), 2);  // device 5 does not answer
    dlg_->reject();
    EXPECT_TRUE(dlg_->Cancelled());
    EXPECT_EQ(list_->CurrentDeviceID(), 5);
    EXPECT_EQ(list_->DeviceCount(), 1);
    // Cancel leaves the stored list as it was before the scan.
    EXPECT_EQ(Value("ID0"), 5);
    EXPECT_EQ(Value("DEVICES"), 1);
    EXPECT_EQ(Value("CurID"), 5);
}

TEST_F(SelkDevTest, CancelAfterChoosingNoPortReopensTheEarlierPort)
{
    StartSim({"id=3,name=CAM"});
    Committed({3}, 3);
    MakeDialog();
    dlg_->show();
    ASSERT_TRUE(list_->PortOpen());
    cbCom_->setCurrentIndex(0);
    // Choosing "Not used" closes the port and leaves only the "no device" row.
    emit cbCom_->activated(0);
    EXPECT_FALSE(list_->PortOpen());
    EXPECT_FALSE(scan_->isEnabled());
    EXPECT_EQ(GridRows(), 2);
    dlg_->reject();
    // Cancel reopens the port that was stored when the dialog opened.
    EXPECT_TRUE(list_->PortOpen());
    EXPECT_EQ(io_.portNumber(), 1);
    EXPECT_EQ(Value("COM"), 1);
    EXPECT_EQ(Value("CurID"), 3);
    EXPECT_EQ(list_->Working().size(), 1u);
}

TEST_F(SelkDevTest, CancelKeepsTheStoredPortWhenItCannotBeReopened)
{
    StartSim({"id=3,name=CAM"});
    Committed({3}, 3);
    MakeDialog();
    dlg_->show();
    cbCom_->setCurrentIndex(0);
    emit cbCom_->activated(0);
    // Killing the emulator makes the reopen on Cancel fail.
    sim_->Kill();  // the line goes away meanwhile
    dlg_->reject();
    EXPECT_FALSE(list_->PortOpen());
    // Even when the reopen fails, the stored port and current ID stay as they were.
    EXPECT_EQ(Value("COM"), 1);
    EXPECT_EQ(Value("CurID"), 3);
}

TEST_F(SelkDevTest, APortThatDoesNotOpenFallsBackToTheOpenOne)
{
    StartSim({"id=3,name=CAM"});
    // COM 2 is mapped to a path that cannot be opened.
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(2, dir_ + "/no-such-tty"));
    Committed({3}, 3);
    MakeDialog();
    dlg_->show();
    cbCom_->setCurrentIndex(2);
    emit cbCom_->activated(2);
    // The failed open puts the box back on the port that is still open, and the device list
    // remains.
    EXPECT_EQ(cbCom_->currentIndex(), 1);
    EXPECT_TRUE(list_->PortOpen());
    EXPECT_EQ(io_.portNumber(), 1);
    EXPECT_EQ(Row(2), "03|Unknown|CAM");
    dlg_->accept();
    EXPECT_EQ(Value("COM"), 1);
}

TEST_F(SelkDevTest, IdEditingKeepsTwoDigitsAndRefusesATakenId)
{
    StartSim({"id=3,name=CAM", "id=5,name=OTHER"});
    Committed({3, 5}, 3);
    MakeDialog();
    dlg_->show();
    dlg_->ClickRow(2);
    ASSERT_TRUE(dlg_->BeginChangeId());
    // While an ID is being edited, OK, Scan and the port box are disabled, so the line and the
    // list cannot change under the edit.
    EXPECT_FALSE(ok_->isEnabled());
    EXPECT_FALSE(scan_->isEnabled());
    EXPECT_FALSE(cbCom_->isEnabled());
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);

    struct Case {
        const char* typed;
        const char* kept;
    };
    // The editor keeps digits only, at most two: "7a" keeps "7", and "123" keeps "12".
    for (const Case& c : {Case{"7a", "7"}, Case{"123", "12"}, Case{"x", ""}}) {
        editor->clear();
        QTest::keyClicks(editor, c.typed);
        EXPECT_EQ(editor->text().toStdString(), c.kept) << c.typed;
    }

    // An empty or zero ID does nothing; editing goes on.
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(dlg_->EditingId());

    // ID 5 is taken: the cell shows 03 again and nothing is sent.
    sim_->ClearLog();
    QTest::keyClicks(editor, "05");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(dlg_->EditingId());
    EXPECT_EQ(Row(2), "03|Unknown|CAM");
    // No ID-change command is logged, so the refusal happens before anything is sent.
    EXPECT_EQ(Sent("7C 41"), 0u);
    EXPECT_TRUE(ok_->isEnabled());
    EXPECT_TRUE(scan_->isEnabled());
    EXPECT_TRUE(cbCom_->isEnabled());
    EXPECT_EQ(Value("ID0"), 3);

    // Escape ends editing with the old text.
    ASSERT_TRUE(dlg_->BeginChangeId());
    QTest::keyClicks(Editor(), "44");
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_FALSE(dlg_->EditingId());
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_EQ(Row(2), "03|Unknown|CAM");

    // A click into the grid ends editing and focuses the clicked row.
    ASSERT_TRUE(dlg_->BeginChangeId());
    QTest::keyClicks(Editor(), "9");
    const QRect noDevice = grid_->visualRect(grid_->model()->index(0, 3));
    // The click lands on the "no device" row's name cell. It cancels the edit and also makes that
    // row current.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, noDevice.center());
    EXPECT_FALSE(dlg_->EditingId());
    EXPECT_EQ(Row(2), "03|Unknown|CAM");
    EXPECT_EQ(dlg_->FocusedRow(), 1);
    EXPECT_EQ(list_->CurrentDeviceID(), 0);

    // The "no device" row has no ID to change; the menu says so too.
    auto* menu = dlg_->findChild<QMenu*>("PopupMenu1");
    auto* change = dlg_->findChild<QAction*>("mnuChID");
    ASSERT_TRUE(menu && change);
    // Emitting aboutToShow runs the handler that enables or disables the menu item for the focused
    // row.
    emit menu->aboutToShow();
    EXPECT_FALSE(change->isEnabled());
    EXPECT_FALSE(dlg_->BeginChangeId());
    dlg_->ClickRow(3);
    emit menu->aboutToShow();
    EXPECT_TRUE(change->isEnabled());
    EXPECT_EQ(change->text(), "Change &ID");
}

TEST_F(SelkDevTest, IdChangeReachesTheDeviceAndTheRegistryAtOnce)
{
    StartSim({"id=3,name=CAM", "id=5,name=OTHER"});
    Committed({3, 5}, 3);
    MakeDialog();
    dlg_->show();
    dlg_->ClickRow(2);
    ASSERT_TRUE(dlg_->BeginChangeId());
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClicks(editor, "7");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(dlg_->EditingId());
    EXPECT_EQ(Row(2), "07|Unknown|CAM");
    EXPECT_EQ(list_->CurrentDeviceID(), 7);
    EXPECT_EQ(label_->text(), "ID:07 CAM");
    // The new ID is written to ID0 and CurID at once, without waiting for OK.
    EXPECT_EQ(Value("ID0"), 7);
    EXPECT_EQ(Value("CurID"), 7);
    // Pinging on the fixture's own system layer shows the device itself now answers to 7 and no
    // longer to 3.
    EXPECT_TRUE(sys_.Ping(7));
    EXPECT_FALSE(sys_.Ping(3));

    // Cancel does not undo it: the device has its new ID.
    dlg_->reject();
    EXPECT_EQ(Value("ID0"), 7);
    EXPECT_EQ(Value("CurID"), 7);
    EXPECT_EQ(list_->CurrentDeviceID(), 7);
    ASSERT_EQ(list_->Committed().size(), 2u);
    EXPECT_EQ(list_->Committed()[0].id(), 7);
}

TEST_F(SelkDevTest, AFailedIdChangeLeavesEverythingAsItWas)
{
    // No reply ever comes to the "|A" command.
    StartSim({"id=3,name=CAM"}, {"--fault", "drop,proto=selk,cmd=0x7C41"});
    Committed({3}, 3);
    MakeDialog();
    dlg_->show();
    dlg_->ClickRow(2);
    ASSERT_TRUE(dlg_->BeginChangeId());
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClicks(editor, "8");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(dlg_->EditingId());
    EXPECT_EQ(Row(2), "03|Unknown|CAM");
    EXPECT_EQ(Value("ID0"), 3);
    EXPECT_EQ(list_->IndexOfID(3), 0);
    // The command went out five times with no reply, and the grid, registry and list kept ID 3.
    EXPECT_EQ(Sent("7C 41", 5), 5u);
}

}  // namespace
}  // namespace talvix::ui
