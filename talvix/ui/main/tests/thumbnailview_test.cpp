// The Thumbnails view style against the device emulator: a card JPEG is
// shown by its EXIF thumbnail turned upright, other files and folders keep
// their icons, a copy started while the previews load goes first, and a
// folder seen before is shown from the cache without a READ.
#include "imaging/JpegCodec.h"
#include "imaging/PictureTurn.h"
#include "platform/qt/QtPump.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/tests/ThumbnailFixtures.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardOperations.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/CardView.h"
#include "talvix/ui/main/TfrmMain.h"
#include "talvix/ui/main/ThumbnailDelegate.h"
#include "talvix/ui/main/ThumbnailLoader.h"
#include "talvix/ui/main/tests/DeviceRegistry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"
#include "tests/support/TestFiles.h"
#include "tools/selksim/testing/SelkSimProcess.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using talvix::ui::TfrmMain;

namespace {

using suite_test::ReadFile;
using suite_test::TempDir;
using suite_test::WaitFor;
using suite_test::WriteFile;

std::string Bytes(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

class ThumbnailViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        suite_test::App();
        static platform::QtPump pump;
    }

    void SetUp() override
    {
        for (const char* f : {"tv10.cpt", "tv10.sty", "tv10e.hlp", "tv10j.hlp"})
            fs::copy_file(std::string(SUITE_BIN_DIR) + "/" + f, program / f);
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }

    void TearDown() override
    {
        if (win) {
            win->close();
            win.reset();
        }
        unsetenv("MARLO_REGISTRY");
        unsetenv("XDG_CACHE_HOME");
    }

    // `device`: more of the device's settings (",label=...").
    void StartSim(const std::vector<std::string>& faults = {}, const std::string& device = "")
    {
        std::vector<std::string> args{"--device", "id=1,card=" + card.path() + device};
        args.insert(args.end(), faults.begin(), faults.end());
        sim = std::make_unique<selksim::SelkSimProcess>(args);
        ASSERT_TRUE(sim->Start()) << sim->startError();
        const std::string reg = registry / "machine.reg";
        WriteFile(reg, maintest::OneDeviceRegistry(sim->linkPath()));
        setenv("MARLO_REGISTRY", reg.c_str(), 1);
    }

    void Open(const std::string& ini)
    {
        WriteFile(program / "tv10.ini", "[INIT]\n" + ini);
        talvix::ui::MainServices services;
        services.messageBox = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            messages.push_back(text.toStdString());
            return QMessageBox::Ok;
        };
        services.pickFolder = [this](const QString&, const QString&) {
            if (onPick)
                onPick();
            return QString::fromStdString(pc.path());
        };
        services.openFolder = [](const QString&) { return true; };
        services.deviceDialog = [] {};
        win = std::make_unique<TfrmMain>(talvix::ui::MainOptions{program.path(), program.path(), ""},
                                         std::move(services));
        ASSERT_TRUE(win->Create());
        win->show();
        ASSERT_TRUE(WaitFor([this] { return win->isEnabled() && win->view().rootNode().isValid(); }))
            << (messages.empty() ? std::string("no message") : messages.back());
    }

    // Shows the card folder `name` below the root (empty: the root).
    void ShowFolder(const QString& name)
    {
        talvix::ui::CardView& view = win->view();
        QModelIndex node = view.rootNode();
        for (int i = 0; !name.isEmpty() && i < view.treeModel()->rowCount(node); ++i)
            if (view.treeModel()->index(i, 0, node).data().toString() == name) {
                node = view.treeModel()->index(i, 0, node);
                break;
            }
        ASSERT_TRUE(name.isEmpty() || node != view.rootNode()) << name.toStdString();
        view.tree()->setCurrentIndex(node);
    }

    bool AllShown()
    {
        return WaitFor([this] { return win->thumbnails().pending() == 0 && !win->thumbnails().running(); });
    }

    int SourceRow(const QString& name)
    {
        talvix::ui::CardListModel* list = win->view().listModel();
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }

    // The icon the list shows for `name`, as pixels at the thumbnail size.
    QImage Shown(const QString& name)
    {
        talvix::ui::CardListModel* list = win->view().listModel();
        const int row = SourceRow(name);
        if (row < 0)
            return {};
        const QIcon icon = list->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        const int side = talvix::ui::CardView::kThumbnailSide;
        return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The READ requests sent to the emulator since its log was cleared.
    int Reads() const
    {
        int n = 0;
        for (const std::string& hex : sim->Frames("pc", "xfer"))
            if (hex.size() >= 5 && std::stoi(hex.substr(3, 2), nullptr, 16) == talvix::CMD_READ)
                ++n;
        return n;
    }

    TempDir program{"tvthumbprog"};
    TempDir registry{"tvthumbreg"};
    TempDir card{"tvthumbcard"};
    TempDir pc{"tvthumbpc"};
    TempDir cache{"tvthumbcache"};
    std::unique_ptr<selksim::SelkSimProcess> sim;
    std::unique_ptr<TfrmMain> win;
    std::vector<std::string> messages;
    std::function<void()> onPick;
};

