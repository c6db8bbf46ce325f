/*
 * Tests the readers and writers of picture name lists. Each test writes text or files into its own
 * TempDir, calls the reader, and compares the list of names it returns. The viewer index, slide
 * index and picture list readers each split and filter lines by different rules, and the case
 * tables spell those rules out. The last test changes environment variables, saves their values
 * first and restores them at the end.
 */
#include "imaging/IndexFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "tests/support/TempDir.h"

using suite_test::TempDir;

using imaging::ReadSlideIndex;
using imaging::ReadViewerIndex;
using Names = std::vector<std::string>;

// In the viewer index, CR LF, LF and tab all end a name. A line with no ending is dropped, and a
// one-character line stops the reading. Names containing a slash or "..", or starting with a
// slash, are skipped. Blanks and high bytes stay in the name.
TEST(ViewerIndex, LinesByTheViewersRules)
{
    struct Case {
        const char* name;
        std::string text;
        Names want;
    };
    const std::vector<Case> cases = {
        {"CR LF lines", "A.BMP\r\nB.JPG\r\nC.JPG\r\n", {"A.BMP", "B.JPG", "C.JPG"}},
        {"LF only", "A.BMP\nB.JPG\n", {"A.BMP", "B.JPG"}},
        {"unfinished last line not taken", "A.BMP\r\nB.JPG\r\nC.JPG", {"A.BMP", "B.JPG"}},
        {"one-character line ends the list", "A.BMP\r\nX\r\nC.JPG\r\n", {"A.BMP"}},
        {"leading and repeated separators", "\r\n\t\r\nA.BMP\r\n\r\n\r\nB.JPG\t", {"A.BMP", "B.JPG"}},
        {"blanks and high bytes belong to the name",
         "MY PIC.JPG\n\x82\xA0\x82\xA2.JPG\n",
         {"MY PIC.JPG", "\x82\xA0\x82\xA2.JPG"}},
        {"two-character names are taken", "AB\n", {"AB"}},
        {"names leaving the folder are passed over",
         "A.BMP\n..\n../x.jpg\n/etc/passwd\nsub/B.JPG\nC.JPG\n",
         {"A.BMP", "C.JPG"}},
        {"empty file", "", {}},
    };
    // One folder serves every case: each case overwrites Index.TMP, so nothing carries over from
    // the case before.
    TempDir dir;
    for (const Case& c : cases) {
        dir.Write("Index.TMP", c.text);
        EXPECT_EQ(ReadViewerIndex(dir.File("Index.TMP")), c.want) << c.name;
    }
    // A missing file and a folder path both give an empty list, not a failure.
    EXPECT_EQ(ReadViewerIndex(dir.File("missing.TMP")), Names{});
    EXPECT_EQ(ReadViewerIndex(dir.path()), Names{});
}

// Of 2000 lines only kViewerMaxNames names are kept, in file order. Since the last one is
// P511.JPG, these are P0 to P511, which is 512 names.
TEST(ViewerIndex, HugeFilesStayWithinTheLimits)
{
    TempDir dir;
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "P" + std::to_string(i) + ".JPG\r\n";
    dir.Write("Index.TMP", many);
    Names names = ReadViewerIndex(dir.File("Index.TMP"));
    ASSERT_EQ(names.size(), imaging::kViewerMaxNames);
    EXPECT_EQ(names.back(), "P511.JPG");

    // 5000-byte lines cannot be file names: passed over, the rest is read.
    dir.Write("Index.TMP", std::string(5000, 'x') + "\r\nB.JPG\r\n" + std::string(5000, 'y') + "\r\nC.JPG\r\n");
    // Each overlong line is skipped on its own, and reading goes on past it.
    EXPECT_EQ(ReadViewerIndex(dir.File("Index.TMP")), (Names{"B.JPG", "C.JPG"}));
}

