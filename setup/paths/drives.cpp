#include "setup/paths/drives.h"

#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <cstdint>

namespace {

// Bytes per cluster of the drive of root, or 0 when the system cannot tell (its last
// error kept); the free clusters in *freeClusters when asked for.
uint64_t ClusterBytes(const CString& root, DWORD* freeClusters) {
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD free = 0;
    DWORD total = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &free, &total)) {
        return 0;
    }
    if (freeClusters) {
        *freeClusters = free;
    }
    return static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
}

// A normalised path that is the root of a drive: a letter, a colon and a backslash.
// Stricter than IsDriveRoot, whose callers count an empty path and "AB:\" as roots.
bool IsDriveRootPath(const CString& path) {
    if (path.GetLength() != 3 || path[1] != ':' || path[2] != '\\') {
        return false;
    }
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

} // namespace

double GetDiskFreeBytes(CString path) {
    NormalizePath(path);
    // Only a root is asked about: for a directory, a blank path or a share the system
    // answers for some place or for none, depending on its version.
    if (!IsDriveRootPath(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD freeClusters = 0;
    const uint64_t cluster = ClusterBytes(path, &freeClusters);
    if (cluster == 0) {
        return 0;
    }
    SetLastError(ERROR_SUCCESS);                        // a full drive's 0 is then no failure
    return static_cast<double>(cluster * freeClusters); // 64 bits: no wrap at 4 GB
}

int GetSizeOnDisk(CString path, DWORD size, DWORD* sizeOnDisk) {
    if (!sizeOnDisk) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *sizeOnDisk = size;
    CString root = GetDrivePart(path);
    if (root.IsEmpty()) {
        SetLastError(ERROR_INVALID_DRIVE);
        return 0;
    }
    NormalizePath(root);
    const uint64_t cluster = ClusterBytes(root, nullptr);
    if (cluster == 0) {
        return 0;
    }
    const uint64_t rounded = (size / cluster + 1) * cluster;
    if (rounded > 0xFFFFFFFFu) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW); // a wrapped size would be far too small
        return 0;
    }
    *sizeOnDisk = static_cast<DWORD>(rounded);
    return 1;
}

CString GetFreeDriveLetter() {
    for (char letter = 'F'; letter <= 'Z'; ++letter) {
        if (!IsDriveInUse(letter)) {
            return CString(letter);
        }
    }
    return CString();
}

DWORD IsDriveInUse(char letter) {
    // CharUpperA takes a single character in the low word of its argument.
    const auto upper = static_cast<char>(reinterpret_cast<ULONG_PTR>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<BYTE>(letter))))));
    if (upper < 'A' || upper > 'Z') {
        return 0;
    }
    return GetLogicalDrives() & (1u << (upper - 'A'));
}

int IsDriveRoot(CString path) {
    if (path.IsEmpty()) {
        return 1;
    }
    if (path.Find(':') < 0) {
        return 0;
    }
    const CString bare = StrTrim(StrReplaceRepeated(path, "\\", "", kMatchCase));
    return StrAfter(bare, ":").IsEmpty() ? 1 : 0;
}

CString FormatSize(double bytes) {
    const double kilobytes = bytes / 1024;
    const double megabytes = kilobytes / 1024;
    CString text;
    if (megabytes >= 10) {
        text.Format("%0.0f MB", megabytes);
    } else if (megabytes >= 1) {
        text.Format("%0.1f MB", megabytes);
    } else {
        text.Format("%0.0f KB", kilobytes);
    }
    return text;
}

CString FormatSizeAdjusted(double bytes) {
    // No odd-megabyte adjustment: adding one half to odd megabyte values showed sizes
    // that were plainly wrong (3 MB as "3.5 MB").
    return FormatSize(bytes);
}
