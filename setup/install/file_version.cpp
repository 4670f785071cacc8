#include "setup/install/file_version.h"

#include "setup/text/str_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The whole version resource of path, or an empty buffer when there is none. One byte
// more than asked for, as a terminator for texts that end at the resource's end.
std::vector<BYTE> ReadVersionResource(const CString& path) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &unused);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> buffer(static_cast<size_t>(size) + 1, 0);
    if (!GetFileVersionInfoA(path, 0, size, buffer.data())) {
        return {};
    }
    return buffer;
}

// The decimal reading of a field: blanks, a sign, digits up to the first non-digit;
// 0 without digits. long is 32 bits here, so a reading beyond the range stops at its
// ends instead of wrapping.
int FieldValue(const CString& text, int index) {
    return static_cast<int>(std::strtol(StrField(text, ".", index), nullptr, 10));
}

} // namespace

double GetFileVersionNumber(CString path) {
    std::vector<BYTE> resource = ReadVersionResource(path);
    if (resource.empty()) {
        return 0;
    }
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(resource.data(), "\\", &block, &length) || length == 0 || !block) {
        return 0;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    return static_cast<double>(fixed->dwFileVersionMS) * 4294967296.0 +
           static_cast<double>(fixed->dwFileVersionLS);
}

CString GetFileVersionString(CString path) {
    std::vector<BYTE> resource = ReadVersionResource(path);
    if (resource.empty()) {
        return CString();
    }
    void* table = nullptr;
    UINT length = 0;
    // Each entry is a language word followed by a code-page word; only the first counts.
    if (!VerQueryValueA(resource.data(), "\\VarFileInfo\\Translation", &table, &length) ||
        length < 2 * sizeof(WORD) || !table) {
        return CString();
    }
    const WORD* translation = static_cast<const WORD*>(table);
    char name[64];
    std::snprintf(name, sizeof name, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0],
                  translation[1]);
    void* text = nullptr;
    length = 0;
    if (!VerQueryValueA(resource.data(), name, &text, &length) || length == 0 || !text) {
        return CString();
    }
    // length counts characters including the terminator when there is one; the text
    // ends at its first zero and never beyond what the query reported.
    const char* chars = static_cast<const char*>(text);
    int count = 0;
    while (count < static_cast<int>(length) && chars[count] != '\0') {
        ++count;
    }
    return CString(chars, count);
}

int CompareVersions(CString first, CString second) {
    if (first.IsEmpty()) {
        return second.IsEmpty() ? 0 : -1;
    }
    if (second.IsEmpty()) {
        return 1;
    }
    for (int index = 1; index <= 4; ++index) {
        const int a = FieldValue(first, index);
        const int b = FieldValue(second, index);
        if (a != b) {
            return a > b ? 1 : -1;
        }
    }
    return 0;
}
