/*
 * Shows the picture list full-screen without a frame, one entry at a time on black, stepping to
 * the next entry each interval and closing on a left or right click. Create must run once after
 * construction: it sizes the window to the primary screen, makes the SlidePreparer for that size,
 * reads the list and starts the next entry ahead before the timer runs. Painting asks the preparer
 * for the current entry's slide.
 */
#include "rolla/ui/SlideShowWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "imaging/IndexFile.h"
#include "platform/FindData.h"

namespace rolla {

SlideShowWindow::SlideShowWindow(const SlideShowArgs& args)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), args_(args)
{
    setObjectName(QStringLiteral("MainWClass"));
    setWindowTitle(QString());
    setCursor(Qt::ArrowCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    setAutoFillBackground(false);
    // paintEvent fills every pixel black itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, 0, 0);
}

SlideShowWindow::~SlideShowWindow() = default;

void SlideShowWindow::Create()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a 1024x768 area is assumed.
    const QRect desk = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    setGeometry(desk);
    preparer_ = std::make_unique<SlidePreparer>(args_.showMode, desk.width(), desk.height());
    show();
    ReadIndex();
    PrepareNext();
    timer1_.start(args_.interval, this);
}

void SlideShowWindow::ReadIndex()
{
    if (!args_.takenList.empty()) {
        // The viewer's private list is read once and then removed.
        pictureList_ = imaging::ReadPictureList(args_.takenList, args_.pictureFolder);
        ::unlink(args_.takenList.c_str());
        return;
    }
    std::string path = platform::FindExistingPath(args_.indexPath);
    // A missing index is made as an empty file; the show then has no pictures.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    pictureList_ = imaging::ReadSlideIndex(path, args_.pictureFolder);
}

void SlideShowWindow::PrepareNext()
{
    if (pictureList_.empty() || !preparer_)
        return;
    // Wraps to the first entry: at index 2 of 3 the next is (2 + 1) % 3 = 0.
    const size_t next = (size_t(currentIndex_) + 1) % pictureList_.size();
    preparer_->PrepareAhead(pictureList_[next]);
}

void SlideShowWindow::ShowPicture()
{
    repaint();
}

void SlideShowWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (pictureList_.empty() || !preparer_)
        return;
    std::shared_ptr<const Slide> slide = preparer_->Get(pictureList_[size_t(currentIndex_)]);
    if (!slide)
        return;
    const imaging::Rgb32Image& px = *slide->pixels;
    // The QImage only points at the slide's pixels, four bytes each, and slide keeps them alive
    // until drawImage has finished.
    const QImage image(reinterpret_cast<const uchar*>(px.pixels.data()), px.width, px.height, px.width * 4,
                       QImage::Format_RGB32);
    p.drawImage(QPoint(slide->placement.x, slide->placement.y), image);
}

void SlideShowWindow::OnTimer1()
{
    // repaint paints at once, so the next interval counts from after the new entry is shown and
    // its successor has been sent ahead.
    timer1_.stop();
    ++currentIndex_;
    if (currentIndex_ >= int32_t(pictureList_.size()))
        currentIndex_ = 0;
    ShowPicture();
    PrepareNext();
    timer1_.start(args_.interval, this);
}

void SlideShowWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer1_.timerId()) {
        OnTimer1();
        return;
    }
    QWidget::timerEvent(event);
}

void SlideShowWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SlideShowWindow::closeEvent(QCloseEvent* event)
{
    timer1_.stop();
    pictureList_.clear();
    event->accept();
}

}  // namespace rolla
