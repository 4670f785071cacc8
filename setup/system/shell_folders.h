// The shell's folders as the registry names them (string values of
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"), the program
// groups, and opening a folder in a shell window.
#pragma once

#include "framework/cstring.h"
#include "framework/cstring_array.h"

// On the Windows 95 family the current user's folder (value "Desktop", "Programs",
// "Start Menu", "Startup" under HKEY_CURRENT_USER); on Windows NT 4 or later the folder
// shared by all users ("Common Desktop" ... under HKEY_CURRENT_USER, else under
// HKEY_LOCAL_MACHINE); empty on Windows NT 3.x, elsewhere, and when no value names it.
CString GetDesktopFolder();
CString GetProgramsFolder();
CString GetStartMenuFolder();
CString GetStartupFolder();
// The "Fonts" value under HKEY_CURRENT_USER on Windows 4 or later, when
// IsDirectoryWritable passes it (so the current directory is left there); otherwise
// the Windows directory's "fonts". Never empty.
CString GetFontsFolder();
// Empties groups, then adds the name of every folder directly in GetProgramsFolder
// (hidden, read-only and system ones too; not "." and ".."). Where GetProgramsFolder is
// empty, the folders of the current directory are listed.
void ListProgramGroups(CStringArray& groups);
// Creates folder with its missing parents and opens it in a shell window (ShellExecute
// "open"): hidden for showMinimised 0; else shown, then opened again minimised. 1 if
// the first opening was started, else 0.
int ShellOpenFolder(CString folder, int showMinimised);
