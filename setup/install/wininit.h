// WININIT.INI: the file operations that the Windows 95 family carries out at its next
// start, the entries of the [rename] sections of WININIT.INI in the Windows directory,
// one per line, in order:
//   NUL=<path>                 delete <path>
//   <destination>=<new file>   put <new file> at <destination>
// Paths are written in 8.3 form (WininitPath): the start-up ignores entries with long
// names. This module is the one reader and writer of the file's entries.
#pragma once

#include "framework/cstring.h"

#include <functional>
#include <vector>

// 1 where the next start carries out WININIT.INI: on the Windows 95 family
// (GetPlatformId 1); 0 elsewhere, where the delayed moves (delayed_moves.h) take its
// place.
int StartUsesWininit();

struct WininitEntry {
    CString path;    // the file deleted, or the destination
    CString newFile; // the file put at path; empty for a deletion
};

// The line of an entry: {"C:\A.DLL", ""} -> "NUL=C:\A.DLL"; {"C:\A.DLL", "C:\01234"}
// -> "C:\A.DLL=C:\01234".
CString WininitEntryLine(const WininitEntry& entry);
// The entry of a key line, key and value trimmed as the INI reader has them (IniLineKey,
// IniLineValue); the key NUL in any case makes a deletion. " nul = C:\A.DLL" -> {"C:\A.DLL",
// ""}.
WininitEntry ParseWininitEntry(const CString& line);

// The form in which path goes into WININIT.INI: as it stands when it is a DOS path
// (IsDosPath), else its short form, which needs the file to exist. Empty when there is
// no such form.
//     "C:\OLD\A.DLL" -> "C:\OLD\A.DLL"; "C:\My Dir\A.DLL" -> GetShortPath of it
CString WininitPath(const CString& path);

// Calls visit(entry) for every entry of the [rename] sections, in file order (whole
// lines, as the edit reads them; one line in memory at a time). 1 when the file was read
// to its end or does not exist; 0 when it cannot be read or a line (or what visit keeps)
// does not fit in memory (ERROR_NOT_ENOUGH_MEMORY), the reason in GetLastError().
int ForEachWininitEntry(const std::function<void(const WininitEntry&)>& visit);

// The edit. Every entry for which drop is true goes (handed back in *dropped, in order,
// when dropped is not null), the others stay as they were written and in their order,
// and added follow them: every [rename] section of the file goes, and one holding what
// stays and then added follows the rest of the file, after an empty line. Nothing is
// written when nothing goes and nothing is added. The new file is written whole beside
// the old one before it takes its place, so that what was scheduled before is never
// lost on the way; what follows a Ctrl-Z byte is kept, and memory stays at one line
// (and the dropped entries) whatever the file's size. The edits of all processes of
// this library are serialised by a named mutex (a minute's wait at most), so that none
// loses another's entries. 1 when done. 0, WININIT.INI unchanged, nothing dropped and
// no temporary file left, when the file exists but cannot be read or replaced
// (read-only, held open), the new one cannot be written, a line does not fit in memory,
// or the mutex stays taken; the reason is in GetLastError().
int EditWininitEntries(const std::function<bool(const WininitEntry&)>& drop,
                       const std::vector<WininitEntry>& added, std::vector<WininitEntry>* dropped);
// EditWininitEntries that drops nothing.
int AddWininitEntries(const std::vector<WininitEntry>& added);
