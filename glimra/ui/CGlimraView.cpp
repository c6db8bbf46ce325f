#include "glimra/ui/CGlimraView.h"

#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>
#include <vector>

#include "glimra/core/CommandIds.h"
#include "glimra/core/FirstView.h"
#include "glimra/core/ProgramLauncher.h"
#include "glimra/core/TransferJpeg.h"
#include "glimra/ui/CMainFrame.h"
#include "glimra/ui/OffUiThread.h"
#include "imaging/FileRotation.h"
#include "imaging/IndexFile.h"
#include "platform/FindData.h"
#include "imaging/PictureNames.h"
#include "platform/ProgramPaths.h"

namespace glimra {

namespace {

constexpr int kTimer1PeriodMs = 200;
constexpr int16_t kRotateLockAfterFailure = 50;
constexpr int16_t kRotateLockAfterTurn = 4;

// Makes the temporary file of a transfer, "IMGxxxxxx.TMP", in `folder`, or in
// the system's temporary folder when the picture folder cannot take it.
std::string MakeTransferTempFile(const std::string& folder)
{
    std::vector<std::string> places = {folder.empty() ? std::string(".") : folder, QDir::tempPath().toStdString()};
    for (const std::string& place : places) {
        std::string tmpl = imaging::PicturePath(place, "IMGXXXXXX.TMP");
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        int fd = ::mkstemps(name.data(), 4);
        if (fd >= 0) {
            ::close(fd);
            return std::string(name.data());
        }
    }
    return {};
}

}  // namespace

CGlimraView::CGlimraView(ViewerState& state, ViewServices& services, CMainFrame* frame)
    : QWidget(frame), state_(state), services_(services), frame_(frame),
      repaintLater_(std::make_shared<UiWakeup>(this, [this] { update(); }))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

CGlimraView::~CGlimraView()
{
    repaintLater_->Detach();
}

void CGlimraView::OnCommand(int id)
{
    // While a turn rewrites the file, commands wait for it and then run in
    // the order they came (a step pressed meanwhile is not lost).
    if (turning_) {
        pendingCommands_.push_back(id);
        return;
    }
    switch (id) {
    case kCmdZoom100:
    case kCmdZoom200:
    case kCmdZoom300:
    case kCmdZoom400:
        state_.zoomFactor = int16_t(id - kCmdZoom100 + 1);
        [[fallthrough]];
    case kCmdZoomFit:
        if (state_.fitToWindow != (id == kCmdZoomFit)) {
            state_.fitToWindow = id == kCmdZoomFit;
            services_.settings.WriteZoomFit(state_.fitToWindow);
        }
        state_.scrollX = state_.scrollY = 0;
        state_.layoutPending = true;
        ResetScrollBoxes();
        DrawPicture(true);
        break;
    case kCmdToggleFit:
        OnCommand(state_.fitToWindow ? kCmdZoom100 + std::clamp<int>(state_.zoomFactor, 1, 4) - 1 : kCmdZoomFit);
        break;
    case kCmdNextPicture:
    case kCmdPreviousPicture:
        ShowPicture(NeighbourPicture(state_.pictureNames, state_.currentFile, id == kCmdNextPicture ? 1 : -1));
        break;
    case kCmdFirstPicture:
    case kCmdLastPicture:
        // With no list there is nowhere to go: the picture stays, as a step keeps it.
        if (!state_.pictureNames.empty())
            ShowPicture(id == kCmdFirstPicture ? state_.pictureNames.front() : state_.pictureNames.back());
        break;
    case kCmdSlideShow:
        StartSlideShow();
        break;
    case kCmdEditTool:
        StartEditTool();
        break;
    case kCmdRotateClockwise:
        RotatePicture(imaging::kRotateClockwise);
        break;
    case kCmdRotateCounterClockwise:
        RotatePicture(imaging::kRotateCounterClockwise);
        break;
    case kCmdTransfer:
        TransferPicture();
        break;
    default:
        break;
    }
}

void CGlimraView::ShowPicture(const std::string& name)
{
    state_.scrollX = state_.scrollY = 0;
    state_.currentFile = name;
    frame_->UpdateCaption();
    state_.layoutPending = true;
    ResetScrollBoxes();
    DrawPicture(true);
}

void CGlimraView::ResetScrollBoxes()
{
    frame_->SetScrollBox(Qt::Horizontal, 0);
    frame_->SetScrollBox(Qt::Vertical, 0);
}

void CGlimraView::DrawPicture(bool fitFrame)
{
    PrepareDraw(fitFrame);
    if (!fitFrame || !isVisible()) {
        update();
        return;
    }
    // The frame has just taken the new picture's shape: it is painted at
    // once, so that the window never shows that shape with the old picture
    // cut into it or a bare band beside it.
    window()->repaint();
}

FrameGeometry CGlimraView::MeasureFrame() const
{
    FrameGeometry g;
    const QWidget* top = window();
    const QRect outer = top->frameGeometry();
    g.frameLeft = outer.left();
    g.frameTop = outer.top();
    g.frameWidth = outer.width();
    g.frameHeight = outer.height();
    g.clientWidth = width();
    g.clientHeight = height();
    const QScreen* screen = top->screen() != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    g.desktopWidth = desk.width();
    g.desktopHeight = desk.height();
    g.minClientWidth = frame_->MinimumViewWidth();
    return g;
}

void CGlimraView::ResizeFrameOuter(int32_t outerWidth, int32_t outerHeight)
{
    QWidget* top = window();
    const QSize border = top->frameGeometry().size() - top->geometry().size();
    top->resize(std::max(1, outerWidth - border.width()), std::max(1, outerHeight - border.height()));
}

void CGlimraView::FitFrame(int32_t w, int32_t h)
{
    // The fit starts from a frame without bars, as at the first show: bars
    // left from a larger picture or zoom would otherwise stay in the frame's
    // size as bands beside the picture.
    frame_->ShowScrollBar(Qt::Horizontal, false);
    frame_->ShowScrollBar(Qt::Vertical, false);
    frame_->SettleLayout();
    const FrameGeometry g = MeasureFrame();
    int32_t cw = 0, ch = 0;
    FitClientSize(g, w, h, cw, ch);
    ResizeFrameOuter(g.frameWidth + (cw - g.clientWidth), g.frameHeight + (ch - g.clientHeight));
}

void CGlimraView::LayOutBars(int32_t w, int32_t h)
{
    const FrameGeometry g = MeasureFrame();
    const BarLayout bars = LayoutBars(g, w, h);
    frame_->ShowScrollBar(Qt::Horizontal, bars.horizontal);
    frame_->ShowScrollBar(Qt::Vertical, bars.vertical);
    frame_->SettleLayout();
    if (bars.resizeFrame) {
        // A bar that now shows takes its room from the view: the frame grows
        // by it in the direction where the picture fits, and a bar that went
        // away gives its room back.
        const FrameGeometry now = MeasureFrame();
        const int32_t frameWidth =
            bars.horizontal ? bars.frameWidth : bars.frameWidth + (g.clientWidth - now.clientWidth);
        const int32_t frameHeight =
            bars.vertical ? bars.frameHeight : bars.frameHeight + (g.clientHeight - now.clientHeight);
        ResizeFrameOuter(frameWidth, frameHeight);
        frame_->SettleLayout();
    }
    frame_->SetScrollRange(Qt::Horizontal, ScrollMaximum(w, width()));
    frame_->SetScrollRange(Qt::Vertical, ScrollMaximum(h, height()));
}

void CGlimraView::ShowBroken(const std::string& path)
{
    imaging::DeleteThumbnail(path);
    broken_ = true;
    LetGoOfPicture();
}

void CGlimraView::LetGoOfPicture()
{
    picture_.reset();
    image_ = QImage();
    held_.reset();
    fit_.reset();
    fitImage_ = QImage();
}

bool CGlimraView::OpenChangedFile(int tries)
{
    if (!picture_ || !picture_->FileChanged())
        return false;
    if (tries < kChangedFileTries)
        return true;
    // Still changing: nothing is shown until the next paint looks again.
    broken_ = false;
    LetGoOfPicture();
    repaintLater_->Post();
    return false;
}

void CGlimraView::PrepareDraw(bool fitFrame)
{
    if (!state_.firstDrawDone) {
        fitFrame = true;
        state_.firstDrawDone = true;
    }
    // A file changed since its picture was opened is a new picture: the
    // cache opens it anew, as its stamp differs now.
    for (int tries = 1; !PrepareDrawOnce(fitFrame) && OpenChangedFile(tries); ++tries) {
    }
}

bool CGlimraView::PrepareDrawOnce(bool fitFrame)
{
    const std::string path = state_.PicturePath();
    std::shared_ptr<imaging::PartialPicture> picture = services_.cache->Get(path);
    if (!picture || picture->Broken()) {
        ShowBroken(path);
        state_.layoutPending = false;
        return true;
    }
    broken_ = false;
    if (picture != picture_) {
        picture_ = picture;
        // A neighbour stepped to is drawn from the first view held aside for
        // it; the worker moves that into the whole picture's memory once the
        // picture left has been freed (PaintFromWhole).
        held_ = picture_->HeldPart(heldX_, heldY_);
        if (held_) {
            image_ = QImage(reinterpret_cast<const uchar*>(held_->pixels.data()), held_->width, held_->height,
                            held_->width * 4, QImage::Format_RGB32);
        } else {
            PaintFromWhole();
        }
        fit_.reset();
        fitImage_ = QImage();
    } else if (held_ && picture_->PixelsMade()) {
        PaintFromWhole();
    }
    int32_t w = state_.zoomFactor * picture_->width();
    int32_t h = state_.zoomFactor * picture_->height();
    if (state_.fitToWindow)
        FitToWorkArea(picture_->width(), picture_->height(), w, h);
    if (fitFrame && state_.fitToWindow) {
        // What the fitted view shows is made before the frame changes its
        // shape, so that the paint right after it has it at hand.
        imaging::PartialPictureCache::Hold hold(*services_.cache);
        if (!PrepareFitImage(w, h)) {
            if (picture_->FileChanged())
                return false;
            ShowBroken(path);
            state_.layoutPending = false;
            return true;
        }
    }
    if (fitFrame)
        FitFrame(w, h);
    state_.displayWidth = w;
    state_.displayHeight = h;
    if (state_.layoutPending)
        LayOutBars(w, h);
    state_.layoutPending = false;
    return true;
}

void CGlimraView::FitToWorkArea(int32_t pw, int32_t ph, int32_t& w, int32_t& h)
{
    QWidget* top = window();
    const QScreen* screen = top->screen() != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Room for the view: the work area less the frame's parts around the
    // view, as they are without bars (the fitted picture needs none).
    const QSize around = top->frameGeometry().size() - frame_->centralWidget()->size();
    FitPictureSize(pw, ph, area.width() - around.width(), area.height() - around.height(), w, h);
    // The frame is moved in where its fitted size would cross the work area's edge.
    const QRect outer = top->frameGeometry();
    const int left = std::max(area.left(), std::min(outer.left(), area.right() + 1 - (w + around.width())));
    const int upper = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - (h + around.height())));
    if (left != outer.left() || upper != outer.top())
        top->move(left, upper);
}

