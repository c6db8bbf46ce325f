// tvcard thumbs against the device emulator: upright previews named after
// the card files, pictures without one listed, the cache on the second
// run, and existing PC files left alone unless -y.
#include "ToolRunner.h"
#include "imaging/PictureTurn.h"
#include "talvix/cardops/tests/ThumbnailFixtures.h"
#include "tests/support/SimOnPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using clitest::RunTool;
using thumbtest::MakeCameraFile;
using thumbtest::ThumbJpeg;

namespace {

class TvcardThumbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        registry = dir_ + "/machine.reg";
        card = dir_ + "/card";
        pc = dir_ + "/pc";
        std::filesystem::create_directories(card + "/DCIM");
        std::filesystem::create_directories(pc);
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            oldCache_ = old, hadCache_ = true;
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
    }
    void TearDown() override
    {
        sim.reset();
        if (hadCache_)
            setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    void StartSim(std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"--device", "id=1,cat=7,name=CAMERA,label=TRIP,card=" + card};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(sim.Start(registry, args)) << sim.error();
    }

    // READ requests sent since the log was last cleared.
    int Reads() const
    {
        int n = 0;
        for (const std::string& hex : sim->Frames("pc", "xfer"))
            if (hex.size() >= 5 && std::stoi(hex.substr(3, 2), nullptr, 16) == 0x3F)
                ++n;
        return n;
    }

    suite_test::TempDir tmp_{"tvthumbs"};
    std::string dir_, registry, card, pc;
    suite_test::SimOnPort sim;
    bool hadCache_ = false;
    std::string oldCache_;
};

// The largest difference of one colour channel between two pictures of one size.
int MaxDiff(const imaging::Rgb32Image& a, const imaging::Rgb32Image& b)
{
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        most = std::max(most, ChannelDiff(a.pixels[i], b.pixels[i]));
    return most;
}

}  // namespace

TEST_F(TvcardThumbs, WritesUprightPreviewsAndTakesThemFromTheCacheTheSecondTime)
{
    const std::vector<uint8_t> thumb = ThumbJpeg(160, 120);
    for (int o = 1; o <= 8; ++o)
        ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/P" + std::to_string(o) + ".JPG",
                                          MakeCameraFile(uint16_t(o), thumb, 200000).bytes));
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/BIG.JPG", MakeCameraFile(1, {}, 200000, false).bytes));
    std::vector<uint8_t> bmp(2000, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/PIC.BMP", bmp));
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/NOTES.TXT", std::string("no picture")));
    StartSim();

    auto r = RunTool(registry, {"-q", "thumbs", "/DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("none\tM:\\DCIM\\BIG.JPG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("none\tM:\\DCIM\\PIC.BMP\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("thumbs: 10 pictures, 8 written (0 from the cache), 2 without a preview;"), std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(pc + "/BIG.JPG"));
    EXPECT_FALSE(std::filesystem::exists(pc + "/PIC.BMP"));
    EXPECT_FALSE(std::filesystem::exists(pc + "/NOTES.TXT"));

    imaging::Rgb32Image stored;
    ASSERT_TRUE(imaging::DecodeJpegRgb32(thumb.data(), thumb.size(), stored));
    std::map<std::string, std::string> written;
    for (int o = 1; o <= 8; ++o) {
        const std::string name = "P" + std::to_string(o) + ".JPG";
        SCOPED_TRACE(name);
        EXPECT_NE(r.out.find("thumb\tM:\\DCIM\\" + name + "\t" + pc + "/" + name + "\n"), std::string::npos);
        const std::string bytes = suite_test::ReadFile(pc + "/" + name);
        written[name] = bytes;
        if (o == 1) {
            EXPECT_EQ(bytes, std::string(thumb.begin(), thumb.end()));  // as stored, byte for byte
        }
        imaging::Rgb32Image got;
        ASSERT_TRUE(imaging::DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), got));
        const imaging::Rgb32Image expected =
            imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(o));
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        // Encoded again after the turn: the flat quarters come back within a
        // JPEG's error; a wrong turn would put another colour in a quarter.
        EXPECT_LE(MaxDiff(got, expected), o == 1 ? 0 : 40);
        for (int o2 = 1; o2 <= 8; ++o2) {
            const auto other = imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(o2));
            if (other.width == expected.width && other.pixels != expected.pixels && MaxDiff(other, expected) > 100) {
                EXPECT_GT(MaxDiff(got, other), 100) << "looks like orientation " << o2;
            }
        }
    }

    // Again, replacing the files: all from the cache, no READ at all.
    sim->ClearLog();
    r = RunTool(registry, {"-q", "-y", "thumbs", "\\DCIM", pc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("thumbs: 10 pictures, 8 written (8 from the cache), 2 without a preview; 0 bytes read"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Reads(), 0);
    for (const auto& [name, bytes] : written)
        EXPECT_EQ(suite_test::ReadFile(pc + "/" + name), bytes) << name;
}

// An existing PC file is replaced only with -y; -n keeps it quietly;
// otherwise it is named, left, and the exit status is 3.
TEST_F(TvcardThumbs, ExistingFilesAreLeftUnlessReplacingIsAskedFor)
{
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/A.JPG", MakeCameraFile(1, ThumbJpeg(), 100000).bytes));
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/B.JPG", MakeCameraFile(6, ThumbJpeg(), 100000).bytes));
    ASSERT_TRUE(suite_test::WriteFile(pc + "/A.JPG", std::string("the whole picture")));
    StartSim();

    auto r = RunTool(registry, {"-q", "thumbs", "/DCIM", pc});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not written, a PC file has its name (-y replaces it): M:\\DCIM\\A.JPG -> " + pc + "/A.JPG"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("error 0x0009"), std::string::npos) << r.err;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), "the whole picture");
    EXPECT_TRUE(std::filesystem::exists(pc + "/B.JPG"));

    std::filesystem::remove(pc + "/B.JPG");
    r = RunTool(registry, {"-q", "-n", "thumbs", "/DCIM", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept\tM:\\DCIM\\A.JPG\t" + pc + "/A.JPG\n"), std::string::npos) << r.out;
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), "the whole picture");
    EXPECT_TRUE(std::filesystem::exists(pc + "/B.JPG"));

    r = RunTool(registry, {"-q", "-y", "thumbs", "/DCIM", pc});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> thumb = ThumbJpeg();
    EXPECT_EQ(suite_test::ReadFile(pc + "/A.JPG"), std::string(thumb.begin(), thumb.end()));
}

// Ctrl-C stops between files: exit status 3 with the stop named, the
// previews written so far whole, none half-written, and the summary.
TEST_F(TvcardThumbs, AnInterruptStopsBetweenFiles)
{
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/P" + std::to_string(i) + ".JPG",
                                          MakeCameraFile(uint16_t(i), ThumbJpeg(), 100000).bytes));
    // Every READ answered late, so the run is still going when the signal comes.
    StartSim({"--fault", "delay,proto=xfer,cmd=0x3F,arg=400"});
    clitest::Stop stop;
    stop.when = [&] { return std::filesystem::exists(pc + "/P1.JPG"); };
    const auto r = clitest::RunTool(registry, {"-q", "thumbs", "/DCIM", pc}, stop);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("error 0x00FF"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("thumbs: 6 pictures, "), std::string::npos) << r.out;
    size_t written = 0;
    for (const auto& e : std::filesystem::directory_iterator(pc)) {
        SCOPED_TRACE(e.path().string());
        ++written;
        const std::string bytes = suite_test::ReadFile(e.path().string());
        imaging::Rgb32Image got;
        EXPECT_TRUE(imaging::DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), got));
    }
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, 6u);
}

