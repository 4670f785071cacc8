// The configuration run itself: what it reads before anything is done, where its log
// goes, which branch it takes (administrative copy, normal install, uninstall), the
// dispatch of each decision to the executor, and the end. The steps are in
// file_steps.cpp, driver_steps.cpp, dsn_steps.cpp, uninstall_steps.cpp and x64_set.cpp.
#include "app/odbc_sequence.h"

#include "app/configuration_run.h"
#include "app/log_target.h"
#include "app/program_version.h"
#include "app/resource.h"
#include "app/rollback.h"
#include "app/set_lists.h"
#include "app/x64_set.h"
#include "framework/cstring_array.h"
#include "setup/ini/ini_reader.h"
#include "setup/install/pending_operations.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/paths/redirection.h"
#include "setup/system/error_text.h"
#include "setup/system/windows_version.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <new>
#include <utility>

// The sequence dispatches no messages of its own, so the reader does not pump.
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

CString ErrorDetail(DWORD error) {
    const CString text = GetErrorText(error);
    return text.IsEmpty() ? StrFromInt(static_cast<int>(error))
                          : StrFromInt(static_cast<int>(error)) + " " + text;
}

CString CountText(DWORD count) {
    CString text;
    text.Format("%lu", count);
    return text;
}

CString ListPath(const char* name) {
    return JoinPath(GetModuleDir(), name);
}

StepResult Planned() {
    StepResult planned;
    planned.outcome = "planned";
    return planned;
}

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

UndoRecord Undo(UndoRecord::Kind kind, const CString& path) {
    UndoRecord record;
    record.kind = kind;
    record.path = path;
    return record;
}

FilePaths PathsOf(const CString& entry, const CString& sourceDir, const CString& directory) {
    return {JoinPath(sourceDir, entry), JoinPath(directory, entry)};
}

CString SetListPath(const SetRole& role, const char* name) {
    return role.child ? JoinPath(role.listDir, name) : ListPath(name);
}

namespace {

// Where the log goes: options.logPath, or for a dry run tamrock.log in the temporary
// directory (a dry run is there for its log); empty: no log.
CString LogPathOf(const DeploymentOptions& options) {
    if (options.logPath.IsEmpty() && options.whatIf && !options.verify) { // a check is quiet
        return JoinPath(GetTempDir(), "tamrock.log");
    }
    return options.logPath;
}

} // namespace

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
        m_destinationDir = administrative     ? m_fields.adminDir
                           : m_options.verify ? VerifiedSystemDir()
                                              : GetSystemDir();
    }
    if (m_role.child) {
        // The 64-bit set's child writes into its parent's log, every line marked.
        m_log.Adopt(m_role.log);
        m_log.SetMark(X64SetMark());
    } else if (log.MayReplace() && !NamesRunFile(log, iniPath, files, administrative)) {
        m_log.Open(log.Path()); // a log that cannot be made changes nothing else
    }
    if (!m_role.takeBackOnly) {
        LogStart(administrative);
    }
    if (m_options.verify) {
        return RunVerify(administrative, tooLarge, files, drivers); // before anything is done
    }
    // A run that did not end is taken back first, whatever this run is (rollback.h).
    RunRollback rollback(m_log, m_options, m_steps);
    const bool goesOn = rollback.Begin(!m_role.takeBackOnly && !administrative &&
                                       !m_options.uninstall && tooLarge.IsEmpty());
    if (goesOn && m_options.rollback && (administrative || m_options.uninstall)) {
        LogRollbackIgnored(m_log, administrative);
    }
    if (!goesOn) {
        m_outcome.failed = true;
    } else if (m_role.takeBackOnly) {
        // Nothing of the set's own: its parent's set failed.
    } else if (!tooLarge.IsEmpty()) {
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
        RunNormal(files, drivers);
    }
    const LogDetail rolledBack = rollback.Finish(m_outcome);
    if (m_role.child) {
        m_end.Disarm(); // the parent writes the end
        return SetExitCode(m_outcome);
    }
    return m_end.Finish(m_outcome, rolledBack);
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
        log.Names(ListPath(kDriverListName)) || log.Names(ListPath(kDsnListName)) ||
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
           log.Names(ListPath(kDsnList64)) ||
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
                m_options.verify      ? "verify"
                : administrative      ? "administrative"
                : m_options.uninstall ? "uninstall"
                                      : "normal",
                detail);
}

void ConfigurationRun::FailList(const CString& path) {
    m_outcome.failed = true;
    m_log.Write("list", path, "failed", LogDetail().Add("error", "too large for memory"));
}

void ConfigurationRun::RunNormal(const CStringArray& files, const CStringArray& drivers) {
    // The 64-bit set's child shows none: its parent's stands for both.
    const std::unique_ptr<CWaitDialog> wait = m_role.child ? nullptr : ShowWaitWindow(m_options);
    CarryFiles(files, Decision::kInstallByVersion);
    Carry(DecideDriverManager());
    ConfigureDataSources(RegisterDrivers(drivers));
    if (StartsX64Set(m_options) && !m_steps.Stopped()) { // /ROLLBACK: a failed set stops
        RunX64Set();
    } else if (StartsX64Set(m_options)) {
        TakeBackX64Set();
    }
    if (wait) {
        wait->DestroyWindow();
    }
}

StepResult ConfigurationRun::Carry(const Decision& decision) {
    const auto forecastPlanned = [] { return Planned(); };
    switch (decision.operation) {
    case Decision::kNone:
        break;
    case Decision::kCopyFile:
        return m_steps.Carry(
            decision, [&] { return ApplyCopy(decision); }, [&] { return ForecastCopy(decision); });
    case Decision::kInstallByVersion:
        return m_steps.Carry(
            decision, [&] { return ApplyVersionedInstall(decision); },
            [&] { return ForecastVersionedInstall(decision); });
    case Decision::kInstallDriverManager:
    case Decision::kInstallDriver:
        return m_steps.Carry(
            decision, [&] { return ApplyRegistration(decision); }, forecastPlanned);
    case Decision::kRemoveDriver:
        return m_steps.Carry(
            decision, [&] { return ApplyDriverRemoval(decision); }, forecastPlanned);
    case Decision::kRemoveDriverManager:
        return m_steps.Carry(
            decision, [&] { return ApplyDriverManagerRemoval(); }, forecastPlanned);
    case Decision::kRemoveFile:
        return m_steps.Carry(
            decision, [&] { return ApplyFileRemoval(decision); },
            [&] { return ForecastFileRemoval(decision); });
    case Decision::kConfigureDataSource:
    case Decision::kRemoveDataSource:
        // The data-source steps carry their decisions themselves, with the list entry
        // that the apply needs (dsn_steps.cpp); none comes here.
        break;
    }
    return m_steps.Carry(decision, nullptr, nullptr);
}

DWORD RunOdbcConfiguration(const CommandLine& line) {
    const DeploymentOptions& options = line.options;
    // Resolved before the run makes the system directory current: a relative log path is
    // taken from the directory tamrock was started in.
    const LogTarget log(LogPathOf(options));
    ConfigurationRun run(line.fields, options, line.role);
    return run.Run(log);
}
