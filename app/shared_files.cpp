#include "app/shared_files.h"

#include "base/scoped_handle.h"
#include "setup/system/registry.h"
#include "setup/system/shared_counts_uninstall.h"

bool ReadSharedFileCount(const CString& path, DWORD* count) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS) {
        return false;
    }
    return QueryRegDword(key.Get(), path, *count) != 0;
}
