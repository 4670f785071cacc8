// The take-back of each kind of change on files that a /ROLLBACK run made: a file
// installed deleted, a file replaced put back from its copy or its kept bytes, what the
// install scheduled on a file withdrawn, and what it withdrew put back where it stood.
#include "app/take_back.h"

#include "app/configuration_run.h"
#include "app/run_journal.h"
#include "base/scoped_handle.h"
#include "setup/install/file_delete.h"
#include "setup/install/pending_operations.h"
#include "setup/install/reboot_replace.h"
#include "setup/install/unique_name.h"
#include "setup/install/wininit.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <string>
#include <vector>

CString FreeNameBeside(const CString& path) {
    CString suffix;
    suffix.Format(".%lx~", GetCurrentProcessId());
    const CString name = path + suffix;
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        return name;
    }
    return MakeUniqueName(GetDirectoryPart(path));
}

void DiscardCopy(const CString& copy) {
    if (!copy.IsEmpty()) {
        SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copy);
    }
}

DWORD SizeOf(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

namespace {

// The store's entries of operations, as the library writes them, for putting back.
std::wstring NtName(const CString& path) {
    const std::string text = path.Str();
    const std::string nt =
        text.compare(0, 2, "\\\\") == 0 ? "\\??\\UNC\\" + text.substr(2) : "\\??\\" + text;
    const int length = MultiByteToWideChar(CP_ACP, 0, nt.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, nt.c_str(), -1, &wide[0], length);
        wide.resize(static_cast<size_t>(length) - 1);
    }
    return wide;
}

WithdrawnOperations AsWithdrawn(const std::vector<PendingFileOperation>& operations,
                                const std::vector<DWORD>& positions) {
    WithdrawnOperations withdrawn;
    withdrawn.operations = operations;
    withdrawn.positions = positions.size() == operations.size() ? positions : std::vector<DWORD>();
    const bool wininit = StartUsesWininit() != 0;
    for (const PendingFileOperation& operation : operations) {
        if (wininit) {
            withdrawn.entries.push_back({operation.path, operation.newFile});
        } else if (operation.newFile.IsEmpty()) {
            withdrawn.moves.push_back({NtName(operation.path), std::wstring()});
        } else {
            withdrawn.moves.push_back({NtName(operation.newFile), L"!" + NtName(operation.path)});
        }
    }
    return withdrawn;
}

bool SameOperation(const PendingFileOperation& first, const PendingFileOperation& second) {
    return StrEqual(first.path, second.path, kIgnoreCase) &&
           StrEqual(first.newFile, second.newFile, kIgnoreCase);
}

bool Among(const PendingFileOperation& operation,
           const std::vector<PendingFileOperation>& operations) {
    for (const PendingFileOperation& other : operations) {
        if (SameOperation(operation, other)) {
            return true;
        }
    }
    return false;
}

} // namespace

TakenBack DeleteInstalled(const CString& path) {
    if (!FileExists(path)) {
        return Nothing();
    }
    int scheduled = 0;
    int inUse = 0;
    if (!DeleteFileNowOrAtNextStart(path, false, &scheduled, &inUse)) {
        return Failure(GetLastError());
    }
    TakenBack taken = Outcome(scheduled ? "scheduled" : "deleted");
    if (inUse) {
        taken.detail.Add("in-use", "yes");
    }
    return taken;
}

namespace {

// Writes bytes to target as a whole new file with record's times, then its attributes.
bool WriteKeptFile(const UndoRecord& record, const std::string& bytes, const CString& target,
                   DWORD attributes) {
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL); // a read-only one is rewritten too
    {
        const ScopedFileHandle file(CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file.IsValid() ||
            (!bytes.empty() && (!WriteFile(file.Get(), bytes.data(),
                                           static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                                written != bytes.size())) ||
            !SetFileTime(file.Get(), &record.created, &record.accessed, &record.written)) {
            return false;
        }
    }
    return attributes == INVALID_FILE_ATTRIBUTES || SetFileAttributesA(target, attributes);
}

// Whether path holds bytes now.
bool Holds(const CString& path, const std::string& bytes) {
    const ScopedFileHandle file(CreateFileA(path, GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid() || GetFileSize(file.Get(), nullptr) != bytes.size()) {
        return false;
    }
    std::string now(bytes.size(), '\0');
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.Get(), &now[0], static_cast<DWORD>(now.size()), &read, nullptr) &&
            read == now.size() && now == bytes);
}

