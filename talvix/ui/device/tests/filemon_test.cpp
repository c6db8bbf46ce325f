/*
 * Drives the file-transfer monitor window against the emulator, which plays one device with ID 4
 * whose card is a folder under the test's temporary directory. Each test starts the emulator,
 * opens COM1 through the fixture's CSelkIO, builds a FileOpe over it and the monitor over that
 * FileOpe and the profile, then clicks buttons found by object name. It then checks the two text
 * panes, the spin boxes and the frames the emulator logged. Button1 must be clicked before
 * transfer commands get an accepting reply; the first test shows what happens without it. Teardown
 * drops the monitor before the FileOpe it was built over, and only then lets the fixture close the
 * line.
 */
#include "talvix/ui/device/TfrmFileMon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "DeviceUiFixture.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/settings/CProfile.h"
#include "tests/support/TestFiles.h"

namespace talvix::ui {
namespace {

using testing::DeviceUiFixture;

// A fixed selection for FileOpe: ID 4 is the one device the emulator is started with in Start, and
// 115200 matches the text the rate box shows on opening.
struct OneDevice : DeviceSelection {
    int CurrentDeviceID() const override { return 4; }
    int DeviceCount() const override { return 1; }
    int TransferRate() const override { return 115200; }
};

// The i>>9 term keeps 512-byte blocks from repeating. i*7 alone has a period of 256 bytes, so byte
// 512 would equal byte 0; with the term, byte 0 is 0 and byte 512 is (3584 + 1) mod 256 = 1. A
// shifted or repeated packet therefore shows up in the card file.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return bytes;
}

class FileMonTest : public DeviceUiFixture {
protected:
    void SetUp() override
    {
        DeviceUiFixture::SetUp();
        // The emulator's card folder; files written through the transfer commands appear here
        // under their plain names.
        card_ = dir_ + "/card";
        std::filesystem::create_directories(card_);
        // The window's place is stored in this private profile, so the geometry test reads it back
        // without touching any real settings.
        profile_ = std::make_unique<CProfile>(CProfile::AtPath(dir_ + "/tv10.ini", dir_));
    }
    void Start(std::vector<std::string> extra = {})
    {
        // Extra arguments, such as a fault setting, go to the emulator together with the one
        // device.
        StartSim({"id=4,name=CAM,card=" + card_}, std::move(extra));
        ASSERT_TRUE(io_.Open(1));
        ASSERT_TRUE(io_.Setup());
        // The monitor is built only after the line is open and set up, so its first button click
        // already has a working port.
        ope_ = std::make_unique<FileOpe>(io_, devices_);
        mon_ = std::make_unique<TfrmFileMon>(*ope_, *profile_);
        memo1_ = mon_->findChild<QPlainTextEdit*>("Memo1");
        memo2_ = mon_->findChild<QPlainTextEdit*>("Memo2");
        ASSERT_TRUE(memo1_ && memo2_);
    }
    // processEvents after the click lets any reply handling that was queued on the event loop
    // finish before the test reads the panes.
    void Click(const char* name)
    {
        auto* button = mon_->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    template <class T>
    T* Child(const char* name)
    {
        return mon_->findChild<T*>(name);
    }
    void TearDown() override
    {
        mon_.reset();
        ope_.reset();
        DeviceUiFixture::TearDown();
    }

    std::string card_;
    OneDevice devices_;
    std::unique_ptr<CProfile> profile_;
    std::unique_ptr<FileOpe> ope_;
    std::unique_ptr<TfrmFileMon> mon_;
    QPlainTextEdit* memo1_ = nullptr;
    QPlainTextEdit* memo2_ = nullptr;
};

TEST_F(FileMonTest, AnExchangeWithoutReplyShowsTimeout)
{
    Start();
    mon_->show();
    Click("Button4");  // NOP while the device is still in SELK mode
    // Memo1 shows the request as colon-separated hex bytes, and Memo2 shows the wait running out,
    // because no accepting reply comes outside file-transfer mode.
    EXPECT_EQ(memo1_->toPlainText(), "16:00:00:00:03:19:");
    EXPECT_EQ(memo2_->toPlainText(), "TIMEOUT!");
}

TEST_F(FileMonTest, ShowsRequestAndReplyAndKeepsWorkingAfterHideAndShow)
{
    Start();
    mon_->show();
    Click("Button1");  // into file-transfer mode
    Click("Button3");  // GET STATUS
    EXPECT_EQ(memo1_->toPlainText(), "16:11:00:00:03:2A:");
    EXPECT_EQ(memo2_->toPlainText().left(6), "16:06:");  // the accepting reply

    // Hidden, nothing shows; shown again, it does.
    mon_->hide();
    // This exchange runs through FileOpe directly while the window is hidden. Processing events
    // afterwards proves that the display update was dropped rather than merely delayed.
    ASSERT_TRUE(ope_->GetVolume());
    QCoreApplication::processEvents();
    EXPECT_EQ(memo1_->toPlainText(), "16:11:00:00:03:2A:");
    mon_->show();
    Click("Button6");  // GET VOLUME
    EXPECT_EQ(memo1_->toPlainText().left(6), "16:1C:");
    EXPECT_EQ(memo2_->toPlainText().left(6), "16:06:");

    // A long reply is shown 16 bytes a line.
    const QStringList lines = memo2_->toPlainText().split('\n');
    ASSERT_GT(lines.size(), 1);
    // Each byte takes three characters ("XX:"), so a full 16-byte line is 48 characters long.
    EXPECT_EQ(lines[0].size(), 48);

    // The display break keeps the last frames.
    Child<QCheckBox>("CheckBox2")->setChecked(true);
    // With the break box checked, this GET STATUS is still sent, but Memo1 keeps showing the
    // earlier GET VOLUME request.
    Click("Button3");
    EXPECT_EQ(memo1_->toPlainText().left(6), "16:1C:");
}

TEST_F(FileMonTest, ATypedFrameIsRebuiltAndSent)
{
    Start();
    mon_->show();
    Click("Button1");
    // Clearing the log before the typed frame makes the one logged frame below the typed one, with
    // nothing left over from Button1.
    sim_->ClearLog();
    // Start byte, checksum and end are rebuilt; the length is cut to the
    // bytes typed after it.
    memo1_->setPlainText("00 11 05 00");
    Click("Button13");
    EXPECT_TRUE(sim_->WaitForFrames(1, std::chrono::seconds(20), "pc", "xfer"));
    const auto frames = sim_->Frames("pc", "xfer");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], "16 11 00 00 03 2A");
    EXPECT_EQ(memo2_->toPlainText().left(6), "16:06:");  // the accepting reply
}

