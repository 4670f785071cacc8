#include "setup/install/reboot_replace.h"

#include "setup/install/delayed_moves.h"
#include "setup/install/unique_name.h"
#include "setup/install/wininit.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/paths/redirection.h"

namespace {

bool FitsMaxPath(const CString& path) {
    // MAX_PATH counts the terminating null, so 259 characters pass and 260 do not.
    if (path.GetLength() < MAX_PATH) {
        return true;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

// A replacement in WININIT.INI: the deletion of the destination, then the rename.
int ScheduleWininitReplacement(const CString& temporary, const CString& destination) {
    const CString target = WininitPath(destination);
    const CString replacement = WininitPath(temporary);
    if (target.IsEmpty() || replacement.IsEmpty()) {
        return 0;
    }
    // The order matters: a deletion after the rename would remove the file just put in place.
    return AddWininitEntries({{target, CString()}, {target, replacement}});
}

} // namespace

int ReplaceFileOnReboot(CString source, CString destination) {
    return ReplaceFileOnReboot(source, destination, nullptr);
}

int ReplaceFileOnReboot(CString source, CString destination,
                        std::vector<PendingFileOperation>* scheduled) {
    if (scheduled) {
        scheduled->clear();
    }
    if (!FitsMaxPath(source) || !FitsMaxPath(destination)) {
        return 0;
    }
    const CString directory = GetDirectoryPart(destination);
    CreateDirectoryPath(directory);
    const CString temporary = MakeUniqueName(directory);
    if (temporary.IsEmpty()) {
        SetLastError(ERROR_FILE_EXISTS); // every name drawn was taken
        return 0;
    }
    if (!FitsMaxPath(temporary) || !CopyFileA(source, temporary, TRUE)) {
        return 0;
    }
    const int done = StartUsesWininit() ? ScheduleWininitReplacement(temporary, destination)
                                        : ScheduleDelayedReplacement(temporary, destination);
    if (!done) {
        const DWORD error = GetLastError();
        DeleteFileA(temporary); // nothing will ever take it over
        SetLastError(error);
    } else if (scheduled) {
        // The names as each store writes them: WININIT.INI's 8.3 forms, the delayed
        // moves' full paths.
        const bool wininit = StartUsesWininit() != 0;
        const CString target =
            wininit ? WininitPath(destination) : DelayedMoveReadBack(destination);
        const CString copy = wininit ? WininitPath(temporary) : DelayedMoveReadBack(temporary);
        *scheduled = {{target, CString()}, {target, copy}};
    }
    return done;
}

int DeleteFileOnReboot(CString path) {
    if (!FitsMaxPath(path)) {
        return 0;
    }
    if (StartUsesWininit()) {
        const CString target = WininitPath(path);
        return !target.IsEmpty() && AddWininitEntries({{target, CString()}}) ? 1 : 0;
    }
    // With this flag, a null new name asks for deletion.
    return MoveFileExA(UnredirectedPath(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
