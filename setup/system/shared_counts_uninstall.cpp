#include "setup/system/shared_counts_uninstall.h"

#include "base/scoped_handle.h"
#include "setup/system/named_lock.h"
#include "setup/system/registry.h"
#include "setup/system/registry_names.h"
#include "setup/text/str_helpers.h"

#include <cstdint>

namespace {

// Every process of this library that changes a count holds this mutex from its read of
// the count to its write, so that no process's change is lost to another's.
const char kCountMutex[] = "SetupLibrary SharedDLLs count";

// An entry's key is one key below the Uninstall key: a name with a backslash would
// reach into another entry or leave keys behind, an empty one the list itself.
bool IsEntryName(const CString& entryName) {
    if (entryName.IsEmpty() || !IsOneRegistryName(entryName)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// The counts' turn and their key, opened (or created) with access: a turn that did not
// come or a key that could not be opened leaves IsOpen false, the reason in the last error.
class CountTurn {
  public:
    CountTurn(bool create, REGSAM access) : m_lock(kCountMutex, kNamedLockWaitMs) {
        if (!m_lock.IsHeld()) {
            return;
        }
        const LONG status =
            create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, access, nullptr, m_key.Receive(),
                                     nullptr)
                   : RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, access, m_key.Receive());
        if (status != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(status));
        }
    }
    bool IsOpen() const { return m_key.IsValid(); }
    HKEY Key() const { return m_key.Get(); }

  private:
    NamedLock m_lock;
    ScopedRegKey m_key; // declared after the lock, so closed before it is released
};

// A decimal number of the count's range, blanks around it allowed; false for anything else.
bool ParseCountText(const CString& text, DWORD* count) {
    const CString digits = StrTrim(text);
    if (digits.IsEmpty()) {
        return false;
    }
    int64_t value = 0;
    for (int i = 0; i < digits.GetLength(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return false;
        }
        value = value * 10 + (digits[i] - '0');
        if (value > static_cast<int64_t>(SHARED_DLL_COUNT_MAX)) {
            return false; // before the number could wrap
        }
    }
    *count = static_cast<DWORD>(value);
    return true;
}

// ReadSharedDllCount's rule on an open key.
int QueryCount(HKEY key, const CString& filePath, DWORD* count) {
    if (QueryRegDword(key, filePath, *count)) {
        return 1;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_DATA && error != ERROR_MORE_DATA) {
        return 0; // no value, or one that cannot be read: its reason is kept
    }
    // Text up to its first zero; data too long for the reader holds no count either.
    if (!ParseCountText(QueryRegString(key, filePath), count)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    return 1;
}

// RaiseSharedDllCount's rule on an open key, in the caller's turn.
int RaiseOnKey(HKEY key, const CString& filePath, DWORD firstCount, SharedCountChange* change) {
    DWORD count = 0;
    int64_t raised = firstCount;
    const bool hadCount = QueryCount(key, filePath, &count) != 0;
    if (hadCount) {
        raised = static_cast<int64_t>(count) + 1;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return 0; // a count that holds no number is left as it is
    }
    if (raised > static_cast<int64_t>(SHARED_DLL_COUNT_MAX)) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    if (!SetRegDword(key, filePath, static_cast<DWORD>(raised))) {
        return 0;
    }
    change->hadCount = hadCount;
    change->before = hadCount ? count : 0;
    change->after = static_cast<DWORD>(raised);
    return 1;
}

// ReleaseSharedDllCount's rule on an open key, in the caller's turn.
int ReleaseOnKey(HKEY key, const CString& filePath, SharedCountChange* change) {
    DWORD count = 0;
    if (!QueryCount(key, filePath, &count)) {
        return 0; // its reason is in the last error
    }
    if (count > 1) {
        if (!SetRegDword(key, filePath, count - 1)) {
            return 0;
        }
    } else {
        const LONG status = RegDeleteValueA(key, filePath);
        if (status != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(status));
            return 0;
        }
    }
    change->hadCount = true;
    change->before = count;
    change->after = count > 1 ? count - 1 : 0;
    return 1;
}

} // namespace

