// The cable transfer of pictures against the device emulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "glimra/core/CommandIds.h"
#include "glimra/core/PictureSender.h"
#include "platform/Registry.h"
#include "tools/selksim/testing/SelkSimProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace glimra;

namespace {

// The keys the tests fill for the sender: port COM2 names the emulator's link, and INIT makes
// device 4 current on one device.
constexpr const char* kInit = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT";
constexpr const char* kPorts = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports";

// Each test gets a fresh temporary folder holding the emulated card folder, a registry file and a
// 20000-byte picture. The emulator is started per test by StartDevice and stopped in TearDown.
class CableSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        top = tmp_.path();
        ASSERT_FALSE(top.empty());
        card = top + "/card";
        registry = top + "/machine.reg";
        fs::create_directories(card);
        picture = top + "/IMG000001.TMP";
        contents.clear();
        // Bytes from a formula rather than one repeated value, so a misplaced or lost block
        // changes the byte comparison.
        for (int i = 0; i < 20000; ++i)
            contents.push_back(char((i * 7) ^ (i >> 5)));
        std::ofstream(picture, std::ios::binary) << contents;
    }
    void TearDown() override { sim.reset(); }

    void StartDevice(const std::string& extra = "", const std::vector<std::string>& more = {})
    {
        // The emulated device has id 4 and name CAM, with its card in the card folder. extra adds
        // device options such as a status, and more adds whole emulator arguments such as --fault.
        std::vector<std::string> args{"--device", "id=4,name=CAM,card=" + card + extra};
        args.insert(args.end(), more.begin(), more.end());
        sim = std::make_unique<selksim::SelkSimProcess>(args);
        ASSERT_TRUE(sim->Start()) << sim->startError();
        // Filled after Start because COM2 must hold the link path the running emulator reports.
        platform::Registry reg(registry);
        ASSERT_TRUE(reg.SetString(kPorts, "COM2", sim->linkPath()));
        ASSERT_TRUE(reg.SetDword(kInit, "COM", 2));
        ASSERT_TRUE(reg.SetDword(kInit, "CurID", 4));
        ASSERT_TRUE(reg.SetDword(kInit, "DEVICES", 1));
        ASSERT_TRUE(reg.SetDword(kInit, "BAUDRATE", 115200));
    }

    std::string ReadCard(const std::string& name)
    {
        std::ifstream f(card + "/" + name, std::ios::binary);
        // Gives an empty string when the file is missing, as the stream then yields nothing.
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    suite_test::TempDir tmp_{"picsend"};
    std::string top, card, registry, picture, contents;
    std::unique_ptr<selksim::SelkSimProcess> sim;
};

}  // namespace

TEST_F(CableSend, TheFileLandsInTheCardRootUnderItsTransferName)
{
    StartDevice();
    PictureSender sender(registry);
    // Reported finished only when the card holds the bytes under the transfer name rather than the
    // local file's name.
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFinished);
    EXPECT_EQ(ReadCard("ABCDEFGH.UPF"), contents);
    // A second picture of the same name replaces the first.
    contents = "short picture";
    std::ofstream(picture, std::ios::binary | std::ios::trunc) << contents;
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFinished);
    EXPECT_EQ(ReadCard("ABCDEFGH.UPF"), contents);
}

TEST_F(CableSend, ProblemsAreReportedAsFailure)
{
    // The status option makes the device report no card, and the failed send must leave no file
    // under the name.
    StartDevice(",status=00000001");  // no card in the device
    PictureSender sender(registry);
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFailure);
    EXPECT_FALSE(fs::exists(card + "/ABCDEFGH.UPF"));

    // A missing local file fails, while empty lists report nothing to report rather than a
    // failure.
    EXPECT_EQ(sender.Send(1, {top + "/missing.TMP"}, {"X_______.UPF"}), kSendFailure);
    EXPECT_EQ(sender.Send(1, {}, {}), kSendNothingToReport);

    platform::Registry reg(registry);
    // Both CurID 0 and a registry file without the keys leave the sender without a device, so each
    // send fails.
    ASSERT_TRUE(reg.SetDword(kInit, "CurID", 0));  // no current device
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFailure);
    EXPECT_EQ(PictureSender(top + "/empty.reg").Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFailure);
}

