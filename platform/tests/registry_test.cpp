/*
 * Tests Registry, a file-backed store of keys and values in the REGEDIT4 text layout, along with
 * its batch call Apply over lists of RegChange. The fixture gives each test a fresh temporary
 * folder with the store at machine.reg. Tests seed raw text with WriteFile and check raw bytes
 * with ReadFile, so both the parsing and the exact rewrite are covered. The cases cover
 * case-insensitive keys and names, parsing that skips bad lines but keeps them, value encodings,
 * and removing a key with everything below it. They also cover refused keys and files, writers in
 * forked processes, replacement under SIGKILL and keeping untouched lines byte for byte.
 */
#include "platform/Registry.h"
#include "platform/tests/ReplaceCounter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The key path most tests use, with its segments separated by single backslashes.
const std::string kInit = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/machine.reg";
    }

    // Both helpers act on path_, the store file itself, so a test can seed it by hand and inspect
    // exactly what a change wrote.
    void WriteFile(const std::string& text) { suite_test::WriteFile(path_, text); }
    std::string ReadFile() const { return suite_test::ReadFile(path_); }

    suite_test::TempDir tmp_{"registry_test"};
    std::string dir_;
    std::string path_;
};

// Builds bytes whose values wrap modulo 256; for example seed 3 gives 3, 10, 17, and at index 37
// gives (3 + 259) mod 256 = 6. Different seeds give different contents of the same size, which
// tells two blobs apart.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

}  // namespace

TEST_F(RegistryTest, EmptyStoreHasNothing)
{
    Registry reg(path_);
    EXPECT_FALSE(reg.KeyExists(kInit));
    EXPECT_FALSE(reg.GetDword(kInit, "COM").has_value());
    EXPECT_TRUE(reg.ValueNames(kInit).empty());
    // Removing a value or key that is not there counts as success; nothing changed, so neither the
    // store nor its .lock file is created.
    EXPECT_TRUE(reg.DeleteValue(kInit, "COM"));
    EXPECT_TRUE(reg.DeleteKey(kInit));
    // Removing what is not there leaves no file behind.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + ".lock"));
}

TEST_F(RegistryTest, WritesRegedit4LayoutAndReadsBack)
{
    Registry reg(path_);
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 10));
    ASSERT_TRUE(reg.SetString(kInit, "Name", "a \"quoted\" C:\\path"));
    // A new file starts with the REGEDIT4 header and a blank line. A dword is written as eight
    // lowercase hex digits (10 becomes 0000000a), and quotes and backslashes inside strings are
    // escaped with a backslash.
    EXPECT_EQ(ReadFile(), "REGEDIT4\n"
                          "\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n"
                          "\"COM\"=dword:0000000a\n"
                          "\"Name\"=\"a \\\"quoted\\\" C:\\\\path\"\n");
    EXPECT_EQ(reg.GetDword(kInit, "COM"), 10u);
    EXPECT_EQ(reg.GetString(kInit, "Name"), "a \"quoted\" C:\\path");
    // The full 32-bit range reads back unchanged, and setting COM again replaces it rather than
    // adding a second COM.
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 0xFFFFFFFFu));
    EXPECT_EQ(reg.GetDword(kInit, "COM"), 0xFFFFFFFFu);
    EXPECT_EQ(reg.ValueNames(kInit), (std::vector<std::string>{"COM", "Name"}));
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCase)
{
    Registry reg(path_);
    ASSERT_TRUE(reg.SetDword(kInit, "CurID", 5));
    // Key segments and value names both match regardless of case.
    EXPECT_EQ(reg.GetDword("hkey_local_machine\\SOFTWARE\\marlo\\selk\\init", "curid"), 5u);
    // A differently cased key with a trailing backslash, and a differently cased name, still reach
    // the same value; the count of one below shows no second entry was added.
    ASSERT_TRUE(reg.SetDword("HKEY_LOCAL_MACHINE\\software\\MARLO\\Selk\\Init\\", "CURID", 7));
    EXPECT_EQ(reg.GetDword(kInit, "CurID"), 7u);
    EXPECT_EQ(reg.ValueNames(kInit).size(), 1u);
    // A key exists when it is a stored key's prefix ending at a segment boundary; the partial
    // segment Marl does not count.
    EXPECT_TRUE(reg.KeyExists("HKEY_LOCAL_MACHINE\\Software\\MARLO"));
    EXPECT_FALSE(reg.KeyExists("HKEY_LOCAL_MACHINE\\Software\\Marl"));
}

