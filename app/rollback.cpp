// The take-back of a /ROLLBACK run that failed, and of the journal of a run that did not
// end: the copies kept aside before an install, each kind of change taken back, the
// journal kept while the run makes its changes.
#include "app/rollback.h"

#include "app/configuration_run.h"
#include "app/dsn_list.h"
#include "app/odbc_installer.h"
#include "base/scoped_handle.h"
#include "setup/install/delayed_moves.h"
#include "setup/install/file_delete.h"
#include "setup/install/reboot_replace.h"
#include "setup/install/unique_name.h"
#include "setup/install/wininit.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/text/str_helpers.h"

#include <string>

namespace {

// A free name beside path for its copy: "<path>.<process id>~", or one of
// MakeUniqueName's when that is taken. Derived from the file's own name, so that a
// thousand copies made in one second need no search for a free number.
CString FreeNameBeside(const CString& path) {
    CString suffix;
    suffix.Format(".%lx~", GetCurrentProcessId());
    const CString name = path + suffix;
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        return name;
    }
    return MakeUniqueName(GetDirectoryPart(path));
}

// Deletes a copy kept aside (a read-only one too); a copy already gone is fine.
void DiscardCopy(const CString& copy) {
    if (!copy.IsEmpty()) {
        SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copy);
    }
}

