// A lock that the processes of a session share by name: a named mutex, held by one of
// them at a time, for an edit of something they all change (a registry value, a file).
#pragma once

#include "base/scoped_handle.h"

#include <windows.h>

// How long a lock is waited for when an edit takes well under a second: a holder that
// keeps it longer has hung, and the waiter gives up rather than hang with it.
constexpr DWORD kNamedLockWaitMs = 60000;

// Holds the mutex called name for as long as it lives, after waiting at most timeoutMs
// for it. A mutex whose holder ended without releasing it is taken over: that holder's
// edit is done or was never made. Give a name without a namespace prefix ("Global\"):
// the Windows 95 family knows none.
//     const NamedLock lock("SetupLibrary SharedDLLs count", kNamedLockWaitMs);
//     if (!lock.IsHeld()) return 0; // the reason is in the last error
// IsHeld() is false when the mutex could not be made (CreateMutexA's last error kept),
// at the time-out (ERROR_TIMEOUT) or when the wait failed (its last error kept).
class NamedLock {
  public:
    NamedLock(const char* name, DWORD timeoutMs);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool IsHeld() const { return m_held; }

  private:
    ScopedKernelHandle m_mutex;
    bool m_held = false;
};
