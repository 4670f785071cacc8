// Searching, rewriting and reading whole text files.
//
// FileContainsText and ReadFileLines read with the library's line reader (text mode,
// pieces of at most 1022 characters, a last line delivered at the end of the file).
// ReplaceTextInFile rewrites whole lines, however long, and keeps every byte after a
// Ctrl-Z (it reads bytes); each line it writes ends with CR LF, so the last line gets a
// line end and a file that ends with one gets one empty line more:
//     "a\r\nb"  ->  "a\r\nb\r\n"        "a\r\n"  ->  "a\r\n\r\n"
#pragma once

#include "framework/cstring_array.h"
#include "setup/text/str_helpers.h" // kIgnoreCase, kMatchCase for the exact arguments

// 1 when some line of file contains text (StrContains with exact), else 0, also when the
// file cannot be read. An empty text is in every file that can be read, even an empty one.
int FileContainsText(CString file, CString text, int exact);
// Rewrites file with StrReplace(line, find, replacement, exact) of every line, through a
// temporary file created exclusively in the temporary directory and copied over file;
// file keeps its attributes (a read-only file stays read-only). 1 when file was
// rewritten. 0, file unchanged, its attributes as before and the temporary file gone,
// when file cannot be read (missing, held open by another process without sharing), the
// temporary file cannot be written, or the copy back fails (another process holds file
// open against writers); GetLastError() then says why.
int ReplaceTextInFile(CString file, CString find, CString replacement, int exact);
// Empties lines, then appends every line read that is not empty, as read (untrimmed).
// 1 when file could be read, else 0.
int ReadFileLines(CString file, CStringArray* lines);
