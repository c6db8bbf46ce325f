// The port dialog over a fake machine with USB adapters plugged in and out.
#include "talvix/ui/device/TfrmPorts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <fstream>

#include "DeviceUiFixture.h"
#include "platform/Registry.h"
#include "talvix/serial/tests/FakeSerialMachine.h"

namespace talvix::ui {
namespace {

using talvix::testing::FakeSerialMachine;
using testing::DeviceUiFixture;

const char* const kFtdiId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";
const char* const kModemId = "/dev/serial/by-id/usb-Acme_Modem_M1-if00";

class PortsTest : public DeviceUiFixture {
protected:
    void SetUp() override
    {
        DeviceUiFixture::SetUp();
        machine_.AddUsb("ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A1");
        machine_.Link(std::string("dev/serial/by-id/") + (kFtdiId + 18), "../../ttyUSB0");
        machine_.AddUsb("ttyACM0", "1-3", "Acme", "Modem", "M1");
        machine_.Link(std::string("dev/serial/by-id/") + (kModemId + 18), "../../ttyACM0");
    }

    std::unique_ptr<TfrmPorts> Dialog()
    {
        auto dialog = std::make_unique<TfrmPorts>(lang_, SerialPortMap(registry_), PortDiscovery(machine_.root()));
        dialog->Load();
        return dialog;
    }

    FakeSerialMachine machine_;
};

TEST_F(PortsTest, RowsShowThePortsPresentAndWhatEachNumberStandsFor)
{
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(1, kFtdiId));
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(2, "/dev/ttyACM0"));  // its node, not its stable name
    auto dialog = Dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Serial Ports"));
    EXPECT_EQ(dialog->findChild<QLabel*>("lblCom1")->text(), QStringLiteral("COM &1"));

    QComboBox* com1 = dialog->PortBox(1);
    ASSERT_EQ(com1->count(), 2);
    EXPECT_EQ(com1->itemText(0), QStringLiteral("FT232R USB UART, FTDI, serial A1 (/dev/ttyUSB0)"));
    EXPECT_EQ(com1->itemText(1), QStringLiteral("Modem, Acme, serial M1 (/dev/ttyACM0)"));
    EXPECT_EQ(com1->currentIndex(), 0);
    EXPECT_EQ(dialog->PortBox(2)->currentIndex(), 1);
    // COM 3 stands for the default built-in port, which this machine lacks: shown as a path.
    EXPECT_EQ(dialog->PortBox(3)->currentIndex(), -1);
    EXPECT_EQ(dialog->PortBox(3)->currentText(), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(dialog->ChosenPath(1), kFtdiId);
    EXPECT_EQ(dialog->ChosenPath(2), kModemId);
    EXPECT_EQ(dialog->ChosenPath(3), "/dev/ttyS2");
}

TEST_F(PortsTest, OkStoresChosenAndTypedPaths)
{
    auto dialog = Dialog();
    dialog->PortBox(1)->setCurrentIndex(1);
    dialog->PortBox(3)->setEditText(QStringLiteral("  /dev/ttyUSB9 "));
    ASSERT_TRUE(dialog->Save());
    const SerialPortMap map(registry_);
    EXPECT_EQ(map.DevicePath(1), kModemId);  // by its stable name
    EXPECT_EQ(map.DevicePath(3), "/dev/ttyUSB9");
    // Rows left as they were are not written.
    platform::Registry registry(registry_);
    EXPECT_FALSE(registry.GetString(SerialPortMap::kPortsKey, "COM2").has_value());
    EXPECT_FALSE(registry.GetString(SerialPortMap::kPortsKey, "COM4").has_value());
}

TEST_F(PortsTest, PluggingAndUnpluggingUpdatesTheListButKeepsTheChoices)
{
    ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(1, kFtdiId));
    auto dialog = Dialog();
    dialog->PortBox(2)->setCurrentIndex(1);  // the modem, chosen but not yet stored

    machine_.Remove("dev/ttyUSB0");  // the FTDI adapter is pulled out
    machine_.AddUsb("ttyUSB1", "1-4", "Prolific", "USB-Serial Controller", "");
    dialog->Rescan();

    QComboBox* com1 = dialog->PortBox(1);
    ASSERT_EQ(com1->count(), 2);
    EXPECT_EQ(com1->itemText(0), QStringLiteral("USB-Serial Controller, Prolific (/dev/ttyUSB1)"));
    // The adapter COM 1 stands for is gone: its name stays, as a path.
    EXPECT_EQ(com1->currentIndex(), -1);
    EXPECT_EQ(dialog->ChosenPath(1), kFtdiId);
    EXPECT_EQ(dialog->ChosenPath(2), kModemId);
    EXPECT_EQ(dialog->PortBox(2)->currentIndex(), 1);
}

TEST_F(PortsTest, AMappingThatCannotBeStoredKeepsTheDialogOpen)
{
    // A file stands where the registry's folder would be: nothing can be written there.
    std::ofstream(dir_ + "/afile") << "x";
    auto dialog =
        std::make_unique<TfrmPorts>(lang_, SerialPortMap(dir_ + "/afile/machine.reg"), PortDiscovery(machine_.root()));
    dialog->Load();
    dialog->PortBox(1)->setCurrentIndex(0);
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    EXPECT_FALSE(dialog->Save());
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(lang_.GetText("MSG_REGWRITE")))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("afile/machine.reg"))) << shown.toStdString();
}

}  // namespace
}  // namespace talvix::ui
