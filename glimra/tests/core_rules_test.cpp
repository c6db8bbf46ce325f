/*
 * Unit tests of the viewer's core rules: the /FILE/FOLDER line and paths given by a file manager,
 * the neighbour step, scroll and frame arithmetic, registry settings, and the launcher's splitting
 * and program search. One test runs the built program as a child process with Qt's offscreen
 * platform. It checks the error output and that no file was deleted. Each test that needs files
 * works in its own TempDir.
 */
#include <gtest/gtest.h>

#include "glimra/core/CommandLine.h"
#include "glimra/core/ProgramLauncher.h"
#include "glimra/core/ScrollMath.h"
#include "glimra/core/ViewerSettings.h"
#include "glimra/core/ViewerState.h"
#include "tests/support/TempDir.h"
#include "platform/Registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <sys/stat.h>

using suite_test::TempDir;

using namespace glimra;

// Both outputs start as "old": a refused line must leave both empty, and an accepted one splits
// after the leading slash at the next slash.
TEST(GlimraCommandLine, FileThenEverythingAfterTheNextSlashIsTheFolder)
{
    struct Case {
        std::string line;
        bool ok;
        std::string file, folder;
    };
    // A 600-character file name and a 3000-character folder are refused. A folder may be empty, or
    // keep blanks and a trailing slash.
    const std::vector<Case> cases = {
        {"/IMG0001.JPG//home/me/Pict", true, "IMG0001.JPG", "/home/me/Pict"},
        {"/A.BMP/pics", true, "A.BMP", "pics"},
        {"/A.BMP", true, "A.BMP", ""},
        {"/A.BMP//home/me/My Pictures/", true, "A.BMP", "/home/me/My Pictures/"},
        {"", false, "", ""},
        {"/", false, "", ""},
        {"//home/me", false, "", ""},
        {"/" + std::string(600, 'x') + ".JPG//tmp", false, "", ""},
        {"/A.JPG/" + std::string(3000, 'd'), false, "", ""},
    };
    for (const Case& c : cases) {
        std::string file = "old", folder = "old";
        EXPECT_EQ(ParseGlimraCommandLine(c.line, file, folder), c.ok) << c.line.substr(0, 40);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(folder, c.folder);
    }
    // Arguments after argv[0] are joined with single blanks, rebuilding a path a shell split at a
    // blank; argc 1 gives an empty line.
    const char* argv[] = {"glimra", "/A.JPG//home/me/My", "Pictures"};
    EXPECT_EQ(JoinArguments(3, argv), "/A.JPG//home/me/My Pictures");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(GlimraCommandLine, APicturePathFromAFileManagerBecomesFileAndFolder)
{
    TempDir dir;
    const std::string picture = dir.Write("with blank/P 1.JPG", "x");
    std::filesystem::create_directories(dir.File("folder.JPG"));
    auto read = [](std::vector<const char*> args) {
        args.insert(args.begin(), "glimra");
        return ReadGlimraArguments(static_cast<int>(args.size()), args.data());
    };
    using Kind = GlimraArguments::Kind;
    auto line = [&](std::vector<const char*> args) {
        const GlimraArguments a = read(std::move(args));
        // Any kind other than kPicture maps to a marker string, so a wrong kind shows up in the
        // comparison.
        return a.kind == Kind::kPicture ? a.line : std::string("(no picture)");
    };
    EXPECT_EQ(line({picture.c_str()}), "/P 1.JPG/" + dir.File("with blank"));
    // A path with blanks that a caller split into pieces.
    const std::string head = dir.File("with");
    // The pieces are joined with blanks before the path is looked up, giving the same line as the
    // whole path.
    EXPECT_EQ(line({head.c_str(), "blank/P", "1.JPG"}), "/P 1.JPG/" + dir.File("with blank"));
    // Relative to the working folder, and with steps to tidy.
    const std::string before = std::filesystem::current_path().string();
    // The working folder is changed for this one relative case and then put back.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(line({"./with blank/../with blank/P 1.JPG"}), "/P 1.JPG/" + dir.File("with blank"));
    std::filesystem::current_path(before);
    // The organiser's own form, whose folder exists, is left as it comes.
    const std::string organiser = "/A.JPG/" + dir.File("with blank");
    EXPECT_EQ(line({organiser.c_str()}), organiser);
    const std::string split = "/A.JPG/" + dir.File("with");
    // Pieces of the organiser's form are joined with a blank before its folder is checked.
    EXPECT_EQ(line({split.c_str(), "blank"}), organiser);
    // Nothing to show: no arguments, or the organiser's form without a usable file name.
    EXPECT_EQ(read({}).kind, Kind::kNothing);
    // A lone slash and a 700-character file name both count as nothing to show, not as a missing
    // file.
    EXPECT_EQ(read({"/"}).kind, Kind::kNothing);
    const std::string longName = "/" + std::string(700, 'x') + ".JPG/" + dir.path();
    EXPECT_EQ(read({longName.c_str()}).kind, Kind::kNothing);
    std::string file, folder;
    // The line built from a file-manager path parses back into the same file and folder.
    ASSERT_TRUE(ParseGlimraCommandLine(line({picture.c_str()}), file, folder));
    EXPECT_EQ(file, "P 1.JPG");
    EXPECT_EQ(folder, dir.File("with blank"));
}

// An argument that names no picture is never split into a file and a folder
// (a missing absolute path would give the file "home" in "me/pics/...").
TEST(GlimraCommandLine, AnArgumentNamingNoPictureIsNamedWhole)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("folder.JPG"));
    // missing lies under a folder that does not exist, and missingHere directly in the temporary
    // folder.
    const std::string missing = dir.File("pics/nope.jpg");
    const std::string missingHere = dir.File("nope.jpg");
    const std::string folderArg = dir.File("folder.JPG");
    struct Case {
        std::vector<const char*> args;
        std::string named, reason;
    };
    // named keeps the arguments whole, joined by a blank when there are several; reason is the
    // system's error text.
    const std::vector<Case> cases = {
        {{missing.c_str()}, missing, "No such file or directory"},
        {{missingHere.c_str()}, missingHere, "No such file or directory"},
        {{"/home/me/pics/nope.jpg"}, "/home/me/pics/nope.jpg", "No such file or directory"},
        {{folderArg.c_str()}, folderArg, "Is a directory"},
        {{"/A.JPG/C:\\Album"}, "/A.JPG/C:\\Album", "No such file or directory"},
        // The organiser's form wants its folder from the root.
        {{"/A.JPG/."}, "/A.JPG/.", "No such file or directory"},
        {{"nope.jpg", "other.jpg"}, "nope.jpg other.jpg", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = c.args;
        argv.insert(argv.begin(), "glimra");
        const GlimraArguments a = ReadGlimraArguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(a.kind, GlimraArguments::Kind::kNoFile) << c.named;
        EXPECT_EQ(a.named, c.named);
        EXPECT_EQ(a.reason, c.reason) << c.named;
    }
}

