// Two pieces of an installer's bookkeeping below HKEY_LOCAL_MACHINE: the usage counts of
// shared files (one REG_DWORD per file in SHARED_DLLS_KEY, named by the file's path) and
// the entries of the list of removable programs (a key per product below
// UNINSTALL_KEY, holding "DisplayName" and "UninstallString").
// Each answers 1 on success and 0 on failure, with the reason in the last error (the
// registry's error code, or the one named below).
#pragma once

#include "framework/cstring.h"

constexpr char SHARED_DLLS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// With its trailing backslash: an entry's key path is this followed by its name.
constexpr char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Adds change to the count of filePath (the value name, exactly as given). A missing
// count, or one that is not a 4-byte number, counts as 0 and is replaced by a REG_DWORD.
// 1 when the count now holds the sum. A sum below 0 is not written: the count stays, and
// 0 comes back (ERROR_ARITHMETIC_OVERFLOW); a count of 0 stays as the value 0.
// (1 on a missing value -> 1; 1 again -> 2; -1 twice -> 0; -1 again -> still 0, result 0.)
int AdjustSharedDllCount(CString filePath, int change);
// Sets (or replaces) the entry's two string values, creating its key if needed; the
// command is written even when the display name could not be. 1 when both were written.
int AddUninstallEntry(CString entryName, CString displayName, CString uninstallCommand);
// Deletes the entry's key with everything below it; 1 when it was deleted. An empty name
// deletes nothing (the Uninstall key and the other entries stay).
int RemoveUninstallEntry(CString entryName);
