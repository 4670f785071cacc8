#include "setup/install/install_decision.h"

#include "base/scoped_handle.h"
#include "setup/paths/directories.h"

namespace {

// Whether path exists, and its 32-bit size (0 when it cannot be queried). An attribute
// query: no handle is opened, which under Wine saves a score of server requests.
bool QueryAttributes(const CString& path, DWORD* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        *size = 0;
        return false;
    }
    *size = data.nFileSizeLow; // the 32-bit size the rule compares
    return true;
}

// The decision table of INSTALL_BY_VERSION, for the source against target: the installed
// file, or what waits to take its place.
VersionedReason ReasonByVersions(const FileVersionInfo& sourceVersion,
                                 const FileVersionInfo& targetVersion, bool targetExists,
                                 const CString& source, const CString& target) {
    const double vs = sourceVersion.number;
    const double vd = targetVersion.number;
    if (vs > 0 && vd > 0) {
        if (vs != vd) {
            return vs > vd ? VERSIONED_SOURCE_NEWER : VERSIONED_INSTALLED_NEWER;
        }
        DWORD sourceSize = 0;
        DWORD targetSize = 0;
        QueryAttributes(source, &sourceSize);
        QueryAttributes(target, &targetSize);
        return sourceSize == targetSize ? VERSIONED_SAME_VERSION_AND_SIZE : VERSIONED_SIZE_DIFFERS;
    }
    if (!targetExists) {
        return VERSIONED_NO_DESTINATION; // every rule below copies onto a missing file
    }
    if (vs > 0) {
        return VERSIONED_ONLY_SOURCE_FIXED;
    }
    if (vd > 0) {
        return VERSIONED_ONLY_INSTALLED_FIXED;
    }
    // Neither has a fixed version: the version texts decide.
    const CString& s = sourceVersion.text;
    const CString& t = targetVersion.text;
    if (CompareVersions(s, t) == 1) {
        return VERSIONED_SOURCE_TEXT_NEWER;
    }
    if (!s.IsEmpty()) {
        return VERSIONED_SOURCE_TEXT_NOT_NEWER;
    }
    return t.IsEmpty() ? VERSIONED_NO_VERSIONS : VERSIONED_ONLY_INSTALLED_TEXT;
}

bool Copies(VersionedReason reason) {
    return reason <= VERSIONED_NO_VERSIONS || reason == VERSIONED_WAITING_DELETION ||
           reason == VERSIONED_WAITING_OLDER;
}

// The verdict against what the waiting operations leave at the destination: nothing
// after a deletion, else the file that the last replacement puts there.
VersionedReason ReasonByWhatWaits(VersionedInstallDecision& d, const CString& source) {
    const PendingFileOperation& last = d.waiting.back();
    if (last.newFile.IsEmpty()) {
        return VERSIONED_WAITING_DELETION;
    }
    DWORD unusedSize = 0;
    const bool exists = QueryAttributes(last.newFile, &unusedSize);
    if (exists) {
        d.waitingFile = ReadFileVersion(last.newFile);
    }
    const VersionedReason byVersions =
        ReasonByVersions(d.source, d.waitingFile, exists, source, last.newFile);
    // A waiting file of the source's own version stays whatever its size: the installed
    // file's size rule would swap one build of a version for another at every run.
    const bool older = Copies(byVersions) && byVersions != VERSIONED_SIZE_DIFFERS;
    return older ? VERSIONED_WAITING_OLDER : VERSIONED_WAITING_NOT_OLDER;
}

VersionedAction ActionFor(VersionedReason reason) {
    if (reason == VERSIONED_WAITING_NOT_OLDER) {
        return VERSIONED_KEEP_WAITING;
    }
    if (reason == VERSIONED_WAITING_MOVE) {
        return VERSIONED_SCHEDULE;
    }
    return Copies(reason) ? VERSIONED_COPY : VERSIONED_LEAVE;
}

