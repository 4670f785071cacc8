// One message-pump step, so that long loops keep the thread's windows served.
#pragma once

#include <windows.h>

// Removes at most one pending message of the calling thread (any window, any kind,
// WM_QUIT included), translates and dispatches it; returns at once when none waits.
void PumpMessages();

// The step PumpMessages takes. It lives here, apart from PumpMessages, so that a
// program may put a PumpMessages of its own in the library's place (the INI benchmark
// counts and times the steps of a lookup that way) and still take the real step.
// 1 if a message was taken, 0 if the queue was empty.
inline int DispatchOnePendingMessage() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        return 0;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return 1;
}