TEST_F(FileMonTest, WriteAllSendsAPcFileInPackets)
{
    Start();
    mon_->show();
    Click("Button1");
    const auto data = Pattern(5000);
    const std::string pcFile = dir_ + "/pc.bin";
    suite_test::WriteFile(pcFile, data);
    // Loading sets the total (CSpinEdit9) to the file size and caps the position box (CSpinEdit5)
    // at it; only then is the write-all button enabled.
    ASSERT_TRUE(mon_->LoadImage(QString::fromStdString(pcFile)));
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit9")->value(), 5000);
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit5")->maximum(), 5000);
    EXPECT_TRUE(Child<QPushButton>("Button28")->isEnabled());

    // Choosing a packet size in the combo copies its number into CSpinEdit6; the leading space
    // matches the item text as listed.
    Child<QComboBox>("ComboBox2")->setCurrentText(" 512");
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit6")->value(), 512);
    Child<QLineEdit>("Edit8")->setText("M:\\NEW.BIN");
    Click("Button24");  // OPEN for writing
    // The write below runs only after OPEN left a nonzero value in CSpinEdit7.
    ASSERT_NE(Child<QSpinBox>("CSpinEdit7")->value(), 0);
    sim_->ClearLog();
    EXPECT_TRUE(mon_->WriteAll());
    size_t packets = 0;
    for (const std::string& f : sim_->Frames("pc", "xfer"))
        packets += f.compare(0, 5, "16 C0") == 0 ? 1 : 0;
    EXPECT_EQ(packets, 10u);  // 9 x 512 + 392
    // After the whole image has gone out, the position returns to 0 while the packet size stays as
    // chosen.
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit5")->value(), 0);
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit6")->value(), 512);
    Click("Button26");  // CLOSE
    // The card file must match byte for byte, which also proves the short last packet of 392 bytes
    // was cut correctly.
    EXPECT_EQ(suite_test::ReadBytes(card_ + "/NEW.BIN"), data);

    // Empty files are refused; hiding drops the image.
    suite_test::WriteFile(dir_ + "/empty.bin", std::string_view());
    EXPECT_FALSE(mon_->LoadImage(QString::fromStdString(dir_ + "/empty.bin")));
    // A refused load keeps the earlier image, still 5000 bytes, and hiding the window then empties
    // it.
    EXPECT_EQ(mon_->imageSize(), 5000u);
    mon_->hide();
    EXPECT_EQ(mon_->imageSize(), 0u);
    EXPECT_FALSE(Child<QPushButton>("Button28")->isEnabled());
}

