/*
 * Queues onWake onto the target's thread from any thread. The mutex orders Post against Detach, so
 * once Detach returns nothing more is queued.
 */
#include "glimra/ui/UiWakeup.h"

#include <QMetaObject>

namespace glimra {

UiWakeup::UiWakeup(QObject* target, std::function<void()> onWake) : target_(target), onWake_(std::move(onWake)) {}

void UiWakeup::Post()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_ != nullptr)
        QMetaObject::invokeMethod(target_, onWake_, Qt::QueuedConnection);
}

void UiWakeup::Detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
}

}  // namespace glimra
