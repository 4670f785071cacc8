// Special directories, directory chains, the writability probe and file existence.
// Paths from the system are returned as the system writes them, not normalised.
#pragma once

#include "framework/cstring.h"

// GetWindowsDirectoryA; empty when the call fails.
CString GetWindowsDir();
// GetSystemDirectoryA, or the Windows directory when IsDirectoryWritable of it fails
// (so it leaves the current directory at the system directory).
CString GetSystemDir();
// GetSystemDirectoryA as the system gives it, without GetSystemDir's probe and
// fall-back (so the current directory stays); empty when the call fails.
CString QuerySystemDir();
// GetTempPathA, with its trailing backslash.
CString GetTempDir();
// GetCurrentDirectoryA.
CString GetCurrentDir();
// Full path of the running program's executable.
CString GetModulePath();
// GetDirectoryPart of GetModulePath: no trailing backslash ("C:" for a program in a
// drive's root).
CString GetModuleDir();
// GetShortPathNameA of path, or empty when it fails.
CString GetShortPath(CString path);
// GetLongPathNameA of path (every existing component in its long form), or empty when it
// fails.
CString GetLongPath(CString path);
// GetFullPathNameA of path: relative to the current directory, ".." and "." resolved,
// trailing periods and blanks of the last component dropped; empty when it fails.
//     "sub\..\A.INI" in C:\Data -> "C:\Data\A.INI"
CString GetFullPath(CString path);
// Creates every missing ancestor from the top down, then path itself; the result is
// that of the last CreateDirectoryA (false when path existed already).
int CreateDirectoryPath(CString path);
// Removes path, then climbs removing ancestors longer than 3 characters (failures do
// not stop the climb); returns the result of removing path itself.
int RemoveDirectoryPath(CString path);
// Makes directory current (left so), creates directory\1234 with its missing parents,
// removes what the probe created; 1 if the probe could be created, else 0.
int IsDirectoryWritable(CString directory);
// 1 if path names an existing file, also one that another process holds open without
// sharing or that this process may not read (its attributes are asked, nothing is
// opened); 0 for an empty path, a directory or a missing file. The library's one test of
// "there as a file": the programs ask it too.
int FileExists(CString path);
// 1 when first and second name one existing file or directory, however each is spelt
// (case, "..", relative to the current directory, the short name, another hard link):
// the system gives both the same volume serial number and file index. Where it gives
// none (a device) the full paths are compared, case folded. 0 when they differ or either
// is missing.
//     IsSameFile("C:\Data\a.ini", "c:\data\sub\..\A.INI") == 1
int IsSameFile(CString first, CString second);
// 1 if path names an existing directory ("C:" and "C:\" included); 0 otherwise.
int DirectoryExists(CString path);
