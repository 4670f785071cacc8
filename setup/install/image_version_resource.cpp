#include "setup/install/image_version_resource.h"

#include "base/scoped_handle.h"
#include "setup/install/image_reader.h"
#include "setup/paths/path_text.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

constexpr WORD kResourceTypeVersion = 16; // RT_VERSION
constexpr WORD kVersionInfoName = 1;      // VS_VERSION_INFO
constexpr DWORD kHeaderRead = 4096;       // holds the headers and section table, nearly always
constexpr DWORD kLargestResource = 1 << 20;

// The system finds the file by a path search that adds ".dll" to a name without an
// extension; only a full path to a name with one is taken as it stands.
bool NamesFileAsItStands(const CString& path) {
    // Device and verbatim paths ("\\.\", "\\?\") are left to the system.
    const char* name = std::strrchr(path, '\\');
    return IsDriveOrSharePath(path) && name != nullptr && std::strchr(name, '.') != nullptr;
}

// Whether the name at base + offset (a length, then UTF-16 letters) is name, in any case;
// a name that cannot be read counts as that name.
bool IsCalled(ImageReader& image, DWORD base, DWORD offset, const wchar_t* name) {
    WORD length = 0;
    const size_t wanted = std::wcslen(name);
    if (!image.Read(base + offset, &length, sizeof length)) {
        return true;
    }
    if (length != wanted) {
        return false;
    }
    std::vector<wchar_t> letters(wanted);
    if (!image.Read(base + offset + sizeof length, letters.data(),
                    static_cast<DWORD>(wanted * sizeof(wchar_t)))) {
        return true;
    }
    for (size_t i = 0; i < wanted; ++i) {
        if (std::towupper(letters[i]) != std::towupper(name[i])) {
            return false;
        }
    }
    return true;
}

// The entry of the directory at base + offset that names id, as the system's binary
// search finds it: only where the directory's numbered entries are in order, and none of
// its named entries is called refusedName (when one is given).
bool FindEntry(ImageReader& image, DWORD base, DWORD offset, WORD id, const wchar_t* refusedName,
               IMAGE_RESOURCE_DIRECTORY_ENTRY* found) {
    IMAGE_RESOURCE_DIRECTORY directory;
    if (!image.Read(base + offset, &directory, sizeof directory)) {
        return false;
    }
    const DWORD named = directory.NumberOfNamedEntries;
    const DWORD numbered = directory.NumberOfIdEntries;
    std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> entries(named + numbered);
    if (entries.empty() || !image.Read(base + offset + sizeof directory, entries.data(),
                                       static_cast<DWORD>(entries.size() * sizeof entries[0]))) {
        return false;
    }
    for (DWORD i = 0; i < named && refusedName != nullptr; ++i) {
        if (!(entries[i].Name & IMAGE_RESOURCE_NAME_IS_STRING) ||
            IsCalled(image, base, entries[i].Name & ~IMAGE_RESOURCE_NAME_IS_STRING, refusedName)) {
            return false;
        }
    }
    bool seen = false;
    for (DWORD i = named; i < named + numbered; ++i) {
        const DWORD name = entries[i].Name;
        if ((name & IMAGE_RESOURCE_NAME_IS_STRING) || (i > named && name <= entries[i - 1].Name)) {
            return false;
        }
        if (name == id) {
            *found = entries[i];
            seen = true;
        }
    }
    return seen;
}

// The only entry of the directory at base + offset, when it has exactly one.
bool OnlyEntry(ImageReader& image, DWORD base, DWORD offset,
               IMAGE_RESOURCE_DIRECTORY_ENTRY* found) {
    IMAGE_RESOURCE_DIRECTORY directory;
    return image.Read(base + offset, &directory, sizeof directory) &&
           directory.NumberOfNamedEntries == 0 && directory.NumberOfIdEntries == 1 &&
           image.Read(base + offset + sizeof directory, found, sizeof *found);
}

bool IsDirectory(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) {
    return (entry.OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) != 0;
}

DWORD Below(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) {
    return entry.OffsetToData & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY;
}

} // namespace

bool ReadImageVersionResource(const CString& path, std::vector<BYTE>& resource) {
    resource.clear();
    if (!NamesFileAsItStands(path)) {
        return false;
    }
    // Opened as the system opens a library for its resources.
    const ScopedFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    return file.IsValid() && ReadImageVersionResource(path, file.Get(), resource);
}

bool ReadImageVersionResource(const CString& path, HANDLE file, std::vector<BYTE>& resource) {
    resource.clear();
    if (!NamesFileAsItStands(path)) {
        return false;
    }
    // Only the sections' bytes as the file holds them, the headers read at once.
    ImageReadOptions options;
    options.sections = IMAGE_SECTIONS_FILE_BYTES;
    options.headersWithin = kHeaderRead;
    ImageReader image(file, options);
    if (image.ReadHeaders() != IMAGE_READ_FINE) {
        return false;
    }
    const DWORD root = image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    IMAGE_RESOURCE_DIRECTORY_ENTRY type;
    IMAGE_RESOURCE_DIRECTORY_ENTRY name;
    IMAGE_RESOURCE_DIRECTORY_ENTRY language;
    IMAGE_RESOURCE_DATA_ENTRY data;
    // A "MUI" resource points to language files of the library, from which the system
    // may read the version resource instead.
    if (root == 0 || !FindEntry(image, root, 0, kResourceTypeVersion, L"MUI", &type) ||
        !IsDirectory(type) ||
        !FindEntry(image, root, Below(type), kVersionInfoName, nullptr, &name) ||
        !IsDirectory(name) || !OnlyEntry(image, root, Below(name), &language) ||
        IsDirectory(language) || !image.Read(root + language.OffsetToData, &data, sizeof data) ||
        data.Size == 0 || data.Size > kLargestResource) {
        return false;
    }
    std::vector<BYTE> bytes(data.Size);
    if (!image.Read(data.OffsetToData, bytes.data(), data.Size)) {
        return false;
    }
    resource.swap(bytes);
    return true;
}