TEST_F(RegistryTest, ReadsHandWrittenFile)
{
    // The file has a UTF-8 byte-order mark, CR LF line ends, a comment, spaces around the equals
    // sign, a dword with fewer than eight digits, a default value written as @, a hex list
    // continued after a trailing backslash, and typed hex(n) values.
    WriteFile("\xEF\xBB\xBFREGEDIT4\r\n"
              "\r\n"
              "; written by hand\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\r\n"
              "\"COM\"=dword:2\r\n"
              "  \"DEVICES\" = dword:00000003  \r\n"
              "@=\"default\"\r\n"
              "\"Blob\"=hex:01,02,03,\\\r\n"
              "  04,05\r\n"
              "\"Other\"=hex(4):78,56,34,12\r\n"
              "\"Text4\"=\"abc\"\r\n"
              "\"Multi\"=hex(7):41,00,00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports]\r\n"
              "\"COM1\"=\"/dev/ttyUSB0\"\r\n");
    Registry reg(path_);
    EXPECT_EQ(reg.GetDword(kInit, "COM"), 2u);
    EXPECT_EQ(reg.GetDword(kInit, "DEVICES"), 3u);
    // The @ line is the value whose name is empty.
    EXPECT_EQ(reg.GetString(kInit, ""), "default");
    const auto blob = reg.GetValue(kInit, "Blob");
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->type, REG_BINARY);
    EXPECT_EQ(blob->data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // A value of another type is read as its 4 bytes.
    EXPECT_EQ(reg.GetDword(kInit, "Other"), 0x12345678u);
    EXPECT_EQ(reg.GetDword(kInit, "Text4"), 0x00636261u);
    // Blob holds five bytes rather than four, so it yields no dword.
    EXPECT_FALSE(reg.GetDword(kInit, "Blob").has_value());
    // The type number written in hex(n) is kept as given, here 7.
    EXPECT_EQ(reg.GetValue(kInit, "Multi")->type, 7u);
    EXPECT_EQ(reg.GetString("HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports", "COM1"), "/dev/ttyUSB0");
    // SubKeys lists the children directly below the key, taken from the section headers of the
    // file.
    EXPECT_EQ(reg.SubKeys("HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK"), (std::vector<std::string>{"INIT", "Ports"}));

    // A rewrite keeps the comment, the line ends and the other lines as they were.
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 4));
    const std::string text = ReadFile();
    EXPECT_NE(text.find("; written by hand\r\n"), std::string::npos);
    // DEVICES keeps its spaces and short form because its line was not touched.
    EXPECT_NE(text.find("\"COM\"=dword:00000004\r\n  \"DEVICES\" = dword:00000003  \r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Blob\"=hex:01,02,03,\\\r\n  04,05\r\n"), std::string::npos);
    EXPECT_EQ(reg.GetDword(kInit, "DEVICES"), 3u);
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndKept)
{
    // Each of these lines fails to parse. The causes are an unclosed name, a dword over eight
    // digits, non-hex digits, a bad byte in a hex list, a broken or overlong type number, text
    // after a string, a bare dash, a name with no equals sign, broken section headers, a line of
    // free text, and a continuation at the end of the list.
    const std::vector<std::string> bad = {
        "\"Unclosed=dword:1",
        "\"Bad1\"=dword:123456789",
        "\"Bad2\"=dword:xyz",
        "\"Bad3\"=hex:1,2,zz",
        "\"Bad4\"=hex(:01",
        "\"Bad5\"=hex(12345678912):01",
        "\"Bad6\"=\"text\" trailing",
        "\"Bad7\"=-",
        "\"Bad8\"",
        "[",
        "[]",
        "garbage line without meaning",
        "\"Bad9\"=hex:01,\\",
    };
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"Good\"=dword:00000001\n";
    for (const std::string& line : bad)
        text += line + "\n";
    // The INIT header is repeated at the end, so Late belongs to INIT whatever the broken headers
    // did to the current section.
    WriteFile(text + "[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"Late\"=dword:00000002\n");
    Registry reg(path_);
    EXPECT_EQ(reg.GetDword(kInit, "Good"), 1u);
    for (int i = 1; i <= 9; ++i)
        EXPECT_FALSE(reg.GetValue(kInit, "Bad" + std::to_string(i)).has_value()) << i;
    EXPECT_EQ(reg.GetDword(kInit, "Late"), 2u);

    // After the rewrite every line that could not be parsed is still present as written.
    ASSERT_TRUE(reg.SetDword(kInit, "Good", 9));
    const std::string after = ReadFile();
    for (const std::string& line : bad)
        EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(reg.GetDword(kInit, "Good"), 9u);
    EXPECT_EQ(reg.GetDword(kInit, "Late"), 2u);
}

