/*
 * Checks IniFile, which reads and rewrites Windows-style INI text. Names match without case and
 * are trimmed of blanks, values are cut to a byte buffer on read, and writes keep every untouched
 * line byte for byte. Each test writes a file in a fresh temporary folder and reads it back
 * through a new IniFile or as raw text. WriteMany is checked against the same changes made one
 * call at a time, including how often the file is replaced. Forked processes check that concurrent
 * writers lose no key.
 */
#include "platform/IniFile.h"
#include "platform/tests/ReplaceCounter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/tv10.ini";
    }

    void WriteFile(const std::string& text) { suite_test::WriteFile(path_, text); }
    std::string ReadFile() const { return suite_test::ReadFile(path_); }
    // Each call uses a new IniFile on path_. found reports whether the key exists, which the
    // returned value alone cannot show, since a present key may hold an empty string.
    std::string Read(const std::string& section, const std::string& key, bool* found = nullptr) const
    {
        std::string value;
        const bool ok = IniFile(path_).ReadString(section, key, value);
        if (found)
            *found = ok;
        return value;
    }

    suite_test::TempDir tmp_{"inifile_test"};
    std::string dir_;
    std::string path_;
};

}  // namespace

TEST_F(IniFileTest, ReadsWithoutCaseAndTrimsBlanks)
{
    WriteFile("; settings\r\n"
              "[INIT]\r\n"
              "  DEBUG =  1  \r\n"
              "Icon=\r\n"
              "SaveFolder = /home/me/My Pictures\r\n"
              "\r\n"
              "[ frmMain ]\r\n"
              "Top=-40\r\n"
              "[init]\r\n"
              "DEBUG=2\r\n");
    // Names and values are trimmed: "  DEBUG =  1  " reads as key DEBUG with value "1", and "[
    // frmMain ]" is section frmMain.
    bool found = false;
    EXPECT_EQ(Read("init", "debug", &found), "1");  // the first section and key win
    EXPECT_TRUE(found);
    EXPECT_EQ(Read("INIT", "SAVEFOLDER"), "/home/me/My Pictures");
    EXPECT_EQ(Read("FRMMAIN", "top"), "-40");
    EXPECT_EQ(Read("INIT", "ICON", &found), "");
    EXPECT_TRUE(found);  // present with an empty value
    Read("INIT", "WRITE", &found);
    EXPECT_FALSE(found);
    Read("Nothing", "Top", &found);
    EXPECT_FALSE(found);
    // Each section is listed once, spelled as in its first header, so the later [init] adds
    // nothing. Keys lists that first section's keys in file order, in their stored case.
    EXPECT_EQ(IniFile(path_).Sections(), (std::vector<std::string>{"INIT", "frmMain"}));
    EXPECT_EQ(IniFile(path_).Keys("Init"), (std::vector<std::string>{"DEBUG", "Icon", "SaveFolder"}));
}

TEST_F(IniFileTest, ValuesAreCutToTheBuffer)
{
    const std::string longValue(300, 'x');
    ASSERT_TRUE(IniFile(path_).WriteString("INIT", "SAVEFOLDER", longValue));
    // A read holds at most one byte less than its buffer, as the size-4 read below shows with
    // "aaa"; by that rule the default read gives 254 of the 300 bytes.
    EXPECT_EQ(Read("INIT", "SAVEFOLDER"), std::string(254, 'x'));
    // The whole value stays in the file.
    EXPECT_NE(ReadFile().find(longValue), std::string::npos);

    // A cut never splits a UTF-8 character: 253 ASCII bytes and then a
    // two-byte character leave only the ASCII bytes.
    ASSERT_TRUE(IniFile(path_).WriteString("INIT", "U", std::string(253, 'a') + "\xC3\xA9" + "z"));
    EXPECT_EQ(Read("INIT", "U"), std::string(253, 'a'));
    std::string small;
    ASSERT_TRUE(IniFile(path_).ReadString("INIT", "U", small, 4));
    EXPECT_EQ(small, "aaa");
}

TEST_F(IniFileTest, WritingCreatesFileSectionAndKey)
{
    // The missing sub/dir folders are made on the first write. New text uses LF line ends, keeps
    // names as given, and puts a blank line before each new section header.
    const std::string nested = dir_ + "/sub/dir/orh10.ini";
    IniFile ini(nested);
    ASSERT_TRUE(ini.WriteString("INIT", "ICON", "2"));
    ASSERT_TRUE(ini.WriteString("frmMain", "Top", "10"));
    ASSERT_TRUE(ini.WriteString("INIT", "SAVEFOLDER", ""));
    std::ifstream in(nested);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[INIT]\nICON=2\nSAVEFOLDER=\n\n[frmMain]\nTop=10\n");
}

