#include "VirtualClock.h"

#include "platform/Tick.h"

namespace fuzzing {
namespace {
// One fuzzing process runs one input at a time on one thread.
uint32_t g_now = 1000;
}  // namespace

void ResetClock()
{
    g_now = 1000;
}

void AdvanceClock(int ms)
{
    if (ms > 0)
        g_now += static_cast<uint32_t>(ms);
}

}  // namespace fuzzing

namespace platform {

uint32_t GetTickCount()
{
    return fuzzing::g_now;
}

}  // namespace platform