TEST_F(CableSend, ADeviceThatRefusesTheSwitchDoesNotSupportIt)
{
    // A device without a card slot (a printer) refuses the switch.
    sim = std::make_unique<selksim::SelkSimProcess>(std::vector<std::string>{"--device", "id=4,name=PRN"});
    ASSERT_TRUE(sim->Start()) << sim->startError();
    // Set up by hand instead of StartDevice because this device has no card folder.
    platform::Registry reg(registry);
    ASSERT_TRUE(reg.SetString(kPorts, "COM2", sim->linkPath()));
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 2));
    ASSERT_TRUE(reg.SetDword(kInit, "CurID", 4));
    ASSERT_TRUE(reg.SetDword(kInit, "DEVICES", 1));
    PictureSender sender(registry);
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendNotSupported);
}

TEST_F(CableSend, NoAnswerFromTheDeviceIsAFailure)
{
    StartDevice();
    platform::Registry reg(registry);
    ASSERT_TRUE(reg.SetDword(kInit, "CurID", 9));  // nobody answers as device 9
    PictureSender sender(registry);
    EXPECT_EQ(sender.Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFailure);
}

// A reply lost, late or a block spoiled on the way while a picture is sent:
// the send reports success only when the card holds the picture byte for
// byte, and whatever it reports, the picture's name never holds anything
// but the old picture or the new one.
TEST_F(CableSend, ALostReplyNeverLeavesAWrongPictureReportedAsSent)
{
    // Protocol command codes the faults aim at; kAttempts serves as the repeat count for the drop
    // and delay cases.
    constexpr int kWriteData = 0xC0;
    constexpr int kClose = 0x3E;
    constexpr int kAttempts = 3;
    // kind is the fault with any options of its own, command the protocol command hit, nth which
    // occurrence of it and count how many in a row.
    struct Case {
        std::string kind;
        int command;
        int nth;
        int count;
    };
    const Case cases[] = {
        {"noisein,arg=1", kWriteData, 2, 1},  // the device stores wrong bytes and answers as usual
        {"drop", kWriteData, 3, kAttempts},
        {"delay,arg=2300", kWriteData, 3, kAttempts},
        {"drop", kWriteData, 1, 0},
        {"drop", kClose, 1, 1},
    };
    const std::string old = "the picture sent before";
    const std::string fresh = contents;
    for (const Case& c : cases) {
        char code[8];
        // Trace: {"drop", kWriteData, 3, 3} builds "drop,proto=xfer,cmd=0xC0,nth=3,count=3". For
        // "noisein,arg=1", the ",arg=1" part is moved to the end.
        std::snprintf(code, sizeof code, "0x%02X", c.command);
        const size_t comma = c.kind.find(',');
        const std::string fault = c.kind.substr(0, comma) + ",proto=xfer,cmd=" + code + ",nth=" +
                                  std::to_string(c.nth) + ",count=" + std::to_string(c.count) +
                                  (comma == std::string::npos ? "" : c.kind.substr(comma));
        SCOPED_TRACE(fault);
        // Each case starts from a card holding only the old picture under the target name.
        for (const auto& e : fs::directory_iterator(card))
            fs::remove_all(e.path());
        std::ofstream(card + "/ABCDEFGH.UPF", std::ios::binary) << old;
        StartDevice("", {"--fault", fault});
        const int result = PictureSender(registry).Send(1, {picture}, {"ABCDEFGH.UPF"});
        const std::string onCard = ReadCard("ABCDEFGH.UPF");
        // Success must mean exactly the new bytes. Any other result may leave no file, the old
        // picture or the new one, but never a mix or a cut-short copy.
        if (result == kSendFinished)
            EXPECT_TRUE(onCard == fresh) << onCard.size() << " bytes on the card";
        else
            EXPECT_TRUE(!fs::exists(card + "/ABCDEFGH.UPF") || onCard == old || onCard == fresh)
                << onCard.size() << " bytes on the card";
        sim.reset();

        // Without the fault the same picture goes over whole.
        StartDevice();
        EXPECT_EQ(PictureSender(registry).Send(1, {picture}, {"ABCDEFGH.UPF"}), kSendFinished);
        EXPECT_TRUE(ReadCard("ABCDEFGH.UPF") == fresh);
        // After the clean resend the card must hold only the target name, so nothing left behind
        // by the faulted send may remain.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(card))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"ABCDEFGH.UPF"});
        sim.reset();
    }
}
