// The shared-file counts of the files that tamrock puts into the system directory: the
// values that AdjustSharedDllCount keeps, named by each file's full path, in this
// program's registry view.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// True and *count set when path has a count (a 4-byte number); false, *count untouched,
// when it has none or one of another kind, which AdjustSharedDllCount counts as 0.
bool ReadSharedFileCount(const CString& path, DWORD* count);