void CGlimraView::PreloadNeighbours()
{
    if (state_.pictureNames.empty())
        return;
    // The room the view can have: the work area less the frame's parts
    // around the view, as FitToWorkArea takes it. A neighbour's first view
    // is made for it and held at that size until it is stepped to.
    const QWidget* top = window();
    const QScreen* screen = top->screen() != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize around = top->frameGeometry().size() - frame_->centralWidget()->size();
    const int32_t roomWidth = std::max(1, area.width() - around.width());
    const int32_t roomHeight = std::max(1, area.height() - around.height());
    std::vector<std::string> paths;
    for (int direction : {1, -1}) {
        const std::string name = NeighbourPicture(state_.pictureNames, state_.currentFile, direction);
        if (name != state_.currentFile)
            paths.push_back(imaging::PicturePath(state_.pictureFolder, name));
    }
    const int32_t zoom = state_.zoomFactor;
    const bool fit = state_.fitToWindow;
    services_.cache->Preload(paths, [zoom, fit, roomWidth, roomHeight](imaging::PartialPicture& picture) {
        PrepareFirstView(picture, zoom, fit, roomWidth, roomHeight, true);
    });
}

void CGlimraView::PaintFromWhole()
{
    held_.reset();
    image_ = QImage(reinterpret_cast<const uchar*>(picture_->Pixels()), picture_->width(), picture_->height(),
                    picture_->width() * 4, QImage::Format_RGB32);
}

