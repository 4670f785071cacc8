#include "setup/install/file_delete.h"

#include "base/scoped_handle.h"
#include "setup/install/reboot_replace.h"

namespace {

// Puts back a read-only attribute that was cleared for a deletion that did not happen.
void RestoreAttributes(const CString& path, bool readOnly, DWORD attributes) {
    if (readOnly) {
        SetFileAttributesA(path, attributes);
    }
}

} // namespace

int IsInUseError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                   error == ERROR_LOCK_VIOLATION
               ? 1
               : 0;
}

int IsFileHeldForDeletion(CString path) {
    const ScopedFileHandle file(CreateFileA(path, DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    return !file.IsValid() && IsInUseError(GetLastError()) ? 1 : 0;
}

int DeleteFileNowOrAtNextStart(CString path, bool atNextStart, int* scheduled, int* inUse) {
    *scheduled = 0;
    *inUse = 0;
    // The read-only attribute would stop the deletion.
    const DWORD attributes = GetFileAttributesA(path);
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) {
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (DeleteFileA(path)) {
        if (!atNextStart) {
            return 1;
        }
    } else {
        const DWORD error = GetLastError();
        if (!IsInUseError(error)) {
            RestoreAttributes(path, readOnly, attributes);
            SetLastError(error);
            return 0;
        }
        *inUse = 1;
    }
    if (!DeleteFileOnReboot(path)) {
        const DWORD error = GetLastError();
        RestoreAttributes(path, readOnly, attributes);
        SetLastError(error);
        return 0;
    }
    *scheduled = 1;
    return 1;
}
