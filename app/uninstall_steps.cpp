// The steps of an uninstall, the install in reverse: the listed data sources
// (dsn_steps.cpp), the drivers that the ODBC installer lists (their setup library asked
// first), one use of the Driver Manager, and one user of each listed file by its
// shared-file count (shared_files.h). A dry run asks the installer which drivers it
// lists and forecasts the rest.
#include "app/configuration_run.h"

#include "app/odbc_installer.h"
#include "app/resource.h"
#include "app/shared_files.h"
#include "app/wait_dialog.h"
#include "app/x64_set.h"
#include "setup/install/pending_operations.h"
#include "setup/text/str_helpers.h"

#include <odbcinst.h>
#include <sql.h>

#include <memory>

namespace {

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

} // namespace

void ConfigurationRun::LogUninstallIgnored() {
    m_log.Write("option", "/UNINSTALL", "ignored",
                LogDetail().Add("reason", "an administrative install is not undone: nothing "
                                          "is copied or removed"));
}

// The install in reverse: the data sources and the drivers last first, the Driver
// Manager, the files last first. A driver that could not be removed may still name its
// library, so that then no file is touched.
void ConfigurationRun::RunUninstall(const CStringArray& files, const CStringArray& drivers) {
    const std::unique_ptr<CWaitDialog> wait = m_role.child ? nullptr : ShowWaitWindow(m_options);
    // Asked in a dry run too: the answer changes nothing, and the forecast needs it.
    const InstalledDrivers installed = QueryInstalledDrivers();
    RemoveDataSources(drivers, installed);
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
    if (removed) {
        result.undo.push_back(Undo(UndoRecord::kDriverRemoved, decision.subject));
    }
    return InstallerRemovalResult(removed != FALSE, usageCount, result);
}

StepResult ConfigurationRun::ApplyDriverManagerRemoval() {
    DWORD usageCount = 0;
    const BOOL removed = OdbcRemoveDriverManager(&usageCount);
    StepResult result;
    if (removed) {
        result.undo.push_back(Undo(UndoRecord::kDriverManagerRemoved, kManagerSubject));
    }
    return InstallerRemovalResult(removed != FALSE, usageCount, result);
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

StepResult ConfigurationRun::ApplyFileRemoval(const Decision& decision) {
    if (!FirstCountChange(decision.destination)) {
        return ListedBefore();
    }
    FileRemoval removal;
    RemoveSharedFile(m_counts, decision.destination, ReplacementWaits(decision.destination),
                     &removal);
    StepResult result = FileRemovalResult(removal);
    AddPendingDetail(result.detail, decision.destination);
    // What was changed: the count first, then the file.
    if (removal.counted && removal.countSettled) {
        UndoRecord lowered = Undo(UndoRecord::kSharedCountLowered, decision.destination);
        lowered.counted = removal.countKept;
        lowered.count = removal.countLeft;
        result.undo.push_back(lowered);
    }
    if (removal.action == FILE_REMOVAL_DELETE) {
        result.undo.push_back(Undo(UndoRecord::kFileDeleted, decision.destination));
    } else if (removal.action == FILE_REMOVAL_SCHEDULE) {
        result.undo.push_back(Undo(UndoRecord::kDeletionScheduled, decision.destination));
    }
    return result;
}

StepResult ConfigurationRun::ForecastFileRemoval(const Decision& decision) {
    if (!FirstCountChange(decision.destination)) {
        return ListedBefore();
    }
    StepResult result = FileRemovalResult(DecideSharedFileRemoval(
        m_counts, decision.destination, ReplacementWaits(decision.destination)));
    AddPendingDetail(result.detail, decision.destination);
    return result;
}

bool ConfigurationRun::ReplacementWaits(const CString& destination) const {
    // A replacement that waits would bring the file back at the next start.
    return !PendingOperationsOn(m_pendingBefore, destination).empty();
}
