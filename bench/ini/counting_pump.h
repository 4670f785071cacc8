// The INI benchmark's own PumpMessages, in the library's place: the linker takes a
// program's definition before the library's archive member, as the tests' recording
// odbccp32.dll stands in for the system's. It counts the steps, and times the real
// step when asked to take it.
#pragma once

namespace counting_pump {

// Whether a step runs the library's real step (true at the start) or is only counted.
void TakeRealSteps(bool real);
// Steps since the last Reset, and the seconds the real steps among them took.
long Steps();
double SecondsInRealSteps();
void Reset();

} // namespace counting_pump
