// The WININIT.INI edit of the Windows 95 family: entries added to the [rename] section
// of the Windows directory's WININIT.INI, which Windows carries out at its next start.
//
// [rename] entries, one per line, carried out in order:
//   NUL=<path>                 delete <path>
//   <destination>=<new file>   put <new file> at <destination>
#pragma once

#include "framework/cstring_array.h"

// The form in which path goes into WININIT.INI: as it stands when every component after
// the drive is a DOS name (8.3, no blanks, one period at most), else its short form,
// which needs the file to exist. Empty when there is no such form.
//     "C:\OLD\A.DLL" -> "C:\OLD\A.DLL"; "C:\My Dir\A.DLL" -> GetShortPath of it
CString WininitPath(const CString& path);

// Adds entries to the end of the [rename] section: every [rename] section of the file
// goes, and one holding the entries they held (their key lines, in order) and then the
// new ones follows the rest of the file, after an empty line. The new file is written
// whole beside the old one before it takes its place, so that what was scheduled before
// is never lost on the way; what follows a Ctrl-Z byte is kept, and memory stays at one
// line whatever the file's size. The edits of all processes of this library are
// serialised by a named mutex (a minute's wait at most), so that none loses another's
// entries. 1 when the entries are in place. 0, WININIT.INI unchanged and no temporary
// file left, when the file exists but cannot be read or replaced (read-only, held open),
// the new one cannot be written, a line does not fit in memory, or the mutex stays
// taken; the reason is in GetLastError().
int AddWininitEntries(const CStringArray& newEntries);