// The size of a file, for telling a whole copy from one cut short; 0 for none.
DWORD SizeOf(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

// The record of path's copy aside under a free name (none when there is no free name),
// noted before the copy is made: a copy cut short by the end of the run shows by its
// size, and is deleted then instead of put back.
UndoRecord CopyRecord(const CString& path) {
    UndoRecord record = Undo(UndoRecord::kFileReplaced, path);
    record.copy = FreeNameBeside(path);
    record.count = SizeOf(path);
    return record;
}

// Makes the copy that record names; empty when it could not be made (nothing is left).
CString CopyAside(const UndoRecord& record) {
    if (record.copy.IsEmpty() || !CopyFileA(record.path, record.copy, TRUE)) {
        DiscardCopy(record.copy);
        return CString();
    }
    return record.copy;
}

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

// The driver's usage count as the ODBC installer keeps it (in this program's view);
// false when the driver has no key.
bool ReadDriverUsage(const CString& description, DWORD* count) {
    *count = 0;
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\" + description, 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof *count;
    if (RegQueryValueExA(key.Get(), "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(count),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        *count = 0;
    }
    return true;
}

// What taking back one change came to; none: nothing was there to take back (no line).
struct TakenBack {
    bool none = false;
    const char* outcome = "";
    LogDetail detail;
    bool failed = false;
};

TakenBack Nothing() {
    TakenBack taken;
    taken.none = true;
    return taken;
}

TakenBack Outcome(const char* outcome) {
    TakenBack taken;
    taken.outcome = outcome;
    return taken;
}

TakenBack Failure(const CString& error) {
    TakenBack taken;
    taken.outcome = "failed";
    taken.failed = true;
    taken.detail.Add("error", error);
    return taken;
}

TakenBack Failure(DWORD error) {
    return Failure(ErrorDetail(error));
}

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

// The copy kept aside goes back in the file's place: renamed, so that its bytes,
// attributes and times are the former file's; a held file gets it at the next start.
// Its kept bytes are restored instead where the keep file holds them.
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

// Takes off what waits on the file that this run (or the step begun) added: every
// operation but those that waited before it (record.operations), with the copies they
// would have moved into place; those that waited before stay where they stand. The
// install reset the file's attributes even where it only scheduled: they go back too.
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

// Puts back what an earlier run left waiting and the install took off, where it stood,
// with the files it brings; what waits again already stays as it is.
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

TakenBack LowerCount(const UndoRecord& record) {
    DWORD now = 0;
    if (!ReadSharedDllCount(record.path, &now)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Nothing() : Failure(GetLastError());
    }
    TakenBack taken = Outcome("lowered");
    if (!record.counted) {
        ScopedRegKey key;
        LONG error =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_SET_VALUE, key.Receive());
        if (error == ERROR_SUCCESS) {
            error = RegDeleteValueA(key.Get(), record.path);
        }
        if (error != ERROR_SUCCESS) {
            return Failure(static_cast<DWORD>(error));
        }
        taken.detail.Add("shared-count", "removed");
        return taken;
    }
    if (now <= record.count) {
        return Nothing(); // not raised, or taken since by an uninstall
    }
    DWORD left = 0;
    if (!ReleaseSharedDllCount(record.path, &left)) {
        return Failure(GetLastError());
    }
    taken.detail.Add("shared-count", CountText(left));
    return taken;
}

TakenBack RemoveDriver(const UndoRecord& record, bool made) {
    if (!made) {
        DWORD now = 0;
        if (!ReadDriverUsage(record.path, &now) || now <= (record.counted ? record.count : 0)) {
            return Nothing(); // the registration did not get so far
        }
    }
    DWORD usage = 0;
    if (!OdbcRemoveDriver(record.path, FALSE, &usage)) {
        return Failure("the ODBC installer did not remove it");
    }
    TakenBack taken = Outcome("removed");
    taken.detail.Add("usage-count", CountText(usage));
    return taken;
}

TakenBack RemoveDriverManager(bool made) {
    if (!made) {
        return Nothing();
    }
    DWORD usage = 0;
    if (!OdbcRemoveDriverManager(&usage)) {
        return Failure("the ODBC installer did not remove it");
    }
    TakenBack taken = Outcome("removed");
    taken.detail.Add("usage-count", CountText(usage));
    return taken;
}

TakenBack RemoveDataSource(const UndoRecord& record, bool made) {
    if (!made) {
        return Nothing();
    }
    const DsnScope scope = record.userScope ? DsnScope::kUser : DsnScope::kSystem;
    if (!OdbcConfigDataSource(nullptr, DsnRemoveRequest(scope), record.dataSourceDriver,
                              DsnRemovalAttributes(record.path).data())) {
        return Failure("the ODBC installer did not remove it");
    }
    return Outcome("removed");
}

const char* ChangeName(UndoRecord::Kind kind) {
    switch (kind) {
    case UndoRecord::kFileInstalled:
        return "installed";
    case UndoRecord::kFileReplaced:
        return "replaced";
    case UndoRecord::kReplacementScheduled:
        return "scheduled";
    case UndoRecord::kWaitingWithdrawn:
        return "waiting";
    case UndoRecord::kSharedCountRaised:
        return "shared-count";
    case UndoRecord::kDriverManagerRegistered:
    case UndoRecord::kDriverRegistered:
        return "registered";
    case UndoRecord::kDataSourceConfigured:
        return "configured";
    default:
        return "";
    }
}

CString SubjectOf(const UndoRecord& record) {
    return record.kind == UndoRecord::kDriverManagerRegistered ? CString(kManagerSubject)
                                                               : record.path;
}

TakenBack TakeBackOne(const UndoRecord& record, bool made) {
    switch (record.kind) {
    case UndoRecord::kFileInstalled:
        return DeleteInstalled(record.path);
    case UndoRecord::kFileReplaced:
        return RestoreReplaced(record, made);
    case UndoRecord::kReplacementScheduled:
        return WithdrawScheduled(record, made);
    case UndoRecord::kWaitingWithdrawn:
        return RestoreWithdrawn(record);
    case UndoRecord::kSharedCountRaised:
        return LowerCount(record);
    case UndoRecord::kDriverManagerRegistered:
        return RemoveDriverManager(made);
    case UndoRecord::kDriverRegistered:
        return RemoveDriver(record, made);
    case UndoRecord::kDataSourceConfigured:
        return RemoveDataSource(record, made);
    default:
        return Nothing(); // an uninstall's changes: /ROLLBACK does not act on them
    }
}

struct Item {
    UndoRecord record;
    bool made; // known to be made; false: only begun
};

// Takes items back, last first, one line each; true when none failed. plan: a dry run's
// forecast, every line "planned" and nothing done.
bool TakeBackItems(const std::vector<Item>& items, RunLog& log, const LogDetail& mark, bool plan) {
    bool complete = true;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        LogDetail detail(mark);
        detail.Add("change", ChangeName(it->record.kind));
        if (plan) {
            log.Write("rollback", SubjectOf(it->record), "planned", detail);
            continue;
        }
        const TakenBack taken = TakeBackOne(it->record, it->made);
        if (taken.none) {
            continue;
        }
        complete = complete && !taken.failed;
        log.Write("rollback", SubjectOf(it->record), taken.outcome, detail.Append(taken.detail));
    }
    return complete;
}

// The copies kept aside beside files; the keep file goes with its journal.
void DiscardCopies(const std::vector<UndoRecord>& records) {
    for (const UndoRecord& record : records) {
        if (!record.kept) {
            DiscardCopy(record.copy);
        }
        for (const CString& copy : record.copies) {
            DiscardCopy(copy);
        }
    }
}

// The items of a journal read back: the records of each step as made, or for a step
// that did not end what it may have changed.
std::vector<Item> ItemsOf(const std::vector<JournalStep>& steps) {
    std::vector<Item> items;
    for (const JournalStep& step : steps) {
        for (const UndoRecord& record : step.done ? step.undo : step.changes) {
            items.push_back({record, step.done});
        }
    }
    return items;
}

bool HasItem(const LogDetail& detail, const char* item) {
    return detail.Text().find(item) != std::string::npos;
}

} // namespace

