// The journal of a /ROLLBACK run on the disk: its place, its lines written and flushed,
// and read back by the run that takes it back. The format is described in run_journal.h.
#include "app/run_journal.h"

#include "app/run_log.h"
#include "base/bound_function.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kFirstField[] = "tamrock-journal";
constexpr DWORD kKeepBlock = 1u << 20; // the most of a kept file read at once

const struct {
    UndoRecord::Kind kind;
    const char* name;
} kKindNames[] = {
    {UndoRecord::kFileInstalled, "file-installed"},
    {UndoRecord::kFileReplaced, "file-replaced"},
    {UndoRecord::kReplacementScheduled, "replacement-scheduled"},
    {UndoRecord::kWaitingWithdrawn, "waiting-withdrawn"},
    {UndoRecord::kSharedCountRaised, "shared-count-raised"},
    {UndoRecord::kDriverManagerRegistered, "manager-registered"},
    {UndoRecord::kDriverRegistered, "driver-registered"},
    {UndoRecord::kDataSourceConfigured, "data-source-configured"},
};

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

ULONGLONG TimeValue(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME TimeOf(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Decode(const std::string& field) {
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 &&
            HexDigit(field[i + 2]) >= 0) {
            bytes += static_cast<char>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
            i += 2;
        } else {
            bytes += field[i];
        }
    }
    return bytes;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(Decode(line.substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// The record in fields from first on; false when they do not make one.
bool ParseRecord(const std::vector<std::string>& fields, size_t first, UndoRecord& record) {
    size_t at = first;
    const auto next = [&](std::string& value) {
        if (at >= fields.size()) {
            return false;
        }
        value = fields[at++];
        return true;
    };
    std::string kind, path, temporary, version, counted, count, copy, inf, dsnDriver, user,
        attributes, driver, operations;
    if (!next(kind) || !next(path) || !next(temporary) || !next(version) || !next(counted) ||
        !next(count) || !next(copy) || !next(inf) || !next(dsnDriver) || !next(user) ||
        !next(attributes) || !next(driver) || !next(operations)) {
        return false;
    }
    bool known = false;
    for (const auto& name : kKindNames) {
        if (kind == name.name) {
            record.kind = name.kind;
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    record.path = path.c_str();
    record.temporary = temporary.c_str();
    record.version = version.c_str();
    record.counted = counted == "1";
    record.count = static_cast<DWORD>(std::strtoul(count.c_str(), nullptr, 10));
    record.copy = copy.c_str();
    record.inf = inf.c_str();
    record.dataSourceDriver = dsnDriver.c_str();
    record.userScope = user == "1";
    record.attributes = static_cast<DWORD>(std::strtoul(attributes.c_str(), nullptr, 10));
    record.driver.assign(driver.begin(), driver.end());
    const unsigned long operationCount = std::strtoul(operations.c_str(), nullptr, 10);
    for (unsigned long i = 0; i < operationCount; ++i) {
        std::string operationPath, newFile;
        if (!next(operationPath) || !next(newFile)) {
            return false;
        }
        record.operations.push_back({operationPath.c_str(), newFile.c_str()});
    }
    std::string copies;
    if (!next(copies)) {
        return false;
    }
    const unsigned long copyCount = std::strtoul(copies.c_str(), nullptr, 10);
    for (unsigned long i = 0; i < copyCount; ++i) {
        std::string kept;
        if (!next(kept)) {
            return false;
        }
        record.copies.push_back(kept.c_str());
    }
    std::string positions;
    if (!next(positions)) {
        return false;
    }
    const unsigned long positionCount = std::strtoul(positions.c_str(), nullptr, 10);
    for (unsigned long i = 0; i < positionCount; ++i) {
        std::string position;
        if (!next(position)) {
            return false;
        }
        record.positions.push_back(static_cast<DWORD>(std::strtoul(position.c_str(), nullptr, 10)));
    }
    std::string kept, keptAt, created, accessed, written;
    if (!next(kept) || !next(keptAt) || !next(created) || !next(accessed) || !next(written)) {
        return false;
    }
    record.kept = kept == "1";
    record.keptAt = std::strtoull(keptAt.c_str(), nullptr, 10);
    record.created = TimeOf(std::strtoull(created.c_str(), nullptr, 10));
    record.accessed = TimeOf(std::strtoull(accessed.c_str(), nullptr, 10));
    record.written = TimeOf(std::strtoull(written.c_str(), nullptr, 10));
    return true;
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

bool ReadRunJournal(const CString& path, std::vector<JournalStep>& steps) {
    steps.clear();
    const ScopedFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
    if (!file.IsValid()) {
        return false;
    }
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    size_t start = 0;
    bool first = true;
    std::vector<int> numbers; // steps' numbers, in the order of steps
    const auto stepNumbered = [&](const std::string& field) -> JournalStep* {
        const int number = std::atoi(field.c_str());
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] == number) {
                return &steps[i];
            }
        }
        return nullptr; // a record outside a step names nothing to take back
    };
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            break; // cut short where the run ended
        }
        const std::vector<std::string> fields = SplitFields(text.substr(start, end - start));
        start = end + 2;
        if (first) {
            if (fields[0] != kFirstField || fields.size() < 2 || fields[1] != "2") {
                SetLastError(ERROR_INVALID_DATA);
                return false;
            }
            first = false;
            continue;
        }
        if (fields.size() < 2) {
            continue;
        }
        UndoRecord record;
        if (fields[0] == "step") {
            JournalStep step;
            step.kind = fields.size() > 2 ? fields[2].c_str() : "";
            step.subject = fields.size() > 3 ? fields[3].c_str() : "";
            steps.push_back(step);
            numbers.push_back(std::atoi(fields[1].c_str()));
            continue;
        }
        JournalStep* step = stepNumbered(fields[1]);
        if (!step) {
            continue;
        } else if (fields[0] == "done") {
            step->done = true;
        } else if (fields[0] == "change" && ParseRecord(fields, 2, record)) {
            step->changes.push_back(record);
        } else if (fields[0] == "undo" && ParseRecord(fields, 2, record)) {
            step->undo.push_back(record);
        }
    }
    if (first) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool ReadKeptBytes(const UndoRecord& record, std::string& bytes) {
    bytes.clear();
    const ScopedFileHandle file(CreateFileA(record.copy, GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(record.keptAt);
    if (!SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN)) {
        return false;
    }
    bytes.resize(record.count);
    DWORD read = 0;
    if (record.count > 0 && !ReadFile(file.Get(), &bytes[0], record.count, &read, nullptr)) {
        return false;
    }
    if (read != record.count) {
        bytes.clear();
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}
