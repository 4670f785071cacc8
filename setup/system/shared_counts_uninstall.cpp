#include "setup/system/shared_counts_uninstall.h"

#include "setup/system/registry.h"
#include "base/scoped_handle.h"

#include <cstdint>

int AdjustSharedDllCount(CString filePath, int change) {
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
    // The count is a 32-bit number; wrapping past 2^31 makes it negative, like any sum
    // below 0, and is not written.
    const auto sum = static_cast<int32_t>(count + static_cast<DWORD>(change));
    if (sum < 0) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    return SetRegDword(key.Get(), filePath, static_cast<DWORD>(sum));
}

int AddUninstallEntry(CString entryName, CString displayName, CString uninstallCommand) {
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
    // An empty name leaves a path that ends with a backslash, which DeleteRegKey refuses.
    return DeleteRegKey(HKEY_LOCAL_MACHINE, CString(UNINSTALL_KEY) + entryName, 1);
}