CGlimraView::ShownPart CGlimraView::PartShown() const
{
    ShownPart part;
    const int z = state_.zoomFactor;
    // A picture smaller than the view (narrower than the toolbar, say)
    // sits in the middle of it; a larger one scrolls.
    part.sx = state_.displayWidth < width() ? -int64_t(width() - state_.displayWidth) / 2 : state_.scrollX;
    part.sy = state_.displayHeight < height() ? -int64_t(height() - state_.displayHeight) / 2 : state_.scrollY;
    const int64_t pw = picture_ ? picture_->width() : 0, ph = picture_ ? picture_->height() : 0;
    part.x0 = std::clamp<int64_t>(std::max<int64_t>(part.sx, 0) / z, 0, pw);
    part.y0 = std::clamp<int64_t>(std::max<int64_t>(part.sy, 0) / z, 0, ph);
    part.x1 = std::clamp<int64_t>((part.sx + width() + z - 1) / z, 0, pw);
    part.y1 = std::clamp<int64_t>((part.sy + height() + z - 1) / z, 0, ph);
    return part;
}

bool CGlimraView::PrepareFitImage(int32_t w, int32_t h)
{
    // The whole picture at the smallest DCT scale that is at least the
    // fitted size. Until it is decoded, a camera's thumbnail shows at once
    // while the worker decodes it before anything else; without one, it is
    // decoded now.
    previewShown_ = false;
    std::shared_ptr<const imaging::Rgb32Image> fit = picture_->ScaledIfDecoded(w, h);
    if (!fit) {
        fit = picture_->Preview();
        if (fit) {
            previewShown_ = true;
            services_.cache->RunFirst(picture_, [w, h, wake = repaintLater_](imaging::PartialPicture& p) {
                p.Scaled(w, h);
                wake->Post();
            });
        } else {
            fit = picture_->Scaled(w, h);
        }
    }
    if (!fit)
        return false;
    if (fit != fit_) {
        fit_ = fit;
        fitImage_ = QImage(reinterpret_cast<const uchar*>(fit_->pixels.data()), fit_->width, fit_->height,
                           fit_->width * 4, QImage::Format_RGB32);
    }
    return true;
}

