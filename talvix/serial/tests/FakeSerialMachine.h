#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talvix::testing {

// A fake sysfs and /dev tree laid out as the kernel and udev lay out the
// real ones (relative links, attributes as small files), for port discovery.
class FakeSerialMachine {
public:
    FakeSerialMachine()
    {
        char name[] = "/tmp/portdiscovery-XXXXXX";
        root_ = mkdtemp(name);
        std::filesystem::create_directories(root_ / "sys/class/tty");
        std::filesystem::create_directories(root_ / "dev/serial/by-id");
    }
    ~FakeSerialMachine() { std::filesystem::remove_all(root_); }

    std::string root() const { return root_.string(); }

    void Write(const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text << "\n";
    }
    void Remove(const std::string& relative) { std::filesystem::remove_all(root_ / relative); }
    void Link(const std::string& relative, const std::string& target)
    {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::filesystem::create_symlink(target, root_ / relative);
    }

    // A USB device at bus path `usb`, one interface, and the tty below it the
    // way the usb-serial (ttyUSB) or cdc-acm (ttyACM) driver hangs it there.
    void AddUsb(const std::string& tty, const std::string& usb, const std::string& maker, const std::string& product,
                const std::string& serial, bool node = true)
    {
        const std::string device = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + usb;
        Write(device + "/idVendor", "0403");
        if (!maker.empty())
            Write(device + "/manufacturer", maker);
        if (!product.empty())
            Write(device + "/product", product);
        if (!serial.empty())
            Write(device + "/serial", serial);
        const std::string iface = device + "/" + usb + ":1.0";
        std::string portDir, classDir;
        if (tty.rfind("ttyUSB", 0) == 0) {
            portDir = iface + "/" + tty;  // the usb-serial port sits between
            classDir = portDir + "/tty/" + tty;
            std::filesystem::create_directories(root_ / classDir);
            std::filesystem::create_symlink("../../../" + tty, root_ / classDir / "device");
        } else {
            classDir = iface + "/tty/" + tty;
            std::filesystem::create_directories(root_ / classDir);
            std::filesystem::create_symlink("../../../" + usb + ":1.0", root_ / classDir / "device");
        }
        std::filesystem::create_symlink("../../" + classDir.substr(4), root_ / "sys/class/tty" / tty);
        if (node)
            Write("dev/" + tty, "");
    }

    void AddBuiltIn(const std::string& tty, const std::string& type, bool node = true)
    {
        const std::string classDir = "sys/devices/platform/serial8250/tty/" + tty;
        Write(classDir + "/type", type);
        std::filesystem::create_symlink("../../" + classDir.substr(4), root_ / "sys/class/tty" / tty);
        if (node)
            Write("dev/" + tty, "");
    }

private:
    std::filesystem::path root_;
};

}  // namespace talvix::testing
