// Drives, free space and the text in which a size is shown to the user.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// Free bytes on the drive of a root such as "C:" or "C:\" (normalised first), from
// GetDiskFreeSpaceA, formed without wrapping: 80 GB free give 80 GB, not their rest
// modulo 4 GB; the last error is then 0, so that a full drive's 0 is told from a
// failure. 0 when the call fails (its last error kept), and for a path that is not a
// drive's root, which is not asked about (ERROR_INVALID_NAME): "", "C:\WINDOWS",
// "\\server\share\", "AB:\".
double GetDiskFreeBytes(CString path);
// The space a file of size bytes takes on the drive of path: whole clusters, always one
// more than size / cluster (0 bytes take one cluster, 4096 bytes on 4096-byte clusters
// take 8192). Stores size in *sizeOnDisk first; 1 with the rounded size stored when the
// drive's cluster size was found. 0, *sizeOnDisk left at size, for a path without a
// drive letter (a network or relative path: last error ERROR_INVALID_DRIVE), a drive the
// system cannot measure, or a rounded size beyond 32 bits (ERROR_ARITHMETIC_OVERFLOW).
int GetSizeOnDisk(CString path, DWORD size, DWORD* sizeOnDisk);
// The first letter from F to Z that is not in use, as "G" (no colon); empty when every
// one of them is in use, even if a letter from A to E is free.
CString GetFreeDriveLetter();
// The letter's bit of GetLogicalDrives (nonzero when the drive exists); a lower-case
// letter counts as its upper-case form; 0 for anything but a letter.
DWORD IsDriveInUse(char letter);
// 1 for an empty path and for a path that, without its backslashes and trimmed, has
// nothing after its first colon: "C:", "C:\", "C:\\", "AB:\" give 1; "C:\WINDOWS" and
// "\\server\share" (no colon) give 0.
int IsDriveRoot(CString path);
// "%0.0f MB" from 10 MB on, "%0.1f MB" from 1 MB (1024 * 1024 bytes) on, else
// "%0.0f KB": 50 MB -> "50 MB", 1.5 MB -> "1.5 MB", 512 KB -> "512 KB", 0 -> "0 KB".
CString FormatSize(double bytes);
// The same text as FormatSize: callers expect its thresholds and formats.
CString FormatSizeAdjusted(double bytes);
