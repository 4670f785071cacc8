#include "remover/removal.h"

#include "base/scoped_handle.h"
#include "base/system_string.h"

#include <map>
#include <set>
#include <string>
#include <vector>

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

// The full path of path as the system forms it ("." and ".." resolved, the current
// directory in front of a relative one), with *nameAt set to where its last component
// begins (by the system's reading of the code page); path itself, and npos, where the
// system forms none.
std::string FullPathOf(const std::string& path, size_t* nameAt) {
    size_t name = std::string::npos;
    const std::string full = SystemString([&](char* buffer, DWORD size) {
        char* part = nullptr;
        const DWORD result = GetFullPathNameA(path.c_str(), size, buffer, &part);
        name = part != nullptr ? static_cast<size_t>(part - buffer) : std::string::npos;
        return result;
    });
    if (full.empty()) {
        *nameAt = std::string::npos;
        return path;
    }
    *nameAt = name != std::string::npos ? name : full.size();
    return full;
}

// A path as the file system compares names: its full path in upper case, so that two
// spellings of one file give one key. The case is folded in UTF-16 as the file system
// folds it, double-byte letters too, where the library's StrUpper leaves those as they
// are; and StrUpper's user32 is a library that skelby never loads. A key rather than
// IsSameFile: the matched files are looked up among each other, not compared in pairs.
using Key = std::wstring;

Key UpperCase(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return Key();
    }
    Key wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    const int upperLength =
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, nullptr, 0);
    if (upperLength <= 0) {
        return wide;
    }
    Key upper(static_cast<size_t>(upperLength), L'\0');
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, &upper[0], upperLength);
    return upper;
}

Key KeyOf(const std::string& path) {
    size_t nameAt = 0;
    return UpperCase(FullPathOf(path, &nameAt));
}

// The key of the existing file at path under the name that the file system keeps for
// it, so that a short name of a file leads to the key of its long name.
Key KeyOfExisting(const std::string& path) {
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA(path.c_str(), &entry));
    size_t nameAt = 0;
    const std::string full = FullPathOf(path, &nameAt);
    if (!search.IsValid() || nameAt == std::string::npos) {
        return UpperCase(full);
    }
    return UpperCase(full.substr(0, nameAt) + entry.cFileName);
}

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

// A file that the first search found, with its key.
struct Match {
    std::string fullPath;
    DWORD attributes = 0;
    Key key;
};

enum class CopyResult { kCopied, kFailed, kRefused };

// Copies from onto to, replacing a file there unless it is one of the matched files:
// those hold bytes of their own (a.bak beside a.txt under a.*), and a file that is its
// own backup name needs no copy. backupKey gets the key of the file the copy wrote.
// Most backup names are free, so the copy first asks for a new file, and the search for
// the name the file system keeps is made only where one exists.
CopyResult CopyToBackup(const std::string& from, const std::string& to,
                        const std::set<Key>& matched, Key& backupKey) {
    if (CopyFileA(from.c_str(), to.c_str(), TRUE)) {
        backupKey = KeyOf(to);
        return CopyResult::kCopied;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return CopyResult::kFailed;
    }
    backupKey = KeyOfExisting(to);
    if (matched.count(backupKey) != 0) {
        return CopyResult::kRefused;
    }
    return CopyFileA(from.c_str(), to.c_str(), FALSE) ? CopyResult::kCopied : CopyResult::kFailed;
}

} // namespace

void RemoveMatchingFiles(const RemovalRequest& request) {
    if (!request.makeBackups) {
        ForEachMatchingFile(request, Delete);
        return;
    }
    // The matched files are known before the first copy, so that no copy replaces one of
    // them, wherever it comes in the search's order.
    std::vector<Match> matches;
    std::set<Key> matched;
    ForEachMatchingFile(request, [&](const std::string& fullPath, DWORD attributes) {
        matches.push_back({fullPath, attributes, KeyOf(fullPath)});
        matched.insert(matches.back().key);
    });
    // This run's copy of one file: the file as it was copied and the backup as the copy
    // left it.
    struct Copy {
        std::string backupPath;
        Key backupKey;
        Stamp source;
        Stamp backup;
    };
    std::map<Key, Copy> copies;   // by the key of the source
    std::map<Key, Key> writtenBy; // backup -> source of its last copy
    std::set<Key> backupsWritten;
    // Files copied without their attributes reset: a copy of a file without protecting
    // attributes is a plain file all the same, and where the file then stays, its
    // attributes are reset in the delete pass, as if before the copy.
    std::set<Key> notReset;
    for (const Match& match : matches) {
        const bool plain = !(match.attributes & kProtecting);
        if (!plain) {
            SetFileAttributesA(match.fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        Copy copy;
        copy.backupPath = BackupPathOf(match.fullPath);
        const bool stamped = ReadStamp(match.fullPath, copy.source);
        CopyResult result = CopyToBackup(match.fullPath, copy.backupPath, matched, copy.backupKey);
        if (result == CopyResult::kFailed && plain) {
            // What the copy would have met with the reset done first.
            SetFileAttributesA(match.fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            result = CopyToBackup(match.fullPath, copy.backupPath, matched, copy.backupKey);
        } else if (plain) {
            notReset.insert(match.key);
        }
        if (result != CopyResult::kCopied) {
            continue; // a failed copy onto a backup of this run shows in its stamp
        }
        backupsWritten.insert(copy.backupKey);
        writtenBy[copy.backupKey] = match.key;
        // A file that changed while it was copied may have a copy of neither version.
        Stamp after;
        if (stamped && ReadStamp(match.fullPath, after) && after == copy.source &&
            ReadStamp(copy.backupPath, copy.backup) && copy.backup.size == copy.source.size) {
            copies[match.key] = copy;
        } else {
            copies.erase(match.key);
        }
    }
    // The backups are judged before anything goes, since the pattern may match them.
    std::set<Key> backedUp;
    for (const auto& entry : copies) {
        const Copy& copy = entry.second;
        Stamp backup;
        if (writtenBy[copy.backupKey] == entry.first && ReadStamp(copy.backupPath, backup) &&
            backup == copy.backup) {
            backedUp.insert(entry.first);
        }
    }
    ForEachMatchingFile(request, [&](const std::string& fullPath, DWORD attributes) {
        const Key key = KeyOf(fullPath);
        // A backup this run wrote is no file of its own: it goes as the pattern says.
        if (backupsWritten.count(key) != 0) {
            Delete(fullPath, attributes);
            return;
        }
        Stamp now;
        if (backedUp.count(key) != 0 && ReadStamp(fullPath, now) && now == copies[key].source) {
            Delete(fullPath, attributes);
        } else if (notReset.count(key) != 0) {
            SetFileAttributesA(fullPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    });
}

} // namespace skelby
