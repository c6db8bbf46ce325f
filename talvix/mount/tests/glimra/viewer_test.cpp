// Glimra opens a picture in a folder of the mounted card and steps to the next one.
#include "talvix/mount/tests/MountFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "glimra/core/CommandIds.h"
#include "glimra/ui/CGlimraApp.h"
#include "glimra/ui/CGlimraView.h"
#include "glimra/ui/CMainFrame.h"
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureLoader.h"
#include "tests/support/TestApp.h"

using namespace glimra;
using namespace imaging;

namespace {

Rgb32Image Flat(int32_t w, int32_t h, uint32_t colour)
{
    Rgb32Image img;
    img.width = w;
    img.height = h;
    // The size_t casts keep width times height from overflowing int.
    img.pixels.assign(size_t(w) * size_t(h), colour);
    return img;
}

// The largest difference over the three channels between a grabbed pixel and a packed colour, with
// red in bits 16 to 23 of the packed value.
int Diff(QRgb a, uint32_t b)
{
    const int dr = std::abs(qRed(a) - int((b >> 16) & 0xFF));
    const int dg = std::abs(qGreen(a) - int((b >> 8) & 0xFF));
    const int db = std::abs(qBlue(a) - int(b & 0xFF));
    return std::max({dr, dg, db});
}

}  // namespace

TEST(MountGlimra, OpensAPictureInTheMountAndStepsToTheNext)
{
    const std::string missing = mounttest::FuseMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    suite_test::App();
    mounttest::MountFixture f("mountglimra");
    std::filesystem::create_directories(f.C("DCIM/100TEST"));
    // Each picture has its own plain colour, so the centre pixel of the view tells which one is
    // showing.
    const std::vector<std::pair<std::string, uint32_t>> pictures = {
        {"A.JPG", PackRgb(220, 30, 30)}, {"B.JPG", PackRgb(30, 200, 40)}, {"C.JPG", PackRgb(30, 30, 220)}};
    for (const auto& [name, colour] : pictures)
        ASSERT_TRUE(EncodeJpegFile(BlockFromRgb32(Flat(64, 48, colour)), f.C("DCIM/100TEST/" + name), 90));
    ASSERT_TRUE(f.StartSim()) << f.error;
    ASSERT_TRUE(f.Mount()) << f.error;
    {
        ViewServices s;
        s.settings = ViewerSettings(f.dir + "/viewer.reg");
        // The viewer's services are stubbed out, so the test starts no program, shows no message
        // box and sends nothing.
        s.startProgram = [](const std::vector<std::string>&) {};
        s.showMessage = [](QWidget*, const QString&, const QString&, QMessageBox::Icon) {};
        s.sendPicture = [](int32_t, const std::string&, const std::string&) { return kSendFinished; };
        CGlimraApp app(std::move(s));
        // The argument names A.JPG in the mounted folder, so the viewer opens that picture and
        // lists its folder mates.
        ASSERT_TRUE(app.InitInstance("/A.JPG/" + f.M("DCIM/100TEST")));
        // Lets the work the viewer queued run before its state is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(app.state().pictureNames.size(), pictures.size());
        // Steps only from A to B with the next-picture command, checking the current file and view
        // each time.
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(pictures[i].first);
            if (i > 0)
                app.frame()->view()->OnCommand(kCmdNextPicture);
            QCoreApplication::processEvents();
            EXPECT_EQ(app.state().currentFile, pictures[i].first);
            const QImage shot = app.frame()->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The picture sits in the middle of the view.
            EXPECT_LE(Diff(shot.pixel(shot.width() / 2, shot.height() / 2), pictures[i].second), 8);
        }
    }
    // The block above has already destroyed the app, so the viewer is gone from the mount before
    // the unmount runs.
    EXPECT_EQ(f.Unmount(), 0) << mounttest::ReadAll(f.log);
}
