// The card view's models: the folder tree, the file list and its order over
// the folder table, renames through setData, and the card engine's table
// changes arriving from a worker thread while a folder is shown.
#include "platform/FileTime.h"
#include "platform/qt/QtPump.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/CardViewAdapter.h"
#include "talvix/ui/main/ShellTypes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FindData;
using talvix::CardFolder;
using namespace talvix::ui;

using suite_test::WaitFor;

namespace {

FindData Entry(const std::string& name, uint32_t size, bool folder, int hour)
{
    FindData e;
    e.cFileName = name;
    e.nFileSizeLow = size;
    e.dwFileAttributes = folder ? platform::FILE_ATTRIBUTE_DIRECTORY : platform::FILE_ATTRIBUTE_ARCHIVE;
    platform::SystemTime t;
    t.wYear = 2020;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = static_cast<uint16_t>(hour);
    platform::SystemTimeToFileTime(t, e.ftLastWriteTime);
    e.ftCreationTime = e.ftLastAccessTime = e.ftLastWriteTime;
    return e;
}

class CardModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The date column's text, a sort key, in a fixed locale.
        setenv("LC_ALL", "C", 1);
        suite_test::App();
        static platform::QtPump pump;
    }

    void SetUp() override
    {
        state_ = stateDir_.path();
        shell = std::make_unique<ShellTypes>(state_);
        list = std::make_unique<CardListModel>(*shell);
        proxy = std::make_unique<CardSortProxy>(*list);

        // The card: the root with two folders and four files (in the card's
        // order, not sorted); DCIM holds a file and the folder SUB.
        auto& folders = session.folders;
        root = folders.Create(0, 0, "M:");
        for (const FindData& e :
             {Entry("B.TXT", 300, false, 10), Entry("DCIM", 0, true, 11), Entry("A.JPG", 5, false, 9),
              Entry("C.TXT", 5, false, 12), Entry("ALPHA", 0, true, 8), Entry("E.BIN", 70000, false, 7)})
            root->Add(e);
        alpha = folders.Create(1, 1, "M:\\ALPHA");
        dcim = folders.Create(2, 1, "M:\\DCIM");
        dcim->Add(Entry("D.TXT", 4, false, 9));
        dcim->Add(Entry("SUB", 0, true, 9));
        sub = folders.Create(3, 2, "M:\\DCIM\\SUB");
        sub->Add(Entry("S.TXT", 1, false, 9));
        folders.CardFolderCount = 4;

        const QModelIndex top = tree.ResetRoot("CARD", root);
        tree.InsertChild(top, "DCIM", dcim);
        tree.InsertChild(top, "ALPHA", alpha);
        tree.InsertChild(tree.Child(top, "DCIM"), "SUB", sub);
    }

    void TearDown() override
    {
        session.thread.WaitDone();
        session.viewSink = nullptr;
    }

    QStringList Names() const
    {
        QStringList out;
        for (int r = 0; r < proxy->rowCount(); ++r)
            out << proxy->index(r, 0).data().toString();
        return out;
    }

    QStringList Children(const QModelIndex& parent) const
    {
        QStringList out;
        for (int r = 0; r < tree.rowCount(parent); ++r)
            out << tree.index(r, 0, parent).data().toString();
        return out;
    }

    int ProxyRow(const QString& name) const { return static_cast<int>(Names().indexOf(name)); }

    suite_test::TempDir stateDir_{"cardmodel"};
    std::string state_;
    talvix::CardSession session;
    std::unique_ptr<ShellTypes> shell;
    CardTreeModel tree;
    std::unique_ptr<CardListModel> list;
    std::unique_ptr<CardSortProxy> proxy;
    CardFolder* root = nullptr;
    CardFolder* alpha = nullptr;
    CardFolder* dcim = nullptr;
    CardFolder* sub = nullptr;
};