TEST_F(RegistryTest, BinaryValuesRoundTripAcrossLines)
{
    Registry reg(path_);
    // The values are one long enough for many continuation lines, a type with no name that must
    // print as hex(2a), a REG_SZ whose data holds a newline and a zero byte, and empty data.
    RegValue big{REG_BINARY, Pattern(300, 3)};
    RegValue typed{0x2a, {1, 2}};
    RegValue ctrl{REG_SZ, {'a', '\n', 'b', 0}};
    RegValue empty{REG_BINARY, {}};
    ASSERT_TRUE(reg.SetValue(kInit, "Big", big));
    ASSERT_TRUE(reg.SetValue(kInit, "Typed", typed));
    ASSERT_TRUE(reg.SetValue(kInit, "Ctrl", ctrl));
    ASSERT_TRUE(reg.SetValue(kInit, "Empty", empty));
    for (const auto& [name, v] : std::vector<std::pair<std::string, RegValue>>{
             {"Big", big}, {"Typed", typed}, {"Ctrl", ctrl}, {"Empty", empty}}) {
        const auto got = reg.GetValue(kInit, name);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(got->type, v.type) << name;
        EXPECT_EQ(got->data, v.data) << name;
    }
    std::istringstream lines(ReadFile());
    std::string line;
    // Every line written is at most 80 characters, including the hex continuation lines of the
    // 300-byte value.
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 80u);
    // The type 0x2a is written as a lowercase hex number in parentheses.
    EXPECT_NE(ReadFile().find("\"Typed\"=hex(2a):01,02\n"), std::string::npos);
}

TEST_F(RegistryTest, DeleteValueAndKeyWithSubkeys)
{
    Registry reg(path_);
    const std::string selk = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK";
    ASSERT_TRUE(reg.SetDword(kInit, "ID0", 1));
    ASSERT_TRUE(reg.SetDword(kInit, "ID1", 2));
    ASSERT_TRUE(reg.SetDword(selk + "\\INIT\\Deeper", "X", 3));
    ASSERT_TRUE(reg.SetDword("HKEY_LOCAL_MACHINE\\Software\\Other", "Y", 4));
    // selk + X names a sibling key, SELKX, whose text starts like SELK; deletions under SELK must
    // match whole segments and leave it alone.
    ASSERT_TRUE(reg.SetDword(selk + "X", "Z", 5));  // a sibling whose name starts the same

    // id0 finds ID0 because names match regardless of case.
    ASSERT_TRUE(reg.DeleteValue(kInit, "id0"));
    EXPECT_FALSE(reg.GetDword(kInit, "ID0").has_value());
    EXPECT_EQ(reg.GetDword(kInit, "ID1"), 2u);

    // Deleting a key removes its own values and every key beneath it, here INIT\Deeper, while the
    // other branches stay.
    ASSERT_TRUE(reg.DeleteKey(kInit));
    EXPECT_FALSE(reg.KeyExists(kInit));
    EXPECT_FALSE(reg.KeyExists(kInit + "\\Deeper"));
    EXPECT_FALSE(reg.GetDword(kInit, "ID1").has_value());
    EXPECT_EQ(reg.GetDword("HKEY_LOCAL_MACHINE\\Software\\Other", "Y"), 4u);
    EXPECT_EQ(reg.GetDword(selk + "X", "Z"), 5u);

    // CreateKey makes the key exist again with no values.
    ASSERT_TRUE(reg.CreateKey(kInit));
    EXPECT_TRUE(reg.KeyExists(kInit));
    EXPECT_TRUE(reg.ValueNames(kInit).empty());
}

TEST_F(RegistryTest, UnusableFilesAndKeysFail)
{
    // A folder at the store's path means reads return nothing and writes fail.
    fs::create_directory(path_);  // a folder where the file should be
    Registry folder(path_);
    EXPECT_FALSE(folder.GetDword(kInit, "COM").has_value());
    EXPECT_FALSE(folder.SetDword(kInit, "COM", 1));
    EXPECT_FALSE(folder.KeyExists(kInit));

    const std::string blocker = dir_ + "/plainfile";
    std::ofstream(blocker) << "x";
    // Folders cannot be created under a regular file, so writing or creating a key through this
    // path fails.
    Registry underFile(blocker + "/sub/machine.reg");
    EXPECT_FALSE(underFile.SetDword(kInit, "COM", 1));
    EXPECT_FALSE(underFile.CreateKey(kInit));
    // Unlike removals on a missing file, removals on a store that cannot be read fail.
    EXPECT_FALSE(folder.DeleteValue(kInit, "COM"));
    EXPECT_FALSE(folder.DeleteKey(kInit));

    Registry reg(dir_ + "/ok.reg");
    // An empty key, a key with an empty segment, a key containing a newline and a name containing
    // a newline are each refused.
    EXPECT_FALSE(reg.SetDword("", "COM", 1));
    EXPECT_FALSE(reg.SetDword("HKEY_LOCAL_MACHINE\\\\Software", "COM", 1));
    EXPECT_FALSE(reg.SetDword("HKEY_LOCAL_MACHINE\\Soft\nware", "COM", 1));
    EXPECT_FALSE(reg.SetString(kInit, "Bad\nName", "x"));
}

