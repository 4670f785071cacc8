#include "setup/system/named_lock.h"

namespace {

// How often the holder's thread looks whether to give the mutex back: a sleep, which
// asks nothing of the system, where a timed wait would be a call to it each time.
constexpr DWORD kHolderPollMs = 5;

// Waits at most timeoutMs for mutex; an abandoned one counts as taken. False with the
// reason in the last error (ERROR_TIMEOUT at the time-out).
bool TakeMutex(HANDLE mutex, DWORD timeoutMs) {
    const DWORD waited = WaitForSingleObject(mutex, timeoutMs);
    if (waited == WAIT_TIMEOUT) {
        SetLastError(ERROR_TIMEOUT);
    }
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

// Holds a critical section for the scope.
class StateGuard {
  public:
    explicit StateGuard(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~StateGuard() { LeaveCriticalSection(&m_section); }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

  private:
    CRITICAL_SECTION& m_section;
};

} // namespace

NamedLock::NamedLock(const char* name, DWORD timeoutMs)
    : m_mutex(CreateMutexA(nullptr, FALSE, name)) {
    m_held = m_mutex.IsValid() && TakeMutex(m_mutex.Get(), timeoutMs);
}

NamedLock::~NamedLock() {
    if (m_held) {
        const DWORD error = GetLastError(); // a caller's reason outlives the lock
        ReleaseMutex(m_mutex.Get());
        SetLastError(error);
    }
}

NamedLockHolder::NamedLockHolder(const char* name, DWORD timeoutMs)
    : m_name(name), m_timeoutMs(timeoutMs) {
    InitializeCriticalSection(&m_state);
}

NamedLockHolder::~NamedLockHolder() {
    const DWORD error = GetLastError();
    if (m_thread.IsValid()) {
        {
            const StateGuard guard(m_state);
            m_quit = true;
        }
        SetEvent(m_wake.Get());
        WaitForSingleObject(m_thread.Get(), INFINITE);
    }
    DeleteCriticalSection(&m_state);
    SetLastError(error);
}

bool NamedLockHolder::Start() {
    m_mutex.Reset(CreateMutexA(nullptr, FALSE, m_name.c_str()));
    if (!m_mutex.IsValid()) {
        return false;
    }
    m_wake.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    m_taken.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!m_wake.IsValid() || !m_taken.IsValid()) {
        return false;
    }
    DWORD id = 0;
    m_thread.Reset(CreateThread(nullptr, 0, Run, this, 0, &id));
    return m_thread.IsValid();
}

bool NamedLockHolder::Begin() {
    {
        const StateGuard guard(m_state);
        if (m_held) {
            m_editing = true;
            return true;
        }
    }
    if (!m_thread.IsValid() && !Start()) {
        return false;
    }
    SetEvent(m_wake.Get());
    // The thread's take is bounded by the time-out; it ends only with the holder.
    const HANDLE waits[] = {m_taken.Get(), m_thread.Get()};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    const StateGuard guard(m_state);
    if (waited != WAIT_OBJECT_0) {
        SetLastError(waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE);
        return false;
    }
    if (!m_held) {
        SetLastError(m_takeError);
    }
    return m_held; // the thread marked the edit under way with the take
}

void NamedLockHolder::End() {
    const StateGuard guard(m_state);
    m_editing = false;
    m_lastEdit = GetTickCount();
}

DWORD WINAPI NamedLockHolder::Run(void* holder) {
    static_cast<NamedLockHolder*>(holder)->Hold();
    return 0;
}

void NamedLockHolder::Hold() {
    for (;;) {
        WaitForSingleObject(m_wake.Get(), INFINITE);
        {
            const StateGuard guard(m_state);
            if (m_quit) {
                return;
            }
        }
        const bool taken = TakeMutex(m_mutex.Get(), m_timeoutMs);
        const DWORD error = GetLastError();
        {
            const StateGuard guard(m_state);
            m_held = taken;
            m_editing = taken; // for the edit that waits for the take
            m_takeError = error;
            m_heldSince = m_lastEdit = GetTickCount();
        }
        SetEvent(m_taken.Get());
        if (!taken) {
            continue;
        }
        for (bool giveBack = false; !giveBack;) {
            Sleep(kHolderPollMs);
            const StateGuard guard(m_state);
            const DWORD now = GetTickCount();
            giveBack = !m_editing && (m_quit || now - m_lastEdit >= kNamedLockIdleMs ||
                                      now - m_heldSince >= kNamedLockStretchMs);
            m_held = !giveBack;
        }
        ReleaseMutex(m_mutex.Get());
    }
}
