/*
 * Reads, takes off and puts back the file operations due at the next start of Windows, in
 * whichever of two stores StartUsesWininit selects. Entries of both stores pass through
 * OperationOf into one form, and PathForms decides whether an operation acts on a path.
 * Withdrawing keeps the store's own entries beside the converted ones, so that restoring can hand
 * them back unconverted, while deleting leftovers reads the store again and spares what is still
 * named there. The exported functions that read or edit a store turn std::bad_alloc into
 * ERROR_NOT_ENOUGH_MEMORY.
 */
#include "setup/install/pending_operations.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <functional>
#include <new>

namespace {

// A path and, looked up only when an operation needs it, its short form.
class PathForms {
  public:
    explicit PathForms(const CString& path) : m_path(path) {}
    // Only the held path is shortened; written is compared as it stands, so the caller passes the
    // path it looks for to the constructor and the store's text here.
    bool Names(const CString& written) {
        if (StrEqual(written, m_path, kIgnoreCase)) {
            return true;
        }
        // A flag of its own, because an empty m_short is a valid outcome of the lookup: testing
        // m_short instead would repeat a fruitless lookup for every entry compared.
        if (!m_lookedUp) {
            m_short = GetShortPath(m_path);
            m_lookedUp = true;
        }
        return !m_short.IsEmpty() && StrEqual(written, m_short, kIgnoreCase);
    }

  private:
    CString m_path;
    CString m_short;
    bool m_lookedUp = false;
};

// Turns the move round to the destination's point of view: existing A with newName B gives {B, A},
// while existing A with an empty newName gives {A, ""}, a deletion.
PendingFileOperation OperationOf(const DelayedMove& move) {
    if (move.newName.empty()) {
        return {DelayedMovePath(move.existing), CString()};
    }
    return {DelayedMovePath(move.newName), DelayedMovePath(move.existing)}; // b replaced by a
}

PendingFileOperation OperationOf(const WininitEntry& entry) {
    return {entry.path, entry.newFile};
}

// Calls visit with every operation of the store, in order; 1 when the store was read.
int ForEachPendingOperation(const std::function<void(const PendingFileOperation&)>& visit) {
    if (StartUsesWininit()) {
        return ForEachWininitEntry([&](const WininitEntry& entry) { visit(OperationOf(entry)); });
    }
    // The delayed moves are read whole before the first visit. Callers still drop what visit
    // gathered when the result is 0, since the other branch hands entries over during the reading.
    std::vector<DelayedMove> moves;
    if (!ReadDelayedMoves(moves)) {
        return 0;
    }
    for (const DelayedMove& move : moves) {
        visit(OperationOf(move));
    }
    return 1;
}

int WithdrawFrom(const CString& path, WithdrawnOperations& withdrawn) {
    PathForms forms(path);
    if (StartUsesWininit()) {
        const auto actsOnPath = [&](const WininitEntry& entry) { return forms.Names(entry.path); };
        // The empty list means that nothing is added in place of the entries taken off.
        if (!EditWininitEntries(actsOnPath, {}, &withdrawn.entries)) {
            return 0;
        }
        for (const WininitEntry& entry : withdrawn.entries) {
            withdrawn.operations.push_back(OperationOf(entry));
        }
        return 1;
    }
    std::vector<DelayedMove> moves;
    if (!ReadDelayedMoves(moves)) {
        return 0;
    }
    std::vector<DelayedMove> kept;
    for (const DelayedMove& move : moves) {
        const PendingFileOperation operation = OperationOf(move);
        if (forms.Names(operation.path)) {
            // The raw move is what Restore writes back; the converted operation is what
            // FilesLeftOver examines.
            withdrawn.moves.push_back(move);
            withdrawn.operations.push_back(operation);
        } else {
            kept.push_back(move);
        }
    }
    // With no match the store is not written at all. Otherwise the kept moves replace the whole
    // list, in their old order.
    return withdrawn.moves.empty() || WriteDelayedMoves(kept) ? 1 : 0;
}

int Restore(const WithdrawnOperations& withdrawn) {
    // WithdrawFrom fills entries or moves, not both, so the filled list itself tells which store
    // it came from.
    if (!withdrawn.entries.empty()) {
        return AddWininitEntries(withdrawn.entries);
    }
    if (withdrawn.moves.empty()) {
        return 1;
    }
    // The list is read afresh because it may have changed since the withdrawal: with c waiting now
    // and a, b withdrawn, the result is c, a, b.
    std::vector<DelayedMove> moves;
    if (!ReadDelayedMoves(moves)) {
        return 0;
    }
    moves.insert(moves.end(), withdrawn.moves.begin(), withdrawn.moves.end());
    return WriteDelayedMoves(moves);
}

bool SameDirectory(const CString& first, const CString& second) {
    if (StrEqual(first, second, kIgnoreCase)) {
        return true;
    }
    const CString shortFirst = GetShortPath(first);
    // Without the test for an empty short form, two directories that both have none would count as
    // the same.
    return !shortFirst.IsEmpty() && StrEqual(shortFirst, GetShortPath(second), kIgnoreCase);
}

// The withdrawn replacements' new files that lie in path's directory and that neither
// path itself nor anything still waiting names.
int FilesLeftOver(const WithdrawnOperations& withdrawn, const CString& path,
                  std::vector<CString>& files) {
    const CString directory = GetDirectoryPart(path);
    PathForms destination(path);
    for (const PendingFileOperation& operation : withdrawn.operations) {
        // Deletions have no new file, and the destination itself must not be deleted as a
        // leftover, even when an entry gives it as its own new file.
        if (!operation.newFile.IsEmpty() && !destination.Names(operation.newFile) &&
            SameDirectory(GetDirectoryPart(operation.newFile), directory)) {
            files.push_back(operation.newFile);
        }
    }
    if (files.empty()) {
        return 1;
    }
    // One PathForms for each file, kept across the whole reading, so that a short form is looked
    // up at most once however many operations wait.
    std::vector<PathForms> forms(files.begin(), files.end());
    std::vector<bool> named(files.size(), false);
    const int read = ForEachPendingOperation([&](const PendingFileOperation& waiting) {
        for (size_t i = 0; i < forms.size(); ++i) {
            // A match on either side protects the file, whether a waiting operation is to put it
            // somewhere or to replace or delete it. Once set, the mark stays.
            named[i] = named[i] || forms[i].Names(waiting.path) || forms[i].Names(waiting.newFile);
        }
    });
    if (!read) {
        files.clear(); // what still waits is not known: nothing is deleted
        return 0;
    }
    std::vector<CString> unnamed;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!named[i]) {
            unnamed.push_back(files[i]);
        }
    }
    files.swap(unnamed);
    return 1;
}

} // namespace

