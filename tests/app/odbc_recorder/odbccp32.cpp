// A test build of the ODBC installer library. It records every call with its exact
// arguments and returns scripted results, so that tests can see what tamrock passes
// and steer it into failures that the real library cannot be made to produce.
//
// Environment of the calling process:
//   ODBC_RECORD_LOG   file to which one line per call is appended (no record without it)
//   ODBC_RESULTS      results of the calls in order, e.g. "1,0,1"; later calls get 1;
//                     "exit" ends the process in that call (ExitProcess(1)), "crash"
//                     writes through a null pointer there
//   ODBC_SLEEP_MS     milliseconds SQLInstallDriverManager waits first (for pictures)
//   ODBC_ERROR        "<code>:<message>": the error SQLInstallerError reports after a
//                     failed call (none after a call that succeeded, as the real one);
//                     several, as error 1, 2, ..., separated by line feeds:
//                     "11:first\n13:second"
//   ODBC_INSTALLED    the descriptions SQLGetInstalledDrivers lists, separated by "|"
//                     (none without it)
//   ODBC_USAGE_COUNT  the usage count that SQLRemoveDriver and SQLRemoveDriverManager
//                     report (0 without it)
//   ODBC_KEEP_USAGE   "1": SQLInstallDriver and SQLRemoveDriver keep the driver's usage
//                     count as the real library does, the value UsageCount of
//                     HKLM\Software\ODBC\ODBCINST.INI\<description> raised by one at
//                     a registration and lowered at a removal (the key goes at 0), and
//                     SQLRemoveDriver reports it; and SQLConfigDataSource keeps the
//                     data sources it adds and removes as keys of
//                     Software\ODBC\ODBC.INI\<DSN> (HKLM for a system one, HKCU for a
//                     user one) with the value Driver
// A result "exit-after" makes the call succeed, and then ends the process in it (a
// registration made whose caller never learns it).
//
// Record lines (bytes outside printable ASCII, and the backslash, are written as \xHH):
//   SQLInstallDriverManager path=<set|null> max=<cbPathMax> out=<set|null> wait=<w>
//   SQLInstallDriver inf=<none|text> driver=<bytes> path=... max=... out=... wait=<w>
//   SQLInstallerError error=<iError> max=<cbErrorMsgMax> msg=<set|null> out=<set|null>
//   SQLGetInstalledDrivers max=<cbBufMax> buf=<set|null> out=<set|null> wait=<w>
//   SQLConfigDriver parent=<set|null> request=<fRequest> driver=<text> args=<none|text>
//       msg=<set|null> max=<cbMsgMax> out=<set|null> wait=<w>
//   SQLRemoveDriver driver=<text> remove-dsn=<fRemoveDSN> count=<set|null> wait=<w>
//   SQLRemoveDriverManager count=<set|null> wait=<w>
//   SQLConfigDataSource parent=<set|null> request=<fRequest> driver=<text>
//       attributes=<null|bytes> wait=<w>
//   detach wait=<w>
// driver= holds, without an INF file, the keyword list: the description, the attribute
// strings (at least one, which may be empty) and the empty string that ends the list;
// with an INF file, the description up to its zero byte. attributes= holds the
// attribute strings, each with its zero byte, and the empty string that ends the list
// ("DSN=A\x00X=1\x00\x00"; an empty list is "\x00"). <w> lists the
// wait windows of the calling thread, each "visible" or "hidden", or is "absent".
#include "base/scoped_handle.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kWaitText[] = "Please wait while setup configures\nODBC for your system.";

std::string Env(const char* name) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) {
        return std::string();
    }
    std::string value(needed, '\0');
    const DWORD copied = GetEnvironmentVariableA(name, &value[0], needed);
    value.resize(copied < needed ? copied : 0);
    return value;
}

