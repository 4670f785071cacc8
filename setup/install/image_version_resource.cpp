#include "setup/install/image_version_resource.h"

#include "base/scoped_handle.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

constexpr WORD kResourceTypeVersion = 16; // RT_VERSION
constexpr WORD kVersionInfoName = 1;      // VS_VERSION_INFO
constexpr DWORD kHeaderRead = 4096;       // headers and section table, nearly always
constexpr DWORD kLargestResource = 1 << 20;

// The system finds the file by a path search that adds ".dll" to a name without an
// extension; only a full path to a name with one is taken as it stands.
bool NamesFileAsItStands(const CString& path) {
    const char* text = path;
    // Device and verbatim paths ("\\.\", "\\?\") are left to the system.
    const bool qualified =
        (text[0] != '\0' && text[1] == ':' && text[2] == '\\') ||
        (text[0] == '\\' && text[1] == '\\' && text[2] != '.' && text[2] != '?' && text[2] != '\0');
    const char* name = std::strrchr(text, '\\');
    return qualified && name != nullptr && std::strchr(name, '.') != nullptr;
}

template <typename T> T At(const BYTE* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Reads exactly size bytes at offset. The file pointer is moved and a plain read made,
// rather than a read at a position given in an OVERLAPPED structure, which under Wine
// costs one more request to its server per read.
bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD size) {
    LONG high = 0; // with it, the offset is taken as unsigned
    SetLastError(NO_ERROR);
    if (SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        return false;
    }
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

struct Section {
    DWORD address; // relative virtual address
    DWORD extent;  // bytes of the file that the image shows from address on
    DWORD offset;  // in the file
};

class Image {
  public:
    explicit Image(HANDLE file) : m_file(file) {}

    // Reads the headers; false for anything but an image that maps its sections from
    // the file as they stand.
    bool ReadHeaders(DWORD* resourceAddress) {
        BYTE header[kHeaderRead];
        DWORD got = 0;
        // The file was just opened: its pointer is at the start.
        if (!ReadFile(m_file, header, sizeof header, &got, nullptr) || got < 64 ||
            At<WORD>(header, 0) != IMAGE_DOS_SIGNATURE) {
            return false;
        }
        const DWORD nt = At<DWORD>(header, 60); // e_lfanew
        const DWORD optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
        if (nt > got || got - nt < 4 + sizeof(IMAGE_FILE_HEADER) ||
            At<DWORD>(header, nt) != IMAGE_NT_SIGNATURE) {
            return false;
        }
        const WORD sections =
            At<WORD>(header, nt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
        const WORD optionalSize =
            At<WORD>(header, nt + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
        const DWORD table = optional + optionalSize;
        if (table + static_cast<DWORD>(sections) * sizeof(IMAGE_SECTION_HEADER) > got ||
            optionalSize < 2) {
            return false;
        }
        // The data directories follow the optional header's fixed part, which is longer
        // in 64-bit images.
        DWORD directories = 0;
        switch (At<WORD>(header, optional)) {
        case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
            directories = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
            break;
        case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
            directories = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
            break;
        default:
            return false;
        }
        // The optional header must reach as far as the resource entry before any of its
        // fields is read (it lies within the headers read, as the section table does).
        const DWORD resourceEntry = directories + IMAGE_DIRECTORY_ENTRY_RESOURCE * 8;
        if (resourceEntry + 8 > optionalSize) {
            return false;
        }
        const DWORD count = At<DWORD>(header, optional + directories - 4); // NumberOfRvaAndSizes
        // Below a page, sections are not moved apart from their file offsets.
        const DWORD alignment =
            At<DWORD>(header, optional + offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment));
        if (count <= IMAGE_DIRECTORY_ENTRY_RESOURCE || alignment < 4096) {
            return false;
        }
        *resourceAddress = At<DWORD>(header, optional + resourceEntry);
        for (WORD i = 0; i < sections; ++i) {
            IMAGE_SECTION_HEADER s;
            std::memcpy(&s, header + table + i * sizeof s, sizeof s);
            DWORD extent = s.SizeOfRawData;
            if (s.Misc.VirtualSize != 0 && s.Misc.VirtualSize < extent) {
                extent = s.Misc.VirtualSize;
            }
            // The loader reads a section from its offset rounded down to 512 bytes; a
            // section beyond 4 GB is no section of a file that can be read.
            if (s.PointerToRawData % 512 != 0 || s.PointerToRawData > MAXDWORD - extent) {
                return false;
            }
            m_sections.push_back({s.VirtualAddress, extent, s.PointerToRawData});
        }
        return *resourceAddress != 0;
    }

    // Reads size bytes from address on, where one section shows them all from the file.
    bool Read(DWORD address, void* buffer, DWORD size) const {
        for (const Section& s : m_sections) {
            if (address >= s.address && address - s.address <= s.extent &&
                size <= s.extent - (address - s.address)) {
                return ReadAt(m_file, s.offset + (address - s.address), buffer, size);
            }
        }
        return false;
    }

    // The entry of the directory at base + offset that names id, as the system's binary
    // search finds it: only where the directory's numbered entries are in order, and
    // none of its named entries is called refusedName (when one is given).
    bool FindEntry(DWORD base, DWORD offset, WORD id, const wchar_t* refusedName,
                   IMAGE_RESOURCE_DIRECTORY_ENTRY* found) const {
        IMAGE_RESOURCE_DIRECTORY directory;
        if (!Read(base + offset, &directory, sizeof directory)) {
            return false;
        }
        const DWORD named = directory.NumberOfNamedEntries;
        const DWORD numbered = directory.NumberOfIdEntries;
        std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> entries(named + numbered);
        if (entries.empty() || !Read(base + offset + sizeof directory, entries.data(),
                                     static_cast<DWORD>(entries.size() * sizeof entries[0]))) {
            return false;
        }
        for (DWORD i = 0; i < named && refusedName != nullptr; ++i) {
            if (!(entries[i].Name & IMAGE_RESOURCE_NAME_IS_STRING) ||
                IsCalled(base, entries[i].Name & ~IMAGE_RESOURCE_NAME_IS_STRING, refusedName)) {
                return false;
            }
        }
        bool seen = false;
        for (DWORD i = named; i < named + numbered; ++i) {
            const DWORD name = entries[i].Name;
            if ((name & IMAGE_RESOURCE_NAME_IS_STRING) ||
                (i > named && name <= entries[i - 1].Name)) {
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
    bool OnlyEntry(DWORD base, DWORD offset, IMAGE_RESOURCE_DIRECTORY_ENTRY* found) const {
        IMAGE_RESOURCE_DIRECTORY directory;
        return Read(base + offset, &directory, sizeof directory) &&
               directory.NumberOfNamedEntries == 0 && directory.NumberOfIdEntries == 1 &&
               Read(base + offset + sizeof directory, found, sizeof *found);
    }

  private:
    // Whether the name at base + offset (a length, then UTF-16 letters) is name, in any
    // case; a name that cannot be read counts as that name.
    bool IsCalled(DWORD base, DWORD offset, const wchar_t* name) const {
        WORD length = 0;
        const size_t wanted = std::wcslen(name);
        if (!Read(base + offset, &length, sizeof length)) {
            return true;
        }
        if (length != wanted) {
            return false;
        }
        std::vector<wchar_t> letters(wanted);
        if (!Read(base + offset + sizeof length, letters.data(),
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

    HANDLE m_file;
    std::vector<Section> m_sections;
};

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
    if (!file.IsValid()) {
        return false;
    }
    Image image(file.Get());
    DWORD root = 0;
    IMAGE_RESOURCE_DIRECTORY_ENTRY type;
    IMAGE_RESOURCE_DIRECTORY_ENTRY name;
    IMAGE_RESOURCE_DIRECTORY_ENTRY language;
    IMAGE_RESOURCE_DATA_ENTRY data;
    // A "MUI" resource points to language files of the library, from which the system
    // may read the version resource instead.
    if (!image.ReadHeaders(&root) ||
        !image.FindEntry(root, 0, kResourceTypeVersion, L"MUI", &type) || !IsDirectory(type) ||
        !image.FindEntry(root, Below(type), kVersionInfoName, nullptr, &name) ||
        !IsDirectory(name) || !image.OnlyEntry(root, Below(name), &language) ||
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
