#include "glimra/ui/CGlimraApp.h"

#include <malloc.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>

#include "glimra/core/CommandIds.h"
#include "glimra/core/CommandLine.h"
#include "glimra/core/FirstView.h"
#include "glimra/core/PictureSender.h"
#include "glimra/core/ProgramLauncher.h"
#include "glimra/ui/CGlimraView.h"
#include "glimra/ui/ChildReaper.h"
#include "glimra/ui/CMainFrame.h"
#include "imaging/IndexFile.h"
#include "platform/FindData.h"
#include "imaging/PictureNames.h"
#include "platform/ProgramPaths.h"

namespace glimra {

CGlimraApp::CGlimraApp(ViewServices services) : services_(std::move(services))
{
    // Pictures come and go by the megabyte. Blocks of a megabyte and more
    // get pages of their own, given back when freed; otherwise the C
    // library raises that bound to the size of the last such block freed,
    // and the pictures after it are carved from a heap that keeps its holes
    // (10 MB more after a few steps).
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

CGlimraApp::~CGlimraApp() = default;

ViewServices CGlimraApp::DefaultServices()
{
    ViewServices s;
    // Started programs are our children, reaped as soon as they end.
    s.startProgram = [children = std::make_shared<ChildReaper>()](const std::vector<std::string>& pieces) {
        if (pieces.empty())
            return;
        const std::string program = FindProgram(pieces[0], platform::ProgramPaths::ProgramFolder());
        if (program.empty())
            return;
        children->Start(program, std::vector<std::string>(pieces.begin() + 1, pieces.end()));
    };
    s.showMessage = [](QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon icon) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
        box.exec();
    };
    s.sendPicture = [](int32_t portClass, const std::string& file, const std::string& name) {
        PictureSender sender;
        return sender.Send(portClass, {file}, {name});
    };
    return s;
}

void CGlimraApp::ReadIndex()
{
    const std::string index = platform::FindExistingPath(imaging::PicturePath(state_.pictureFolder, "Index.TMP"));
    state_.pictureNames = imaging::ReadViewerIndex(index);
    // Without an index that names pictures, the folder's own pictures are
    // stepped through.
    state_.namesFromFolder = state_.pictureNames.empty();
    if (state_.namesFromFolder)
        state_.pictureNames = imaging::ListFolderPictures(state_.pictureFolder, kFolderMaxNames);
}

bool CGlimraApp::InitInstance(const std::string& commandLine)
{
    if (!ReadCommandLine(commandLine))
        return false;
    CreateFrame();
    return true;
}

bool CGlimraApp::ReadCommandLine(const std::string& commandLine)
{
    if (!ParseGlimraCommandLine(commandLine, state_.currentFile, state_.pictureFolder))
        return false;
    state_.fitToWindow = services_.settings.ReadZoomFit();
    // What the window shows first of the picture is decoded on the cache's
    // worker while the window is made.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int32_t zoom = state_.zoomFactor;
    const bool fit = state_.fitToWindow;
    services_.cache->Preload({state_.PicturePath()}, [zoom, fit, area](imaging::PartialPicture& picture) {
        PrepareFirstView(picture, zoom, fit, area.width(), area.height());
    });
    ReadIndex();
    return true;
}

void CGlimraApp::CreateFrame()
{
    frame_ = std::make_unique<CMainFrame>(state_, services_);
    frame_->show();
}

}  // namespace glimra
