/*
 * Acquires a named mutex on construction and releases it on destruction; both must run on the same
 * thread, because Windows ties ownership to the waiting thread.
 */
#include "setup/system/named_lock.h"

NamedLock::NamedLock(const char* name, DWORD timeoutMs)
    : m_mutex(CreateMutexA(nullptr, FALSE, name)) {
    if (!m_mutex.IsValid()) {
        return;
    }
    const DWORD waited = WaitForSingleObject(m_mutex.Get(), timeoutMs);
    m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    // A wait that times out sets no last error itself.
    if (waited == WAIT_TIMEOUT) {
        SetLastError(ERROR_TIMEOUT);
    }
}

NamedLock::~NamedLock() {
    if (m_held) {
        const DWORD error = GetLastError(); // a caller's reason outlives the lock
        ReleaseMutex(m_mutex.Get());
        SetLastError(error);
    }
}
