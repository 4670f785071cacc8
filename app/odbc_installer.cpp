#include "app/odbc_installer.h"

#include "setup/system/scoped_handle.h"

#include <string>

namespace {

using InstallDriverManagerFn = BOOL(WINAPI*)(LPSTR, WORD, WORD*);
using InstallDriverFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSTR, WORD, WORD*);

// The address of an export of the loaded library; null when it was not loaded.
FARPROC FindExport(const ScopedModule& library, const char* name) {
    return library.IsValid() ? GetProcAddress(library.Get(), name) : nullptr;
}

// Full path of odbccp32.dll in the system directory; empty when that is unknown.
std::string InstallerLibraryPath() {
    const UINT needed = GetSystemDirectoryA(nullptr, 0);
    if (needed == 0) {
        return std::string();
    }
    std::string directory(needed, '\0');
    const UINT length = GetSystemDirectoryA(&directory[0], needed);
    if (length == 0 || length >= needed) {
        return std::string();
    }
    directory.resize(length);
    if (directory.back() != '\\') {
        directory += '\\';
    }
    return directory + "odbccp32.dll";
}

// Loaded on the first call of either function; one attempt per process. Freed when the
// process ends.
const ScopedModule& InstallerLibrary() {
    static const ScopedModule library([] {
        const std::string path = InstallerLibraryPath();
        return path.empty() ? nullptr : LoadLibraryA(path.c_str());
    }());
    return library;
}

} // namespace

BOOL OdbcInstallDriverManager(LPSTR path, WORD pathMax, WORD* pathOut) {
    const auto function = reinterpret_cast<InstallDriverManagerFn>(
        reinterpret_cast<void*>(FindExport(InstallerLibrary(), "SQLInstallDriverManager")));
    return function ? function(path, pathMax, pathOut) : FALSE;
}

BOOL OdbcInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut) {
    const auto function = reinterpret_cast<InstallDriverFn>(
        reinterpret_cast<void*>(FindExport(InstallerLibrary(), "SQLInstallDriver")));
    return function ? function(infFile, driver, path, pathMax, pathOut) : FALSE;
}