TEST_F(CardModelTest, SortsEveryColumnBothWaysWithFoldersFirst)
{
    list->Show(root);
    EXPECT_EQ(Names(), (QStringList{"ALPHA", "DCIM", "A.JPG", "B.TXT", "C.TXT", "E.BIN"}));
    EXPECT_EQ(proxy->index(ProxyRow("B.TXT"), 1).data().toString(), "300B");
    EXPECT_EQ(proxy->index(ProxyRow("DCIM"), 1).data().toString(), "");

    // Applied one after the other: rows that compare equal (the two folders
    // by size, A.JPG and C.TXT by size) keep the order they were shown in.
    struct Case {
        int state;
        QStringList names;
    } cases[] = {
        {128, {"DCIM", "ALPHA", "E.BIN", "C.TXT", "B.TXT", "A.JPG"}},
        {1, {"DCIM", "ALPHA", "C.TXT", "A.JPG", "B.TXT", "E.BIN"}},
        {129, {"DCIM", "ALPHA", "E.BIN", "B.TXT", "C.TXT", "A.JPG"}},
        {0, {"ALPHA", "DCIM", "A.JPG", "B.TXT", "C.TXT", "E.BIN"}},
        {1, {"ALPHA", "DCIM", "A.JPG", "C.TXT", "B.TXT", "E.BIN"}},
        {3, {"ALPHA", "DCIM", "E.BIN", "A.JPG", "B.TXT", "C.TXT"}},
        {131, {"DCIM", "ALPHA", "C.TXT", "B.TXT", "A.JPG", "E.BIN"}},
    };
    for (const Case& c : cases) {
        proxy->Sort(c.state);
        EXPECT_EQ(Names(), c.names) << "state " << c.state;
    }

    // By type (the shell's type names): folders first, then the files' type
    // texts rising, or falling when descending.
    for (int state : {2, 130}) {
        proxy->Sort(state);
        const QStringList names = Names();
        ASSERT_EQ(names.size(), 6);
        EXPECT_LT(names.indexOf("ALPHA"), 2) << state;
        EXPECT_LT(names.indexOf("DCIM"), 2) << state;
        for (int r = 3; r < 6; ++r) {
            const QString before = proxy->index(r - 1, 2).data().toString();
            const QString here = proxy->index(r, 2).data().toString();
            if (state == 2)
                EXPECT_LE(before.toStdString(), here.toStdString()) << r;
            else
                EXPECT_GE(before.toStdString(), here.toStdString()) << r;
        }
    }

    // A folder shown again is ordered by the state at once.
    proxy->Sort(129);
    list->Show(dcim);
    EXPECT_EQ(Names(), (QStringList{"SUB", "D.TXT"}));
}

