#include "setup/system/shared_counts_uninstall.h"

#include "base/scoped_handle.h"
#include "setup/system/named_lock.h"
#include "setup/system/registry.h"
#include "setup/system/registry_names.h"

#include <cstdint>

namespace {

// Every process of this library that changes a count holds this mutex from its read of
// the count to its write, so that no process's change is lost to another's.
const char kCountMutex[] = "SetupLibrary SharedDLLs count";

// The largest count: the count has always been read as a signed 32-bit number.
constexpr int64_t kMaxCount = 0x7FFFFFFF;

// An entry's key is one key below the Uninstall key: a name with a backslash would
// reach into another entry or leave keys behind, an empty one the list itself.
bool IsEntryName(const CString& entryName) {
    if (entryName.IsEmpty() || !IsOneRegistryName(entryName)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

} // namespace

int AdjustSharedDllCount(CString filePath, int change) {
    const NamedLock lock(kCountMutex, kNamedLockWaitMs);
    if (!lock.IsHeld()) {
        return 0;
    }
    // Declared after the lock, so closed before it is released.
    ScopedRegKey key;
    const LONG status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    DWORD count = 0; // stays 0 for a missing value or one of another kind
    QueryRegDword(key.Get(), filePath, count);
    // In 64 bits, so that no sum wraps: 4294967295 + 1 is no count of 0.
    const int64_t sum = static_cast<int64_t>(count) + change;
    if (sum < 0 || sum > kMaxCount) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    return SetRegDword(key.Get(), filePath, static_cast<DWORD>(sum));
}

int ReleaseSharedDllCount(CString filePath, DWORD* countLeft) {
    const NamedLock lock(kCountMutex, kNamedLockWaitMs);
    if (!lock.IsHeld()) {
        return 0;
    }
    ScopedRegKey key; // closed before the lock is released
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive());
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    DWORD count = 0;
    if (!QueryRegDword(key.Get(), filePath, count)) {
        return 0; // its reason is in the last error
    }
    if (count > 1) {
        *countLeft = count - 1;
        return SetRegDword(key.Get(), filePath, count - 1);
    }
    status = RegDeleteValueA(key.Get(), filePath);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return 0;
    }
    *countLeft = 0;
    return 1;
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