bool CGlimraView::DecodeShownPart()
{
    if (state_.fitToWindow)
        return PrepareFitImage(state_.displayWidth, state_.displayHeight);
    previewShown_ = false;
    const ShownPart part = PartShown();
    if (part.x1 <= part.x0 || part.y1 <= part.y0)
        return true;
    if (held_) {
        if (part.x0 >= heldX_ && part.y0 >= heldY_ && part.x1 <= heldX_ + held_->width &&
            part.y1 <= heldY_ + held_->height)
            return true;
        // Beyond the first view: the whole picture's memory is taken now.
        PaintFromWhole();
    }
    return picture_->EnsureRegion(int32_t(part.x0), int32_t(part.y0), int32_t(part.x1), int32_t(part.y1));
}

void CGlimraView::paintEvent(QPaintEvent*)
{
    // Every paint looks at the file again (a cheap check of its size and
    // time): a picture changed on disk shows at once.
    PrepareDraw(false);
    // Only the part of the picture the view shows needs to be decoded now,
    // with the cache's worker held back meanwhile.
    for (int tries = 1; picture_; ++tries) {
        bool decoded = false;
        {
            imaging::PartialPictureCache::Hold hold(*services_.cache);
            decoded = DecodeShownPart();
        }
        if (decoded)
            break;
        if (!OpenChangedFile(tries)) {
            if (picture_)
                ShowBroken(state_.PicturePath());
            break;
        }
        PrepareDraw(false);
    }
    QPainter p(this);
    if (broken_) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
        p.drawText(QRect(1, 1, std::max(1, width() - 2), std::max(1, height() - 2)), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Broken Image File."));
    } else if (!fitImage_.isNull() && state_.fitToWindow) {
        // The whole picture, scaled down smoothly, in the middle of the view.
        const QRect target((width() - state_.displayWidth) / 2, (height() - state_.displayHeight) / 2,
                           state_.displayWidth, state_.displayHeight);
        QRegion outside = QRegion(rect()) - QRegion(target);
        const QColor background = palette().color(QPalette::Window);
        for (const QRect& r : outside)
            p.fillRect(r, background);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, fitImage_);
    } else if (!image_.isNull()) {
        const int z = state_.zoomFactor;
        const ShownPart part = PartShown();
        // The frame's background where the view reaches beyond the picture.
        const QRect pictureArea(int(-part.sx), int(-part.sy), int(state_.displayWidth), int(state_.displayHeight));
        QRegion outside = QRegion(rect()) - QRegion(pictureArea.intersected(rect()));
        const QColor background = palette().color(QPalette::Window);
        for (const QRect& r : outside)
            p.fillRect(r, background);
        // Only the part of the picture inside the view is scaled and drawn.
        if (part.x1 > part.x0 && part.y1 > part.y0) {
            // The held first view starts at (heldX_, heldY_) of the picture.
            const int ox = held_ ? heldX_ : 0, oy = held_ ? heldY_ : 0;
            const QRect source(int(part.x0) - ox, int(part.y0) - oy, int(part.x1 - part.x0), int(part.y1 - part.y0));
            const QRect target(int(part.x0 * z - part.sx), int(part.y0 * z - part.sy), int((part.x1 - part.x0) * z),
                               int((part.y1 - part.y0) * z));
            p.drawImage(target, image_, source);
        }
    } else {
        p.fillRect(rect(), Qt::white);
    }
    p.end();
    // Once the view is painted the worker decodes the rest of the picture
    // (at a zoom: at "Fit to window" the fitted picture is all it needs),
    // then the first view of its neighbours.
    if (held_ && !state_.fitToWindow) {
        // The rest is decoded once the view draws from the whole picture's
        // memory, so that the first view is never held twice for long: the
        // worker takes that memory (after freeing the picture left) and the
        // view lets go of the part held aside at its next paint.
        services_.cache->SetCurrent(picture_, false);
        services_.cache->RunFirst(picture_, [wake = repaintLater_](imaging::PartialPicture& p) {
            p.Pixels();
            wake->Post();
        });
    } else {
        services_.cache->SetCurrent(picture_, !state_.fitToWindow);
    }
    PreloadNeighbours();
    timer1_.start(kTimer1PeriodMs, this);
    ++paintCount_;
}

