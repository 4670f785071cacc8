// Installing one file by an install mode, and the file queries that the modes need.
#pragma once

#include "framework/cstring.h"
#include "setup/install/install_decision.h"

#include <ctime>

enum {
    INSTALL_ALWAYS = 0,     // always copy (also every value other than 1 to 4)
    INSTALL_IF_ABSENT = 1,  // copy only when the destination does not exist
    INSTALL_BY_VERSION = 2, // copy unless the installed file is newer by version
    INSTALL_BY_DATE = 3,    // copy unless the installed file is newer by write time
    INSTALL_APPEND = 4,     // append the source's bytes to the destination
};

// Creates the destination's directory when it is missing, resets the destination's
// attributes, decides by mode and copies (or appends). A destination in use goes to
// ReplaceFileOnReboot and sets *restartFlag to 1 (never cleared). 1 when no copy was
// needed, else the result of the copy, the append or the replacement (0 = failure); after
// a failed copy GetLastError tells why.
int InstallFile(CString source, CString destination, int mode, int* restartFlag);
// InstallFile with INSTALL_BY_VERSION, handing back the decision it followed (see
// install_decision.h), settled by the copy: COPY when the copy was made, SCHEDULE when the
// destination was handed to ReplaceFileOnReboot (whose result is returned), FAIL when the
// copy failed otherwise, LEAVE when no copy was needed, KEEP_WAITING when a file as new
// or newer waits for the next start (1, and *restartFlag set to 1: the install is
// complete after the restart). Operations that wait on the destination and must give
// way (withdrawWaiting) are taken off first and their copies beside the destination
// deleted once the source is installed or scheduled; when taking them off fails, the
// source is not installed (FAIL, withdrawFailed), and when the install fails after it,
// they are put back where they stood among what waits.
int InstallFileByVersion(CString source, CString destination, int* restartFlag,
                         VersionedInstallDecision* decision);
// InstallFileByVersion, reported whole (install_decision.h): report->decision as it
// settled, failed when the result is 0 (scheduleError: the last error of a replacement
// that could not be scheduled), whether the destination is held open, whether a file
// left alone is up to date, and for a replacement that was scheduled the file that takes
// the destination's place at the next start, as the store now names it. Answers what
// InstallFileByVersion answers, the last error as it leaves it.
int InstallFileByVersionReported(CString source, CString destination, int* restartFlag,
                                 VersionedInstallReport* report);
// InstallFileByVersionReported for a run of many installs: what waits for the next start
// is taken from view (read once by the run, pending_operations.h) and view is kept in
// step with what the install schedules, takes off or puts back; the installed file is
// opened once to reset its attributes and read its version. A withdrawal still reads and
// rewrites the store itself, and never deletes a file that view keeps. The same
// decisions, outcomes and report as the form without a view, given the same store.
int InstallFileByVersionReported(CString source, CString destination, int* restartFlag,
                                 VersionedInstallReport* report, WaitingView& view);
// Size of the file from its status (*size = 0 first); 1 on success, else 0.
int QueryFileSize(CString path, DWORD* size);
// Last-write time in whole seconds (*time = 0 first); 1 on success, else 0.
int QueryFileModifiedTime(CString path, time_t* time);
// Appends source's bytes to destination (created with its directory when missing) in
// blocks of 64 KB, one PumpMessages per block. 1 when both files opened and every
// block was written whole, else 0.
int AppendFile(CString source, CString destination);
