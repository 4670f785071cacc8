// The journal of a /ROLLBACK run on the disk: its place, its lines and its keep file
// written and flushed (run_journal_read.cpp reads them back). The format is described in
// run_journal.h.
#include "app/run_journal.h"

#include "app/run_journal_format.h"
#include "app/run_log.h"
#include "base/bound_function.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include <shlobj.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kKeepBlock = 1u << 20; // the most of a kept file read at once

std::string Field(const std::string& bytes) {
    return EncodeLogText(bytes.data(), bytes.size());
}

std::string Field(const CString& text) {
    return Field(text.Str());
}

std::string Number(DWORD value) {
    return std::to_string(static_cast<unsigned long>(value));
}

std::string Number64(ULONGLONG value) {
    return std::to_string(static_cast<unsigned long long>(value));
}

std::string RecordFields(const UndoRecord& record) {
    const char* kind = "";
    for (const auto& name : kKindNames) {
        kind = name.kind == record.kind ? name.name : kind;
    }
    std::string line = kind;
    for (const CString* text : {&record.path, &record.temporary, &record.version}) {
        line += "\t" + Field(*text);
    }
    line += std::string("\t") + (record.counted ? "1" : "0") + "\t" + Number(record.count);
    for (const CString* text : {&record.copy, &record.inf, &record.dataSourceDriver}) {
        line += "\t" + Field(*text);
    }
    line += std::string("\t") + (record.userScope ? "1" : "0") + "\t" + Number(record.attributes);
    line += "\t" + Field(std::string(record.driver.begin(), record.driver.end()));
    line += "\t" + Number(static_cast<DWORD>(record.operations.size()));
    for (const PendingFileOperation& operation : record.operations) {
        line += "\t" + Field(operation.path) + "\t" + Field(operation.newFile);
    }
    line += "\t" + Number(static_cast<DWORD>(record.copies.size()));
    for (const CString& copy : record.copies) {
        line += "\t" + Field(copy);
    }
    line += "\t" + Number(static_cast<DWORD>(record.positions.size()));
    for (const DWORD position : record.positions) {
        line += "\t" + Number(position);
    }
    line += std::string("\t") + (record.kept ? "1" : "0") + "\t" + Number64(record.keptAt);
    for (const FILETIME* time : {&record.created, &record.accessed, &record.written}) {
        line += "\t" + Number64(TimeValue(*time));
    }
    return line;
}

} // namespace

CString RunJournalFolder() {
    // Bound at run time: the Windows 95 family without a newer shell lacks it.
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    const ScopedModule shell(LoadLibraryA(JoinPath(QuerySystemDir(), "shell32.dll")));
    const auto getFolderPath = BoundFunction<GetFolderPathFn>(shell.Get(), "SHGetFolderPathA");
    char folder[MAX_PATH + 1] = {};
    if (getFolderPath &&
        SUCCEEDED(getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder)) && *folder) {
        return JoinPath(folder, "Tamrock");
    }
    return JoinPath(GetWindowsDir(), "Tamrock");
}

CString RunJournalPathOfSet(bool x64) {
    return JoinPath(RunJournalFolder(), x64 ? "rollback64.jnl" : "rollback32.jnl");
}

CString RunJournalPath() {
#ifdef _WIN64
    return RunJournalPathOfSet(true);
#else
    return RunJournalPathOfSet(false);
#endif
}

CString RunJournalKeepPath(const CString& journal) {
    const std::string text = journal.Str();
    const size_t dot = text.rfind('.');
    const bool extension = dot != std::string::npos && text.find('\\', dot) == std::string::npos;
    return CString(((extension ? text.substr(0, dot) : text) + ".kept").c_str());
}

const char* RunJournalLockName() {
#ifdef _WIN64
    return "Tamrock run journal 64";
#else
    return "Tamrock run journal 32";
#endif
}

bool RunJournal::Create(const CString& path) {
    m_path = path;
    CreateDirectoryPath(GetDirectoryPart(path)); // there already, or the create tells why not
    m_file.Reset(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid()) {
        return false;
    }
    m_steps = 0;
    m_step = 0;
    if (!WriteLine(std::string(kFirstField) + "\t2\t" + Number(GetCurrentProcessId()), true)) {
        const DWORD error = GetLastError();
        Remove();
        SetLastError(error);
        return false;
    }
    return true;
}

