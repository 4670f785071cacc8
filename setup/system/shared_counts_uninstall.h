// Two pieces of an installer's bookkeeping below HKEY_LOCAL_MACHINE: the usage counts of
// shared files (one REG_DWORD per file in SHARED_DLLS_KEY, named by the file's path) and
// the entries of the list of removable programs (a key per product below
// UNINSTALL_KEY, holding "DisplayName" and "UninstallString").
// Each answers 1 on success and 0 on failure, with the reason in the last error (the
// registry's error code, or the one named below).
#pragma once

#include "base/scoped_handle.h"
#include "framework/cstring.h"
#include "setup/system/named_lock.h"

constexpr char SHARED_DLLS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The largest count (2^31 - 1): counts have always been read as signed 32-bit numbers.
constexpr DWORD SHARED_DLL_COUNT_MAX = 0x7FFFFFFF;
// With its trailing backslash: an entry's key path is this followed by its name.
constexpr char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Adds change to the count of filePath (the value name, exactly as given). A missing
// count, or one that is not a 4-byte number, counts as 0 and is replaced by a REG_DWORD.
// 1 when the count now holds the sum. A count runs from 0 to 2147483647 (2^31 - 1) and
// never wraps: a sum outside that range is not written, the count stays and 0 comes back
// (ERROR_ARITHMETIC_OVERFLOW); a count of 0 stays as the value 0.
// (1 on a missing value -> 1; 1 again -> 2; -1 twice -> 0; -1 again -> still 0, result 0;
// 2147483647 + 1 and 4294967295 + 1 leave the count as it was, result 0.)
// Processes that change counts at the same time take turns through a named mutex, held
// from the read to the write, so that none loses another's change; a turn that does not
// come within a minute gives 0 (ERROR_TIMEOUT). A count of another kind is lost here:
// an installer that counts its own users raises with RaiseSharedDllCount instead.
int AdjustSharedDllCount(CString filePath, int change);
// The count of filePath as an installer that counts its users reads it: a REG_DWORD (or
// a REG_BINARY of 4 bytes), or a value of another kind whose data is a decimal number
// from 0 to 2147483647 (blanks around it allowed), which another setup may have written
// as text. 1 and *count set; 0, *count untouched, when there is no count
// (ERROR_FILE_NOT_FOUND) or it holds no number (ERROR_INVALID_DATA).
// (REG_SZ "5" -> 5; REG_SZ " 12 " -> 12; REG_SZ "abc", "", "-1", "5x" -> 0.)
int ReadSharedDllCount(CString filePath, DWORD* count);
// One user of filePath more, for an install that counts its users: the count that
// ReadSharedDllCount reads raised by one and written back as a REG_DWORD, or, when there
// is no count, one created with firstCount (an installer that finds a file that another
// setup put there without counting counts that setup too: 2). In the same turns as
// AdjustSharedDllCount. 1 with *countNow the count written; 0, nothing changed, when the
// count holds no number (ERROR_INVALID_DATA), when the sum would leave the range
// (ERROR_ARITHMETIC_OVERFLOW) or when the count cannot be written.
// (no value, firstCount 2 -> 2; REG_DWORD 1 -> 2; REG_SZ "5" -> REG_DWORD 6; REG_SZ
// "abc" -> 0, the text stays.)
int RaiseSharedDllCount(CString filePath, DWORD firstCount, DWORD* countNow);
// One user of filePath less, for an uninstall: its count (as ReadSharedDllCount reads
// it) lowered by one and written back as a REG_DWORD, and removed (not left at 0) when
// no user is left, in the same turns as AdjustSharedDllCount, so that no setup's count
// raised in between is lost. 1 with *countLeft the count that stays, 0 when the value
// was removed (a count of 0 is removed as it is); 0, nothing changed, when there is no
// count (ERROR_FILE_NOT_FOUND), when it holds no number (ERROR_INVALID_DATA) or when it
// cannot be changed.
// (2 -> 1, *countLeft 1; REG_SZ "5" -> REG_DWORD 4; 1 -> removed, *countLeft 0; no
// value -> 0.)
int ReleaseSharedDllCount(CString filePath, DWORD* countLeft);

// What one change did to a count (SharedCountSession).
struct SharedCountChange {
    bool hadCount = false; // a count was there before (ReadSharedDllCount's rule)
    DWORD before = 0;      // hadCount: that count; else 0
    DWORD after = 0;       // the count written; 0 when it was removed
};

// The counts of one run that changes many of them, by the same rules and in the same
// turns as the functions above, at a fraction of their cost: SHARED_DLLS_KEY is opened
// once (on the first use; created by the first raise) and kept open, and the counts'
// named mutex is taken once for changes that follow each other closely (a
// NamedLockHolder) instead of once per change. Each change still reads and writes its
// count inside one turn that no other process's change can enter, and another process
// still gets its turn between this session's changes well within a minute (at most a
// stretch of kNamedLockStretchMs and one change), whatever the run does between them.
// Ending the session gives the mutex back; a process that ends or crashes with it held
// abandons it, and the next waiter takes it over. Use it from one thread at a time.
//     SharedCountSession counts;
//     SharedCountChange change;
//     for (...) if (!counts.Raise(path, 1, &change)) return 0; // reason in the last error
// lockWaitMs: how long a change waits for its turn (ERROR_TIMEOUT after it).
class SharedCountSession {
  public:
    explicit SharedCountSession(DWORD lockWaitMs = kNamedLockWaitMs);
    SharedCountSession(const SharedCountSession&) = delete;
    SharedCountSession& operator=(const SharedCountSession&) = delete;

    // As ReadSharedDllCount (a read needs no turn).
    int Read(CString filePath, DWORD* count);
    // As RaiseSharedDllCount; 1 with *change: the count before and the one written.
    // 0, *change untouched, as there.
    int Raise(CString filePath, DWORD firstCount, SharedCountChange* change);
    // As ReleaseSharedDllCount; 1 with *change: the count before and what is left (0:
    // the value was removed). 0, *change untouched, as there: no count gives
    // ERROR_FILE_NOT_FOUND.
    int Release(CString filePath, SharedCountChange* change);

  private:
    // The key, open with write access when write (created first when create); null,
    // the reason in the last error, when it cannot be opened.
    HKEY Key(bool write, bool create);
    // Calls change on the open key in one turn; once more on a key opened again when
    // another process deleted the key under it (nothing is written then).
    template <typename Change> int InTurn(bool create, Change change);

    NamedLockHolder m_lock;
    ScopedRegKey m_key; // declared after the lock, so closed before it is given back
    bool m_writable = false;
};

// An entry name is one key name: an empty name, or one holding a backslash or a zero
// byte, is refused by both services below (0, ERROR_INVALID_NAME) and nothing is
// written or deleted: "Tool1" names an entry, "Vendor\Tool1" does not.
// Sets (or replaces) the entry's two string values, creating its key if needed; the
// command is written even when the display name could not be. 1 when both were written.
int AddUninstallEntry(CString entryName, CString displayName, CString uninstallCommand);
// Deletes the entry's key with everything below it; 1 when it was deleted (a missing
// entry gives 0, ERROR_FILE_NOT_FOUND). The Uninstall key and the other entries stay.
int RemoveUninstallEntry(CString entryName);
