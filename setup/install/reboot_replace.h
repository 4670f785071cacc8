// Replacement and deletion of files in use at the next start of Windows: [rename]
// entries of WININIT.INI (wininit.h) on the Windows 95 family, delayed moves
// (delayed_moves.h) elsewhere. A replacement schedules the deletion of its destination
// first, then the rename of the new file onto it. Paths not in 8.3 form go into
// WININIT.INI in their short form (WininitPath): the Windows 95 family ignores entries
// with long names.
#pragma once

#include "framework/cstring.h"
#include "setup/install/pending_operations.h"

#include <vector>

// Copies source beside destination under a unique name and schedules the swap at the
// next start. 1 when scheduled; 0 (and nothing scheduled, the copy removed) otherwise,
// the reason in GetLastError(): a path of MAX_PATH characters or more
// (ERROR_FILENAME_EXCED_RANGE), no free name (ERROR_FILE_EXISTS), a failed copy,
// WININIT.INI that cannot be read or replaced, a move that the system would not schedule.
int ReplaceFileOnReboot(CString source, CString destination);
// ReplaceFileOnReboot that hands back, when it schedules, the operations it added, as a
// read of the store gives them (the deletion of destination, then its replacement by
// the copy): what keeps a WaitingView in step without a read. Empty otherwise.
int ReplaceFileOnReboot(CString source, CString destination,
                        std::vector<PendingFileOperation>* scheduled);
// Schedules the deletion of path at the next start; nonzero when scheduled, else 0 (a
// path of MAX_PATH characters or more: ERROR_FILENAME_EXCED_RANGE; on the Windows 95
// family also when a long path has no short form).
int DeleteFileOnReboot(CString path);
