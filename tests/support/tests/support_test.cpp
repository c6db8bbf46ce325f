// The shared test helpers: temporary folders and whole-file reading and
// writing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

// The folder must be named prefix-something, closed to group and others, distinct for each
// TempDir, and gone after its scope even with read-only content inside.
TEST(TempDir, IsPrivateNamedByItsPrefixAndGoesWithReadOnlyContent)
{
    std::string path;
    {
        suite_test::TempDir dir("supporttest");
        path = dir.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).filename().string().rfind("supporttest-", 0), 0u);
        // mkdtemp's 0700 mode leaves no group or other bits set.
        EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        suite_test::TempDir other("supporttest");
        EXPECT_NE(other.path(), path);

        // Bytes with an embedded zero must round-trip, and Write must create the folders a/b.
        EXPECT_EQ(dir.Write("a/b/c.bin", std::string("x\0y", 3)), path + "/a/b/c.bin");
        EXPECT_EQ(dir.Read("a/b/c.bin"), std::string("x\0y", 3));
        EXPECT_EQ(dir / "a/b/c.bin", dir.File("a/b/c.bin"));
        EXPECT_TRUE(dir.Exists("a/b"));
        EXPECT_FALSE(dir.Exists("missing"));
        // A read-only file in a read-only folder.
        ASSERT_EQ(chmod(dir.File("a/b/c.bin").c_str(), 0400), 0);
        // 0500 keeps the folder readable but not writable, so its file could only be removed after
        // the destructor adds the write bit.
        ASSERT_EQ(chmod(dir.File("a/b").c_str(), 0500), 0);
    }
    // Checked after the scope closes, so the destructor has run.
    EXPECT_FALSE(fs::exists(path));
}

TEST(TestFiles, WriteMakesTheFoldersAndReplacesWhatWasThere)
{
    suite_test::TempDir dir("supporttest");
    const std::string file = dir.File("x/y/z.txt");
    EXPECT_TRUE(suite_test::WriteFile(file, "a longer first text"));
    EXPECT_TRUE(suite_test::WriteFile(file, std::vector<uint8_t>{'s', 0, 'h'}));
    EXPECT_EQ(suite_test::ReadBytes(file), (std::vector<uint8_t>{'s', 0, 'h'}));
    // An empty write still truncates the file to zero bytes.
    EXPECT_TRUE(suite_test::WriteFile(file, std::string_view()));
    EXPECT_EQ(fs::file_size(file), 0u);
    // A missing file reads as empty, without failing the test.
    EXPECT_EQ(suite_test::ReadFile(dir.File("missing")), "");
}

TEST(TestFiles, AFailedWriteFailsTheTest)
{
    suite_test::TempDir dir("supporttest");
    // Using a regular file as a parent folder makes the write fail.
    const std::string inFile = dir.Write("plain", "p") + "/below";  // a file is no folder
    bool written = true;
    // The failure must be recorded non-fatally, with "cannot write" in its message, and the return
    // value must still come back false.
    EXPECT_NONFATAL_FAILURE(written = suite_test::WriteFile(inFile, "text"), "cannot write");
    EXPECT_FALSE(written);
}