// The program itself: a missing picture path is reported by name, and the
// thumbnail rule deletes nothing built from its pieces.
TEST(GlimraProgram, AMissingPicturePathIsReportedAndNothingIsDeleted)
{
    TempDir dir;
    // What reading "/<dir>/me/pics/nope.jpg" as "/FILE/FOLDER" would have
    // taken for the picture's thumbnail, relative to the working folder.
    const std::string missing = dir.File("me/pics/nope.jpg");
    // Take "/tmp/d/me/pics/nope.jpg" as an example path. first is "tmp", and bait is
    // work/d/me/pics/nope.jpg/tmp.TBM, the thumbnail the split reading would name.
    std::string first = missing.substr(1, missing.find('/', 1) - 1);
    const std::string bait = dir.Write("work/" + missing.substr(missing.find('/', 1) + 1) + "/" + first + ".TBM", "t");
    const std::string program = std::string(SUITE_BIN_DIR) + "/glimra";
    const std::string err = dir.File("err.txt");
    // The offscreen platform makes CanShowWindows false, so main only writes to stderr; timeout
    // ends the run after 20 seconds.
    const std::string cmd = "cd '" + dir.File("work") + "' && QT_QPA_PLATFORM=offscreen timeout 20 '" + program +
                            "' '" + missing + "' 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 1 comes from main's kNoFile branch, whose single stderr line must match exactly.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "glimra: cannot open '" + missing + "': No such file or directory\n");
    EXPECT_TRUE(std::filesystem::exists(bait)) << bait;
}