// A card JPEG shows its EXIF thumbnail upright, pixel for pixel, for a turn
// and a mirror; a big JPEG without one, another file and a folder keep their
// icons; the other styles show the icons; the second visit reads nothing.
TEST_F(ThumbnailViewTest, AJpegShowsItsExifThumbnailUprightAndTheRestKeepTheirIcons)
{
    const std::vector<uint8_t> thumb = thumbtest::ThumbJpeg(160, 120);
    const std::map<std::string, uint16_t> pictures = {{"P1.JPG", 1}, {"P6.JPG", 6}, {"P5.JPG", 5}};
    for (const auto& [name, orientation] : pictures)
        ASSERT_TRUE(
            WriteFile(card / ("DCIM/" + name), Bytes(thumbtest::MakeCameraFile(orientation, thumb, 150000).bytes)));
    ASSERT_TRUE(WriteFile(card / "DCIM/PLAIN.JPG", Bytes(thumbtest::MakeCameraFile(1, {}, 150000, false).bytes)));
    ASSERT_TRUE(WriteFile(card / "DCIM/NOTES.TXT", "notes"));
    ASSERT_TRUE(WriteFile(card / "DCIM/SUB/A.TXT", "a"));
    StartSim();
    Open("ICON=4\n");
    EXPECT_TRUE(win->findChild<QAction*>("mnuThumb")->isChecked());
    EXPECT_TRUE(win->findChild<QAction*>("mnuVwThumb")->isChecked());
    EXPECT_TRUE(win->findChild<QAction*>("pmThumb")->isChecked());
    EXPECT_EQ(win->view().iconView()->iconSize(), QSize(160, 160));
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());
    // The note of what is still to come went with the last preview.
    auto* note = win->findChild<QLabel*>("lbThumbnails");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    imaging::Rgb32Image stored;
    ASSERT_TRUE(imaging::DecodeJpegRgb32(thumb.data(), thumb.size(), stored));
    for (const auto& [name, orientation] : pictures) {
        SCOPED_TRACE(name);
        const imaging::Rgb32Image up =
            imaging::PictureTurn::Apply(stored, imaging::PictureTurn::FromExifOrientation(orientation));
        const QImage shown = Shown(QString::fromStdString(name));
        ASSERT_EQ(shown.width(), up.width);
        ASSERT_EQ(shown.height(), up.height);
        bool same = true;
        for (int y = 0; y < up.height && same; ++y)
            for (int x = 0; x < up.width && same; ++x)
                same = (shown.pixel(x, y) | 0xFF000000u) == up.At(x, y);
        EXPECT_TRUE(same);
    }
    talvix::ui::CardListModel* list = win->view().listModel();
    for (const QString& name : {QString("PLAIN.JPG"), QString("NOTES.TXT"), QString("SUB")}) {
        SCOPED_TRACE(name.toStdString());
        const int row = SourceRow(name);
        ASSERT_GE(row, 0);
        EXPECT_TRUE(list->Thumbnail(row).isNull());
    }
    // The other styles show the files' icons, the previews stay for later.
    const int p6 = SourceRow("P6.JPG");
    const qint64 preview = list->index(p6, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    win->SetViewStyle(0);
    EXPECT_NE(list->index(p6, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), preview);
    EXPECT_EQ(win->view().iconView()->iconSize(), QSize(32, 32));
    win->SetViewStyle(4);
    EXPECT_EQ(list->index(p6, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), preview);

    // The second visit of the folder: the previews come from the cache.
    sim->ClearLog();
    ShowFolder("");
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());
    EXPECT_EQ(Reads(), 0);
    for (const auto& [name, orientation] : pictures)
        EXPECT_FALSE(list->Thumbnail(SourceRow(QString::fromStdString(name))).isNull()) << name;
    win->close();
    EXPECT_NE(ReadFile(program / "tv10.ini").find("ICON=4"), std::string::npos);
}

