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
// 1 when path names its target without a current directory or current drive: a drive
// letter, a colon and a backslash ("C:\x"), or two backslashes and a name that is no
// backslash: a network share ("\\server\share\x") and the device and verbatim forms
// ("\\.\COM1", "\\?\C:\x"), which name their target outright too. Taken as it stands:
// no blanks trimmed, and the slash is no separator here. Else 0.
//     "C:\x.dll", "c:\", "\\srv\share\x.dll", "\\.\COM1", "\\?\C:\x" -> 1
//     "x.dll", "sub\x.dll", "C:x.dll", "C:", "\x.dll", "\\", "\\\x", "1:\x", " C:\x",
//     "C:/x", "" -> 0
int IsFullyQualifiedPath(CString path);
// IsFullyQualifiedPath without the device and verbatim forms: a drive's or a network
// share's path, one whose every component the file system reads by its own rules (a
// device or verbatim path skips them: "\\?\" takes "." and trailing blanks literally).
// "\\." and "\\?" with a backslash or nothing after them are those forms.
//     "C:\x.dll", "\\srv\share\x.dll" -> 1;  "\\.\COM1", "\\?\C:\x", "\\.", "C:x" -> 0
int IsDriveOrSharePath(CString path);
// The path when shorter than width; else the head of width characters cut before its
// last backslash, "\...\", and the file name part.
CString AbbreviatePath(CString path, int width);
// The 8.3 rules, on every component after the first backslash (the drive, or whatever
// stands before the first backslash, is not checked; an empty component passes).
// Is8Dot3Path checks lengths only: at most 8 characters, or at most 12 with no more than
// 3 after the first period. IsDosPath asks for DOS names as they stand, which is what
// the Windows 95 family's start-up needs: a base of 1 to 8 characters, at most one
// period and 3 characters after it, and none of blank, control characters and
// "*+,/:;<=>?[]|.
//     "C:\ABCDEFGHI.TX": Is8Dot3Path 1, IsDosPath 0 (a base of 9)
//     "C:\MY DIR\A.DLL": Is8Dot3Path 1, IsDosPath 0 (a blank)
int Is8Dot3Path(CString path);
int IsDosPath(CString path);
