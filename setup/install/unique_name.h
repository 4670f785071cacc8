// Free names for the temporary files and copies that installation writes.
#pragma once

#include "framework/cstring.h"

// Full path of a free name (no file or directory has it) of five decimal digits ("%05d", no
// extension) in directory; empty after 100 taken candidates. The numbers come from the
// runtime's rand() formula (x = x * 214013 + 2531011, then (x >> 16) & 0x7FFF) with
// state of its own, seeded with time(nullptr) at every call: one second, one sequence.
CString MakeUniqueName(CString directory);
// MakeUniqueName of GetTempDir().
CString MakeTempFileName();