TEST_F(FileMonTest, WriteDataNeverReadsPastTheLoadedImage)
{
    Start();
    mon_->show();
    Click("Button1");
    const std::string pcFile = dir_ + "/small.bin";
    suite_test::WriteFile(pcFile, Pattern(100));
    ASSERT_TRUE(mon_->LoadImage(QString::fromStdString(pcFile)));
    // The total and the packet size are both set larger than the 100-byte image, so only the image
    // length can limit the packet.
    Child<QSpinBox>("CSpinEdit9")->setValue(4096);  // a total larger than the file
    Child<QSpinBox>("CSpinEdit6")->setValue(2048);
    sim_->ClearLog();
    mon_->WriteDataPacket();
    EXPECT_TRUE(sim_->WaitForFrames(1, std::chrono::seconds(20), "pc", "xfer"));
    const auto frames = sim_->Frames("pc", "xfer");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].substr(0, 11), "16 C0 6C 00");  // 8 + 100 bytes, not 8 + 2048
    // The position still moves on by the full packet size, 2048, even though only 100 bytes were
    // sent.
    EXPECT_EQ(Child<QSpinBox>("CSpinEdit5")->value(), 2048);
    sim_->ClearLog();
    // Position 2048 already lies past the 100-byte image, so the call sends nothing and returns
    // false.
    EXPECT_FALSE(mon_->WriteDataPacket());  // nothing left inside the image
    EXPECT_TRUE(sim_->Frames("pc", "xfer").empty());
}

TEST_F(FileMonTest, AttributeBoxesSetTheirBitsAndHidingSavesThePlace)
{
    Start();
    struct Case {
        const char* box;
        uint8_t bit;
    };
    // Each box is checked and then cleared, and only its own bit is looked at, so both directions
    // are tested box by box.
    for (const Case& c : {Case{"CheckBox1", 32}, Case{"CheckBox4", 4}, Case{"CheckBox5", 1}, Case{"CheckBox6", 2}}) {
        auto* box = Child<QCheckBox>(c.box);
        ASSERT_NE(box, nullptr) << c.box;
        box->setChecked(true);
        EXPECT_TRUE(mon_->attributeByte() & c.bit) << c.box;
        box->setChecked(false);
        EXPECT_FALSE(mon_->attributeByte() & c.bit) << c.box;
    }
    mon_->show();
    // Moving the window while it is shown, then hiding it, is what triggers writing Top, Left and
    // Width under the frmFileMon section.
    mon_->move(40, 50);
    mon_->hide();
    int top = -1;
    int left = -1;
    EXPECT_TRUE(profile_->ReadInt("frmFileMon", "Top", top));
    EXPECT_TRUE(profile_->ReadInt("frmFileMon", "Left", left));
    int width = 0;
    EXPECT_TRUE(profile_->ReadInt("frmFileMon", "Width", width));

    // A new monitor comes back at the stored place.
    TfrmFileMon again(*ope_, *profile_);
    // A second monitor built over the same profile reads those values back when it is constructed.
    EXPECT_EQ(again.frameGeometry().top(), top);
    EXPECT_EQ(again.frameGeometry().left(), left);
}

}  // namespace
}  // namespace talvix::ui

