#include "setup/install/delayed_moves.h"

#include "setup/paths/redirection.h"
#include "base/scoped_handle.h"
#include "setup/system/registry.h"

#include <new>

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

// Characters that the code page lacks become '?', which no file name holds, so that a
// name read back never passes for another that the code page has.
CString Narrow(const std::wstring& wide) {
    const int length = static_cast<int>(wide.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int count =
        WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (count == 0 && length > 0) {
        flags = 0; // a system that knows no such flag
        count =
            WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    }
    std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) {
        WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &text[0], count, nullptr, nullptr);
    }
    return CString(text.data(), static_cast<int>(text.size()));
}

// The NT form in which the system records path: "\??\" and the full path, "\??\UNC\"
// for a network path; unredirected, as native code carries it out.
std::wstring RecordedName(const CString& path) {
    const std::wstring wide = Widen(UnredirectedPath(path));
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

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

int ReadMoves(std::vector<DelayedMove>& moves) {
    ScopedRegKey key;
    const LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.Receive());
    std::vector<std::wstring> strings;
    if (opened == ERROR_FILE_NOT_FOUND) {
        return 1;
    }
    if (opened != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(opened));
        return 0;
    }
    if (!QueryRegMultiString(key.Get(), kPendingValue, strings)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    // Pairs from the front. A string left over is the zero that closes the list; one
    // that is not empty means that this is no list of pairs, which is left alone.
    if (strings.size() % 2 == 1) {
        if (!strings.back().empty()) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        strings.pop_back();
    }
    for (size_t i = 0; i < strings.size(); i += 2) {
        moves.push_back({strings[i], strings[i + 1]});
    }
    return 1;
}

} // namespace

int ReadDelayedMoves(std::vector<DelayedMove>& moves) {
    moves.clear();
    try {
        if (ReadMoves(moves)) {
            return 1;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    moves.clear();
    return 0;
}

int WriteDelayedMoves(const std::vector<DelayedMove>& moves) {
    ScopedRegKey key;
    const LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Receive());
    if (opened != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(opened));
        return 0;
    }
    if (moves.empty()) {
        const LONG deleted = RegDeleteValueW(key.Get(), kPendingValue);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            SetLastError(static_cast<DWORD>(deleted));
            return 0;
        }
        return 1;
    }
    try {
        std::vector<std::wstring> strings;
        for (const DelayedMove& move : moves) {
            strings.push_back(move.existing);
            strings.push_back(move.newName);
        }
        return SetRegMultiString(key.Get(), kPendingValue, strings);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

CString DelayedMovePath(const std::wstring& recorded) {
    std::wstring path = recorded;
    if (StartsWith(path, L"!")) {
        path.erase(0, 1);
    }
    if (StartsWith(path, L"\\??\\UNC\\")) {
        path = L"\\\\" + path.substr(8);
    } else if (StartsWith(path, L"\\??\\")) {
        path.erase(0, 4);
    }
    return RedirectedPath(Narrow(path));
}

CString DelayedMoveReadBack(CString path) {
    const std::wstring recorded = RecordedName(path);
    return recorded.empty() ? path : DelayedMovePath(recorded);
}

int ScheduleDelayedReplacement(CString temporary, CString destination, DelayedMoveFunction move) {
    // Given unredirected: Windows records the names as they are given.
    if (!move(UnredirectedPath(destination), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        return 0;
    }
    if (!move(UnredirectedPath(temporary), UnredirectedPath(destination),
              MOVEFILE_DELAY_UNTIL_REBOOT)) {
        const DWORD error = GetLastError();
        WithdrawDelayedDeletion(destination);
        SetLastError(error);
        return 0;
    }
    return 1;
}

int WithdrawDelayedDeletion(CString path) {
    const std::wstring name = RecordedName(path);
    std::vector<DelayedMove> moves;
    if (name.empty() || !ReadDelayedMoves(moves)) {
        return 0;
    }
    // The last deletion of the path is the one just scheduled.
    for (size_t i = moves.size(); i-- > 0;) {
        if (moves[i].newName.empty() && lstrcmpiW(moves[i].existing.c_str(), name.c_str()) == 0) {
            moves.erase(moves.begin() + static_cast<std::ptrdiff_t>(i));
            return WriteDelayedMoves(moves);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}
