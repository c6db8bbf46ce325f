// tvcard killed in the middle of a write or a copy: nothing cut short under
// a real name on the card, and a copy goes on from every byte that reached
// the partial file. --verify on a line whose noise the checksum misses:
// exit 0 only with exact data.
#include "ToolRunner.h"
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using clitest::RunTool;
namespace fs = std::filesystem;

namespace {

// The requests of one command the emulator saw, as bytes.
std::vector<std::vector<uint32_t>> Requests(const selksim::SelkSimProcess& sim, uint32_t command)
{
    std::vector<std::vector<uint32_t>> out;
    for (const std::string& hex : sim.Frames("pc", "xfer")) {
        std::vector<uint32_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            bytes.push_back(static_cast<uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        if (bytes.size() >= 2 && bytes[1] == command)
            out.push_back(std::move(bytes));
    }
    return out;
}

uint32_t U32(const std::vector<uint32_t>& frame, size_t at)
{
    return frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 | frame[at + 3] << 24;
}

// (offset, largest) of every READ request.
std::vector<std::pair<uint32_t, uint32_t>> ReadRequests(const selksim::SelkSimProcess& sim)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& frame : Requests(sim, 0x3F))
        if (frame.size() >= 16)
            out.emplace_back(U32(frame, 8), U32(frame, 12));
    return out;
}

std::function<bool()> AfterRequests(const selksim::SelkSimProcess& sim, uint32_t command, size_t count)
{
    return [&sim, command, count] { return Requests(sim, command).size() >= count; };
}

std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class TvcardInterrupt : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = tmp_ / "machine.reg";
        card = tmp_ / "card";
        pc = tmp_ / "pc";
        fs::create_directories(card);
        fs::create_directories(pc);
    }

    void StartSim(const std::string& device, std::vector<std::string> more)
    {
        std::vector<std::string> args = {"--device", device + ",card=" + card};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(sim.Start(registry, args)) << sim.error();
    }

    suite_test::TempDir tmp_{"tvcardkill"};
    std::string registry, card, pc;
    suite_test::SimOnPort sim;
};

}  // namespace

// Killed while a new file's blocks go out: the card never shows the file
// under its name cut short; the next put (which is not asked about an
// existing file) writes it whole and clears what the killed one left.
TEST_F(TvcardInterrupt, AKilledPutLeavesNoCutFileUnderItsName)
{
    const std::string bytes = suite_test::Noise(5 * 2048 + 300, 3);
    suite_test::WriteFile(pc + "/NEW.BIN", bytes);
    StartSim("id=1,cat=7,name=CAMERA", {"--fault", "delay,proto=xfer,cmd=0xC0,arg=150"});
    for (const size_t blocks : {1, 3, 6}) {
        SCOPED_TRACE("killed after WRITE DATA " + std::to_string(blocks));
        sim->ClearLog();
        clitest::Stop stop;
        stop.signal = SIGKILL;
        stop.when = AfterRequests(*sim, 0xC0, blocks);
        auto r = RunTool(registry, {"put", pc + "/NEW.BIN", "/"}, stop);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        EXPECT_FALSE(fs::exists(card + "/NEW.BIN"));
        for (const std::string& name : Files(card))
            EXPECT_EQ(name.substr(0, 3), "TVW") << name;

        r = RunTool(registry, {"put", pc + "/NEW.BIN", "/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Files(card), std::vector<std::string>{"NEW.BIN"});
        EXPECT_TRUE(suite_test::ReadFile(card + "/NEW.BIN") == bytes);
        fs::remove(card + "/NEW.BIN");
    }
}

// Killed at several moments of a copy (before and after the first
// checkpoint): the next run reads the last whole block the partial file
// holds once more, to check it, and then only what is missing.
TEST_F(TvcardInterrupt, AKilledCopyGoesOnFromWhatReachedThePartialFile)
{
    constexpr uint32_t kBlock = 512;
    constexpr uint32_t kSize = 40 * kBlock + 300;
    const std::string bytes = suite_test::Noise(kSize, 9);
    suite_test::WriteFile(card + "/BIG.BIN", bytes);
    StartSim("id=1,cat=7,name=CAMERA,status=00010010", {"--fault", "delay,proto=xfer,cmd=0x3F,arg=60"});
    for (const size_t reads : {4, 12, 30}) {
        SCOPED_TRACE("killed after READ " + std::to_string(reads));
        fs::remove_all(pc);
        fs::create_directories(pc);
        sim->ClearLog();
        clitest::Stop stop;
        stop.signal = SIGKILL;
        stop.when = AfterRequests(*sim, 0x3F, reads);
        auto r = RunTool(registry, {"get", "/BIG.BIN", pc}, stop);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        ASSERT_FALSE(fs::exists(pc + "/BIG.BIN"));
        const uint64_t held = fs::file_size(pc + "/.BIG.BIN.tvpart");
        const uint32_t whole = static_cast<uint32_t>(held / kBlock * kBlock);
        ASSERT_GE(whole, 2 * kBlock);

        sim->ClearLog();
        r = RunTool(registry, {"sync", pc});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(suite_test::ReadFile(pc + "/BIG.BIN") == bytes) << "byte-identical";
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{whole - kBlock, kBlock}};
        for (uint32_t offset = whole; offset < kSize; offset += kBlock)
            expected.emplace_back(offset, std::min(kBlock, kSize - offset));
        EXPECT_EQ(ReadRequests(*sim), expected);
        EXPECT_NE(r.out.find("resumed\tM:\\BIG.BIN\t" + std::to_string(kSize)), std::string::npos) << r.out;
    }
}

// Noise that keeps the checksum (+1 on one byte, -1 on another) in a READ
// reply or a WRITE DATA request, with --verify: tvcard says it succeeded
// only when the file is exact at the other end.
TEST_F(TvcardInterrupt, VerifyTakesNoFileTheNoiseChanged)
{
    const std::string bytes = suite_test::Noise(3 * 4096 + 100, 5);
    suite_test::WriteFile(card + "/G.BIN", bytes);
    suite_test::WriteFile(pc + "/P.BIN", bytes);
    const struct {
        const char* fault;
        std::vector<std::string> command;
        std::string result;
        int status;  // a spoiled read is read again; a spoiled write is found, and not kept
    } cases[] = {
        {"noise,proto=xfer,cmd=0x3F,nth=2,count=1,arg=3",
         {"--verify", "get", "/G.BIN", pc + "/got"},
         pc + "/got/G.BIN",
         0},
        {"noise,proto=xfer,cmd=0x3F,nth=4,count=1,arg=8",
         {"--verify", "get", "/G.BIN", pc + "/got"},
         pc + "/got/G.BIN",
         0},
        {"noisein,proto=xfer,cmd=0xC0,nth=1,count=1,arg=3",
         {"--verify", "put", pc + "/P.BIN", "/"},
         card + "/P.BIN",
         3},
        {"noisein,proto=xfer,cmd=0xC0,nth=4,count=1,arg=5",
         {"--verify", "put", pc + "/P.BIN", "/"},
         card + "/P.BIN",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        fs::remove_all(pc + "/got");
        fs::create_directories(pc + "/got");
        fs::remove(card + "/P.BIN");
        StartSim("id=1,cat=7,name=CAMERA", {"--fault", c.fault});
        const auto r = RunTool(registry, c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (r.status == 0)
            EXPECT_TRUE(suite_test::ReadFile(c.result) == bytes) << "exit 0 with a wrong file";
        else
            EXPECT_FALSE(fs::exists(c.result)) << r.err;
        sim.reset();
    }
}
