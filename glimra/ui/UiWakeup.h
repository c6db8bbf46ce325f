#pragma once
#include <QObject>
#include <functional>
#include <mutex>

namespace glimra {

// Lets a worker thread ask the UI thread to run a function for a widget
// while the widget may be going away: after Detach (called by the widget as
// it is destroyed) nothing more is posted, and what was posted is dropped
// with the widget.
class UiWakeup {
public:
    UiWakeup(QObject* target, std::function<void()> onWake);
    UiWakeup(const UiWakeup&) = delete;
    UiWakeup& operator=(const UiWakeup&) = delete;

    // Any thread: `onWake` runs on the target's thread soon.
    void Post();
    // The target's thread: no more posts from now on.
    void Detach();

private:
    std::mutex mutex_;
    QObject* target_;
    std::function<void()> onWake_;
};

}  // namespace glimra
