/*
 * Tests CProfile, the INI settings store, against files in a temporary folder. They check where
 * the default settings file lives and how empty, long and numeric values read back. They also
 * cover how a missing or unreachable file fails, and how a shipped copy is read until the first
 * change, after which the user's own file counts. WriteMany must give the same file as the
 * equivalent single writes, and must leave both files untouched when any change is refused.
 */
#include "talvix/settings/CProfile.h"

#include "platform/ProgramPaths.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

using talvix::CProfile;
namespace fs = std::filesystem;

namespace {

// SetUp gives each test a fresh folder with path_ inside it. The ASSERT stops the test when the
// temporary folder could not be made.
class CProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/tv10.ini";
    }

    suite_test::TempDir tmp_{"cprofile_test"};
    std::string dir_;
    std::string path_;
};

}  // namespace

TEST_F(CProfileTest, DefaultPathsComeFromTheProgramFolder)
{
    const std::string expected = platform::ProgramPaths::StateFilePath("tv10", "tv10.ini");
    const bool existed = fs::exists(expected);
    CProfile profile;
    EXPECT_EQ(profile.programFolder(), platform::ProgramPaths::ProgramFolder());
    EXPECT_EQ(profile.settingsPath(), expected);
    // Existence is compared with the state before construction, so the test holds whether or not a
    // settings file is already there.
    EXPECT_EQ(fs::exists(expected), existed) << "construction must not touch the file";
    CProfile orvane("orh10.ini", "orh10");
    EXPECT_EQ(orvane.settingsPath(), platform::ProgramPaths::StateFilePath("orh10", "orh10.ini"));
}

