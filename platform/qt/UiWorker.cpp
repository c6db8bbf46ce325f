/*
 * Routes each Worker notice to the UI thread through the invoker's Post.
 */
#include "platform/qt/UiWorker.h"

namespace platform {

UiWorker::UiWorker(Worker::Priority priority)
    : worker_(priority, [this](Worker::Job notice) { invoker_.Post(std::move(notice)); })
{}

UiWorker::~UiWorker()
{
    worker_.Stop();
}

}  // namespace platform
