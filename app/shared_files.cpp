// The shared-file counts of the run's files and an uninstall's taking of one user of a
// file: its count lowered, the file kept, deleted or deleted at the next start.
#include "app/shared_files.h"

#include "base/scoped_handle.h"
#include "setup/install/file_delete.h"
#include "setup/paths/path_text.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/text/str_helpers.h"

namespace {

// The Driver Manager's libraries, programs and help, 32-bit and 16-bit, with the thunks
// between them: other programs' drivers need them whatever a count says.
const char* const kDriverManagerFiles[] = {
    "odbc32.dll",   "odbccp32.dll", "odbcint.dll",  "odbccr32.dll", "odbccu32.dll",
    "odbcad32.exe", "odbccp32.cpl", "odbctrac.dll", "odbcconf.exe", "odbcconf.dll",
    "odbc32gt.dll", "odbc16gt.dll", "ds32gt.dll",   "ds16gt.dll",   "odbc.dll",
    "odbcinst.dll", "odbcadm.exe",  "odbcinst.hlp", "odbcinst.cnt",
};

// Whether path is there as a file (*present). False, removal settled as FAIL, for a
// directory or a path whose attributes cannot be read for another reason than its absence.
bool ProbeFile(const CString& path, bool* present, FileRemoval* removal) {
    const DWORD attributes = GetFileAttributesA(path);
    DWORD error = 0;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            error = 0;
        }
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = ERROR_DIRECTORY;
    }
    *present = attributes != INVALID_FILE_ATTRIBUTES;
    if (error != 0) {
        removal->action = FILE_REMOVAL_FAIL;
        removal->error = error;
        SetLastError(error);
        return false;
    }
    return true;
}

// Reason and count from what is left of the count once this user's is taken away.
void SettleCount(FileRemoval* removal, const CString& path, bool countKept, DWORD countLeft) {
    removal->countSettled = true;
    removal->countKept = countKept;
    removal->countLeft = countKept ? countLeft : 0;
    removal->reason = !removal->counted ? FILE_REMOVAL_NO_COUNT
                      : countKept       ? FILE_REMOVAL_USERS_LEFT
                                        : FILE_REMOVAL_LAST_USER;
    if (IsDriverManagerFile(path)) {
        removal->reason = FILE_REMOVAL_MANAGER_FILE;
    }
}

int Fail(FileRemoval* removal, DWORD error) {
    removal->action = FILE_REMOVAL_FAIL;
    removal->error = error;
    SetLastError(error);
    return 0;
}

// Reads path's count into *count, removal->counted telling whether it has one. False,
// removal settled as FAIL, for a count that holds no number or cannot be read: the file
// may have users that no one can tell.
bool ReadCount(SharedCountSession& counts, const CString& path, FileRemoval* removal,
               DWORD* count) {
    removal->counted = counts.Read(path, count) != 0;
    const DWORD error = removal->counted ? 0 : GetLastError();
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) {
        Fail(removal, error);
        return false;
    }
    return true;
}

// Deletes path now, or at the next start when it is in use or a replacement waits for
// that start (which would bring it back).
int DeleteNowOrAtNextStart(const CString& path, FileRemoval* removal) {
    int scheduled = 0;
    int inUse = 0;
    const int deleted =
        DeleteFileNowOrAtNextStart(path, removal->waitsForReplacement, &scheduled, &inUse);
    removal->inUse = inUse != 0;
    if (!deleted) {
        return Fail(removal, GetLastError());
    }
    removal->action = scheduled ? FILE_REMOVAL_SCHEDULE : FILE_REMOVAL_DELETE;
    return 1;
}

} // namespace

int RaiseSharedFileCount(SharedCountSession& counts, const CString& path, bool existedBefore,
                         bool dryRun, SharedCountChange* change) {
    const DWORD firstCount = existedBefore ? 2 : 1;
    if (!dryRun) {
        return counts.Raise(path, firstCount, change);
    }
    DWORD now = 0;
    if (!counts.Read(path, &now)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return 0;
        }
        *change = SharedCountChange();
        change->after = firstCount;
        return 1;
    }
    if (now >= SHARED_DLL_COUNT_MAX) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    change->hadCount = true;
    change->before = now;
    change->after = now + 1;
    return 1;
}

bool IsDriverManagerFile(const CString& path) {
    const CString name = GetFileNamePart(path);
    for (const char* file : kDriverManagerFiles) {
        if (StrEqual(name, file, kIgnoreCase)) {
            return true;
        }
    }
    return false;
}

FileRemoval DecideSharedFileRemoval(SharedCountSession& counts, const CString& path,
                                    bool replacementWaits) {
    FileRemoval removal;
    removal.waitsForReplacement = replacementWaits;
    bool present = false;
    if (!ProbeFile(path, &present, &removal)) {
        return removal;
    }
    DWORD count = 0;
    if (!ReadCount(counts, path, &removal, &count)) {
        return removal;
    }
    SettleCount(&removal, path, removal.counted && count > 1, count - 1);
    if (!present) {
        removal.action = FILE_REMOVAL_ABSENT;
    } else if (removal.reason != FILE_REMOVAL_LAST_USER) {
        removal.action = FILE_REMOVAL_KEEP;
    } else {
        removal.inUse = IsFileHeldForDeletion(path) != 0;
        removal.action =
            removal.inUse || replacementWaits ? FILE_REMOVAL_SCHEDULE : FILE_REMOVAL_DELETE;
    }
    return removal;
}

int RemoveSharedFile(SharedCountSession& counts, const CString& path, bool replacementWaits,
                     FileRemoval* removal) {
    *removal = FileRemoval();
    removal->waitsForReplacement = replacementWaits;
    bool present = false;
    if (!ProbeFile(path, &present, removal)) {
        return 0;
    }
    // The count is read and lowered in one turn: a count that holds no number or cannot
    // be read fails here with nothing changed, and no count means no user to take.
    SharedCountChange change;
    removal->counted = counts.Release(path, &change) != 0;
    if (!removal->counted && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return Fail(removal, GetLastError());
    }
    SettleCount(removal, path, removal->counted && change.after > 0, change.after);
    if (!present) {
        removal->action = FILE_REMOVAL_ABSENT;
        return 1;
    }
    if (removal->reason != FILE_REMOVAL_LAST_USER) {
        removal->action = FILE_REMOVAL_KEEP;
        return 1;
    }
    return DeleteNowOrAtNextStart(path, removal);
}
