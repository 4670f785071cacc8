#include "setup/install/wininit_edit.h"

#include "setup/install/ini_rewrite.h"
#include "setup/install/temp_file.h"
#include "setup/install/unique_name.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"

#include <cstring>
#include <new>

namespace {

// Every process of this library that edits WININIT.INI holds this mutex from its first
// look at the file until the new file is in place. The name has no namespace prefix:
// the Windows 95 family, the only one that reads WININIT.INI, knows none.
const char kEditMutex[] = "SetupLibrary WININIT.INI edit";
// An edit takes well under a second; a holder that keeps it longer has hung, and the
// edit fails rather than hang with it.
constexpr DWORD kEditWaitMs = 60000;

// Holds kEditMutex for as long as it lives. A mutex left by a process that ended while
// holding it is taken over: that process changed nothing that is not in place.
class WininitEditLock {
  public:
    WininitEditLock() : m_mutex(CreateMutexA(nullptr, FALSE, kEditMutex)) {
        if (!m_mutex.IsValid()) {
            return;
        }
        const DWORD waited = WaitForSingleObject(m_mutex.Get(), kEditWaitMs);
        m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (waited == WAIT_TIMEOUT) {
            SetLastError(ERROR_TIMEOUT);
        }
    }
    ~WininitEditLock() {
        if (m_held) {
            ReleaseMutex(m_mutex.Get());
        }
    }
    WininitEditLock(const WininitEditLock&) = delete;
    WininitEditLock& operator=(const WininitEditLock&) = delete;
    bool IsHeld() const { return m_held; }

  private:
    ScopedKernelHandle m_mutex;
    bool m_held = false;
};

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

// The edit itself, with the lock held. Two passes over the old file, so that the entries
// of its [rename] sections never have to be held in memory: the first copies everything
// else, the second the entries, after the new header.
int AddEntriesLocked(const CStringArray& newEntries) {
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
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }

    ExclusiveTempFile temporary(windows);
    if (!temporary.IsOpen()) {
        return 0;
    }
    CStringArray rename;
    rename.Add("rename");
    if (exists && !CopyIniWithoutSections(wininit, &rename, temporary)) {
        return 0;
    }
    // The section as an append would write it: an empty line, the header, the entries.
    temporary.WriteLine("");
    temporary.WriteLine("[rename]");
    if (exists && !CopyIniSectionKeyLines(wininit, &rename, temporary)) {
        return 0;
    }
    for (int i = 0; i < newEntries.GetSize(); ++i) {
        temporary.WriteLine(newEntries[i]);
    }
    if (!temporary.Close() || !PutInPlace(temporary.Path(), wininit)) {
        return 0;
    }
    temporary.Release();
    return 1;
}

} // namespace

CString WininitPath(const CString& path) {
    return IsDosPath(path) ? path : GetShortPath(path);
}

int AddWininitEntries(const CStringArray& newEntries) {
    try {
        WininitEditLock lock;
        return lock.IsHeld() ? AddEntriesLocked(newEntries) : 0;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0; // the temporary file went with the unwinding
    }
}
