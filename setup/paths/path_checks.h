// Plain-text tests of what a path would reach, for paths that come from files the
// installer ships (list entries) rather than from the system. Nothing here asks the
// file system. Backslash and slash both separate components, as the system takes them;
// blanks around the whole path are ignored, as JoinPath ignores them. A path is read as
// the system reads it, up to its first NUL byte: what follows one is never opened.
#pragma once

#include "framework/cstring.h"

// 1 when relativePath, joined to a directory, names something inside that directory:
// it does not start with a separator, holds no colon (drive, stream) and no component
// that climbs out (one that starts with a period and holds nothing but periods and
// blanks, two periods at least: "..", "...", ". .", ".. "). A blank
// before the first period is part of the name, as the system reads it (" .." is the
// directory itself). Else 0. Components are cut by character of the ANSI code page, so a
// trail byte that looks like a backslash cuts nothing. An empty path names the directory
// itself: 1.
//     "x.dll", "sub\x.dll", ".\x.dll", "a..b\x.dll", "a\ ..", "a\ ..\x" -> 1
//     "..\win.ini", "sub/../../x.dll", "... \x", "C:\x.dll", "C:x.dll", "\x.dll",
//     "\\srv\share\x.dll", "/x.dll", "x.dll:s", ".." and a NUL byte and "x" -> 0
int StaysInsideDirectory(CString relativePath);

// 1 when a component of path names a device rather than a file: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any case, with or without an
// extension, a colon or trailing blanks after the name; opening such a path opens the
// device (a serial port can block a read for ever). Else 0.
//     "COM1", "C:\dir\aux.txt", "lpt1:", "sub\Nul .dll", "AUX" and a NUL byte and ".dll" -> 1
//     "COM10", "com.dll", "C:\console\x.dll", "xnul" -> 0
int NamesDevice(CString path);
