// The mark by which a deferred custom action asks for a restart at the end of the
// installation: deferred actions run in the installation script, where the session
// cannot be told to restart, so they leave the mark and an immediate action after
// InstallFinalize takes it.
//
// The mark is the REG_DWORD value 1 named by the product code, under
// HKLM\Software\Tamrock Restart Marks in the 32-bit view of the registry (both builds
// of the library share it, so a package may mix them); the key goes with its last mark.
// A mark left by an installation that failed after it was set asks the next
// installation of the same product for one restart more, never for one less.
#pragma once

#include "framework/cstring.h"

// Leaves the mark of productCode ("{...}"); 1 when it is set, else 0 with the registry's
// error in the last error.
int SetRestartMark(const CString& productCode);

// Takes the mark of productCode away: 1 when there was one (it is then gone), 0 when
// there was none or it could not be read or deleted (the registry's error in the last
// error; ERROR_FILE_NOT_FOUND for no mark).
int TakeRestartMark(const CString& productCode);
