#include "setup/paths/directories.h"

#include "setup/paths/path_text.h"
#include "setup/paths/system_text.h"
#include "base/scoped_handle.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <vector>

namespace {

// Positions of the path's backslashes, first to last; a trail byte of a double-byte
// character is not one. The text before each is one ancestor of the path, as
// GetDirectoryPart gives them one by one.
std::vector<int> SeparatorPositions(const CString& path) {
    std::vector<int> positions;
    for (int at = path.Find('\\'); at >= 0; at = path.Find('\\', at + 1)) {
        positions.push_back(at);
    }
    return positions;
}

enum class Identity { Missing, Unknown, Known };

// The volume serial number and file index of path. FILE_READ_ATTRIBUTES is not subject
// to sharing, so a file held open without sharing answers too; a directory opens with
// backup semantics.
Identity QueryIdentity(const CString& path, BY_HANDLE_FILE_INFORMATION& info) {
    const ScopedFileHandle file(CreateFileA(
        path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsValid()) {
        return Identity::Missing;
    }
    return GetFileInformationByHandle(file.Get(), &info) ? Identity::Known : Identity::Unknown;
}

} // namespace

CString GetWindowsDir() {
    return SystemText([](char* buffer, DWORD size) { return GetWindowsDirectoryA(buffer, size); });
}

CString GetSystemDir() {
    const CString system = QuerySystemDir();
    return IsDirectoryWritable(system) ? system : GetWindowsDir();
}

CString QuerySystemDir() {
    return SystemText([](char* buffer, DWORD size) { return GetSystemDirectoryA(buffer, size); });
}

CString GetTempDir() {
    return SystemText([](char* buffer, DWORD size) { return GetTempPathA(size, buffer); });
}

CString GetCurrentDir() {
    return SystemText([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

CString GetModulePath() {
    // GetModuleFileNameA does not report the size it needs: a result that fills the
    // whole buffer may be cut short, so the buffer grows until the result is shorter.
    const HMODULE self = GetModuleHandleA(nullptr);
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result = GetModuleFileNameA(self, buffer.data(), size);
        if (result == 0) {
            return CString();
        }
        // No path of the system is near the upper bound; it only ends the loop should
        // the call never report a shorter result.
        if (result < size || size > (1u << 20)) {
            return CString(buffer.data(), static_cast<int>(result));
        }
        buffer.resize(buffer.size() * 2);
    }
}

CString GetModuleDir() {
    return GetDirectoryPart(GetModulePath());
}

CString GetShortPath(CString path) {
    return SystemText(
        [&path](char* buffer, DWORD size) { return GetShortPathNameA(path, buffer, size); });
}

CString GetLongPath(CString path) {
    return SystemText(
        [&path](char* buffer, DWORD size) { return GetLongPathNameA(path, buffer, size); });
}

CString GetFullPath(CString path) {
    return SystemText([&path](char* buffer, DWORD size) {
        return GetFullPathNameA(path, size, buffer, nullptr);
    });
}

int CreateDirectoryPath(CString path) {
    // Each ancestor is the text before one of the path's backslashes (the one before the
    // first is skipped when empty). Going through them from the top down with a loop
    // rather than by recursion keeps a path of any number of components off the stack.
    const std::vector<int> separators = SeparatorPositions(path);
    for (int position : separators) {
        if (position > 0) {
            CreateDirectoryA(path.Left(position), nullptr);
        }
    }
    return CreateDirectoryA(path, nullptr) ? 1 : 0;
}

int RemoveDirectoryPath(CString path) {
    const int removed = RemoveDirectoryA(path) ? 1 : 0;
    // Climbs while the ancestor is longer than a drive root ("C:\"); a failed removal
    // does not stop the climb.
    const std::vector<int> separators = SeparatorPositions(path);
    for (auto it = separators.rbegin(); it != separators.rend() && *it > 3; ++it) {
        RemoveDirectoryA(path.Left(*it));
    }
    return removed;
}

int IsDirectoryWritable(CString directory) {
    // Whether the directory could be made current tells whether it existed; it stays
    // current on purpose.
    const bool existed = SetCurrentDirectoryA(directory) != FALSE;
    const CString probe = JoinPath(directory, "1234");
    if (!CreateDirectoryPath(probe)) {
        return 0;
    }
    if (existed) {
        RemoveDirectoryA(probe);
    } else {
        // Also removes the directories that the probe's creation made.
        RemoveDirectoryPath(probe);
    }
    return 1;
}

int FileExists(CString path) {
    if (path.IsEmpty()) {
        return 0;
    }
    // The attributes, not an open: a file that another process holds without sharing
    // is there all the same.
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1
                                                                                             : 0;
}

int IsSameFile(CString first, CString second) {
    BY_HANDLE_FILE_INFORMATION a = {};
    BY_HANDLE_FILE_INFORMATION b = {};
    const Identity identityA = QueryIdentity(first, a);
    const Identity identityB = QueryIdentity(second, b);
    if (identityA == Identity::Missing || identityB == Identity::Missing) {
        return 0;
    }
    if (identityA == Identity::Known && identityB == Identity::Known) {
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                       a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow
                   ? 1
                   : 0;
    }
    // A device has no file index: its name as the system completes it tells.
    const CString fullA = GetFullPath(first);
    return !fullA.IsEmpty() && StrEqual(fullA, GetFullPath(second), kIgnoreCase) ? 1 : 0;
}

int DirectoryExists(CString path) {
    if (path.IsEmpty()) {
        return 0;
    }
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}
