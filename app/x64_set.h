// The 64-bit set of a run of both sets (/X64). After its own set tamrock.exe starts
// x64\tamrock64.exe beside itself and waits for it. That child does the 64-bit set as a
// run of tamrock64.exe of its own would, except that it reads the 64-bit lists from the
// parent's directory, writes into the parent's log (every line marked "set=64-bit", no
// end line of its own) and shows no wait window; its exit code (0, 3010 or 1603,
// whatever the options; with /VERIFY also 1, something not in place) tells the parent
// what came of it.
//
// The child's command line: the four fields, then three of its own,
//     <source>\x64 | <admin> | <ini> | <options> | 64-bit set | <list dir> | <log>
// where <log> is the decimal value of the parent's log handle, which the child inherits
// (empty when the parent has no log).
#pragma once

#include "app/command_fields.h"
#include "app/deployment_options.h"
#include "app/run_log.h"
#include "framework/cstring.h"

#include <windows.h>

// Whether this run has the 64-bit set done after its own: /X64 given to tamrock.exe. The
// 64-bit program is that set itself and ignores the option.
bool StartsX64Set(const DeploymentOptions& options);

// The child's command line tail, made from the parent's parsed command line: its source
// directory's x64 folder, its other fields, its options as given (options.text, which
// the child reads again), then this process's directory for the lists and log
// (INVALID_HANDLE_VALUE: none). The role (SetRole, ReadSetRole) is in command_fields.h.
//   "C:\S", "", "C:\S\SETUP.INI", "/X64", 1234 -> "C:\S\x64 |  | C:\S\SETUP.INI | /X64 |
//   64-bit set | <this program's directory> | 1234"
// takeBackOnly adds the field of a child that only takes back a journal left (8).
CString X64SetTail(const CommandFields& fields, const DeploymentOptions& options, HANDLE log,
                   bool takeBackOnly = false);

// The 64-bit set's program: x64\tamrock64.exe in this program's directory.
CString X64SetProgram();

// The mark of the 64-bit set's log lines: set=64-bit.
LogDetail X64SetMark();

// The child's exit code for its outcome, whatever the options say: 1603 over 3010 over 0.
DWORD SetExitCode(const RunOutcome& outcome);
// What the parent makes of the child's exit code: 0 done, 3010 a restart pending, any
// other code (1603, or that of a crash) failed.
RunOutcome OutcomeOfSetExitCode(DWORD code);

// Runs program (checked first to be a 64-bit Windows program) with tail, handing it
// log, and waits for it while this thread's windows are served. False when its path has
// MAX_PATH characters or more (ERROR_FILENAME_EXCED_RANGE), it is not a 64-bit program
// (ERROR_EXE_MACHINE_TYPE_MISMATCH) or could not be started, the reason in the last
// error; else its exit code goes to *exitCode.
bool RunX64SetProgram(const CString& program, const CString& tail, HANDLE log, DWORD* exitCode);
