#include "app/odbc_sequence.h"

#include "app/odbc_installer.h"
#include "app/program_version.h"
#include "app/resource.h"
#include "app/set_lists.h"
#include "app/wait_dialog.h"
#include "framework/cstring_array.h"
#include "framework/win_app.h"
#include "setup/ini/ini_reader.h"
#include "setup/install/file_install.h"
#include "setup/install/file_version.h"
#include "setup/install/install_decision.h"
#include "setup/install/pending_operations.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"
#include "setup/paths/path_text.h"
#include "setup/system/error_text.h"
#include "setup/system/windows_version.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Room the ODBC installer is given for the directories it reports (not used).
constexpr WORD kPathBufferSize = 260;

const char kManagerSubject[] = "ODBC Driver Manager";

// Appends every non-empty line of a list file to list, in order, untrimmed; a line of
// more than 1022 characters comes as several entries (the list files' format). A file
// that cannot be opened adds nothing. The sequence dispatches no messages of its own,
// so the reader does not pump. False, the list emptied, when the file does not fit in
// memory.
bool ReadListFile(const CString& path, CStringArray& list) {
    try {
        LineReader reader(path, LineReader::NoPump);
        CString line;
        while (reader.ReadLine(line)) {
            if (!line.IsEmpty()) {
                list.Add(std::move(line)); // the line's one copy is the list's entry
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        list.RemoveAll();
        return false;
    }
}

// Why a listed file must not be installed, or null when it may: an entry that leaves
// the destination directory ("..\win.ini" would overwrite a file of the Windows
// directory), or an end that names a device, which would be opened in place of a file
// (a read of COM1 can block for ever).
const char* RefusalOf(const CString& entry, const CString& source, const CString& destination) {
    if (!StaysInsideDirectory(entry)) {
        return "the entry leaves the destination directory";
    }
    if (NamesDevice(source) || NamesDevice(destination)) {
        return "the entry names a device, not a file";
    }
    return nullptr;
}

// The keyword form of a driver: description, attribute text and an empty string, each
// zero-terminated. The buffer is sized to the entry, so that no description or
// attribute is cut short (a fixed buffer would register a wrong driver).
std::vector<char> DriverKeywords(const CString& description, const CString& attributes) {
    std::vector<char> keywords;
    keywords.reserve(static_cast<size_t>(description.GetLength() + attributes.GetLength()) + 3);
    keywords.insert(keywords.end(), description.Str().begin(), description.Str().end());
    keywords.push_back('\0');
    keywords.insert(keywords.end(), attributes.Str().begin(), attributes.Str().end());
    keywords.push_back('\0');
    keywords.push_back('\0');
    return keywords;
}

// "32 The process cannot access the file ..." for a log.
CString ErrorDetail(DWORD error) {
    const CString text = GetErrorText(error);
    return text.IsEmpty() ? StrFromInt(static_cast<int>(error))
                          : StrFromInt(static_cast<int>(error)) + " " + text;
}

// What the log says about a versioned install that left the installed file alone.
const char* LeaveOutcome(const VersionedInstallDecision& decision) {
    if (decision.reason == VERSIONED_SAME_VERSION_AND_SIZE ||
        (decision.reason == VERSIONED_SOURCE_TEXT_NOT_NEWER &&
         CompareVersions(decision.source.text, decision.destination.text) == 0)) {
        return "up-to-date";
    }
    return "kept-newer";
}

// One run: the fields, the options, the log, and what has come of it so far.
class ConfigurationRun {
  public:
    ConfigurationRun(const CommandFields& fields, const DeploymentOptions& options, RunLog& log)
        : m_fields(fields), m_options(options), m_log(log) {}

    RunOutcome Run();

  private:
    void LogStart(bool administrative);
    // True, the entry logged as failed, when it must not be installed (RefusalOf).
    bool Refused(const CString& entry, const CString& source, const CString& destination);
    void CopyForAdministrativeInstall(const CString& entry);
    void InstallIntoSystem(const CString& entry, const CString& systemDir);
    void InstallDriverManager();
    // False when the driver could not be registered.
    bool RegisterDriver(const CString& entry, bool keywordForm, const CString& infPath);
    void ShowFailure(const CString& text);
    void AddPendingDetail(LogDetail& detail, const CString& destination) const;
    void AddInstallerErrors(LogDetail& detail) const;
    void LogFile(const CString& entry, const char* outcome, const LogDetail& detail) {
        m_log.Write("file", entry, outcome, detail);
    }

    const CommandFields& m_fields;
    const DeploymentOptions& m_options;
    RunLog& m_log;
    RunOutcome m_outcome;
    // Raised by InstallFile; the run's exit code reads it only with exit codes on.
    int m_restartFlag = 0;
    // What waited for the next start before this run; read only for the log.
    std::vector<PendingFileOperation> m_pendingBefore;
    // A dry run: the version text of the Driver Manager library it would install.
    CString m_predictedSystemVersion;
    char m_path[kPathBufferSize] = {};
    WORD m_pathLength = 0;
};

RunOutcome ConfigurationRun::Run() {
    CStringArray files;
    CStringArray drivers;
    // A list too large for memory ends the run before anything is done.
    const struct {
        const char* name;
        CStringArray& entries;
    } lists[] = {{kFileListName, files}, {kDriverListName, drivers}};
    for (const auto& list : lists) {
        const CString path = JoinPath(GetModuleDir(), list.name);
        if (!ReadListFile(path, list.entries)) {
            m_outcome.failed = true;
            m_log.Write("list", path, "failed", LogDetail().Add("error", "too large for memory"));
            return m_outcome;
        }
    }

    const CString installType = ReadIniValue(m_fields.iniPath, "", "InstallType");
    // The installer writes the word without the second I; only that spelling counts.
    const bool administrative = StrContains(installType, "ADMINSTRATIVE", kIgnoreCase) == 1;
    if (m_log.IsOpen()) {
        LogStart(administrative);
        m_pendingBefore = ReadPendingFileOperations();
    }
    if (administrative) {
        for (int i = 0; i < files.GetSize(); ++i) {
            CopyForAdministrativeInstall(files[i]);
        }
        m_outcome.restartPending = m_restartFlag != 0;
        return m_outcome;
    }

    // A dry run shows nothing, not even the wait window; nor does a silent run whose
    // boxes are suppressed (the window's template would show it for a moment).
    const bool silent = StrContains(m_fields.options, "/SILENT", kIgnoreCase) == 1;
    std::unique_ptr<CWaitDialog> wait;
    if (!m_options.whatIf && !(silent && m_options.suppressBoxes)) {
        wait.reset(new CWaitDialog);
        wait->Create(IDD_WAIT, nullptr);
        wait->CenterWindow();
        wait->ShowWindow(silent ? SW_HIDE : SW_SHOW);
        wait->UpdateWindow();
    }

    // Also makes the system directory current: relative source paths resolve there.
    const CString systemDir = GetSystemDir();
    for (int i = 0; i < files.GetSize(); ++i) {
        InstallIntoSystem(files[i], systemDir);
    }

    InstallDriverManager();

    const CString infPath = JoinPath(systemDir, "ODBC.INF");
    // A dry run has not installed a listed Driver Manager library: it takes the version
    // that the real run would have put there.
    const CString systemVersion = m_predictedSystemVersion.IsEmpty()
                                      ? GetFileVersionString(JoinPath(systemDir, "Odbc32.dll"))
                                      : m_predictedSystemVersion;
    const CString sourceVersion = GetFileVersionString(JoinPath(m_fields.sourceDir, "odbc32.dll"));

    // Version texts are compared as text, by character code, not as numbers.
    const bool keywordForm = sourceVersion >= systemVersion || systemVersion > CString("2.9.99");
    for (int i = 0; i < drivers.GetSize(); ++i) {
        if (!RegisterDriver(drivers[i], keywordForm, infPath)) {
            for (int skipped = i + 1; skipped < drivers.GetSize(); ++skipped) {
                m_log.Write("driver", StrBefore(drivers[skipped], "|"), "skipped",
                            LogDetail().Add("reason", "an earlier driver failed"));
            }
            break;
        }
    }

    if (wait) {
        wait->DestroyWindow();
    }
    m_outcome.restartPending = m_outcome.restartPending || m_restartFlag != 0;
    return m_outcome;
}

void ConfigurationRun::LogStart(bool administrative) {
    LogDetail detail;
    detail.Add("version", TAMROCK_VERSION)
        .Add("source", m_fields.sourceDir)
        .Add("admin", m_fields.adminDir)
        .Add("ini", m_fields.iniPath)
        .Add("options", m_fields.options)
        .Add("windows", GetWindowsVersionText())
        .Add("dry-run", m_options.whatIf ? "yes" : "no");
    m_log.Write("start", "tamrock", administrative ? "administrative" : "normal", detail);
}

bool ConfigurationRun::Refused(const CString& entry, const CString& source,
                               const CString& destination) {
    const char* refusal = RefusalOf(entry, source, destination);
    if (!refusal) {
        return false;
    }
    // As a missing source would: nothing installed, and the run counts it as failed.
    m_outcome.failed = true;
    LogFile(
        entry, "failed",
        LogDetail().Add("source", source).Add("destination", destination).Add("error", refusal));
    return true;
}

void ConfigurationRun::CopyForAdministrativeInstall(const CString& entry) {
    const CString source = JoinPath(m_fields.sourceDir, entry);
    const CString destination = JoinPath(m_fields.adminDir, entry);
    if (Refused(entry, source, destination)) {
        return;
    }
    LogDetail detail;
    detail.Add("source", source).Add("destination", destination);
    if (m_options.whatIf) {
        // The copy always happens; only what it would meet can stop it.
        VersionedInstallDecision copy;
        copy.destinationExists = FileExists(destination) != 0;
        PredictCopy(&copy, source, destination);
        if (copy.action == VERSIONED_FAIL) {
            m_outcome.failed = true;
            LogFile(entry, "failed", detail.Add("error", ErrorDetail(copy.error)));
        } else if (copy.action == VERSIONED_SCHEDULE) {
            m_outcome.restartPending = true;
            LogFile(entry, "scheduled", detail.Add("reason", "in use"));
        } else {
            LogFile(entry, "copied", detail);
        }
        return;
    }
    int scheduled = 0;
    const int result = InstallFile(source, destination, INSTALL_ALWAYS, &scheduled);
    const DWORD error = GetLastError();
    m_restartFlag = m_restartFlag || scheduled;
    if (!result) {
        m_outcome.failed = true;
        if (!m_log.IsOpen()) {
            return;
        }
        if (scheduled) {
            detail.Add("reason", "in use").Add("error", "the replacement could not be scheduled");
        } else {
            detail.Add("error", ErrorDetail(error));
        }
        LogFile(entry, "failed", detail);
    } else if (m_log.IsOpen()) {
        if (scheduled) {
            detail.Add("reason", "in use");
            AddPendingDetail(detail, destination);
        }
        LogFile(entry, scheduled ? "scheduled" : "copied", detail);
    }
}

void ConfigurationRun::InstallIntoSystem(const CString& entry, const CString& systemDir) {
    const CString source = JoinPath(m_fields.sourceDir, entry);
    const CString destination = JoinPath(systemDir, entry);
    if (Refused(entry, source, destination)) {
        return;
    }
    VersionedInstallDecision decision;
    int result = 1;
    if (m_options.whatIf) {
        decision = DecideVersionedInstall(source, destination);
        PredictCopy(&decision, source, destination);
        if (decision.action == VERSIONED_COPY &&
            StrEqual(destination, JoinPath(systemDir, "Odbc32.dll"), kIgnoreCase)) {
            m_predictedSystemVersion = decision.source.text;
        }
    } else {
        result = InstallFileByVersion(source, destination, &m_restartFlag, &decision);
    }
    const bool failed = !result || decision.action == VERSIONED_FAIL;
    if (failed) {
        m_outcome.failed = true;
    }
    if (decision.action == VERSIONED_SCHEDULE) {
        m_outcome.restartPending = true;
    }
    if (!m_log.IsOpen()) {
        return;
    }
    LogDetail detail;
    detail.Add("source", source)
        .Add("destination", destination)
        .Add("source-version", decision.source.text)
        .Add("installed-version", decision.destination.text)
        .Add("reason", VersionedReasonText(decision.reason));
    if (decision.destinationInUse) {
        detail.Add("in-use", "yes");
    }
    const char* outcome = "installed";
    switch (decision.action) {
    case VERSIONED_COPY:
        break;
    case VERSIONED_LEAVE:
        outcome = LeaveOutcome(decision);
        break;
    case VERSIONED_SCHEDULE:
        outcome = failed ? "failed" : "scheduled";
        if (failed) {
            detail.Add("error", "the replacement could not be scheduled");
        }
        break;
    case VERSIONED_FAIL:
        outcome = "failed";
        detail.Add("error", ErrorDetail(decision.error));
        break;
    }
    if (!m_options.whatIf && decision.action == VERSIONED_SCHEDULE && !failed) {
        // What the next start will put in place, as the system now has it.
        const std::vector<PendingFileOperation> now =
            PendingOperationsOn(ReadPendingFileOperations(), destination);
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
            if (!it->newFile.IsEmpty()) {
                detail.Add("temporary", it->newFile);
                break;
            }
        }
    }
    AddPendingDetail(detail, destination);
    LogFile(entry, outcome, detail);
}

void ConfigurationRun::AddPendingDetail(LogDetail& detail, const CString& destination) const {
    for (const PendingFileOperation& operation :
         PendingOperationsOn(m_pendingBefore, destination)) {
        detail.Add("pending", operation.newFile.IsEmpty() ? CString("delete")
                                                          : "replace by " + operation.newFile);
    }
}

void ConfigurationRun::AddInstallerErrors(LogDetail& detail) const {
    for (const OdbcInstallerErrorRecord& error : ReadOdbcInstallerErrors()) {
        detail.Add("installer-error", StrFromInt(static_cast<int>(error.code)))
            .Add("installer-message", error.message);
    }
}

void ConfigurationRun::InstallDriverManager() {
    if (m_options.whatIf) {
        m_log.Write("manager", kManagerSubject, "planned");
        return;
    }
    if (OdbcInstallDriverManager(m_path, kPathBufferSize, &m_pathLength)) {
        m_log.Write("manager", kManagerSubject, "registered");
        return;
    }
    m_outcome.failed = true;
    if (m_log.IsOpen()) {
        LogDetail detail;
        AddInstallerErrors(detail);
        m_log.Write("manager", kManagerSubject, "failed", detail);
    }
    CString text;
    text.LoadString(IDS_DRIVER_MANAGER_FAILED);
    ShowFailure(text);
}

bool ConfigurationRun::RegisterDriver(const CString& entry, bool keywordForm,
                                      const CString& infPath) {
    const CString description = StrBefore(entry, "|");
    LogDetail detail;
    BOOL installed = TRUE;
    if (keywordForm) {
        const std::vector<char> keywords = DriverKeywords(description, StrAfter(entry, "|"));
        detail.Add("form", "keyword").AddBytes("keywords", keywords.data(), keywords.size());
        if (!m_options.whatIf) {
            installed =
                OdbcInstallDriver(nullptr, keywords.data(), m_path, kPathBufferSize, &m_pathLength);
        }
    } else {
        detail.Add("form", "inf").Add("inf", infPath);
        if (!m_options.whatIf) {
            installed =
                OdbcInstallDriver(infPath, description, m_path, kPathBufferSize, &m_pathLength);
        }
    }
    if (m_options.whatIf) {
        m_log.Write("driver", description, "planned", detail);
        return true;
    }
    if (installed) {
        m_log.Write("driver", description, "registered", detail);
        return true;
    }
    m_outcome.failed = true;
    if (m_log.IsOpen()) {
        AddInstallerErrors(detail);
        m_log.Write("driver", description, "failed", detail);
    }
    CString text;
    text.LoadString(IDS_DRIVER_FAILED);
    ShowFailure(text + description);
    return false;
}

void ConfigurationRun::ShowFailure(const CString& text) {
    // The caption every box of the program has: the application title.
    CString caption;
    caption.LoadString(IDS_APP_TITLE);
    m_log.Write("box", caption, m_options.suppressBoxes ? "suppressed" : "shown",
                LogDetail().Add("text", text));
    if (!m_options.suppressBoxes) {
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
    }
}

} // namespace

RunOutcome RunOdbcConfiguration(const CommandFields& fields, const DeploymentOptions& options,
                                RunLog& log) {
    ConfigurationRun run(fields, options, log);
    return run.Run();
}
