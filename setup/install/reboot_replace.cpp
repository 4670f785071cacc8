#include "setup/install/reboot_replace.h"

#include "setup/install/delayed_moves.h"
#include "setup/install/ini_rewrite.h"
#include "setup/install/temp_file.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/windows_version.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kCandidates = 100;

// A generator of 0 to 32767 of its own, so that seeding it touches no other user of
// the runtime's generator.
class NameGenerator {
  public:
    explicit NameGenerator(unsigned seed) : m_state(seed) {}
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

  private:
    unsigned m_state;
};

bool FitsMaxPath(const CString& path) {
    return path.GetLength() < MAX_PATH;
}

// Whether a path component is a DOS name as it stands: a base of 1 to 8 and at most
// one period with up to 3 characters after it, and none of the characters that DOS
// names cannot hold. An empty component (doubled backslashes) passes.
bool IsDosName(const char* name, int length) {
    if (length == 0) {
        return true;
    }
    int period = -1;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsDBCSLeadByte(c) && i + 1 < length) {
            ++i; // a double-byte character: its trail byte may look like anything
            continue;
        }
        if (c == '.') {
            if (period >= 0) {
                return false;
            }
            period = i;
        } else if (c <= ' ' || std::strchr("\"*+,/:;<=>?[]|", c)) {
            return false;
        }
    }
    const int base = period < 0 ? length : period;
    const int extension = period < 0 ? 0 : length - period - 1;
    return base >= 1 && base <= 8 && extension <= 3;
}

// Whether every component after the drive (the text before the first backslash) is a
// DOS name.
bool IsDosPath(const CString& path) {
    const int first = path.Find('\\');
    if (first < 0) {
        return true;
    }
    for (const char* start = static_cast<const char*>(path) + first + 1;;) {
        const char* end = start;
        while (*end && *end != '\\') {
            end = CharNextA(end); // never stops inside a double-byte character
        }
        if (!IsDosName(start, static_cast<int>(end - start))) {
            return false;
        }
        if (!*end) {
            return true;
        }
        start = end + 1;
    }
}

// The form in which a path goes into WININIT.INI: the Windows 95 family carries out
// only entries whose paths are DOS names throughout, so any other path is written in
// its short form (which needs the file to exist). Empty when there is no such form.
CString WininitPath(const CString& path) {
    return IsDosPath(path) ? path : GetShortPath(path);
}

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

// Adds entries to the end of the [rename] section of WININIT.INI: every [rename]
// section goes, and one with the entries they held and the new ones follows the rest
// of the file. The new file is written whole beside the old one before it takes its
// place, so that what was scheduled before is never lost on the way. 0 when WININIT.INI
// exists but cannot be read or replaced (read-only, held open) or the new one cannot
// be written; the old one is unchanged then.
int AddWininitEntries(const CStringArray& newEntries) {
    const CString windows = GetWindowsDir();
    if (windows.IsEmpty()) {
        return 0;
    }
    const CString wininit = JoinPath(windows, "WININIT.INI");
    const DWORD attributes = GetFileAttributesA(wininit);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return 0; // it may be there: never start it afresh
        }
    } else if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        return 0;
    }

    ExclusiveTempFile temporary(windows);
    if (!temporary.IsOpen()) {
        return 0;
    }
    CStringArray entries;
    if (exists) {
        CStringArray rename;
        rename.Add("rename");
        if (!CopyIniWithoutSections(wininit, &rename, temporary, &entries)) {
            return 0;
        }
    }
    for (int i = 0; i < newEntries.GetSize(); ++i) {
        entries.Add(newEntries[i]);
    }
    // The section as an append would write it: an empty line, the header, the entries.
    temporary.WriteLine("");
    temporary.WriteLine("[rename]");
    for (int i = 0; i < entries.GetSize(); ++i) {
        temporary.WriteLine(entries[i]);
    }
    if (!temporary.Close() || !PutInPlace(temporary.Path(), wininit)) {
        return 0;
    }
    temporary.Release();
    return 1;
}

} // namespace

CString MakeUniqueName(CString directory) {
    NameGenerator generator(static_cast<unsigned>(std::time(nullptr)));
    for (int tried = 0; tried < kCandidates; ++tried) {
        char name[8];
        std::snprintf(name, sizeof name, "%05d", generator.Next());
        const CString candidate = JoinPath(directory, name);
        if (!FileExists(candidate)) {
            return candidate;
        }
    }
    return CString();
}

CString MakeTempFileName() {
    return MakeUniqueName(GetTempDir());
}

int ReplaceFileOnReboot(CString source, CString destination) {
    if (!FitsMaxPath(source) || !FitsMaxPath(destination)) {
        return 0;
    }
    const CString directory = GetDirectoryPart(destination);
    CreateDirectoryPath(directory);
    const CString temporary = MakeUniqueName(directory);
    if (temporary.IsEmpty() || !FitsMaxPath(temporary) || !CopyFileA(source, temporary, TRUE)) {
        return 0;
    }
    int scheduled = 0;
    if (GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
        const CString target = WininitPath(destination);
        const CString replacement = WininitPath(temporary);
        if (!target.IsEmpty() && !replacement.IsEmpty()) {
            CStringArray entries;
            entries.Add("NUL=" + target);
            entries.Add(target + "=" + replacement);
            scheduled = AddWininitEntries(entries);
        }
    } else {
        scheduled = ScheduleDelayedReplacement(temporary, destination);
    }
    if (!scheduled) {
        DeleteFileA(temporary); // nothing will ever take it over
    }
    return scheduled;
}

int DeleteFileOnReboot(CString path) {
    if (!FitsMaxPath(path)) {
        return 0;
    }
    if (GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
        const CString target = WininitPath(path);
        if (target.IsEmpty()) {
            return 0;
        }
        CStringArray entries;
        entries.Add("NUL=" + target);
        return AddWininitEntries(entries);
    }
    return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
