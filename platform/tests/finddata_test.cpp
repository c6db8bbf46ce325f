/*
 * Checks the platform layer that presents POSIX files as Windows-style find data: attributes,
 * sizes, times, read-only flags, wildcard listing, case-blind lookups and short aliases. The
 * FindDataTest fixture builds each case in a fresh temporary folder with plain POSIX calls. It
 * then compares what GetFindData, FindFile, GetFileAttributes and the name resolvers report
 * against the raw file system. FindFile is driven as First, then Next until either returns false,
 * with one FindData filled on each step. Pattern matching and ASCII case rules are also checked on
 * their own, without any files.
 */
#include "platform/FindData.h"
#include "platform/AsciiText.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

class FindDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every helper builds its paths from dir_, so a missing temporary folder stops the test
        // here instead of letting files land elsewhere.
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The mode given to open is reduced by the umask, so the chmod afterwards is what gives the
    // file exactly the requested bits, such as 0464 below.
    void MakeFile(const std::string& name, const std::string& content = "", mode_t mode = 0644)
    {
        const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    }

    void MakeFolder(const std::string& name, mode_t mode = 0755)
    {
        // mkdir always uses 0755 so the folder is usable while it is made; the chmod then sets the
        // final mode whatever the umask is.
        ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0);
        ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    }

    // Names of the folder in raw readdir order.
    std::vector<std::string> ReaddirOrder() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (const dirent* e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
        return names;
    }

    // Collects the names FindFile reports for a pattern in the temp folder, in the order it
    // reports them; "." and ".." are dropped unless withDots is set, which lets the order test
    // compare against readdir's full list.
    std::vector<std::string> Find(const std::string& pattern, bool withDots = false) const
    {
        std::vector<std::string> names;
        FindFile find;
        FindData fd;
        for (bool more = find.First(Path(pattern), fd); more; more = find.Next(fd))
            if (withDots || (fd.cFileName != "." && fd.cFileName != ".."))
                names.push_back(fd.cFileName);
        return names;
    }

    suite_test::TempDir tmp_{"finddata"};
    std::string dir_;
};

// A failed conversion is recorded as a test failure, but a value is still returned so the caller
// goes on.
FileTime Stamp(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
{
    FileTime ft;
    EXPECT_TRUE(SystemTimeToFileTime(SystemTime{y, mo, 0, d, h, mi, s, 0}, ft));
    return ft;
}

}  // namespace

