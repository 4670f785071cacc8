#include "setup/install/pending_operations.h"

#include "setup/install/delayed_moves.h"
#include "setup/install/wininit.h"
#include "setup/paths/directories.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <new>

namespace {

std::vector<PendingFileOperation> ReadAllPendingOperations() {
    std::vector<PendingFileOperation> operations;
    std::vector<DelayedMove> moves;
    ReadDelayedMoves(moves);
    for (const DelayedMove& move : moves) {
        // A rename "a -> b" replaces b by a.
        operations.push_back(move.newName.empty()
                                 ? PendingFileOperation{DelayedMovePath(move.existing), CString()}
                                 : PendingFileOperation{DelayedMovePath(move.newName),
                                                        DelayedMovePath(move.existing)});
    }
    const size_t delayed = operations.size();
    if (!ForEachWininitEntry([&](const WininitEntry& entry) {
            operations.push_back({entry.path, entry.newFile});
        })) {
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
            throw std::bad_alloc();
        }
        operations.resize(delayed); // an unreadable WININIT.INI holds nothing we know of
    }
    return operations;
}

} // namespace

std::vector<PendingFileOperation> ReadPendingFileOperations() {
    try {
        return ReadAllPendingOperations();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::vector<PendingFileOperation>();
    }
}

std::vector<PendingFileOperation>
PendingOperationsOn(const std::vector<PendingFileOperation>& operations, const CString& path) {
    std::vector<PendingFileOperation> found;
    if (operations.empty()) {
        return found; // the usual case: no short form to look up
    }
    const CString shortPath = GetShortPath(path);
    for (const PendingFileOperation& operation : operations) {
        if (StrEqual(operation.path, path, kIgnoreCase) ||
            (!shortPath.IsEmpty() && StrEqual(operation.path, shortPath, kIgnoreCase))) {
            found.push_back(operation);
        }
    }
    return found;
}
