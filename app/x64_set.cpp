// The 64-bit set of a run of both sets: the child's command line and role, its program
// and exit codes, and the run's steps that have the set done by that program or copy it
// for an administrative install.
#include "app/x64_set.h"

#include "app/configuration_run.h"
#include "app/run_journal.h"
#include "app/set_lists.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/paths/redirection.h"
#include "setup/system/processes.h"
#include "setup/text/str_helpers.h"

#include <cstdio>
#include <cstdlib>

bool StartsX64Set(const DeploymentOptions& options) {
#ifdef _WIN64
    static_cast<void>(options);
    return false;
#else
    return options.x64;
#endif
}

CString X64SetTail(const CommandFields& fields, const DeploymentOptions& options, HANDLE log,
                   bool takeBackOnly) {
    CString logField;
    if (log && log != INVALID_HANDLE_VALUE) {
        logField.Format("%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(log)));
    }
    return JoinPath(fields.sourceDir, "x64") + " | " + fields.adminDir + " | " + fields.iniPath +
           " | " + options.text + " | " + kX64ChildMark + " | " + GetModuleDir() + " | " +
           logField + (takeBackOnly ? CString(" | ") + kX64TakeBackMark : CString());
}

CString X64SetProgram() {
    return JoinPath(GetModuleDir(), "x64\\tamrock64.exe");
}

LogDetail X64SetMark() {
    return LogDetail().Add("set", "64-bit");
}

DWORD SetExitCode(const RunOutcome& outcome) {
    return OutcomeExitCode(outcome, EXIT_CODE_RESTART);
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
    // The system's own answer to a path it cannot take is ERROR_MORE_DATA or "not found".
    if (program.GetLength() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // A 32-bit program in its place would register the 64-bit set into the 32-bit view.
    DWORD type = 0;
    SetLastError(ERROR_SUCCESS);
    if (!GetBinaryTypeA(program, &type)) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_BAD_EXE_FORMAT); // Wine's answer for a file that is no program
        }
        return false;
    }
    if (type != SCS_64BIT_BINARY) {
        SetLastError(ERROR_EXE_MACHINE_TYPE_MISMATCH);
        return false;
    }
    return StartProgramAndPumpSharing(program, tail, log, exitCode) != 0;
}

DWORD ConfigurationRun::RunX64Set() {
    const CString program = X64SetProgram();
    LogDetail detail;
    detail.Add("program", program);
    if (!IsRedirected32BitProgram()) { // not a 32-bit program on 64-bit Windows
        m_log.Write("set", "64-bit", "skipped", detail.Add("reason", "not 64-bit Windows"));
        return EXIT_CODE_DONE;
    }
    const CString tail = X64SetTail(m_fields, m_options, m_log.File());
    DWORD exitCode = 0;
    if (!RunX64SetProgram(program, tail, m_log.File(), &exitCode)) {
        RunOutcome failed;
        failed.failed = true;
        LogSet(failed, detail.Add("error", ErrorDetail(GetLastError())));
        return EXIT_CODE_FAILED;
    }
    CString code;
    code.Format("%lu", exitCode);
    LogSet(OutcomeOfSetExitCode(exitCode), detail.Add("exit-code", code));
    return exitCode;
}

void ConfigurationRun::TakeBackX64Set() {
    // Only the 64-bit program can take its own changes back (its view of the registry and
    // of the system directory); it is started only when it left a journal.
    const CString program = X64SetProgram();
    if (!IsRedirected32BitProgram() || !FileExists(RunJournalPathOfSet(true))) {
        return;
    }
    LogDetail detail;
    detail.Add("program", program).Add("reason", "the 32-bit set failed");
    const CString tail = X64SetTail(m_fields, m_options, m_log.File(), true);
    DWORD exitCode = 0;
    if (!RunX64SetProgram(program, tail, m_log.File(), &exitCode)) {
        detail.Add("error", ErrorDetail(GetLastError()));
    } else {
        CString code;
        code.Format("%lu", exitCode);
        detail.Add("exit-code", code);
    }
    m_log.Write("set", "64-bit", "skipped", detail);
}

void ConfigurationRun::CopyX64Set() {
    // Copying takes no 64-bit code, so it is done here on any Windows: an administrative
    // image serves clients of both kinds.
    const RunOutcome before = m_outcome;
    m_outcome = RunOutcome();
    m_log.SetMark(X64SetMark());
    CStringArray files;
    const CString list = ListPath(kFileList64);
    if (!ReadListFile(list, files)) {
        FailList(list);
    } else {
        const CString destination = m_destinationDir;
        m_sourceDir = JoinPath(m_fields.sourceDir, "x64");
        m_destinationDir = JoinPath(m_fields.adminDir, "x64");
        if (!m_options.whatIf) {
            CreateDirectoryPath(m_destinationDir); // there already, or the copies tell why not
        }
        CarryFiles(files, Decision::kCopyFile);
        m_sourceDir = m_fields.sourceDir;
        m_destinationDir = destination;
    }
    m_log.SetMark(LogDetail());
    const RunOutcome set = m_outcome;
    m_outcome = before;
    LogSet(set, LogDetail());
}

void ConfigurationRun::LogSet(const RunOutcome& set, const LogDetail& detail) {
    m_outcome.Add(set);
    m_log.Write("set", "64-bit", OutcomeText(set), detail);
}
