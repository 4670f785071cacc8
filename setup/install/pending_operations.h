// What waits for the next start of Windows, in the store that this system's start
// carries out (StartUsesWininit): the [rename] entries of WININIT.INI (wininit.h) on the
// Windows 95 family, the delayed moves (delayed_moves.h) elsewhere, each read and
// edited through its own module. An operation acts on a path when the path it names
// (its destination, or the file it deletes) is that path or the path's short form,
// without regard to case.
#pragma once

#include "framework/cstring.h"
#include "setup/install/delayed_moves.h"
#include "setup/install/wininit.h"

#include <vector>

struct PendingFileOperation {
    CString path;    // the file it acts on, as written there (without "\??\" or "!")
    CString newFile; // the file put in its place; empty for a deletion
};

// Every waiting operation, in the order it will be carried out. A rename "a -> b" of
// the delayed moves is a replacement of b by a; a deletion scheduled with it is an
// operation of its own.
//     "\??\C:\W\S\A.DLL", "" and "\??\C:\W\S\01234", "!\??\C:\W\S\A.DLL"
//     -> {C:\W\S\A.DLL, ""}, {C:\W\S\A.DLL, C:\W\S\01234}
// When they do not fit in memory (a WININIT.INI of many megabytes), none: the list is
// empty and the last error ERROR_NOT_ENOUGH_MEMORY; when the store cannot be read, none.
std::vector<PendingFileOperation> ReadPendingFileOperations();

// The operations of operations that act on path, in the order given.
std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path);

// The waiting operations that act on path, in order, read with memory for them alone.
// 1 and operations set; 0 and none when the store cannot be read, the reason in
// GetLastError().
int ReadWaitingOperationsOn(CString path, std::vector<PendingFileOperation>& operations);

// What WithdrawWaitingOperationsOn took off: the store's own entries, as they were
// written, and the same as operations.
struct WithdrawnOperations {
    std::vector<DelayedMove> moves;
    std::vector<WininitEntry> entries;
    std::vector<PendingFileOperation> operations;
};

// Takes every waiting operation that acts on path off the store, and only those: the
// others stay, in their order. 1 and withdrawn set (empty when none acted on path); 0,
// the store as it was and withdrawn empty, when it cannot be read or rewritten (a
// WININIT.INI held open, a delayed-move list that is no list of pairs), the reason in
// GetLastError().
int WithdrawWaitingOperationsOn(CString path, WithdrawnOperations& withdrawn);
// Puts withdrawn operations back, in their order, after everything that waits now. 1
// when done (also when there is nothing to put back), else 0.
int RestoreWithdrawnOperations(const WithdrawnOperations& withdrawn);
// Deletes the new files of the withdrawn replacements that lie in the directory of
// path and that no waiting operation names any more: the copies that an earlier
// replacement left beside path. 1 when every one of them is gone, else 0 (the reason
// of the first failure in GetLastError()).
int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path);
