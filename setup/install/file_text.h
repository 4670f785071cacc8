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
// temporary file created exclusively in the temporary directory and copied back over
// file; file keeps its attributes (a read-only file stays read-only). From the first read
// to the copy back file is held against other writers, so that no line another process
// appends is lost: a writer that has file open already makes the rewrite fail, one that
// comes later cannot open it meanwhile. 1 when file was rewritten. 0, file unchanged,
// its attributes as before and the temporary file gone, when file cannot be read
// (missing, a directory, held open by another process without sharing), another process
// holds it open for writing or against writers, it names a device ("NUL", "COM1",
// "C:\x\aux.txt": never opened; ERROR_NOT_SUPPORTED), a line does not fit in memory
// (ERROR_NOT_ENOUGH_MEMORY) or the temporary file cannot be written; GetLastError() then
// says why. A copy back that fails once it has begun writing (a failing disk) leaves
// file in part rewritten; one that needs more room than the disk has fails before it.
int ReplaceTextInFile(CString file, CString find, CString replacement, int exact);
// Empties lines, then appends every line read that is not empty, as read (untrimmed).
// 1 when file could be read, else 0; 0, lines emptied, also when the lines do not fit in
// memory (the last error ERROR_NOT_ENOUGH_MEMORY).
int ReadFileLines(CString file, CStringArray* lines);
