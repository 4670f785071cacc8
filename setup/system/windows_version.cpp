#include "setup/system/windows_version.h"

#include "setup/text/str_helpers.h"

namespace {

// A fresh answer on every call: the identity a process sees may differ per program.
OSVERSIONINFOA QueryVersion() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info; // 148, the ANSI record
    GetVersionExA(&info);                   // fields stay 0 if it fails
    return info;
}

} // namespace

int GetPlatformId() {
    return static_cast<int>(QueryVersion().dwPlatformId);
}

int GetMajorVersion() {
    return static_cast<int>(QueryVersion().dwMajorVersion);
}

int GetMinorVersion() {
    return static_cast<int>(QueryVersion().dwMinorVersion);
}

int IsWindows4OrLater() {
    const OSVERSIONINFOA info = QueryVersion();
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        return 1;
    }
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 4 ? 1 : 0;
}

int IsForPlatform(CString mask, int platformId) {
    // Positions: 0 the Windows 95 family, 1 Windows NT 4 or later, 2 Windows NT 3.x.
    auto marked = [&mask](int position) {
        return position < mask.GetLength() && mask[position] == '1';
    };
    if (StrEqual(mask, "111", kMatchCase)) {
        return 1;
    }
    switch (platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return marked(0) ? 1 : 0;
    case VER_PLATFORM_WIN32_NT:
        return marked(IsWindows4OrLater() ? 1 : 2) ? 1 : 0;
    default:
        return 0;
    }
}

CString GetWindowsVersionText() {
    const OSVERSIONINFOA info = QueryVersion();
    // The Windows 95 family keeps its major and minor version in the high word.
    const DWORD build = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? LOWORD(info.dwBuildNumber)
                                                                        : info.dwBuildNumber;
    CString text;
    text.Format("%lu.%lu.%lu platform %lu", info.dwMajorVersion, info.dwMinorVersion, build,
                info.dwPlatformId);
    const CString servicePack = StrTrim(info.szCSDVersion);
    if (!servicePack.IsEmpty()) {
        text += " " + servicePack;
    }
    return text;
}
