// The decision of a versioned install (INSTALL_BY_VERSION): whether a source may replace
// the installed file, why, and what its copy meets. InstallFile and a dry run share it,
// so what a dry run says is what the install does. Deciding changes nothing on disk.
//
//     VersionedInstallDecision d = DecideVersionedInstall(source, destination);
//     if (d.action == VERSIONED_COPY && !CopyFileA(source, destination, FALSE))
//         SettleFailedCopy(&d, GetLastError());   // SCHEDULE when in use, else FAIL
// and for a dry run:
//     VersionedInstallDecision d = DecideVersionedInstall(source, destination);
//     PredictCopy(&d, source, destination);       // the same outcomes, nothing copied
#pragma once

#include "framework/cstring.h"
#include "setup/install/file_version.h"

#include <windows.h>

enum VersionedAction {
    VERSIONED_COPY,     // copy the source over the destination
    VERSIONED_LEAVE,    // the installed file stays as it is
    VERSIONED_SCHEDULE, // the destination is in use: replace it at the next start of Windows
    VERSIONED_FAIL,     // the copy cannot be made (error says why)
};

// Why the versions call for a copy (the first seven) or leave the installed file alone.
enum VersionedReason {
    VERSIONED_NO_DESTINATION,        // copy: there is no installed file
    VERSIONED_SOURCE_NEWER,          // copy: both have fixed versions, the source's higher
    VERSIONED_SIZE_DIFFERS,          // copy: the same fixed version, the sizes differ
    VERSIONED_ONLY_SOURCE_FIXED,     // copy: the installed file has no fixed version
    VERSIONED_ONLY_INSTALLED_FIXED,  // copy: the source has no fixed version
    VERSIONED_SOURCE_TEXT_NEWER,     // copy: neither is fixed, the source's text is newer
    VERSIONED_NO_VERSIONS,           // copy: neither is fixed and neither has a text
    VERSIONED_INSTALLED_NEWER,       // leave: both fixed, the installed one's higher
    VERSIONED_SAME_VERSION_AND_SIZE, // leave: the same fixed version and size
    VERSIONED_SOURCE_TEXT_NOT_NEWER, // leave: neither fixed, the source's text not newer
    VERSIONED_ONLY_INSTALLED_TEXT,   // leave: neither fixed, only the installed file has a text
};

struct VersionedInstallDecision {
    VersionedAction action = VERSIONED_COPY;
    VersionedReason reason = VERSIONED_NO_DESTINATION;
    FileVersionInfo source;      // version number and text of the source
    FileVersionInfo destination; // of the installed file (none when it is missing)
    bool destinationExists = false;
    // The destination was found held open (PredictCopy), or the copy failed with a
    // sharing violation (SettleFailedCopy), which a source held open gives as well.
    bool destinationInUse = false;
    DWORD error = 0; // SCHEDULE and FAIL: the Windows error the copy met or would meet
};

// The versions' verdict: action COPY or LEAVE, the reason, both files' version numbers
// and texts (one read of each resource) and whether the destination exists. Sizes, only
// needed for equal fixed versions, come from the files' attributes. Missing or
// unreadable files count as having no version, as InstallFile has it.
VersionedInstallDecision DecideVersionedInstall(CString source, CString destination);

// After the copy that the decision asked for failed with error: SCHEDULE (and in use)
// for ERROR_SHARING_VIOLATION, else FAIL; error is kept. Other actions stay as they are.
void SettleFailedCopy(VersionedInstallDecision* decision, DWORD error);

// For a dry run, what the copy would meet, found by opening the files as the copy does
// and changing nothing: a source that cannot be opened for reading settles the decision
// as a failed copy with that error (SettleFailedCopy); else a destination held open by
// another program makes it SCHEDULE. destinationInUse is set whatever the action. A
// read-only destination, which the install makes writable first, is probed by reading,
// which misses a holder that lets others read it but not write it.
void PredictCopy(VersionedInstallDecision* decision, CString source, CString destination);

// Short English words for the log of an install: "install", "leave", "schedule", "fail".
const char* VersionedActionName(VersionedAction action);
// One line saying why, e.g. "the installed file is newer".
const char* VersionedReasonText(VersionedReason reason);