void CGlimraView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer1_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (rotateLock_ > 0)
        --rotateLock_;
}

QMenu* CGlimraView::CreateZoomMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("zoomMenu133"));
    const char* texts[] = {"100%", "200%", "300%", "400%"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu->addAction(QString::fromLatin1(texts[i]));
        a->setCheckable(true);
        a->setChecked(!state_.fitToWindow && state_.zoomFactor == i + 1);
        a->setData(kCmdZoom100 + i);
        connect(a, &QAction::triggered, this, [this, i] { OnCommand(kCmdZoom100 + i); });
    }
    QAction* fit = menu->addAction(QStringLiteral("Fit to window"));
    fit->setCheckable(true);
    fit->setChecked(state_.fitToWindow);
    fit->setData(int(kCmdZoomFit));
    connect(fit, &QAction::triggered, this, [this] { OnCommand(kCmdZoomFit); });
    return menu;
}

void CGlimraView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        CreateZoomMenu()->popup(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void CGlimraView::OnScroll(Qt::Orientation orientation, ScrollCode code, int32_t thumb)
{
    const bool vertical = orientation == Qt::Vertical;
    const int32_t max =
        ScrollMaximum(vertical ? state_.displayHeight : state_.displayWidth, vertical ? height() : width());
    frame_->SetScrollRange(orientation, max);
    const int32_t cur = frame_->ScrollBox(orientation);
    int32_t& pos = vertical ? state_.scrollY : state_.scrollX;
    pos = cur;
    int32_t target = cur;
    if (!ScrollTarget(code, cur, max, thumb, target))
        return;
    pos = target;
    frame_->SetScrollBox(orientation, target);
    DrawPicture(false);
}

void CGlimraView::wheelEvent(QWheelEvent* event)
{
    OnWheel(event);
}

void CGlimraView::OnWheel(QWheelEvent* event)
{
    event->accept();
    const QPoint delta = event->angleDelta();
    const bool horizontal = delta.x() != 0 && delta.y() == 0;
    const Qt::Orientation orientation =
        horizontal || (event->modifiers() & Qt::ShiftModifier) ? Qt::Horizontal : Qt::Vertical;
    if (!frame_->scrollBar(orientation)->isVisible())
        return;  // nothing to scroll that way
    wheelRest_ += horizontal ? delta.x() : delta.y();
    // 120 units are one notch; a notch is three line steps.
    while (wheelRest_ >= 40) {
        wheelRest_ -= 40;
        OnScroll(orientation, ScrollCode::kLineUp, 0);
    }
    while (wheelRest_ <= -40) {
        wheelRest_ += 40;
        OnScroll(orientation, ScrollCode::kLineDown, 0);
    }
}

void CGlimraView::StartSlideShow()
{
    int32_t mode = 0, time = 1000;
    services_.settings.ReadViewerSettings(mode, time, state_.portClass);
    if (!services_.startProgram)
        return;
    std::string error;
    const std::vector<std::string> args =
        SlideShowStart(state_.pictureFolder, state_.pictureNames, state_.namesFromFolder, mode, time,
                       imaging::PictureListPlace(), error);
    if (!args.empty())
        services_.startProgram(args);
    else if (services_.showMessage)
        services_.showMessage(this, QStringLiteral("Glimra"), QString::fromStdString(error), QMessageBox::Warning);
}

void CGlimraView::StartEditTool()
{
    std::string tool;
    services_.settings.ReadEditToolName(tool);
    // Without a tool there is nothing to start (the picture itself must
    // never be taken for the program).
    if (tool.empty())
        return;
    const std::vector<std::string> args = EditToolArguments(tool, platform::FindExistingPath(state_.PicturePath()),
                                                            platform::ProgramPaths::ProgramFolder());
    if (!args.empty() && services_.startProgram)
        services_.startProgram(args);
}

void CGlimraView::RotatePicture(int mode)
{
    if (rotateLock_ != 0)
        return;
    rotateLock_ = kRotateLockAfterFailure;
    // The file as it is spelt on disk, so that it is rewritten under its own name.
    const std::string path = platform::FindExistingPath(state_.PicturePath());
    // The file is turned on a worker; the window keeps painting meanwhile
    // and keeps the commands it is given for when the turn is done.
    int turned = 0;
    turning_ = true;
    RunOffUiThread([&, turn = services_.turnFile] { turned = turn ? turn(path, path, mode) : 0; });
    turning_ = false;
    if (turned != 0) {
        imaging::DeleteThumbnail(path);
        DrawPicture(true);
        rotateLock_ = kRotateLockAfterTurn;
    }
    std::vector<int> pending;
    pending.swap(pendingCommands_);
    for (const int id : pending)
        OnCommand(id);
}

void CGlimraView::TransferPicture()
{
    int32_t mode = 0, time = 0;
    services_.settings.ReadViewerSettings(mode, time, state_.portClass);
    const std::string picturePath = state_.PicturePath();
    const std::string tempPath = MakeTransferTempFile(state_.pictureFolder);
    if (tempPath.empty())
        return;
    const std::string transferName = imaging::TransferName(state_.currentFile);
    // Preparing the JPEG and the device link run on a worker: the window
    // keeps painting but takes no commands until the transfer is over.
    bool prepared = false;
    int result = kSendNotSupported;
    const int32_t portClass = state_.portClass;
    frame_->setEnabled(false);
    RunOffUiThread([&] {
        prepared = PrepareTransferJpeg(picturePath, tempPath) == 0;
        if (prepared && services_.sendPicture)
            result = services_.sendPicture(portClass, tempPath, transferName);
    });
    frame_->setEnabled(true);
    ::unlink(tempPath.c_str());
    if (!prepared)
        return;
    if (!services_.showMessage)
        return;
    const QString caption = QStringLiteral("Transmission");
    switch (result) {
    case kSendFinished:
        services_.showMessage(this, caption, QStringLiteral("Finish"), QMessageBox::Information);
        break;
    case kSendFailure:
        services_.showMessage(this, caption, QStringLiteral("Failure"), QMessageBox::Critical);
        break;
    case kSendMemoryError:
        services_.showMessage(this, caption, QStringLiteral("Memory Error"), QMessageBox::Critical);
        break;
    case kSendStopped:
        services_.showMessage(this, caption, QStringLiteral("Stop"), QMessageBox::Information);
        break;
    case kSendNotSupported:
        services_.showMessage(this, caption, QStringLiteral("This device does not support this feature."),
                              QMessageBox::Critical);
        break;
    default:
        break;
    }
}

}  // namespace glimra
