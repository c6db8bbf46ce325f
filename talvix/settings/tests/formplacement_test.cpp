/*
 * Checks how a form's saved position and size become its geometry, first through PlaceForm alone
 * and then through a settings file written by SaveFormPlacement and read by RestoreFormPlacement.
 * Stored values arrive as optional top, left, width and height, but FormGeometry lists left, top,
 * width and height, so every expectation swaps the first two. A stored position is clamped to the
 * work area's top-left corner but may run past its right and bottom edges. Anything missing or out
 * of range falls back to a default that depends on whether the form is sizeable.
 */
#include "talvix/settings/FormPlacement.h"

#include "talvix/settings/CProfile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace talvix;
namespace fs = std::filesystem;

namespace {

// A 1280x1024 screen with a 40-pixel panel at the bottom.
const WorkArea kWork{0, 0, 1280, 984};
// The defaults use the full screen size, not the work area: a sizeable form falls back to half of
// the screen, centred on it.
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;
const FormGeometry kDesigned{10, 20, 501, 301};
// Half of 1280x1024 is 640x512, and centring it gives left (1280-640)/2 = 320 and top (1024-512)/2
// = 256.
const FormGeometry kHalfCentred{320, 256, 640, 512};

// Width and height default to empty, so fixed-size cases can pass only a position.
StoredPlacement Stored(std::optional<int> top, std::optional<int> left, std::optional<int> width = {},
                       std::optional<int> height = {})
{
    return StoredPlacement{top, left, width, height};
}

}  // namespace

TEST(PlaceForm, SizeableForm)
{
    // The bounds are inclusive. Top 984 and left 1280 equal the work area's far edges and are
    // kept, while 985 or 1281 resets the whole placement. Any missing or negative field also
    // resets it, but a zero size is accepted.
    const struct {
        const char* what;
        StoredPlacement stored;
        FormGeometry expected;
    } cases[] = {
        {"all valid", Stored(100, 50, 700, 500), {50, 100, 700, 500}},
        {"top above the work area is clamped", Stored(-40, 50, 700, 500), {50, 0, 700, 500}},
        {"left of the work area is clamped", Stored(100, -8, 700, 500), {0, 100, 700, 500}},
        {"may reach past the right and bottom", Stored(900, 1200, 700, 500), {1200, 900, 700, 500}},
        {"top on the bottom edge still counts", Stored(984, 1280, 10, 10), {1280, 984, 10, 10}},
        {"top below the work area resets", Stored(985, 50, 700, 500), kHalfCentred},
        {"left right of the work area resets", Stored(100, 1281, 700, 500), kHalfCentred},
        {"negative width resets", Stored(100, 50, -1, 500), kHalfCentred},
        {"negative height resets", Stored(100, 50, 700, -1), kHalfCentred},
        {"zero size is taken", Stored(100, 50, 0, 0), {50, 100, 0, 0}},
        {"missing top", Stored({}, 50, 700, 500), kHalfCentred},
        {"missing left", Stored(100, {}, 700, 500), kHalfCentred},
        {"missing width", Stored(100, 50, {}, 500), kHalfCentred},
        {"missing height", Stored(100, 50, 700, {}), kHalfCentred},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceForm(c.stored, true, kDesigned, kWork, kScreenW, kScreenH), c.expected) << c.what;
}

TEST(PlaceForm, FixedSizeFormKeepsItsSize)
{
    // Only the position is restored; a stored size is never used.
    EXPECT_EQ(PlaceForm(Stored(100, 50), false, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{50, 100, 501, 301}));
    // Even an invalid stored size is ignored here, so it cannot trigger the fallback a sizeable
    // form would take.
    EXPECT_EQ(PlaceForm(Stored(100, 50, -1, 9999), false, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{50, 100, 501, 301}));
    // The default centres the designed size on the whole screen, truncating.
    EXPECT_EQ(PlaceForm(Stored({}, 50), false, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{389, 361, 501, 301}));
    // A form larger than the screen: the halves are negative and truncate toward zero.
    const FormGeometry huge{0, 0, 1283, 1027};
    // (1280-1283)/2 and (1024-1027)/2 are both -3/2, which truncates to -1; the stored top of 2000
    // lies below the work area, so the default is used.
    EXPECT_EQ(PlaceForm(Stored(2000, 0), false, huge, kWork, kScreenW, kScreenH), (FormGeometry{-1, -1, 1283, 1027}));
}

