// A card well past the sizes a folder table once had room for (1024 entries
// in a folder, 255 folders, 256 items in a copy): one listing reads it whole
// and one copy of the whole card brings every folder and file to the PC,
// byte for byte.
#include "SimFixture.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardLister.h"

#include <cstdio>
#include <filesystem>
#include <map>

using namespace talvix;
using namespace cardtest;
namespace fs = std::filesystem;

namespace {

// 0..100 bytes of every value, different for each file.
std::string Contents(int seed)
{
    std::string bytes(static_cast<size_t>(seed % 101), '\0');
    for (size_t j = 0; j < bytes.size(); ++j)
        bytes[j] = static_cast<char>((seed * 31 + static_cast<int>(j) * 7 + 13) & 0xFF);
    return bytes;
}

std::string Name(const char* format, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// Every folder ("d") and file ("f:" + contents) below `root` by relative path.
std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "d" : "f:" + ReadFile(e.path());
    }
    return out;
}

class BigCard : public SimCardTest {};

TEST_F(BigCard, AFolderOf1500FilesAnd300FoldersListAndCopyWholeAndExact)
{
    // DCIM/100TALVX holds 1500 files; F000..F199 at the root, F000..F099
    // each with a subfolder SUB: 302 folders. Some folders hold one file,
    // F150..F199 are empty.
    for (int i = 0; i < 1500; ++i)
        WriteFile(card / ("DCIM/100TALVX/" + Name("P%04d.JPG", i)), Contents(i));
    for (int i = 0; i < 200; ++i) {
        const std::string folder = Name("F%03d", i);
        fs::create_directories(card / folder);
        if (i < 150)
            WriteFile(card / (folder + "/A.TXT"), Contents(2000 + i));
        if (i < 100)
            WriteFile(card / (folder + "/SUB/B.BIN"), Contents(3000 + i));
    }
    const auto onCard = Tree(card.path());
    ASSERT_EQ(onCard.size(), 302u + 1500u + 150u + 100u);
    StartSim();

    CardLister lister{session};
    lister.StartListing();
    ASSERT_EQ(session.CardStatus.load(), ST_OK) << session.Result().path;
    EXPECT_EQ(session.folders.CardFolderCount, 1 + 302);  // with the root
    const CardFolder* big = session.folders.FindFolder("\\DCIM\\100TALVX");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->count(), 1500);
    EXPECT_TRUE(big->listed);

    TempDir pc;
    CardCopier copier{session};
    copier.CopyDest = pc.path() + "/";
    std::vector<const platform::FindData*> selected;
    for (const auto& e : session.folders.FindFolder("")->entries)
        selected.push_back(e.get());
    ASSERT_TRUE(copier.BuildCopyList(selected, ""));
    EXPECT_EQ(copier.CopyList.size(), onCard.size());
    copier.StartCopy();
    ASSERT_EQ(session.CardStatus.load(), ST_OK) << session.Result().path;
    EXPECT_TRUE(copier.Unlisted.empty());
    EXPECT_TRUE(copier.Skipped.empty());

    const auto onPc = Tree(pc.path());
    EXPECT_EQ(onPc.size(), onCard.size());
    for (const auto& [path, what] : onCard) {
        const auto found = onPc.find(path);
        ASSERT_NE(found, onPc.end()) << path;
        ASSERT_EQ(found->second, what) << path;
    }
}

}  // namespace
