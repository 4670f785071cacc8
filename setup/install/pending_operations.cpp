#include "setup/install/pending_operations.h"

#include "framework/cstring_array.h"
#include "setup/install/ini_sections.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <new>
#include <string>

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";

// The zero-terminated strings of the delayed-move list, in order.
std::vector<CString> ReadDelayedMoveStrings() {
    std::vector<CString> strings;
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS) {
        return strings;
    }
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), kPendingValue, nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
        return strings;
    }
    std::string data(size, '\0');
    if (RegQueryValueExA(key.Get(), kPendingValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS) {
        return strings;
    }
    data.resize(size);
    // Pairs of strings, each ended by a zero; the list ends with one more zero, which a
    // pair never begins with, since the existing file of a move is never empty.
    size_t start = 0;
    while (start < data.size()) {
        const size_t end = data.find('\0', start);
        const size_t stop = end == std::string::npos ? data.size() : end;
        strings.emplace_back(data.c_str() + start, static_cast<int>(stop - start));
        start = stop + 1;
    }
    while (!strings.empty() && strings.back().IsEmpty() && strings.size() % 2 == 1) {
        strings.pop_back(); // the list's closing zero
    }
    return strings;
}

// A path of the delayed-move list as a Win32 path: without "!" (replace existing) and
// the "\??\" prefix of NT paths.
CString Win32Path(CString path) {
    path = StrStripLeading(path, "!");
    return StrStripLeading(path, "\\??\\");
}

std::vector<PendingFileOperation> ReadAllPendingOperations() {
    std::vector<PendingFileOperation> operations;
    const std::vector<CString> strings = ReadDelayedMoveStrings();
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        PendingFileOperation operation;
        if (strings[i + 1].IsEmpty()) {
            operation.path = Win32Path(strings[i]);
        } else {
            operation.path = Win32Path(strings[i + 1]);
            operation.newFile = Win32Path(strings[i]);
        }
        operations.push_back(operation);
    }
    const CString windows = GetWindowsDir();
    CStringArray entries;
    if (!windows.IsEmpty()) {
        ReadIniSectionLines(JoinPath(windows, "WININIT.INI"), "rename", &entries);
    }
    for (int i = 0; i < entries.GetSize(); ++i) {
        PendingFileOperation operation;
        const CString key = StrTrim(StrBefore(entries[i], "="));
        const CString value = StrTrim(StrAfter(entries[i], "="));
        if (StrEqual(key, "NUL", kIgnoreCase)) {
            operation.path = value; // NUL=<path>: a deletion
        } else {
            operation.path = key;
            operation.newFile = value;
        }
        operations.push_back(operation);
    }
    return operations;
}

} // namespace

std::vector<PendingFileOperation> ReadPendingFileOperations() {
    try {
        return ReadAllPendingOperations();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::vector<PendingFileOperation>();
    }
}

std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path) {
    std::vector<PendingFileOperation> found;
    if (operations.empty()) {
        return found; // the usual case: no short form to look up
    }
    const CString shortPath = GetShortPath(path);
    for (const PendingFileOperation& operation : operations) {
        if (StrEqual(operation.path, path, kIgnoreCase) ||
            (!shortPath.IsEmpty() && StrEqual(operation.path, shortPath, kIgnoreCase))) {
            found.push_back(operation);
        }
    }
    return found;
}
