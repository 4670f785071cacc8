// What waits for the next start of Windows, in the store that this system's start
// carries out (StartUsesWininit): the [rename] entries of WININIT.INI (wininit.h) on the
// Windows 95 family, the delayed moves (delayed_moves.h) elsewhere, each read and
// edited through its own module. An operation acts on a path when the path it names
// (its destination, or the file it deletes) is that path or the path's short form,
// without regard to case; it moves a path away when it renames that path onto another
// file ({P, path}: what is at path then goes to P, and path is gone).
#pragma once

#include "framework/cstring.h"
#include "setup/install/delayed_moves.h"
#include "setup/install/wininit.h"

#include <windows.h>

#include <vector>

struct PendingFileOperation {
    CString path;    // the file it acts on, as written there (without "\??\" or "!")
    CString newFile; // the file put in its place; empty for a deletion
};

// Every waiting operation, in the order it will be carried out. A rename "a -> b" of
// the delayed moves is a replacement of b by a; a deletion scheduled with it is an
// operation of its own.
//     "\??\C:\W\S\A.DLL", "" and "\??\C:\W\S\01234", "!\??\C:\W\S\A.DLL"
//     -> {C:\W\S\A.DLL, ""}, {C:\W\S\A.DLL, C:\W\S\01234}
// When they do not fit in memory (a WININIT.INI of many megabytes), none: the list is
// empty and the last error ERROR_NOT_ENOUGH_MEMORY; when the store cannot be read, none.
std::vector<PendingFileOperation> ReadPendingFileOperations();

// The operations of operations that act on path, in the order given.
std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path);
// The operations of operations that act on path or move it away, in the order given:
// every waiting operation that changes what path holds after the next start.
//     {C:\S\X.DLL, ""}, {C:\ASIDE.DLL, C:\S\X.DLL}, {C:\S\Y.DLL, C:\S\X.DLL} on C:\S\X.DLL
//     -> all three (a deletion, and two moves of X.DLL away)
std::vector<PendingFileOperation>
OperationsNaming(const std::vector<PendingFileOperation>& operations, const CString& path);

// A path as the stores may name it: as given or in its short form, in any case. The
// short form is looked up once, and only for a name that may be one (it holds a "~").
class StoredPathForms {
  public:
    explicit StoredPathForms(const CString& path) : m_path(path) {}
    // Whether written (a path as a store holds it) names the path.
    bool Names(const CString& written);
    // Whether operation moves the path away: it renames the path onto another file.
    bool MovedAwayBy(const PendingFileOperation& operation) {
        return !operation.newFile.IsEmpty() && Names(operation.newFile);
    }

  private:
    CString m_path;
    CString m_short;
    bool m_lookedUp = false;
};

// What waits for the next start as one run of many installs sees it: read from the
// store once, then kept in step with the run's own changes (what it schedules, what it
// takes off or puts back) instead of read again. What another program schedules
// meanwhile is not seen, as it would not be between two reads either.
//     WaitingView view; view.Read();
//     InstallFileByVersionReported(source, destination, &flag, &report, view); // file_install.h
class WaitingView {
  public:
    // Reads the store (ReadPendingFileOperations' rules). 1 when read; else 0, no
    // operations, and Error() (also the last error) says why.
    int Read();
    bool IsRead() const { return m_read; }
    DWORD Error() const { return m_error; }
    const std::vector<PendingFileOperation>& Operations() const { return m_operations; }
    // After the operations that act on path were taken off the store.
    void Withdrawn(const CString& path);
    // After operations were added at the end of the store (scheduled, or put back).
    void Added(const std::vector<PendingFileOperation>& operations);
    // A file of the run: it is never deleted as a copy that a withdrawn replacement left
    // (DeleteWithdrawnFiles), even where another program's move would have put it
    // elsewhere.
    void Keep(const CString& file) { m_kept.push_back(file); }
    bool Keeps(const CString& file) const;

  private:
    std::vector<PendingFileOperation> m_operations;
    std::vector<CString> m_kept;
    bool m_read = false;
    DWORD m_error = ERROR_INVALID_FUNCTION; // not read yet
};

// The waiting operations that act on path, in order, read with memory for them alone.
// 1 and operations set; 0 and none when the store cannot be read, the reason in
// GetLastError().
int ReadWaitingOperationsOn(CString path, std::vector<PendingFileOperation>& operations);
// ReadWaitingOperationsOn for the operations that act on path or move it away
// (OperationsNaming).
int ReadOperationsNaming(CString path, std::vector<PendingFileOperation>& operations);

// What WithdrawWaitingOperationsOn took off: the store's own entries, as they were
// written, and the same as operations.
struct WithdrawnOperations {
    std::vector<DelayedMove> moves;
    std::vector<WininitEntry> entries;
    std::vector<PendingFileOperation> operations;
    // Each one's place among all the store's entries before they were taken off (0 the
    // first), ascending; empty: not known.
    std::vector<DWORD> positions;
};

// Takes every waiting operation that acts on path off the store, and only those: the
// others stay, in their order. 1 and withdrawn set (empty when none acted on path); 0,
// the store as it was and withdrawn empty, when it cannot be read or rewritten (a
// WININIT.INI held open, a delayed-move list that is no list of pairs), the reason in
// GetLastError().
int WithdrawWaitingOperationsOn(CString path, WithdrawnOperations& withdrawn);
// Puts withdrawn operations back, in their order, where they stood: each at its
// position, so that a store from which only they were taken, and to which operations
// were added at the end since, comes back to what it was with the added ones after it
// (a WININIT.INI is rewritten for that); without positions, after everything that waits
// now. 1 when done (also when there is nothing to put back), else 0.
//     waiting A B C, B withdrawn (position 1), D scheduled: A C D -> A B C D
int RestoreWithdrawnOperations(const WithdrawnOperations& withdrawn);
// Deletes the new files of the withdrawn replacements that lie in the directory of
// path and that no waiting operation names any more: the copies that an earlier
// replacement left beside path. 1 when every one of them is gone, else 0 (the reason
// of the first failure in GetLastError()). With a view: what still waits is the view's
// (kept in step with the withdrawal), and the view's kept files stay.
int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path);
int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path,
                         const WaitingView& view);
