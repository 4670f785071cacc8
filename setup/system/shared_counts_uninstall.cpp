#include "setup/system/shared_counts_uninstall.h"

#include "setup/system/registry.h"
#include "base/scoped_handle.h"

#include <cstdint>

void AdjustSharedDllCount(CString filePath, int change) {
    ScopedRegKey key;
    const LONG status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return;
    }
    DWORD count = 0; // stays 0 for a missing value or one of another kind
    QueryRegDword(key.Get(), filePath, count);
    // The count is a 32-bit number; wrapping past 2^31 makes it negative, like any sum
    // below 0, and is not written.
    const auto sum = static_cast<int32_t>(count + static_cast<DWORD>(change));
    if (sum >= 0) {
        SetRegDword(key.Get(), filePath, static_cast<DWORD>(sum));
    }
}

void AddUninstallEntry(CString entryName, CString displayName, CString uninstallCommand) {
    const CString entryKey = CString(UNINSTALL_KEY) + entryName;
    WriteRegString(HKEY_LOCAL_MACHINE, entryKey + "\\DisplayName", displayName);
    WriteRegString(HKEY_LOCAL_MACHINE, entryKey + "\\UninstallString", uninstallCommand);
}

void RemoveUninstallEntry(CString entryName) {
    // An empty name leaves a path that ends with a backslash, which DeleteRegKey refuses.
    DeleteRegKey(HKEY_LOCAL_MACHINE, CString(UNINSTALL_KEY) + entryName, 1);
}