TEST_F(RegistryTest, PathFromEnvironmentAndFolderCreated)
{
    const std::string nested = dir_ + "/a/b/c.reg";
    // A path set in this environment variable becomes the default path, and its missing parent
    // folders are created by the first write.
    setenv("MARLO_REGISTRY", nested.c_str(), 1);
    EXPECT_EQ(Registry::DefaultPath(), nested);
    Registry reg;
    EXPECT_EQ(reg.path(), nested);
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 1));
    EXPECT_TRUE(fs::is_regular_file(nested));

    // An empty override is ignored, so the default falls back to an absolute XDG_CONFIG_HOME and
    // then to HOME/.config, with the same folder and file name below each.
    setenv("MARLO_REGISTRY", "", 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
    EXPECT_EQ(Registry::DefaultPath(), dir_ + "/cfg/marlo/machine.reg");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(Registry::DefaultPath(), dir_ + "/.config/marlo/machine.reg");
    unsetenv("MARLO_REGISTRY");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each child writes 60 values named with its own letter and a number, holding c * 1000 + i;
    // for example the value B7 of child 1 holds 1007.
    constexpr int kValues = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            Registry reg(path_);
            bool ok = true;
            for (int i = 0; i < kValues; ++i)
                ok = reg.SetDword(kInit, std::string(1, static_cast<char>('A' + c)) + std::to_string(i),
                                  static_cast<uint32_t>(c * 1000 + i)) &&
                     ok;
            // _exit ends the forked copy of the test process without running its exit handlers or
            // static destructors.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Registry reg(path_);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(reg.GetDword(kInit, std::string(1, static_cast<char>('A' + c)) + std::to_string(i)),
                      static_cast<uint32_t>(c * 1000 + i));
    // 120 names shows that neither process overwrote values the other had just added.
    EXPECT_EQ(reg.ValueNames(kInit).size(), 2u * kValues);
}

TEST_F(RegistryTest, KilledWriterLeavesOldOrNewFile)
{
    // The large blobs make each rewrite take longer, which widens the window in which the kill can
    // land.
    const RegValue first{REG_BINARY, Pattern(40000, 1)};
    const RegValue second{REG_BINARY, Pattern(40000, 2)};
    Registry reg(path_);
    ASSERT_TRUE(reg.SetValue(kInit, "Blob", first));
    ASSERT_TRUE(reg.SetDword(kInit, "Keep", 42));
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Registry writer(path_);
            // The child keeps switching the blob between the two patterns until it is killed.
            for (int i = 0;; ++i)
                writer.SetValue(kInit, "Blob", i % 2 ? first : second);
        }
        // The delay grows each round, 3000 µs then 4700 µs and so on, so the kills land at
        // different points of a rewrite.
        usleep(static_cast<useconds_t>(3000 + round * 1700));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const auto blob = reg.GetValue(kInit, "Blob");
        ASSERT_TRUE(blob.has_value()) << "round " << round;
        // After each kill the store must hold one whole pattern, never a mix or a cut-off file,
        // and the value Keep stays 42.
        EXPECT_TRUE(blob->data == first.data || blob->data == second.data) << "round " << round;
        EXPECT_EQ(reg.GetDword(kInit, "Keep"), 42u);
    }
    // The store still takes changes after a writer died holding the lock.
    EXPECT_TRUE(reg.SetDword(kInit, "Keep", 43));
    EXPECT_EQ(reg.GetDword(kInit, "Keep"), 43u);
}

TEST_F(RegistryTest, SymbolicLinkToTheStoreIsKept)
{
    const std::string real = dir_ + "/real.reg";
    std::ofstream(real) << "REGEDIT4\n";
    // path_ is a symbolic link to real; the write must reach the target and leave the link in
    // place.
    fs::create_symlink(real, path_);
    Registry reg(path_);
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 3));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Registry(real).GetDword(kInit, "COM"), 3u);
}

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string TextOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The same change through the single calls.
bool ApplyAlone(Registry& reg, const RegChange& c)
{
    // Applies one change with the single call that matches its kind, which is what the Apply
    // results are compared against.
    switch (c.kind) {
    case RegChange::Kind::CreateKey:
        return reg.CreateKey(c.key);
    case RegChange::Kind::DeleteKey:
        return reg.DeleteKey(c.key);
    case RegChange::Kind::SetValue:
        return reg.SetValue(c.key, c.name, c.value);
    case RegChange::Kind::DeleteValue:
        return reg.DeleteValue(c.key, c.name);
    }
    // Reached only for a kind outside the four listed.
    return false;
}

struct RegBatchCase {
    const char* what;
    const char* start;  // nullptr: no file yet
    // Applied in order, once one call at a time and once as a single batch.
    std::vector<RegChange> changes;
};

