#include "setup/install/file_version.h"

#include "setup/install/image_version_resource.h"
#include "setup/system/windows_version.h"
#include "setup/text/str_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Large enough for the version resources of nearly every file, with the room that the
// ANSI queries use beside the resource. Asking for the size first costs a second
// mapping of the file, as dear as the read itself.
constexpr DWORD kUsualResourceBuffer = 16384;

// Whether a resource read into capacity bytes came whole, with the room beside it that
// the size query would have given: twice the resource and four bytes for resources in
// Unicode, four times it for the older ones, so four times it covers both.
bool ReadWhole(const std::vector<BYTE>& buffer, DWORD capacity) {
    const WORD length = *reinterpret_cast<const WORD*>(buffer.data());
    return length > 0 && static_cast<DWORD>(length) * 4 + 4 <= capacity;
}

// The buffer that the size query and GetFileVersionInfoA would give for a resource of
// these bytes: room for twice them and four bytes, the signature that marks the room
// behind the resource (where VerQueryValueA puts its ANSI texts), one byte more.
std::vector<BYTE> AsSystemBuffer(const std::vector<BYTE>& resource) {
    const size_t size = resource.size() * 2 + 4;
    std::vector<BYTE> buffer(size + 1, 0);
    std::memcpy(buffer.data(), resource.data(), resource.size());
    const WORD length = *reinterpret_cast<const WORD*>(buffer.data());
    if (static_cast<size_t>(length) + 4 <= size) {
        std::memcpy(buffer.data() + length, "FE2X", 4);
    }
    return buffer;
}

// The whole version resource of path, or an empty buffer when there is none. One byte
// more than the read may fill, as a terminator for texts that end at the resource's end.
// On Windows NT the file itself is read where that gives the system's bytes for sure:
// the system maps the whole image to find them, at many times the cost. The Windows 95
// family's own reading is not assumed to match and is always asked.
std::vector<BYTE> ReadVersionResource(const CString& path, HANDLE file = INVALID_HANDLE_VALUE) {
    std::vector<BYTE> resource;
    if (GetPlatformId() == 2 &&
        (file != INVALID_HANDLE_VALUE ? ReadImageVersionResource(path, file, resource)
                                      : ReadImageVersionResource(path, resource))) {
        return AsSystemBuffer(resource);
    }
    std::vector<BYTE> buffer(static_cast<size_t>(kUsualResourceBuffer) + 1, 0);
    if (!GetFileVersionInfoA(path, 0, kUsualResourceBuffer, buffer.data())) {
        return {};
    }
    if (ReadWhole(buffer, kUsualResourceBuffer)) {
        return buffer;
    }
    // A resource larger than usual: read it again with the size that the system asks for.
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &unused);
    if (size == 0) {
        return {};
    }
    buffer.assign(static_cast<size_t>(size) + 1, 0);
    if (!GetFileVersionInfoA(path, 0, size, buffer.data())) {
        return {};
    }
    return buffer;
}

double FixedVersion(std::vector<BYTE>& resource) {
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(resource.data(), "\\", &block, &length) || length == 0 || !block) {
        return 0;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    return static_cast<double>(fixed->dwFileVersionMS) * 4294967296.0 +
           static_cast<double>(fixed->dwFileVersionLS);
}

CString VersionText(std::vector<BYTE>& resource) {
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

// The decimal reading of a field: blanks, a sign, digits up to the first non-digit;
// 0 without digits. long is 32 bits here, so a reading beyond the range stops at its
// ends instead of wrapping.
int FieldValue(const CString& text, int index) {
    return static_cast<int>(std::strtol(StrField(text, ".", index), nullptr, 10));
}

} // namespace

FileVersionInfo ReadFileVersion(CString path) {
    return ReadFileVersion(path, INVALID_HANDLE_VALUE);
}

FileVersionInfo ReadFileVersion(CString path, HANDLE file) {
    FileVersionInfo info;
    std::vector<BYTE> resource = ReadVersionResource(path, file);
    if (!resource.empty()) {
        info.number = FixedVersion(resource);
        info.text = VersionText(resource);
    }
    return info;
}

double GetFileVersionNumber(CString path) {
    std::vector<BYTE> resource = ReadVersionResource(path);
    return resource.empty() ? 0 : FixedVersion(resource);
}

CString GetFileVersionString(CString path) {
    std::vector<BYTE> resource = ReadVersionResource(path);
    return resource.empty() ? CString() : VersionText(resource);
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