TEST(PlaceForm, OddScreenAndOffsetWorkArea)
{
    const WorkArea work{60, 27, 1366, 768};  // panels on the left and on top
    // Stored (10, 10) lies above and left of the work area's corner at (60, 27), so both
    // coordinates are raised to that corner.
    EXPECT_EQ(PlaceForm(Stored(10, 10, 400, 300), true, kDesigned, work, 1366, 767), (FormGeometry{60, 27, 400, 300}));
    // On a 1367x767 screen the half size truncates to 683x383, centred at (1367-683)/2 = 342 and
    // (767-383)/2 = 192; the offset work area plays no part in the default.
    EXPECT_EQ(PlaceForm(Stored({}, {}), true, kDesigned, work, 1367, 767), (FormGeometry{342, 192, 683, 383}));
}

class FormPlacementFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tmp_.path();
        // The test stops here if TempDir gave no path, rather than building a path of just
        // "/tv10.ini".
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/tv10.ini";
    }
    void WriteFile(const std::string& text) { suite_test::WriteFile(path_, text); }

    suite_test::TempDir tmp_{"formplacement_test"};
    std::string dir_;
    std::string path_;
};

TEST_F(FormPlacementFile, SaveWritesAllFourKeysInOrder)
{
    CProfile profile = CProfile::AtPath(path_, dir_);
    ASSERT_TRUE(SaveFormPlacement(profile, "frmFileMon", FormGeometry{5, -7, 300, 200}));
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    // The section keeps the name's case as given, and the keys come out in the order Top, Left,
    // Height, Width, with top -7 and left 5 taken from the geometry.
    EXPECT_EQ(ss.str(), "[frmFileMon]\nTop=-7\nLeft=5\nHeight=200\nWidth=300\n");

    // The upper-case section name still finds the saved data, and the saved top of -7 comes back
    // clamped to 0.
    EXPECT_EQ(RestoreFormPlacement(profile, "FRMFILEMON", true, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{5, 0, 300, 200}));
}

TEST_F(FormPlacementFile, RestoreFromTheSettingsFile)
{
    // Each section exercises one rule: a top above the screen, a position with no size, a negative
    // width, a top far below the work area and a top that is not a number.
    WriteFile("[frmMain]\nTop=-40\nLeft=30\nWidth=800\nHeight=600\n"
              "[frmFileMon]\nTop=200\nLeft=300\n"
              "[frmBad]\nTop=20\nLeft=30\nWidth=-1\nHeight=600\n"
              "[frmLow]\nTop=5000\nLeft=30\nWidth=800\nHeight=600\n"
              "[frmText]\nTop=abc\nLeft=30\n");
    const CProfile profile = CProfile::AtPath(path_, dir_);
    EXPECT_EQ(RestoreFormPlacement(profile, "frmMain", true, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{30, 0, 800, 600}));
    EXPECT_EQ(RestoreFormPlacement(profile, "frmFileMon", false, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{300, 200, 501, 301}));
    EXPECT_EQ(RestoreFormPlacement(profile, "frmBad", true, kDesigned, kWork, kScreenW, kScreenH), kHalfCentred);
    EXPECT_EQ(RestoreFormPlacement(profile, "frmLow", true, kDesigned, kWork, kScreenW, kScreenH), kHalfCentred);
    // A non-numeric top is handled like a missing one, so the sizeable default applies.
    EXPECT_EQ(RestoreFormPlacement(profile, "frmText", true, kDesigned, kWork, kScreenW, kScreenH), kHalfCentred);
    // A section that does not exist leaves a fixed-size form at its designed size, centred on the
    // screen at the same 389, 361 as in the fixed-size test.
    EXPECT_EQ(RestoreFormPlacement(profile, "frmNone", false, kDesigned, kWork, kScreenW, kScreenH),
              (FormGeometry{389, 361, 501, 301}));
}
