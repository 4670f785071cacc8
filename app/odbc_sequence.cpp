#include "app/odbc_sequence.h"

#include "app/driver_preflight.h"
#include "app/log_target.h"
#include "app/odbc_installer.h"
#include "app/program_version.h"
#include "app/resource.h"
#include "app/run_end.h"
#include "app/run_log.h"
#include "app/set_lists.h"
#include "app/shared_files.h"
#include "app/wait_dialog.h"
#include "app/x64_set.h"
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
#include "setup/paths/redirection.h"
#include "setup/system/error_text.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/system/windows_version.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <odbcinst.h>
#include <sql.h>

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

// Whether an entry names the directory it ends in rather than a file: its last component
// is empty or only periods and blanks, which the system drops ("", ".", "sub\", "sub\. ").
bool NamesDirectory(const CString& entry) {
    const CString name = GetFileNamePart(StrReplace(StrTrim(entry), "/", "\\", kMatchCase));
    for (int i = 0; i < name.GetLength(); ++i) {
        if (name[i] != '.' && name[i] != ' ') {
            return false;
        }
    }
    return true;
}

// Why a listed file must not be installed, or null when it may: an entry that holds a
// zero byte (the system reads a path only up to it, so "COM1<NUL>" would reach the
// device past every check), leaves the destination directory ("..\win.ini" would
// overwrite a file of the Windows directory), ends in a device, which would be opened
// in place of a file (a read of COM1 can block for ever), or names a directory (whose
// attributes the install would reset).
const char* RefusalOf(const CString& entry, const CString& source, const CString& destination) {
    if (entry.Str().find('\0') != std::string::npos) {
        return "the entry holds a zero byte";
    }
    if (!StaysInsideDirectory(entry)) {
        return "the entry leaves the destination directory";
    }
    if (NamesDevice(source) || NamesDevice(destination)) {
        return "the entry names a device, not a file";
    }
    if (NamesDirectory(entry) || DirectoryExists(destination)) {
        return "the entry names a directory, not a file";
    }
    return nullptr;
}

// The source and destination of a list entry: where a file step reads and writes.
struct FilePaths {
    CString source;
    CString destination;
};
FilePaths PathsOf(const CString& entry, const CString& sourceDir, const CString& directory) {
    return {JoinPath(sourceDir, entry), JoinPath(directory, entry)};
}

