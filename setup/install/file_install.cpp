#include "setup/install/file_install.h"

#include "framework/file.h"
#include "setup/install/file_version.h"
#include "setup/install/pending_operations.h"
#include "setup/install/reboot_replace.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "base/bound_function.h"
#include "base/scoped_handle.h"
#include "setup/text/message_pump.h"

#include <cstdio>
#include <vector>

namespace {

constexpr size_t kAppendBlock = 65536;

bool SameSize(const CString& first, const CString& second) {
    DWORD a = 0;
    DWORD b = 0;
    QueryFileSize(first, &a);
    QueryFileSize(second, &b);
    return a == b;
}

// Whether the source may overwrite the destination by their last-write times.
bool CopyByDate(const CString& source, const CString& destination) {
    time_t ts = 0;
    time_t td = 0;
    const int haveSource = QueryFileModifiedTime(source, &ts);
    const int haveDestination = QueryFileModifiedTime(destination, &td);
    if (!haveSource && !haveDestination) {
        return true;
    }
    if (ts < td) {
        return false;
    }
    return !(ts == td && SameSize(source, destination));
}

// What every mode does first. The directory is created only when it is missing: an
// existing one has every ancestor, so creating it again would change nothing.
void PrepareDirectory(const CString& destination) {
    const CString directory = GetDirectoryPart(destination);
    if (!DirectoryExists(directory)) {
        CreateDirectoryPath(directory);
    }
}

void PrepareDestination(const CString& destination) {
    PrepareDirectory(destination);
    // Read-only, hidden and system go even when nothing is copied.
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
}

using SetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID,
                                                   DWORD);