TEST_F(IniFileTest, RewriteKeepsOtherLines)
{
    const std::string original = "; comment line\r\n"
                                 "garbage without equals\r\n"
                                 "[INIT]\r\n"
                                 "WRITE = 1   ; not a comment for the reader\r\n"
                                 "ICON=1\r\n"
                                 "=no name\r\n"
                                 "[broken\r\n"
                                 "\r\n"
                                 "[frmMain]\r\n"
                                 "Top=5\r\n";
    WriteFile(original);
    IniFile ini(path_);
    // The ICON line is replaced using the spelling given in the call. A new key goes after the
    // last line of its section, before the blank line, with the file's CR LF ends. The malformed
    // "[broken" line counts as part of INIT, and lines that are not keys stay where they were.
    ASSERT_TRUE(ini.WriteString("init", "icon", "3"));
    ASSERT_TRUE(ini.WriteString("INIT", "SAVEFOLDER", "/tmp"));
    ASSERT_TRUE(ini.WriteString("FRMMAIN", "Left", "7"));
    EXPECT_EQ(ReadFile(), "; comment line\r\n"
                          "garbage without equals\r\n"
                          "[INIT]\r\n"
                          "WRITE = 1   ; not a comment for the reader\r\n"
                          "icon=3\r\n"
                          "=no name\r\n"
                          "[broken\r\n"
                          "SAVEFOLDER=/tmp\r\n"
                          "\r\n"
                          "[frmMain]\r\n"
                          "Top=5\r\n"
                          "Left=7\r\n");
    // A semicolon inside a value does not start a comment, and the blanks before it stay because
    // they are inside the value.
    EXPECT_EQ(Read("INIT", "WRITE"), "1   ; not a comment for the reader");
    EXPECT_EQ(Read("INIT", "ICON"), "3");
}

TEST_F(IniFileTest, DeletesKeysAndSections)
{
    WriteFile("[A]\nx=1\ny=2\n[B]\nz=3\n");
    IniFile ini(path_);
    // Deleting an absent key still succeeds; deleting a section removes its header and all its
    // keys.
    ASSERT_TRUE(ini.DeleteKey("a", "X"));
    ASSERT_TRUE(ini.DeleteKey("a", "missing"));
    ASSERT_TRUE(ini.DeleteSection("b"));
    EXPECT_EQ(ReadFile(), "[A]\ny=2\n");
}

TEST_F(IniFileTest, RefusesWhatTheLayoutCannotHold)
{
    IniFile ini(path_);
    // Each refused write holds something the line format could not read back: an empty name, '='
    // in a key, ']' in a section, or a line break in a value. None of them creates the file.
    EXPECT_FALSE(ini.WriteString("INIT", "", "1"));
    EXPECT_FALSE(ini.WriteString("", "KEY", "1"));
    EXPECT_FALSE(ini.WriteString("INIT", "A=B", "1"));
    EXPECT_FALSE(ini.WriteString("IN]IT", "A", "1"));
    EXPECT_FALSE(ini.WriteString("INIT", "A", "two\nlines"));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, UnreadableOrUnwritableFails)
{
    // A folder at the INI path can be neither read nor written, and a file cannot be made under a
    // parent that is a regular file.
    fs::create_directory(path_);
    IniFile folder(path_);
    bool found = true;
    Read("INIT", "ICON", &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(folder.WriteString("INIT", "ICON", "1"));

    const std::string file = dir_ + "/plain";
    std::ofstream(file) << "x";
    EXPECT_FALSE(IniFile(file + "/tv10.ini").WriteString("INIT", "ICON", "1"));
}

TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kKeys = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes 40 keys of its own into one shared section. All 80 must be there
        // afterwards, so neither writer may overwrite lines the other has just added.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            IniFile ini(path_);
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = ini.WriteString("S", std::to_string(c) + "_" + std::to_string(i), std::to_string(i)) && ok;
            // _exit ends the child without running the exit handlers or destructors that belong to
            // the parent's test run.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(IniFile(path_).Keys("S").size(), 2u * kKeys);
}

