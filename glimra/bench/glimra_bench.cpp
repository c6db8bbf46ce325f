// Speed and memory of the viewer on a 12-megapixel JPEG made here, side by
// side in one run: a full TurboJPEG decode; open to first paint at 100 % and
// at "Fit to window"; one scroll step into a part not yet decoded; the
// switch to a neighbour prepared ahead; the peak memory of a viewer process
// showing one such picture with its neighbours prepared, at 100 % and at
// Fit, and after three steps through five such pictures. Run it on
// a quiet machine, from a build without sanitizers:
//   glimra_bench [rounds]
// It uses Qt's offscreen platform with a 1920x1080 screen of its own.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glimra/core/CommandIds.h"
#include "glimra/ui/CGlimraApp.h"
#include "glimra/ui/CGlimraView.h"
#include "glimra/ui/CMainFrame.h"
#include "glimra/ui/ViewServices.h"
#include "platform/AtomicFile.h"
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegRegionDecoder.h"
#include "imaging/PartialPicture.h"
#include "imaging/tests/ExifFixtures.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A photo-like picture: smooth gradients with some texture, so the JPEG is
// of a realistic size (a flat picture would decode unrealistically fast).
imaging::Rgb32Image MakePhoto(int32_t w, int32_t h, int seed)
{
    imaging::Rgb32Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    uint32_t noise = 12345u + uint32_t(seed);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = img.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            const int r = std::clamp((x * 255 / w + seed * 40 + n) & 255, 0, 255);
            const int g = std::clamp(((y * 255 / h) ^ (x >> 6)) + n, 0, 255);
            const int b = std::clamp(((x + y) >> 4 & 127) + 64 + n, 0, 255);
            row[x] = imaging::PackRgb(uint8_t(r), uint8_t(g), uint8_t(b));
        }
    }
    return img;
}

// The picture shrunk by whole blocks of pixels (each output pixel the mean
// of its block), as a camera makes its EXIF thumbnail.
imaging::Rgb32Image Shrink(const imaging::Rgb32Image& img, int32_t factor)
{
    imaging::Rgb32Image out;
    out.width = img.width / factor;
    out.height = img.height / factor;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < factor; ++dy) {
                const uint32_t* row = img.Row(y * factor + dy) + x * factor;
                for (int32_t dx = 0; dx < factor; ++dx) {
                    sum[0] += (row[dx] >> 16) & 0xFF;
                    sum[1] += (row[dx] >> 8) & 0xFF;
                    sum[2] += row[dx] & 0xFF;
                }
            }
            const uint32_t n = uint32_t(factor * factor);
            out.Row(y)[x] = imaging::PackRgb(uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n));
        }
    }
    return out;
}

// A camera's JPEG of the picture: the picture at quality 90 with an EXIF
// block holding a 160x120 thumbnail.
bool WriteCameraJpeg(const imaging::Rgb32Image& photo, const std::string& path)
{
    std::vector<uint8_t> plain, thumb;
    if (!imaging::EncodeJpeg(imaging::BlockFromRgb32(photo), 90, plain) ||
        !imaging::EncodeJpeg(imaging::BlockFromRgb32(Shrink(photo, photo.width / 160)), 85, thumb))
        return false;
    const std::vector<uint8_t> file =
        WithSegments(plain, {{0xE1, ExifPayload(false, 1, uint32_t(photo.width), uint16_t(photo.height), thumb)}});
    return platform::AtomicFile::Replace(path, file.data(), file.size());
}

void Pump()
{
    QCoreApplication::processEvents();
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when unknown.
long StatusKb(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return -1;
}

// Services for a viewer whose settings live in `dir`, with Fit chosen or not.
glimra::ViewServices Services(const std::string& dir, bool fit)
{
    glimra::ViewServices s;
    s.settings = glimra::ViewerSettings(dir + "/machine.reg");
    s.settings.WriteZoomFit(fit);
    return s;
}

// Notes when each paint of a view ends: the filter has the view paint and
// takes the time after it, before whatever else the event loop does next.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget* view) : view_(view) { view_->installEventFilter(this); }
    ~PaintClock() override { view_->removeEventFilter(this); }
    std::vector<Clock::time_point> ends;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != view_ || event->type() != QEvent::Paint)
            return false;
        static_cast<QObject*>(view_)->event(event);
        ends.push_back(Clock::now());
        return true;
    }