// PrepareDestination for a versioned install that reads the installed file next: one
// open of it resets its attributes and reads its version. A file that this open cannot
// reach (held open by another program, a system without the handle call) is reset and
// read by path, as PrepareDestination and the decision do.
InstalledFile PrepareAndReadDestination(const CString& destination) {
    PrepareDirectory(destination);
    InstalledFile installed;
    if (GetFileAttributesA(destination) == INVALID_FILE_ATTRIBUTES) {
        return installed; // nothing to reset or read: the file is not there
    }
    installed.exists = true;
    static const auto setInformation = LoadedModuleFunction<SetFileInformationByHandleFn>(
        "kernel32.dll", "SetFileInformationByHandle");
    if (setInformation) {
        const ScopedFileHandle file(CreateFileA(destination, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
        FILE_BASIC_INFO basic = {}; // times of 0 stay as they are
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (file.IsValid() && setInformation(file.Get(), FileBasicInfo, &basic, sizeof basic)) {
            installed.version = ReadFileVersion(destination, file.Get());
            return installed;
        }
    }
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
    installed.exists = GetFileAttributesA(destination) != INVALID_FILE_ATTRIBUTES;
    if (installed.exists) {
        installed.version = ReadFileVersion(destination);
    }
    return installed;
}

// The last replacement among scheduled: the copy that takes the destination's place.
CString TemporaryOf(const std::vector<PendingFileOperation>& scheduled) {
    for (auto it = scheduled.rbegin(); it != scheduled.rend(); ++it) {
        if (!it->newFile.IsEmpty()) {
            return it->newFile;
        }
    }
    return CString();
}

// Where an install keeps track of what waits: the run's view, when it has one.
struct WaitingTrack {
    WaitingView* view = nullptr;
    std::vector<PendingFileOperation> scheduled; // what this install scheduled
};

// Schedules the swap at the next start and notes it.
int Schedule(const CString& source, const CString& destination, int* restartFlag,
             WaitingTrack& track) {
    *restartFlag = 1;
    const int scheduled = ReplaceFileOnReboot(source, destination, &track.scheduled);
    if (scheduled && track.view) {
        track.view->Added(track.scheduled);
    }
    return scheduled;
}

// Copies source over destination; a destination in use is swapped at the next start of
// Windows instead, and the restart flag is raised whatever the swap's result.
int CopyOrSchedule(const CString& source, const CString& destination, int* restartFlag,
                   VersionedInstallDecision* decision, WaitingTrack& track) {
    if (CopyFileA(source, destination, FALSE)) {
        return 1;
    }
    decision->action = VERSIONED_COPY;
    SettleFailedCopy(decision, GetLastError());
    if (decision->action != VERSIONED_SCHEDULE) {
        SetLastError(decision->error);
        return 0;
    }
    return Schedule(source, destination, restartFlag, track);
}

int Fail(VersionedInstallDecision* decision, DWORD error) {
    decision->action = VERSIONED_FAIL;
    decision->error = error;
    decision->withdrawWaiting = false;
    SetLastError(error);
    return 0;
}

// The operations that wait on the destination go first, and the source takes their
// place; when it cannot, they are put back.
int InstallInPlaceOfWhatWaits(const CString& source, const CString& destination, int* restartFlag,
                              VersionedInstallDecision* decision, WaitingTrack& track) {
    if (GetFileAttributesA(source) == INVALID_FILE_ATTRIBUTES) {
        return Fail(decision, GetLastError()); // before anything waiting is touched
    }
    WithdrawnOperations withdrawn;
    if (!WithdrawWaitingOperationsOn(destination, withdrawn)) {
        decision->withdrawFailed = true;
        return Fail(decision, GetLastError());
    }
    if (track.view) {
        track.view->Withdrawn(destination);
    }
    if (CopyOrSchedule(source, destination, restartFlag, decision, track)) {
        // A copy left over harms nothing.
        if (track.view) {
            DeleteWithdrawnFiles(withdrawn, destination, *track.view);
        } else {
            DeleteWithdrawnFiles(withdrawn, destination);
        }
        return 1;
    }
    const DWORD error = GetLastError();
    if (RestoreWithdrawnOperations(withdrawn) && track.view) {
        track.view->Added(withdrawn.operations);
    }
    decision->withdrawWaiting = false;
    SetLastError(error);
    return 0;
}

// Carries out a decision made.
int CarryOut(const CString& source, const CString& destination, int* restartFlag,
             VersionedInstallDecision* decision, WaitingTrack& track) {
    switch (decision->action) {
    case VERSIONED_LEAVE:
        return 1;
    case VERSIONED_KEEP_WAITING:
        *restartFlag = 1; // complete only when the restart has put the waiting file there
        return 1;
    case VERSIONED_FAIL:
        SetLastError(decision->error);
        return 0;
    case VERSIONED_SCHEDULE: // behind a move of the destination away
        return Schedule(source, destination, restartFlag, track);
    case VERSIONED_COPY:
        break;
    }
    if (decision->withdrawWaiting) {
        return InstallInPlaceOfWhatWaits(source, destination, restartFlag, decision, track);
    }
    return CopyOrSchedule(source, destination, restartFlag, decision, track);
}

int InstallByVersion(const CString& source, const CString& destination, int* restartFlag,
                     VersionedInstallDecision* decision, WaitingTrack& track) {
    *decision = DecideVersionedInstall(source, destination);
    return CarryOut(source, destination, restartFlag, decision, track);
}

// The report of an install that answered installed, the last error as it left it.
void Report(VersionedInstallReport* report, const CString& destination, int installed,
            const WaitingTrack& track) {
    const DWORD error = GetLastError();
    const VersionedInstallDecision& decision = report->decision;
    report->failed = !installed;
    report->scheduleError = !installed && decision.action == VERSIONED_SCHEDULE ? error : 0;
    // A sharing violation of the copy may have come from a held source alone.
    report->destinationHeld = decision.destinationInUse && IsDestinationHeld(destination);
    report->upToDate = IsUpToDate(decision);
    if (installed && decision.action == VERSIONED_SCHEDULE) {
        report->temporary = TemporaryOf(track.scheduled);
    }
    SetLastError(error);
}

} // namespace

int InstallFileByVersion(CString source, CString destination, int* restartFlag,
                         VersionedInstallDecision* decision) {
    PrepareDestination(destination);
    WaitingTrack track;
    return InstallByVersion(source, destination, restartFlag, decision, track);
}

int InstallFileByVersionReported(CString source, CString destination, int* restartFlag,
                                 VersionedInstallReport* report) {
    *report = VersionedInstallReport();
    PrepareDestination(destination);
    WaitingTrack track;
    const int installed =
        InstallByVersion(source, destination, restartFlag, &report->decision, track);
    Report(report, destination, installed, track);
    return installed;
}

int InstallFileByVersionReported(CString source, CString destination, int* restartFlag,
                                 VersionedInstallReport* report, WaitingView& view) {
    *report = VersionedInstallReport();
    const InstalledFile installed = PrepareAndReadDestination(destination);
    WaitingTrack track;
    track.view = &view;
    report->decision = DecideVersionedInstall(source, destination, installed, view);
    const int done = CarryOut(source, destination, restartFlag, &report->decision, track);
    Report(report, destination, done, track);
    return done;
}

int InstallFile(CString source, CString destination, int mode, int* restartFlag) {
    PrepareDestination(destination);
    bool copy = true;
    int result = 1;
    switch (mode) {
    case INSTALL_IF_ABSENT:
        copy = !FileExists(destination);
        break;
    case INSTALL_APPEND:
        copy = false;
        result = AppendFile(source, destination);
        break;
    case INSTALL_BY_VERSION: {
        VersionedInstallDecision decision;
        WaitingTrack track;
        return InstallByVersion(source, destination, restartFlag, &decision, track);
    }
    case INSTALL_BY_DATE:
        copy = CopyByDate(source, destination);
        break;
    default: // INSTALL_ALWAYS and every unknown mode
        break;
    }
    if (copy) {
        VersionedInstallDecision unused;
        WaitingTrack track;
        result = CopyOrSchedule(source, destination, restartFlag, &unused, track);
    }
    return result;
}

namespace {

// The status of a file opened for reading without denying others anything.
bool ReadFileStatus(const CString& path, CFileStatus& status) {
    CFile file;
    return file.Open(path, CFile::modeRead | CFile::shareDenyNone, nullptr) &&
           file.GetStatus(status);
}

} // namespace

int QueryFileSize(CString path, DWORD* size) {
    *size = 0;
    CFileStatus status;
    if (!ReadFileStatus(path, status)) {
        return 0;
    }
    *size = static_cast<DWORD>(status.m_size); // the 32-bit size the modes compare
    return 1;
}

int QueryFileModifiedTime(CString path, time_t* time) {
    *time = 0;
    CFileStatus status;
    if (!ReadFileStatus(path, status)) {
        return 0;
    }
    *time = status.m_mtime.GetTime();
    return 1;
}

int AppendFile(CString source, CString destination) {
    ScopedStdioFile in(std::fopen(source, "rb"));
    CreateDirectoryPath(GetDirectoryPart(destination));
    ScopedStdioFile out(std::fopen(destination, "ab"));
    if (!in.IsValid() || !out.IsValid()) {
        return 0;
    }
    std::vector<char> buffer(kAppendBlock);
    bool whole = true;
    while (!std::feof(in.Get())) {
        PumpMessages();
        const size_t read = std::fread(buffer.data(), 1, buffer.size(), in.Get());
        if (read > 0 && std::fwrite(buffer.data(), 1, read, out.Get()) != read) {
            whole = false; // a full disk, say: what follows would fail as well
            break;
        }
        if (read == 0 && std::ferror(in.Get())) {
            whole = false; // a read error never reaches the end of the file
            break;
        }
    }
    // Closing flushes what is still buffered; that can fail too.
    if (!out.Close()) {
        whole = false;
    }
    return whole ? 1 : 0;
}