namespace {

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    // 0 stands for a path that cannot be stat'ed.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The same change through the single calls.
bool ApplyAlone(IniFile& ini, const IniChange& c)
{
    // Each kind maps to the single call it batches, so the file these calls leave is the reference
    // WriteMany must match.
    switch (c.kind) {
    case IniChange::Kind::Write:
        return ini.WriteString(c.section, c.key, c.value);
    case IniChange::Kind::DeleteKey:
        return ini.DeleteKey(c.section, c.key);
    case IniChange::Kind::DeleteSection:
        return ini.DeleteSection(c.section);
    }
    return false;
}

struct BatchCase {
    const char* what;
    const char* start;  // nullptr: no file yet
    std::vector<IniChange> changes;
};

}  // namespace

TEST_F(IniFileTest, WriteManyLeavesWhatTheSingleCallsLeaveInOneRewrite)
{
    using C = IniChange;
    // Each case starts both files from the same text, or from no file. The same changes are then
    // applied once call by call to one.ini and once through WriteMany to many.ini.
    const std::vector<BatchCase> cases = {
        {"no file yet",
         nullptr,
         {C::Write("INIT", "DEBUG", "1"), C::Write("frmMain", "Top", "-40"), C::Write("init", "Icon", "")}},
        {"CR LF, comments, names in other cases",
         "; settings\r\n[INIT]\r\n  DEBUG = 0 \r\n\r\n[frmMain]\r\nTop=1\r\n# end\r\n",
         {C::Write("init", "debug", "2"), C::Write("FRMMAIN", "Left", "5"), C::Write(" New ", " K ", " v "),
          C::DeleteKey("frmmain", "TOP")}},
        {"section removed and written again",
         "[A]\nx=1\ny=2\n\n[B]\nz=3\n",
         {C::DeleteSection("a"), C::Write("b", "z", "3"), C::Write("A", "x", "9")}},
        {"one key written twice, removed, another added",
         "[S]\nk=0\n",
         {C::Write("S", "k", "1"), C::Write("s", "K", "2"), C::DeleteKey("S", "k"), C::Write("S", "n", "x")}},
        {"lines that are not keys stay",
         "\xEF\xBB\xBFgarbage\n[S]\n=novalue\n[broken\nk=1",
         {C::Write("S", "k", "1"), C::Write("T", "a", "b"), C::DeleteKey("broken", "k")}},
        {"nothing to change",
         "[S]\nk=1\n",
         {C::Write("S", "k", "1"), C::DeleteKey("S", "missing"), C::DeleteSection("none")}},
    };
    const std::string one = dir_ + "/one.ini";
    const std::string many = dir_ + "/many.ini";
    for (const BatchCase& c : cases) {
        fs::remove(one);
        fs::remove(many);
        if (c.start != nullptr) {
            std::ofstream(one, std::ios::binary) << c.start;
            std::ofstream(many, std::ios::binary) << c.start;
        }
        IniFile single(one);
        for (const IniChange& change : c.changes)
            ASSERT_TRUE(ApplyAlone(single, change)) << c.what;
        // changed is true when the single calls created the file or altered its text. The last
        // case writes a value already present and deletes what is absent, so it expects no
        // rewrite.
        const bool changed = c.start == nullptr || FileText(one) != c.start;

        // Replacements of many.ini are counted while WriteMany runs: one when the text changes,
        // none when it stays the same.
        platform_test::ReplaceCounter rewrites(dir_, "many.ini");
        ASSERT_TRUE(rewrites.ok());
        ASSERT_TRUE(IniFile(many).WriteMany(c.changes)) << c.what;
        EXPECT_EQ(FileText(many), FileText(one)) << c.what;
        EXPECT_EQ(rewrites.Count(), changed ? 1 : 0) << c.what;
    }
}

