#include "setup/system/fonts.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/registry.h"
#include "setup/system/registry_names.h"
#include "setup/system/windows_version.h"
#include "setup/text/str_helpers.h"

namespace {

// The record's value path: install and removal use the same one, so that a face name
// with blanks at its ends is found again. Empty, with the reason in the last error, for
// a platform without a font list and for a face name that would put the record into
// another key or under another name.
CString FontValuePath(int platform, const CString& faceName) {
    const char* key = platform == VER_PLATFORM_WIN32_WINDOWS ? FONTS_KEY_WINDOWS
                      : platform == VER_PLATFORM_WIN32_NT    ? FONTS_KEY_NT
                                                             : nullptr;
    if (!key) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return CString();
    }
    if (!IsOneRegistryName(faceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return CString();
    }
    return CString(key) + "\\" + faceName + " (TrueType)";
}

// On Windows NT 3.x a TrueType file is loaded through a font resource file: makes
// "<Windows>\system\<name before its first dot>.FOT" for fontFile and gives its path,
// or fontFile itself when it cannot be made (the file is then added directly).
CString MakeFontResourceFile(const CString& fontFile) {
    const CString folder = JoinPath(GetWindowsDir(), "\\system");
    CreateDirectoryA(folder, nullptr); // usually there already
    const CString resourceFile =
        JoinPath(folder, StrBefore(GetFileNamePart(fontFile), ".") + ".FOT");
    return CreateScalableFontResourceA(0, resourceFile, fontFile, nullptr) ? resourceFile
                                                                           : fontFile;
}

} // namespace

int InstallFont(CString fontFile, CString faceName) {
    const int platform = GetPlatformId();
    const CString valuePath = FontValuePath(platform, faceName);
    if (valuePath.IsEmpty()) {
        return 0;
    }
    if (platform == VER_PLATFORM_WIN32_NT && !IsWindows4OrLater()) {
        fontFile = MakeFontResourceFile(fontFile);
    }
    if (AddFontResourceA(fontFile) <= 0) {
        return 0;
    }
    return WriteRegString(HKEY_LOCAL_MACHINE, valuePath, fontFile);
}

int RemoveFont(CString fontFile, CString faceName) {
    const CString valuePath = FontValuePath(GetPlatformId(), faceName);
    if (valuePath.IsEmpty()) {
        return 0;
    }
    if (!RemoveFontResourceA(fontFile)) {
        return 0;
    }
    const int deleted = DeleteRegValue(HKEY_LOCAL_MACHINE, valuePath);
    const DWORD reason = GetLastError();
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    SetLastError(reason); // the deletion's, not the broadcast's
    return deleted;
}
