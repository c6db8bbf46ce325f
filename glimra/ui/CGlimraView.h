#pragma once
#include <QBasicTimer>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "glimra/core/ScrollMath.h"
#include "glimra/core/ViewerState.h"
#include "glimra/ui/UiWakeup.h"
#include "glimra/ui/ViewServices.h"
#include "imaging/PartialPicture.h"
#include "imaging/Rgb32Image.h"

class QMenu;

namespace glimra {

class CMainFrame;

// The view that fills the frame and draws the current picture at the zoom,
// scrolled so that display pixel (scrollX, scrollY) is at its top-left corner.
// The picture is taken from the picture cache, which opens it again only
// when its file has changed. A paint decodes only the part of the picture it
// shows (at "Fit to window", the whole picture at a reduced DCT scale; while
// that is not decoded yet, the camera's EXIF thumbnail stands in for it and
// the worker decodes it first); the cache's worker decodes the rest
// meanwhile, and then the part the view would show first of the pictures
// before and after it in the index.
class CGlimraView : public QWidget {
    Q_OBJECT
public:
    CGlimraView(ViewerState& state, ViewServices& services, CMainFrame* frame);
    ~CGlimraView() override;

    // Carries out a command of the toolbar, keys or pop-up menu.
    void OnCommand(int id);

    // Sets up the picture for drawing (frame fitting and scroll bars as the
    // draw rules say) and asks for a repaint.
    void DrawPicture(bool fitFrame);

    // A scroll request from the frame's bars; `thumb` is the released thumb's position.
    void OnScroll(Qt::Orientation orientation, ScrollCode code, int32_t thumb);

    // The mouse wheel over the view or its bars: three line steps a notch.
    void OnWheel(QWheelEvent* event);

    void StartSlideShow();
    void StartEditTool();
    void RotatePicture(int mode);
    void TransferPicture();

    // The pop-up menu of the right button, its current zoom checked.
    QMenu* CreateZoomMenu();

    int16_t rotateLock() const { return rotateLock_; }
    bool brokenShown() const { return broken_; }
    // Number of paints so far (for tests and the benchmark).
    uint64_t paintCount() const { return paintCount_; }
    // Whether the last paint showed the EXIF thumbnail in the picture's place.
    bool previewShown() const { return previewShown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Steps of a draw up to the painting: load, fit, lay out.
    void PrepareDraw(bool fitFrame);
    // One try of PrepareDraw; false when the picture's file changed since it
    // was opened, so that it is to be opened anew.
    bool PrepareDrawOnce(bool fitFrame);
    // After a decode that failed: whether the picture's file changed and is
    // to be opened anew (at most kChangedFileTries times in a row; after
    // that nothing is shown until a later paint). False when it did not
    // change, and the picture is broken.
    bool OpenChangedFile(int tries);
    static constexpr int kChangedFileTries = 3;
    void FitFrame(int32_t w, int32_t h);
    // The display size at "Fit to window" for a pw x ph picture, from the
    // screen's work area; moves the frame inside that area as needed.
    void FitToWorkArea(int32_t pw, int32_t ph, int32_t& w, int32_t& h);
    void LayOutBars(int32_t w, int32_t h);
    FrameGeometry MeasureFrame() const;
    void ResizeFrameOuter(int32_t outerWidth, int32_t outerHeight);
    void PreloadNeighbours();
    void ResetScrollBoxes();
    // Goes to the picture `name` of the folder: a step, Home or End.
    void ShowPicture(const std::string& name);

    ViewerState& state_;
    ViewServices& services_;
    CMainFrame* frame_;
    // Where the view's top-left display pixel lies (sx, sy) and the picture
    // pixels it shows, [x0, x1) x [y0, y1), at the zoom.
    struct ShownPart {
        int64_t sx = 0, sy = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    ShownPart PartShown() const;
    // Decodes what the view shows of the picture; false when it is broken.
    bool DecodeShownPart();
    // At "Fit to window": the picture fitted to w x h, or its camera
    // thumbnail until that is decoded; false when it is broken.
    bool PrepareFitImage(int32_t w, int32_t h);
    // Shows the picture as broken: its outdated thumbnail goes.
    void ShowBroken(const std::string& path);
    // Shows nothing: the picture and what was made of it go.
    void LetGoOfPicture();

    // Draws from the whole picture's memory, no longer from a held part.
    void PaintFromWhole();

    std::shared_ptr<imaging::PartialPicture> picture_;
    QImage image_;  // wraps picture_'s pixels, or held_'s
    // The first view held aside for the picture while it was a neighbour,
    // drawn from until the worker has moved it into the whole picture.
    std::shared_ptr<const imaging::Rgb32Image> held_;
    int32_t heldX_ = 0, heldY_ = 0;
    std::shared_ptr<const imaging::Rgb32Image> fit_;  // the picture at "Fit to window"
    QImage fitImage_;                                 // wraps fit_'s pixels
    bool broken_ = false;
    bool previewShown_ = false;
    // Repaints the view when the worker has decoded what a preview stood in for.
    std::shared_ptr<UiWakeup> repaintLater_;
    int16_t rotateLock_ = 0;
    bool turning_ = false;              // a turn of the file is running
    std::vector<int> pendingCommands_;  // commands given meanwhile
    uint64_t paintCount_ = 0;
    QBasicTimer timer1_;
    int wheelRest_ = 0;  // part of a notch not yet turned into steps
};

}  // namespace glimra
