// A lock that the processes of a session share by name: a named mutex, held by one of
// them at a time, for an edit of something they all change (a registry value, a file).
#pragma once

#include "base/scoped_handle.h"

#include <windows.h>

#include <string>

// How long a lock is waited for when an edit takes well under a second: a holder that
// keeps it longer has hung, and the waiter gives up rather than hang with it.
constexpr DWORD kNamedLockWaitMs = 60000;

// How long a NamedLockHolder keeps the mutex after an edit when no other begins, and at
// most at a stretch.
constexpr DWORD kNamedLockIdleMs = 20;
constexpr DWORD kNamedLockStretchMs = 200;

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

// A holder of a stretch of edits, each as a NamedLock would hold it (the same mutex,
// taken and given up by the same rules), that takes the mutex once for edits that follow
// each other closely instead of once per edit. Between two edits the mutex is given
// back once no edit has begun for kNamedLockIdleMs, and once it has been held for
// kNamedLockStretchMs at a stretch: another holder waits for it no longer than for a
// stretch and one edit, well under a second, whatever the caller does between its edits
// (a message box, a long copy, a step that hangs). That needs a thread that owns the
// mutex, started with the first edit and ended with the holder; a process that ends or
// crashes while it holds the mutex abandons it, and the next waiter takes it over.
//     NamedLockHolder counts("SetupLibrary SharedDLLs count", kNamedLockWaitMs);
//     for (...) {
//         const NamedLockHolder::Edit edit(counts);
//         if (!edit.IsHeld()) return 0; // the reason is in the last error
//         ...read, then write...
//     }
// Edits are made on one thread at a time, one after the other (not nested).
class NamedLockHolder {
  public:
    NamedLockHolder(const char* name, DWORD timeoutMs);
    // Gives the mutex back (if held) and ends the thread.
    ~NamedLockHolder();
    NamedLockHolder(const NamedLockHolder&) = delete;
    NamedLockHolder& operator=(const NamedLockHolder&) = delete;

    // One edit: the mutex is held from here to the end of its scope, taken first (within
    // the holder's timeoutMs) when it is not held now. IsHeld() false as for NamedLock,
    // or with the error that kept the thread or its events from being made.
    class Edit {
      public:
        explicit Edit(NamedLockHolder& holder) : m_holder(holder), m_held(holder.Begin()) {}
        ~Edit() {
            if (m_held) {
                m_holder.End();
            }
        }
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        bool IsHeld() const { return m_held; }

      private:
        NamedLockHolder& m_holder;
        bool m_held;
    };

  private:
    bool Begin();
    void End();
    bool Start();
    static DWORD WINAPI Run(void* holder);
    void Hold();

    const std::string m_name;
    const DWORD m_timeoutMs;
    CRITICAL_SECTION m_state; // guards what follows, down to m_lastEdit
    bool m_held = false;      // the thread owns the mutex
    bool m_editing = false;   // an edit is under way: the mutex is not given back
    bool m_quit = false;
    DWORD m_takeError = 0; // why the last take failed
    DWORD m_heldSince = 0; // GetTickCount when the mutex was taken
    DWORD m_lastEdit = 0;  // GetTickCount at the end of the last edit
    ScopedKernelHandle m_mutex;
    ScopedKernelHandle m_wake;  // auto-reset: take the mutex for an edit, or end
    ScopedKernelHandle m_taken; // auto-reset: the take asked for is over, held or not
    ScopedKernelHandle m_thread;
};