TEST_F(CProfileTest, EmptyValueReadsAsMissing)
{
    suite_test::WriteFile(path_, "[INIT]\nICON=\nSAVEFOLDER=   \nWRITE=1\n");
    CProfile profile = CProfile::AtPath(path_, dir_);
    std::string text = "stale";
    // ReadString empties its out value even when it returns false, while ReadInt below leaves its
    // value alone. A blank-only value counts as missing too.
    EXPECT_FALSE(profile.ReadString("INIT", "ICON", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(profile.ReadString("INIT", "SAVEFOLDER", text));
    int icon = 7;
    EXPECT_FALSE(profile.ReadInt("INIT", "ICON", icon));
    EXPECT_EQ(icon, 7);  // untouched: the caller keeps its default
    int write = 0;
    // Section and key names match without case, so "init" and "write" find "[INIT]" and "WRITE".
    EXPECT_TRUE(profile.ReadInt("init", "write", write));
    EXPECT_EQ(write, 1);
}

TEST_F(CProfileTest, LongValueIsCutTo254Characters)
{
    CProfile profile = CProfile::AtPath(path_, dir_);
    ASSERT_TRUE(profile.WriteString("INIT", "SAVEFOLDER", std::string(300, 'p')));
    std::string text;
    ASSERT_TRUE(profile.ReadString("INIT", "SAVEFOLDER", text));
    // 300 characters were written and only 254 come back.
    EXPECT_EQ(text, std::string(254, 'p'));
}

TEST_F(CProfileTest, IntegersAsDecimalText)
{
    CProfile profile = CProfile::AtPath(path_, dir_);
    ASSERT_TRUE(profile.WriteInt("frmMain", "Top", -40));
    ASSERT_TRUE(profile.WriteInt("FRMMAIN", "Left", INT_MAX));
    ASSERT_TRUE(profile.WriteString("INIT", "SAVEFOLDER", ""));
    // "FRMMAIN" lands in the existing "[frmMain]" section, which keeps its written case. The new
    // section follows a blank line, and an empty value is still written as "SAVEFOLDER=".
    EXPECT_EQ(suite_test::ReadFile(path_), "[frmMain]\nTop=-40\nLeft=2147483647\n\n[INIT]\nSAVEFOLDER=\n");

    // Only optionally signed decimals within int range are accepted. "2147483648" is one past
    // INT_MAX and is refused, while "-2147483648" gives INT_MIN. Trailing text, hex, inner blanks
    // and a lone or doubled sign are refused.
    const struct {
        const char* text;
        bool found;
        int value;
    } cases[] = {
        {"12", true, 12},
        {"-3", true, -3},
        {"+5", true, 5},
        {"0", true, 0},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"12abc", false, 0},
        {"abc", false, 0},
        {"1.5", false, 0},
        {"+-1", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"0x10", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(profile.WriteString("T", "V", c.text));
        // 99 marks the caller's default, which a refused text must leave unchanged.
        int value = 99;
        EXPECT_EQ(profile.ReadInt("t", "v", value), c.found) << c.text;
        EXPECT_EQ(value, c.found ? c.value : 99) << c.text;
    }
}

TEST_F(CProfileTest, MissingOrUnwritableFile)
{
    CProfile missing = CProfile::AtPath(dir_ + "/none.ini", dir_);
    std::string text;
    EXPECT_FALSE(missing.ReadString("INIT", "ICON", text));

    // A regular file named "file" makes "file/tv10.ini" unreachable, so both writing and reading
    // through it fail.
    std::ofstream(dir_ + "/file") << "x";
    CProfile blocked = CProfile::AtPath(dir_ + "/file/tv10.ini", dir_);
    EXPECT_FALSE(blocked.WriteInt("INIT", "ICON", 1));
    EXPECT_FALSE(blocked.ReadString("INIT", "ICON", text));
}

TEST_F(CProfileTest, ShippedCopyIsReadUntilTheFirstChange)
{
    const std::string shipped = dir_ + "/program/tv10.ini";
    const std::string own = dir_ + "/config/tv10/tv10.ini";
    fs::create_directories(dir_ + "/program");
    suite_test::WriteFile(shipped, "; shipped\n[INIT]\nWRITE=1\n");
    // The third argument is the shipped copy, read while the own file does not exist yet.
    CProfile profile = CProfile::AtPath(own, dir_ + "/program", shipped);
    int write = 0;
    EXPECT_TRUE(profile.ReadInt("INIT", "WRITE", write));
    EXPECT_EQ(write, 1);

    ASSERT_TRUE(profile.WriteInt("INIT", "ICON", 2));
    // The first write copies the shipped text, comment included, into the own file and adds the
    // key there. The shipped file stays as it was.
    EXPECT_EQ(suite_test::ReadFile(own), "; shipped\n[INIT]\nWRITE=1\nICON=2\n");
    EXPECT_EQ(suite_test::ReadFile(shipped), "; shipped\n[INIT]\nWRITE=1\n");

    // From now on the own file is the one that counts.
    suite_test::WriteFile(shipped, "[INIT]\nWRITE=0\n");
    // The value is still 1, so reads no longer fall back to the changed shipped copy.
    EXPECT_TRUE(profile.ReadInt("INIT", "WRITE", write));
    EXPECT_EQ(write, 1);
}

TEST_F(CProfileTest, WriteManyStartsFromTheShippedCopyAndMatchesSingleWrites)
{
    using platform::IniChange;
    const std::vector<IniChange> changes = {
        IniChange::Write("INIT", "ICON", "2"), IniChange::Write("Gallo", "Album", "0"),
        IniChange::DeleteKey("init", "write"), IniChange::Write("Gallo", "Dir0", "")};
    const std::string shipped = dir_ + "/program/tv10.ini";
    fs::create_directories(dir_ + "/program");
    suite_test::WriteFile(shipped, "; shipped\n[INIT]\nWRITE=1\n");

    CProfile single = CProfile::AtPath(dir_ + "/one/tv10.ini", dir_ + "/program", shipped);
    ASSERT_TRUE(single.WriteString("INIT", "ICON", "2"));
    ASSERT_TRUE(single.WriteString("Gallo", "Album", "0"));
    // Deleting through IniFile on the own path works because the first WriteString already created
    // that file from the shipped copy.
    ASSERT_TRUE(platform::IniFile(single.settingsPath()).DeleteKey("init", "write"));
    ASSERT_TRUE(single.WriteString("Gallo", "Dir0", ""));

    CProfile batch = CProfile::AtPath(dir_ + "/many/tv10.ini", dir_ + "/program", shipped);
    ASSERT_TRUE(batch.WriteMany(changes));
    EXPECT_EQ(suite_test::ReadFile(batch.settingsPath()), suite_test::ReadFile(single.settingsPath()));
    // The deleted WRITE key is gone, and the empty Dir0 value is kept as "Dir0=".
    EXPECT_EQ(suite_test::ReadFile(batch.settingsPath()), "; shipped\n[INIT]\nICON=2\n\n[Gallo]\nAlbum=0\nDir0=\n");
    EXPECT_EQ(suite_test::ReadFile(shipped), "; shipped\n[INIT]\nWRITE=1\n");
}

TEST_F(CProfileTest, RefusedWriteManyTouchesNeitherFile)
{
    using platform::IniChange;
    const std::string shipped = dir_ + "/program/tv10.ini";
    fs::create_directories(dir_ + "/program");
    suite_test::WriteFile(shipped, "[INIT]\nWRITE=1\n");
    const std::string own = dir_ + "/own/tv10.ini";
    CProfile profile = CProfile::AtPath(own, dir_ + "/program", shipped);
    // The second change holds a line break, which refuses the whole batch. Not even the valid ICON
    // change is written, and the own file is never created.
    EXPECT_FALSE(profile.WriteMany({IniChange::Write("INIT", "ICON", "2"), IniChange::Write("INIT", "A", "x\ny")}));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(suite_test::ReadFile(shipped), "[INIT]\nWRITE=1\n");

    suite_test::WriteFile(path_, "[INIT]\nWRITE=1\n");
    CProfile plain = CProfile::AtPath(path_, dir_);
    // A key of "=" is refused as well, and the existing file keeps its old WRITE value.
    EXPECT_FALSE(plain.WriteMany({IniChange::Write("INIT", "WRITE", "2"), IniChange::Write("INIT", "=", "x")}));
    EXPECT_EQ(suite_test::ReadFile(path_), "[INIT]\nWRITE=1\n");
}
