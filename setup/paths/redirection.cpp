#include "setup/paths/redirection.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

namespace {

// The folders of system32 that the system does not redirect.
const char* const kShared[] = {"catroot", "catroot2", "drivers\\etc", "logfiles", "spool"};

CString Wow64SystemDir() {
    char directory[MAX_PATH + 1] = {};
    const UINT length = GetSystemWow64DirectoryA(directory, sizeof directory);
    return length > 0 && length < sizeof directory ? CString(directory) : CString();
}

// The full path, or path as it stands when the system cannot make one.
CString FullPath(const CString& path) {
    const CString full = GetFullPath(path);
    return full.IsEmpty() ? path : full;
}

// The part of path below directory ("a.dll" of "C:\W\S\a.dll" below "C:\W\S", "" of
// the directory itself); false when path is not inside it.
bool Below(const CString& path, const CString& directory, CString& rest) {
    const int length = directory.GetLength();
    if (directory.IsEmpty() || path.GetLength() < length ||
        !StrEqual(path.Left(length), directory, kIgnoreCase)) {
        return false;
    }
    if (path.GetLength() == length) {
        rest = CString();
        return true;
    }
    if (path[length] != '\\') {
        return false;
    }
    rest = path.Mid(length + 1);
    return true;
}

bool Shared(const CString& rest) {
    for (const char* folder : kShared) {
        CString inside;
        if (StrEqual(rest, folder, kIgnoreCase) || Below(rest, folder, inside)) {
            return true;
        }
    }
    return false;
}

// path with the directory from replaced by to, when it lies inside from and not in a
// shared folder; else path as given.
CString Moved(const CString& path, const CString& from, const CString& to) {
    if (!IsRedirected32BitProgram()) {
        return path;
    }
    CString rest;
    if (!Below(FullPath(path), from, rest) || Shared(rest)) {
        return path;
    }
    return rest.IsEmpty() ? to : JoinPath(to, rest);
}

} // namespace

int IsRedirected32BitProgram() {
    // Looked up: Windows versions before WOW64 do not have the function.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 1 : 0;
}

CString UnredirectedPath(CString path) {
    const CString system32 = QuerySystemDir();
    const CString unredirected = Moved(path, system32, Wow64SystemDir());
    return unredirected != path ? unredirected
                                : Moved(path, JoinPath(GetWindowsDir(), "Sysnative"), system32);
}

CString RedirectedPath(CString path) {
    const CString system32 = QuerySystemDir();
    const CString redirected = Moved(path, Wow64SystemDir(), system32);
    return redirected != path ? redirected
                              : Moved(path, system32, JoinPath(GetWindowsDir(), "Sysnative"));
}
