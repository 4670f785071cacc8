// The ODBC installer's functions, bound at run time from the system directory's
// library on the first call, and the queries of what it has registered.
#include "app/odbc_installer.h"

#include "base/bound_function.h"
#include "base/scoped_handle.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include <odbcinst.h>
#include <sql.h>

#include <algorithm>
#include <string>

namespace {

using InstallDriverManagerFn = BOOL(WINAPI*)(LPSTR, WORD, WORD*);
using InstallDriverFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSTR, WORD, WORD*);
using InstallerErrorFn = SQLRETURN(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);
using GetInstalledDriversFn = BOOL(WINAPI*)(LPSTR, WORD, WORD*);
using ConfigDriverFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR, LPSTR, WORD, WORD*);
using RemoveDriverFn = BOOL(WINAPI*)(LPCSTR, BOOL, LPDWORD);
using RemoveDriverManagerFn = BOOL(WINAPI*)(LPDWORD);

// The installer keeps at most this many errors per call.
constexpr WORD kMaxInstallerErrors = 8;
// Where the ODBC installer keeps each driver's values, a key per description.
const char kDriversKey[] = "Software\\ODBC\\ODBCINST.INI\\";

// The first room given for the list of drivers, and the most a WORD size allows.
constexpr size_t kFirstDriverListSize = 4096;
constexpr size_t kMostDriverListSize = 0xFFFF;

// Full path of odbccp32.dll in the system directory; empty when that is unknown.
CString InstallerLibraryPath() {
    const CString directory = QuerySystemDir();
    return directory.IsEmpty() ? CString() : JoinPath(directory, "odbccp32.dll");
}

// Loaded on the first call of any function, freed when the process ends; one attempt
// per process.
const ScopedModule& InstallerLibrary() {
    // A function-local static is initialised once, even when threads race for it, and a null
    // result is kept like a handle: after a failed load every later call finds the library missing
    // and does not try again.
    static const ScopedModule library([] {
        const CString path = InstallerLibraryPath();
        // An unknown system directory ends here as a null module, so LoadLibraryA is never given a
        // path without its directory.
        return path.IsEmpty() ? nullptr : LoadLibraryA(path);
    }());
    return library;
}

// The installer's key of a driver, opened to read, in this program's registry view.
bool OpenDriverKey(const CString& description, ScopedRegKey& key) {
    // KEY_QUERY_VALUE is enough for the reads here; asking for write access under
    // HKEY_LOCAL_MACHINE would fail for a user without administrator rights.
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kDriversKey + description.Str()).c_str(), 0,
                         KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS;
}

// Looks up one export by name and gives it the caller's function type. Function must match the
// export's signature and calling convention, since nothing checks the cast. The result may be
// null, so each wrapper below tests it before calling.
template <typename Function> Function Find(const char* name) {
    const ScopedModule& library = InstallerLibrary();
    if (!library.IsValid()) {
        return nullptr;
    }
    return BoundFunction<Function>(library.Get(), name);
}

} // namespace

// When the function cannot be found, this wrapper and those below return their failure value
// without writing to the out parameters, so a caller must look at the result before it reads them.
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
    // SQL_ERROR rather than SQL_NO_DATA: a missing library then reads as "cannot tell", not as "no
    // error", which makes ReadInstalledOdbcDrivers return false.
    return function ? function(errorIndex, errorCode, message, messageMax, messageLength)
                    : static_cast<short>(SQL_ERROR);
}

BOOL OdbcGetInstalledDrivers(LPSTR buffer, WORD bufferMax, WORD* bufferOut) {
    const auto function = Find<GetInstalledDriversFn>("SQLGetInstalledDrivers");
    return function ? function(buffer, bufferMax, bufferOut) : FALSE;
}

BOOL OdbcConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args, LPSTR message,
                      WORD messageMax, WORD* messageOut) {
    const auto function = Find<ConfigDriverFn>("SQLConfigDriver");
    return function ? function(parent, request, driver, args, message, messageMax, messageOut)
                    : FALSE;
}

BOOL OdbcRemoveDriver(LPCSTR driver, BOOL removeDsn, DWORD* usageCount) {
    const auto function = Find<RemoveDriverFn>("SQLRemoveDriver");
    return function ? function(driver, removeDsn, usageCount) : FALSE;
}

BOOL OdbcRemoveDriverManager(DWORD* usageCount) {
    const auto function = Find<RemoveDriverManagerFn>("SQLRemoveDriverManager");
    return function ? function(usageCount) : FALSE;
}