TEST(GlimraState, NeighbourPictureWrapsBothWays)
{
    const std::vector<std::string> names = {"A.BMP", "B.JPG", "C.JPG"};
    EXPECT_EQ(NeighbourPicture(names, "A.BMP", 1), "B.JPG");
    EXPECT_EQ(NeighbourPicture(names, "B.JPG", 1), "C.JPG");
    EXPECT_EQ(NeighbourPicture(names, "C.JPG", 1), "A.BMP");
    EXPECT_EQ(NeighbourPicture(names, "A.BMP", -1), "C.JPG");
    EXPECT_EQ(NeighbourPicture(names, "B.JPG", 0), "B.JPG");
    EXPECT_EQ(NeighbourPicture(names, "a.bmp", 1), "a.bmp");  // compared byte for byte
    EXPECT_EQ(NeighbourPicture({}, "A.BMP", 1), "A.BMP");
    EXPECT_EQ(NeighbourPicture({"ONLY.JPG"}, "ONLY.JPG", -1), "ONLY.JPG");

    // PicturePath adds a slash only when the folder lacks one.
    ViewerState s;
    s.pictureFolder = "/p";
    s.currentFile = "A.BMP";
    EXPECT_EQ(s.PicturePath(), "/p/A.BMP");
    s.pictureFolder = "/p/";
    EXPECT_EQ(s.PicturePath(), "/p/A.BMP");
}

TEST(GlimraScroll, LinePageAndThumbSteps)
{
    struct Case {
        ScrollCode code;
        int32_t cur, max, thumb, want;
    };
    const std::vector<Case> cases = {
        {ScrollCode::kLineDown, 3, 6, 0, 6},  // 3 is not below 6 - 5
        {ScrollCode::kLineDown, 0, 100, 0, 5},
        {ScrollCode::kLineUp, 3, 100, 0, 0},
        {ScrollCode::kLineUp, 6, 100, 0, 1},
        {ScrollCode::kPageUp, 50, 400, 0, 0},  // 50 is not above 50
        {ScrollCode::kPageUp, 51, 400, 0, 1},
        {ScrollCode::kPageDown, 0, 400, 0, 50},
        {ScrollCode::kPageDown, 360, 400, 0, 400},
        {ScrollCode::kThumbPosition, 0, 400, 123, 123},
        {ScrollCode::kThumbPosition, 0, 400, 401, 400},
        {ScrollCode::kThumbPosition, 0, 400, -1, 400},  // unsigned: a negative position is past the end
    };
    for (const Case& c : cases) {
        int32_t target = -99;
        ASSERT_TRUE(ScrollTarget(c.code, c.cur, c.max, c.thumb, target));
        EXPECT_EQ(target, c.want) << int(c.code) << " at " << c.cur;
    }
    // The preset 7 shows that kOther leaves target untouched.
    int32_t target = 7;
    EXPECT_FALSE(ScrollTarget(ScrollCode::kOther, 3, 6, 0, target));
    EXPECT_EQ(target, 7);
    // 1200 - 700 = 500, while a display narrower than the client gives 0 rather than -400.
    EXPECT_EQ(ScrollMaximum(1200, 700), 500);
    EXPECT_EQ(ScrollMaximum(300, 700), 0);
}

TEST(GlimraFrameFit, ClientFollowsThePictureUpToTheDesktopEdge)
{
    FrameGeometry g;
    g.frameLeft = 10;
    g.frameTop = 10;
    g.frameWidth = 400;  // 20 of border, toolbar and so on around a 380x300 client
    g.frameHeight = 360;
    g.clientWidth = 380;
    g.clientHeight = 300;
    g.desktopWidth = 1920;
    g.desktopHeight = 1080;
    int32_t cw = 0, ch = 0;
    FitClientSize(g, 600, 400, cw, ch);  // 300x200 at 200 %
    EXPECT_EQ(cw, 600);
    EXPECT_EQ(ch, 400);

    g.desktopWidth = 800;
    g.desktopHeight = 600;
    FitClientSize(g, 1200, 800, cw, ch);  // at 400 %: the client ends at the desktop's edges
    // Desktop 800 minus left 10 minus non-client 20 gives 770; for the height, 600 - 10 - 60 gives
    // 530.
    EXPECT_EQ(cw, 800 - 10 - 20);
    EXPECT_EQ(ch, 600 - 10 - 60);
}

