#include "setup/system/system_queries.h"

#include "framework/cstring_array.h"
#include "setup/paths/directories.h"
#include "setup/system/registry.h"
#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"

#include <windows.h>

#include <cerrno>

int HasFloatingPointProcessor() {
    ScopedRegKey key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\FloatingPointProcessor", 0,
                  KEY_ALL_ACCESS, key.Receive());
    // EnumRegSubkeys stops at the first name it cannot read, so an empty list means
    // that the name at index 0 could not be had.
    CStringArray processors;
    EnumRegSubkeys(key.Get(), processors);
    return processors.GetSize() > 0 ? 1 : 0;
}

namespace {

// The Windows error for the runtime's errno after a failed stat: the runtime keeps its
// reason there, and what its own system calls left in the last error is not promised.
DWORD StatError(int number) {
    switch (number) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace

int GetSystemFileStatus(CString fileName, struct stat* record) {
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CString path = QuerySystemDir();
    if (path.IsEmpty() || (path.Right(1) != "\\" && path.Right(1) != "/")) {
        path += "\\";
    }
    path += fileName;
    // Into a record of our own first: the caller's stays as it was when stat fails.
    struct stat status;
    if (stat(path, &status) != 0) {
        SetLastError(StatError(errno));
        return 0;
    }
    *record = status;
    return 1;
}

int CanOpenServiceManager() {
    if (GetPlatformId() != 2) {
        return 1;
    }
    ScopedServiceManager manager(
        OpenSCManagerA(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE));
    return manager.IsValid() ? 1 : 0;
}