// A copy asked for while the previews load starts at once: the preview job
// stops between files (the READ it waits on is cut short: the emulator holds
// that reply until the PC sends more), the copy is exact, and the previews
// are finished afterwards.
TEST_F(ThumbnailViewTest, ACopyStartedWhileThumbnailsLoadGoesFirstAndIsExact)
{
    std::map<std::string, std::string> files;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "P" + std::to_string(i) + ".JPG";
        files[name] = Bytes(thumbtest::MakeCameraFile(1, thumbtest::ThumbJpeg(40, 30), 60000 + 1000 * i).bytes);
        ASSERT_TRUE(WriteFile(card / ("DCIM/" + name), files[name]));
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", talvix::CMD_READ);
    StartSim({"--fault", std::string("hold,proto=xfer,cmd=") + code + ",nth=3,count=1,arg=0"});
    Open("ICON=4\n");
    int pendingAtPick = -1;
    bool threadBusyAtPick = true;
    onPick = [&] {
        pendingAtPick = win->thumbnails().pending();
        threadBusyAtPick = win->session().thread.Running();
    };
    bool asked = false;
    QObject::connect(&win->thumbnails(), &talvix::ui::ThumbnailLoader::thumbnailShown, win.get(), [&] {
        if (!asked) {
            asked = true;
            QTimer::singleShot(0, win.get(), [&] { win->operations().CopyToPc(); });
        }
    });
    ShowFolder("DCIM");
    ASSERT_TRUE(WaitFor([&] { return pendingAtPick >= 0 && !win->session().thread.Running(); }));
    EXPECT_FALSE(threadBusyAtPick);
    EXPECT_GT(pendingAtPick, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(ReadFile(pc / ("DCIM/" + name)), bytes) << name;
    // Afterwards the previews go on to the last.
    ASSERT_TRUE(AllShown());
    talvix::ui::CardListModel* list = win->view().listModel();
    for (const auto& [name, bytes] : files)
        EXPECT_FALSE(list->Thumbnail(SourceRow(QString::fromStdString(name))).isNull()) << name;
}

// Loading the dummy files while the previews load: the preview job stops
// first (the READ it waits on is cut short) rather than being waited for
// through the whole folder, and the previews of the dummy files follow.
TEST_F(ThumbnailViewTest, LoadingDummyFilesStopsThePreviewsFirstAndTheyFollowAfterwards)
{
    const int pictures = 8;
    for (int i = 1; i <= pictures; ++i)
        ASSERT_TRUE(WriteFile(card / ("DCIM/P" + std::to_string(i) + ".JPG"),
                              Bytes(thumbtest::MakeCameraFile(1, thumbtest::ThumbJpeg(40, 30), 60000).bytes)));
    ASSERT_TRUE(WriteFile(program / "MMC/DUMMY.JPG",
                          Bytes(thumbtest::MakeCameraFile(1, thumbtest::ThumbJpeg(40, 30), 20000).bytes)));
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", talvix::CMD_READ);
    StartSim({"--fault", std::string("hold,proto=xfer,cmd=") + code + ",nth=3,count=1,arg=0"});
    Open("ICON=4\n");
    QAction* dummy = win->findChild<QAction*>("mnuDummy");
    ASSERT_NE(dummy, nullptr);
    bool asked = false;
    QObject::connect(&win->thumbnails(), &talvix::ui::ThumbnailLoader::thumbnailShown, win.get(), [&] {
        if (!asked) {
            asked = true;
            QTimer::singleShot(0, win.get(), [dummy] { dummy->trigger(); });
        }
    });
    sim->ClearLog();
    ShowFolder("DCIM");
    ASSERT_TRUE(WaitFor([&] { return dummy->isChecked(); }));
    ASSERT_TRUE(AllShown());
    // The card's pictures were not all read before the dummy files came.
    EXPECT_LT(Reads(), pictures);
    const int row = SourceRow("DUMMY.JPG");
    ASSERT_GE(row, 0);
    EXPECT_FALSE(win->view().listModel()->Thumbnail(row).isNull());
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Two cards without a label, each with a picture of the same name, size and
// time in a folder that lists otherwise: the second card shows its own
// preview, not the first one's from the cache; a card seen again is still
// shown from the cache.
TEST_F(ThumbnailViewTest, UnlabeledCardsDoNotShareThePreviewOfTheSameNamedFile)
{
    const std::vector<uint8_t> first = thumbtest::MakeCameraFile(1, thumbtest::ThumbJpeg(160, 120), 30000).bytes;
    const std::vector<uint8_t> second = thumbtest::MakeCameraFile(1, thumbtest::ThumbJpeg(120, 90), 30000).bytes;
    ASSERT_EQ(first.size(), second.size());
    const fs::path picture = card / "DCIM/P.JPG";
    ASSERT_TRUE(WriteFile(picture, Bytes(first)));
    const fs::file_time_type when = fs::last_write_time(picture);
    StartSim({}, ",label=");
    Open("ICON=4\n");
    ASSERT_TRUE(win->session().volumeLabel.empty());
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());
    EXPECT_EQ(Shown("P.JPG").size(), QSize(160, 120));

    // The other card in the same device.
    ASSERT_TRUE(WriteFile(picture, Bytes(second)));
    fs::last_write_time(picture, when);
    ASSERT_TRUE(WriteFile(card / "DCIM/OTHER.TXT", "another camera"));
    win->operations().RefreshCard();
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());
    EXPECT_EQ(Shown("P.JPG").size(), QSize(120, 90));

    sim->ClearLog();
    ShowFolder("");
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());
    EXPECT_EQ(Reads(), 0);
    EXPECT_EQ(Shown("P.JPG").size(), QSize(120, 90));
}