TEST_F(IniFileTest, ARefusedChangeLeavesTheFileAsItWas)
{
    const std::string start = "[S]\r\nk=old\r\n[T]\r\nx=1\r\n";
    // Each of these is refused: a key holding '=', only blanks, or a leading ';'; a section that
    // is empty or holds ']'; or a value with LF, CR or a NUL byte.
    const std::vector<IniChange> refused = {
        IniChange::Write("S", "a=b", "v"),  IniChange::Write("S", "k", "two\nlines"),
        IniChange::Write("S", "k", "a\rb"), IniChange::Write("", "k", "v"),
        IniChange::Write("S]", "k", "v"),   IniChange::Write("S", "  ", "v"),
        IniChange::Write("S", ";k", "v"),   IniChange::Write("S", "k", std::string("a\0b", 3)),
    };
    for (const IniChange& bad : refused) {
        EXPECT_FALSE(IniFile::Storable(bad)) << bad.section << "/" << bad.key;
        WriteFile(start);
        const ino_t before = InodeOf(path_);
        // The bad change sits between two valid ones, yet the whole batch must fail. The text and
        // the inode stay unchanged, so not even a replacement with equal text took place.
        EXPECT_FALSE(IniFile(path_).WriteMany({IniChange::Write("S", "k", "new"), bad, IniChange::DeleteSection("T")}))
            << bad.section << "/" << bad.key;
        EXPECT_EQ(ReadFile(), start) << bad.section << "/" << bad.key;
        EXPECT_EQ(InodeOf(path_), before) << "the file was rewritten";
    }
    // Nor is a missing file created.
    fs::remove(path_);
    EXPECT_FALSE(IniFile(path_).WriteMany({IniChange::Write("S", "k", "v"), refused[0]}));
    EXPECT_FALSE(fs::exists(path_));
    // Blanks, '=', ';' and brackets inside a value can be stored, and names with outer blanks are
    // accepted.
    EXPECT_TRUE(IniFile::Storable(IniChange::Write(" S ", " k ", " any value = ; [x] ")));
}

TEST_F(IniFileTest, TwoProcessesWritingBatchesAtOnceLoseNothing)
{
    constexpr int kRounds = 15;
    constexpr int kPerBatch = 4;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes 15 batches of 8 changes: 4 keys into Shared and 4 into its own
        // section. That gives 60 keys per child in each section and 120 in Shared in total.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            IniFile ini(path_);
            bool ok = true;
            for (int round = 0; round < kRounds; ++round) {
                std::vector<IniChange> batch;
                for (int i = 0; i < kPerBatch; ++i) {
                    const std::string n = std::to_string(round * kPerBatch + i);
                    // Both write their own keys, each in its own section and in a shared one.
                    batch.push_back(IniChange::Write("Shared", std::string(1, char('A' + c)) + n, n));
                    batch.push_back(IniChange::Write(std::string("Own") + char('A' + c), "K" + n, n));
                }
                ok = ini.WriteMany(batch) && ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < kRounds * kPerBatch; ++n) {
            EXPECT_EQ(Read("Shared", std::string(1, char('A' + c)) + std::to_string(n)), std::to_string(n));
            EXPECT_EQ(Read(std::string("Own") + char('A' + c), "K" + std::to_string(n)), std::to_string(n));
        }
    }
    EXPECT_EQ(IniFile(path_).Keys("Shared").size(), 2u * kRounds * kPerBatch);
}

// A rewrite keeps every line it does not change byte for byte, whatever its
// own line end: a value read before a change elsewhere reads the same after.
TEST_F(IniFileTest, RewriteKeepsTheLineEndsOfUntouchedLines)
{
    struct Case {
        const char* what;
        std::string text;
        std::string key;
        std::string value;  // as read before and after the change
    };
    // A line ends at LF, and one CR right before it, or at the file's end, is dropped: "ab\r\r\n"
    // reads as "ab\r", and a final "ab\r" reads as "ab". Each value must read the same after a
    // rewrite that appends a new section.
    const Case cases[] = {
        {"CR CR LF in an LF file", "[A]\nName=ab\r\r\n[B]\r\n", "Name", "ab\r"},
        {"CR CR LF in a CR LF file", "[A]\r\nName=ab\r\r\n", "Name", "ab\r"},
        {"CR LF in an LF file", "[A]\nName=ab\r\nOther=1\n", "Name", "ab"},
        {"LF in a CR LF file", "[A]\r\nName=ab\nOther=1\r\n", "Name", "ab"},
        {"CR CR at the end of an LF file", "[A]\nName=ab\r\r", "Name", "ab\r"},
        {"CR at the end of a CR LF file", "[A]\r\nName=ab\r", "Name", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.text);
        ASSERT_EQ(Read("A", c.key), c.value);
        ASSERT_TRUE(IniFile(path_).WriteString("New", "Key", "1"));
        EXPECT_EQ(Read("A", c.key), c.value);
        EXPECT_EQ(Read("New", "Key"), "1");
        // The old text stands unchanged at the start of the new file.
        EXPECT_EQ(ReadFile().compare(0, c.text.size(), c.text), 0) << ReadFile();
    }
}
