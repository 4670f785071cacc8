#include "app/odbc_installer.h"

#include "base/scoped_handle.h"

#include <sql.h>

#include <string>

namespace {

using InstallDriverManagerFn = BOOL(WINAPI*)(LPSTR, WORD, WORD*);
using InstallDriverFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSTR, WORD, WORD*);
using InstallerErrorFn = SQLRETURN(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

// The installer keeps at most this many errors per call.
constexpr WORD kMaxInstallerErrors = 8;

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

// Loaded on the first call of any function, freed when the process ends; one attempt
// per process.
const ScopedModule& InstallerLibrary() {
    static const ScopedModule library([] {
        const std::string path = InstallerLibraryPath();
        return path.empty() ? nullptr : LoadLibraryA(path.c_str());
    }());
    return library;
}

template <typename Function> Function Find(const char* name) {
    const ScopedModule& library = InstallerLibrary();
    if (!library.IsValid()) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
}

} // namespace

BOOL OdbcInstallDriverManager(LPSTR path, WORD pathMax, WORD* pathOut) {
    const auto function = Find<InstallDriverManagerFn>("SQLInstallDriverManager");
    return function ? function(path, pathMax, pathOut) : FALSE;
}

BOOL OdbcInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut) {
    const auto function = Find<InstallDriverFn>("SQLInstallDriver");
    return function ? function(infFile, driver, path, pathMax, pathOut) : FALSE;
}

short OdbcInstallerError(WORD errorIndex, DWORD* errorCode, LPSTR message, WORD messageMax,
                         WORD* messageLength) {
    const auto function = Find<InstallerErrorFn>("SQLInstallerError");
    return function ? function(errorIndex, errorCode, message, messageMax, messageLength)
                    : static_cast<short>(SQL_ERROR);
}

std::vector<OdbcInstallerErrorRecord> ReadOdbcInstallerErrors() {
    std::vector<OdbcInstallerErrorRecord> errors;
    for (WORD index = 1; index <= kMaxInstallerErrors; ++index) {
        std::string message(SQL_MAX_MESSAGE_LENGTH, '\0');
        OdbcInstallerErrorRecord record;
        WORD length = 0;
        short result = OdbcInstallerError(index, &record.code, &message[0],
                                          static_cast<WORD>(message.size()), &length);
        if (result == SQL_SUCCESS_WITH_INFO && length >= message.size() && length < 0xFFFF) {
            message.assign(static_cast<size_t>(length) + 1, '\0');
            result = OdbcInstallerError(index, &record.code, &message[0],
                                        static_cast<WORD>(message.size()), &length);
        }
        if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
            break;
        }
        record.message = message.c_str();
        errors.push_back(record);
    }
    return errors;
}