std::vector<OdbcInstallerErrorRecord> ReadOdbcInstallerErrors() {
    std::vector<OdbcInstallerErrorRecord> errors;
    // Installer errors are numbered from 1, and the first index that gives no record ends the
    // loop.
    for (WORD index = 1; index <= kMaxInstallerErrors; ++index) {
        std::string message(SQL_MAX_MESSAGE_LENGTH, '\0');
        OdbcInstallerErrorRecord record;
        WORD length = 0;
        short result = OdbcInstallerError(index, &record.code, &message[0],
                                          static_cast<WORD>(message.size()), &length);
        // length leaves out the closing zero, so a length equal to the buffer's size is already a
        // cut message. With 512 bytes of room and a length of 600, the second call gets 601. A
        // length of 0xFFFF is left cut, because 65536 bytes would become 0 in the WORD size.
        if (result == SQL_SUCCESS_WITH_INFO && length >= message.size() && length < 0xFFFF) {
            message.assign(static_cast<size_t>(length) + 1, '\0');
            result = OdbcInstallerError(index, &record.code, &message[0],
                                        static_cast<WORD>(message.size()), &length);
        }
        if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
            break;
        }
        // Going through c_str() drops the unused zeros at the end of the buffer.
        record.message = message.c_str();
        errors.push_back(record);
    }
    return errors;
}

bool ReadInstalledOdbcDrivers(std::vector<CString>& descriptions) {
    descriptions.clear();
    std::string list(kFirstDriverListSize, '\0');
    WORD written = 0;
    for (;;) {
        // The cast loses nothing, since the list never grows beyond kMostDriverListSize.
        if (!OdbcGetInstalledDrivers(&list[0], static_cast<WORD>(list.size()), &written)) {
            DWORD code = 0;
            char message[SQL_MAX_MESSAGE_LENGTH] = {};
            WORD length = 0;
            // Only the first error is looked at, and directly after the failed call, because
            // another installer call would replace it. Reading it leaves it in place for the
            // caller.
            const short status = OdbcInstallerError(1, &code, message, sizeof message, &length);
            return (status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO) &&
                   code == ODBC_ERROR_COMPONENT_NOT_FOUND;
        }
        // A full buffer may have cut the list: the installer does not say.
        if (written < list.size() || list.size() == kMostDriverListSize) {
            break;
        }
        // The room goes 4096, 8192, 16384, 32768, then 65535: the last doubling would give 65536,
        // which a WORD cannot hold. Each round fetches the whole list again.
        list.assign(std::min(list.size() * 2, kMostDriverListSize), '\0');
    }
    // Bounds the walk by the buffer even if the installer reports more bytes than it was given.
    const size_t end = std::min<size_t>(written, list.size());
    size_t start = 0;
    // An empty string ends the list: "A\0B\0\0" gives A and B, then start stands on the last zero.
    while (start < end && list[start] != '\0') {
        // The search may run past end into the zeros the buffer was filled with, so a zero found
        // there does not close a name.
        const size_t zero = list.find('\0', start);
        if (zero == std::string::npos || zero >= end) {
            break; // a name cut by the end of the room is no name
        }
        descriptions.push_back(CString(list.c_str() + start, static_cast<int>(zero - start)));
        start = zero + 1;
    }
    return true;
}

CString ReadOdbcDriverSetup(const CString& description) {
    return ReadOdbcDriverValue(description, "Setup");
}

bool ReadOdbcDriverUsageCount(const CString& description, DWORD* count) {
    ScopedRegKey key;
    if (!OpenDriverKey(description, key)) {
        return false;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // The value is read into a local, and *count is set only after type and size are checked. Data
    // longer than four bytes fails with ERROR_MORE_DATA; a shorter REG_DWORD is caught by the size
    // test.
    if (RegQueryValueExA(key.Get(), "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return false;
    }
    *count = value;
    return true;
}

BOOL OdbcConfigDataSource(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    using ConfigDataSourceFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
    const auto function = Find<ConfigDataSourceFn>("SQLConfigDataSource");
    return function ? function(parent, request, driver, attributes) : FALSE;
}

CString ReadOdbcDriverValue(const CString& description, const char* name) {
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kDriversKey + description.Str()).c_str(), 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return CString();
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and gets only the type and the size in bytes; the second
    // fetches the data. REG_EXPAND_SZ text is returned with its %variables% unexpanded.
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        return CString();
    }
    std::string value(size, '\0');
    // If the value has grown since its size was asked, this fails with ERROR_MORE_DATA and the
    // result is empty rather than cut.
    if (RegQueryValueExA(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]),
                         &size) != ERROR_SUCCESS) {
        return CString();
    }
    // The registry may hold text without a closing zero; std::string supplies one after its last
    // character, so c_str() still ends.
    return CString(value.c_str()); // up to its zero
}

bool OdbcInstallerPresent() {
    // True speaks only for the library: a single function may still be missing from it, and its
    // wrapper then reports failure.
    return InstallerLibrary().IsValid();
}