namespace talvix::ui {
namespace {

TEST_F(FileMonTest, EveryTabTitleShowsWithoutScrollArrows)
{
    Start();
    mon_->show();
    auto* tabs = Child<QTabWidget>("PageControl1");
    ASSERT_NE(tabs, nullptr);
    QTabBar* bar = tabs->tabBar();
    // The last tab's title is checked first, so the measuring loop below runs over the full tab
    // bar as filled from the tables.
    ASSERT_EQ(bar->tabText(bar->count() - 1), QString::fromUtf8("書き込み"));
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1) << bar->tabText(i).toStdString();
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());
    EXPECT_LE(mon_->frameGeometry().width(), mon_->screen()->availableGeometry().width());
}

TEST_F(FileMonTest, TheRateButtonTakesOnlyNumbers)
{
    Start();
    auto* rate = Child<QComboBox>("ComboBox1");
    auto* send = Child<QPushButton>("Button5");
    ASSERT_TRUE(rate && send);
    EXPECT_EQ(rate->currentText(), "115200");
    EXPECT_TRUE(send->isEnabled());
    struct Case {
        const char* text;
        bool number;
    };
    // Leading signs and blanks inside or around the digits are accepted, while an empty or
    // all-blank text, or any other character, disables Button5.
    for (const Case& c : {Case{"  9600", true}, Case{"-5", true}, Case{"+38400", true}, Case{"12a", false},
                          Case{"5-", false}, Case{"", false}, Case{"   ", false}, Case{"57 600", true}}) {
        rate->setEditText(c.text);
        EXPECT_EQ(send->isEnabled(), c.number) << '"' << c.text << '"';
    }
    // The rate goes to the device in file-transfer mode.
    mon_->show();
    Click("Button1");
    rate->setEditText(" 38400");
    sim_->ClearLog();
    Click("Button5");
    EXPECT_TRUE(sim_->WaitForFrames(1, std::chrono::seconds(20), "pc", "xfer"));
    const auto frames = sim_->Frames("pc", "xfer");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].substr(0, 23), "16 13 04 00 00 96 00 00");  // 38400 little-endian
}

}  // namespace
}  // namespace talvix::ui

namespace talvix::ui {
namespace {

TEST_F(FileMonTest, ACommandClickedWhileAnotherWaitsIsNotSent)
{
    // The device answers the first data packet late, so the monitor surely
    // waits for it with the event loop running: a reply that is already there
    // is taken without any wait, and a click queued meanwhile then only comes
    // once the transfer is over, when it is rightly sent.
    Start({"--fault", "delay,proto=xfer,cmd=0xC0,nth=1,arg=150"});
    mon_->show();
    Click("Button1");
    const std::string pcFile = dir_ + "/pc.bin";
    suite_test::WriteFile(pcFile, Pattern(3000));
    ASSERT_TRUE(mon_->LoadImage(QString::fromStdString(pcFile)));
    Child<QLineEdit>("Edit8")->setText("M:\\GUARD.BIN");
    Click("Button24");
    sim_->ClearLog();
    // While the packets go out the event loop runs; a click on GET STATUS
    // then must wait for its turn, not cut into the transfer.
    bool clickedWhileWriting = false;
    // The zero-delay timer fires inside the event loop that Button28's write runs while it waits.
    // The disabled write button at that moment proves the transfer is under way when GET STATUS is
    // clicked.
    QTimer::singleShot(0, mon_.get(), [this, &clickedWhileWriting] {
        clickedWhileWriting = !Child<QPushButton>("Button28")->isEnabled();  // off while it writes
        QTest::mouseClick(Child<QPushButton>("Button3"), Qt::LeftButton);
    });
    Click("Button28");
    EXPECT_TRUE(clickedWhileWriting);
    // WaitForFrames gives the emulator time to log both data packets; the log is then searched for
    // any GET STATUS frame.
    EXPECT_TRUE(sim_->WaitForFrames(2, std::chrono::seconds(20), "pc", "xfer"));
    size_t status = 0;
    size_t packets = 0;
    for (const std::string& f : sim_->Frames("pc", "xfer")) {
        status += f.compare(0, 5, "16 11") == 0 ? 1 : 0;
        packets += f.compare(0, 5, "16 C0") == 0 ? 1 : 0;
    }
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(packets, 2u);  // 2048 + 952
    Click("Button26");
    EXPECT_EQ(suite_test::ReadBytes(card_ + "/GUARD.BIN"), Pattern(3000));
}

}  // namespace
}  // namespace talvix::ui
