#include "setup/paths/redirection.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/paths/system_text.h"
#include "base/bound_function.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

namespace {

// The folders of system32 that the system does not redirect.
const char* const kShared[] = {"catroot", "catroot2", "drivers\\etc", "logfiles", "spool"};

// Empty when the system cannot tell (no WOW64, or the call fails).
CString Wow64SystemDir() {
    return SystemText(
        [](char* buffer, DWORD size) { return GetSystemWow64DirectoryA(buffer, size); });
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

// Whether the folders that both bitnesses share stay where they are. The system keeps
// them out of the redirection of system32 to SysWOW64 only: through Sysnative a 32-bit
// program reaches them in the native system32 like every other folder.
enum class SharedFolders { Stay, Move };

// path with the directory from replaced by to, when it lies inside from (and not in a
// shared folder that stays); else path as given, also when either directory is unknown.
CString Moved(const CString& path, const CString& from, const CString& to, SharedFolders shared) {
    if (!IsRedirected32BitProgram() || to.IsEmpty()) {
        return path;
    }
    CString rest;
    if (!Below(FullPath(path), from, rest) || (shared == SharedFolders::Stay && Shared(rest))) {
        return path;
    }
    return rest.IsEmpty() ? to : JoinPath(to, rest);
}

} // namespace

int IsRedirected32BitProgram() {
    // Bound at run time: Windows versions before WOW64 do not have the function.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const auto isWow64Process =
        LoadedModuleFunction<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 1 : 0;
}

CString UnredirectedPath(CString path) {
    const CString system32 = QuerySystemDir();
    const CString unredirected = Moved(path, system32, Wow64SystemDir(), SharedFolders::Stay);
    return unredirected != path
               ? unredirected
               : Moved(path, JoinPath(GetWindowsDir(), "Sysnative"), system32, SharedFolders::Move);
}

CString RedirectedPath(CString path) {
    const CString system32 = QuerySystemDir();
    // A shared folder of the native system32 is reached under its own name: it stays.
    const CString redirected = Moved(path, Wow64SystemDir(), system32, SharedFolders::Stay);
    return redirected != path
               ? redirected
               : Moved(path, system32, JoinPath(GetWindowsDir(), "Sysnative"), SharedFolders::Stay);
}
