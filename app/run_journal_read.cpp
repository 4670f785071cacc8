// The journal of a /ROLLBACK run read back by the run that takes it back: its steps and
// records, and the former bytes that its keep file holds.
#include "app/run_journal.h"

#include "app/run_journal_format.h"
#include "base/scoped_handle.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
