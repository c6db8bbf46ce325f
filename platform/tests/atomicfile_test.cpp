/*
 * Exercises AtomicFile's whole-file Replace, bounded Read and Update, and the lower-level
 * ReplacingFile, against real files in a temporary folder made for each test. Each test builds its
 * files through the fixture helpers, calls the code under test, then checks contents, permission
 * bits, links and the sorted folder listing, where any extra entry would be a leftover temporary.
 * Failures are checked by return value and by the error number, which comes through the optional
 * out-parameter, through error() on a ReplacingFile, or through errno.
 */
#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ctime>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Gives every test a fresh folder from TempDir, plus helpers that address files by their bare name
// inside it.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is copied once. An empty path means no folder was made, and the assertion stops
        // the test before PathOf could build a root-level path such as "/a.jpg".
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
    }

    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
    void Put(const std::string& name, const std::string& text) const { suite_test::WriteFile(PathOf(name), text); }
    std::string Get(const std::string& name) const { return suite_test::ReadFile(PathOf(name)); }
    // Sorting makes comparisons against a literal vector independent of directory order. Hidden
    // temporaries are listed too, since directory_iterator skips only "." and "..".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    mode_t ModeOf(const std::string& name) const
    {
        struct stat st {};
        EXPECT_EQ(::stat(PathOf(name).c_str(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits, so a regular file created as 0644 compares equal to 0644.
        return st.st_mode & 07777;
    }

    suite_test::TempDir tmp_{"atomicfile_test"};
    std::string dir_;
};

TEST_F(AtomicFileTest, ReplaceMakesANewFileWithUsualPermissions)
{
    // The explicit length of 8 keeps the embedded zero byte, so the file must hold exactly the
    // given count and not stop at the NUL.
    const std::string bytes("pic\0ture", 8);
    ASSERT_TRUE(AtomicFile::Replace(PathOf("a.jpg"), bytes.data(), bytes.size()));
    EXPECT_EQ(Get("a.jpg"), bytes);
    // No old file exists, so the mode comes from creation rather than from copying an old file's
    // bits.
    EXPECT_EQ(ModeOf("a.jpg"), mode_t(0644));
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.jpg"});  // no temporary left
}

TEST_F(AtomicFileTest, ReplaceKeepsPermissionBitsAndEmptiesAFileWhenAskedTo)
{
    Put("a.bmp", "old contents");
    ASSERT_EQ(::chmod(PathOf("a.bmp").c_str(), 0640), 0);
    // Replace with the default kind carries the old file's 0640 onto the replacement.
    ASSERT_TRUE(AtomicFile::Replace(PathOf("a.bmp"), "new", 3));
    EXPECT_EQ(Get("a.bmp"), "new");
    EXPECT_EQ(ModeOf("a.bmp"), mode_t(0640));
    // A null buffer with size 0 is accepted and empties the file. A null buffer with size 1 fails
    // with EINVAL in ReplaceTellsWhyItFailed.
    ASSERT_TRUE(AtomicFile::Replace(PathOf("a.bmp"), nullptr, 0));
    EXPECT_EQ(Get("a.bmp"), "");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.bmp"});
}

TEST_F(AtomicFileTest, ReplaceWorksForTheLongestFileName)
{
    // 255 bytes is the common limit for one name, so the temporary's name cannot be this name with
    // a suffix added. The single entry afterwards shows no temporary stayed behind.
    const std::string name(255, 'n');
    Put(name, "old");
    ASSERT_TRUE(AtomicFile::Replace(PathOf(name), "new", 3));
    EXPECT_EQ(Get(name), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

TEST_F(AtomicFileTest, ReplaceThroughALinkKeepsTheLink)
{
    Put("target.jpg", "old");
    fs::create_symlink(PathOf("target.jpg"), PathOf("link.jpg"));
    // link.jpg must still be a symlink and target.jpg must hold the new bytes, so the default kind
    // writes the file the link points to instead of renaming over the link.
    ASSERT_TRUE(AtomicFile::Replace(PathOf("link.jpg"), "new", 3));
    EXPECT_TRUE(fs::is_symlink(PathOf("link.jpg")));
    EXPECT_EQ(Get("target.jpg"), "new");
}

TEST_F(AtomicFileTest, ReplaceFailsCleanlyWhereNoFileCanBe)
{
    fs::create_directory(PathOf("folder"));
    Put("folder/inside", "kept");
    struct Case {
        const char* what;
        std::string path;
    };
    // Each path fails for its own reason: the folder for the temporary does not exist, the name is
    // a directory, there is no name at all, or the trailing slash leaves no final name.
    const Case cases[] = {
        {"missing folder", PathOf("none/a.jpg")},
        {"a folder in the way", PathOf("folder")},
        {"empty path", ""},
        {"path ending in a slash", PathOf("folder/")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(AtomicFile::Replace(c.path, "x", 1)) << c.what;
    }
    // Two cases point at folder, so its contents are checked as well as the top-level listing.
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder"}) << "no temporary left";
    EXPECT_EQ(Get("folder/inside"), "kept");
}

TEST_F(AtomicFileTest, ReplaceGivesTheModificationTimeAsked)
{
    Put("a.jpg", "old");
    AtomicFile::ReplaceOptions options;
    options.modified = timespec{1700000000, 250000000};
    ASSERT_TRUE(AtomicFile::Replace(PathOf("a.jpg"), "new", 3, options));
    EXPECT_EQ(Get("a.jpg"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("a.jpg").c_str(), &st), 0);
    // Both seconds and nanoseconds are compared, so the requested time must be applied with its
    // sub-second part.
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);

    // Without a time the file carries the time of writing.
    const time_t before = ::time(nullptr);
    ASSERT_TRUE(AtomicFile::Replace(PathOf("a.jpg"), "newer", 5, AtomicFile::ReplaceOptions{}));
    ASSERT_EQ(::stat(PathOf("a.jpg").c_str(), &st), 0);
    // Subtracting one from before leaves a second of slack between the clock read here and the
    // stamp on the file.
    EXPECT_GE(st.st_mtim.tv_sec, before - 1);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.jpg"});
}

TEST_F(AtomicFileTest, FreshReplaceMakesAnOrdinaryFileInPlaceOfAFileOrALink)
{
    // A umask of 022 fixes the expected 0644 whatever mask the test runner had; the old mask is
    // put back after the loop.
    const mode_t mask = ::umask(022);
    Put("ro.jpg", "old");
    // A read-only 0400 file shows that Fresh does not carry the old bits over, unlike the default
    // kind.
    ASSERT_EQ(::chmod(PathOf("ro.jpg").c_str(), 0400), 0);
    Put("target.jpg", "target");
    fs::create_symlink(PathOf("target.jpg"), PathOf("link.jpg"));
    AtomicFile::ReplaceOptions options;
    options.kind = ReplacingFile::Kind::Fresh;
    // The three targets are an existing read-only file, a symlink and a name with no file. Each
    // must end up an ordinary 0644 file holding the new bytes.
    for (const char* name : {"ro.jpg", "link.jpg", "new.jpg"}) {
        SCOPED_TRACE(name);
        int error = -1;
        ASSERT_TRUE(AtomicFile::Replace(PathOf(name), "new", 3, options, &error));
        EXPECT_EQ(error, -1) << "left alone on success";
        EXPECT_FALSE(fs::is_symlink(PathOf(name)));
        EXPECT_EQ(Get(name), "new");
        EXPECT_EQ(ModeOf(name), mode_t(0644));
    }
    ::umask(mask);
    EXPECT_EQ(Get("target.jpg"), "target") << "the link's target is not written through";
    // link.jpg is now a regular file, so there are still four entries and no temporaries.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"link.jpg", "new.jpg", "ro.jpg", "target.jpg"}));
}

TEST_F(AtomicFileTest, ReplaceTellsWhyItFailed)
{
    fs::create_directory(PathOf("folder"));
    // Both kinds must give the same errno for a directory target, a missing parent folder and a
    // null buffer with a nonzero size.
    for (const ReplacingFile::Kind kind : {ReplacingFile::Kind::KeepOld, ReplacingFile::Kind::Fresh}) {
        AtomicFile::ReplaceOptions options;
        options.kind = kind;
        int error = 0;
        EXPECT_FALSE(AtomicFile::Replace(PathOf("folder"), "x", 1, options, &error));
        EXPECT_EQ(error, EISDIR);
        EXPECT_FALSE(AtomicFile::Replace(PathOf("none/a.jpg"), "x", 1, options, &error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_FALSE(AtomicFile::Replace(PathOf("a.jpg"), nullptr, 1, options, &error));
        EXPECT_EQ(error, EINVAL);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});
}

TEST_F(AtomicFileTest, ReplacingFileKeepsTheOldFileUntilCommitAndCleansUpWhenDropped)
{
    Put("a.bin", "old");
    {
        ReplacingFile file;
        // With Fresh, the temporary sits beside a.bin, making two entries, while the old contents
        // stay readable.
        ASSERT_TRUE(file.Create(PathOf("a.bin"), ReplacingFile::Kind::Fresh));
        ASSERT_TRUE(file.Write("ne", 2));
        ASSERT_TRUE(file.Write("w!", 2));
        EXPECT_EQ(Get("a.bin"), "old");
        EXPECT_EQ(Entries().size(), 2u);
        // tempPath() names the temporary, so its bytes can be read before Commit. The two writes
        // appear joined as "new!".
        std::ifstream temp(file.tempPath(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(temp), {}), "new!");
    }
    // Leaving scope without Commit removes the temporary and keeps the old file.
    EXPECT_EQ(Get("a.bin"), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.bin"}) << "an uncommitted temporary is removed";

    ReplacingFile file;
    // A ReplacingFile on which Create was never called has nothing open, so Write and Commit fail
    // and error() reports EBADF.
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.error(), EBADF);
    EXPECT_FALSE(file.Commit(std::nullopt));
    EXPECT_EQ(file.error(), EBADF);
    ASSERT_TRUE(file.Create(PathOf("a.bin"), ReplacingFile::Kind::KeepOld));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit(std::nullopt));
    // Commit renames the temporary onto the target, which empties tempPath(); that is why a second
    // Commit fails.
    EXPECT_TRUE(file.tempPath().empty());
    EXPECT_EQ(Get("a.bin"), "new");
    EXPECT_FALSE(file.Commit(std::nullopt)) << "a second commit has nothing to rename";
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.bin"});
}

TEST_F(AtomicFileTest, BoundedReadRefusesALargerFileAndTellsAMissingOne)
{
    Put("ten", "0123456789");
    fs::create_directory(PathOf("folder"));
    struct Case {
        const char* name;
        std::size_t limit;
        AtomicFile::ReadResult result;
        const char* text;
    };
    // The limit is inclusive: the ten-byte file reads with limit 10 and fails with 9. A missing
    // file gives Missing, kept apart from Failed, and a directory gives Failed.
    const Case cases[] = {
        {"ten", 10, AtomicFile::ReadResult::Ok, "0123456789"}, {"ten", 100, AtomicFile::ReadResult::Ok, "0123456789"},
        {"ten", 9, AtomicFile::ReadResult::Failed, ""},        {"none", 100, AtomicFile::ReadResult::Missing, ""},
        {"folder", 100, AtomicFile::ReadResult::Failed, ""},
    };
    for (const Case& c : cases) {
        // text starts as "stale", so each case shows that Read sets the output on every result,
        // success or not.
        std::string text = "stale";
        EXPECT_EQ(AtomicFile::Read(PathOf(c.name), text, c.limit), c.result) << c.name << " " << c.limit;
        EXPECT_EQ(text, c.text) << c.name << " " << c.limit;
    }
}

}  // namespace

TEST_F(AtomicFileTest, ReadRefusesAFifoAtOnce)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = "old";
    // errno is cleared first so that EINVAL is known to come from Read.
    errno = 0;
    // No writer ever opens the FIFO: a blocking open would wait for good.
    EXPECT_EQ(AtomicFile::Read(fifo, text), AtomicFile::ReadResult::Failed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(text.empty());
    // Update must also return false for a FIFO, and return at all, since no writer exists.
    EXPECT_FALSE(AtomicFile::Update(
        fifo, fifo + ".lock", [](std::string&) { return AtomicFile::Edit::Write; }, false));
}

TEST_F(AtomicFileTest, UpdateNeverWritesThroughWhatStandsAtTheTemporaryName)
{
    const std::string path = dir_ + "/settings.txt";
    const std::string victim = dir_ + "/victim";
    suite_test::WriteFile(path, "old");
    // The test runs once with a hard link and once with a symlink at settings.txt.tmp pointing to
    // victim. Update must succeed, leave victim as it was and remove the .tmp name, so it must not
    // write into whatever entry already has that name.
    for (const bool hard : {true, false}) {
        suite_test::WriteFile(victim, "keep me");
        // The name must be free before the link is made, because create_hard_link and
        // create_symlink throw when it exists.
        fs::remove(path + ".tmp");
        if (hard)
            fs::create_hard_link(victim, path + ".tmp");
        else
            fs::create_symlink(victim, path + ".tmp");
        const bool ok = AtomicFile::Update(
            path, path + ".lock",
            [hard](std::string& text) {
                text = hard ? "new by hard" : "new by soft";
                return AtomicFile::Edit::Write;
            },
            false);
        EXPECT_TRUE(ok) << hard;
        EXPECT_EQ(suite_test::ReadFile(victim), "keep me") << hard;
        EXPECT_EQ(suite_test::ReadFile(path), hard ? "new by hard" : "new by soft");
        // symlink_status looks at the name itself, so a link left at .tmp would count as existing
        // even if its target were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp"))) << hard;
    }
}

TEST_F(AtomicFileTest, BoundedUpdateRefusesALargerFileUnread)
{
    const std::string path = dir_ + "/big.txt";
    suite_test::WriteFile(path, std::string(2000, 'x'));
    bool edited = false;
    // With a limit of 1000 the 2000-byte file is refused before the callback runs, and the file
    // keeps its contents.
    EXPECT_FALSE(AtomicFile::Update(
        path, "",
        [&edited](std::string&) {
            edited = true;
            return AtomicFile::Edit::Write;
        },
        false, 1000));
    EXPECT_FALSE(edited);
    EXPECT_EQ(suite_test::ReadFile(path), std::string(2000, 'x'));
    // With a limit of 2000 the same file is within bounds, so the limit is inclusive here as it is
    // for Read.
    EXPECT_TRUE(AtomicFile::Update(
        path, "",
        [](std::string& text) {
            text = "small";
            return AtomicFile::Edit::Write;
        },
        false, 2000));
    EXPECT_EQ(suite_test::ReadFile(path), "small");
}
