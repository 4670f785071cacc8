// Whether a file in place is what installing a source there would leave, answered without
// changing anything: the check that a deployment tool's detection rule runs again and
// again. The versions are judged by the versioned install's own decision
// (DecideVersionedInstall, install_decision.h), so that the check and the install never
// disagree; where the versions decide nothing, the bytes do.
#pragma once

#include "framework/cstring.h"
#include "setup/install/install_decision.h"

#include <windows.h>

enum InstalledFileState {
    // The install would find the file up to date or keep it as newer (IsUpToDate, or a
    // LEAVE); where the versions decide nothing, the bytes equal the source's.
    INSTALLED_PRESENT,
    // What waits for the next start puts a file as new as the source or newer there
    // (KEEP_WAITING): present once Windows has started again.
    INSTALLED_WAITING,
    // No file there and none waiting to come, or what waits deletes it or moves it away.
    INSTALLED_MISSING,
    // Older than the source's version, or without a version where the source has one;
    // also a file that what waits would replace by such a one.
    INSTALLED_OLDER,
    // The versions decide nothing (neither file has one, the same version with another
    // size, or only the installed file has one) and the bytes differ from the source's.
    INSTALLED_DIFFERENT,
    // The check could not be made: the source cannot be read, or what waits for the next
    // start cannot be read (error says why).
    INSTALLED_UNKNOWN,
};

struct InstalledFileCheck {
    InstalledFileState state = INSTALLED_UNKNOWN;
    // The install's decision the state stands on (its reason, versions, what waits).
    VersionedInstallDecision decision;
    DWORD error = 0; // INSTALLED_UNKNOWN: the Windows error
};

// Checks destination against source by the versioned install's rules. Reads the files'
// versions, sizes and (only where the versions decide nothing) bytes, and what waits for
// the next start; writes nothing, and opens no file for writing.
//     installed 2.9 over source 2.50        -> OLDER   (reason: the source's version is newer)
//     installed 3.0 over source 2.50        -> PRESENT (kept newer)
//     neither versioned, the same bytes     -> PRESENT
//     held file, its 2.50 replacement waits -> WAITING
InstalledFileCheck CheckInstalledFile(CString source, CString destination);

// Whether the files first and second hold the same bytes: 1 and *same set (1 or 0) when
// both could be read to their end; 0 when either could not, the Windows error in the last
// error (ERROR_FILE_NOT_FOUND for a missing one), *same left as it was. Both files are
// opened for reading only, sharing reads and writes.
int CompareFileBytes(CString first, CString second, int* same);

// "present", "waiting", "missing", "older", "different" or "unknown".
const char* InstalledFileStateName(InstalledFileState state);
