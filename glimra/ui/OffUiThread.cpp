#include "glimra/ui/OffUiThread.h"

#include <QEventLoop>

#include "platform/qt/UiWorker.h"

namespace glimra {

void RunOffUiThread(const std::function<void()>& work)
{
    QEventLoop loop;
    bool done = false;
    platform::UiWorker ui;
    if (!ui.worker().Post([&work] { work(); },
                          [&] {
                              done = true;
                              loop.quit();
                          })) {
        // No thread could be had: the work still gets done, here.
        work();
        return;
    }
    // The notice comes through the event loop, so it cannot arrive before
    // the loop runs; a nested loop inside the work's callers may take it
    // first, and then the flag ends this one.
    if (!done)
        loop.exec();
}

}  // namespace glimra
