// The decision of a versioned install (INSTALL_BY_VERSION): whether a source may replace
// the installed file, why, and what its copy meets. InstallFile and a dry run share it,
// so what a dry run says is what the install does. Deciding changes nothing on disk.
//
// What waits for the next start of Windows on the destination (pending_operations.h)
// counts as what the destination will hold after it: the source is compared with the
// file that the last waiting replacement puts there, by the same rules as with an
// installed file. When those call for a copy, or the last waiting operation deletes the
// destination, the waiting operations on the destination are taken off before the
// source is installed (directly, or scheduled when the destination is in use);
// otherwise they stay and the source is not installed (KEEP_WAITING). Installed v1, a
// waiting replacement by v2: a source v3 is installed and the replacement taken off, a
// source v2 or v1 is not installed and v2 comes at the restart.
//
// A waiting move of the destination away (another file, or a file elsewhere, takes its
// name: {P, destination}) would take whatever the install puts there away at the next
// start: the source is then scheduled behind everything that waits on the destination
// (SCHEDULE, WAITING_MOVE), and none of it is taken off, unless a replacement after the
// move brings a file as new or newer (KEEP_WAITING). Installed x.dll, waiting
// "x.dll -> C:\aside.dll": the source is scheduled, and after the restart aside.dll holds
// the old file, x.dll the source.
//
// InstallFileByVersion (file_install.h) carries a decision out:
//     VersionedInstallDecision d = DecideVersionedInstall(source, destination);
//     (take off d.waiting when d.withdrawWaiting)
//     if (d.action == VERSIONED_COPY && !CopyFileA(source, destination, FALSE))
//         SettleFailedCopy(&d, GetLastError());   // SCHEDULE when in use, else FAIL
// and for a dry run:
//     VersionedInstallDecision d = DecideVersionedInstall(source, destination);
//     PredictCopy(&d, source, destination);       // the same outcomes, nothing copied
#pragma once

#include "framework/cstring.h"
#include "setup/install/file_version.h"
#include "setup/install/pending_operations.h"

#include <windows.h>

#include <vector>

enum VersionedAction {
    VERSIONED_COPY,     // copy the source over the destination
    VERSIONED_LEAVE,    // the installed file stays as it is
    VERSIONED_SCHEDULE, // the destination is in use: replace it at the next start of Windows
    VERSIONED_FAIL,     // the copy cannot be made (error says why)
    // A file as new or newer waits for the next start: the source is not installed, and
    // the install is complete after the restart.
    VERSIONED_KEEP_WAITING,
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
    // With operations waiting for the next start on the destination:
    VERSIONED_WAITING_DELETION,  // copy: the last of them deletes the destination
    VERSIONED_WAITING_OLDER,     // copy: the file they put there is older or has no version
    VERSIONED_WAITING_NOT_OLDER, // keep waiting: the file they put there is as new or newer
    VERSIONED_WAITING_MOVE,      // schedule: one of them moves the destination away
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
    // The operations that wait for the next start on the destination (acting on it or
    // moving it away, OperationsNaming), in order, and the version of the file that the
    // last of them puts there (none for a deletion or a move away).
    std::vector<PendingFileOperation> waiting;
    FileVersionInfo waitingFile;
    // COPY and SCHEDULE with operations waiting: they are to be taken off first. After
    // InstallFileByVersion: whether they were, and stay off (a failed install puts them
    // back); withdrawFailed when taking them off failed (FAIL, error says why).
    bool withdrawWaiting = false;
    bool withdrawFailed = false;
};

// The versions' verdict: action COPY, LEAVE or KEEP_WAITING, the reason, both files'
// version numbers and texts (one read of each resource), whether the destination exists
// and what waits for it. Sizes, only needed for equal fixed versions, come from the
// files' attributes. Missing or unreadable files count as having no version, as
// InstallFile has it. FAIL, with the reason in error, when what waits cannot be read.
VersionedInstallDecision DecideVersionedInstall(CString source, CString destination);
// DecideVersionedInstall against a run's view of what waits (pending_operations.h) in
// place of a read of the store: the same decision, FAIL with view.Error() when the view
// could not be read.
VersionedInstallDecision DecideVersionedInstall(CString source, CString destination,
                                                const WaitingView& view);
// The installed file as a caller read it already: whether it is there, and its version.
struct InstalledFile {
    bool exists = false;
    FileVersionInfo version;
};
// DecideVersionedInstall(source, destination, view) with the destination's facts given
// (installed) instead of read again: what an install that opened it once asks.
VersionedInstallDecision DecideVersionedInstall(CString source, CString destination,
                                                const InstalledFile& installed,
                                                const WaitingView& view);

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

// Whether destination is there as a file and held open by another program, so that a
// copy onto it meets a sharing violation: PredictCopy's probe of the destination alone
// (a sharing violation of a failed copy may also come from a held source). 1 or 0.
int IsDestinationHeld(CString destination);

// Whether a LEAVE decision found the installed file at the source's own version rather
// than a newer one: the same fixed version and size, or neither fixed and version texts
// that compare equal ("1.0" and "1.0.0"). 0 for every other action.
int IsUpToDate(const VersionedInstallDecision& decision);

// A versioned install as it was done (InstallFileByVersionReported, file_install.h) or
// as a dry run foretells it (ForecastVersionedInstall), with everything that a report
// of it needs, so that the caller asks the files and the store nothing more.
struct VersionedInstallReport {
    // As settled by the install, or as predicted (PredictCopy). decision.waiting: what
    // waited for the next start on the destination when the install decided.
    VersionedInstallDecision decision;
    // Nothing of the source is (or would be) in place or scheduled: a FAIL, or a SCHEDULE
    // whose replacement could not be scheduled (scheduleError says why).
    bool failed = false;
    DWORD scheduleError = 0;
    // The destination is there and held open by another program (IsDestinationHeld): a
    // copy that failed on a held source alone does not count.
    bool destinationHeld = false;
    // LEAVE: the installed file is the source's own version, not a newer one (the same
    // fixed version and size, or version texts that compare equal).
    bool upToDate = false;
    // A SCHEDULE that was done: the file that takes the destination's place at the next
    // start, as the store names it. Empty in a forecast, which makes no file.
    CString temporary;
};

// What InstallFileByVersion would do with source and destination, found without changing
// anything (DecideVersionedInstall, then PredictCopy): the dry run's report. A SCHEDULE
// fails when the source cannot be read, since the replacement copies it first.
//     installed v1 held open, source v2 -> SCHEDULE, destinationHeld, temporary empty
VersionedInstallReport ForecastVersionedInstall(CString source, CString destination);
// ForecastVersionedInstall against a run's view of what waits (DecideVersionedInstall's).
VersionedInstallReport ForecastVersionedInstall(CString source, CString destination,
                                                const WaitingView& view);

// What a copy whatever the versions (InstallFile with INSTALL_ALWAYS) would do, found
// without changing anything: COPY, SCHEDULE when the destination is held open (failed,
// with scheduleError, when the source cannot be read), FAIL with the error a source that
// cannot be opened meets. The reason and the versions are not read.
VersionedInstallReport ForecastFileCopy(CString source, CString destination);

// Short English words for the log of an install: "install", "leave", "schedule", "fail",
// "keep-waiting".
const char* VersionedActionName(VersionedAction action);
// One line saying why, e.g. "the installed file is newer".
const char* VersionedReasonText(VersionedReason reason);