private:
    QWidget* view_;
};

// Opens P0.JPG of `dir` in a fresh viewer and waits for its first paint
// (`ms`, to the end of that paint), then for the first paint of the picture
// itself rather than its EXIF thumbnail (`pictureMs`).
std::unique_ptr<glimra::CGlimraApp> OpenViewer(const std::string& dir, bool fit, double* ms,
                                               double* pictureMs = nullptr)
{
    auto viewer = std::make_unique<glimra::CGlimraApp>(Services(dir, fit));
    const auto t0 = Clock::now();
    if (!viewer->InitInstance("/P0.JPG/" + dir))
        return nullptr;
    glimra::CGlimraView* view = viewer->frame()->view();
    // A paint made before InitInstance returned counts as ending there.
    const Clock::time_point started = Clock::now();
    PaintClock clock(view);
    while (view->paintCount() == 0)
        Pump();
    const Clock::time_point first = clock.ends.empty() ? started : clock.ends.front();
    if (ms != nullptr)
        *ms = Ms(first - t0);
    while (view->previewShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (pictureMs != nullptr)
        *pictureMs = Ms((clock.ends.empty() ? Clock::now() : clock.ends.back()) - t0);
    return viewer;
}

// Lets the viewer finish what it does after a paint: the worker's work and
// the paints it asks for (a picture stepped to is completed once the view
// draws from its whole memory), until neither is left.
void Settle(glimra::CGlimraApp& viewer)
{
    uint64_t paints = 0;
    do {
        paints = viewer.frame()->view()->paintCount();
        viewer.services().cache->WaitIdle();
        for (int i = 0; i < 3; ++i)
            Pump();
    } while (viewer.frame()->view()->paintCount() != paints);
    viewer.services().cache->WaitIdle();
}

// The child run for the memory figures: a fresh process opens one picture
// at 100 % (or at Fit), lets the worker finish it and prepare its
// neighbours, and prints its peak resident size; then steps to the next
// picture three times, letting the viewer settle after each step, and
// prints the peak after the first step, after the third, and the median
// time of the three steps (each to the end of its paint).
int MemoryRun(int argc, char** argv, const std::string& dir, bool fit)
{
    QApplication app(argc, argv);
    const long before = StatusKb("VmRSS");
    std::unique_ptr<glimra::CGlimraApp> viewer = OpenViewer(dir, fit, nullptr);
    if (!viewer)
        return 1;
    Settle(*viewer);
    const long shown = StatusKb("VmHWM");
    long afterOne = -1;
    std::vector<double> steps;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        viewer->frame()->view()->OnCommand(glimra::kCmdNextPicture);
        viewer->frame()->view()->repaint();
        steps.push_back(Ms(Clock::now() - t0));
        Settle(*viewer);
        if (i == 0)
            afterOne = StatusKb("VmHWM");
    }
    std::printf("%ld %ld %ld %ld %.3f\n", before, shown, afterOne, StatusKb("VmHWM"), Median(steps));
    return 0;
}

