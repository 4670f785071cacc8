// Section-level edits of INI files, with the line rules of the INI reader.
#pragma once

#include "framework/cstring_array.h"

// Empties lines, then collects the key lines of every section named section (case
// folded), exactly as read. 1 when the file could be read, else 0; 0, lines emptied,
// also when they do not fit in memory (the last error ERROR_NOT_ENOUGH_MEMORY).
int ReadIniSectionLines(CString file, CString section, CStringArray* lines);
// Rewrites file without the named sections (case folded): a section goes from its
// header to the next header; lines longer than 1022 characters stay whole, and so does
// everything after a Ctrl-Z byte (the rewrite reads bytes, not text). Goes through
// a temporary file created exclusively in the temporary directory, copied over file.
// 1 when the copy was written whole (even if copying it back failed); 0, the file
// unchanged, when file is missing or unreadable (also part of it, or a line too long for
// memory) or the temporary file failed.
int RemoveIniSections(CString file, CStringArray* sections);
// RemoveIniSections with one name.
int RemoveIniSection(CString file, CString section);
// Appends an empty line, "[section]" and the lines to file (created when missing).
// 1 when everything was written, else 0.
int AppendIniSection(CString file, CString section, CStringArray* lines);
