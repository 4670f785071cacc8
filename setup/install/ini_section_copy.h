// Listing the sections of an INI-style file and copying chosen sections into another,
// by the INI reader's section-line rules (IsIniSectionLine, IniLineSection).
#pragma once

#include "framework/cstring_array.h"

// Empties sections, then appends the name of every line that starts with "[" and is a
// section line, in file order: a name that occurs twice is listed twice, " [x]" (a
// blank first) is not listed. 1 when file could be read, else 0; 0, sections emptied,
// also when the names do not fit in memory (the last error ERROR_NOT_ENOUGH_MEMORY).
// Lines are the line reader's pieces of at most 1022 characters.
int ListIniSections(CString file, CStringArray* sections);
// Writes to destination (created or emptied; its directory is not created) every
// section of source whose name is in sections (case folded: "rename" copies [Rename]),
// from its header up to the next section line, comments and blank lines included, in
// the order of source, not of the list; lines before the first section are left out.
// Lines are whole however long, bytes after a Ctrl-Z included, each written with CR LF.
// 1 when both files could be opened. 0, destination not created, emptied or changed,
// when source cannot be opened or destination names the source file itself, however
// spelt (IsSameFile: case, "..", a relative or a short name; the last error is then
// ERROR_INVALID_PARAMETER); 0 when destination cannot be opened, and 0 when source
// breaks off before its end (destination then holds what was copied); GetLastError()
// says why. Failed writes to destination are not reported.
//     source "x=1\r\n[a]\r\nk=1\r\n[b]\r\nm=2\r\n[A]\r\nn=3", sections {"A"}
//     -> "[a]\r\nk=1\r\n[A]\r\nn=3\r\n"
int CopyIniSections(CString source, CString destination, CStringArray* sections);
// CopyIniSections with the one name section.
int CopyIniSection(CString source, CString destination, CString section);
