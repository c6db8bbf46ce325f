#pragma once
// A card session against selksim: the emulator plays device 1 with a card
// backed by a scratch folder; the session talks to it over the pty.
#include "TestSupport.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardViewSink.h"
#include "talvix/serial/DeviceSelection.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "tools/selksim/testing/SelkSimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cardtest {

// Bytes as upper-case hex digits, as selksim's raw entry lists take names.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class OneDevice : public talvix::DeviceSelection {
public:
    int CurrentDeviceID() const override { return 1; }
    int DeviceCount() const override { return 1; }
    int TransferRate() const override { return 115200; }
};

// Records what the threads ask of the tree and the list.
class RecordingView : public talvix::CardViewSink {
public:
    std::vector<std::string> added;  // paths of folder records given nodes
    std::vector<void*> removedItems, removedNodes;
    int nextNode = 0;
    int nodes[300] = {};
    talvix::TreeNode AddFolderNode(talvix::CardFolder&, talvix::CardFolder& record) override
    {
        added.push_back(record.path);
        return &nodes[nextNode++ % 300];
    }
    void RemoveListItem(talvix::ListItem item) override { removedItems.push_back(item); }
    void RemoveTreeNode(talvix::TreeNode node) override { removedNodes.push_back(node); }
};

class SimCardTest : public ::testing::Test {
protected:
    // Starts the emulator with device options added to "id=1,card=<folder>"
    // and any further emulator arguments.
    void StartSim(const std::string& deviceOptions = "", std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"--device", "id=1,card=" + card.path() + deviceOptions};
        args.insert(args.end(), more.begin(), more.end());
        sim = std::make_unique<selksim::SelkSimProcess>(args);
        ASSERT_TRUE(sim->Start()) << sim->startError();
        ASSERT_TRUE(selk.OpenPath(sim->linkPath()));
        ASSERT_TRUE(selk.Setup());
        ope = std::make_unique<talvix::FileOpe>(selk, devices);
        session.ope = ope.get();
        session.viewSink = &view;
    }

    // Ends the emulator and the line, so that StartSim can run again.
    void StopSim()
    {
        session.ope = nullptr;
        ope.reset();
        sim.reset();
        selk.Close();
    }

    // The emulator arguments of one fault on the replies to a card command:
    // `kind` as selksim takes it ("drop", "badsum", "cut,arg=3", "delay,arg=2100").
    static std::vector<std::string> Fault(const std::string& kind, int command, int nth, int count = 1)
    {
        const size_t comma = kind.find(',');
        const std::string head = kind.substr(0, comma);
        const std::string tail = comma == std::string::npos ? "" : kind.substr(comma);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", command);
        return {"--fault", head + ",proto=xfer,cmd=" + code + ",nth=" + std::to_string(nth) +
                               ",count=" + std::to_string(count) + tail};
    }

    // Command codes of the file-transfer requests sent so far.
    std::vector<int> Commands() const
    {
        std::vector<int> out;
        for (const std::string& hex : sim->Frames("pc", "xfer"))
            if (hex.size() >= 5)
                out.push_back(std::stoi(hex.substr(3, 2), nullptr, 16));
        return out;
    }

    // Waits until the emulator has logged `count` requests of `command`.
    bool WaitForRequests(int command, int count) const
    {
        return sim->WaitForLog([&](const std::vector<selksim::SimLogEntry>& log) {
            int n = 0;
            for (const selksim::SimLogEntry& e : log)
                if (e.dir == "pc" && e.mode == "xfer" && e.hex.size() >= 5 &&
                    std::stoi(e.hex.substr(3, 2), nullptr, 16) == command)
                    ++n;
            return n >= count;
        });
    }

    // The request frames (as byte vectors) with one command code.
    std::vector<std::vector<uint8_t>> Requests(int command) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& hex : sim->Frames("pc", "xfer")) {
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 3)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            if (bytes.size() >= 2 && bytes[1] == command)
                out.push_back(bytes);
        }
        return out;
    }

    // How many file-transfer replies the emulator sent so far.
    size_t Replies() const { return sim->Frames("dev", "xfer").size(); }

    // How many file-transfer requests came before the `nth` one of `command`
    // (all of them when there are fewer).
    size_t RequestsBefore(int command, int nth) const
    {
        const std::vector<int> commands = Commands();
        int seen = 0;
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i] == command && ++seen == nth)
                return i;
        return commands.size();
    }

    // How many reply frames the emulator sent so far whose hex starts with
    // `prefix` ("16 06 48 00 40 00 00 00": a READ reply of 64 bytes from
    // offset 64).
    size_t RepliesStartingWith(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& hex : sim->Frames("dev", "xfer"))
            n += hex.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

    // Waits until such a reply went out (a late one, at last).
    bool WaitForReply(const std::string& prefix) const
    {
        return sim->WaitForLog([&](const std::vector<selksim::SimLogEntry>& log) {
            for (const selksim::SimLogEntry& e : log)
                if (e.dir == "dev" && e.mode == "xfer" && e.hex.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        });
    }

    static uint32_t U32(const std::vector<uint8_t>& frame, size_t payloadOffset)
    {
        const size_t i = 4 + payloadOffset;
        return frame[i] | frame[i + 1] << 8 | frame[i + 2] << 16 | uint32_t(frame[i + 3]) << 24;
    }

    static int Count(const std::vector<int>& commands, int command)
    {
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }

    // Every folder record of the session's table with its entries, one line
    // each: "PATH/" for the record, "PATH|NAME|SIZE" for an entry.
    std::vector<std::string> Table() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < session.folders.CardFolderCount; ++i) {
            const talvix::CardFolder* f = session.folders.Slot(i);
            out.push_back(f->path + "/");
            for (const auto& e : f->entries)
                out.push_back(f->path + "|" + e->cFileName + "|" + std::to_string(e->nFileSizeLow));
        }
        return out;
    }

    TempDir card;
    std::unique_ptr<selksim::SelkSimProcess> sim;
    talvix::CSelkIO selk;
    OneDevice devices;
    std::unique_ptr<talvix::FileOpe> ope;
    RecordingView view;
    talvix::CardSession session;
};

}  // namespace cardtest