TEST(GlimraFrameFit, BarsShowWhereThePictureIsLarger)
{
    FrameGeometry g;
    g.frameWidth = 640;
    g.frameHeight = 520;
    g.clientWidth = 600;
    g.clientHeight = 400;
    // A picture exactly the client's size gets no bars, but resizeFrame is set with the frame
    // unchanged at 640 x 520.
    BarLayout b = LayoutBars(g, 600, 400);
    EXPECT_FALSE(b.horizontal);
    EXPECT_FALSE(b.vertical);
    EXPECT_TRUE(b.resizeFrame);
    EXPECT_EQ(b.frameWidth, 640);
    EXPECT_EQ(b.frameHeight, 520);

    b = LayoutBars(g, 1200, 800);  // larger both ways: both bars, nothing else changes
    EXPECT_TRUE(b.horizontal);
    EXPECT_TRUE(b.vertical);
    EXPECT_FALSE(b.resizeFrame);

    b = LayoutBars(g, 1200, 300);  // wider only: the frame's height shrinks to the picture
    EXPECT_TRUE(b.horizontal);
    EXPECT_FALSE(b.vertical);
    EXPECT_TRUE(b.resizeFrame);
    EXPECT_EQ(b.frameWidth, 640);
    // 520 - 400 + 300 = 420, while the width stays 640 because the horizontal bar shows.
    EXPECT_EQ(b.frameHeight, 420);
}

// A picture narrower than the toolbar gets a client as wide as the toolbar.
TEST(GlimraFrameFit, NarrowPicturesKeepTheToolbarWidth)
{
    FrameGeometry g;
    g.frameWidth = 640;
    g.frameHeight = 520;
    g.clientWidth = 600;
    g.clientHeight = 400;
    g.desktopWidth = 1920;
    g.desktopHeight = 1080;
    g.minClientWidth = 330;
    struct Case {
        int32_t w, h;
        int32_t fitWidth, frameWidth;
    };
    for (const Case& c :
         {Case{200, 150, 330, 370}, Case{330, 150, 330, 370}, Case{331, 150, 331, 371}, Case{600, 400, 600, 640}}) {
        int32_t cw = 0, ch = 0;
        FitClientSize(g, c.w, c.h, cw, ch);
        EXPECT_EQ(cw, c.fitWidth) << c.w;
        EXPECT_EQ(ch, c.h) << c.w;
        const BarLayout b = LayoutBars(g, c.w, c.h);
        EXPECT_FALSE(b.horizontal) << c.w;
        EXPECT_EQ(b.frameWidth, c.frameWidth) << c.w;
    }
    g.desktopWidth = 300;  // the desktop still bounds the client
    int32_t cw = 0, ch = 0;
    FitClientSize(g, 200, 150, cw, ch);
    // The minimum raises 200 to 330, which reaches the 300-wide desktop, so the client is 300 - 0
    // - 40 = 260.
    EXPECT_EQ(cw, 300 - 40);
}

TEST(GlimraFrameFit, FitToWindowKeepsProportionsAndNeverEnlarges)
{
    struct Case {
        int32_t pw, ph, maxW, maxH, w, h;
    };
    // 1000x10 into 100x100 gives 100 x 1. For 10x5000 into 300x100 the width rounds to 0 and is
    // raised to 1. A 0 x 0 box counts as 1 x 1.
    for (const Case& c : {Case{4000, 3000, 1000, 1000, 1000, 750}, Case{3000, 4000, 1000, 1000, 750, 1000},
                          Case{640, 480, 1000, 1000, 640, 480}, Case{1000, 10, 100, 100, 100, 1},
                          Case{10, 5000, 300, 100, 1, 100}, Case{2000, 1000, 0, 0, 1, 1}}) {
        int32_t w = 0, h = 0;
        FitPictureSize(c.pw, c.ph, c.maxW, c.maxH, w, h);
        EXPECT_EQ(w, c.w) << c.pw << "x" << c.ph;
        EXPECT_EQ(h, c.h) << c.pw << "x" << c.ph;
    }
}