bool RunJournal::Keep(UndoRecord& record) {
    const ScopedFileHandle file(CreateFileA(
        record.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    FILETIME created = {}, accessed = {}, written = {};
    DWORD high = 0;
    const DWORD low = GetFileSize(file.Get(), &high);
    if (!GetFileTime(file.Get(), &created, &accessed, &written) ||
        (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)) {
        return false;
    }
    if (high != 0) {
        SetLastError(ERROR_FILE_TOO_LARGE); // a system file of 4 GB is not kept
        return false;
    }
    if (!m_keep.IsValid()) {
        m_keep.Reset(CreateFileA(RunJournalKeepPath(m_path), GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        m_keptSize = 0;
        if (!m_keep.IsValid()) {
            return false;
        }
    }
    // One read for a file of a usual size, into one buffer for all: the phase keeps a
    // thousand files, and a block of this size is mapped and unmapped at each allocation.
    m_buffer.resize(low < kKeepBlock ? low + 1 : kKeepBlock);
    DWORD total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &read,
                      nullptr)) {
            return false;
        }
        if (read == 0) {
            break;
        }
        DWORD put = 0;
        if (!WriteFile(m_keep.Get(), m_buffer.data(), read, &put, nullptr) || put != read) {
            return false; // what was written of it is never named
        }
        total += read;
    }
    m_keepDirty = true;
    record.kept = true;
    record.copy = RunJournalKeepPath(m_path);
    record.keptAt = m_keptSize;
    record.count = total;
    record.created = created;
    record.accessed = accessed;
    record.written = written;
    m_keptSize += total;
    return true;
}

std::vector<int> RunJournal::WritePlan(const std::vector<JournalPlan>& steps) {
    std::vector<int> numbers;
    std::string lines;
    for (const JournalPlan& step : steps) {
        const std::string number = Number(static_cast<DWORD>(m_steps + 1 + numbers.size()));
        lines += (lines.empty() ? "" : "\r\n") + std::string("step\t") + number + "\t" +
                 Field(std::string(step.kind)) + "\t" + Field(step.subject);
        for (const UndoRecord& change : step.changes) {
            lines += "\r\nchange\t" + number + "\t" + RecordFields(change);
        }
        numbers.push_back(m_steps + 1 + static_cast<int>(numbers.size()));
    }
    if (m_keepDirty && !FlushFileBuffers(m_keep.Get())) {
        return std::vector<int>(); // the phase's records would name bytes not on the disk
    }
    m_keepDirty = false;
    if (numbers.empty() || !WriteLine(lines, true)) {
        return std::vector<int>();
    }
    m_steps += static_cast<int>(numbers.size());
    return numbers;
}

void RunJournal::BeginStep(const char* kind, const CString& subject) {
    m_step = ++m_steps;
    m_recorded = false;
    m_pendingStep = std::string("step\t") + Number(static_cast<DWORD>(m_step)) + "\t" +
                    Field(std::string(kind)) + "\t" + Field(subject);
}

bool RunJournal::WriteChanges(const std::vector<UndoRecord>& changes) {
    std::string lines = m_pendingStep;
    m_pendingStep.clear();
    const std::string number = Number(static_cast<DWORD>(m_step));
    for (const UndoRecord& change : changes) {
        lines += (lines.empty() ? "" : "\r\n") + std::string("change\t") + number + "\t" +
                 RecordFields(change);
    }
    if (lines.empty()) {
        return true;
    }
    m_recorded = true;
    return WriteLine(lines, true);
}

void RunJournal::WriteDone(const std::vector<UndoRecord>& undo) {
    if (!m_pendingStep.empty()) {
        m_pendingStep.clear(); // a step that recorded no change has nothing to take back
        return;
    }
    if (m_step == 0) {
        return;
    }
    // One write for the step's lines: a phase of a thousand steps writes a thousand.
    const std::string number = Number(static_cast<DWORD>(m_step));
    std::string lines = "done\t" + number;
    for (const UndoRecord& record : undo) {
        lines += "\r\nundo\t" + number + "\t" + RecordFields(record);
    }
    WriteLine(lines, false);
    m_step = 0;
}

int RunJournal::Remove() {
    m_file.Close();
    m_keep.Close();
    m_pendingStep.clear();
    if (m_path.IsEmpty()) {
        return 1;
    }
    const CString keep = RunJournalKeepPath(m_path);
    const bool keepGone = DeleteFileA(keep) || GetLastError() == ERROR_FILE_NOT_FOUND;
    const DWORD keepError = GetLastError();
    if (!DeleteFileA(m_path) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    SetLastError(keepError);
    return keepGone ? 1 : 0;
}

bool RunJournal::WriteLine(const std::string& line, bool flush) {
    if (!m_file.IsValid()) {
        return false;
    }
    const std::string text = line + "\r\n";
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        return false;
    }
    return !flush || FlushFileBuffers(m_file.Get());
}
