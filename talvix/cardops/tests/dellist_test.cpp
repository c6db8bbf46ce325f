/*
 * Checks how CardEditor builds DelList from a tree folder or a list selection on a three-record
 * model. Each entry keeps its path, whether it is a file, its tree node, the folder record holding
 * it, its index there and its list item. Read-only entries are put to a scripted ReadOnlyAsker.
 * Unsafe names go to Skipped, and a folder read only in part is refused with ST_FOLDERLIMIT.
 * ClearDelList empties DelList and Skipped and resets the status before each fresh build.
 */
#include "TestSupport.h"
#include "talvix/cardops/CardEditor.h"

#include <gtest/gtest.h>

using namespace talvix;
using namespace cardtest;

namespace {

// M: { D { F1, E { F2 }, F3 }, X.TXT }
class DelList : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardFolders& t = session.folders;
        CardFolder* root = t.Create(0, 0, "M:");
        root->Add(Entry("D", true));
        root->Add(Entry("X.TXT"));
        CardFolder* d = t.Create(1, 1, "M:\\D");
        d->Add(Entry("F1"));
        d->Add(Entry("E", true));
        d->Add(Entry("F3"));
        // The ints' addresses serve only as distinct node and item handles to compare against.
        d->node = &nodeD;
        t.Create(2, 2, "M:\\D\\E")->Add(Entry("F2"));
        t.Slot(2)->node = &nodeE;
        t.CardFolderCount = 3;
        session.readOnlyAsker = &ro;
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> out;
        for (const auto& e : editor.DelList)
            out.push_back(e.path + (e.isFile ? "" : "/"));
        return out;
    }

    int nodeD = 0, nodeE = 0, itemD = 0, itemX = 0;
    CardSession session;
    CardEditor editor{session};
    ScriptedReadOnly ro;
};

}  // namespace

TEST_F(DelList, TreeDeleteIsPreOrderWithNodesAndRecords)
{
    ASSERT_TRUE(editor.BuildDelListFromTree("\\D", &nodeD, nullptr));
    // Each folder comes before its contents, and within it the files F1 and F3 come before the
    // subfolder E.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"\\D/", "\\D\\F1", "\\D\\F3", "\\D\\E/", "\\D\\E\\F2"}));
    EXPECT_EQ(editor.DelList[0].node, &nodeD);
    // The entry for D points at the root record that holds it, and index 0 is D's place there. F3
    // has index 2 within D.
    EXPECT_EQ(editor.DelList[0].folder, session.folders.Slot(0));
    EXPECT_EQ(editor.DelList[0].index, 0);
    EXPECT_EQ(editor.DelList[2].index, 2);
    EXPECT_EQ(editor.DelList[3].node, &nodeE);
    EXPECT_EQ(editor.DelList[4].folder, session.folders.Slot(2));
}

TEST_F(DelList, ListDeleteTakesFilesAndFoldersWithTheirItems)
{
    CardFolder* root = session.folders.Slot(0);
    ASSERT_TRUE(editor.BuildDelListFromList({{&itemX, root->entries[1].get()}, {&itemD, root->entries[0].get()}}, ""));
    // Selection order is kept, and D's node is taken from its record.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"\\X.TXT", "\\D/", "\\D\\F1", "\\D\\F3", "\\D\\E/", "\\D\\E\\F2"}));
    EXPECT_EQ(editor.DelList[0].item, &itemX);
    EXPECT_EQ(editor.DelList[0].index, 1);
    EXPECT_EQ(editor.DelList[1].item, &itemD);
    EXPECT_EQ(editor.DelList[1].node, &nodeD);
}

TEST_F(DelList, ReadOnlyQuestions)
{
    CardFolder* root = session.folders.Slot(0);
    root->entries[1]->dwFileAttributes |= platform::FILE_ATTRIBUTE_READONLY;
    session.folders.Slot(2)->entries[0]->dwFileAttributes |= platform::FILE_ATTRIBUTE_READONLY;

    // List delete: No keeps that item, the others go.
    ro.answers = {ReadOnlyAsker::No, ReadOnlyAsker::Yes};
    ASSERT_TRUE(editor.BuildDelListFromList({{&itemX, root->entries[1].get()}, {&itemD, root->entries[0].get()}}, ""));
    EXPECT_EQ(editor.DelList.size(), 5u);
    // No keeps X.TXT out. Yes on F2 leaves D, F1, F3, E and F2 = 5 entries.
    EXPECT_EQ(ro.asked, (std::vector<std::string>{"X.TXT", "F2"}));

    // A read-only file inside a folder deleted from the tree, Cancel: nothing.
    editor.ClearDelList();
    ro.answers = {ReadOnlyAsker::Cancel};
    // F2 is the only read-only entry under D, so a single Cancel ends the whole build.
    EXPECT_FALSE(editor.BuildDelListFromTree("\\D", &nodeD, nullptr));
    EXPECT_TRUE(editor.DelList.empty());
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
}

