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
// system directory becomes the one inside SysWOW64 (but for the shared folders, which stay),
// one inside Sysnative the one inside system32 (the shared folders too: through Sysnative
// they are the native system32's); any other path, and every path of a program that is
// not redirected, is returned as given; so is a path inside the system directory when the
// system cannot name SysWOW64. Relative paths are taken from the current directory.
//     "C:\W\system32\a.dll"    -> "C:\W\SysWOW64\a.dll"
//     "C:\W\Sysnative\a.dll"   -> "C:\W\system32\a.dll"
//     "C:\W\system32\spool\x"  -> itself
//     "C:\W\Sysnative\spool\x" -> "C:\W\system32\spool\x"
//     "C:\W\win.ini"           -> itself
CString UnredirectedPath(CString path);
// The reverse: how this program names the file that native code names path (a shared
// folder of the native system32 under its own name).
//     "C:\W\SysWOW64\a.dll"   -> "C:\W\system32\a.dll"
//     "C:\W\system32\a.dll"   -> "C:\W\Sysnative\a.dll"
//     "C:\W\system32\spool\x" -> itself
CString RedirectedPath(CString path);
