// The configuration run inside tamrock (RunOdbcConfiguration, odbc_sequence.h): its
// state, and its steps, each defined in a source of its own with its decisions, how they
// are applied and forecast, and their log lines:
//   odbc_sequence.cpp   the run: reading what it needs, the log, the branches, the end
//   file_steps.cpp      the listed files: the administrative copy and the versioned install
//   driver_steps.cpp    the Driver Manager and the drivers, with the pre-flight check
//   uninstall_steps.cpp the uninstall: drivers, the Driver Manager and files taken off
//   dsn_steps.cpp       the listed data sources, configured and taken off
//   x64_set.cpp         the 64-bit set, run by its own program or copied
//   verify_steps.cpp    /VERIFY: the machine checked against the setup folder
// Internal to tamrock's run; nothing outside app/ includes it.
#pragma once

#include "app/command_fields.h"
#include "app/deployment_options.h"
#include "app/driver_preflight.h"
#include "app/dsn_list.h"
#include "app/log_target.h"
#include "app/run_end.h"
#include "app/run_log.h"
#include "app/run_step.h"
#include "app/verify_outcome.h"
#include "app/wait_dialog.h"
#include "framework/cstring.h"
#include "framework/cstring_array.h"
#include "setup/install/install_decision.h"
#include "setup/install/pending_operations.h"
#include "setup/system/shared_counts_uninstall.h"

#include <windows.h>

#include <memory>
#include <set>
#include <vector>

struct KeptAside;

// Room the ODBC installer is given for the directories it reports (not used).
constexpr WORD kPathBufferSize = 260;

// "32 The process cannot access the file ..." for a log.
CString ErrorDetail(DWORD error);
// A count for the log, all 32 bits of it.
CString CountText(DWORD count);
// Appends every non-empty line of a list file to list, in order, untrimmed; a line of
// more than 1022 characters comes as several entries (the list files' format). A file
// that cannot be opened adds nothing. False, the list emptied, when the file does not
// fit in memory.
bool ReadListFile(const CString& path, CStringArray& list);
// A list file beside the program.
CString ListPath(const char* name);
// Where this run's set finds its lists: beside the program, or for the 64-bit set's child
// where its parent has them.
CString SetListPath(const SetRole& role, const char* name);
// A dry run's forecast of an ODBC call: it is counted as successful.
StepResult Planned();
// The wait window of a normal run, or none: a dry run shows nothing, not even the wait
// window; nor does a silent run whose boxes are suppressed (the window's template would
// show it for a moment).
std::unique_ptr<CWaitDialog> ShowWaitWindow(const DeploymentOptions& options);

// The subject of the Driver Manager's lines.
inline constexpr char kManagerSubject[] = "ODBC Driver Manager";

// A record of what would undo a change of kind to path.
UndoRecord Undo(UndoRecord::Kind kind, const CString& path);

// The system directory of a /VERIFY run, made current as GetSystemDir makes it, without
// GetSystemDir's probe of whether it is writable (the probe writes a file there).
CString VerifiedSystemDir();

// The source and destination of a list entry: where a file step reads and writes.
struct FilePaths {
    CString source;
    CString destination;
};
FilePaths PathsOf(const CString& entry, const CString& sourceDir, const CString& directory);

// One run: the fields, the options, the log, and what has come of it so far. Each step
// makes one decision per subject (Decide...); the executor applies it, or forecasts it
// in a dry run, and writes its log line.
class ConfigurationRun {
  public:
    ConfigurationRun(const CommandFields& fields, const DeploymentOptions& options,
                     const SetRole& role)
        : m_fields(fields), m_options(options), m_role(role) {}

    // Reads what the run needs, opens the log at log when it may be written there, runs
    // and writes the end line; answers the exit code.
    DWORD Run(const LogTarget& log);

  private:
    // The run (odbc_sequence.cpp).
    // Both lists; the path of one that does not fit in memory, else empty.
    CString ReadLists(CStringArray& files, CStringArray& drivers) const;
    // Whether the log's path names a file that the run reads or writes.
    bool NamesRunFile(const LogTarget& log, const CString& iniPath, const CStringArray& files,
                      bool administrative) const;
    void LogStart(bool administrative);
    // The line of a list that does not fit in memory; the run counts it as failed.
    void FailList(const CString& path);
    void RunNormal(const CStringArray& files, const CStringArray& drivers);
    // The dispatch: the decision to the executor, with the ways its operation is applied
    // and forecast.
    StepResult Carry(const Decision& decision);

    // The listed files (file_steps.cpp).
    void CarryFiles(const CStringArray& files, Decision::Operation operation);
    Decision DecideFile(const CString& entry, Decision::Operation operation) const;
    StepResult ApplyCopy(const Decision& decision);
    StepResult ForecastCopy(const Decision& decision) const;
    // An administrative copy's line as settled or forecast.
    StepResult CopyResult(const VersionedInstallReport& copy, const CString& destination) const;
    StepResult ApplyVersionedInstall(const Decision& decision);
    StepResult ForecastVersionedInstall(const Decision& decision);
    void AddPendingDetail(LogDetail& detail, const CString& destination) const;
    // With /SHAREDCOUNTS one more user of a file that the run leaves in place.
    void CountSharedUse(const CString& destination, bool existedBefore, StepResult& result);
    // False when this run changed the count of destination already; else notes that it
    // does now: a run counts one user of each file, however often it is listed.
    bool FirstCountChange(const CString& destination);

