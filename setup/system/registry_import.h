// Importing a registry script through the system's registry editor, silently.
#pragma once

#include "framework/cstring.h"

// The command ImportRegFile runs: the registry editor by its full path in the Windows
// directory (a regedit.exe in the current directory is never the one started), "/S",
// and the script's short (8.3) form, or, when it has none, the path as given, quoted
// when it holds a blank so that it reaches the editor as one argument:
//     "C:\no dir\x.reg" without short form -> C:\windows\regedit.exe /S "C:\no dir\x.reg"
CString RegistryImportCommand(CString scriptPath);
// Starts RegistryImportCommand hidden (WinExec) and does not wait for the import: 1 if
// the editor was started (even if the import then fails), else 0 with WinExec's last
// error kept.
int ImportRegFile(CString scriptPath);