const std::string kPorts = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports";
const std::string kAlbum = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro\\Album";

}  // namespace

TEST_F(RegistryTest, ApplyLeavesWhatTheSingleCallsLeaveInOneRewrite)
{
    using C = RegChange;
    // The cases are a new file, a hand-written CR LF file with other cases and a nested key to
    // delete, duplicate names followed by a value removed and set again, and a batch whose changes
    // are all no-ops.
    const std::vector<RegBatchCase> cases = {
        {"no file yet",
         nullptr,
         {C::SetDword(kInit, "COM", 1), C::SetString(kPorts, "COM1", "/dev/ttyS0"), C::CreateKey(kAlbum + "\\Album0"),
          C::SetValue(kAlbum + "\\Album1", "Cover Title", RegValue{REG_SZ, {'a', 'b'}})}},
        {"hand-written file, CR LF, other cases",
         "REGEDIT4\r\n\r\n; kept\r\n[hkey_local_machine\\software\\marlo\\selk\\init]\r\n\"COM\"=dword:00000002\r\n"
         "\"Old\"=\"x\"\r\nnot understood\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro\\Album\\Album3]\r\n"
         "\"Cover "
         "Dir\"=\"d\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro\\Album\\Album3\\Sub]\r\n\"v\"=dword:1\r\n",
         {C::SetDword(kInit, "com", 3), C::DeleteValue(kInit, "OLD"), C::DeleteKey(kAlbum + "\\ALBUM3"),
          C::SetValue(kAlbum + "\\Album3", "Blob", RegValue{REG_BINARY, Pattern(90, 3)}),
          C::SetString(kInit, "Name", "a \"quoted\" \\ text")}},
        {"duplicates, then a value removed and set again",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n\"v\"=dword:2\n\"w\"=\"1\"\n",
         {C::SetDword("HKEY_LOCAL_MACHINE\\a\\", "V", 5), C::DeleteValue("HKEY_LOCAL_MACHINE\\A", "w"),
          C::SetString("HKEY_LOCAL_MACHINE\\A", "w", "2"), C::DeleteKey("HKEY_LOCAL_MACHINE\\A\\None")}},
        {"nothing to change",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n",
         {C::CreateKey("HKEY_LOCAL_MACHINE\\A"), C::DeleteKey("HKEY_LOCAL_MACHINE\\B"),
          C::DeleteValue("HKEY_LOCAL_MACHINE\\A", "missing")}},
    };
    const std::string one = dir_ + "/one.reg";
    const std::string many = dir_ + "/many.reg";
    // The old files and locks are removed so each case starts fresh, and both files get the same
    // starting text.
    for (const RegBatchCase& c : cases) {
        for (const std::string& f : {one, many, one + ".lock", many + ".lock"})
            fs::remove(f);
        if (c.start != nullptr) {
            std::ofstream(one, std::ios::binary) << c.start;
            std::ofstream(many, std::ios::binary) << c.start;
        }
        Registry single(one);
        for (const RegChange& change : c.changes)
            ASSERT_TRUE(ApplyAlone(single, change)) << c.what;
        // changed is true when there was no file or the single calls altered its text; in the last
        // case every change is a no-op, so it stays false.
        const bool changed = c.start == nullptr || TextOf(one) != c.start;

        platform_test::ReplaceCounter rewrites(dir_, "many.reg");
        ASSERT_TRUE(rewrites.ok());
        // The batch must leave the very bytes the single calls left, including case, order and
        // line ends.
        ASSERT_TRUE(Registry(many).Apply(c.changes)) << c.what;
        EXPECT_EQ(TextOf(many), TextOf(one)) << c.what;
        // A batch that changes anything replaces the file once, however many changes it holds, and
        // a batch that changes nothing leaves it alone.
        EXPECT_EQ(rewrites.Count(), changed ? 1 : 0) << c.what;
        // A batch that changes nothing does not even take the lock.
        EXPECT_EQ(fs::exists(many + ".lock"), changed) << c.what;
    }
}

