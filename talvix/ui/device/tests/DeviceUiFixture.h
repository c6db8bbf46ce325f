#pragma once
// Shared set-up of the device window tests: a QApplication with the Qt wait
// hook, a private registry file whose port map points COM1 at the emulator,
// and the shipped text tables in English.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtPump.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/serial/SerialPortMap.h"
#include "talvix/settings/MLang.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"
#include "tools/selksim/testing/SelkSimProcess.h"

namespace talvix::ui::testing {

using suite_test::App;

class DeviceUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        pump_ = std::make_unique<platform::QtPump>();
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        registry_ = dir_ + "/machine.reg";
        setenv("MARLO_REGISTRY", registry_.c_str(), 1);
        reg_ = std::make_unique<CSelkReg>(registry_);
        lang_.SetLanguage(MLang::kEnglish);
        lang_.LoadStyleTable(std::string(SUITE_SOURCE_DIR) + "/talvix/data/tv10.sty");
        ASSERT_TRUE(lang_.LoadCaptionTable(std::string(SUITE_SOURCE_DIR) + "/talvix/data/tv10.cpt"));
    }

    void TearDown() override
    {
        io_.Close();
        sim_.reset();
        pump_.reset();
    }

    // Starts the emulator with these devices ("--device" settings) and other
    // arguments, and maps COM1 to its line.
    void StartSim(const std::vector<std::string>& devices, std::vector<std::string> args = {})
    {
        for (const std::string& d : devices) {
            args.push_back("--device");
            args.push_back(d);
        }
        sim_ = std::make_unique<selksim::SelkSimProcess>(args);
        ASSERT_TRUE(sim_->Start()) << sim_->startError();
        ASSERT_TRUE(SerialPortMap(registry_).SetDevicePath(1, sim_->linkPath()));
    }

    void SetValue(const std::string& name, int value) { ASSERT_TRUE(reg_->WriteValue("INIT", name, value)); }

    // The value, or -1 when it is missing.
    long long Value(const std::string& name)
    {
        uint32_t value = 0;
        return reg_->ReadValue("INIT", name, value) ? static_cast<long long>(value) : -1;
    }

    // Frames the PC sent whose command bytes (from byte 3) start with `hex`,
    // once the emulator has logged at least `atLeast` of them (it reads the
    // line on its own time); what it has logged when the wait runs out.
    size_t Sent(const std::string& hex, size_t atLeast = 0)
    {
        size_t n = 0;
        sim_->WaitForLog([&](const std::vector<selksim::SimLogEntry>& log) {
            n = 0;
            for (const selksim::SimLogEntry& e : log)
                if (e.dir == "pc" && IsCommand(e.hex, hex))
                    ++n;
            return n >= atLeast;
        });
        return n;
    }

    static bool IsCommand(const std::string& frame, const std::string& hex)
    {
        return frame.size() > 9 && frame.compare(9, hex.size(), hex) == 0;
    }

    suite_test::TempDir tmp_{"devui"};
    std::string dir_;
    std::string registry_;
    std::unique_ptr<platform::QtPump> pump_;
    std::unique_ptr<CSelkReg> reg_;
    std::unique_ptr<selksim::SelkSimProcess> sim_;
    MLang lang_;
    CSelkIO io_;
    SelkSys sys_{io_};
};

}  // namespace talvix::ui::testing