// In the slide index only CR ends a line, and control bytes and blanks are dropped wherever they
// are. The prefix is put in front of each entry as it stands. Take "A.JPG\r\r\nB.JPG\r": the first
// CR ends A.JPG and the second ends an empty entry, "/p/". The LF is then dropped, and the last CR
// ends B.JPG.
TEST(SlideIndex, LinesByTheSlideShowsRules)
{
    struct Case {
        const char* name;
        std::string text;
        Names want;
    };
    const std::vector<Case> cases = {
        {"CR LF lines", "A.JPG\r\nB.JPG\r\n", {"/p/A.JPG", "/p/B.JPG"}},
        {"LF only is one unfinished line", "A.JPG\nB.JPG\n", {}},
        {"blanks inside names are dropped", "MY PIC.JPG\r\n", {"/p/MYPIC.JPG"}},
        {"empty lines are entries", "A.JPG\r\r\nB.JPG\r", {"/p/A.JPG", "/p/", "/p/B.JPG"}},
        {"text after the last CR is not taken", "A.JPG\r\nB.JPG", {"/p/A.JPG"}},
        {"one-character names are entries", "X\r", {"/p/X"}},
        {"control bytes anywhere are dropped", "\tA.\x01JPG\n\r", {"/p/A.JPG"}},
        {"high bytes are kept", "\x82\xA0.JPG\r", {"/p/\x82\xA0.JPG"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.Write("index.TMP", c.text);
        EXPECT_EQ(ReadSlideIndex(dir.File("index.TMP"), "/p/"), c.want) << c.name;
    }
    EXPECT_EQ(ReadSlideIndex(dir.File("missing.TMP"), "/p/"), Names{});
}

// 5000 lines are cut to kSlideMaxEntries. The last entry is P2047, so the first 2048 are kept.
TEST(SlideIndex, HugeFilesStayWithinTheLimits)
{
    TempDir dir;
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "P" + std::to_string(i) + ".JPG\r\n";
    dir.Write("index.TMP", many);
    Names names = ReadSlideIndex(dir.File("index.TMP"), "/p/");
    ASSERT_EQ(names.size(), imaging::kSlideMaxEntries);
    EXPECT_EQ(names.back(), "/p/P2047.JPG");

    dir.Write("index.TMP", std::string(5000, 'x') + "\r\nB.JPG\r\n");
    EXPECT_EQ(ReadSlideIndex(dir.File("index.TMP"), "/p/"), (Names{"/p/B.JPG"}));
}

// Only the jpg, jpeg, jpe, jfif, bmp and dib endings count, in any case. The names come back
// ordered without regard to case. Hidden files, folders and broken links are left out, but a link
// to a file is kept. The count takes the first names in that order.
TEST(FolderPictures, JpegAndBitmapFilesInNameOrder)
{
    TempDir dir;
    for (const char* name : {"b.jpg", "A.BMP", "C.jpeg", "a.JPG", "d.Jpe", "e.jfif", "f.dib", "notes.txt", "g.png",
                             ".hidden.jpg", "noext", "Z.TBM", "Index.TMP"})
        dir.Write(name, "x");
    std::filesystem::create_directories(dir.File("folder.jpg"));
    std::filesystem::create_symlink(dir.File("b.jpg"), dir.File("link.jpg"));
    std::filesystem::create_symlink(dir.File("gone.jpg"), dir.File("broken.jpg"));
    const Names want = {"A.BMP", "a.JPG", "b.jpg", "C.jpeg", "d.Jpe", "e.jfif", "f.dib", "link.jpg"};
    EXPECT_EQ(imaging::ListFolderPictures(dir.path(), 100), want);
    EXPECT_EQ(imaging::ListFolderPictures(dir.path() + "/", 100), want);
    EXPECT_EQ(imaging::ListFolderPictures(dir.path(), 3), (Names{"A.BMP", "a.JPG", "b.jpg"}));
    EXPECT_EQ(imaging::ListFolderPictures(dir.File("missing"), 100), Names{});
}

// The list is written inside the place, which is created with mode 0700, and the list file has
// mode 0600. Names with a newline, "..", or a slash do not come back through ReadPictureList.
TEST(PictureList, NamesGoThroughAsTheyStand)
{
    TempDir dir;
    std::string error;
    const std::string place = dir.File("run/sub");
    const std::string list = imaging::WritePictureList(
        {"MY PIC.JPG", "B.JPG", "bad\nname.jpg", "..", "sub/x.jpg", "\x82\xA0.JPG"}, place, error);
    ASSERT_FALSE(list.empty()) << error;
    EXPECT_EQ(list.rfind(place + "/", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(place.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(imaging::ReadPictureList(list, "/pics/"),
              (Names{"/pics/MY PIC.JPG", "/pics/B.JPG", "/pics/\x82\xA0.JPG"}));

    // Lines by the list's own rules.
    dir.Write("l.lst", std::string("A.JPG\r\n\n../up.jpg\nB C.JPG\nunfinished.jpg"));
    // Here CR LF and LF both end lines and blanks stay in names. Empty lines, lines going up a
    // folder, and an unfinished last line are dropped.
    EXPECT_EQ(imaging::ReadPictureList(dir.File("l.lst"), "f/"), (Names{"f/A.JPG", "f/B C.JPG"}));
    EXPECT_EQ(imaging::ReadPictureList(dir.File("none.lst"), "f/"), Names{});

    // A place that cannot be made is named.
    dir.Write("file", "x");
    // On failure an empty path is returned, and the error names the place that could not be made.
    EXPECT_TRUE(imaging::WritePictureList({"A.JPG"}, dir.File("file/sub"), error).empty());
    EXPECT_NE(error.find(dir.File("file/sub")), std::string::npos) << error;
    EXPECT_TRUE(imaging::WritePictureList({"A.JPG"}, "", error).empty());
    EXPECT_FALSE(error.empty());
}

// A runtime folder is used only if it is absolute and exists. Failing that, an absolute cache
// folder gets "/glimra", and failing that, HOME gets "/.cache/glimra". With none of these set, an
// empty place is returned.
TEST(PictureList, PlaceFollowsTheUsersFolders)
{
    TempDir dir;
    struct Case {
        const char *runtime, *cache, *home;
        std::string want;
    };
    const std::string run = dir.path();
    const std::string missing = run + "/missing";
    const std::vector<Case> cases = {
        {run.c_str(), "/c", "/h", run},
        {nullptr, "/c", "/h", "/c/glimra"},
        {"relative", "relative", "/h", "/h/.cache/glimra"},
        {missing.c_str(), nullptr, "/h", "/h/.cache/glimra"},
        {nullptr, nullptr, nullptr, ""},
    };
    // The process's own values come back afterwards.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // The values are saved before any case changes them, and put back or unset after the loop.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
        const char* v = ::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Every case sets all three variables, and a null value unsets its variable, so no value
    // carries over from the case before.
    for (const Case& c : cases) {
        set("XDG_RUNTIME_DIR", c.runtime);
        set("XDG_CACHE_HOME", c.cache);
        set("HOME", c.home);
        EXPECT_EQ(imaging::PictureListPlace(), c.want) << (c.runtime ? c.runtime : "-");
    }
    for (const auto& [name, value] : saved)
        set(name.c_str(), value ? value->c_str() : nullptr);
}