TEST_F(RegistryTest, ARefusedChangeLeavesTheStoreAsItWas)
{
    const std::string start = "REGEDIT4\n\n[" + kInit + "]\n\"COM\"=dword:00000001\n";
    // Each of these is refused: an empty key, an empty segment, a newline in a name, a zero byte
    // in a name, a key made only of backslashes, a control character in a key, and an empty key in
    // a delete.
    const std::vector<RegChange> refused = {
        RegChange::SetString("", "n", "v"),
        RegChange::SetString("HKEY_LOCAL_MACHINE\\A\\\\B", "n", "v"),
        RegChange::SetString(kInit, "two\nlines", "v"),
        RegChange::SetDword(kInit, std::string("a\0b", 3), 1),
        RegChange::DeleteKey("\\\\"),
        RegChange::CreateKey("HKEY_LOCAL_MACHINE\\A\x01B"),
        RegChange::DeleteValue("", "COM"),
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        WriteFile(start);
        struct stat before {};
        ASSERT_EQ(::stat(path_.c_str(), &before), 0);
        // The refused change sits between two valid ones, so Apply must check the whole batch
        // before writing anything; no trace of the first SetDword may appear.
        EXPECT_FALSE(
            Registry(path_).Apply({RegChange::SetDword(kInit, "COM", 2), refused[i], RegChange::DeleteKey(kInit)}))
            << "change " << i;
        EXPECT_EQ(ReadFile(), start) << "change " << i;
        struct stat after {};
        ASSERT_EQ(::stat(path_.c_str(), &after), 0);
        // An unchanged inode shows the file was not replaced at all, not just rewritten with the
        // same text.
        EXPECT_EQ(after.st_ino, before.st_ino) << "change " << i << ": the file was rewritten";
    }
    fs::remove(path_);
    // With no file present, a refused batch does not create one.
    EXPECT_FALSE(Registry(path_).Apply({RegChange::SetDword(kInit, "COM", 2), refused[0]}));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RegistryTest, TwoProcessesApplyingBatchesAtOnceLoseNothing)
{
    // In each of 15 rounds a child applies one batch with 4 dwords in INIT, 4 strings in a key for
    // that round, and the deletion of its own key made beforehand.
    constexpr int kRounds = 15;
    constexpr int kPerBatch = 4;
    const std::string gone = "HKEY_LOCAL_MACHINE\\Gone";
    // GoneA and GoneB exist before the fork, so each child's DeleteKey has something to remove.
    ASSERT_TRUE(Registry(path_).SetDword(gone + "A", "x", 1));
    ASSERT_TRUE(Registry(path_).SetDword(gone + "B", "x", 1));
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            Registry reg(path_);
            const std::string tag(1, static_cast<char>('A' + c));
            bool ok = true;
            for (int round = 0; round < kRounds; ++round) {
                std::vector<RegChange> batch;
                for (int i = 0; i < kPerBatch; ++i) {
                    const int n = round * kPerBatch + i;
                    batch.push_back(
                        RegChange::SetDword(kInit, tag + std::to_string(n), static_cast<uint32_t>(c * 1000 + n)));
                    batch.push_back(
                        RegChange::SetString(kAlbum + tag + std::to_string(round), "N" + std::to_string(i), tag));
                }
                batch.push_back(RegChange::DeleteKey(gone + tag));
                ok = reg.Apply(batch) && ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Registry reg(path_);
    for (int c = 0; c < 2; ++c) {
        const std::string tag(1, static_cast<char>('A' + c));
        for (int n = 0; n < kRounds * kPerBatch; ++n)
            EXPECT_EQ(reg.GetDword(kInit, tag + std::to_string(n)), static_cast<uint32_t>(c * 1000 + n));
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(reg.ValueNames(kAlbum + tag + std::to_string(round)).size(), size_t(kPerBatch));
        EXPECT_FALSE(reg.KeyExists(gone + tag));
    }
    // 2 children × 15 rounds × 4 values gives 120 values in INIT.
    EXPECT_EQ(reg.ValueNames(kInit).size(), 2u * kRounds * kPerBatch);
}

TEST_F(RegistryTest, LinesEndingInTwoCarriageReturnsKeepTheirKeys)
{
    const std::string a = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\A";
    const std::string b = "HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\B";
    // An LF file in which an editor left CR CR at the end of some lines.
    WriteFile("REGEDIT4\n"
              "\n"
              "[" +
              a +
              "]\n"
              "\"a1\"=dword:00000001\r\r\n"
              "\n"
              "[" +
              b +
              "]\r\r\n"
              "\"b1\"=dword:00000002\n"
              "\"b2\"=\"text\"\r\r\n");
    Registry reg(path_);
    struct Where {
        std::string key, name;
    };
    const Where values[] = {{a, "a1"}, {b, "b1"}, {b, "b2"}};
    auto check = [&](const char* when) {
        for (const Where& v : values)
            EXPECT_TRUE(reg.GetValue(v.key, v.name).has_value()) << when << " " << v.name;
        // A holds a1, plus x once the first rewrite has added it.
        EXPECT_EQ(reg.ValueNames(a).size(), 1u + (reg.GetValue(a, "x") ? 1u : 0u)) << when;
        EXPECT_EQ(reg.ValueNames(b), (std::vector<std::string>{"b1", "b2"})) << when;
    };
    check("as written");
    EXPECT_EQ(reg.GetDword(a, "a1"), 1u);
    EXPECT_EQ(reg.GetString(b, "b2"), "text");
    // Rewrites: a new value under A, a changed one under B.
    ASSERT_TRUE(reg.SetDword(a, "x", 7));
    check("after a rewrite");
    ASSERT_TRUE(reg.SetDword(b, "b1", 9));
    check("after a second rewrite");
    EXPECT_EQ(reg.GetDword(b, "b1"), 9u);
    EXPECT_EQ(reg.GetDword(a, "x"), 7u);
    // No value has crossed over into the other key.
    EXPECT_FALSE(reg.GetValue(a, "b1").has_value());
    EXPECT_FALSE(reg.GetValue(b, "x").has_value());
    // The file stays an LF file, without stray carriage returns.
    EXPECT_EQ(ReadFile().find('\r'), std::string::npos) << ReadFile();
}

TEST_F(RegistryTest, InspectTellsMissingDamagedAndUnreadable)
{
    struct Case {
        const char* what;
        std::string text;  // written to the file; "-" for none
        Registry::FileState state;
    };
    // A file that does not exist is Missing, not damaged, and an empty file counts as Ok.
    const Case cases[] = {
        {"missing", "-", Registry::FileState::Missing},
        {"empty", "", Registry::FileState::Ok},
        {"written", "REGEDIT4\n\n[" + kInit + "]\n\"COM\"=dword:00000001\n", Registry::FileState::Ok},
        {"BOM, CR LF, blank first", "\xEF\xBB\xBF\r\nREGEDIT4\r\n", Registry::FileState::Ok},
        {"version 5 header", "Windows Registry Editor Version 5.00\n", Registry::FileState::Ok},
        {"text", "hello\nREGEDIT4\n", Registry::FileState::Damaged},
        {"binary", std::string("REGEDIT4\n\0\1\2", 12), Registry::FileState::Damaged},
    };
    Registry reg(path_);
    for (const Case& c : cases) {
        fs::remove(path_);
        if (c.text != "-")
            WriteFile(c.text);
        int err = -1;
        EXPECT_EQ(reg.Inspect(&err), c.state) << c.what;
        // err is overwritten with 0 whenever the file could be examined, replacing the -1 set
        // above.
        EXPECT_EQ(err, 0) << c.what;
    }
    fs::remove(path_);
    fs::create_directories(path_);
    int err = 0;
    // A folder at the path is Unreadable, and err carries EISDIR.
    EXPECT_EQ(reg.Inspect(&err), Registry::FileState::Unreadable);
    EXPECT_EQ(err, EISDIR);
}

TEST_F(RegistryTest, WriteProblemNamesTheCause)
{
    // Before any write the result is 0, even for a path whose folders do not exist yet.
    EXPECT_EQ(Registry(path_).WriteProblem(), 0);
    EXPECT_EQ(Registry(dir_ + "/new/folder/machine.reg").WriteProblem(), 0);
    WriteFile("plain file");
    // After a failed write the result is the errno of the cause: ENOTDIR under a regular file,
    // EISDIR for a folder.
    Registry under(path_ + "/machine.reg");
    EXPECT_FALSE(under.SetDword(kInit, "COM", 1));
    EXPECT_EQ(under.WriteProblem(), ENOTDIR);
    fs::create_directories(dir_ + "/folder.reg");
    Registry folder(dir_ + "/folder.reg");
    EXPECT_FALSE(folder.SetDword(kInit, "COM", 1));
    EXPECT_EQ(folder.WriteProblem(), EISDIR);
}

// A rewrite keeps every line it does not change byte for byte, whatever its
// own line end: what reads one way before a change elsewhere reads the same
// after it (no value moves to another key, none changes its data).
TEST_F(RegistryTest, RewriteKeepsTheLineEndsOfUntouchedLines)
{
    const std::string a = "HKEY_LOCAL_MACHINE\\A";
    const std::string b = "HKEY_LOCAL_MACHINE\\B";
    struct Case {
        const char* what;
        std::string text;
        bool bytesKept;  // false: a stray second CR is dropped on the rewrite
    };
    // In the first four cases a line ends in a stray extra CR, which a rewrite drops. The last two
    // keep their bytes: a final CR after CR LF lines, and CR LF lines mixed into an LF file.
    const Case cases[] = {
        {"section line with CR CR LF in an LF file",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:00000001\n[HKEY_LOCAL_MACHINE\\B]\r\r\n\"y\"=dword:"
         "00000002\n",
         false},
        {"value line with CR CR LF in an LF file",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:00000001\r\r\n\"y\"=\"text\"\r\r\n", false},
        {"CR CR LF in a CR LF file", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\B]\r\r\n\"y\"=dword:00000002\r\n", false},
        {"CR CR at the end of an LF file", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:00000001\r\r", false},
        {"CR at the end of a CR LF file", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:00000001\r", true},
        {"CR LF lines in an LF file",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,\\\r\n  "
         "02\r\n[HKEY_LOCAL_MACHINE\\B]\n\"y\"=dword:00000002\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.text);
        Registry reg(path_);
        // Every value is read before the change and compared after it, both through this object
        // and through a fresh one that reads the file again.
        const auto ax = reg.GetValue(a, "x"), ay = reg.GetValue(a, "y");
        const auto bx = reg.GetValue(b, "x"), by = reg.GetValue(b, "y");
        ASSERT_TRUE(reg.SetDword("HKEY_LOCAL_MACHINE\\New", "z", 3));
        EXPECT_EQ(reg.GetDword("HKEY_LOCAL_MACHINE\\New", "z"), std::optional<uint32_t>(3));
        for (const auto& [before, after] : {std::pair{ax, reg.GetValue(a, "x")}, std::pair{ay, reg.GetValue(a, "y")},
                                            std::pair{bx, reg.GetValue(b, "x")}, std::pair{by, reg.GetValue(b, "y")}}) {
            ASSERT_EQ(before.has_value(), after.has_value());
            if (before) {
                EXPECT_EQ(before->type, after->type);
                EXPECT_EQ(before->data, after->data);
            }
        }
        if (c.bytesKept) {
            // In the cases marked bytesKept, the old text must be the unchanged start of the new
            // file, and the new key comes after it.
            EXPECT_EQ(ReadFile().compare(0, c.text.size(), c.text), 0) << ReadFile();
        }
        // Read again after the rewrite, the file means the same.
        Registry again(path_);
        // A fresh Registry reads the rewritten file from scratch, so nothing held in reg can hide
        // a change in meaning.
        for (const auto& [before, key, name] :
             {std::tuple{ax, a, "x"}, std::tuple{ay, a, "y"}, std::tuple{bx, b, "x"}, std::tuple{by, b, "y"}}) {
            const auto after = again.GetValue(key, name);
            ASSERT_EQ(before.has_value(), after.has_value()) << key << " " << name;
            if (before) {
                EXPECT_EQ(before->data, after->data) << key << " " << name;
            }
        }
    }
}

TEST_F(RegistryTest, FilesThatCanNeverBeTheStoreAreRefusedUnread)
{
    int err = -1;
    EXPECT_FALSE(Registry(path_).Refused(&err));  // missing: a new store
    EXPECT_EQ(err, 0);
    WriteFile("REGEDIT4\n");
    EXPECT_FALSE(Registry(path_).Refused(&err));
    EXPECT_EQ(err, 0);

    // A FIFO, a folder and a file just over kMaxBytes are each refused, with the errno listed
    // below: EINVAL, EISDIR and EFBIG.
    const std::string fifo = dir_ + "/fifo.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ + "/folder.reg";
    fs::create_directories(folder);
    const std::string big = dir_ + "/big.reg";
    std::string text = "REGEDIT4\n\n[" + kInit + "]\n\"COM\"=dword:00000001\n";
    // Comment lines are added until the text exceeds kMaxBytes, so the file is valid apart from
    // its size.
    while (text.size() <= Registry::kMaxBytes)
        text += "; room\n";
    suite_test::WriteFile(big, text);
    const struct {
        std::string path;
        int err;
    } cases[] = {{fifo, EINVAL}, {folder, EISDIR}, {big, EFBIG}};
    for (const auto& c : cases) {
        Registry reg(c.path);
        EXPECT_TRUE(reg.Refused(&err)) << c.path;
        EXPECT_EQ(err, c.err) << c.path;
        // Nothing reads or writes it (a FIFO would make these wait).
        EXPECT_EQ(reg.Inspect(&err), Registry::FileState::Unreadable) << c.path;
        EXPECT_EQ(err, c.err) << c.path;
        // Reads return nothing, and the failed write reports the same errno through WriteProblem.
        EXPECT_FALSE(reg.GetDword(kInit, "COM").has_value()) << c.path;
        EXPECT_FALSE(reg.SetDword(kInit, "COM", 2)) << c.path;
        EXPECT_EQ(reg.WriteProblem(), c.err) << c.path;
    }
    // The refused write left the oversized file exactly as it was.
    EXPECT_EQ(suite_test::ReadFile(big), text);
}

TEST_F(RegistryTest, APlantedLinkAtTheTemporaryIsNeverWrittenThrough)
{
    WriteFile("REGEDIT4\n");
    const std::string victim = dir_ + "/victim";
    suite_test::WriteFile(victim, "precious");
    // A hard link at the path of the temporary file shares its inode with victim. The write must
    // not write through that name, so victim keeps its text and the store still takes the new
    // value.
    fs::create_hard_link(victim, path_ + ".tmp");
    Registry reg(path_);
    ASSERT_TRUE(reg.SetDword(kInit, "COM", 3));
    EXPECT_EQ(suite_test::ReadFile(victim), "precious");
    EXPECT_EQ(reg.GetDword(kInit, "COM"), 3u);
}
