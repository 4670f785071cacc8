// Replacement and deletion of files in use at the next start of Windows: WININIT.INI
// [rename] entries on the Windows 95 family, delayed moves elsewhere.
//
// WININIT.INI [rename] entries, one per line, carried out in order at the next start:
//   NUL=<path>                 delete <path>
//   <destination>=<new file>   put <new file> at <destination>
// A replacement writes the deletion of its destination first, then the replacement.
// Paths not in 8.3 form are written in their short form: the Windows 95 family ignores
// entries with long names. The file is rewritten whole beside itself and then put in
// place, so that entries already there survive any failure.
#pragma once

#include "framework/cstring.h"

// Full path of a free name (FileExists false) of five decimal digits ("%05d", no
// extension) in directory; empty after 100 taken candidates. The numbers come from the
// runtime's rand() formula (x = x * 214013 + 2531011, then (x >> 16) & 0x7FFF) with
// state of its own, seeded with time(nullptr) at every call: one second, one sequence.
CString MakeUniqueName(CString directory);
// MakeUniqueName of GetTempDir().
CString MakeTempFileName();
// Copies source beside destination under a unique name and schedules the swap at the
// next start. 1 when scheduled; 0 (and nothing scheduled, the copy removed) otherwise:
// no free name, a path of MAX_PATH characters or more, a failed copy, WININIT.INI that
// cannot be read or replaced, a move that the system would not schedule.
int ReplaceFileOnReboot(CString source, CString destination);
// Schedules the deletion of path at the next start; nonzero when scheduled, else 0 (on
// the Windows 95 family also when a long path has no short form).
int DeleteFileOnReboot(CString path);
