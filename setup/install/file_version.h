// File version numbers and texts from version resources, and version text order.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// dwFileVersionMS * 2^32 + dwFileVersionLS of the fixed block; 0 when there is no
// resource or fixed block, or it is all zeros. 1.2.3.4 -> 281483566841860.
double GetFileVersionNumber(CString path);
// FileVersion text under the first translation of the resource, exactly as stored;
// empty when any piece is missing.
CString GetFileVersionString(CString path);
// Compares up to four "."-separated fields by their signed decimal reading (a field
// ends at its first non-digit; missing fields are 0; a fifth is ignored). 1 when first
// is newer, -1 when second is, 0 when equal. An empty text is older than any other.
int CompareVersions(CString first, CString second);

// Both readings of one file's version resource, from one read of it.
struct FileVersionInfo {
    double number = 0; // as GetFileVersionNumber
    CString text;      // as GetFileVersionString
};
// GetFileVersionNumber and GetFileVersionString of path at the cost of one of them: the
// resource is read once. All three read the usual library's resource from its file
// directly on Windows NT (ReadImageVersionResource) and ask the system otherwise, into a
// buffer that is large enough for nearly every resource (the size query follows only for
// one that is not); the results are the same either way.
FileVersionInfo ReadFileVersion(CString path);
// ReadFileVersion of path through file, path opened for reading by the caller (its file
// pointer moves): on Windows NT the file is read through it, where the system is asked
// the path is.
FileVersionInfo ReadFileVersion(CString path, HANDLE file);