KeptAside PlanKeepAside(const CString& destination, bool sharedCounts, const WaitingView& view) {
    // Every change, in the order the copies and the install make them.
    KeptAside kept;
    const std::vector<PendingFileOperation>& all = view.Operations();
    StoredPathForms forms(destination);
    for (size_t i = 0; i < all.size(); ++i) {
        if (forms.Names(all[i].path)) {
            kept.waiting.push_back(all[i]);
            kept.positions.push_back(static_cast<DWORD>(i));
        }
    }
    for (const PendingFileOperation& operation : kept.waiting) {
        kept.copies.push_back(operation.newFile.IsEmpty() || !FileExists(operation.newFile)
                                  ? Undo(UndoRecord::kFileReplaced, CString())
                                  : CopyRecord(operation.newFile));
        kept.changes.push_back(kept.copies.back());
    }
    if (!kept.waiting.empty()) {
        UndoRecord withdrawn = Undo(UndoRecord::kWaitingWithdrawn, destination);
        withdrawn.operations = kept.waiting;
        withdrawn.positions = kept.positions;
        for (const UndoRecord& copy : kept.copies) {
            withdrawn.copies.push_back(copy.copy);
        }
        kept.changes.push_back(withdrawn);
    }
    kept.attributes = GetFileAttributesA(destination);
    if (kept.attributes != INVALID_FILE_ATTRIBUTES) {
        // Its bytes are kept by the journal (RunRollback::Plan) before the phase.
        UndoRecord replaced = Undo(UndoRecord::kFileReplaced, destination);
        replaced.attributes = kept.attributes;
        kept.changes.push_back(replaced);
    } else {
        kept.changes.push_back(Undo(UndoRecord::kFileInstalled, destination));
    }
    UndoRecord scheduled = Undo(UndoRecord::kReplacementScheduled, destination);
    scheduled.operations = kept.waiting;
    scheduled.attributes = kept.attributes;
    kept.changes.push_back(scheduled);
    if (sharedCounts) {
        UndoRecord raised = Undo(UndoRecord::kSharedCountRaised, destination);
        raised.counted = ReadSharedDllCount(destination, &raised.count) != 0;
        kept.changes.push_back(raised);
    }
    return kept;
}

void MakeWaitingCopies(KeptAside& kept) {
    kept.madeCopies.clear();
    for (const UndoRecord& copy : kept.copies) {
        kept.madeCopies.push_back(copy.path.IsEmpty() ? CString() : CopyAside(copy));
    }
}

void DiscardKeptAside(const KeptAside& kept, bool withdrawn) {
    if (!withdrawn) {
        for (const CString& copy : kept.madeCopies) {
            DiscardCopy(copy);
        }
    }
}

void LogRollbackIgnored(RunLog& log, bool administrative) {
    log.Write("option", "/ROLLBACK", "ignored",
              LogDetail().Add("reason", administrative
                                            ? "an administrative install only copies files: "
                                              "nothing of it is taken back"
                                            : "an uninstall is not taken back"));
}

bool RunRollback::Begin(bool takesPart) {
    const CString path = RunJournalPath();
    m_lock.reset(new NamedLock(RunJournalLockName(), kNamedLockWaitMs));
    if (!m_lock->IsHeld()) {
        const DWORD error = GetLastError();
        m_log.Write("rollback", path, "failed",
                    LogDetail().Add("error", error == ERROR_TIMEOUT
                                                 ? CString("another run of tamrock is under way")
                                                 : ErrorDetail(error)));
        return false;
    }
    if (FileExists(path)) {
        const LogDetail mark = LogDetail().Add("journal", path);
        std::vector<JournalStep> steps;
        if (!ReadRunJournal(path, steps)) {
            m_log.Write("rollback", path, "failed",
                        LogDetail().Add("error", ErrorDetail(GetLastError())));
            return false;
        }
        if (!TakeBackItems(ItemsOf(steps), m_log, mark, m_options.whatIf)) {
            return false;
        }
        if (!m_options.whatIf) {
            std::vector<UndoRecord> records;
            for (const Item& item : ItemsOf(steps)) {
                records.push_back(item.record);
            }
            DiscardCopies(records);
            DiscardCopy(RunJournalKeepPath(path)); // written, perhaps, before its phase's lines
            if (!DeleteFileA(path)) {
                m_log.Write("rollback", path, "failed",
                            LogDetail().Add("error", ErrorDetail(GetLastError())));
                return false;
            }
        }
    }
    m_active = takesPart && m_options.rollback;
    if (!m_active) {
        m_lock.reset(); // this run writes no journal
        return true;
    }
    m_steps.StopAtFirstFailure();
    m_steps.Watch(this);
    if (!m_options.whatIf && !m_journal.Create(path)) {
        // The run goes on: a failure is still taken back, only a killed run is not.
        m_log.Write("rollback", path, "failed",
                    LogDetail().Add("error", "the journal could not be written: " +
                                                 ErrorDetail(GetLastError())));
    }
    return true;
}