// Opens path as the copy would and reports the error it meets, 0 when none.
DWORD OpenError(const CString& path, DWORD access, DWORD sharing) {
    ScopedFileHandle file(CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
    return file.IsValid() ? 0 : GetLastError();
}

// A read-only destination, which the install makes writable first, is probed by reading.
bool HeldOpen(const CString& destination) {
    DWORD error = OpenError(destination, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (error == ERROR_ACCESS_DENIED) {
        error = OpenError(destination, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    return error == ERROR_SHARING_VIOLATION;
}

// The error a copy meets when it opens its source, 0 when none.
DWORD SourceOpenError(const CString& source) {
    return OpenError(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

// The report's failure from a predicted decision: a replacement copies the source first,
// so a source that cannot be read cannot be scheduled either.
void SettleForecast(VersionedInstallReport& report, const CString& source,
                    const CString& destination) {
    const VersionedInstallDecision& d = report.decision;
    report.scheduleError = d.action == VERSIONED_SCHEDULE ? SourceOpenError(source) : 0;
    report.failed = d.action == VERSIONED_FAIL || report.scheduleError != 0;
    // destinationInUse also stands for a sharing violation on the source.
    report.destinationHeld = d.destinationInUse && FileExists(destination) && HeldOpen(destination);
}

// The decision once the destination's facts and what waits are known (waiting: the
// operations that name the destination, OperationsNaming, or null when the store could
// not be read, readError why).
VersionedInstallDecision Decide(const CString& source, const CString& destination,
                                const InstalledFile& installed,
                                const std::vector<PendingFileOperation>* waiting, DWORD readError) {
    VersionedInstallDecision d;
    d.destinationExists = installed.exists;
    d.destination = installed.version;
    d.source = ReadFileVersion(source);
    if (!waiting) {
        d.reason =
            ReasonByVersions(d.source, d.destination, d.destinationExists, source, destination);
        d.action = VERSIONED_FAIL; // what the install would undo or redo is not known
        d.error = readError;
        return d;
    }
    d.waiting = *waiting;
    if (d.waiting.empty()) {
        d.reason =
            ReasonByVersions(d.source, d.destination, d.destinationExists, source, destination);
        d.action = ActionFor(d.reason);
        return d;
    }
    StoredPathForms forms(destination);
    bool movedAway = false;
    for (const PendingFileOperation& operation : d.waiting) {
        movedAway = movedAway || forms.MovedAwayBy(operation);
    }
    // After a move away the destination is empty until something waiting replaces it.
    d.reason =
        forms.MovedAwayBy(d.waiting.back()) ? VERSIONED_WAITING_MOVE : ReasonByWhatWaits(d, source);
    if (movedAway && d.reason != VERSIONED_WAITING_NOT_OLDER) {
        d.reason = VERSIONED_WAITING_MOVE; // behind it, and nothing taken off
    }
    d.action = ActionFor(d.reason);
    d.withdrawWaiting = d.action == VERSIONED_COPY;
    return d;
}

InstalledFile ReadInstalledFile(const CString& destination) {
    InstalledFile installed;
    DWORD unusedSize = 0;
    installed.exists = QueryAttributes(destination, &unusedSize);
    if (installed.exists) {
        installed.version = ReadFileVersion(destination);
    }
    return installed;
}

} // namespace

VersionedInstallDecision DecideVersionedInstall(CString source, CString destination) {
    const InstalledFile installed = ReadInstalledFile(destination);
    std::vector<PendingFileOperation> waiting;
    if (!ReadOperationsNaming(destination, waiting)) {
        return Decide(source, destination, installed, nullptr, GetLastError());
    }
    return Decide(source, destination, installed, &waiting, 0);
}

VersionedInstallDecision DecideVersionedInstall(CString source, CString destination,
                                                const WaitingView& view) {
    return DecideVersionedInstall(source, destination, ReadInstalledFile(destination), view);
}

VersionedInstallDecision DecideVersionedInstall(CString source, CString destination,
                                                const InstalledFile& installed,
                                                const WaitingView& view) {
    if (!view.IsRead()) {
        return Decide(source, destination, installed, nullptr, view.Error());
    }
    const std::vector<PendingFileOperation> waiting =
        OperationsNaming(view.Operations(), destination);
    return Decide(source, destination, installed, &waiting, 0);
}

void SettleFailedCopy(VersionedInstallDecision* decision, DWORD error) {
    if (decision->action != VERSIONED_COPY) {
        return;
    }
    decision->error = error;
    if (error == ERROR_SHARING_VIOLATION) {
        decision->action = VERSIONED_SCHEDULE;
        decision->destinationInUse = true;
    } else {
        decision->action = VERSIONED_FAIL;
        decision->withdrawWaiting = false; // nothing takes their place
    }
}

void PredictCopy(VersionedInstallDecision* decision, CString source, CString destination) {
    if (decision->destinationExists) {
        decision->destinationInUse = HeldOpen(destination);
    }
    if (decision->action != VERSIONED_COPY) {
        return;
    }
    const DWORD sourceError = SourceOpenError(source);
    if (sourceError != 0) {
        SettleFailedCopy(decision, sourceError);
    } else if (decision->destinationInUse) {
        decision->action = VERSIONED_SCHEDULE;
        decision->error = ERROR_SHARING_VIOLATION;
    }
}

int IsDestinationHeld(CString destination) {
    return FileExists(destination) && HeldOpen(destination) ? 1 : 0;
}

namespace {

VersionedInstallReport Forecast(const CString& source, const CString& destination,
                                const VersionedInstallDecision& decision) {
    VersionedInstallReport report;
    report.decision = decision;
    PredictCopy(&report.decision, source, destination);
    SettleForecast(report, source, destination);
    report.upToDate = IsUpToDate(report.decision);
    return report;
}

} // namespace

VersionedInstallReport ForecastVersionedInstall(CString source, CString destination) {
    return Forecast(source, destination, DecideVersionedInstall(source, destination));
}

VersionedInstallReport ForecastVersionedInstall(CString source, CString destination,
                                                const WaitingView& view) {
    return Forecast(source, destination, DecideVersionedInstall(source, destination, view));
}

VersionedInstallReport ForecastFileCopy(CString source, CString destination) {
    VersionedInstallReport report;
    report.decision.destinationExists = FileExists(destination);
    PredictCopy(&report.decision, source, destination);
    SettleForecast(report, source, destination);
    return report;
}

int IsUpToDate(const VersionedInstallDecision& decision) {
    return decision.action == VERSIONED_LEAVE &&
                   (decision.reason == VERSIONED_SAME_VERSION_AND_SIZE ||
                    (decision.reason == VERSIONED_SOURCE_TEXT_NOT_NEWER &&
                     CompareVersions(decision.source.text, decision.destination.text) == 0))
               ? 1
               : 0;
}

const char* VersionedActionName(VersionedAction action) {
    switch (action) {
    case VERSIONED_COPY:
        return "install";
    case VERSIONED_LEAVE:
        return "leave";
    case VERSIONED_SCHEDULE:
        return "schedule";
    case VERSIONED_FAIL:
        return "fail";
    case VERSIONED_KEEP_WAITING:
        return "keep-waiting";
    }
    return "";
}

const char* VersionedReasonText(VersionedReason reason) {
    switch (reason) {
    case VERSIONED_NO_DESTINATION:
        return "no installed file";
    case VERSIONED_SOURCE_NEWER:
        return "the source's version is newer";
    case VERSIONED_SIZE_DIFFERS:
        return "the same version, the sizes differ";
    case VERSIONED_ONLY_SOURCE_FIXED:
        return "the installed file has no version number";
    case VERSIONED_ONLY_INSTALLED_FIXED:
        return "the source has no version number";
    case VERSIONED_SOURCE_TEXT_NEWER:
        return "the source's version text is newer";
    case VERSIONED_NO_VERSIONS:
        return "neither file has a version";
    case VERSIONED_INSTALLED_NEWER:
        return "the installed version is newer";
    case VERSIONED_SAME_VERSION_AND_SIZE:
        return "the same version and size";
    case VERSIONED_SOURCE_TEXT_NOT_NEWER:
        return "the installed version text is not older";
    case VERSIONED_ONLY_INSTALLED_TEXT:
        return "only the installed file has a version text";
    case VERSIONED_WAITING_DELETION:
        return "a deletion of the installed file waits for the next start";
    case VERSIONED_WAITING_OLDER:
        return "the file waiting for the next start is older or has no version";
    case VERSIONED_WAITING_NOT_OLDER:
        return "a file as new or newer waits for the next start";
    case VERSIONED_WAITING_MOVE:
        return "a move of the installed file away waits for the next start";
    }
    return "";
}
