/*
 * Carries a run's settings from the parent process to its 64-bit child and the result back.
 * X64SetTail writes the seven fields and ReadSetRole picks up the last three by number, so the two
 * must change together. The result returns as a process exit code, which SetExitCode makes and
 * OutcomeOfSetExitCode interprets.
 */
#include "app/x64_set.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/processes.h"
#include "setup/text/str_helpers.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Field 5 of the child's command line: what makes a run the 64-bit set's child.
const char kChildMark[] = "64-bit set";

} // namespace

bool StartsX64Set(const DeploymentOptions& options) {
#ifdef _WIN64
    static_cast<void>(options);
    return false;
#else
    return options.x64;
#endif
}

SetRole ReadSetRole(const CString& tail) {
    SetRole role;
#ifdef _WIN64
    if (StrField(tail, "|", 5) != CString(kChildMark)) {
        return role;
    }
    role.child = true;
    role.listDir = StrField(tail, "|", 6);
    const CString log = StrField(tail, "|", 7);
    // An empty field leaves role.log at INVALID_HANDLE_VALUE, its value for no log.
    if (!log.IsEmpty()) {
        // Handle values are 32-bit numbers in both bitnesses.
        role.log = reinterpret_cast<HANDLE>(
            static_cast<ULONG_PTR>(std::strtoul(static_cast<const char*>(log), nullptr, 10)));
    }
#else
    static_cast<void>(tail);
#endif
    return role;
}

CString X64SetTail(const CString& sourceDir, const CString& adminDir, const CString& iniPath,
                   const CString& options, HANDLE log) {
    CString logField;
    // Null and INVALID_HANDLE_VALUE both give an empty field, so the child sees one form of "no
    // log".
    if (log && log != INVALID_HANDLE_VALUE) {
        logField.Format("%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(log)));
    }
    return JoinPath(sourceDir, "x64") + " | " + adminDir + " | " + iniPath + " | " + options +
           " | " + kChildMark + " | " + GetModuleDir() + " | " + logField;
}

CString X64SetProgram() {
    return JoinPath(GetModuleDir(), "x64\\tamrock64.exe");
}

LogDetail X64SetMark() {
    return LogDetail().Add("set", "64-bit");
}

DWORD SetExitCode(const RunOutcome& outcome) {
    // Fresh options with only exitCodes set keep the run's own options from changing the code.
    DeploymentOptions codes;
    codes.exitCodes = true;
    return ExitCodeFor(codes, outcome);
}

RunOutcome OutcomeOfSetExitCode(DWORD code) {
    RunOutcome outcome;
    outcome.restartPending = code == EXIT_CODE_RESTART;
    // A crash code such as 0xC0000005 matches neither constant and so counts as failed. A failure
    // hides a pending restart, since one code carries only one of them.
    outcome.failed = code != EXIT_CODE_DONE && code != EXIT_CODE_RESTART;
    return outcome;
}

bool RunX64SetProgram(const CString& program, const CString& tail, HANDLE log, DWORD* exitCode) {
    // A 32-bit program in its place would register the 64-bit set into the 32-bit view.
    DWORD type = 0;
    // Cleared first, so that a failure that sets no error is not reported with a stale one.
    SetLastError(ERROR_SUCCESS);
    if (!GetBinaryTypeA(program, &type)) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_BAD_EXE_FORMAT); // Wine's answer for a file that is no program
        }
        return false;
    }
    // GetBinaryTypeA also succeeds for 32-bit programs, so its type needs this check of its own.
    if (type != SCS_64BIT_BINARY) {
        SetLastError(ERROR_EXE_MACHINE_TYPE_MISMATCH);
        return false;
    }
    return StartProgramAndPumpSharing(program, tail, log, exitCode) != 0;
}