// A preview that cannot be written (a folder has its name) fails the run
// with the PC path named; the others are written.
TEST_F(TvcardThumbs, APcFileThatCannotBeWrittenIsNamed)
{
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/A.JPG", MakeCameraFile(1, ThumbJpeg(), 100000).bytes));
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/B.JPG", MakeCameraFile(3, ThumbJpeg(), 100000).bytes));
    ASSERT_TRUE(suite_test::WriteFile(pc + "/A.JPG/inside", std::string("x")));
    StartSim();
    const auto r = RunTool(registry, {"-q", "-y", "thumbs", "/DCIM", pc});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("error 0x0009"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(pc + "/A.JPG"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(pc + "/A.JPG"));
    EXPECT_TRUE(std::filesystem::is_regular_file(pc + "/B.JPG"));
}

// Usage errors: no PC folder, a PC folder that is none, a card folder that
// is not there.
TEST_F(TvcardThumbs, UsageErrors)
{
    StartSim();
    ASSERT_TRUE(suite_test::WriteFile(dir_ + "/file", std::string("x")));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"thumbs"}, ""},
        {{"thumbs", "/DCIM", pc, "extra"}, ""},
        {{"thumbs", "/DCIM", dir_ + "/file"}, "not a folder"},
        {{"thumbs", "/NOSUCH", pc}, "no such folder on the card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        const auto r = RunTool(registry, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// bash's completion knows the command, and offers card folders for its
// first word and PC folders for its last.
TEST_F(TvcardThumbs, BashCompletionKnowsTheCommand)
{
    ASSERT_TRUE(suite_test::WriteFile(card + "/DCIM/100/P1.JPG", std::string("1")));
    StartSim();
    std::filesystem::create_directories(pc + "/previews");
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const Case cases[] = {
        {{"tvcard", "th"}, "thumbs"},
        {{"tvcard", "thumbs", "/DCIM/1"}, "/DCIM/100/"},
        {{"tvcard", "thumbs", "/DCIM", pc + "/pre"}, pc + "/previews"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        std::string line = "COMP_WORDS=(";
        for (const std::string& w : c.words)
            line += "'" + w + "' ";
        line += "); COMP_CWORD=" + std::to_string(c.words.size() - 1) + "; _tvcard; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const std::string script = "PATH='" + std::string(SUITE_BIN_DIR) + "':$PATH; source '" +
                                   std::string(SUITE_SOURCE_DIR) + "/dist/bash-completion/tvcard'; " + line;
        const auto r = clitest::RunProgram(registry, {"/bin/bash", "--norc", "-c", script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(("\n" + r.out).find("\n" + c.offered + "\n"), std::string::npos) << r.out;
    }
}