TEST_F(DelList, NamesThatCannotBeOneCardPathComponentAreLeftOut)
{
    // A spoilt card: DELETE "M:\\A\\B" would remove B inside folder A, and
    // an empty name would name the folder that holds the entry.
    CardFolder* root = session.folders.Slot(0);
    // Root entries are now D(0), X.TXT(1), "A\B"(2) and ""(3). The selection 2, 3, 1 leaves only
    // X.TXT. The empty name joins to "\", which is reported.
    root->Add(Entry("A\\B"));
    root->Add(Entry(""));
    CardFolder* d = session.folders.Slot(1);
    d->Add(Entry("S/T"));
    d->Add(Entry("Q\\R", true));
    d->Add(Entry(std::string("N\0L", 3)));
    int items[3];
    ASSERT_TRUE(editor.BuildDelListFromList(
        {{&items[0], root->entries[2].get()}, {&items[1], root->entries[3].get()}, {&items[2], root->entries[1].get()}},
        ""));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"\\X.TXT"}));
    EXPECT_EQ(editor.Skipped, (std::vector<std::string>{"\\A\\B", "\\"}));

    editor.ClearDelList();
    EXPECT_TRUE(editor.Skipped.empty());
    ASSERT_TRUE(editor.BuildDelListFromTree("\\D", &nodeD, nullptr));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"\\D/", "\\D\\F1", "\\D\\F3", "\\D\\E/", "\\D\\E\\F2"}));
    // The three bad names added to D are skipped during the tree walk.
    EXPECT_EQ(editor.Skipped.size(), 3u);
}

TEST_F(DelList, TheListGrowsWithTheFolder)
{
    CardFolder* e = session.folders.Slot(2);
    for (int i = 0; i < 1500; ++i)
        e->Add(Entry("G" + std::to_string(i)));
    session.CardStatus = ST_FOLDERLIMIT;  // left by the listing of another folder
    editor.ClearDelList();
    ASSERT_TRUE(editor.BuildDelListFromTree("\\D", &nodeD, nullptr));
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    // 5 from the fixture plus the 1500 new files.
    EXPECT_EQ(editor.DelList.size(), 5u + 1500u);
}

// A folder not listed whole is not deleted (what was not read would stay),
// nor one that holds it; files it was listed with, and other folders, are.
TEST_F(DelList, AFolderNotListedWholeIsRefusedByName)
{
    session.folders.Slot(2)->listed = false;  // \D\E
    CardFolder* root = session.folders.Slot(0);
    CardFolder* d = session.folders.Slot(1);
    for (const std::string& folder : {std::string("\\D\\E"), std::string("\\D")}) {
        SCOPED_TRACE(folder);
        editor.ClearDelList();
        EXPECT_FALSE(editor.BuildDelListFromTree(folder, nullptr, nullptr));
        EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);
        // Both builds name the unlisted \D\E, even when \D is the folder asked for.
        EXPECT_EQ(session.Result().path, "\\D\\E");
        EXPECT_TRUE(editor.DelList.empty());
    }
    editor.ClearDelList();
    // Selecting D from the list is refused the same way.
    EXPECT_FALSE(editor.BuildDelListFromList({{nullptr, root->entries[0].get()}}, ""));
    EXPECT_EQ(session.CardStatus.load(), ST_FOLDERLIMIT);

    editor.ClearDelList();
    // ClearDelList also puts the status back to ST_OK.
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
    ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, session.folders.Slot(2)->entries[0].get()}}, "\\D\\E"));
    ASSERT_TRUE(editor.BuildDelListFromList({{nullptr, d->entries[0].get()}, {nullptr, root->entries[1].get()}}, "\\D"));
    // DelList grows across builds without a clear: F2, then F1 and X.TXT, make 3.
    EXPECT_EQ(editor.DelList.size(), 3u);
    EXPECT_EQ(session.CardStatus.load(), ST_OK);
}
