// The line copies that rewrites of INI files share (RemoveIniSections, the WININIT.INI
// edit). They read whole lines (WholeLineReader): what follows a Ctrl-Z byte is copied
// like any other text, and a line longer than the INI reader's pieces is handled as the
// one line it is. Each line is written with CR LF; one line is in memory at a time.
// Section headers and key lines follow the INI reader's rules (IsIniSectionLine,
// IsIniKeyLine); section names are compared case folded.
#pragma once

#include "framework/cstring_array.h"
#include "setup/install/temp_file.h"

#include <functional>

// Writes the lines of file to out, leaving out every section named in sections (null:
// none); a section runs from its header to the next header. False when file cannot be
// opened or read to its end or a line does not fit in memory, the reason in
// GetLastError(); out then holds only part of the file.
//     sections {"x"}: "a=1\r\n[x]\r\nk=1\r\n[y]\r\nm=2" -> "a=1", "[y]", "m=2"
bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out);

// Calls visit(line) with the key lines of every section named in sections, in the order
// of the file; their headers, comments and blank lines are left out. False as above
// (what visit has seen is then not the whole file).
//     sections {"rename"}: "[rename]\r\nNUL=a\r\n; c\r\n[x]\r\ny=1\r\n[RENAME]\r\nb=c"
//     -> "NUL=a", "b=c"
bool ForEachIniSectionKeyLine(const CString& file, CStringArray* sections,
                              const std::function<void(const CString&)>& visit);
