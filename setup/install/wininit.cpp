#include "setup/install/wininit.h"

#include "setup/ini/ini_reader.h"
#include "setup/install/ini_rewrite.h"
#include "setup/install/temp_file.h"
#include "setup/install/unique_name.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/named_lock.h"
#include "setup/system/windows_version.h"
#include "setup/text/str_helpers.h"

#include <new>

namespace {

// Every process of this library that edits WININIT.INI holds this lock from its first
// look at the file until the new file is in place.
const char kEditLock[] = "SetupLibrary WININIT.INI edit";

// Puts the finished file from over to, in one step where the system can.
bool PutInPlace(const CString& from, const CString& to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
        return false;
    }
    // The Windows 95 family has no MoveFileExA: the old file moves aside first and
    // comes back when the new one cannot take its place.
    if (GetFileAttributesA(to) == INVALID_FILE_ATTRIBUTES) {
        return MoveFileA(from, to) != FALSE;
    }
    const CString aside = MakeUniqueName(GetDirectoryPart(to));
    if (aside.IsEmpty() || !MoveFileA(to, aside)) {
        return false;
    }
    if (!MoveFileA(from, to)) {
        MoveFileA(aside, to);
        return false;
    }
    DeleteFileA(aside);
    return true;
}

const char kRename[] = "rename";

CString WininitFile() {
    const CString windows = GetWindowsDir();
    return windows.IsEmpty() ? CString() : JoinPath(windows, "WININIT.INI");
}

// The edit itself, with the lock held. Two passes over the old file, so that the entries
// of its [rename] sections never have to be held in memory: the first copies everything
// else, the second the entries that stay, after the new header.
int EditLocked(const std::function<bool(const WininitEntry&)>& drop,
               const std::vector<WininitEntry>& added, std::vector<WininitEntry>& dropped) {
    const CString wininit = WininitFile();
    if (wininit.IsEmpty()) {
        return 0;
    }
    const DWORD attributes = GetFileAttributesA(wininit);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return 0; // it may be there: never start it afresh
        }
        if (added.empty()) {
            return 1; // nothing to drop from, nothing to add
        }
    } else if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }

    ExclusiveTempFile temporary(GetDirectoryPart(wininit));
    if (!temporary.IsOpen()) {
        return 0;
    }
    CStringArray rename;
    rename.Add(kRename);
    if (exists && !CopyIniWithoutSections(wininit, &rename, temporary)) {
        return 0;
    }
    // The section as an append would write it: an empty line, the header, the entries.
    temporary.WriteLine("");
    temporary.WriteLine(CString("[") + kRename + "]");
    if (exists && !ForEachIniSectionKeyLine(wininit, &rename, [&](const CString& line) {
            const WininitEntry entry = ParseWininitEntry(line);
            if (drop && drop(entry)) {
                dropped.push_back(entry);
            } else {
                temporary.WriteLine(line);
            }
        })) {
        return 0;
    }
    for (const WininitEntry& entry : added) {
        temporary.WriteLine(WininitEntryLine(entry));
    }
    if (dropped.empty() && added.empty()) {
        return 1; // the file stays as it is; the temporary goes with the object
    }
    if (!temporary.Close() || !PutInPlace(temporary.Path(), wininit)) {
        return 0;
    }
    temporary.Release();
    return 1;
}

} // namespace

int StartUsesWininit() {
    return GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

CString WininitEntryLine(const WininitEntry& entry) {
    return entry.newFile.IsEmpty() ? "NUL=" + entry.path : entry.path + "=" + entry.newFile;
}

WininitEntry ParseWininitEntry(const CString& line) {
    const CString key = IniLineKey(line);
    const CString value = IniLineValue(line);
    if (StrEqual(key, "NUL", kIgnoreCase)) {
        return {value, CString()};
    }
    return {key, value};
}

CString WininitPath(const CString& path) {
    return IsDosPath(path) ? path : GetShortPath(path);
}

int ForEachWininitEntry(const std::function<void(const WininitEntry&)>& visit) {
    const CString wininit = WininitFile();
    if (wininit.IsEmpty()) {
        return 0;
    }
    CStringArray rename;
    rename.Add(kRename);
    if (ForEachIniSectionKeyLine(wininit, &rename,
                                 [&](const CString& line) { visit(ParseWininitEntry(line)); })) {
        return 1;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 1 : 0;
}

int EditWininitEntries(const std::function<bool(const WininitEntry&)>& drop,
                       const std::vector<WininitEntry>& added, std::vector<WininitEntry>* dropped) {
    std::vector<WininitEntry> gone;
    int done = 0;
    try {
        const NamedLock lock(kEditLock, kNamedLockWaitMs);
        done = lock.IsHeld() ? EditLocked(drop, added, gone) : 0;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY); // the temporary file went with the unwinding
    }
    if (dropped) {
        dropped->clear();
        if (done) {
            dropped->swap(gone);
        }
    }
    return done;
}

int AddWininitEntries(const std::vector<WininitEntry>& added) {
    return EditWininitEntries(nullptr, added, nullptr);
}
