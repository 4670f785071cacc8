#include "setup/install/delayed_moves.h"

#include "base/scoped_handle.h"

#include <string>
#include <vector>

namespace {

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

std::wstring Widen(const CString& text) {
    const int count = MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), &wide[0], count);
    }
    return wide;
}

// The NT form in which the system records path: "\??\" and the full path, "\??\UNC\"
// for a network path.
std::wstring RecordedName(const CString& path) {
    const std::wstring wide = Widen(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return std::wstring();
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) {
        return std::wstring();
    }
    full.resize(length);
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\??\\UNC\\" + full.substr(2);
    }
    return L"\\??\\" + full;
}

// The strings of the value, each one without its terminating zero; the zero that ends
// the list comes out as a last empty string.
std::vector<std::wstring> SplitStrings(const std::vector<wchar_t>& data) {
    std::vector<std::wstring> strings;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == L'\0') {
            strings.emplace_back(&data[start], i - start);
            start = i + 1;
        }
    }
    if (start < data.size()) {
        strings.emplace_back(&data[start], data.size() - start);
    }
    return strings;
}

} // namespace

int ScheduleDelayedReplacement(CString temporary, CString destination, DelayedMoveFunction move) {
    if (!move(destination, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        return 0;
    }
    if (!move(temporary, destination, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        WithdrawDelayedDeletion(destination);
        return 0;
    }
    return 1;
}

int WithdrawDelayedDeletion(CString path) {
    const std::wstring name = RecordedName(path);
    ScopedRegKey key;
    if (name.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0,
                                      KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive()) != 0) {
        return 0;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type, nullptr, &bytes) != 0 ||
        type != REG_MULTI_SZ || bytes < sizeof(wchar_t)) {
        return 0;
    }
    std::vector<wchar_t> data(bytes / sizeof(wchar_t));
    bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &bytes) != 0) {
        return 0;
    }
    data.resize(bytes / sizeof(wchar_t));
    std::vector<std::wstring> strings = SplitStrings(data);
    // Pairs from the front; the last deletion of the path is the one just scheduled.
    size_t found = strings.size();
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (strings[i + 1].empty() && lstrcmpiW(strings[i].c_str(), name.c_str()) == 0) {
            found = i;
        }
    }
    if (found == strings.size()) {
        return 0;
    }
    strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(found),
                  strings.begin() + static_cast<std::ptrdiff_t>(found) + 2);
    std::wstring rest;
    bool anyPair = false;
    for (const std::wstring& s : strings) {
        rest += s;
        rest += L'\0';
        anyPair = anyPair || !s.empty();
    }
    if (!anyPair) {
        return RegDeleteValueW(key.Get(), kPendingValue) == 0 ? 1 : 0;
    }
    if (strings.size() % 2 == 0) {
        rest += L'\0'; // pairs only so far: the list ends with an empty string
    }
    return RegSetValueExW(key.Get(), kPendingValue, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(rest.data()),
                          static_cast<DWORD>(rest.size() * sizeof(wchar_t))) == 0
               ? 1
               : 0;
}