LogDetail RunRollback::Finish(const RunOutcome& outcome) {
    LogDetail items;
    if (!m_active) {
        return items;
    }
    m_steps.Watch(nullptr);
    if (m_options.whatIf) {
        std::vector<Item> planned;
        for (const UndoRecord& record : m_planned) {
            planned.push_back({record, true});
        }
        TakeBackItems(planned, m_log, LogDetail(), true);
        return items;
    }
    if (outcome.failed) {
        std::vector<Item> made;
        for (const UndoRecord& record : m_steps.Journal()) {
            made.push_back({record, true});
        }
        const bool complete = TakeBackItems(made, m_log, LogDetail(), false);
        items.Add("rolled-back", complete ? "yes" : "partly");
    }
    DiscardCopies(m_steps.Journal());
    if (m_journal.IsOpen() && !m_journal.Remove()) {
        m_log.Write("rollback", m_journal.Path(), "failed",
                    LogDetail().Add("error", ErrorDetail(GetLastError())));
    }
    m_lock.reset();
    return items;
}

void RunRollback::Plan(const std::vector<const Decision*>& decisions,
                       std::vector<std::vector<UndoRecord>>& changes) {
    if (!m_journal.IsOpen()) {
        return;
    }
    std::vector<JournalPlan> steps;
    for (size_t i = 0; i < decisions.size() && i < changes.size(); ++i) {
        for (UndoRecord& change : changes[i]) {
            // A file that cannot be read (held open) stays not kept: a take-back of its
            // replacement then fails, logged.
            if (change.kind == UndoRecord::kFileReplaced && change.copy.IsEmpty() &&
                !change.path.IsEmpty()) {
                m_journal.Keep(change);
            }
        }
        steps.push_back({decisions[i]->kind, decisions[i]->subject, changes[i]});
    }
    const std::vector<int> numbers = m_journal.WritePlan(steps);
    for (size_t i = 0; i < numbers.size(); ++i) {
        m_plannedSteps.push_back({decisions[i], numbers[i]});
    }
}

void RunRollback::BeforeApply(const Decision& decision) {
    for (auto it = m_plannedSteps.begin(); it != m_plannedSteps.end(); ++it) {
        if (it->first == &decision) {
            m_journal.Resume(it->second); // its changes are in the journal already
            m_plannedSteps.erase(m_plannedSteps.begin(), it + 1);
            return;
        }
    }
    m_journal.BeginStep(decision.kind, decision.subject);
    if (decision.operation == Decision::kInstallDriverManager) {
        Note({Undo(UndoRecord::kDriverManagerRegistered, decision.subject)});
    } else if (decision.operation == Decision::kInstallDriver) {
        UndoRecord driver = Undo(UndoRecord::kDriverRegistered, decision.subject);
        driver.counted = ReadDriverUsage(decision.subject, &driver.count);
        driver.driver = decision.driver;
        driver.inf = decision.inf;
        Note({driver});
    }
}

void RunRollback::Note(const std::vector<UndoRecord>& changes) {
    if (m_journal.IsOpen()) {
        m_journal.WriteChanges(changes);
    }
}

void RunRollback::AfterCarry(const Decision& decision, const StepResult& result) {
    if (!m_options.whatIf) {
        if (m_journal.IsOpen() && decision.operation != Decision::kNone) {
            m_journal.WriteDone(result.undo);
        }
        return;
    }
    // A dry run names what the real run would take back, from what it forecasts.
    const CString outcome = result.outcome;
    if (decision.operation == Decision::kInstallByVersion && !result.effect.failed) {
        if (HasItem(result.detail, "pending-action=withdrawn")) {
            m_planned.push_back(Undo(UndoRecord::kWaitingWithdrawn, decision.destination));
        }
        if (outcome == "installed") {
            m_planned.push_back(Undo(FileExists(decision.destination) ? UndoRecord::kFileReplaced
                                                                      : UndoRecord::kFileInstalled,
                                     decision.destination));
        } else if (outcome == "scheduled") {
            m_planned.push_back(Undo(UndoRecord::kReplacementScheduled, decision.destination));
        }
        if (HasItem(result.detail, "shared-count=") &&
            !HasItem(result.detail, "shared-count=counted once already")) {
            m_planned.push_back(Undo(UndoRecord::kSharedCountRaised, decision.destination));
        }
    } else if (decision.operation == Decision::kInstallDriverManager) {
        m_planned.push_back(Undo(UndoRecord::kDriverManagerRegistered, decision.subject));
    } else if (decision.operation == Decision::kInstallDriver) {
        m_planned.push_back(Undo(UndoRecord::kDriverRegistered, decision.subject));
    }
}
