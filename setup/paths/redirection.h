// The file system redirection that a 32-bit program meets on 64-bit Windows. It sees the
// 32-bit system directory under the system directory's own name (C:\W\system32, which
// the system redirects to C:\W\SysWOW64, except for the folders of system32 that both
// bitnesses share: catroot, catroot2, drivers\etc, logfiles and spool) and the native
// system directory as C:\W\Sysnative. What waits for the next start of Windows is carried
// out by native code, which meets no redirection, so a path recorded for it must name the
// file as native code does.
#pragma once

#include "framework/cstring.h"

// 1 for a 32-bit program on 64-bit Windows (WOW64), whose paths are redirected; else 0,
// also on a Windows that cannot tell (one older than WOW64).
int IsRedirected32BitProgram();

// path as native code names the same file. For a redirected program a path inside its
// system directory becomes the one inside SysWOW64, one inside Sysnative the one inside
// system32; any other path, and every path of a program that is not redirected, is
// returned as given. Relative paths are taken from the current directory.
//     "C:\W\system32\a.dll" -> "C:\W\SysWOW64\a.dll"   "C:\W\Sysnative\a.dll" ->
//     "C:\W\system32\a.dll" "C:\W\system32\spool\x" -> itself                "C:\W\win.ini" ->
//     itself
CString UnredirectedPath(CString path);
// The reverse: how this program names the file that native code names path.
//     "C:\W\SysWOW64\a.dll" -> "C:\W\system32\a.dll"   "C:\W\system32\a.dll" ->
//     "C:\W\Sysnative\a.dll"
CString RedirectedPath(CString path);
