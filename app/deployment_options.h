// The options of the fourth command field that unattended deployment uses, and the
// exit code they make of a run's outcome. Without any of them tamrock behaves as it
// always has: boxes are shown, nothing is logged and the exit code is 0.
//
// The field is read as blank-separated tokens "/NAME" or "/NAME=value"; a value may be
// in double quotes and then hold blanks. Names are matched without regard to case; the
// last of a repeated option wins; unknown tokens, flags given a value and values that
// do not fit an option are ignored.
//     /LOG="C:\Setup Logs\odbc.log" /exitcodes   -> log there, exit codes on
//     /RESTARTEXITCODE=7                         -> exit codes on, 7 for a restart
//     /WHATIF=NO                                 -> ignored: flags take no value
// "/SILENT" keeps its older test: the text anywhere in the field, in any case, not a
// token ("x/silentx" counts).
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// Exit codes that deployment tools read (the Windows installer's own).
enum : DWORD {
    EXIT_CODE_DONE = 0,
    EXIT_CODE_FAILED = 1603,  // a file could not be installed or copied, or a registration failed
    EXIT_CODE_RESTART = 3010, // done, and a file waits for the next start of Windows
};

struct DeploymentOptions {
    CString text;               // the field as given: the log's start line, the 64-bit set's child
    bool silent = false;        // "/SILENT" anywhere: the wait window is hidden
    CString logPath;            // /LOG=path; empty: no log (a dry run then logs to the temp dir)
    bool suppressBoxes = false; // /SUPPRESSMSGBOXES: box texts go to the log, the run goes on
    bool exitCodes = false;     // /EXITCODES, or /RESTARTEXITCODE=n
    DWORD restartExitCode = EXIT_CODE_RESTART; // /RESTARTEXITCODE=n (decimal, 0 to 4294967295)
    bool whatIf = false;                       // /WHATIF: a dry run that changes nothing
    // /SHAREDCOUNTS: a normal install raises the shared-file count of every listed file
    // it leaves in the system directory, once per run.
    bool sharedCounts = false;
    bool uninstall = false; // /UNINSTALL: the normal branch undoes what installs made
    bool removeDsn = false; // /REMOVEDSN: an uninstall removes the drivers' data sources too
    bool preflight = false; // /PREFLIGHT: a driver's files are checked before it is registered
    bool x64 = false;       // /X64: on 64-bit Windows the 64-bit set after this one (x64_set.h)
    bool verify = false;    // /VERIFY: checks the machine against the setup folder, writes nothing
    bool rollback = false;  // /ROLLBACK: a failed install takes back what it changed
};

// The options of the fourth field, read once: the sequence asks these, never the text.
DeploymentOptions ReadDeploymentOptions(const CString& field);

// What a run came to, for its exit code and the last line of its log.
struct RunOutcome {
    bool failed = false;         // a listed file or a registration failed
    bool restartPending = false; // a file waits for the next start of Windows
    // Takes in what one step came to: a failure or a restart of any step stays.
    void Add(const RunOutcome& step) {
        failed = failed || step.failed;
        restartPending = restartPending || step.restartPending;
    }
};

// The log's word for an outcome: "failed" (even if a file also waits), "restart-pending"
// or "done".
const char* OutcomeText(const RunOutcome& outcome);

// The exit code of an outcome with exit codes on: EXIT_CODE_FAILED when anything failed
// (even if a file also waits for the restart), restartExitCode when a file waits, 0 when
// all was done.
DWORD OutcomeExitCode(const RunOutcome& outcome, DWORD restartExitCode);

// 0 without exit codes; else OutcomeExitCode with options.restartExitCode.
DWORD ExitCodeFor(const DeploymentOptions& options, const RunOutcome& outcome);
