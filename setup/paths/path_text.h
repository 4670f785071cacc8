// Path composition and splitting as plain text; nothing here asks the file system.
// The backslash is the only separator; "." and ".." are never resolved.
#pragma once

#include "framework/cstring.h"

// Collapses runs of backslashes (keeping a leading pair for network paths and for
// blank or empty input), drops one trailing backslash and gives a bare drive its root
// back: "C:\Windows\\System\" -> "C:\Windows\System", "C:" -> "C:\", "\" -> "",
// "\\" -> "\". Changes path in place.
void NormalizePath(CString& path);
// directory trimmed + "\" + name trimmed, normalised; just name trimmed when directory
// is empty. ("C:\Windows\", "System") -> "C:\Windows\System"; ("C:", "x.dll") ->
// "C:\x.dll".
CString JoinPath(CString directory, CString name);
// Text before the last backslash, else empty. "C:\file.txt" -> "C:".
CString GetDirectoryPart(CString path);
// Text after the last backslash, else the whole path. "C:\dir\" -> "".
CString GetFileNamePart(CString path);
// A letter and a colon when the trimmed path starts with exactly one letter before
// its first colon, else empty. " d:\x " -> "d:".
CString GetDrivePart(CString path);
// The drive letter (with its colon when withColon is nonzero), or for a path without
// a colon the network root "\\" field 3 "\" field 4. "\\server\share\dir" ->
// "\\server\share".
CString GetRootPart(CString path, int withColon);
// The path with every occurrence of its root prefix removed. "C:\dir\f" -> "dir\f".
CString GetPathBelowRoot(CString path);
// The path when shorter than width; else the head of width characters cut before its
// last backslash, "\...\", and the file name part.
CString AbbreviatePath(CString path, int width);
// 1 if every component after the first backslash fits the 8.3 length rules, else 0.
int Is8Dot3Path(CString path);
