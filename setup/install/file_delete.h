// Deleting a file now, or at the next start of Windows when another program holds it,
// and the probe of such a hold. The deletion at the next start goes through
// DeleteFileOnReboot (reboot_replace.h), into the store that this system's start
// carries out.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// Whether error, met by a deletion, comes from another program's hold on the file: a
// sharing or lock violation, or ERROR_ACCESS_DENIED, which a library that a running
// program has loaded gives. 1 or 0.
int IsInUseError(DWORD error);

// Whether path is held so that deleting it now would fail: opening it for deletion, as
// DeleteFileA does, meets an in-use error (IsInUseError). Changes nothing; 0 also for a
// path that cannot be opened for another reason (a missing file).
int IsFileHeldForDeletion(CString path);

// Deletes path now, a read-only file too; when another program holds it (IsInUseError),
// or atNextStart (something that waits for the next start would bring it back), schedules
// its deletion for the next start as well (DeleteFileOnReboot). 1 when done: *scheduled 1
// when the deletion waits for the next start (0 when it was deleted now and nothing was
// scheduled). 0 when it could neither be deleted nor scheduled, the reason in
// GetLastError(). *inUse tells whether the hold was met, whatever the result. A
// read-only attribute that was cleared comes back when the file stays.
//     free file                  -> 1, *scheduled 0, deleted
//     held file                  -> 1, *scheduled 1, *inUse 1: gone after the next start
//     free file, atNextStart     -> 1, *scheduled 1: deleted now, and again at the start
//     missing file               -> 0, ERROR_FILE_NOT_FOUND
int DeleteFileNowOrAtNextStart(CString path, bool atNextStart, int* scheduled, int* inUse);
