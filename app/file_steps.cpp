// The steps of the listed files: each entry refused or decided, then copied (an
// administrative install) or installed by version into the system directory, or in a
// dry run forecast, each by one call into setup/install whose report makes the file's
// log line; with /SHAREDCOUNTS the file's count raised. Each applied change answers
// what would undo it.
#include "app/configuration_run.h"

#include "app/rollback.h"
#include "app/shared_files.h"
#include "setup/install/file_install.h"
#include "setup/install/install_decision.h"
#include "setup/install/pending_operations.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"
#include "setup/paths/path_text.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/text/str_helpers.h"

#include <set>
#include <string>
#include <vector>

namespace {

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

// The failed schedule of a replacement, with the Windows error that stopped it.
CString ScheduleFailure(DWORD error) {
    return "the replacement could not be scheduled: " + ErrorDetail(error);
}

// What a file's line says of what waits for the next start on its destination: each
// operation, the version of the file that would come at the restart, and what was done
// with them.
void AddWaitingDetail(LogDetail& detail, const VersionedInstallDecision& decision,
                      const CString& destination) {
    StoredPathForms forms(destination);
    for (const PendingFileOperation& operation : decision.waiting) {
        if (forms.MovedAwayBy(operation)) {
            detail.Add("pending", "move to " + operation.path);
        } else {
            detail.Add("pending", operation.newFile.IsEmpty() ? CString("delete")
                                                              : "replace by " + operation.newFile);
        }
    }
    if (decision.waiting.empty()) {
        return;
    }
    if (!decision.waiting.back().newFile.IsEmpty() && !forms.MovedAwayBy(decision.waiting.back())) {
        detail.Add("waiting-version", decision.waitingFile.text);
    }
    detail.Add("pending-action", decision.withdrawWaiting ? "withdrawn" : "kept");
}

// The log's outcome and items of a versioned install as it was settled or forecast.
StepResult VersionedResult(const VersionedInstallReport& report, const CString& destination) {
    const VersionedInstallDecision& decision = report.decision;
    const bool failed = report.failed;
    StepResult result;
    result.detail.Add("source-version", decision.source.text)
        .Add("installed-version", decision.destination.text)
        .Add("reason", VersionedReasonText(decision.reason));
    if (report.destinationHeld) {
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
        result.outcome = report.upToDate ? "up-to-date" : "kept-newer";
        break;
    case VERSIONED_SCHEDULE:
        result.outcome = failed ? "failed" : "scheduled";
        if (failed) {
            result.detail.Add("error", ScheduleFailure(report.scheduleError));
        } else if (!report.temporary.IsEmpty()) {
            result.detail.Add("temporary", report.temporary);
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
    AddWaitingDetail(result.detail, decision, destination);
    return result;
}

} // namespace

void ConfigurationRun::CarryFiles(const CStringArray& files, Decision::Operation operation) {
    if (operation == Decision::kInstallByVersion) {
        // Read once for all files. The listed files themselves are never deleted as the
        // copies of a withdrawn replacement: another program's move of one onto another.
        m_waiting.Read();
        for (int i = 0; i < files.GetSize(); ++i) {
            m_waiting.Keep(PathsOf(files[i], m_sourceDir, m_destinationDir).destination);
        }
    }
    std::vector<Decision> decisions;
    for (int i = 0; i < files.GetSize(); ++i) {
        decisions.push_back(DecideFile(files[i], operation));
    }
    // With /ROLLBACK every change the installs may make is journaled, and flushed once,
    // before the first: a flush per file would cost more than the installs themselves.
    std::vector<KeptAside> kept(decisions.size());
    if (operation == Decision::kInstallByVersion && m_steps.Watched() && !m_options.whatIf) {
        std::vector<const Decision*> planned;
        std::vector<std::vector<UndoRecord>> changes;
        std::set<std::string> destinations; // a file listed twice is planned once
        for (size_t i = 0; i < decisions.size(); ++i) {
            const Decision& decision = decisions[i];
            // Compared in one case: a comparison of each pair would cost more than the plan.
            CString folded = decision.destination;
            folded.MakeUpper();
            if (decision.operation == Decision::kNone ||
                !destinations.insert(folded.Str()).second) {
                continue;
            }
            kept[i] = PlanKeepAside(decision.destination, m_options.sharedCounts, m_waiting);
            planned.push_back(&decision);
            changes.push_back(kept[i].changes);
        }
        m_steps.Plan(planned, changes);
        for (size_t i = 0, next = 0; i < decisions.size() && next < planned.size(); ++i) {
            if (planned[next] == &decisions[i]) {
                kept[i].changes = changes[next++]; // as the journal completed them
            }
        }
    }
    for (size_t i = 0; i < decisions.size(); ++i) {
        m_kept = &kept[i];
        Carry(decisions[i]);
    }
    m_kept = nullptr;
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

StepResult ConfigurationRun::ApplyCopy(const Decision& decision) {
    const bool replaces = FileExists(decision.destination) != 0;
    int scheduled = 0;
    const int copied =
        InstallFile(decision.source, decision.destination, INSTALL_ALWAYS, &scheduled);
    const DWORD error = GetLastError();
    VersionedInstallReport copy;
    copy.decision.action = scheduled ? VERSIONED_SCHEDULE
                           : copied  ? VERSIONED_COPY
                                     : VERSIONED_FAIL;
    copy.decision.error = error;
    copy.failed = !copied;
    copy.scheduleError = error;
    StepResult result = CopyResult(copy, decision.destination);
    if (scheduled && copied) {
        // The name of the copy that waits is the store's; the copy does not hand it back.
        result.undo.push_back(Undo(UndoRecord::kReplacementScheduled, decision.destination));
    } else if (copied) {
        // The copy reads no versions: a replaced file's is not known.
        result.undo.push_back(
            Undo(replaces ? UndoRecord::kFileReplaced : UndoRecord::kFileInstalled,
                 decision.destination));
    }
    return result;
}

StepResult ConfigurationRun::ForecastCopy(const Decision& decision) const {
    // The copy always happens; only what it would meet can stop it.
    return CopyResult(ForecastFileCopy(decision.source, decision.destination),
                      decision.destination);
}

StepResult ConfigurationRun::CopyResult(const VersionedInstallReport& report,
                                        const CString& destination) const {
    const VersionedInstallDecision& copy = report.decision;
    const bool failed = report.failed;
    const DWORD scheduleError = report.scheduleError;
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
    // With /ROLLBACK what the install may overwrite or delete is kept aside: the files
    // that wait copied now, the destination's bytes before the phase.
    KeptAside none;
    KeptAside& kept = m_kept && m_steps.Watched() ? *m_kept : none;
    MakeWaitingCopies(kept);
    VersionedInstallReport report;
    InstallFileByVersionReported(decision.source, decision.destination, &restartFlag, &report,
                                 m_waiting);
    StepResult result = VersionedResult(report, decision.destination);
    const VersionedInstallDecision& settled = report.decision;
    const bool withdrew = !report.failed && settled.withdrawWaiting;
    DiscardKeptAside(kept, withdrew);
    if (withdrew) {
        UndoRecord withdrawn = Undo(UndoRecord::kWaitingWithdrawn, decision.destination);
        withdrawn.operations = settled.waiting;
        withdrawn.copies = kept.madeCopies;
        if (kept.waiting.size() == settled.waiting.size()) {
            withdrawn.positions = kept.positions; // else the plan saw another store
        }
        result.undo.push_back(withdrawn);
    }
    if (!report.failed && settled.action == VERSIONED_COPY) {
        UndoRecord installed =
            Undo(settled.destinationExists ? UndoRecord::kFileReplaced : UndoRecord::kFileInstalled,
                 decision.destination);
        installed.version = settled.destination.text;
        for (const UndoRecord& change : kept.changes) {
            if (change.kind == UndoRecord::kFileReplaced && change.kept &&
                StrEqual(change.path, decision.destination, kIgnoreCase)) {
                installed.copy = change.copy;
                installed.kept = true;
                installed.keptAt = change.keptAt;
                installed.count = change.count;
                installed.created = change.created;
                installed.accessed = change.accessed;
                installed.written = change.written;
                installed.attributes = change.attributes;
            }
        }
        result.undo.push_back(installed);
    } else if (!report.failed && settled.action == VERSIONED_SCHEDULE) {
        UndoRecord scheduled = Undo(UndoRecord::kReplacementScheduled, decision.destination);
        scheduled.temporary = report.temporary;
        scheduled.attributes = kept.attributes;
        if (!withdrew) {
            scheduled.operations = settled.waiting; // they stay: only the new one goes
        }
        result.undo.push_back(scheduled);
    }
    CountSharedUse(decision.destination, settled.destinationExists, result);
    return result;
}

StepResult ConfigurationRun::ForecastVersionedInstall(const Decision& decision) {
    const VersionedInstallReport report =
        ::ForecastVersionedInstall(decision.source, decision.destination, m_waiting);
    const VersionedInstallDecision& forecast = report.decision;
    if (forecast.action == VERSIONED_COPY &&
        StrEqual(decision.destination, JoinPath(m_destinationDir, "Odbc32.dll"), kIgnoreCase)) {
        m_predictedSystemVersion = forecast.source.text;
    }
    if (forecast.action == VERSIONED_COPY) {
        m_predictedInstalls.push_back({decision.destination, decision.source});
    }
    StepResult result = VersionedResult(report, decision.destination);
    CountSharedUse(decision.destination, forecast.destinationExists, result);
    return result;
}

void ConfigurationRun::AddPendingDetail(LogDetail& detail, const CString& destination) const {
    for (const PendingFileOperation& operation :
         PendingOperationsOn(m_pendingBefore, destination)) {
        detail.Add("pending", operation.newFile.IsEmpty() ? CString("delete")
                                                          : "replace by " + operation.newFile);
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
    SharedCountChange count;
    if (!RaiseSharedFileCount(m_counts, destination, existedBefore, m_options.whatIf, &count)) {
        // The file is in place, but an uninstall could take it from a user not counted.
        result.detail.Add("shared-count-error", ErrorDetail(GetLastError()));
        result.effect.failed = true;
        return;
    }
    if (!m_options.whatIf) {
        UndoRecord raised = Undo(UndoRecord::kSharedCountRaised, destination);
        raised.counted = count.hadCount;
        raised.count = count.before;
        result.undo.push_back(raised);
    }
    result.detail.Add("shared-count", CountText(count.after));
}

bool ConfigurationRun::FirstCountChange(const CString& destination) {
    // StrUpper folds as StrEqual compares in any case.
    return m_counted.insert(StrUpper(destination)).second;
}
