// Replacement and deletion of files in use at the next start of Windows: WININIT.INI
// [rename] entries on the Windows 95 family, delayed moves elsewhere.
//
// WININIT.INI [rename] entries, one per line, carried out in order at the next start:
//   NUL=<path>                 delete <path>
//   <destination>=<new file>   put <new file> at <destination>
// A replacement writes the deletion of its destination first, then the replacement.
#pragma once

#include "framework/cstring.h"

// Full path of a free name of five decimal digits ("%05d", no extension) in
// directory, from a generator seeded with the time; empty after 100 taken candidates.
CString MakeUniqueName(CString directory);
// MakeUniqueName of GetTempDir().
CString MakeTempFileName();
// Copies source beside destination under a unique name and schedules the swap at the
// next start. 1 when scheduled; 0 (and nothing scheduled, the copy removed) otherwise.
int ReplaceFileOnReboot(CString source, CString destination);
// Schedules the deletion of path at the next start; nonzero when scheduled, else 0.
int DeleteFileOnReboot(CString path);