int AdjustSharedDllCount(CString filePath, int change) {
    const CountTurn turn(true, KEY_ALL_ACCESS);
    if (!turn.IsOpen()) {
        return 0;
    }
    DWORD count = 0; // stays 0 for a missing value or one of another kind
    QueryRegDword(turn.Key(), filePath, count);
    // In 64 bits, so that no sum wraps: 4294967295 + 1 is no count of 0.
    const int64_t sum = static_cast<int64_t>(count) + change;
    if (sum < 0 || sum > static_cast<int64_t>(SHARED_DLL_COUNT_MAX)) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    return SetRegDword(turn.Key(), filePath, static_cast<DWORD>(sum));
}

int ReadSharedDllCount(CString filePath, DWORD* count) {
    ScopedRegKey key;
    const LONG status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_QUERY_VALUE, key.Receive());
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    return QueryCount(key.Get(), filePath, count);
}

int RaiseSharedDllCount(CString filePath, DWORD firstCount, DWORD* countNow) {
    const CountTurn turn(true, KEY_QUERY_VALUE | KEY_SET_VALUE);
    SharedCountChange change;
    if (!turn.IsOpen() || !RaiseOnKey(turn.Key(), filePath, firstCount, &change)) {
        return 0;
    }
    *countNow = change.after;
    return 1;
}

int ReleaseSharedDllCount(CString filePath, DWORD* countLeft) {
    const CountTurn turn(false, KEY_QUERY_VALUE | KEY_SET_VALUE);
    SharedCountChange change;
    if (!turn.IsOpen() || !ReleaseOnKey(turn.Key(), filePath, &change)) {
        return 0;
    }
    *countLeft = change.after;
    return 1;
}

SharedCountSession::SharedCountSession(DWORD lockWaitMs) : m_lock(kCountMutex, lockWaitMs) {}

HKEY SharedCountSession::Key(bool write, bool create) {
    if (m_key.IsValid() && (m_writable || !write)) {
        return m_key.Get();
    }
    const REGSAM access = write ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE;
    const LONG status =
        create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, access, nullptr, m_key.Receive(), nullptr)
               : RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, access, m_key.Receive());
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return nullptr;
    }
    m_writable = write;
    return m_key.Get();
}

template <typename Change> int SharedCountSession::InTurn(bool create, Change change) {
    const NamedLockHolder::Edit turn(m_lock);
    if (!turn.IsHeld()) {
        return 0;
    }
    for (int attempt = 0;; ++attempt) {
        const HKEY key = Key(true, create);
        if (!key) {
            return 0;
        }
        const int done = change(key);
        if (done || attempt > 0 || GetLastError() != ERROR_KEY_DELETED) {
            return done;
        }
        m_key.Close(); // another process deleted the key under the handle: open it anew
    }
}

int SharedCountSession::Read(CString filePath, DWORD* count) {
    for (int attempt = 0;; ++attempt) {
        const HKEY key = Key(false, false);
        if (!key) {
            return 0;
        }
        const int read = QueryCount(key, filePath, count);
        if (read || attempt > 0 || GetLastError() != ERROR_KEY_DELETED) {
            return read;
        }
        m_key.Close();
    }
}

int SharedCountSession::Raise(CString filePath, DWORD firstCount, SharedCountChange* change) {
    return InTurn(true, [&](HKEY key) { return RaiseOnKey(key, filePath, firstCount, change); });
}

int SharedCountSession::Release(CString filePath, SharedCountChange* change) {
    return InTurn(false, [&](HKEY key) { return ReleaseOnKey(key, filePath, change); });
}

int AddUninstallEntry(CString entryName, CString displayName, CString uninstallCommand) {
    if (!IsEntryName(entryName)) {
        return 0;
    }
    const CString entryKey = CString(UNINSTALL_KEY) + entryName;
    const int displayed =
        WriteRegString(HKEY_LOCAL_MACHINE, entryKey + "\\DisplayName", displayName);
    const DWORD reason = GetLastError();
    // The command is written even when the name was not: it is what removes the product.
    const int commanded =
        WriteRegString(HKEY_LOCAL_MACHINE, entryKey + "\\UninstallString", uninstallCommand);
    if (!displayed) {
        SetLastError(reason); // the first failure's, not what the second call left
        return 0;
    }
    return commanded;
}

int RemoveUninstallEntry(CString entryName) {
    if (!IsEntryName(entryName)) {
        return 0;
    }
    return DeleteRegKey(HKEY_LOCAL_MACHINE, CString(UNINSTALL_KEY) + entryName, 1);
}