// Runs MemoryRun in a fresh process of this program; false when it failed.
bool MeasureMemory(const std::string& dir, bool fit, long (&kb)[4], double& stepMs)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    const std::string line = std::string("'") + self + "' --memory '" + dir + "' " + (fit ? "fit" : "100");
    FILE* child = ::popen(line.c_str(), "r");
    if (child == nullptr)
        return false;
    const bool ok = std::fscanf(child, "%ld %ld %ld %ld %lf", &kb[0], &kb[1], &kb[2], &kb[3], &stepMs) == 5;
    return ::pclose(child) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // The figures only: Qt's notes (the offscreen platform's, say) are not printed.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (argc == 4 && std::string(argv[1]) == "--memory") {
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + std::string(argv[2]) + "/screen.json").c_str(), 1);
        return MemoryRun(1, argv, argv[2], std::string(argv[3]) == "fit");
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    char tmpl[] = "/tmp/glimra-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string dir = tmpl;
    {
        std::ofstream(dir + "/screen.json")
            << R"({"screens":[{"name":"bench","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})";
    }
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + dir + "/screen.json").c_str(), 1);

    std::printf("making five 4000x3000 JPEG pictures with EXIF thumbnails...\n");
    for (int i = 0; i < 5; ++i) {
        if (!WriteCameraJpeg(MakePhoto(4000, 3000, i), dir + "/P" + std::to_string(i) + ".JPG"))
            return 1;
    }
    {
        std::ofstream(dir + "/Index.TMP") << "P0.JPG\r\nP1.JPG\r\nP2.JPG\r\nP3.JPG\r\nP4.JPG\r\n";
    }
    std::printf("JPEG size: %ju bytes\n", uintmax_t(std::filesystem::file_size(dir + "/P0.JPG")));

    // 1. Decoding alone, from memory and from the file.
    std::string bytes;
    platform::AtomicFile::Read(dir + "/P0.JPG", bytes, size_t(64) << 20);
    std::vector<double> decodeMem, decodeFile, decodeEighth;
    for (int i = 0; i < rounds; ++i) {
        imaging::Rgb32Image eighth;
        auto t8 = Clock::now();
        imaging::DecodeJpegScaledRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, 0, eighth);
        decodeEighth.push_back(Ms(Clock::now() - t8));
        imaging::Rgb32Image img;
        auto t0 = Clock::now();
        imaging::DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img);
        decodeMem.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        imaging::DecodeJpegFileRgb32(dir + "/P0.JPG", img);
        decodeFile.push_back(Ms(Clock::now() - t0));
    }
    // The first view's part alone (1902x1015 at the top left) and the far
    // corner's, each by a fresh region decoder.
    std::vector<double> regionFirst, regionCorner;
    {
        auto shared = std::make_shared<const std::string>(bytes);
        for (int i = 0; i < rounds; ++i) {
            for (const bool corner : {false, true}) {
                imaging::JpegRegionDecoder decoder(shared);
                imaging::Rgb32Image part;
                const auto t0 = Clock::now();
                if (!decoder.Open() || !(corner ? decoder.Decode(4000 - 1902, 3000 - 1015, 4000, 3000, part)
                                                : decoder.Decode(0, 0, 1902, 1015, part)))
                    return 1;
                (corner ? regionCorner : regionFirst).push_back(Ms(Clock::now() - t0));
            }
        }
    }

    // The memory figures come from fresh processes of their own.
    long mem100[4] = {-1, -1, -1, -1}, memFit[4] = {-1, -1, -1, -1};
    double step100 = -1, stepFit = -1;
    if (!MeasureMemory(dir, false, mem100, step100) || !MeasureMemory(dir, true, memFit, stepFit))
        std::printf("the memory run failed\n");

    QApplication app(argc, argv);

    // 2. Open to first paint, at 100 % and at Fit: a fresh viewer each
    // round, nothing decoded yet. A small picture shows what the window
    // itself costs.
    {
        imaging::Rgb32Image small = MakePhoto(640, 480, 7);
        if (!imaging::EncodeJpegFile(imaging::BlockFromRgb32(small), dir + "/S/P0.JPG", 90) &&
            (!std::filesystem::create_directory(dir + "/S") ||
             !imaging::EncodeJpegFile(imaging::BlockFromRgb32(small), dir + "/S/P0.JPG", 90))) {
            return 1;
        }
    }
    std::vector<double> firstPaint, firstPaintFit, pictureFit, firstPaintSmall;
    for (int i = 0; i < rounds; ++i) {
        double ms = 0;
        if (!OpenViewer(dir + "/S", false, &ms))
            return 1;
        firstPaintSmall.push_back(ms);
    }
    // Each open is compared with a full decode timed just before it, so
    // that the ratio is taken under the same conditions of the machine.
    std::vector<double> ratio, ratioFit, ratioPictureFit;
    for (int i = 0; i < rounds; ++i) {
        for (const bool fit : {false, true}) {
            imaging::Rgb32Image img;
            const auto t0 = Clock::now();
            imaging::DecodeJpegRgb32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img);
            const double full = Ms(Clock::now() - t0);
            img = imaging::Rgb32Image{};
            double ms = 0, pictureMs = 0;
            std::unique_ptr<glimra::CGlimraApp> viewer = OpenViewer(dir, fit, &ms, &pictureMs);
            if (!viewer)
                return 1;
            (fit ? firstPaintFit : firstPaint).push_back(ms);
            (fit ? ratioFit : ratio).push_back(ms / full);
            if (fit) {
                pictureFit.push_back(pictureMs);
                ratioPictureFit.push_back(pictureMs / full);
            }
            viewer->services().cache->WaitIdle();
        }
    }
    std::string().swap(bytes);

    // 3. Scroll steps into parts not yet decoded, after a fresh first paint
    // at 100 %: lines (or pages) are stepped down through the part decoded
    // for the first view until the next step reaches rows not yet decoded,
    // and that step is timed; and a jump to the far corner. Counted only
    // when the part was really not decoded before the step.
    std::vector<double> lineStep, pageStep, cornerJump;
    int undecodedSteps = 0, steps = 0;
    for (int i = 0; i < rounds; ++i) {
        for (int kind = 0; kind < 3; ++kind) {
            std::unique_ptr<glimra::CGlimraApp> viewer = OpenViewer(dir, false, nullptr);
            if (!viewer)
                return 1;
            glimra::CGlimraView* view = viewer->frame()->view();
            std::shared_ptr<imaging::PartialPicture> picture = viewer->services().cache->Get(dir + "/P0.JPG");
            const int32_t vw = view->width(), vh = view->height();
            const glimra::ScrollCode code = kind == 0 ? glimra::ScrollCode::kLineDown : glimra::ScrollCode::kPageDown;
            const int32_t stepRows = kind == 0 ? glimra::kScrollLine : glimra::kScrollPage;
            bool undecoded = false;
            if (kind == 2) {
                undecoded = !picture->HasRegion(picture->width() - vw, picture->height() - vh, picture->width(),
                                                picture->height());
            } else {
                for (int n = 0; n < 400; ++n) {
                    const int32_t y = viewer->state().scrollY + vh;
                    undecoded = !picture->HasRegion(0, y, vw, y + stepRows);
                    if (undecoded)
                        break;
                    view->OnScroll(Qt::Vertical, code, 0);
                }
            }
            const auto t0 = Clock::now();
            if (kind == 2) {
                view->OnScroll(Qt::Vertical, glimra::ScrollCode::kThumbPosition, 1 << 30);
                view->OnScroll(Qt::Horizontal, glimra::ScrollCode::kThumbPosition, 1 << 30);
            } else {
                view->OnScroll(Qt::Vertical, code, 0);
            }
            view->repaint();
            const double ms = Ms(Clock::now() - t0);
            ++steps;
            if (undecoded) {
                ++undecodedSteps;
                (kind == 0 ? lineStep : kind == 1 ? pageStep : cornerJump).push_back(ms);
            }
            viewer->services().cache->WaitIdle();
        }
    }

    // 4. One viewer: scroll steps at 400 % once decoded, and the switch to
    // a neighbour whose first view was prepared ahead.
    std::unique_ptr<glimra::CGlimraApp> viewer = OpenViewer(dir, false, nullptr);
    if (!viewer)
        return 1;
    glimra::CGlimraView* view = viewer->frame()->view();
    viewer->services().cache->WaitIdle();
    view->OnCommand(glimra::kCmdZoom400);
    view->repaint();
    Pump();
    std::printf("view at 100 %% and 400 %%: %dx%d\n", view->width(), view->height());
    std::vector<double> scroll;
    for (int i = 0; i < rounds * 10; ++i) {
        auto t0 = Clock::now();
        view->OnScroll(Qt::Vertical, glimra::ScrollCode::kLineDown, 0);
        view->repaint();
        scroll.push_back(Ms(Clock::now() - t0));
    }
    view->OnCommand(glimra::kCmdZoom100);
    view->repaint();
    std::vector<double> next;
    for (int i = 0; i < rounds; ++i) {
        Settle(*viewer);  // the neighbours are prepared meanwhile
        auto t0 = Clock::now();
        view->OnCommand(glimra::kCmdNextPicture);
        view->repaint();
        next.push_back(Ms(Clock::now() - t0));
    }
    viewer.reset();

    const auto median = [](const std::vector<double>& v) { return v.empty() ? -1.0 : Median(v); };
    const double decode = Median(decodeMem);
    std::printf("\n%-56s %9s\n", "measure (median)", "ms");
    std::printf("(the ratios of the opens are medians of each open against a full decode timed just before it)\n");
    std::printf("%-56s %9.2f\n", "TurboJPEG decode of 12 MP, from memory", decode);
    std::printf("%-56s %9.2f\n", "decode of 12 MP, file read included", Median(decodeFile));
    std::printf("%-56s %9.2f  (%.2fx decode)\n", "decode at 1/8 scale (entropy decoding at the least)",
                Median(decodeEighth), Median(decodeEighth) / decode);
    std::printf("%-56s %9.2f  (%.2fx decode)\n", "decode of the first view's part alone, 1902x1015",
                Median(regionFirst), Median(regionFirst) / decode);
    std::printf("%-56s %9.2f  (%.2fx decode)\n", "decode of the far corner's part alone, 1902x1015",
                Median(regionCorner), Median(regionCorner) / decode);
    std::printf("%-56s %9.2f\n", "open to first paint of a 640x480 JPEG (the window)", Median(firstPaintSmall));
    std::printf("%-56s %9.2f  (%.2fx decode; goal <= 0.35x)\n", "open to first paint, 100 %", Median(firstPaint),
                Median(ratio));
    std::printf("%-56s %9.2f  (%.2fx decode; goal <= 0.35x)\n", "open to first paint, Fit (the EXIF thumbnail)",
                Median(firstPaintFit), Median(ratioFit));
    std::printf("%-56s %9.2f  (%.2fx decode)\n", "open to the picture itself painted, Fit", Median(pictureFit),
                Median(ratioPictureFit));
    std::printf("%-56s %9.2f  (goal < 16)\n", "line step into a part not yet decoded, 100 %", median(lineStep));
    std::printf("%-56s %9.2f\n", "page step into a part not yet decoded, 100 %", median(pageStep));
    std::printf("%-56s %9.2f\n", "jump to the far corner, not yet decoded, 100 %", median(cornerJump));
    std::printf("%-56s %9d of %d\n", "  steps that met parts not yet decoded", undecodedSteps, steps);
    std::printf("%-56s %9.2f  (goal < 16)\n", "one scroll step at 400 %, decoded", Median(scroll));
    std::printf("%-56s %9.2f  (goal < 16)\n", "next picture, neighbour prepared ahead", Median(next));
    std::printf("\n%-56s %9s\n", "memory of a fresh viewer process", "MB");
    std::printf("%-56s %9.1f\n", "resident before the window", double(mem100[0]) / 1024);
    for (const bool fit : {false, true}) {
        const long* kb = fit ? memFit : mem100;
        const char* zoom = fit ? "Fit" : "100 %";
        std::printf("%-56s %9.1f\n", (std::string("peak: one 12 MP picture, neighbours prepared, ") + zoom).c_str(),
                    double(kb[1]) / 1024);
        std::printf("%-56s %9.1f\n", (std::string("peak after one step, ") + zoom).c_str(), double(kb[2]) / 1024);
        std::printf("%-56s %9.1f  (goal < 100)\n", (std::string("peak after three steps, ") + zoom).c_str(),
                    double(kb[3]) / 1024);
        std::printf("%-56s %9.2f  (goal < 16)\n", (std::string("  the three steps' median step, ms, ") + zoom).c_str(),
                    fit ? stepFit : step100);
    }

    std::filesystem::remove_all(dir);
    return 0;
}
