// Windows version tests. Every call asks the system afresh (GetVersionExA).
#pragma once

#include "framework/cstring.h"

// 0 Win32s, 1 Windows 95 family, 2 Windows NT.
int GetPlatformId();
int GetMajorVersion();
int GetMinorVersion();
// 1 on the Windows 95 family, or on Windows NT with major version 4 or more; else 0.
int IsWindows4OrLater();
// 1 if mask is "111"; for platform 1 if mask[0] is '1'; for platform 2 if mask[1]
// (Windows 4 or later, as the running system says) or mask[2] (NT 3.x) is '1'; else 0.
int IsForPlatform(CString mask, int platformId);
// The version for a log: "major.minor.build platform id", then the service pack text
// when there is one. "6.1.7601 platform 2 Service Pack 1"; on the Windows 95 family the
// build is the low word of the build number: "4.0.950 platform 1".
CString GetWindowsVersionText();
