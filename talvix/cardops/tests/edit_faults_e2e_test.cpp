// Make folder, rename and delete with one reply lost, damaged, cut or late
// at each position: the result says what the card holds afterwards, and the
// device answers the next operation. A locked card gets no changing command.
#include "SimFixture.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardWriter.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <tuple>

using namespace talvix;
using namespace cardtest;
namespace fs = std::filesystem;

namespace {

const char* const kKinds[] = {"drop", "badsum", "cut,arg=5", "delay,arg=2100"};

enum class Op { MakeDir, Rename, Delete };

// Every command of one operation that a fault can hit, and how often it comes.
struct Position {
    int command;
    int times;
};

class EditFaults : public SimCardTest, public ::testing::WithParamInterface<std::tuple<Op, const char*>> {
protected:
    void Fresh()
    {
        for (const auto& e : fs::directory_iterator(card.path()))
            fs::remove_all(e.path());
        WriteFile(card / "OLD.TXT", "old");
        WriteFile(card / "D/A.TXT", "a");
        WriteFile(card / "D/B.TXT", "b");
    }

    void Run(Op op)
    {
        CardEditor editor{session};
        switch (op) {
        case Op::MakeDir: {
            uint16_t times[6];
            CardEditor::NowTimes(times);
            editor.StartMakeDir("\\NEW", times);
            break;
        }
        case Op::Rename:
            editor.StartRename("\\OLD.TXT", "\\RENAMED.TXT");
            break;
        case Op::Delete: {
            // The folder D with its two files, as the list shows them.
            const platform::FindData d = Entry("D", true), a = Entry("A.TXT"), b = Entry("B.TXT");
            editor.ClearDelList();
            ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, &a}, {nullptr, &b}}, "\\D"));
            ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, &d}}, ""));
            editor.DeleteAndWait();
            break;
        }
        }
    }

    // The card holds exactly what the operation asked for.
    void ExpectDone(Op op)
    {
        switch (op) {
        case Op::MakeDir:
            EXPECT_TRUE(fs::is_directory(card / "NEW"));
            break;
        case Op::Rename:
            EXPECT_FALSE(fs::exists(card / "OLD.TXT"));
            EXPECT_EQ(ReadFile(card / "RENAMED.TXT"), "old");
            break;
        case Op::Delete:
            EXPECT_FALSE(fs::exists(card / "D"));
            EXPECT_EQ(ReadFile(card / "OLD.TXT"), "old");
            break;
        }
    }

    static std::vector<Position> Positions(Op op)
    {
        switch (op) {
        case Op::MakeDir:  // look, MAKE DIR, look again after a failure, time stamp
            return {{CMD_FIND_FIRST, 2}, {CMD_FIND_CLOSE, 2}, {CMD_MAKE_DIR, 1}, {CMD_SET_DATE_TIME, 1}};
        case Op::Rename:
            return {{CMD_FIND_FIRST, 3}, {CMD_FIND_CLOSE, 3}, {CMD_RENAME, 1}};
        case Op::Delete:
            return {{CMD_DELETE, 3}, {CMD_FIND_FIRST, 1}};
        }
        return {};
    }
};

}  // namespace

TEST_P(EditFaults, OneBadReplyAnywhereStillGivesTheTrueResult)
{
    const auto [op, kind] = GetParam();
    for (const Position& p : Positions(op)) {
        for (int nth = 1; nth <= p.times; ++nth) {
            SCOPED_TRACE(std::string(kind) + " on reply " + std::to_string(nth) + " to command " +
                         std::to_string(p.command));
            Fresh();
            StartSim("", Fault(kind, p.command, nth));
            Run(op);
            // One fault never makes the change fail: either the resend got
            // through or the card showed that the change was made.
            EXPECT_EQ(session.CardStatus.load(), ST_OK);
            ExpectDone(op);
            // The device is back in device-control mode and answers the next operation.
            CardLister lister{session};
            lister.StartListing();
            EXPECT_EQ(session.CardStatus.load(), ST_OK);
            StopSim();
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Op, const char*>>& info)
{
    const char* const ops[] = {"MakeDir", "Rename", "Delete"};
    const std::string kind = std::get<1>(info.param);
    return std::string(ops[int(std::get<0>(info.param))]) + "_" + kind.substr(0, kind.find(','));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, EditFaults,
                         ::testing::Combine(::testing::Values(Op::MakeDir, Op::Rename, Op::Delete),
                                            ::testing::ValuesIn(kKinds)),
                         CaseName);

namespace {

class EditOnCard : public SimCardTest {
protected:
    CardEditor editor{session};
};

}  // namespace

// The device carries the command out and then answers with a refusal; a
// resend would be refused in the same way. What the card holds decides. A
// delete answered "try again" is sent again and then refused for good, as
// the entry is gone: the first one may have been carried out, so the card
// is asked. (A delete refused for good at once is a refusal: the entry
// stays, see below.)
TEST_F(EditOnCard, AChangeMadeButAnsweredWithARefusalIsReportedAsMade)
{
    WriteFile(card / "OLD.TXT", "old");
    WriteFile(card / "GONE.TXT", "g");
    StartSim("", {"--fault", "refuse,proto=xfer,cmd=0x39,arg=5", "--fault", "refuse,proto=xfer,cmd=0x56,arg=5",
                  "--fault", "refuse,proto=xfer,cmd=0x41,nth=1,arg=1"});
    uint16_t times[6];
    CardEditor::NowTimes(times);
    editor.StartMakeDir("\\NEW", times);
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_TRUE(fs::is_directory(card / "NEW"));

    editor.StartRename("\\OLD.TXT", "\\NEW.TXT");
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(card / "NEW.TXT"), "old");

    const platform::FindData gone = Entry("GONE.TXT");
    editor.ClearDelList();
    ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, &gone}}, ""));
    editor.DeleteAndWait();
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_FALSE(fs::exists(card / "GONE.TXT"));
}

