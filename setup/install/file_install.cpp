#include "setup/install/file_install.h"

#include "framework/file.h"
#include "setup/install/file_version.h"
#include "setup/install/pending_operations.h"
#include "setup/install/reboot_replace.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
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
void PrepareDestination(const CString& destination) {
    const CString directory = GetDirectoryPart(destination);
    if (!DirectoryExists(directory)) {
        CreateDirectoryPath(directory);
    }
    // Read-only, hidden and system go even when nothing is copied.
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
}

// Copies source over destination; a destination in use is swapped at the next start of
// Windows instead, and the restart flag is raised whatever the swap's result.
int CopyOrSchedule(const CString& source, const CString& destination, int* restartFlag,
                   VersionedInstallDecision* decision) {
    if (CopyFileA(source, destination, FALSE)) {
        return 1;
    }
    decision->action = VERSIONED_COPY;
    SettleFailedCopy(decision, GetLastError());
    if (decision->action != VERSIONED_SCHEDULE) {
        SetLastError(decision->error);
        return 0;
    }
    *restartFlag = 1;
    return ReplaceFileOnReboot(source, destination);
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
                              VersionedInstallDecision* decision) {
    if (GetFileAttributesA(source) == INVALID_FILE_ATTRIBUTES) {
        return Fail(decision, GetLastError()); // before anything waiting is touched
    }
    WithdrawnOperations withdrawn;
    if (!WithdrawWaitingOperationsOn(destination, withdrawn)) {
        decision->withdrawFailed = true;
        return Fail(decision, GetLastError());
    }
    if (CopyOrSchedule(source, destination, restartFlag, decision)) {
        DeleteWithdrawnFiles(withdrawn, destination); // a copy left over harms nothing
        return 1;
    }
    const DWORD error = GetLastError();
    RestoreWithdrawnOperations(withdrawn);
    decision->withdrawWaiting = false;
    SetLastError(error);
    return 0;
}

int InstallByVersion(const CString& source, const CString& destination, int* restartFlag,
                     VersionedInstallDecision* decision) {
    *decision = DecideVersionedInstall(source, destination);
    switch (decision->action) {
    case VERSIONED_LEAVE:
        return 1;
    case VERSIONED_KEEP_WAITING:
        *restartFlag = 1; // complete only when the restart has put the waiting file there
        return 1;
    case VERSIONED_FAIL:
        SetLastError(decision->error);
        return 0;
    case VERSIONED_COPY:
    case VERSIONED_SCHEDULE:
        break;
    }
    if (decision->withdrawWaiting) {
        return InstallInPlaceOfWhatWaits(source, destination, restartFlag, decision);
    }
    return CopyOrSchedule(source, destination, restartFlag, decision);
}

} // namespace

int InstallFileByVersion(CString source, CString destination, int* restartFlag,
                         VersionedInstallDecision* decision) {
    PrepareDestination(destination);
    return InstallByVersion(source, destination, restartFlag, decision);
}

int InstallFileByVersionReported(CString source, CString destination, int* restartFlag,
                                 VersionedInstallReport* report) {
    *report = VersionedInstallReport();
    VersionedInstallDecision& decision = report->decision;
    const int installed = InstallFileByVersion(source, destination, restartFlag, &decision);
    const DWORD error = GetLastError();
    report->failed = !installed;
    report->scheduleError = !installed && decision.action == VERSIONED_SCHEDULE ? error : 0;
    // A sharing violation of the copy may have come from a held source alone.
    report->destinationHeld = decision.destinationInUse && IsDestinationHeld(destination);
    report->upToDate = IsUpToDate(decision);
    std::vector<PendingFileOperation> now;
    if (installed && decision.action == VERSIONED_SCHEDULE &&
        ReadWaitingOperationsOn(destination, now)) {
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
            if (!it->newFile.IsEmpty()) {
                report->temporary = it->newFile; // the last replacement is the one that stays
                break;
            }
        }
    }
    SetLastError(error);
    return installed;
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
        return InstallByVersion(source, destination, restartFlag, &decision);
    }
    case INSTALL_BY_DATE:
        copy = CopyByDate(source, destination);
        break;
    default: // INSTALL_ALWAYS and every unknown mode
        break;
    }
    if (copy) {
        VersionedInstallDecision unused;
        result = CopyOrSchedule(source, destination, restartFlag, &unused);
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