    // The Driver Manager and the drivers (driver_steps.cpp).
    // A listed driver that this run did not register: it failed, or was skipped after a
    // failed one.
    struct UnregisteredDriver {
        CString description;
        bool skipped = false;
    };
    // Registers each listed driver; answers those not registered, in order.
    std::vector<UnregisteredDriver> RegisterDrivers(const CStringArray& drivers);
    bool UsesKeywordForm() const;
    Decision DecideDriverManager() const;
    Decision DecideDriver(const CString& entry, const CString& inf, bool earlierFailed) const;
    StepResult ApplyRegistration(const Decision& decision);
    void AddInstallerErrors(LogDetail& detail, const char* codeName = "installer-error",
                            const char* messageName = "installer-message") const;

    // The uninstall: the drivers, the Driver Manager and the files, each taken off again
    // (uninstall_steps.cpp).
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
    StepResult ApplyFileRemoval(const Decision& decision);
    StepResult ForecastFileRemoval(const Decision& decision);
    // Whether a replacement of destination waited before the run: it would bring the
    // file back at the next start.
    bool ReplacementWaits(const CString& destination) const;

    // The listed data sources (dsn_steps.cpp): configured after the drivers, taken off
    // before them, last first.
    // The set's list of data sources; an unreadable one is logged and fails the run.
    DataSourceList ReadDataSources();
    void ConfigureDataSources(const std::vector<UnregisteredDriver>& unregistered);
    Decision DecideDataSource(const DataSourceEntry& entry,
                              const std::vector<UnregisteredDriver>& unregistered) const;
    StepResult ApplyDataSource(const DataSourceEntry& entry);
    void RemoveDataSources(const CStringArray& drivers, const InstalledDrivers& installed);
    Decision DecideDataSourceRemoval(const DataSourceEntry& entry, const CStringArray& drivers,
                                     const InstalledDrivers& installed) const;
    StepResult ApplyDataSourceRemoval(const DataSourceEntry& entry);

    // The 64-bit set (/X64), done by its own program, or copied for an administrative
    // install; either ends with the set's line (x64_set.cpp). RunX64Set answers the
    // program's exit code: 0 when the set was skipped, 1603 when it could not be started.
    DWORD RunX64Set();
    // /ROLLBACK: the 32-bit set failed, so the 64-bit set is not done; its program is
    // started all the same to take back a journal it left, logged with the set's line
    // "skipped".
    void TakeBackX64Set();
    void CopyX64Set();
    void LogSet(const RunOutcome& set, const LogDetail& detail);

    // /VERIFY, in either branch: what the setup folder would leave checked against the
    // machine, nothing written; writes the end line (not the 64-bit set's child) and
    // answers the exit code, whatever the options (verify_steps.cpp).
    DWORD RunVerify(bool administrative, const CString& tooLarge, const CStringArray& files,
                    const CStringArray& drivers);
    // False, with the list's line, when a list the branch needs cannot be opened.
    bool VerifyListsOpen(bool administrative);
    void VerifyInstalledFiles(const CStringArray& files);
    void VerifyCopies(const CStringArray& files);
    void VerifyX64Copies();
    void VerifyDrivers(const CStringArray& drivers);
    void VerifyDataSources();
    // One line of the check, and what it makes of the outcome.
    void Verified(const char* kind, const CString& subject, const char* outcome,
                  const LogDetail& detail, const VerifyOutcome& effect);

    const CommandFields& m_fields;
    const DeploymentOptions& m_options;
    const SetRole& m_role;
    RunLog m_log;
    RunEnd m_end{m_log, m_options}; // armed for the whole run
    RunOutcome m_outcome;
    VerifyOutcome m_verified; // /VERIFY's
    StepExecutor m_steps{m_log, m_end, m_options, m_outcome};
    // What waited for the next start before this run; read only for the log of the
    // administrative copy and the uninstall.
    std::vector<PendingFileOperation> m_pendingBefore;
    // What waits for the next start as the versioned installs see it: read once, before
    // the first of them, and kept in step with what they schedule and take off.
    WaitingView m_waiting;
    // Where the listed files come from (the source directory, or its x64 folder for the
    // 64-bit set's administrative copy) and where they go: the administrative destination
    // (or its x64 folder) or the system directory.
    CString m_sourceDir = m_fields.sourceDir;
    CString m_destinationDir;
    // A dry run: the version text of the Driver Manager library it would install.
    CString m_predictedSystemVersion;
    std::set<CString> m_counted; // the files whose shared-file count this run changed, in
                                 // upper case: looked up once per file, not once per pair
    SharedCountSession m_counts; // every count the run reads or changes, in one session
    // /ROLLBACK: what the versioned install under way keeps aside (rollback.h); null: none.
    KeptAside* m_kept = nullptr;
    // A dry run: the files it forecasts as installed, for /PREFLIGHT to read in their place.
    std::vector<ImageStandIn> m_predictedInstalls;
    mutable ImportCheckCache m_importChecks; // what /PREFLIGHT read of images, for the run
    char m_path[kPathBufferSize] = {};
    WORD m_pathLength = 0;
};
