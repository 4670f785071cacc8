// The library's own reader of INI-style text files: line classifiers and one lookup.
// Every routine of the library that reads INI files classifies lines by these rules.
#pragma once

#include "framework/cstring.h"

// Section name of a line: comment (from the first ";") dropped, then the text after
// the first "[" up to the next "]" (or the end), trimmed; empty without "[".
// "[ Setup ] ; main" -> "Setup"; "Dir=C:\[x]\y" -> "x".
CString IniLineSection(CString line);
// 1 if IniLineSection(line) is not empty.
int IsIniSectionLine(CString line);
// Trimmed text before the first "=", else empty. "; Path=old" -> "; Path".
CString IniLineKey(CString line);
// Trimmed text after the first "=", else empty. "a=b=c" -> "b=c".
CString IniLineValue(CString line);
// 1 if IniLineKey(line) is not empty.
int IsIniKeyLine(CString line);
// Value of the first line with the key (case folded) in the first section of that
// name; an empty section means any line of the file. Empty when the key is blank
// (the file is not opened), the file cannot be opened, or nothing matches.
CString ReadIniValue(CString file, CString section, CString key);
