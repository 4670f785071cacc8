#include "setup/install/reboot_replace.h"

#include "setup/install/delayed_moves.h"
#include "setup/install/unique_name.h"
#include "setup/install/wininit_edit.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/windows_version.h"

namespace {

bool FitsMaxPath(const CString& path) {
    return path.GetLength() < MAX_PATH;
}

} // namespace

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