TEST(GlimraSettings, ValuesFromTheOrganisersKeyOrTheCallersDefaults)
{
    TempDir dir;
    const std::string reg = dir.File("machine.reg");
    ViewerSettings settings(reg);
    // The caller's defaults, which missing values must leave as they are.
    int32_t mode = 0, time = 1000, port = 0;
    std::string tool;
    settings.ReadViewerSettings(mode, time, port);  // no file, no key: defaults stay
    settings.ReadEditToolName(tool);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(time, 1000);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(tool, "");

    platform::Registry r(reg);
    ASSERT_TRUE(r.SetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro", "Slide Show Mode", 1));
    // Written under a key path in other letter case yet read back, so key names in this registry
    // match regardless of case.
    ASSERT_TRUE(r.SetDword("HKEY_LOCAL_MACHINE\\Software\\vendra\\PICTARO", "Port Class", 1));
    ASSERT_TRUE(r.SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro", "Edit Tool Name", "gimp -n"));
    settings.ReadViewerSettings(mode, time, port);
    settings.ReadEditToolName(tool);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(time, 1000);  // still missing: unchanged
    EXPECT_EQ(port, 1);
    EXPECT_EQ(tool, "gimp -n");

    // A name too long for its place is not taken, not even in part.
    const std::string longName = "/opt/" + std::string(ViewerSettings::kMaxEditToolName, 'e');
    ASSERT_TRUE(r.SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro", "Edit Tool Name", longName));
    tool.clear();
    settings.ReadEditToolName(tool);
    EXPECT_EQ(tool, "");
    const std::string longest = "/" + std::string(ViewerSettings::kMaxEditToolName - 1, 'e');
    ASSERT_TRUE(r.SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendra\\Pictaro", "Edit Tool Name", longest));
    settings.ReadEditToolName(tool);
    EXPECT_EQ(tool, longest);
}

TEST(GlimraLauncher, CommandLinesSplitTheWindowsWay)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCommandLine("rolla.mod /index.TMP//p/0/1000"), (V{"rolla.mod", "/index.TMP//p/0/1000"}));
    EXPECT_EQ(SplitCommandLine("  tool   /p/My Pic.JPG "), (V{"tool", "/p/My", "Pic.JPG"}));
    // Inside quotes, doubled quotes give one quote, so "a ""b""" becomes the piece a "b".
    EXPECT_EQ(SplitCommandLine("\"/opt/my tool/t\" -x \"a \"\"b\"\"\""), (V{"/opt/my tool/t", "-x", "a \"b\""}));
    // Outside quotes, backslash-quote is a literal quote that does not end or start a group.
    EXPECT_EQ(SplitCommandLine("a\\\"b"), (V{"a\"b"}));
    EXPECT_EQ(SplitCommandLine(""), V{});
}

TEST(GlimraLauncher, HandOffsPassEachPathAsOneArgument)
{
    using V = std::vector<std::string>;
    // The two blanks survive because the whole slide-show line is one argument, and an empty
    // folder leaves "//" in it.
    EXPECT_EQ(SlideShowArguments("/a/two  blanks", 1, 3000), (V{"rolla.mod", "/index.TMP//a/two  blanks/1/3000"}));
    EXPECT_EQ(SlideShowArguments("", 0, 1000), (V{"rolla.mod", "/index.TMP//0/1000"}));

    TempDir dir;
    std::filesystem::create_directories(dir.File("my tools"));
    dir.Write("my tools/edit", std::string("#!/bin/sh\n"));
    ::chmod(dir.File("my tools/edit").c_str(), 0755);
    // An executable script in a folder with a blank, for the case where the whole setting names a
    // program.
    const std::string pic = "/a/with space/S1.JPG";
    struct Case {
        std::string tool;
        V args;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/editor", {"/usr/bin/editor", pic}},
        {"editor", {"editor", pic}},
        {dir.File("my tools/edit"), {dir.File("my tools/edit"), pic}},  // a program path with a blank
        {"\"" + dir.File("my tools/edit") + "\" -x", {dir.File("my tools/edit"), "-x", pic}},
        {"editor --new  \"a b\"", {"editor", "--new", "a b", pic}},
        {"/no/such dir/edit", {"/no/such", "dir/edit", pic}},  // not a program as a whole: split
        {"", {}},
        {"   ", {}},
    };
    // The caller folder does not exist, so no program can be found beside the caller.
    for (const Case& c : cases)
        EXPECT_EQ(EditToolArguments(c.tool, pic, dir.File("nothing")), c.args) << c.tool;
}

TEST(GlimraLauncher, ProgramsBesideTheCallerComeBeforePath)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("bin"));
    dir.Write("bin/rolla.mod", std::string("#!/bin/sh\n"));
    ::chmod(dir.File("bin/rolla.mod").c_str(), 0755);
    dir.Write("bin/plain", std::string("not executable"));
    EXPECT_EQ(FindProgram("rolla.mod", dir.File("bin")), dir.File("bin/rolla.mod"));
    // A file without execute permission does not count as a program.
    EXPECT_EQ(FindProgram("plain", dir.File("bin")), "");
    EXPECT_EQ(FindProgram("sh", dir.File("nothing")).empty(), false);  // from PATH
    EXPECT_EQ(FindProgram("no-such-program-here", dir.File("bin")), "");
    // A name that carries its own folder is taken as it stands, even with an empty caller folder.
    EXPECT_EQ(FindProgram(dir.File("bin/rolla.mod"), ""), dir.File("bin/rolla.mod"));
}
