// The version resource of a Windows program or library, read straight from its file.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <vector>

// The bytes of path's version resource (type 16, name 1) as GetFileVersionInfoA copies
// them, read from the file at the cost of a few small reads instead of the system's
// mapping of the whole image. True only where the file leaves no doubt which bytes the
// system would give: a fully qualified path whose name has an extension, a 32- or
// 64-bit image with page-aligned sections and sorted resource directories, a single
// language of the resource, and data inside the file's part of one section. False in
// every other case (no such resource included): ask the system then.
//   "C:\WINDOWS\SYSTEM\ODBC32.DLL"  -> true, the resource's bytes
//   "ODBC32.DLL", "C:\x\driver"     -> false (the system searches the path or adds .dll)
bool ReadImageVersionResource(const CString& path, std::vector<BYTE>& resource);
// The same, read through file: path opened for reading by the caller, who holds it (its
// file pointer moves). Where path is not one the file can answer for, false.
bool ReadImageVersionResource(const CString& path, HANDLE file, std::vector<BYTE>& resource);
