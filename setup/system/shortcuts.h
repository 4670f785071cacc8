// Shortcut files (.LNK) written through the system's shell-link object.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// Writes folder\name.LNK (the folder must exist; an existing file is replaced) for the
// command line: the program path, and after the first byte 0x95 its arguments:
//     ("C:\Start", "Tool", "C:\App\TOOL.EXE\x95-x", "C:\App") -> C:\Start\Tool.LNK
//     with target C:\App\TOOL.EXE, arguments -x, description Tool, working folder
//     C:\App, and the icon of TOOL.EXE (a program path holding ".exe", in any case).
// 1 if every step succeeded, else 0; a failed property still leaves a file with the
// others. A shortcut path of 260 characters or more is not written. Initialises COM on
// the calling thread for the call only. On 0 the last error tells the first failure:
// the Windows error a failed result carries (ERROR_FILENAME_EXCED_RANGE for a path that
// does not fit), else the failed HRESULT itself.
// The name must keep the file inside folder: a name that climbs out ("..\x", "a/../../x"),
// starts with a separator, holds a colon (a drive, "C:x", or a stream), names a device
// ("NUL", "sub\Con") or holds a zero byte is refused before anything is written (0,
// ERROR_INVALID_NAME). A name with a subfolder, "Group\Tool", writes into that folder
// when it exists.
int CreateShortcut(CString folder, CString name, CString commandLine, CString workingFolder);
