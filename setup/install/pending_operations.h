// What waits for the next start of Windows, as one list: the system's delayed moves
// (delayed_moves.h) and the [rename] entries of WININIT.INI (wininit.h), each read
// through its own module. Reading changes nothing.
#pragma once

#include "framework/cstring.h"

#include <vector>

struct PendingFileOperation {
    CString path;    // the file it acts on, as written there (without "\??\" or "!")
    CString newFile; // the file put in its place; empty for a deletion
};

// Every waiting operation, delayed moves first, then WININIT.INI entries, each list in
// the order it will be carried out. A rename "a -> b" of the delayed moves is a
// replacement of b by a; a deletion scheduled with it is an operation of its own.
//     "\??\C:\W\S\A.DLL", "" and "\??\C:\W\S\01234", "!\??\C:\W\S\A.DLL"
//     -> {C:\W\S\A.DLL, ""}, {C:\W\S\A.DLL, C:\W\S\01234}
// When they do not fit in memory (a WININIT.INI of many megabytes), none: the list is
// empty and the last error ERROR_NOT_ENOUGH_MEMORY.
std::vector<PendingFileOperation> ReadPendingFileOperations();

// The operations of operations that act on path: its path equals path, or path's short
// form, without regard to case. In the order given.
std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path);