TEST_F(CardModelTest, RenameGoesThroughSetDataAndKeepsTheNameWhenRefused)
{
    list->Show(root);
    list->SetEditable(true);
    std::vector<std::pair<int, std::string>> asked;
    list->rename = [&](int row, std::string& name) {
        asked.emplace_back(row, name);
        if (name == "bad.txt")
            return false;  // the card refused
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return true;
    };
    EXPECT_TRUE(proxy->flags(proxy->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(proxy->flags(proxy->index(0, 1)) & Qt::ItemIsEditable);

    const int row = ProxyRow("A.JPG");
    EXPECT_FALSE(proxy->setData(proxy->index(row, 0), "bad.txt"));
    EXPECT_EQ(proxy->index(row, 0).data().toString(), "A.JPG");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(list->Name(asked[0].first), "A.JPG");

    QSignalSpy changed(proxy.get(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(proxy->setData(proxy->index(row, 0), "z.jpg"));
    EXPECT_EQ(asked.back().second, "z.jpg");  // as typed
    EXPECT_EQ(changed.count(), 1);
    // The renamed row keeps its place until the list is sorted again.
    EXPECT_EQ(proxy->index(row, 0).data().toString(), "Z.JPG");
    proxy->Sort(0);
    EXPECT_EQ(Names().back(), "Z.JPG");
    EXPECT_FALSE(proxy->setData(proxy->index(0, 2), "x"));  // only names are edited

    // The tree: the root is never renamed; a refused rename keeps the name;
    // a rename shows the name the function settled on, for the paths too.
    int treeAsked = 0;
    tree.rename = [&](const QModelIndex&, std::string& name) {
        ++treeAsked;
        if (name == "no")
            return false;
        name = "PHOTOS";
        return true;
    };
    const QModelIndex top = tree.Root();
    EXPECT_FALSE(tree.flags(top) & Qt::ItemIsEditable);
    EXPECT_FALSE(tree.setData(top, "x"));
    EXPECT_EQ(treeAsked, 0);
    const QModelIndex folder = tree.Child(top, "DCIM");
    EXPECT_FALSE(tree.setData(folder, "no"));
    EXPECT_EQ(folder.data().toString(), "DCIM");
    EXPECT_TRUE(tree.setData(folder, "photos"));
    EXPECT_EQ(folder.data().toString(), "PHOTOS");
    EXPECT_EQ(tree.Path(tree.Child(folder, "SUB")), "\\PHOTOS\\SUB");
    EXPECT_EQ(treeAsked, 2);
}

// Runs `work` on a thread of its own while this (the UI) thread runs events,
// as a card worker does.
void OnWorker(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished);
}

TEST_F(CardModelTest, TableChangesFromTheEngineArriveWhileAFolderIsShown)
{
    platform::UiInvoker invoker;
    CardViewAdapter adapter(tree, *list, invoker);
    session.viewSink = &adapter;
    session.dummyMode = true;
    list->Show(root);
    QSignalSpy removed(list.get(), &CardListModel::entriesRemoved);

    // A folder made by a write: a node under the root, in name order; the
    // list shows it once the folder is shown again.
    OnWorker([&] {
        adapter.Apply([&] {
            CardFolder* made = session.folders.Append(1, "M:\\BETA");
            made->node = adapter.AddFolderNode(*root, *made);
            root->Add(Entry("BETA", 0, true, 6));
        });
    });
    EXPECT_EQ(Children(tree.Root()), (QStringList{"ALPHA", "BETA", "DCIM"}));
    EXPECT_EQ(tree.Record(tree.Child(tree.Root(), "BETA")), session.folders.FindFolder("\\BETA"));
    list->Show(root);
    EXPECT_EQ(Names(), (QStringList{"ALPHA", "BETA", "DCIM", "A.JPG", "B.TXT", "C.TXT", "E.BIN"}));

    // A delete of two list rows (a file and a folder with a subfolder) by the
    // card engine's own thread: rows, nodes and records go.
    talvix::CardEditor editor(session);
    std::vector<talvix::CardEditor::ListSelection> chosen;
    for (const char* name : {"B.TXT", "DCIM"}) {
        FindData* e = list->Entry(list->RowOf(root->Entry(name)));
        ASSERT_NE(e, nullptr) << name;
        chosen.push_back({e, e});
    }
    ASSERT_TRUE(editor.BuildDelListFromList(chosen, ""));
    editor.StartDelete();
    ASSERT_TRUE(WaitFor([&] { return !session.thread.Running(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(session.CardStatus, talvix::ST_OK);
    EXPECT_EQ(Names(), (QStringList{"ALPHA", "BETA", "A.JPG", "C.TXT", "E.BIN"}));
    EXPECT_EQ(Children(tree.Root()), (QStringList{"ALPHA", "BETA"}));
    EXPECT_EQ(session.folders.FindFolder("\\DCIM"), nullptr);
    int count = 0;
    for (const auto& args : removed)
        count += args.at(0).toInt();
    EXPECT_EQ(count, 2);

    // Handles the models do not know change nothing.
    int stranger = 0;
    adapter.RemoveTreeNode(&stranger);
    adapter.RemoveListItem(&stranger);
    EXPECT_EQ(Children(tree.Root()), (QStringList{"ALPHA", "BETA"}));
    EXPECT_EQ(list->rowCount(), 5);
}

TEST_F(CardModelTest, ADeleteOfTheShownFolderLeavesNoRowOfItBehind)
{
    platform::UiInvoker invoker;
    CardViewAdapter adapter(tree, *list, invoker);
    session.viewSink = &adapter;
    session.dummyMode = true;
    // The list shows SUB while DCIM, which holds it, is deleted from the
    // tree: SUB's rows name no list item, yet none of them outlives its entry.
    list->Show(sub);
    ASSERT_EQ(list->rowCount(), 1);
    QStringList going;
    QObject::connect(&tree, &CardTreeModel::nodeAboutToBeRemoved, &tree,
                     [&](const QModelIndex& index) { going << index.data().toString(); });
    const QModelIndex dcimNode = tree.Child(tree.Root(), "DCIM");
    talvix::CardEditor editor(session);
    ASSERT_TRUE(editor.BuildDelListFromTree("\\DCIM", tree.Handle(dcimNode), nullptr));
    editor.StartDelete();
    ASSERT_TRUE(WaitFor([&] { return !session.thread.Running(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(Children(tree.Root()), QStringList{"ALPHA"});
    // SUB's node, then DCIM's: each is announced before it goes.
    EXPECT_EQ(going, (QStringList{"SUB", "DCIM"}));
}

}  // namespace