// The former file's bytes, kept before the phase, go back in its place with its times and
// the attributes it had before the install reset them; a held file gets them at the next
// start. A step not known to be made may not have got so far: a file that still holds
// its former bytes only gets its attributes back (the install resets them even where it
// leaves the file).
TakenBack RestoreKept(const UndoRecord& record, bool made) {
    std::string bytes;
    if (!ReadKeptBytes(record, bytes)) {
        return Failure("the former file's bytes cannot be read back: " +
                       ErrorDetail(GetLastError()));
    }
    if (!made && Holds(record.path, bytes)) {
        if (record.attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesA(record.path, record.attributes);
        }
        return Nothing();
    }
    if (WriteKeptFile(record, bytes, record.path, record.attributes)) {
        return Outcome("restored");
    }
    const DWORD error = GetLastError();
    if (!IsInUseError(error)) {
        return Failure(error);
    }
    // The start moves a file of its own into place: one beside it, made from the bytes.
    const CString copy = FreeNameBeside(record.path);
    if (copy.IsEmpty() || !WriteKeptFile(record, bytes, copy, record.attributes)) {
        const DWORD copyError = GetLastError();
        DiscardCopy(copy);
        return Failure(copyError);
    }
    const bool scheduled = ReplaceFileOnReboot(copy, record.path) != 0;
    const DWORD scheduleError = GetLastError();
    DiscardCopy(copy); // the start brings a copy of its own
    if (!scheduled) {
        return Failure(scheduleError);
    }
    TakenBack taken = Outcome("scheduled");
    taken.detail.Add("in-use", "yes");
    return taken;
}

} // namespace

TakenBack RestoreReplaced(const UndoRecord& record, bool made) {
    if (record.kept) {
        return RestoreKept(record, made);
    }
    if (record.copy.IsEmpty() || !FileExists(record.copy)) {
        if (!made && record.attributes != INVALID_FILE_ATTRIBUTES && !record.path.IsEmpty() &&
            GetFileAttributesA(record.path) != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesA(record.path, record.attributes); // not kept: only reset
        }
        return made ? Failure("the former file was not kept aside") : Nothing();
    }
    if (!made && SizeOf(record.copy) != record.count) {
        DiscardCopy(record.copy); // cut short: the file itself was not touched yet
        return Nothing();
    }
    SetFileAttributesA(record.path, FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExA(record.copy, record.path, MOVEFILE_REPLACE_EXISTING)) {
        return Outcome("restored");
    }
    const DWORD error = GetLastError();
    if (!IsInUseError(error)) {
        return Failure(error);
    }
    if (!ReplaceFileOnReboot(record.copy, record.path)) {
        return Failure(GetLastError());
    }
    DiscardCopy(record.copy); // the start brings a copy of its own
    TakenBack taken = Outcome("scheduled");
    taken.detail.Add("in-use", "yes");
    return taken;
}

TakenBack WithdrawScheduled(const UndoRecord& record, bool made) {
    if (record.attributes != INVALID_FILE_ATTRIBUTES && FileExists(record.path)) {
        SetFileAttributesA(record.path, record.attributes);
    }
    std::vector<PendingFileOperation> now;
    if (!ReadWaitingOperationsOn(record.path, now)) {
        return Failure(GetLastError());
    }
    bool added = false;
    for (const PendingFileOperation& operation : now) {
        added = added || !Among(operation, record.operations);
    }
    if (!added) {
        return made ? Outcome("withdrawn") : Nothing();
    }
    WithdrawnOperations withdrawn;
    if (!WithdrawWaitingOperationsOn(record.path, withdrawn)) {
        return Failure(GetLastError());
    }
    WithdrawnOperations before;
    WithdrawnOperations addedOnes;
    for (size_t i = 0; i < withdrawn.operations.size(); ++i) {
        const bool stays = Among(withdrawn.operations[i], record.operations);
        WithdrawnOperations& part = stays ? before : addedOnes;
        part.operations.push_back(withdrawn.operations[i]);
        if (i < withdrawn.moves.size()) {
            part.moves.push_back(withdrawn.moves[i]);
        }
        if (i < withdrawn.entries.size()) {
            part.entries.push_back(withdrawn.entries[i]);
        }
        if (i < withdrawn.positions.size()) {
            part.positions.push_back(withdrawn.positions[i]);
        }
    }
    if (!before.operations.empty() && !RestoreWithdrawnOperations(before)) {
        return Failure(GetLastError());
    }
    DeleteWithdrawnFiles(addedOnes, record.path); // a copy left over harms nothing
    if (!record.temporary.IsEmpty() && FileExists(record.temporary)) {
        DiscardCopy(record.temporary);
    }
    return Outcome("withdrawn");
}

TakenBack RestoreWithdrawn(const UndoRecord& record) {
    std::vector<PendingFileOperation> now;
    if (!ReadWaitingOperationsOn(record.path, now)) {
        return Failure(GetLastError());
    }
    std::vector<PendingFileOperation> missing;
    std::vector<DWORD> positions;
    for (size_t i = 0; i < record.operations.size(); ++i) {
        const PendingFileOperation& operation = record.operations[i];
        if (Among(operation, now)) {
            continue;
        }
        const CString copy = i < record.copies.size() ? record.copies[i] : CString();
        if (!copy.IsEmpty() && FileExists(copy) && !FileExists(operation.newFile) &&
            !MoveFileExA(copy, operation.newFile, 0)) {
            return Failure(GetLastError());
        }
        missing.push_back(operation);
        if (i < record.positions.size()) {
            positions.push_back(record.positions[i]);
        }
    }
    if (missing.empty()) {
        return Nothing();
    }
    if (!RestoreWithdrawnOperations(AsWithdrawn(missing, positions))) {
        return Failure(GetLastError());
    }
    return Outcome("restored");
}
