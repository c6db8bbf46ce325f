// The program's icon family: every picture is built in at every size, and
// a file's picture follows its extension.
#include "talvix/ui/common/AppFileIconProvider.h"
#include "talvix/ui/common/AppIcons.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestApp.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace talvix::ui {
namespace {

// Every Kind in enum order. The tests loop over this list, so a Kind missing from it is not
// checked for pictures or distinctness.
constexpr AppIcons::Kind kAllKinds[] = {
    AppIcons::Program,  AppIcons::Card,    AppIcons::Reader,   AppIcons::Folder,    AppIcons::FolderOpen,
    AppIcons::FileJpeg, AppIcons::FileBmp, AppIcons::FileText, AppIcons::FileMovie, AppIcons::FileOther,
    AppIcons::GoUp,     AppIcons::View,    AppIcons::Refresh,  AppIcons::Copy,
};

class AppIconsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the application must exist before any QIcon or pixmap is
    // made.
    static void SetUpTestSuite()
    {
        suite_test::App();
        // No desktop theme to fall back on: the pictures must come from the
        // program itself.
        QIcon::setThemeName(QString());
        // Emptying the search paths as well as the theme name leaves no system icon that could
        // answer.
        QIcon::setThemeSearchPaths({});
    }
};

TEST_F(AppIconsTest, EveryPictureIsBuiltInAtEverySize)
{
    for (AppIcons::Kind kind : kAllKinds) {
        const QIcon icon = AppIcons::Icon(kind);
        ASSERT_FALSE(icon.isNull()) << AppIcons::Stem(kind).toStdString();
        for (int n : {16, 24, 32, 48}) {
            // The path check names the missing resource directly, before the pixmap comparison
            // could fail in a less telling way.
            ASSERT_TRUE(QFile::exists(AppIcons::Path(kind, n))) << AppIcons::Path(kind, n).toStdString();
            const QImage image = icon.pixmap(n, n).toImage();
            EXPECT_EQ(image.size(), QSize(n, n)) << AppIcons::Stem(kind).toStdString() << " " << n;
            // Something is drawn: not every pixel is transparent.
            bool drawn = false;
            // Stops at the first pixel whose alpha is non-zero.
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) != 0;
            EXPECT_TRUE(drawn) << AppIcons::Stem(kind).toStdString() << " " << n;
        }
    }
}

TEST_F(AppIconsTest, KindsLookDifferentAndTheFolderOpensWhenOn)
{
    const auto image = [](AppIcons::Kind kind) { return AppIcons::Icon(kind).pixmap(16, 16).toImage(); };
    // Checks each unordered pair once; with 14 kinds that is 91 comparisons, all at 16 pixels.
    for (size_t a = 0; a < std::size(kAllKinds); ++a)
        for (size_t b = a + 1; b < std::size(kAllKinds); ++b)
            EXPECT_NE(image(kAllKinds[a]), image(kAllKinds[b]))
                << AppIcons::Stem(kAllKinds[a]).toStdString() << " " << AppIcons::Stem(kAllKinds[b]).toStdString();
    const QIcon folder = AppIcons::Icon(AppIcons::Folder);
    // Folder's On state must draw the FolderOpen picture, and its Off state must draw folder's own
    // 16-pixel file.
    EXPECT_EQ(folder.pixmap(QSize(16, 16), QIcon::Normal, QIcon::On).toImage(), image(AppIcons::FolderOpen));
    EXPECT_EQ(folder.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).toImage(),
              QIcon(AppIcons::Path(AppIcons::Folder, 16)).pixmap(16, 16).toImage());
}

// The cases cover case-blindness, full paths, and names whose dot is missing, too far back or
// belongs to a folder.
TEST_F(AppIconsTest, FilePictureFollowsTheExtension)
{
    struct Case {
        const char* name;
        AppIcons::Kind kind;
    } cases[] = {
        {"IMG0001.JPG", AppIcons::FileJpeg},
        {"photo.jpeg", AppIcons::FileJpeg},
        {"A.jpe", AppIcons::FileJpeg},
        {"TITLE.BMP", AppIcons::FileBmp},
        {"x.Dib", AppIcons::FileBmp},
        {"README.TXT", AppIcons::FileText},
        {"MOV00001.MOV", AppIcons::FileMovie},
        {"CLIP.avi", AppIcons::FileMovie},
        {"C.MPG", AppIcons::FileMovie},
        {"C.ASF", AppIcons::FileMovie},
        {"C.MP4", AppIcons::FileMovie},
        {"/home/u/Pictures/DCIM/P1.JPG", AppIcons::FileJpeg},
        {"NOEXT", AppIcons::FileOther},
        {"DATA.DAT", AppIcons::FileOther},
        {"A.TXT.BAK", AppIcons::FileOther},
        {"JPG", AppIcons::FileOther},
        {"A.JPGX", AppIcons::FileOther},          // not an extension it knows
        {"LONGNAME.JPEGS", AppIcons::FileOther},  // the dot lies too far back
        {"dir.JPG/FILE", AppIcons::FileOther},    // the dot is the folder's
        {"", AppIcons::FileOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppIcons::KindForName(c.name), c.kind) << c.name;
}

TEST_F(AppIconsTest, FileSystemViewsGetTheFamilysPictures)
{
    // Real files are needed because the QFileInfo overload asks the file system whether a path is
    // a directory.
    suite_test::TempDir dir;
    suite_test::WriteFile(dir / "P1.JPG", "j");
    suite_test::WriteFile(dir / "NOTE.txt", "t");
    // The case below expects sub to exist as a directory once sub/x is written.
    suite_test::WriteFile(dir / "sub/x", "x");
    const AppFileIconProvider provider;
    // Icons are compared as 16-pixel images, because QIcon has no equality of its own.
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    struct Case {
        std::string path;
        AppIcons::Kind kind;
    } cases[] = {
        {dir / "P1.JPG", AppIcons::FileJpeg},
        {dir / "NOTE.txt", AppIcons::FileText},
        {dir / "sub", AppIcons::Folder},
        {dir / "sub/x", AppIcons::FileOther},
        {"/", AppIcons::Folder},
    };
    // Each path's icon must draw like the family's icon of the expected kind; "/" is a directory,
    // so it must draw as the folder.
    for (const Case& c : cases)
        EXPECT_EQ(image(provider.icon(QFileInfo(QString::fromStdString(c.path)))), image(AppIcons::Icon(c.kind)))
            << c.path;
    // The IconType overload: Folder and Drive both give the folder picture, and File gives
    // FileOther.
    EXPECT_EQ(image(provider.icon(QAbstractFileIconProvider::Folder)), image(AppIcons::Icon(AppIcons::Folder)));
    EXPECT_EQ(image(provider.icon(QAbstractFileIconProvider::Drive)), image(AppIcons::Icon(AppIcons::Folder)));
    EXPECT_EQ(image(provider.icon(QAbstractFileIconProvider::File)), image(AppIcons::Icon(AppIcons::FileOther)));
}

}  // namespace
}  // namespace talvix::ui