// The expectations follow one mapping: files carry ARCHIVE and folders DIRECTORY. A missing
// owner-write bit adds READONLY, for 0444 and also for 0464, where only the group may write. A
// leading dot adds HIDDEN, and a FIFO gets only NORMAL. GetFindData and GetFileAttributes must
// agree, and cFileName holds the last component alone.
TEST_F(FindDataTest, AttributesOfFilesAndFolders)
{
    MakeFile("plain.txt", "hello");
    MakeFile("locked.txt", "x", 0444);
    MakeFile("group-writable-only.txt", "x", 0464);
    MakeFile(".hidden", "x");
    MakeFolder("folder");
    MakeFolder("locked-folder", 0555);
    MakeFolder(".hidden-folder");
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);

    struct Case {
        const char* name;
        uint32_t attributes;
    } cases[] = {
        {"plain.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"locked.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"group-writable-only.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {"locked-folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
        {".hidden-folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        {"pipe", FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        FindData fd;
        ASSERT_TRUE(GetFindData(Path(c.name), fd)) << c.name;
        EXPECT_EQ(fd.dwFileAttributes, c.attributes) << c.name;
        EXPECT_EQ(fd.cFileName, c.name);
        EXPECT_EQ(GetFileAttributes(Path(c.name)), c.attributes) << c.name;
    }
    FindData fd;
    ASSERT_TRUE(GetFindData(Path("plain.txt"), fd));
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    EXPECT_EQ(fd.cAlternateFileName, "");
    // A trailing slash still resolves to the folder, reported by its bare name.
    ASSERT_TRUE(GetFindData(Path("folder") + "/", fd));
    EXPECT_EQ(fd.cFileName, "folder");
    EXPECT_TRUE(fd.IsDirectory());

    EXPECT_FALSE(GetFindData(Path("missing"), fd));
    EXPECT_EQ(GetFileAttributes(Path("missing")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FindDataTest, SizeAbove4GiBUsesTheHighWord)
{
    MakeFile("big.bin");
    ASSERT_EQ(truncate(Path("big.bin").c_str(), (5ll << 30) + 7), 0);  // sparse
    FindData fd;
    ASSERT_TRUE(GetFindData(Path("big.bin"), fd));
    // Worked size: 5 GiB + 7 bytes is 1 × 2^32 + (1 GiB + 7), so the high word is 1 and the low
    // word is 1 GiB + 7; FileSize joins them back.
    EXPECT_EQ(fd.nFileSizeHigh, 1u);
    EXPECT_EQ(fd.nFileSizeLow, (1u << 30) + 7);
    EXPECT_EQ(fd.FileSize(), (5ull << 30) + 7);
}

TEST_F(FindDataTest, TimesAndCreationTimeRule)
{
    MakeFile("a.jpg", "data");
    const FileTime written = Stamp(2001, 2, 3, 4, 5, 6);
    const FileTime accessed = Stamp(2002, 3, 4, 5, 6, 7);
    // The creation time is passed as nullptr, so only the access and write times are set.
    ASSERT_TRUE(SetFileTime(Path("a.jpg"), nullptr, &accessed, &written));
    FindData fd;
    ASSERT_TRUE(GetFindData(Path("a.jpg"), fd));
    EXPECT_EQ(fd.ftLastWriteTime, written);
    EXPECT_EQ(fd.ftLastAccessTime, accessed);

    // Only the last-write time: the access time stays; a creation time is
    // accepted but cannot be set.
    const FileTime written2 = Stamp(2010, 1, 1, 0, 0, 0);
    const FileTime created = Stamp(1999, 1, 1, 0, 0, 0);
    ASSERT_TRUE(SetFileTime(Path("a.jpg"), &created, nullptr, &written2));
    ASSERT_TRUE(GetFindData(Path("a.jpg"), fd));
    EXPECT_EQ(fd.ftLastWriteTime, written2);
    EXPECT_EQ(fd.ftLastAccessTime, accessed);

    struct statx st {};
    // statx asks for the birth time, and the mask in the reply tells whether this file system
    // supplies one; that decides which rule the creation time follows.
    ASSERT_EQ(statx(AT_FDCWD, Path("a.jpg").c_str(), 0, STATX_BTIME, &st), 0);
    if (st.stx_mask & STATX_BTIME) {
        // Birth time: made just now, not the time set above.
        const FileTime now = GetSystemTimeAsFileTime();
        EXPECT_NE(fd.ftCreationTime, written2);
        EXPECT_LE(fd.ftCreationTime, now);
        // The creation time must fall within the last 600 seconds, a window wide enough for slow
        // test runs.
        EXPECT_GT(fd.ftCreationTime.ticks + 600 * kFileTimeTicksPerSecond, now.ticks);
    } else {
        // Without a birth time, the creation time is expected to mirror the last-write time.
        EXPECT_EQ(fd.ftCreationTime, written2);
    }

    EXPECT_FALSE(SetFileTime(Path("missing"), nullptr, nullptr, &written));
}

TEST_F(FindDataTest, ReadOnlyFlagAndNormalAttribute)
{
    MakeFile("f.txt", "x", 0664);
    // Setting read-only clears every write bit: 0664 becomes 0444, not just the owner's bit going
    // away.
    ASSERT_TRUE(SetReadOnly(Path("f.txt"), true));
    struct stat st {};
    ASSERT_EQ(stat(Path("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(GetFileAttributes(Path("f.txt")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    // NORMAL gives write back to the owner only: the mode becomes 0644, so the group write bit
    // from 0664 is not restored.
    ASSERT_TRUE(SetFileAttributes(Path("f.txt"), FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(stat(Path("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(GetFileAttributes(Path("f.txt")), FILE_ATTRIBUTE_ARCHIVE);

    ASSERT_TRUE(SetFileAttributes(Path("f.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributes(Path("f.txt")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(SetFileAttributes(Path("missing"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(SetReadOnly(Path("missing"), true));
}

TEST_F(FindDataTest, EnumerationFollowsTheFileSystemOrder)
{
    // Forty files plus a folder and a hidden file make the listing long enough that any sorting or
    // reordering would very likely differ from readdir.
    for (int i = 0; i < 40; ++i)
        MakeFile("file" + std::to_string(i) + ".dat");
    MakeFolder("sub");
    MakeFile(".hidden");
    // Both "*" and "*.*" must yield every entry, dot entries included, in exactly readdir's order.
    EXPECT_EQ(Find("*", true), ReaddirOrder());
    EXPECT_EQ(Find("*.*", true), ReaddirOrder());
}

TEST_F(FindDataTest, PatternsMatchWithoutCase)
{
    for (const char* name : {"a.jpg", "B.JPG", "c.jpeg", "d.txt", "noext", ".hidden", "x.jpg.txt"})
        MakeFile(name);
    MakeFolder("pics.JpG");

    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // "*.jpg" matches the extension without case, the folder "pics.JpG" included, but not "c.jpeg"
    // or "x.jpg.txt". "*.*" matches all eight entries, even "noext" and ".hidden". "*." matches
    // only names with no dot, and "?" stands for exactly one character.
    EXPECT_EQ(sorted(Find("*.jpg")), (std::vector<std::string>{"B.JPG", "a.jpg", "pics.JpG"}));
    EXPECT_EQ(sorted(Find("*.*")).size(), 8u);
    EXPECT_EQ(sorted(Find("*.")), (std::vector<std::string>{"noext"}));
    EXPECT_EQ(sorted(Find("?.JPG")), (std::vector<std::string>{"B.JPG", "a.jpg"}));

    FindFile find;
    FindData fd;
    // A failed First leaves no open search, and Next after it also fails; a path ending in a slash
    // has no name part and finds nothing.
    EXPECT_FALSE(find.First(Path("*.gif"), fd));
    EXPECT_FALSE(find.IsOpen());
    EXPECT_FALSE(find.First(dir_ + "/missing/*.*", fd));
    EXPECT_FALSE(find.Next(fd));
    EXPECT_FALSE(find.First(dir_ + "/", fd));

    // A name that holds a wildcard character but exists is that file alone.
    MakeFile("a?.jpg", "12");
    MakeFile("ab.jpg", "123");
    // As a pattern, "a?.jpg" would also match "ab.jpg", but the file of that exact name is
    // returned alone; its size of 2 bytes tells it apart from ab.jpg's 3.
    ASSERT_TRUE(find.First(Path("a?.jpg"), fd));
    EXPECT_EQ(fd.cFileName, "a?.jpg");
    EXPECT_EQ(fd.nFileSizeLow, 2u);
    EXPECT_FALSE(find.Next(fd));

    // The folder entry of the listing carries its attributes.
    ASSERT_TRUE(find.First(Path("pics.*"), fd));
    EXPECT_EQ(fd.cFileName, "pics.JpG");
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(find.Next(fd));
}

TEST(FindDataPattern, WindowsRules)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.at.all", true},
        {"*.*", "noext", true},
        {"*.jpg", "A.JPG", true},
        {"*.jpg", "a.jpeg", false},
        {"*.jpg", "a.jpg.bak", false},
        {"IMG?.JPG", "img1.jpg", true},
        {"IMG?.JPG", "img12.jpg", false},
        {"*.", "noext", true},
        {"*.", "a.b", false},
        {"abc.*", "abc", true},
        {"abc.*", "ABC.def", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b", "ab c", false},
        {"frame*.jpg", "FRAME000.jpg", true},
    };
    // "*.*" and "abc.*" accept names with no dot, "*." accepts only such names, and each "?" takes
    // exactly one character, so "IMG?.JPG" rejects "img12.jpg".
    for (const auto& c : cases)
        EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FindDataTest, AliasesAndLookupsByAlias)
{
    MakeFile("My Photo.jpeg", "1");
    MakeFile("My Photo 2.jpeg", "22");
    MakeFile("IMG0001.JPG", "333");

    std::set<std::pair<std::string, std::string>> seen;
    FindFile find;
    FindData fd;
    // The pairs go into a set, so the check does not depend on the listing order.
    for (bool more = find.First(Path("*.*"), fd); more; more = find.Next(fd))
        if (fd.cFileName != "." && fd.cFileName != "..")
            seen.emplace(fd.cFileName, fd.cAlternateFileName);
    // The expected aliases number the two long names as their byte order would: ' ' sorts before
    // '.', so "My Photo 2.jpeg" gets ~1 and "My Photo.jpeg" gets ~2. "IMG0001.JPG" is expected to
    // have no alias.
    EXPECT_EQ(seen, (std::set<std::pair<std::string, std::string>>{
                        {"My Photo 2.jpeg", "MYPHOT~1.JPG"}, {"My Photo.jpeg", "MYPHOT~2.JPG"}, {"IMG0001.JPG", ""}}));

    // One named entry: exact, without case, or by its alias, as Windows finds it.
    ASSERT_TRUE(GetFindData(Path("My Photo.jpeg"), fd));
    EXPECT_EQ(fd.cAlternateFileName, "MYPHOT~2.JPG");
    // A lowercase alias finds the one long-named entry, with its own size, and nothing more.
    ASSERT_TRUE(find.First(Path("myphot~2.jpg"), fd));
    EXPECT_EQ(fd.cFileName, "My Photo.jpeg");
    EXPECT_EQ(fd.nFileSizeLow, 1u);
    EXPECT_FALSE(find.Next(fd));
    ASSERT_TRUE(find.First(Path("img0001.jpg"), fd));
    EXPECT_EQ(fd.cFileName, "IMG0001.JPG");
    // An alias numbered past the existing ones finds nothing.
    EXPECT_FALSE(find.First(Path("MYPHOT~3.JPG"), fd));

    std::string longName;
    // ResolvePcName maps a name inside dir_ to the stored long name, accepting an alias or the
    // long name itself; a name with a parent step is refused.
    ASSERT_TRUE(ResolvePcName(dir_, "MYPHOT~1.JPG", longName));
    EXPECT_EQ(longName, "My Photo 2.jpeg");
    ASSERT_TRUE(ResolvePcName(dir_, "IMG0001.JPG", longName));
    EXPECT_EQ(longName, "IMG0001.JPG");
    EXPECT_FALSE(ResolvePcName(dir_, "nothing", longName));
    EXPECT_FALSE(ResolvePcName(dir_, "../x", longName));

    // With two names equal but for case, the exact one wins.
    MakeFile("index.TMP");
    MakeFile("Index.TMP");
    ASSERT_TRUE(ResolvePcName(dir_, "index.TMP", longName));
    EXPECT_EQ(longName, "index.TMP");
    // 'I' (0x49) sorts before 'i' (0x69), so with no exact match "Index.TMP" is taken over
    // "index.TMP".
    ASSERT_TRUE(ResolvePcName(dir_, "INDEX.tmp", longName));
    EXPECT_EQ(longName, "Index.TMP");  // first in byte order
}

TEST_F(FindDataTest, ExistingPathTakesTheExactNameElseTheOtherCase)
{
    MakeFile("Index.TMP", "x");
    MakeFile("IMG0001.tbm", "x");
    MakeFile("pic.JPG", "a");
    MakeFile("pic.jpg", "b");

    EXPECT_EQ(FindExistingPath(Path("Index.TMP")), Path("Index.TMP"));
    // When only the case differs, the stored spelling of the last component is returned.
    EXPECT_EQ(FindExistingPath(Path("index.TMP")), Path("Index.TMP"));
    EXPECT_EQ(FindExistingPath(Path("IMG0001.TBM")), Path("IMG0001.tbm"));
    // Both spellings exist: the exact one is taken; another spelling takes the
    // first in byte order.
    EXPECT_EQ(FindExistingPath(Path("pic.jpg")), Path("pic.jpg"));
    // 'J' sorts before 'j', so "PIC.jpg" resolves to "pic.JPG".
    EXPECT_EQ(FindExistingPath(Path("PIC.jpg")), Path("pic.JPG"));
    // Nothing matches: the path comes back as it was.
    EXPECT_EQ(FindExistingPath(Path("none.jpg")), Path("none.jpg"));
    EXPECT_EQ(FindExistingPath(Path("nofolder/a.jpg")), Path("nofolder/a.jpg"));
    // An empty path and ".." come back unchanged.
    EXPECT_EQ(FindExistingPath(""), "");
    EXPECT_EQ(FindExistingPath(Path("..")), Path(".."));
}

TEST_F(FindDataTest, ExistingPathOfABareNameLooksInTheWorkingFolder)
{
    MakeFile("Mixed.Txt", "x");
    // getcwd with nullptr allocates the buffer, which is freed after the old folder is restored.
    char* old = getcwd(nullptr, 0);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Both lookups run while dir_ is the working folder; the results are kept and the folder is
    // restored before any check runs.
    const std::string found = FindExistingPath("MIXED.TXT");
    const std::string missing = FindExistingPath("other.txt");
    EXPECT_EQ(chdir(old), 0);
    free(old);
    // A bare name resolves to a bare name: the stored spelling comes back without a folder prefix.
    EXPECT_EQ(found, "Mixed.Txt");
    EXPECT_EQ(missing, "other.txt");
}

TEST(AsciiCase, OnlyAsciiLettersFoldTheirCase)
{
    // EqualsNoCase folds only A-Z against a-z; multibyte letters stay distinct, and strings of
    // different lengths never match.
    EXPECT_TRUE(EqualsNoCase("abc.JPG", "ABC.jpg"));
    EXPECT_FALSE(EqualsNoCase("abc", "abd"));
    EXPECT_FALSE(EqualsNoCase("\xC3\xA4", "\xC3\x84"));  // a-umlaut against A-umlaut
    EXPECT_FALSE(EqualsNoCase("a", "ab"));
}
