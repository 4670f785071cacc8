#include "setup/install/pending_operations.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>

namespace {

using PathForms = StoredPathForms;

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
        DWORD position = 0; // the entries are visited once each, in order
        const auto actsOnPath = [&](const WininitEntry& entry) {
            const bool drops = forms.Names(entry.path);
            if (drops) {
                withdrawn.positions.push_back(position);
            }
            ++position;
            return drops;
        };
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
            withdrawn.positions.push_back(static_cast<DWORD>(withdrawn.moves.size() + kept.size()));
            withdrawn.moves.push_back(move);
            withdrawn.operations.push_back(operation);
        } else {
            kept.push_back(move);
        }
    }
    return withdrawn.moves.empty() || WriteDelayedMoves(kept) ? 1 : 0;
}

// Inserts each of withdrawn into list at its position, in ascending order, so that a list
// from which only they were taken comes back as it was; past the end (the list grew
// shorter) or not known, at the end.
template <typename T>
void InsertAtPositions(std::vector<T>& list, const std::vector<T>& withdrawn,
                       const std::vector<DWORD>& positions) {
    for (size_t i = 0; i < withdrawn.size(); ++i) {
        const size_t at = i < positions.size() && positions.size() == withdrawn.size()
                              ? positions[i]
                              : list.size();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size())),
                    withdrawn[i]);
    }
}

int Restore(const WithdrawnOperations& withdrawn) {
    if (!withdrawn.entries.empty()) {
        if (withdrawn.positions.size() != withdrawn.entries.size()) {
            return AddWininitEntries(withdrawn.entries);
        }
        // The file is rewritten whole: every entry goes, and comes back in its order with
        // the withdrawn ones where they stood.
        std::vector<WininitEntry> entries;
        if (!ForEachWininitEntry([&](const WininitEntry& entry) { entries.push_back(entry); })) {
            return 0;
        }
        InsertAtPositions(entries, withdrawn.entries, withdrawn.positions);
        return EditWininitEntries([](const WininitEntry&) { return true; }, entries, nullptr);
    }
    if (withdrawn.moves.empty()) {
        return 1;
    }
    std::vector<DelayedMove> moves;
    if (!ReadDelayedMoves(moves)) {
        return 0;
    }
    InsertAtPositions(moves, withdrawn.moves, withdrawn.positions);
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
// path itself nor anything still waiting names (what forEachWaiting visits); view, when
// given, keeps its files.
int FilesLeftOver(const WithdrawnOperations& withdrawn, const CString& path,
                  const std::function<int(const std::function<void(const PendingFileOperation&)>&)>&
                      forEachWaiting,
                  const WaitingView* view, std::vector<CString>& files) {
    const CString directory = GetDirectoryPart(path);
    PathForms destination(path);
    for (const PendingFileOperation& operation : withdrawn.operations) {
        if (!operation.newFile.IsEmpty() && !destination.Names(operation.newFile) &&
            !(view && view->Keeps(operation.newFile)) &&
            SameDirectory(GetDirectoryPart(operation.newFile), directory)) {
            files.push_back(operation.newFile);
        }
    }
    if (files.empty()) {
        return 1;
    }
    std::vector<PathForms> forms(files.begin(), files.end());
    std::vector<bool> named(files.size(), false);
    const int read = forEachWaiting([&](const PendingFileOperation& waiting) {
        for (size_t i = 0; i < forms.size(); ++i) {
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

namespace {

int ReadMatching(const CString& path, bool movesAway,
                 std::vector<PendingFileOperation>& operations) {
    operations.clear();
    try {
        PathForms forms(path);
        if (ForEachPendingOperation([&](const PendingFileOperation& operation) {
                if (forms.Names(operation.path) || (movesAway && forms.MovedAwayBy(operation))) {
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

} // namespace

int ReadWaitingOperationsOn(CString path, std::vector<PendingFileOperation>& operations) {
    return ReadMatching(path, false, operations);
}

int ReadOperationsNaming(CString path, std::vector<PendingFileOperation>& operations) {
    return ReadMatching(path, true, operations);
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

namespace {

int DeleteLeftOver(const WithdrawnOperations& withdrawn, const CString& path,
                   const WaitingView* view) {
    const auto fromView = [view](const std::function<void(const PendingFileOperation&)>& visit) {
        for (const PendingFileOperation& operation : view->Operations()) {
            visit(operation);
        }
        return 1;
    };
    try {
        std::vector<CString> files;
        int all = view ? FilesLeftOver(withdrawn, path, fromView, view, files)
                       : FilesLeftOver(withdrawn, path, ForEachPendingOperation, nullptr, files);
        DWORD firstError = all ? ERROR_SUCCESS : GetLastError();
        for (const CString& file : files) {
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

} // namespace

int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path) {
    return DeleteLeftOver(withdrawn, path, nullptr);
}

int DeleteWithdrawnFiles(const WithdrawnOperations& withdrawn, CString path,
                         const WaitingView& view) {
    return DeleteLeftOver(withdrawn, path, &view);
}

bool StoredPathForms::Names(const CString& written) {
    if (StrEqual(written, m_path, kIgnoreCase)) {
        return true;
    }
    // Every short form that differs from its long one holds a "~"; a lookup of it reads
    // the directories of the path.
    if (written.Find('~') < 0) {
        return false;
    }
    if (!m_lookedUp) {
        m_short = GetShortPath(m_path);
        m_lookedUp = true;
    }
    return !m_short.IsEmpty() && StrEqual(written, m_short, kIgnoreCase);
}

std::vector<PendingFileOperation>
OperationsNaming(const std::vector<PendingFileOperation>& operations, const CString& path) {
    std::vector<PendingFileOperation> found;
    PathForms forms(path);
    for (const PendingFileOperation& operation : operations) {
        if (forms.Names(operation.path) || forms.MovedAwayBy(operation)) {
            found.push_back(operation);
        }
    }
    return found;
}

int WaitingView::Read() {
    m_operations.clear();
    m_read = false;
    try {
        m_read = ForEachPendingOperation([&](const PendingFileOperation& operation) {
                     m_operations.push_back(operation);
                 }) != 0;
        if (!m_read && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
            throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        std::vector<PendingFileOperation>().swap(m_operations); // its memory goes back first
        m_read = false;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    m_error = m_read ? ERROR_SUCCESS : GetLastError();
    if (!m_read) {
        m_operations.clear();
        SetLastError(m_error);
    }
    return m_read ? 1 : 0;
}

void WaitingView::Withdrawn(const CString& path) {
    PathForms forms(path);
    std::vector<PendingFileOperation> kept;
    for (const PendingFileOperation& operation : m_operations) {
        if (!forms.Names(operation.path)) {
            kept.push_back(operation);
        }
    }
    m_operations.swap(kept);
}

void WaitingView::Added(const std::vector<PendingFileOperation>& operations) {
    m_operations.insert(m_operations.end(), operations.begin(), operations.end());
}

bool WaitingView::Keeps(const CString& file) const {
    for (const CString& kept : m_kept) {
        if (PathForms(kept).Names(file)) {
            return true;
        }
    }
    return false;
}