// The grid of previews: every entry in a cell of the grid's size, the first
// at the list's top left, the cells in rows as wide as the view (none cut
// off at the right), and each preview, landscape or upright, centred in its
// cell's box above its name. Checked after the previews came, in a window
// of two widths, and with the style chosen from another one.
TEST_F(ThumbnailViewTest, PreviewsLieCentredInEqualCellsThatWrapToTheViewsWidth)
{
    const std::vector<uint8_t> thumb = thumbtest::ThumbJpeg(160, 120);
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(WriteFile(card / ("DCIM/IMG000" + std::to_string(i) + ".JPG"),
                              Bytes(thumbtest::MakeCameraFile(i == 4 ? 6 : 1, thumb, 30000).bytes)));
    StartSim();
    Open("ICON=2\n");
    win->resize(782, 545);
    win->SetViewStyle(4);
    ShowFolder("DCIM");
    ASSERT_TRUE(AllShown());

    QListView* icons = win->view().iconView();
    const talvix::ui::CardSortProxy* sorted = win->view().sortedList();
    ASSERT_EQ(sorted->rowCount(), 7);
    icons->clearSelection();
    for (const int width : {782, 640}) {
        SCOPED_TRACE(width);
        win->resize(width, 545);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QSize cell = icons->gridSize();
        const QRect area = icons->viewport()->rect();
        const int columns = area.width() / cell.width();
        ASSERT_GE(columns, 1);
        const QImage shot = icons->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb base = icons->palette().color(QPalette::Base).rgb() | 0xFF000000u;
        const int side = talvix::ui::CardView::kThumbnailSide;
        const auto* delegate = qobject_cast<const talvix::ui::ThumbnailDelegate*>(icons->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        int firstMiddle = -1;
        for (int r = 0; r < sorted->rowCount(); ++r) {
            const QModelIndex index = sorted->index(r, 0);
            SCOPED_TRACE(index.data().toString().toStdString());
            const QRect rect = icons->visualRect(index);
            EXPECT_EQ(rect, QRect(QPoint((r % columns) * cell.width(), (r / columns) * cell.height()), cell));
            if (rect.bottom() > area.bottom())
                continue;
            EXPECT_TRUE(area.contains(rect));
            // The preview's pixels: as far from the cell's left as from its
            // right, its middle at the same height in every cell, the
            // upright one 120x160.
            int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
            // Everything above the name's line.
            const int nameTop = delegate->TextRect(rect, icons->font()).top();
            ASSERT_GT(nameTop, rect.top() + side);
            ASSERT_LT(nameTop, rect.bottom());
            for (int y = rect.top(); y < nameTop; ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    if ((shot.pixel(x, y) | 0xFF000000u) != base) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, 0);
            const QSize seen(right - left + 1, bottom - top + 1);
            EXPECT_EQ(seen, r == 3 ? QSize(120, 160) : QSize(160, 120));
            EXPECT_LE(std::abs((left - rect.left()) - (rect.right() - right)), 1);
            const int middle = (top + bottom) / 2 - rect.top();
            if (firstMiddle < 0)
                firstMiddle = middle;
            EXPECT_LE(std::abs(middle - firstMiddle), 1);
        }
    }
}

}  // namespace
