// The shared-file counts of the files that tamrock puts into the system directory (the
// values that RaiseSharedDllCount keeps, named by each file's full path, in this
// program's registry view), and what an uninstall does with such a file: its count
// lowered by one, and the file deleted when no user is counted any more. Each reads and
// changes the counts through the run's one SharedCountSession.
//
// A file without a count is kept: a setup from before the counts may have put it there
// for others. Nor is a file deleted whose count cannot be read. The files of the ODBC
// Driver Manager are never deleted.
#pragma once

#include "framework/cstring.h"
#include "setup/system/shared_counts_uninstall.h"

#include <windows.h>

// One user more of path, a file that an install leaves in the system directory: its
// count raised by one (counts.Raise, by RaiseSharedDllCount's rule: a count written as
// text is read as its number), or, when it has none, made 1 for a file that the install
// brought and 2 for one that was there before it (existedBefore): a setup that does not
// count put it there, and this setup's last uninstall must leave it for that one.
// dryRun: nothing is written, change->after is what the raise would write. 1 with
// *change (the count before, read in the same turn as the raise, and after); 0 with the
// reason in the last error: a count that holds no number (ERROR_INVALID_DATA, the count
// left as it is), one at its largest (ERROR_ARITHMETIC_OVERFLOW), one that cannot be
// written.
//     no count, existedBefore -> 2; no count, new file -> 1; REG_SZ "5" -> 6
int RaiseSharedFileCount(SharedCountSession& counts, const CString& path, bool existedBefore,
                         bool dryRun, SharedCountChange* change);

// Whether path names a file of the ODBC Driver Manager, by its file name in any case
// (the directory part is not looked at): "C:\W\S\ODBC32.DLL" and "odbcad32.exe" are,
// "odbc32x.dll" is not. The list is the README's.
bool IsDriverManagerFile(const CString& path);

enum FileRemovalAction {
    FILE_REMOVAL_KEEP,     // the file stays, reason says why
    FILE_REMOVAL_DELETE,   // no user is left: the file is deleted
    FILE_REMOVAL_SCHEDULE, // no user is left, the file is in use: deleted at the next start
    FILE_REMOVAL_ABSENT,   // the file is not there (a count is lowered all the same)
    FILE_REMOVAL_FAIL,     // nothing more is done; error says why
};

enum FileRemovalReason {
    FILE_REMOVAL_NO_COUNT,     // it has no count: kept
    FILE_REMOVAL_USERS_LEFT,   // its count is above 0 after this user's: kept
    FILE_REMOVAL_MANAGER_FILE, // a file of the Driver Manager: kept, whatever its count
    FILE_REMOVAL_LAST_USER,    // its count reached 0: deleted
};

struct FileRemoval {
    FileRemovalAction action = FILE_REMOVAL_KEEP;
    FileRemovalReason reason = FILE_REMOVAL_NO_COUNT;
    bool countSettled = false;        // what the count comes to is known (a FAIL may come before)
    bool counted = false;             // it had a count before
    bool countKept = false;           // a count is left; false: it had none, or it was removed at 0
    DWORD countLeft = 0;              // countKept: the count after this user's
    bool inUse = false;               // the file is held open, so that it cannot be deleted now
    bool waitsForReplacement = false; // a replacement waits for the next start
    DWORD error = 0;                  // FAIL: the Windows error
};

// What removing one user of path comes to, found without changing anything (the
// forecast of a dry run): its count, whether the file is there and held open.
// replacementWaits: a replacement of path waits for the next start, which would bring
// the file back, so that its deletion must wait for the next start too. A count of 0
// counts as no user left; a directory at path fails (ERROR_DIRECTORY), and so does a
// count that holds no number (ERROR_INVALID_DATA) or cannot be read: nothing lowered.
FileRemoval DecideSharedFileRemoval(SharedCountSession& counts, const CString& path,
                                    bool replacementWaits);

// Removes one user of path: lowers its count by one (counts.Release, which reads and
// lowers it in one turn and removes it at 0); with no user left deletes the file (a
// read-only one too), or schedules the deletion for the next start when the file is in
// use or replacementWaits (DeleteFileOnReboot). A file without a count and a file of the
// Driver Manager are not deleted. 1 unless FAIL, *removal settled as it was done; on
// FAIL the last error and removal->error hold the reason (a count that could not be
// read, lowered or removed, a file that could neither be deleted nor scheduled): a file
// whose count cannot be read is never deleted.
int RemoveSharedFile(SharedCountSession& counts, const CString& path, bool replacementWaits,
                     FileRemoval* removal);
