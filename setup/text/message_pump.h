// One message-pump step, so that long loops keep the thread's windows served.
#pragma once

// Removes at most one pending message of the calling thread (any window, any kind,
// WM_QUIT included), translates and dispatches it; returns at once when none waits.
void PumpMessages();