// A refusal of a change that did not happen stays a failure.
TEST_F(EditOnCard, ARefusalOfAChangeThatDidNotHappenStaysAFailure)
{
    WriteFile(card / "A.TXT", "a");
    WriteFile(card / "B.TXT", "b");
    WriteFile(card / "RO.TXT", "r");
    ASSERT_EQ(chmod((card / "RO.TXT").c_str(), 0444), 0);
    std::filesystem::create_directories(card / "DIR");
    StartSim();
    uint16_t times[6];
    CardEditor::NowTimes(times);

    editor.StartMakeDir("\\A.TXT", times);  // a file of that name is there
    EXPECT_EQ(session.CardStatus.load(), ComErr(CMD_MAKE_DIR));
    EXPECT_FALSE(fs::is_directory(card / "A.TXT"));

    // The device's refusals are told as such, with its error value.
    editor.StartRename("\\A.TXT", "\\B.TXT");  // the new name is taken
    EXPECT_EQ(session.CardStatus.load(), Refused(CMD_RENAME, 5));
    EXPECT_EQ(ReadFile(card / "A.TXT"), "a");
    EXPECT_EQ(ReadFile(card / "B.TXT"), "b");

    // A rename onto a name whose entry is there but is not the one renamed.
    fs::remove(card / "A.TXT");
    editor.StartRename("\\A.TXT", "\\B.TXT");
    EXPECT_EQ(session.CardStatus.load(), Refused(CMD_RENAME, 5));

    const platform::FindData ro = Entry("RO.TXT");
    editor.ClearDelList();
    ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, &ro}}, ""));
    editor.DeleteAndWait();
    EXPECT_EQ(session.CardStatus.load(), Refused(CMD_DELETE, 5));
    EXPECT_TRUE(fs::exists(card / "RO.TXT"));
}

// Status byte 1 bit 2: the card is locked. None of the changing operations
// sends anything that would change it.
TEST_F(EditOnCard, ALockedCardGetsNoChangingCommand)
{
    WriteFile(card / "A.TXT", "a");
    TempDir pc;
    WriteFile(pc / "NEW.TXT", "new");
    StartSim(",status=00050010");
    CardLister lister{session};
    lister.StartListing();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);

    const std::function<void()> ops[] = {
        [&] {
            uint16_t times[6];
            CardEditor::NowTimes(times);
            editor.StartMakeDir("\\NEW", times);
        },
        [&] { editor.StartRename("\\A.TXT", "\\B.TXT"); },
        [&] {
            editor.ClearDelList();
            ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, session.folders.FindCardEntry("\\A.TXT")}}, ""));
            editor.DeleteAndWait();
        },
        [&] {
            CardWriter writer{session};
            ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.TXT"}, ""));
            writer.StartWrite();
        },
    };
    const int changing[] = {CMD_MAKE_DIR, CMD_RENAME,         CMD_DELETE,     CMD_WRITE,        CMD_WRITE_DATA,
                            CMD_FORMAT,   CMD_SET_ATTRIBUTES, CMD_SET_VOLUME, CMD_SET_DATE_TIME};
    for (size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        sim->ClearLog();
        ops[i]();
        EXPECT_EQ(session.CardStatus.load(), ST_LOCKED);
        const std::vector<int> sent = Commands();
        for (int command : changing)
            EXPECT_EQ(Count(sent, command), 0) << command;
        EXPECT_EQ(Count(sent, CMD_OPEN), 0);
        EXPECT_EQ(sent.back(), CMD_END);
    }
    EXPECT_EQ(ReadFile(card / "A.TXT"), "a");
    EXPECT_FALSE(fs::exists(card / "NEW"));
    EXPECT_FALSE(fs::exists(card / "NEW.TXT"));
}