std::string Escape(const char* bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(hwnd, &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

BOOL CALLBACK FindWaitText(HWND child, LPARAM param) {
    if (WindowText(child) == kWaitText) {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK NoteWaitWindow(HWND hwnd, LPARAM param) {
    char className[16] = {};
    GetClassNameA(hwnd, className, sizeof className);
    bool hasText = false;
    if (std::strcmp(className, "#32770") == 0) {
        EnumChildWindows(hwnd, FindWaitText, reinterpret_cast<LPARAM>(&hasText));
    }
    if (hasText) {
        std::string& state = *reinterpret_cast<std::string*>(param);
        state += state.empty() ? "" : ",";
        state += IsWindowVisible(hwnd) ? "visible" : "hidden";
    }
    return TRUE;
}

// The wait windows that the calling thread has now.
std::string WaitWindows() {
    std::string state;
    EnumThreadWindows(GetCurrentThreadId(), NoteWaitWindow, reinterpret_cast<LPARAM>(&state));
    return state.empty() ? "absent" : state;
}

void Record(const std::string& line) {
    const std::string path = Env("ODBC_RECORD_LOG");
    if (path.empty()) {
        return;
    }
    const ScopedFileHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Whether the last installing call failed: SQLInstallerError reports its error.
bool g_lastCallFailed = false;
// The call under way ends the process once it has done its work ("exit-after").
bool g_exitAfter = false;

void ExitIfScripted() {
    if (g_exitAfter) {
        ExitProcess(1);
    }
}

// With ODBC_KEEP_USAGE the driver's usage count changed by change (+1, -1), as the real
// library keeps it; the count left, or 0 when the key goes.
DWORD KeepUsage(const char* description, int change) {
    const std::string key = std::string("Software\\ODBC\\ODBCINST.INI\\") + description;
    ScopedRegKey handle;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        handle.Receive(), nullptr) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD count = 0;
    DWORD size = sizeof count;
    RegQueryValueExA(handle.Get(), "UsageCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&count),
                     &size);
    count = change < 0 && count == 0 ? 0 : count + static_cast<DWORD>(change);
    if (count == 0) {
        handle.Close();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        return 0;
    }
    RegSetValueExA(handle.Get(), "UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                   sizeof count);
    return count;
}

// With ODBC_KEEP_USAGE a data source added (1 user, 4 system) or removed (3, 6) as the
// real library keeps it: its name from the attribute DSN=.
void KeepDataSource(WORD request, const char* driver, const char* attributes) {
    std::string name;
    for (const char* attribute = attributes; *attribute; attribute += std::strlen(attribute) + 1) {
        if (_strnicmp(attribute, "DSN=", 4) == 0) {
            name = attribute + 4;
        }
    }
    if (name.empty()) {
        return;
    }
    const HKEY root = request == 1 || request == 3 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::string key = "Software\\ODBC\\ODBC.INI\\" + name;
    if (request == 3 || request == 6) {
        RegDeleteKeyA(root, key.c_str());
        return;
    }
    ScopedRegKey handle;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.Receive(),
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(handle.Get(), "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver),
                       static_cast<DWORD>(std::strlen(driver) + 1));
    }
}

// The scripted result of the next call.
BOOL NextResult() {
    static unsigned call = 0;
    const std::string script = Env("ODBC_RESULTS");
    size_t start = 0;
    for (unsigned i = 0; i < call && start != std::string::npos; ++i) {
        start = script.find(',', start);
        start = start == std::string::npos ? start : start + 1;
    }
    ++call;
    const bool scripted = start != std::string::npos && start < script.size();
    if (scripted && script.compare(start, 10, "exit-after") == 0) {
        g_exitAfter = true;
        g_lastCallFailed = false;
        return TRUE;
    }
    if (scripted && script.compare(start, 4, "exit") == 0) {
        ExitProcess(1);
    }
    if (scripted && script.compare(start, 5, "crash") == 0) {
        volatile int* volatile target = nullptr;
        *target = 1;
    }
    const BOOL result = !scripted || std::atoi(script.c_str() + start);
    g_lastCallFailed = !result;
    return result;
}

std::string PathArguments(LPSTR path, WORD pathMax, WORD* pathOut) {
    return std::string(" path=") + (path ? "set" : "null") + " max=" + std::to_string(pathMax) +
           " out=" + (pathOut ? "set" : "null");
}

// Reports the system directory, as the real library does; writing all pathMax bytes
// first makes a caller that claims more room than it has fail loudly.
void ReportDirectory(LPSTR path, WORD pathMax, WORD* pathOut) {
    char directory[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (path && pathMax > 0) {
        std::memset(path, '#', pathMax);
        const size_t copied = length < pathMax ? length : pathMax - 1u;
        std::memcpy(path, directory, copied);
        path[copied] = '\0';
    }
    if (pathOut) {
        *pathOut = static_cast<WORD>(length);
    }
}

std::string Text(const char* text) {
    return text ? Escape(text, std::strlen(text)) : "null";
}

std::string Set(const void* pointer) {
    return pointer ? "set" : "null";
}

// The scripted usage count into count, when there is room for it.
void ReportUsageCount(DWORD* count) {
    if (count) {
        *count = static_cast<DWORD>(std::strtoul(Env("ODBC_USAGE_COUNT").c_str(), nullptr, 10));
    }
}

} // namespace

extern "C" BOOL WINAPI SQLInstallDriverManager(LPSTR path, WORD pathMax, WORD* pathOut) {
    Record("SQLInstallDriverManager" + PathArguments(path, pathMax, pathOut) +
           " wait=" + WaitWindows());
    const int sleepMs = std::atoi(Env("ODBC_SLEEP_MS").c_str());
    if (sleepMs > 0) {
        Sleep(static_cast<DWORD>(sleepMs));
    }
    const BOOL result = NextResult();
    if (result) {
        ReportDirectory(path, pathMax, pathOut);
    }
    ExitIfScripted();
    return result;
}

extern "C" BOOL WINAPI SQLInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax,
                                        WORD* pathOut) {
    std::string line = "SQLInstallDriver inf=";
    line += infFile ? Escape(infFile, std::strlen(infFile)) : "none";
    line += " driver=";
    if (!driver) {
        line += "null";
    } else if (infFile) {
        line += Escape(driver, std::strlen(driver) + 1);
    } else {
        // The description and its first attribute string are taken whole, even when
        // that string is empty, so that an empty attribute text shows its own zero byte
        // before the one that ends the list.
        size_t length = std::strlen(driver) + 1;
        do {
            length += std::strlen(driver + length) + 1;
        } while (driver[length] != '\0');
        line += Escape(driver, length + 1);
    }
    line += PathArguments(path, pathMax, pathOut) + " wait=" + WaitWindows();
    Record(line);
    const BOOL result = NextResult();
    if (result) {
        ReportDirectory(path, pathMax, pathOut);
        if (Env("ODBC_KEEP_USAGE") == "1" && driver) {
            KeepUsage(driver, 1);
        }
    }
    ExitIfScripted();
    return result;
}

extern "C" SHORT WINAPI SQLInstallerError(WORD iError, DWORD* pfErrorCode, LPSTR lpszErrorMsg,
                                          WORD cbErrorMsgMax, WORD* pcbErrorMsg) {
    Record("SQLInstallerError error=" + std::to_string(iError) +
           " max=" + std::to_string(cbErrorMsgMax) + " msg=" + (lpszErrorMsg ? "set" : "null") +
           " out=" + (pcbErrorMsg ? "set" : "null"));
    // Error iError is line iError of the script.
    const std::string script = Env("ODBC_ERROR");
    size_t start = 0;
    for (WORD i = 1; i < iError && start != std::string::npos; ++i) {
        start = script.find('\n', start);
        start = start == std::string::npos ? start : start + 1;
    }
    const std::string scripted =
        iError == 0 || start == std::string::npos ? std::string() : script.substr(start);
    const std::string error = scripted.substr(0, scripted.find('\n'));
    const size_t colon = error.find(':');
    if (!g_lastCallFailed || colon == std::string::npos) {
        return 100; // SQL_NO_DATA
    }
    const std::string message = error.substr(colon + 1);
    if (pfErrorCode) {
        *pfErrorCode = static_cast<DWORD>(std::strtoul(error.c_str(), nullptr, 10));
    }
    if (pcbErrorMsg) {
        *pcbErrorMsg = static_cast<WORD>(message.size());
    }
    if (lpszErrorMsg && cbErrorMsgMax > 0) {
        const size_t copied = message.size() < cbErrorMsgMax ? message.size() : cbErrorMsgMax - 1u;
        std::memcpy(lpszErrorMsg, message.data(), copied);
        lpszErrorMsg[copied] = '\0';
    }
    return message.size() < cbErrorMsgMax ? 0 : 1; // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO: cut
}

// Lists ODBC_INSTALLED as the real library does: each name zero-terminated, an empty one
// after the last, cut at cbBufMax bytes (*pcbBufOut then cbBufMax).
extern "C" BOOL WINAPI SQLGetInstalledDrivers(LPSTR lpszBuf, WORD cbBufMax, WORD* pcbBufOut) {
    Record("SQLGetInstalledDrivers max=" + std::to_string(cbBufMax) + " buf=" + Set(lpszBuf) +
           " out=" + Set(pcbBufOut) + " wait=" + WaitWindows());
    const BOOL result = NextResult();
    if (!result) {
        return result;
    }
    std::string list = Env("ODBC_INSTALLED");
    for (char& c : list) {
        c = c == '|' ? '\0' : c;
    }
    list += list.empty() ? std::string(1, '\0') : std::string(2, '\0');
    const size_t copied = list.size() < cbBufMax ? list.size() : cbBufMax;
    if (lpszBuf) {
        std::memcpy(lpszBuf, list.data(), copied);
    }
    if (pcbBufOut) {
        *pcbBufOut = static_cast<WORD>(copied);
    }
    return result;
}

extern "C" BOOL WINAPI SQLConfigDriver(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver,
                                       LPCSTR lpszArgs, LPSTR lpszMsg, WORD cbMsgMax,
                                       WORD* pcbMsgOut) {
    Record("SQLConfigDriver parent=" + Set(hwndParent) + " request=" + std::to_string(fRequest) +
           " driver=" + Text(lpszDriver) + " args=" + (lpszArgs ? Text(lpszArgs) : "none") +
           " msg=" + Set(lpszMsg) + " max=" + std::to_string(cbMsgMax) + " out=" + Set(pcbMsgOut) +
           " wait=" + WaitWindows());
    if (lpszMsg && cbMsgMax > 0) {
        lpszMsg[0] = '\0';
    }
    if (pcbMsgOut) {
        *pcbMsgOut = 0;
    }
    return NextResult();
}

extern "C" BOOL WINAPI SQLRemoveDriver(LPCSTR lpszDriver, BOOL fRemoveDSN, LPDWORD lpdwUsageCount) {
    Record("SQLRemoveDriver driver=" + Text(lpszDriver) + " remove-dsn=" +
           std::to_string(fRemoveDSN) + " count=" + Set(lpdwUsageCount) + " wait=" + WaitWindows());
    const BOOL result = NextResult();
    if (result) {
        ReportUsageCount(lpdwUsageCount);
        if (Env("ODBC_KEEP_USAGE") == "1" && lpszDriver) {
            const DWORD left = KeepUsage(lpszDriver, -1);
            if (lpdwUsageCount) {
                *lpdwUsageCount = left;
            }
        }
    }
    ExitIfScripted();
    return result;
}

extern "C" BOOL WINAPI SQLRemoveDriverManager(LPDWORD lpdwUsageCount) {
    Record("SQLRemoveDriverManager count=" + Set(lpdwUsageCount) + " wait=" + WaitWindows());
    const BOOL result = NextResult();
    if (result) {
        ReportUsageCount(lpdwUsageCount);
    }
    return result;
}

extern "C" BOOL WINAPI SQLConfigDataSource(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver,
                                           LPCSTR lpszAttributes) {
    std::string attributes = "null";
    if (lpszAttributes) {
        // Every string up to the empty one that ends the list, that one included.
        size_t length = 0;
        while (lpszAttributes[length] != '\0') {
            length += std::strlen(lpszAttributes + length) + 1;
        }
        attributes = Escape(lpszAttributes, length + 1);
    }
    Record("SQLConfigDataSource parent=" + Set(hwndParent) +
           " request=" + std::to_string(fRequest) + " driver=" + Text(lpszDriver) +
           " attributes=" + attributes + " wait=" + WaitWindows());
    const BOOL result = NextResult();
    if (result && lpszAttributes && lpszDriver && Env("ODBC_KEEP_USAGE") == "1") {
        KeepDataSource(fRequest, lpszDriver, lpszAttributes);
    }
    ExitIfScripted();
    return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // At the end of the process: a wait window still alive here was never destroyed.
    if (reason == DLL_PROCESS_DETACH) {
        Record("detach wait=" + WaitWindows());
    }
    return TRUE;
}
