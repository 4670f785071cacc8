#include "setup/install/install_check.h"

#include "base/scoped_handle.h"

#include <algorithm>
#include <vector>

namespace {

// The size of the pieces the byte comparison reads of each file.
constexpr DWORD kComparePiece = 64 * 1024;

ScopedFileHandle OpenForReading(const CString& path) {
    return ScopedFileHandle(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// A file's 64-bit size; false, the error in the last error, when it cannot be told.
bool SizeOf(const ScopedFileHandle& file, ULONGLONG* size) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return false;
    }
    *size = (static_cast<ULONGLONG>(high) << 32) | low;
    return true;
}

// Reads exactly length bytes (a short read of a file that shrank is an error).
bool ReadPiece(const ScopedFileHandle& file, char* buffer, DWORD length) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, length, &read, nullptr)) {
        return false;
    }
    if (read != length) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

// The state of a decision whose versions do not settle it: the bytes do.
InstalledFileCheck ByBytes(InstalledFileCheck check, const CString& source,
                           const CString& destination) {
    int same = 0;
    if (!CompareFileBytes(source, destination, &same)) {
        check.state = INSTALLED_UNKNOWN;
        check.error = GetLastError();
    } else {
        check.state = same ? INSTALLED_PRESENT : INSTALLED_DIFFERENT;
    }
    return check;
}

} // namespace

InstalledFileCheck CheckInstalledFile(CString source, CString destination) {
    InstalledFileCheck check;
    check.decision = DecideVersionedInstall(source, destination);
    const VersionedInstallDecision& d = check.decision;
    if (d.action == VERSIONED_FAIL) { // what waits could not be read
        check.error = d.error;
        return check;
    }
    // A source that cannot be read makes every answer below a guess: the install would
    // fail on it too. One whose version was read was read; only one without a version
    // is opened to tell.
    if (d.source.number == 0 && d.source.text.IsEmpty() && !OpenForReading(source).IsValid()) {
        check.error = GetLastError();
        return check;
    }
    switch (d.reason) {
    case VERSIONED_WAITING_NOT_OLDER:
        check.state = INSTALLED_WAITING;
        break;
    case VERSIONED_WAITING_DELETION:
    case VERSIONED_WAITING_MOVE: // the next start takes the file away
    case VERSIONED_NO_DESTINATION:
        check.state = INSTALLED_MISSING;
        break;
    case VERSIONED_WAITING_OLDER:
    case VERSIONED_SOURCE_NEWER:
    case VERSIONED_ONLY_SOURCE_FIXED:
    case VERSIONED_SOURCE_TEXT_NEWER:
        check.state = INSTALLED_OLDER;
        break;
    case VERSIONED_NO_VERSIONS:
    case VERSIONED_SIZE_DIFFERS:
    case VERSIONED_ONLY_INSTALLED_FIXED:
        return ByBytes(check, source, destination);
    case VERSIONED_INSTALLED_NEWER:
    case VERSIONED_SAME_VERSION_AND_SIZE:
    case VERSIONED_SOURCE_TEXT_NOT_NEWER:
    case VERSIONED_ONLY_INSTALLED_TEXT:
        check.state = INSTALLED_PRESENT;
        break;
    }
    return check;
}

int CompareFileBytes(CString first, CString second, int* same) {
    const ScopedFileHandle a = OpenForReading(first);
    if (!a.IsValid()) {
        return 0;
    }
    const ScopedFileHandle b = OpenForReading(second);
    if (!b.IsValid()) {
        return 0;
    }
    ULONGLONG sizeA = 0;
    ULONGLONG sizeB = 0;
    if (!SizeOf(a, &sizeA) || !SizeOf(b, &sizeB)) {
        return 0;
    }
    if (sizeA != sizeB) {
        *same = 0;
        return 1;
    }
    std::vector<char> pieceA(kComparePiece);
    std::vector<char> pieceB(kComparePiece);
    for (ULONGLONG left = sizeA; left > 0;) {
        const DWORD length = left < kComparePiece ? static_cast<DWORD>(left) : kComparePiece;
        if (!ReadPiece(a, pieceA.data(), length) || !ReadPiece(b, pieceB.data(), length)) {
            return 0;
        }
        if (!std::equal(pieceA.begin(), pieceA.begin() + length, pieceB.begin())) {
            *same = 0;
            return 1;
        }
        left -= length;
    }
    *same = 1;
    return 1;
}

const char* InstalledFileStateName(InstalledFileState state) {
    switch (state) {
    case INSTALLED_PRESENT:
        return "present";
    case INSTALLED_WAITING:
        return "waiting";
    case INSTALLED_MISSING:
        return "missing";
    case INSTALLED_OLDER:
        return "older";
    case INSTALLED_DIFFERENT:
        return "different";
    case INSTALLED_UNKNOWN:
        return "unknown";
    }
    return "";
}