// Whether path is there as a file, by its attributes: a file held open without read
// sharing cannot be opened, yet it is there.
bool FileIsThere(const CString& path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether destination is there and held by another program, so that a copy onto it
// meets a sharing violation: PredictCopy's probe of the destination alone. A failed
// copy's sharing violation may also come from a held source.
bool DestinationHeld(const CString& destination) {
    VersionedInstallDecision probe;
    probe.action = VERSIONED_LEAVE; // nothing to copy: the source is not opened
    probe.destinationExists = FileIsThere(destination);
    PredictCopy(&probe, CString(), destination);
    return probe.destinationInUse;
}

// The error a copy of source meets when it opens it, 0 when none: PredictCopy's probe
// of the source alone. A replacement at the next start copies the source first, so a
// source that cannot be read cannot be scheduled either.
DWORD SourceReadError(const CString& source) {
    VersionedInstallDecision probe; // a copy onto no destination: only the source is opened
    PredictCopy(&probe, source, CString());
    return probe.action == VERSIONED_COPY ? 0 : probe.error;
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

// A count for the log, all 32 bits of it.
CString CountText(DWORD count) {
    CString text;
    text.Format("%lu", count);
    return text;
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

// The failed schedule of a replacement, with the Windows error that stopped it.
CString ScheduleFailure(DWORD error) {
    return "the replacement could not be scheduled: " + ErrorDetail(error);
}

// What carrying out (or forecasting) a decision came to: the log line's outcome and its
// last items, and what it makes of the run's outcome.
struct StepResult {
    const char* outcome = "";
    LogDetail detail;
    RunOutcome effect;
};

// What a step decided to do with one subject, before anything is done. The executor
// carries out the operation, or in a dry run forecasts it; kNone is its own result.
struct Decision {
    enum Operation {
        kNone,                 // nothing to do: settled says what it comes to
        kCopyFile,             // an administrative copy, whatever the versions
        kInstallByVersion,     // into the system directory, unless the installed one is newer
        kInstallDriverManager, // the ODBC installer's call
        kInstallDriver,        // the ODBC installer's call, keyword or INF form
        kRemoveDriver,         // its setup library's removal (configure), then the installer's
        kRemoveDriverManager,  // the ODBC installer's call
        kRemoveFile,           // one user of a file of the system directory, by its count
    };
    Operation operation = kNone;
    const char* kind = ""; // the log line's
    CString subject;
    CString source;           // a file's
    CString destination;      // a file's
    CString inf;              // a driver's INF file; empty for the keyword form
    std::vector<char> driver; // the keyword list, or the description with its zero byte
    LogDetail detail;         // the line's first items, known before anything is done
    CString failureBox;       // the text of the box that a failure shows; empty: none
    bool configure = false;   // a driver's removal: its setup library is asked first
    StepResult settled;       // kNone
};

// The log's outcome and items of a versioned install as it was settled or forecast;
// failed also when the schedule of a replacement failed (with scheduleError).
StepResult VersionedResult(const VersionedInstallDecision& decision, bool failed,
                           DWORD scheduleError) {
    StepResult result;
    result.detail.Add("source-version", decision.source.text)
        .Add("installed-version", decision.destination.text)
        .Add("reason", VersionedReasonText(decision.reason));
    if (decision.destinationInUse) {
        result.detail.Add("in-use", "yes");
    }
    result.effect.failed = failed;
    // A file that waits for the next start completes the install only after it.
    result.effect.restartPending =
        decision.action == VERSIONED_SCHEDULE || decision.action == VERSIONED_KEEP_WAITING;
    switch (decision.action) {
    case VERSIONED_COPY:
        result.outcome = "installed";
        break;
    case VERSIONED_LEAVE:
        result.outcome = LeaveOutcome(decision);
        break;
    case VERSIONED_SCHEDULE:
        result.outcome = failed ? "failed" : "scheduled";
        if (failed) {
            result.detail.Add("error", ScheduleFailure(scheduleError));
        }
        break;
    case VERSIONED_FAIL:
        result.outcome = "failed";
        result.detail.Add("error", decision.withdrawFailed
                                       ? "what waits for the next start could not be taken off: " +
                                             ErrorDetail(decision.error)
                                       : ErrorDetail(decision.error));
        break;
    case VERSIONED_KEEP_WAITING:
        result.outcome = "waiting";
        break;
    }
    return result;
}

// Why an uninstall keeps a file, or takes it.
const char* FileRemovalReasonText(FileRemovalReason reason) {
    switch (reason) {
    case FILE_REMOVAL_NO_COUNT:
        return "the file has no shared-file count";
    case FILE_REMOVAL_USERS_LEFT:
        return "other users are counted";
    case FILE_REMOVAL_MANAGER_FILE:
        return "a file of the ODBC Driver Manager is never deleted";
    case FILE_REMOVAL_LAST_USER:
        return "no user is counted any more";
    }
    return "";
}

// The log's outcome and items of an uninstall's file as it was done or forecast; the
// count as it is left: a number, "removed", or "none" when there was none.
StepResult FileRemovalResult(const FileRemoval& removal) {
    StepResult result;
    switch (removal.action) {
    case FILE_REMOVAL_KEEP:
        result.outcome = "kept";
        break;
    case FILE_REMOVAL_DELETE:
        result.outcome = "deleted";
        break;
    case FILE_REMOVAL_SCHEDULE:
        result.outcome = "deleted-at-next-start";
        result.effect.restartPending = true;
        break;
    case FILE_REMOVAL_ABSENT:
        result.outcome = "not-installed";
        break;
    case FILE_REMOVAL_FAIL:
        result.outcome = "failed";
        result.effect.failed = true;
        break;
    }
    if (removal.countSettled) {
        result.detail.Add("reason", FileRemovalReasonText(removal.reason))
            .Add("shared-count", !removal.counted    ? CString("none")
                                 : removal.countKept ? CountText(removal.countLeft)
                                                     : CString("removed"));
    }
    if (removal.inUse) {
        result.detail.Add("in-use", "yes");
    }
    if (removal.action == FILE_REMOVAL_FAIL) {
        result.detail.Add("error", ErrorDetail(removal.error));
    }
    return result;
}

// A file listed again in the same uninstall: its one user was taken already.
StepResult ListedBefore() {
    StepResult result;
    result.outcome = "skipped";
    result.detail.Add("reason", "listed before: one user is taken once per run");
    return result;
}

// What the versioned install found waiting for the next start on the destination: the
// version of the file that would come at the restart, and what was done with it.
void AddWaitingDetail(LogDetail& detail, const VersionedInstallDecision& decision) {
    if (decision.waiting.empty()) {
        return;
    }
    if (!decision.waiting.back().newFile.IsEmpty()) {
        detail.Add("waiting-version", decision.waitingFile.text);
    }
    detail.Add("pending-action", decision.withdrawWaiting ? "withdrawn" : "kept");
}

// A dry run's forecast of an ODBC call: it is counted as successful.
StepResult Planned() {
    StepResult planned;
    planned.outcome = "planned";
    return planned;
}

// The wait window of a normal run, or none: a dry run shows nothing, not even the wait
// window; nor does a silent run whose boxes are suppressed (the window's template would
// show it for a moment).
std::unique_ptr<CWaitDialog> ShowWaitWindow(const DeploymentOptions& options) {
    std::unique_ptr<CWaitDialog> wait;
    if (!options.whatIf && !(options.silent && options.suppressBoxes)) {
        wait.reset(new CWaitDialog);
        wait->Create(IDD_WAIT, nullptr);
        wait->CenterWindow();
        wait->ShowWindow(options.silent ? SW_HIDE : SW_SHOW);
        wait->UpdateWindow();
    }
    return wait;
}

// One run: the fields, the options, the log, and what has come of it so far. Each step
// makes one decision per subject (Decide...); Carry applies it, or forecasts it in a
// dry run, and writes its log line.
class ConfigurationRun {
  public:
    ConfigurationRun(const CommandFields& fields, const DeploymentOptions& options,
                     const SetRole& role)
        : m_fields(fields), m_options(options), m_role(role) {}

    // Reads what the run needs, opens the log at log when it may be written there, runs
    // and writes the end line; answers the exit code.
    DWORD Run(const LogTarget& log);

  private:
    // Both lists; the path of one that does not fit in memory, else empty.
    CString ReadLists(CStringArray& files, CStringArray& drivers) const;
    // Whether the log's path names a file that the run reads or writes.
    bool NamesRunFile(const LogTarget& log, const CString& iniPath, const CStringArray& files,
                      bool administrative) const;
    void LogStart(bool administrative);
    // The line of a list that does not fit in memory; the run counts it as failed.
    void FailList(const CString& path);
    void CarryFiles(const CStringArray& files, Decision::Operation operation);
    void RunNormal(const CStringArray& files, const CStringArray& drivers);
    void RegisterDrivers(const CStringArray& drivers);
    bool UsesKeywordForm() const;
    // The 64-bit set (/X64): done by its own program, or copied for an administrative
    // install; either ends with the set's line.
    void RunX64Set();
    void CopyX64Set();
    void LogSet(const RunOutcome& set, const LogDetail& detail);

    Decision DecideFile(const CString& entry, Decision::Operation operation) const;
    Decision DecideDriverManager() const;
    Decision DecideDriver(const CString& entry, const CString& inf, bool earlierFailed) const;

    // The executor: one decision applied (or forecast), logged and added to the outcome.
    StepResult Carry(const Decision& decision);
    // Applies the decision, or forecasts it in a dry run.
    StepResult Execute(const Decision& decision);
    StepResult ApplyCopy(const Decision& decision);
    StepResult ForecastCopy(const Decision& decision) const;
    // An administrative copy's line as settled or forecast; failed also when the
    // replacement of a destination in use could not be scheduled (scheduleError).
    StepResult CopyResult(const VersionedInstallDecision& copy, bool failed, DWORD scheduleError,
                          const CString& destination) const;
    StepResult ApplyVersionedInstall(const Decision& decision);
    StepResult ForecastVersionedInstall(const Decision& decision);
    StepResult ApplyRegistration(const Decision& decision);

    void ShowFailure(const CString& text);
    void AddPendingDetail(LogDetail& detail, const CString& destination) const;
    void AddTemporaryDetail(LogDetail& detail, const CString& destination) const;
    void AddInstallerErrors(LogDetail& detail, const char* codeName = "installer-error",
                            const char* messageName = "installer-message") const;
    void CountSharedUse(const CString& destination, bool existedBefore, StepResult& result);

    // The uninstall: the drivers, the Driver Manager and the files, each taken off again.
    struct InstalledDrivers {
        bool known = false; // the installer answered
        std::vector<CString> descriptions;
        LogDetail errors; // the installer's errors when it did not answer
    };
    void LogUninstallIgnored();
    void RunUninstall(const CStringArray& files, const CStringArray& drivers);
    InstalledDrivers QueryInstalledDrivers() const;
    Decision DecideDriverRemoval(const CString& entry, const InstalledDrivers& installed) const;
    Decision DecideDriverManagerRemoval() const;
    Decision DecideFileRemoval(const CString& entry, bool driverFailed) const;
    StepResult ApplyDriverRemoval(const Decision& decision);
    StepResult ApplyDriverManagerRemoval();
    // The line of an installer's removal call (result holds what came before it).
    StepResult InstallerRemovalResult(bool removed, DWORD usageCount, StepResult result) const;
    // One user of a file taken, or in a dry run the forecast of that.
    StepResult ApplyOrForecastFileRemoval(const Decision& decision);
    // False when this run changed the count of destination already; else notes that it
    // does now: a run counts one user of each file, however often it is listed.
    bool FirstCountChange(const CString& destination);

    const CommandFields& m_fields;
    const DeploymentOptions& m_options;
    const SetRole& m_role;
    RunLog m_log;
    RunEnd m_end{m_log, m_options}; // armed for the whole run
    RunOutcome m_outcome;
    // What waited for the next start before this run; read only for the log.
    std::vector<PendingFileOperation> m_pendingBefore;
    // Where the listed files come from (the source directory, or its x64 folder for the
    // 64-bit set's administrative copy) and where they go: the administrative destination
    // (or its x64 folder) or the system directory.
    CString m_sourceDir = m_fields.sourceDir;
    CString m_destinationDir;
    // A dry run: the version text of the Driver Manager library it would install.
    CString m_predictedSystemVersion;
    std::vector<CString> m_counted; // the files whose shared-file count this run changed
    // A dry run: the files it forecasts as installed, for /PREFLIGHT to read in their place.
    std::vector<ImageStandIn> m_predictedInstalls;
    char m_path[kPathBufferSize] = {};
    WORD m_pathLength = 0;
};

CString ListPath(const char* name) {
    return JoinPath(GetModuleDir(), name);
}

// Where this run's set finds its lists: beside the program, or for the 64-bit set's child
// where its parent has them.
CString SetListPath(const SetRole& role, const char* name) {
    return role.child ? JoinPath(role.listDir, name) : ListPath(name);
}

DWORD ConfigurationRun::Run(const LogTarget& log) {
    // Everything is read, and every file named, before the log is made: its path may name
    // one of them. The INI's path is taken from the directory tamrock was started in.
    const CString iniPath = ResolvedPath(m_fields.iniPath);
    const CString installType = ReadIniValue(m_fields.iniPath, "", "InstallType");
    // The installer writes the word without the second I; only that spelling counts.
    const bool administrative = StrContains(installType, "ADMINSTRATIVE", kIgnoreCase) == 1;
    CStringArray files;
    CStringArray drivers;
    const CString tooLarge = ReadLists(files, drivers);
    if (tooLarge.IsEmpty()) {
        // GetSystemDir also makes the system directory current: relative source paths
        // of a normal run resolve there.
        m_destinationDir = administrative ? m_fields.adminDir : GetSystemDir();
    }
    if (m_role.child) {
        // The 64-bit set's child writes into its parent's log, every line marked.
        m_log.Adopt(m_role.log);
        m_log.SetMark(X64SetMark());
    } else if (log.MayReplace() && !NamesRunFile(log, iniPath, files, administrative)) {
        m_log.Open(log.Path()); // a log that cannot be made changes nothing else
    }
    LogStart(administrative);
    if (!tooLarge.IsEmpty()) {
        FailList(tooLarge); // nothing is done
    } else if (administrative && m_options.uninstall) {
        LogUninstallIgnored();
    } else if (administrative) {
        m_pendingBefore = ReadPendingFileOperations();
        CarryFiles(files, Decision::kCopyFile);
        if (StartsX64Set(m_options)) {
            CopyX64Set();
        }
    } else if (m_options.uninstall) {
        m_pendingBefore = ReadPendingFileOperations();
        RunUninstall(files, drivers);
    } else {
        m_pendingBefore = ReadPendingFileOperations();
        RunNormal(files, drivers);
    }
    if (m_role.child) {
        m_end.Disarm(); // the parent writes the end
        return SetExitCode(m_outcome);
    }
    return m_end.Finish(m_outcome);
}

CString ConfigurationRun::ReadLists(CStringArray& files, CStringArray& drivers) const {
    const struct {
        const char* name;
        CStringArray& entries;
    } lists[] = {{kFileListName, files}, {kDriverListName, drivers}};
    for (const auto& list : lists) {
        const CString path = SetListPath(m_role, list.name);
        if (!ReadListFile(path, list.entries)) {
            files.RemoveAll();
            drivers.RemoveAll();
            return path;
        }
    }
    return CString();
}

bool ConfigurationRun::NamesRunFile(const LogTarget& log, const CString& iniPath,
                                    const CStringArray& files, bool administrative) const {
    const auto namesListed = [&log](const CStringArray& entries, const CString& sourceDir,
                                    const CString& destinationDir) {
        for (int i = 0; i < entries.GetSize(); ++i) {
            const FilePaths paths = PathsOf(entries[i], sourceDir, destinationDir);
            if (log.Names(paths.source) || log.Names(paths.destination)) {
                return true;
            }
        }
        return false;
    };
    if (log.Names(iniPath) || log.Names(ListPath(kFileListName)) ||
        log.Names(ListPath(kDriverListName)) ||
        namesListed(files, m_fields.sourceDir, m_destinationDir)) {
        return true;
    }
    if (!StartsX64Set(m_options)) {
        return false;
    }
    // The 64-bit set reads its lists after this run has made its log, and copies from the
    // x64 folder into the administrative destination's or into the native system
    // directory (Sysnative to this program).
    CStringArray files64;
    ReadListFile(ListPath(kFileList64), files64);
    return log.Names(ListPath(kFileList64)) || log.Names(ListPath(kDriverList64)) ||
           namesListed(files64, JoinPath(m_fields.sourceDir, "x64"),
                       administrative ? JoinPath(m_fields.adminDir, "x64")
                                      : RedirectedPath(QuerySystemDir()));
}

void ConfigurationRun::LogStart(bool administrative) {
    LogDetail detail;
    detail.Add("version", TAMROCK_VERSION)
        .Add("source", m_fields.sourceDir)
        .Add("admin", m_fields.adminDir)
        .Add("ini", m_fields.iniPath)
        .Add("options", m_options.text)
        .Add("windows", GetWindowsVersionText())
        .Add("dry-run", m_options.whatIf ? "yes" : "no");
    m_log.Write("start", "tamrock",
                administrative        ? "administrative"
                : m_options.uninstall ? "uninstall"
                                      : "normal",
                detail);
}

void ConfigurationRun::FailList(const CString& path) {
    m_outcome.failed = true;
    m_log.Write("list", path, "failed", LogDetail().Add("error", "too large for memory"));
}

void ConfigurationRun::CarryFiles(const CStringArray& files, Decision::Operation operation) {
    for (int i = 0; i < files.GetSize(); ++i) {
        Carry(DecideFile(files[i], operation));
    }
}

void ConfigurationRun::RunNormal(const CStringArray& files, const CStringArray& drivers) {
    // The 64-bit set's child shows none: its parent's stands for both.
    const std::unique_ptr<CWaitDialog> wait = m_role.child ? nullptr : ShowWaitWindow(m_options);
    CarryFiles(files, Decision::kInstallByVersion);
    Carry(DecideDriverManager());
    RegisterDrivers(drivers);
    if (StartsX64Set(m_options)) {
        RunX64Set();
    }
    if (wait) {
        wait->DestroyWindow();
    }
}

void ConfigurationRun::RegisterDrivers(const CStringArray& drivers) {
    const CString inf = UsesKeywordForm() ? CString() : JoinPath(m_destinationDir, "ODBC.INF");
    bool failed = false; // the drivers after a failed one are skipped
    for (int i = 0; i < drivers.GetSize(); ++i) {
        failed = Carry(DecideDriver(drivers[i], inf, failed)).effect.failed || failed;
    }
}

bool ConfigurationRun::UsesKeywordForm() const {
    // A dry run has not installed a listed Driver Manager library: it takes the version
    // that the real run would have put there.
    const CString systemVersion =
        m_predictedSystemVersion.IsEmpty()
            ? GetFileVersionString(JoinPath(m_destinationDir, "Odbc32.dll"))
            : m_predictedSystemVersion;
    const CString sourceVersion = GetFileVersionString(JoinPath(m_fields.sourceDir, "odbc32.dll"));
    // Version texts are compared as text, by character code, not as numbers.
    return sourceVersion >= systemVersion || systemVersion > CString("2.9.99");
}

void ConfigurationRun::RunX64Set() {
    const CString program = X64SetProgram();
    LogDetail detail;
    detail.Add("program", program);
    if (!IsRedirected32BitProgram()) { // not a 32-bit program on 64-bit Windows
        m_log.Write("set", "64-bit", "skipped", detail.Add("reason", "not 64-bit Windows"));
        return;
    }
    const CString tail = X64SetTail(m_fields.sourceDir, m_fields.adminDir, m_fields.iniPath,
                                    m_fields.options, m_log.File());
    DWORD exitCode = 0;
    if (!RunX64SetProgram(program, tail, m_log.File(), &exitCode)) {
        RunOutcome failed;
        failed.failed = true;
        LogSet(failed, detail.Add("error", ErrorDetail(GetLastError())));
        return;
    }
    CString code;
    code.Format("%lu", exitCode);
    LogSet(OutcomeOfSetExitCode(exitCode), detail.Add("exit-code", code));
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

Decision ConfigurationRun::DecideFile(const CString& entry, Decision::Operation operation) const {
    Decision decision;
    decision.kind = "file";
    decision.subject = entry;
    const FilePaths paths = PathsOf(entry, m_sourceDir, m_destinationDir);
    decision.source = paths.source;
    decision.destination = paths.destination;
    decision.detail.Add("source", decision.source).Add("destination", decision.destination);
    const char* refusal = RefusalOf(entry, decision.source, decision.destination);
    if (refusal) {
        // As a missing source would: nothing installed, and the run counts it as failed.
        decision.settled.outcome = "failed";
        decision.settled.detail.Add("error", refusal);
        decision.settled.effect.failed = true;
    } else {
        decision.operation = operation;
    }
    return decision;
}

Decision ConfigurationRun::DecideDriverManager() const {
    Decision decision;
    decision.operation = Decision::kInstallDriverManager;
    decision.kind = "manager";
    decision.subject = kManagerSubject;
    decision.failureBox.LoadString(IDS_DRIVER_MANAGER_FAILED);
    return decision;
}

Decision ConfigurationRun::DecideDriver(const CString& entry, const CString& inf,
                                        bool earlierFailed) const {
    Decision decision;
    decision.kind = "driver";
    decision.subject = StrBefore(entry, "|");
    if (earlierFailed) {
        decision.settled.outcome = "skipped";
        decision.settled.detail.Add("reason", "an earlier driver failed");
        return decision;
    }
    decision.operation = Decision::kInstallDriver;
    decision.inf = inf;
    if (inf.IsEmpty()) {
        decision.driver = DriverKeywords(decision.subject, StrAfter(entry, "|"));
        decision.detail.Add("form", "keyword")
            .AddBytes("keywords", decision.driver.data(), decision.driver.size());
    } else {
        const std::string& description = decision.subject.Str();
        decision.driver.assign(description.c_str(), description.c_str() + description.size() + 1);
        decision.detail.Add("form", "inf").Add("inf", inf);
    }
    decision.failureBox.LoadString(IDS_DRIVER_FAILED);
    decision.failureBox += decision.subject;
    // A driver whose files would not load is not registered: it fails as a failed
    // registration does, and a dry run forecasts that (without the box it shows).
    if (m_options.preflight && !PreflightDriverFiles(StrAfter(entry, "|"), m_destinationDir,
                                                     m_predictedInstalls, decision.detail)) {
        decision.operation = Decision::kNone;
        decision.settled.outcome = "failed";
        decision.settled.effect.failed = true;
        if (m_options.whatIf) {
            decision.failureBox.Empty();
        }
    }
    return decision;
}

StepResult ConfigurationRun::Carry(const Decision& decision) {
    m_end.Enter(decision.kind, decision.subject);
    StepResult result = Execute(decision);
    m_end.Enter(nullptr, CString());
    m_log.Write(decision.kind, decision.subject, result.outcome,
                LogDetail(decision.detail).Append(result.detail));
    m_outcome.Add(result.effect);
    if (result.effect.failed && !decision.failureBox.IsEmpty()) {
        ShowFailure(decision.failureBox);
    }
    return result;
}

StepResult ConfigurationRun::Execute(const Decision& decision) {
    const bool dryRun = m_options.whatIf;
    switch (decision.operation) {
    case Decision::kNone:
        break;
    case Decision::kCopyFile:
        return dryRun ? ForecastCopy(decision) : ApplyCopy(decision);
    case Decision::kInstallByVersion:
        return dryRun ? ForecastVersionedInstall(decision) : ApplyVersionedInstall(decision);
    case Decision::kInstallDriverManager:
    case Decision::kInstallDriver:
        return dryRun ? Planned() : ApplyRegistration(decision);
    case Decision::kRemoveDriver:
        return dryRun ? Planned() : ApplyDriverRemoval(decision);
    case Decision::kRemoveDriverManager:
        return dryRun ? Planned() : ApplyDriverManagerRemoval();
    case Decision::kRemoveFile:
        return ApplyOrForecastFileRemoval(decision);
    }
    return decision.settled;
}

StepResult ConfigurationRun::ApplyCopy(const Decision& decision) {
    int scheduled = 0;
    const int copied =
        InstallFile(decision.source, decision.destination, INSTALL_ALWAYS, &scheduled);
    const DWORD error = GetLastError();
    VersionedInstallDecision copy;
    copy.action = scheduled ? VERSIONED_SCHEDULE : copied ? VERSIONED_COPY : VERSIONED_FAIL;
    copy.error = error;
    return CopyResult(copy, !copied, error, decision.destination);
}

StepResult ConfigurationRun::ForecastCopy(const Decision& decision) const {
    // The copy always happens; only what it would meet can stop it.
    VersionedInstallDecision copy;
    copy.destinationExists = FileIsThere(decision.destination);
    PredictCopy(&copy, decision.source, decision.destination);
    const DWORD scheduleError =
        copy.action == VERSIONED_SCHEDULE ? SourceReadError(decision.source) : 0;
    return CopyResult(copy, copy.action == VERSIONED_FAIL || scheduleError != 0, scheduleError,
                      decision.destination);
}

StepResult ConfigurationRun::CopyResult(const VersionedInstallDecision& copy, bool failed,
                                        DWORD scheduleError, const CString& destination) const {
    StepResult result;
    result.effect.failed = failed;
    result.effect.restartPending = copy.action == VERSIONED_SCHEDULE;
    result.outcome = failed ? "failed" : "copied";
    if (copy.action == VERSIONED_FAIL) {
        result.detail.Add("error", ErrorDetail(copy.error));
    } else if (copy.action == VERSIONED_SCHEDULE) {
        result.detail.Add("reason", "in use");
        if (failed) {
            result.detail.Add("error", ScheduleFailure(scheduleError));
        } else {
            result.outcome = "scheduled";
            AddPendingDetail(result.detail, destination);
        }
    }
    return result;
}

StepResult ConfigurationRun::ApplyVersionedInstall(const Decision& decision) {
    int restartFlag = 0; // a SCHEDULE action says the same
    VersionedInstallDecision settled;
    const int installed =
        InstallFileByVersion(decision.source, decision.destination, &restartFlag, &settled);
    const DWORD error = GetLastError();
    settled.destinationInUse = settled.destinationInUse && DestinationHeld(decision.destination);
    StepResult result = VersionedResult(settled, !installed, error);
    if (installed && settled.action == VERSIONED_SCHEDULE) {
        AddTemporaryDetail(result.detail, decision.destination);
    }
    AddPendingDetail(result.detail, decision.destination);
    AddWaitingDetail(result.detail, settled);
    CountSharedUse(decision.destination, settled.destinationExists, result);
    return result;
}

StepResult ConfigurationRun::ForecastVersionedInstall(const Decision& decision) {
    VersionedInstallDecision forecast =
        DecideVersionedInstall(decision.source, decision.destination);
    PredictCopy(&forecast, decision.source, decision.destination);
    forecast.destinationInUse = forecast.destinationInUse && DestinationHeld(decision.destination);
    const DWORD scheduleError =
        forecast.action == VERSIONED_SCHEDULE ? SourceReadError(decision.source) : 0;
    if (forecast.action == VERSIONED_COPY &&
        StrEqual(decision.destination, JoinPath(m_destinationDir, "Odbc32.dll"), kIgnoreCase)) {
        m_predictedSystemVersion = forecast.source.text;
    }
    if (forecast.action == VERSIONED_COPY) {
        m_predictedInstalls.push_back({decision.destination, decision.source});
    }
    StepResult result = VersionedResult(
        forecast, forecast.action == VERSIONED_FAIL || scheduleError != 0, scheduleError);
    AddPendingDetail(result.detail, decision.destination);
    AddWaitingDetail(result.detail, forecast);
    CountSharedUse(decision.destination, forecast.destinationExists, result);
    return result;
}

StepResult ConfigurationRun::ApplyRegistration(const Decision& decision) {
    const BOOL registered =
        decision.operation == Decision::kInstallDriverManager
            ? OdbcInstallDriverManager(m_path, kPathBufferSize, &m_pathLength)
            : OdbcInstallDriver(decision.inf.IsEmpty() ? nullptr
                                                       : static_cast<const char*>(decision.inf),
                                decision.driver.data(), m_path, kPathBufferSize, &m_pathLength);
    StepResult result;
    result.outcome = registered ? "registered" : "failed";
    result.effect.failed = !registered;
    if (!registered) {
        AddInstallerErrors(result.detail);
    }
    return result;
}

void ConfigurationRun::AddPendingDetail(LogDetail& detail, const CString& destination) const {
    for (const PendingFileOperation& operation :
         PendingOperationsOn(m_pendingBefore, destination)) {
        detail.Add("pending", operation.newFile.IsEmpty() ? CString("delete")
                                                          : "replace by " + operation.newFile);
    }
}

void ConfigurationRun::AddTemporaryDetail(LogDetail& detail, const CString& destination) const {
    // What the next start will put in place, as the system now has it.
    const std::vector<PendingFileOperation> now =
        PendingOperationsOn(ReadPendingFileOperations(), destination);
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (!it->newFile.IsEmpty()) {
            detail.Add("temporary", it->newFile);
            return;
        }
    }
}

void ConfigurationRun::AddInstallerErrors(LogDetail& detail, const char* codeName,
                                          const char* messageName) const {
    // The installer is asked for its errors only when a log will show them.
    if (!m_log.IsOpen()) {
        return;
    }
    for (const OdbcInstallerErrorRecord& error : ReadOdbcInstallerErrors()) {
        detail.Add(codeName, StrFromInt(static_cast<int>(error.code)))
            .Add(messageName, error.message);
    }
}

// With /SHAREDCOUNTS a file that the run leaves in the system directory (installed,
// scheduled, up to date or newer) counts one more user, once per run however often it
// is listed: an uninstall lowers the count again. A file that was there before without
// a count counts its unknown setup too. A dry run tells the count it would write.
void ConfigurationRun::CountSharedUse(const CString& destination, bool existedBefore,
                                      StepResult& result) {
    if (!m_options.sharedCounts || result.effect.failed) {
        return;
    }
    if (!FirstCountChange(destination)) {
        result.detail.Add("shared-count", "counted once already");
        return;
    }
    DWORD count = 0;
    if (!RaiseSharedFileCount(destination, existedBefore, m_options.whatIf, &count)) {
        // The file is in place, but an uninstall could take it from a user not counted.
        result.detail.Add("shared-count-error", ErrorDetail(GetLastError()));
        result.effect.failed = true;
        return;
    }
    result.detail.Add("shared-count", CountText(count));
}

void ConfigurationRun::LogUninstallIgnored() {
    m_log.Write("option", "/UNINSTALL", "ignored",
                LogDetail().Add("reason", "an administrative install is not undone: nothing "
                                          "is copied or removed"));
}

// The install in reverse: the drivers last first, the Driver Manager, the files last
// first. A driver that could not be removed may still name its library, so that then
// no file is touched.
void ConfigurationRun::RunUninstall(const CStringArray& files, const CStringArray& drivers) {
    const std::unique_ptr<CWaitDialog> wait = m_role.child ? nullptr : ShowWaitWindow(m_options);
    // Asked in a dry run too: the answer changes nothing, and the forecast needs it.
    const InstalledDrivers installed = QueryInstalledDrivers();
    bool driverFailed = false;
    for (int i = drivers.GetSize() - 1; i >= 0; --i) {
        driverFailed =
            Carry(DecideDriverRemoval(drivers[i], installed)).effect.failed || driverFailed;
    }
    Carry(DecideDriverManagerRemoval());
    for (int i = files.GetSize() - 1; i >= 0; --i) {
        Carry(DecideFileRemoval(files[i], driverFailed));
    }
    if (StartsX64Set(m_options)) {
        RunX64Set(); // its program takes its set off the same way
    }
    if (wait) {
        wait->DestroyWindow();
    }
}

ConfigurationRun::InstalledDrivers ConfigurationRun::QueryInstalledDrivers() const {
    InstalledDrivers installed;
    installed.known = ReadInstalledOdbcDrivers(installed.descriptions);
    if (!installed.known) {
        AddInstallerErrors(installed.errors);
    }
    return installed;
}

Decision ConfigurationRun::DecideDriverRemoval(const CString& entry,
                                               const InstalledDrivers& installed) const {
    Decision decision;
    decision.kind = "driver";
    decision.subject = StrBefore(entry, "|");
    decision.failureBox.LoadString(IDS_DRIVER_REMOVE_FAILED);
    decision.failureBox += decision.subject;
    if (!installed.known) {
        decision.settled.outcome = "failed";
        decision.settled.detail.Add("reason", "the ODBC installer could not list its drivers")
            .Append(installed.errors);
        decision.settled.effect.failed = true;
        return decision;
    }
    bool listed = false;
    for (const CString& description : installed.descriptions) {
        listed = listed || StrEqual(description, decision.subject, kIgnoreCase);
    }
    // The installer itself is not asked to remove a driver it does not list: some answer
    // success for it.
    if (!listed) {
        decision.settled.outcome = "not-installed";
        decision.settled.detail.Add("reason", "the ODBC installer does not list it");
        return decision;
    }
    decision.operation = Decision::kRemoveDriver;
    const CString setup = ReadOdbcDriverSetup(decision.subject);
    decision.configure = !setup.IsEmpty();
    if (decision.configure) {
        decision.detail.Add("setup", setup);
    }
    decision.detail.Add("remove-dsn", m_options.removeDsn ? "yes" : "no");
    return decision;
}

Decision ConfigurationRun::DecideDriverManagerRemoval() const {
    Decision decision = DecideDriverManager();
    decision.operation = Decision::kRemoveDriverManager;
    decision.failureBox.LoadString(IDS_DRIVER_MANAGER_REMOVE_FAILED);
    return decision;
}

Decision ConfigurationRun::DecideFileRemoval(const CString& entry, bool driverFailed) const {
    // An entry that an install refuses is refused here too; the source plays no part.
    Decision decision = DecideFile(entry, Decision::kRemoveFile);
    decision.source.Empty();
    decision.detail = LogDetail().Add("destination", decision.destination);
    if (decision.operation != Decision::kNone && driverFailed) {
        decision.operation = Decision::kNone;
        decision.settled.outcome = "skipped";
        decision.settled.detail.Add("reason", "a driver could not be removed");
    }
    return decision;
}

StepResult ConfigurationRun::ApplyDriverRemoval(const Decision& decision) {
    StepResult result;
    if (decision.configure) {
        // No parent window: the setup library must not ask anything.
        char message[SQL_MAX_MESSAGE_LENGTH] = {};
        WORD messageLength = 0;
        if (OdbcConfigDriver(nullptr, ODBC_REMOVE_DRIVER, decision.subject, nullptr, message,
                             sizeof message, &messageLength)) {
            result.detail.Add("setup-removal", "done");
        } else {
            // Not fatal: the installer's removal below is what takes the driver off.
            result.detail.Add("setup-removal", "failed");
            AddInstallerErrors(result.detail, "setup-error", "setup-message");
        }
    }
    DWORD usageCount = 0;
    const BOOL removed =
        OdbcRemoveDriver(decision.subject, m_options.removeDsn ? TRUE : FALSE, &usageCount);
    return InstallerRemovalResult(removed != FALSE, usageCount, result);
}

StepResult ConfigurationRun::ApplyDriverManagerRemoval() {
    DWORD usageCount = 0;
    const BOOL removed = OdbcRemoveDriverManager(&usageCount);
    return InstallerRemovalResult(removed != FALSE, usageCount, StepResult());
}

StepResult ConfigurationRun::InstallerRemovalResult(bool removed, DWORD usageCount,
                                                    StepResult result) const {
    if (!removed) {
        result.outcome = "failed";
        result.effect.failed = true;
        AddInstallerErrors(result.detail);
        return result;
    }
    // The installer takes a driver off when its last user goes.
    result.outcome = usageCount == 0 ? "removed" : "kept";
    result.detail.Add("usage-count", CountText(usageCount));
    return result;
}

bool ConfigurationRun::FirstCountChange(const CString& destination) {
    for (const CString& counted : m_counted) {
        if (StrEqual(counted, destination, kIgnoreCase)) {
            return false;
        }
    }
    m_counted.push_back(destination);
    return true;
}

StepResult ConfigurationRun::ApplyOrForecastFileRemoval(const Decision& decision) {
    if (!FirstCountChange(decision.destination)) {
        return ListedBefore();
    }
    // A replacement that waits would bring the file back at the next start.
    const bool replacementWaits =
        !PendingOperationsOn(m_pendingBefore, decision.destination).empty();
    FileRemoval removal;
    if (m_options.whatIf) {
        removal = DecideSharedFileRemoval(decision.destination, replacementWaits);
    } else {
        RemoveSharedFile(decision.destination, replacementWaits, &removal);
    }
    StepResult result = FileRemovalResult(removal);
    AddPendingDetail(result.detail, decision.destination);
    return result;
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

// Where the log goes: options.logPath, or for a dry run tamrock.log in the temporary
// directory (a dry run is there for its log); empty: no log.
CString LogPathOf(const DeploymentOptions& options) {
    if (options.logPath.IsEmpty() && options.whatIf) {
        return JoinPath(GetTempDir(), "tamrock.log");
    }
    return options.logPath;
}

} // namespace

DWORD RunOdbcConfiguration(const CommandFields& fields, const DeploymentOptions& options,
                           const SetRole& role) {
    // Resolved before the run makes the system directory current: a relative log path is
    // taken from the directory tamrock was started in.
    const LogTarget log(LogPathOf(options));
    ConfigurationRun run(fields, options, role);
    return run.Run(log);
}
