#pragma once
#include <cstdint>

namespace fuzzing {

// The port targets link VirtualClock.cpp, which takes the place of
// platform::GetTickCount: time only moves when a wait of the code under test
// runs out (ScriptedLine advances it by the wait's length), so a read limit
// or a recovery pause costs no real time and every run of an input is the
// same.
void ResetClock();
void AdvanceClock(int ms);

}  // namespace fuzzing
