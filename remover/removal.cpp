#include "remover/removal.h"

#include "base/scoped_handle.h"

#include <map>
#include <set>
#include <string>

namespace skelby {

namespace {

// What a file held when it was looked at: enough to tell that it changed.
struct Stamp {
    ULONGLONG size = 0;
    FILETIME lastWrite = {};
    bool operator==(const Stamp& other) const {
        return size == other.size && CompareFileTime(&lastWrite, &other.lastWrite) == 0;
    }
    bool operator!=(const Stamp& other) const { return !(*this == other); }
};

bool ReadStamp(const std::string& path, Stamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.lastWrite = data.ftLastWriteTime;
    return true;
}

// This run's copy of one file: its backup path, the file as it was copied and the
// backup as the copy left it.
struct Copy {
    std::string backupPath;
    Stamp source;
    Stamp backup;
};

// Calls visit(fullPath, attributes) for every entry of the search that is not a
// directory, in the order in which the search returns them.
template <typename Visit> void ForEachMatchingFile(const RemovalRequest& request, Visit visit) {
    WIN32_FIND_DATAA entry;
    ScopedFindHandle search(FindFirstFileA(request.pattern.c_str(), &entry));
    if (!search.IsValid()) {
        return;
    }
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            visit(request.directory + "\\" + entry.cFileName, entry.dwFileAttributes);
        }
    } while (FindNextFileA(search.Get(), &entry));
}

// The attributes that stop a deletion or would pass to a copy; a file with none of
// them needs no reset for either.
constexpr DWORD kProtecting =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Deletes path, resetting its attributes to normal first where they stand in the way.
// The deletion is tried first, and the reset and a second try follow only where it
// failed: most files go with one request to the system instead of three more for the
// reset, and a file that stays ends with its attributes reset all the same.
void Delete(const std::string& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_READONLY) && DeleteFileA(path.c_str())) {
        return;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

} // namespace

void RemoveMatchingFiles(const RemovalRequest& request) {
    if (!request.makeBackups) {
        ForEachMatchingFile(request, Delete);
        return;
    }
    // Paths as formed from the search's names; the delete pass forms them the same way.
    std::map<std::string, Copy> copies;           // by source path
    std::map<std::string, std::string> writtenBy; // backup path -> source of its last copy
    std::set<std::string> backupsWritten;
    // Files copied without their attributes reset: a copy of a file without protecting
    // attributes is a plain file all the same, and where the file then stays, its
    // attributes are reset in the delete pass, as if before the copy.
    std::set<std::string> notReset;
    ForEachMatchingFile(request, [&](const std::string& fullPath, DWORD attributes) {
        const bool plain = !(attributes & kProtecting);
        if (!plain) {
            SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        Copy copy;
        copy.backupPath = BackupPathOf(fullPath);
        const bool stamped = ReadStamp(fullPath, copy.source);
        bool copied = CopyFileA(fullPath.c_str(), copy.backupPath.c_str(), FALSE) != FALSE;
        if (!copied && plain) {
            // What the copy would have met with the reset done first.
            SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            copied = CopyFileA(fullPath.c_str(), copy.backupPath.c_str(), FALSE) != FALSE;
        } else if (plain) {
            notReset.insert(fullPath);
        }
        if (!copied) {
            return; // a failed copy onto a backup of this run shows in its stamp
        }
        backupsWritten.insert(copy.backupPath);
        writtenBy[copy.backupPath] = fullPath;
        // A file that changed while it was copied may have a copy of neither version.
        Stamp after;
        if (stamped && ReadStamp(fullPath, after) && after == copy.source &&
            ReadStamp(copy.backupPath, copy.backup) && copy.backup.size == copy.source.size) {
            copies[fullPath] = copy;
        } else {
            copies.erase(fullPath);
        }
    });
    // The backups are judged before anything goes, since the pattern may match them.
    std::set<std::string> backedUp;
    for (const auto& entry : copies) {
        const Copy& copy = entry.second;
        Stamp backup;
        if (writtenBy[copy.backupPath] == entry.first && ReadStamp(copy.backupPath, backup) &&
            backup == copy.backup) {
            backedUp.insert(entry.first);
        }
    }
    ForEachMatchingFile(request, [&](const std::string& fullPath, DWORD attributes) {
        // A backup this run wrote is no file of its own: it goes as the pattern says.
        if (backupsWritten.count(fullPath) != 0) {
            Delete(fullPath, attributes);
            return;
        }
        Stamp now;
        if (backedUp.count(fullPath) != 0 && ReadStamp(fullPath, now) &&
            now == copies[fullPath].source) {
            Delete(fullPath, attributes);
        } else if (notReset.count(fullPath) != 0) {
            SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    });
}

} // namespace skelby
