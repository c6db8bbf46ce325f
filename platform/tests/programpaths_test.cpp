/*
 * Tests how ProgramPaths finds the running executable, chooses a folder for state files and
 * locates shipped data files. The fixture gives each test a fresh temporary folder. SetUp saves
 * XDG_CONFIG_HOME and HOME so TearDown can put them back or unset them, since the tests change
 * both. As the expectations show, state stays in the program folder when that folder is writable
 * and has no installed marker. Otherwise it goes to an absolute XDG_CONFIG_HOME, or else to
 * HOME/.config, under the given name.
 */
#include "platform/ProgramPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ProgramPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        // The values are copied into optionals because the pointers getenv returns need not stay
        // valid after setenv changes the same variables; nullopt records a variable that was not
        // set.
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        savedHome_ = home ? std::optional<std::string>(home) : std::nullopt;
    }
    void TearDown() override
    {
        Restore("XDG_CONFIG_HOME", savedXdg_);
        Restore("HOME", savedHome_);
    }
    // Either sets the saved value back or unsets the variable, so a test that began without HOME
    // also ends without it.
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    suite_test::TempDir tmp_{"programpaths_test"};
    std::string dir_;
    std::optional<std::string> savedXdg_, savedHome_;
};

}  // namespace

TEST_F(ProgramPathsTest, ProgramFolderIsTheFolderOfThisExecutable)
{
    const std::string file = ProgramPaths::ProgramFile();
    ASSERT_FALSE(file.empty());
    // equivalent compares the files themselves, so a symbolic link or a differently spelled path
    // to this executable still matches.
    EXPECT_TRUE(fs::equivalent(file, "/proc/self/exe"));
    const std::string folder = ProgramPaths::ProgramFolder();
    // The folder, a slash and the file's own name must rebuild the full path exactly, which also
    // requires the folder to have no trailing slash.
    EXPECT_EQ(folder + "/" + fs::path(file).filename().string(), file);
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ProgramPathsTest, WritableProgramFolderKeepsTheFiles)
{
    // dir_ exists, is writable and holds no marker, so state stays there and the file name is
    // simply joined to it.
    EXPECT_EQ(ProgramPaths::StateFolder(dir_, "tv10"), dir_);
    EXPECT_EQ(ProgramPaths::StateFilePath(dir_, "tv10", "tv10.ini"), dir_ + "/tv10.ini");
}

TEST_F(ProgramPathsTest, OtherwiseTheConfigFolderIsUsed)
{
    const std::string missing = dir_ + "/not-there";
    // The trailing slash in XDG_CONFIG_HOME must not double: the expected path is
    // dir_/cfg/tv10/tv10.key.
    setenv("XDG_CONFIG_HOME", (dir_ + "/cfg/").c_str(), 1);
    EXPECT_EQ(ProgramPaths::StateFilePath(missing, "tv10", "tv10.key"), dir_ + "/cfg/tv10/tv10.key");

    // A relative XDG_CONFIG_HOME does not count; HOME/.config is used.
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(ProgramPaths::StateFolder(missing, "orvane"), dir_ + "/.config/orvane");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ProgramPaths::ConfigFolder("tv10"), dir_ + "/.config/tv10");

    // An installed program folder is left alone though it may be writable.
    const std::string installed = dir_ + "/installed";
    fs::create_directory(installed);
    // Without the marker file, the writable folder is still chosen; writing the marker on the next
    // line switches the choice to the config folder.
    EXPECT_EQ(ProgramPaths::StateFolder(installed, "tv10"), installed);
    std::ofstream(installed + "/" + ProgramPaths::kInstalledMarker) << "installed\n";
    EXPECT_EQ(ProgramPaths::StateFolder(installed, "tv10"), dir_ + "/.config/tv10");

    // Root passes permission checks on any folder, so for root the read-only folder would count as
    // writable, and the case is skipped.
    if (geteuid() != 0) {  // root may write anywhere
        const std::string readOnly = dir_ + "/ro";
        fs::create_directory(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ProgramPaths::StateFolder(readOnly, "tv10"), dir_ + "/.config/tv10");
        // Owner permissions are given back so the temporary folder can be removed afterwards.
        fs::permissions(readOnly, fs::perms::owner_all);
    }
}

// Shipped data lies beside the programs in a build tree and in the share
// folder of an installed tree; the program folder wins when it has the file.
TEST_F(ProgramPathsTest, DataFilesBesideTheProgramOrInTheInstalledDataFolder)
{
    // A folder for the programs and a shared data folder are laid out side by side, with tv10.sty
    // placed in both and tv10.cpt only in the data folder.
    const std::string programs = dir_ + "/usr/lib/marlo-suite";
    const std::string data = dir_ + "/usr/share/marlo-suite";
    fs::create_directories(programs);
    fs::create_directories(data);
    std::ofstream(data + "/tv10.cpt") << "shared";
    std::ofstream(data + "/tv10.sty") << "shared";
    std::ofstream(programs + "/tv10.sty") << "beside";
    // tv10.cpt is only in the data folder and is found there, while tv10.sty, present in both,
    // comes from the program folder.
    EXPECT_EQ(ProgramPaths::DataFilePath(programs, "tv10.cpt"), data + "/tv10.cpt");
    EXPECT_EQ(ProgramPaths::DataFilePath(programs, "tv10.sty"), programs + "/tv10.sty");
    // Found nowhere: the program folder's name, for the error to show.
    EXPECT_EQ(ProgramPaths::DataFilePath(programs, "tv10e.hlp"), programs + "/tv10e.hlp");
    // The name is joined with a single slash to whatever folder is given, so "/" yields
    // "//tv10e.hlp" and an empty folder yields "/tv10e.hlp", without normalising.
    EXPECT_EQ(ProgramPaths::DataFilePath("/", "tv10e.hlp"), "//tv10e.hlp");
    EXPECT_EQ(ProgramPaths::DataFilePath("", "tv10e.hlp"), "/tv10e.hlp");
}
