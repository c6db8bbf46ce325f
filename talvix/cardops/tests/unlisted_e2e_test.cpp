// A folder the listing cannot read whole (over its guard, lowered here)
// concerns that folder alone: the rest of the card copies exactly and takes
// writes, new folders, renames and deletes; what would touch the folder is
// refused or reported by its name.
#include "SimFixture.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardWriter.h"

#include <filesystem>

using namespace talvix;
using namespace cardtest;

namespace {

// Each test starts from a listing that stopped at HUGE with ST_FOLDERLIMIT, so every later call
// works on a folder tree that holds every folder but HUGE in full.
class Unlisted : public SimCardTest {
protected:
    void SetUp() override
    {
        // Forty files in HUGE against a folder guard lowered to 20, while the other folders hold
        // at most two entries, so HUGE alone is over the guard.
        for (int i = 0; i < 40; ++i)
            WriteFile(card / ("HUGE/H" + std::to_string(i) + ".TXT"), "h" + std::to_string(i));
        WriteFile(card / "DCIM/100/P1.JPG", "photo one");
        WriteFile(card / "DCIM/100/P2.JPG", "photo two");
        WriteFile(card / "A.TXT", "a text");
        WriteFile(card / "ZED/OLD.TXT", "old");
        StartSim();
        // The limit has to be set before StartListing, which is what reads it.
        lister.limits.folderSteps = 20;
        lister.StartListing();
        // An ASSERT in SetUp ends the test before its body runs, so no test goes on with a listing
        // that did not stop at HUGE.
        ASSERT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
        ASSERT_EQ(session.Result().path, "\\HUGE");
    }

    CardLister lister{session};
    TempDir pc;
};

TEST_F(Unlisted, TheRestOfTheCardCopiesExactlyAndTheFolderIsNamed)
{
    CardCopier copier(session);
    copier.CopyDest = pc.path() + "/";
    copier.BeginCopyList();
    // The root's entries include HUGE, so the status below names it even though the other files
    // arrive intact.
    for (const auto& e : session.folders.FindFolder("")->entries)
        ASSERT_TRUE(copier.AddCopySelection(*e, ""));
    copier.StartCopy();
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.Result().path, "\\HUGE");
    EXPECT_EQ(ReadFile(pc / "DCIM/100/P1.JPG"), "photo one");
    EXPECT_EQ(ReadFile(pc / "DCIM/100/P2.JPG"), "photo two");
    EXPECT_EQ(ReadFile(pc / "A.TXT"), "a text");
    EXPECT_EQ(ReadFile(pc / "ZED/OLD.TXT"), "old");

    // A copy that does not reach the folder is whole.
    copier.BeginCopyList();
    // Selecting only DCIM keeps the copy away from HUGE, so it finishes with ST_OK.
    ASSERT_TRUE(copier.AddCopySelection(*session.folders.FindFolder("")->Entry("DCIM"), ""));
    copier.StartCopy();
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
}

TEST_F(Unlisted, ChangesElsewhereWorkAndNothingGoesIntoTheFolder)
{
    WriteFile(pc / "NEW.TXT", "new file");
    CardWriter writer(session);
    ASSERT_TRUE(writer.BuildWriteList({pc / "NEW.TXT"}, "\\ZED"));
    writer.StartWrite();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(card / "ZED/NEW.TXT"), "new file");

    // Writing into HUGE is refused when the list is built, before anything reaches the card.
    EXPECT_FALSE(writer.BuildWriteList({pc / "NEW.TXT"}, "\\HUGE"));
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(session.Result().path, "\\HUGE");
    EXPECT_FALSE(std::filesystem::exists(card / "HUGE/NEW.TXT"));

    CardEditor editor(session);
    uint16_t times[6];
    CardEditor::NowTimes(times);
    editor.StartMakeDir("\\DCIM\\101", times);
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_TRUE(std::filesystem::is_directory(card / "DCIM/101"));
    editor.StartMakeDir("\\HUGE\\SUB", times);
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_FALSE(std::filesystem::exists(card / "HUGE/SUB"));

    editor.StartRename("\\ZED\\OLD.TXT", "\\ZED\\RENAMED.TXT");
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_EQ(ReadFile(card / "ZED/RENAMED.TXT"), "old");
    // H39.TXT exists on the card, but the listing never saw it, so the rename has to be refused
    // rather than risk overwriting it.
    editor.StartRename("\\HUGE\\H0.TXT", "\\HUGE\\H39.TXT");  // a name the listing never saw
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    EXPECT_EQ(ReadFile(card / "HUGE/H0.TXT"), "h0");

    editor.ClearDelList();
    // Building the list fails for HUGE, so nothing inside it can be queued for deletion.
    EXPECT_FALSE(editor.BuildDelListFromTree("\\HUGE", nullptr, nullptr));
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
    editor.ClearDelList();
    ASSERT_TRUE(editor.BuildDelListFromTree("\\DCIM\\100", nullptr, nullptr));
    editor.DeleteAndWait();
    ASSERT_EQ(session.CardStatus.load(), ST_OK);
    EXPECT_FALSE(std::filesystem::exists(card / "DCIM/100"));
    // HUGE still holds all 40 of its files after every refused change.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(card / "HUGE"), {}), 40);
}

}  // namespace