std::vector<PendingFileOperation> ReadPendingFileOperations() {
    std::vector<PendingFileOperation> operations;
    try {
        if (ForEachPendingOperation(
                [&](const PendingFileOperation& operation) { operations.push_back(operation); })) {
            return operations;
        }
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
            // Thrown to share the handler below, which also serves a push_back that ran out of
            // memory.
            throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        // Assigning a new vector releases the buffer, which clear() would keep.
        operations = std::vector<PendingFileOperation>(); // its memory goes back first
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    // After any other failure the operations already gathered are dropped too: the caller gets a
    // full list or an empty one.
    return std::vector<PendingFileOperation>();
}

std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path) {
    std::vector<PendingFileOperation> found;
    PathForms forms(path);
    for (const PendingFileOperation& operation : operations) {
        if (forms.Names(operation.path)) {
            found.push_back(operation);
        }
    }
    return found;
}

int ReadWaitingOperationsOn(CString path, std::vector<PendingFileOperation>& operations) {
    operations.clear();
    try {
        PathForms forms(path);
        if (ForEachPendingOperation([&](const PendingFileOperation& operation) {
                // Filtering during the reading means that operations on other paths take no room
                // in the result.
                if (forms.Names(operation.path)) {
                    operations.push_back(operation);
                }
            })) {
            return 1;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    operations.clear();
    return 0;
}

int WithdrawWaitingOperationsOn(CString path, WithdrawnOperations& withdrawn) {
    // WithdrawFrom appends to these lists, so leftovers of an earlier call would be restored or
    // deleted with the new ones.
    withdrawn = WithdrawnOperations();
    try {
        if (WithdrawFrom(path, withdrawn)) {
            return 1;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Emptied so that a later restore or deletion with this object finds nothing to do.
    withdrawn = WithdrawnOperations();
    return 0;
}

int RestoreWithdrawnOperations(const WithdrawnOperations& withdrawn) {
    try {
        return Restore(withdrawn);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Once this has run, withdrawn should not be restored: its replacements may name files that are
// gone.
int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path) {
    try {
        std::vector<CString> files;
        int all = FilesLeftOver(withdrawn, path, files);
        DWORD firstError = all ? ERROR_SUCCESS : GetLastError();
        for (const CString& file : files) {
            // A file already missing counts as gone, which also covers one listed twice. After a
            // failure the remaining files are still tried, but the first error is kept: access
            // denied, then a sharing violation, reports access denied.
            if (!DeleteFileA(file) && GetLastError() != ERROR_FILE_NOT_FOUND && all) {
                all = 0;
                firstError = GetLastError();
            }
        }
        if (!all) {
            SetLastError(firstError);
        }
        return all;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
