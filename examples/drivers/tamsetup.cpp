// The sample drivers' setup library: what the ODBC installer calls to configure a
// driver (ConfigDriver) and its data sources (ConfigDSN). It has no dialogs: a data
// source is made from the attributes it is given, as an unattended setup makes it.
//
// Built with TAMSETUP_RECORD (a test fixture), it also appends what each call received
// to the file named by the environment variable TAMSETUP_RECORD_LOG, before it acts:
//     ConfigDSN request=<fRequest> mode=<configuration mode> driver=<description>
//     attribute=<string>                  (one line for each attribute string, in order)
//     ConfigDriver request=<fRequest> driver=<description> args=<none|text>
// The configuration mode is the installer's (SQLGetConfigMode): 1 user, 2 system.
#include <windows.h>

#include <odbcinst.h>

#include <string>
#include <vector>

#ifdef TAMSETUP_RECORD
#include "base/scoped_handle.h"
#endif

namespace {

std::string Trim(const std::string& text) {
    const char* const blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A "key=value" string split at its first "=", both sides trimmed; no key without one.
struct Pair {
    std::string key;
    std::string value;
};
Pair Split(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return Pair();
    }
    return {Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

bool IsDsnKey(const std::string& key) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key.c_str(), -1, "DSN", -1) ==
           CSTR_EQUAL;
}

// The strings of a zero-separated list ended by an empty string.
std::vector<std::string> Strings(LPCSTR list) {
    std::vector<std::string> strings;
    for (LPCSTR at = list; at && *at; at += strings.back().size() + 1) {
        strings.push_back(at);
    }
    return strings;
}

#ifdef TAMSETUP_RECORD
void Record(const std::string& lines) {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableA("TAMSETUP_RECORD_LOG", path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return;
    }
    const ScopedFileHandle file(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file.IsValid()) {
        WriteFile(file.Get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    }
}
#endif

} // namespace

extern "C" BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    (void)parent; // no dialogs: nothing is asked
    const std::vector<std::string> pairs = Strings(attributes);
#ifdef TAMSETUP_RECORD
    UWORD mode = 0;
    SQLGetConfigMode(&mode);
    std::string lines = "ConfigDSN request=" + std::to_string(request) +
                        " mode=" + std::to_string(mode) + " driver=" + (driver ? driver : "") +
                        "\n";
    for (const std::string& pair : pairs) {
        lines += "attribute=" + pair + "\n";
    }
    Record(lines);
#endif
    std::string name;
    for (const std::string& text : pairs) {
        const Pair pair = Split(text);
        if (IsDsnKey(pair.key)) {
            name = pair.value;
        }
    }
    if (name.empty() || !driver) {
        SQLPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "no DSN=<name> given");
        return FALSE;
    }
    switch (request) {
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
        // The installer's configuration mode says where both go (user or system).
        if (!SQLWriteDSNToIni(name.c_str(), driver)) {
            return FALSE;
        }
        for (const std::string& text : pairs) {
            const Pair pair = Split(text);
            if (pair.key.empty() || IsDsnKey(pair.key)) {
                continue;
            }
            if (!SQLWritePrivateProfileString(name.c_str(), pair.key.c_str(), pair.value.c_str(),
                                              "ODBC.INI")) {
                return FALSE;
            }
        }
        return TRUE;
    case ODBC_REMOVE_DSN:
        return SQLRemoveDSNFromIni(name.c_str());
    default:
        SQLPostInstallerError(ODBC_ERROR_INVALID_REQUEST_TYPE, "request not supported");
        return FALSE;
    }
}

extern "C" BOOL WINAPI ConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args,
                                    LPSTR message, WORD messageMax, WORD* messageOut) {
    (void)parent;
#ifdef TAMSETUP_RECORD
    Record("ConfigDriver request=" + std::to_string(request) + " driver=" + (driver ? driver : "") +
           " args=" + (args ? args : "none") + "\n");
#else
    (void)driver;
    (void)args;
#endif
    // Nothing of the driver's own to set up or take off: its files and registration are
    // the installer's.
    if (message && messageMax > 0) {
        message[0] = '\0';
    }
    if (messageOut) {
        *messageOut = 0;
    }
    if (request == ODBC_INSTALL_DRIVER || request == ODBC_REMOVE_DRIVER ||
        (request >= ODBC_CONFIG_DRIVER && request <= ODBC_CONFIG_DRIVER_MAX)) {
        return TRUE;
    }
    SQLPostInstallerError(ODBC_ERROR_INVALID_REQUEST_TYPE, "request not supported");
    return FALSE;
}
