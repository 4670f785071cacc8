// Section-level edits of INI files, with the line rules of the INI reader.
#pragma once

#include "framework/cstring_array.h"

// Empties lines, then collects the key lines of every section named section (case
// folded), exactly as read. 1 when the file could be read, else 0; 0, lines emptied,
// also when they do not fit in memory (the last error ERROR_NOT_ENOUGH_MEMORY).
int ReadIniSectionLines(CString file, CString section, CStringArray* lines);
// Rewrites file without the named sections (case folded): a section goes from its
// header to the next header; lines longer than 1022 characters stay whole, and so does
// everything after a Ctrl-Z byte (the rewrite reads bytes, not text). Rewritten by
// RewriteFileLines (setup/install/file_rewrite.h): held against other writers, through a
// temporary file copied back over file, attributes kept. 1 when file was rewritten; 0,
// file unchanged, the reason in GetLastError(), when it could not be (missing, a
// directory, a device, a file another writer holds, a copy back that failed: as there).
int RemoveIniSections(CString file, CStringArray* sections);
// RemoveIniSections with one name.
int RemoveIniSection(CString file, CString section);
// Appends an empty line, "[section]" and the lines to file (created when missing).
// 1 when everything was written, else 0.
int AppendIniSection(CString file, CString section, CStringArray* lines);
