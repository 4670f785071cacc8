#include "setup/install/image_imports.h"

#include "base/scoped_handle.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace {

constexpr DWORD kChunk = 4096;       // bytes read from the file at a time
constexpr DWORD kMostImports = 4096; // entries of one import table before it counts as endless
constexpr DWORD kLongestName = 256;  // bytes of an imported name, its end included

template <typename T> T At(const BYTE* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The file's bytes, read a chunk at a time and kept: the import table and its names
// usually share a chunk or two.
class FileBytes {
  public:
    FileBytes(HANDLE file, DWORD size) : m_file(file), m_size(size) {}
    DWORD Size() const { return m_size; }

    // Exactly size bytes at offset; false when the file does not hold them all or a read
    // fails (the last error then says why).
    bool Read(DWORD offset, void* buffer, DWORD size) {
        if (offset > m_size || size > m_size - offset) {
            return false;
        }
        BYTE* out = static_cast<BYTE*>(buffer);
        while (size > 0) {
            const DWORD start = offset - offset % kChunk;
            const std::vector<BYTE>* chunk = Chunk(start);
            if (!chunk) {
                return false;
            }
            const DWORD within = offset - start;
            const DWORD take = std::min<DWORD>(size, static_cast<DWORD>(chunk->size()) - within);
            std::memcpy(out, chunk->data() + within, take);
            out += take;
            offset += take;
            size -= take;
        }
        return true;
    }

    bool ReadFailed() const { return m_readFailed; }

  private:
    const std::vector<BYTE>* Chunk(DWORD start) {
        auto found = m_chunks.find(start);
        if (found != m_chunks.end()) {
            return &found->second;
        }
        std::vector<BYTE> bytes(std::min<DWORD>(kChunk, m_size - start));
        DWORD got = 0;
        if (SetFilePointer(m_file, static_cast<LONG>(start), nullptr, FILE_BEGIN) ==
                INVALID_SET_FILE_POINTER ||
            !ReadFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
            got != bytes.size()) {
            m_readFailed = true;
            return nullptr;
        }
        return &m_chunks.emplace(start, std::move(bytes)).first->second;
    }

    HANDLE m_file;
    DWORD m_size;
    bool m_readFailed = false;
    std::map<DWORD, std::vector<BYTE>> m_chunks;
};

struct Section {
    DWORD address; // relative virtual address
    DWORD extent;  // bytes the image shows from address on
    DWORD raw;     // of them, the bytes that come from the file (the rest are zeros)
    DWORD offset;  // in the file
};

// An image's sections as the loader maps them, read through FileBytes.
class ImageView {
  public:
    explicit ImageView(FileBytes& bytes) : m_bytes(bytes) {}

    std::vector<Section> sections;
    DWORD headerSize = 0; // SizeOfHeaders: mapped from the start of the file as it stands

    // size bytes from address on, where one section (or the headers) shows them all.
    bool Read(DWORD address, void* buffer, DWORD size) {
        for (const Section& s : sections) {
            if (address < s.address || address - s.address >= s.extent) {
                continue;
            }
            const DWORD within = address - s.address;
            if (size > s.extent - within) {
                return false;
            }
            const DWORD fromFile = within >= s.raw ? 0 : std::min(size, s.raw - within);
            std::memset(static_cast<BYTE*>(buffer) + fromFile, 0, size - fromFile);
            return fromFile == 0 || m_bytes.Read(s.offset + within, buffer, fromFile);
        }
        return address < headerSize && size <= headerSize - address &&
               m_bytes.Read(address, buffer, size);
    }

    // The zero-terminated name at address: false when it cannot be read or is longer
    // than kLongestName.
    bool ReadName(DWORD address, CString* name) {
        std::string text;
        for (DWORD i = 0; i < kLongestName; ++i) {
            char c = 0;
            if (address > MAXDWORD - i || !Read(address + i, &c, 1)) {
                return false;
            }
            if (c == '\0') {
                *name = CString(text.data(), static_cast<int>(text.size()));
                return true;
            }
            text.push_back(c);
        }
        return false;
    }

  private:
    FileBytes& m_bytes;
};

bool NamesPath(const CString& name) {
    return name.Find('\\') >= 0 || name.Find('/') >= 0 || name.Find(':') >= 0;
}

// Fills imports->imports from the table at address; false, with the damage, when the
// table or a name cannot be read.
bool ReadImportTable(ImageView& view, DWORD address, ImageImports* imports) {
    for (DWORD i = 0;; ++i) {
        if (i == kMostImports) {
            imports->damage = "the import table does not end within 4096 entries";
            return false;
        }
        IMAGE_IMPORT_DESCRIPTOR entry;
        if (address > MAXDWORD - (i + 1) * sizeof entry ||
            !view.Read(address + i * sizeof entry, &entry, sizeof entry)) {
            char start = 0;
            imports->damage = i > 0 || view.Read(address, &start, 1)
                                  ? "the import table runs past the end of its section"
                                  : "the import table lies outside the image";
            return false;
        }
        // The loader's own end of the table.
        if (entry.Name == 0 || entry.FirstThunk == 0) {
            return true;
        }
        CString name;
        if (!view.ReadName(entry.Name, &name)) {
            imports->damage = "an imported library's name lies outside the image or does not end";
            return false;
        }
        if (name.IsEmpty() || NamesPath(name)) {
            imports->damage = "an import names no library: \"" + name + "\"";
            return false;
        }
        imports->imports.push_back(name);
    }
}

// Fills imports->delayImports as far as the table can be read. Old tables (their first
// attribute bit clear) hold addresses, not relative ones.
void ReadDelayTable(ImageView& view, DWORD address, ULONGLONG imageBase, ImageImports* imports) {
    for (DWORD i = 0; i < kMostImports; ++i) {
        IMAGE_DELAYLOAD_DESCRIPTOR entry;
        if (address > MAXDWORD - (i + 1) * sizeof entry ||
            !view.Read(address + i * sizeof entry, &entry, sizeof entry) || entry.DllNameRVA == 0) {
            return;
        }
        ULONGLONG nameAddress = entry.DllNameRVA;
        if (!(entry.Attributes.AllAttributes & 1)) {
            if (nameAddress < imageBase || nameAddress - imageBase > MAXDWORD) {
                return;
            }
            nameAddress -= imageBase;
        }
        CString name;
        if (!view.ReadName(static_cast<DWORD>(nameAddress), &name) || name.IsEmpty() ||
            NamesPath(name)) {
            return;
        }
        imports->delayImports.push_back(name);
    }
}

ImageImports NotAnImage(const char* why) {
    ImageImports imports;
    imports.problem = IMAGE_NOT_AN_IMAGE;
    imports.damage = why;
    return imports;
}

void Damaged(ImageImports* imports, const CString& why) {
    imports->problem = IMAGE_DAMAGED;
    imports->damage = why;
    imports->imports.clear();
    imports->delayImports.clear();
}

// Reads the image's headers and tables from bytes.
ImageImports ReadImage(FileBytes& bytes, WORD machine) {
    ImageImports imports;
    BYTE dos[64];
    if (!bytes.Read(0, dos, 2) || At<WORD>(dos, 0) != IMAGE_DOS_SIGNATURE) {
        return NotAnImage("it has no MZ header: no program or library");
    }
    if (!bytes.Read(0, dos, sizeof dos)) {
        Damaged(&imports, "the file ends inside its MS-DOS header");
        return imports;
    }
    const DWORD nt = At<DWORD>(dos, 60); // e_lfanew
    BYTE signature[4];
    if (!bytes.Read(nt, signature, sizeof signature)) {
        Damaged(&imports, "its PE header would lie beyond the end of the file");
        return imports;
    }
    if (At<DWORD>(signature, 0) != IMAGE_NT_SIGNATURE) {
        const WORD old = At<WORD>(signature, 0);
        return NotAnImage(old == IMAGE_OS2_SIGNATURE || old == IMAGE_OS2_SIGNATURE_LE ||
                                  old == 0x584C // "LX"
                              ? "it is a 16-bit program or library"
                              : "it has no PE header: an MS-DOS program");
    }
    IMAGE_FILE_HEADER header;
    if (nt > MAXDWORD - 4 - sizeof header || !bytes.Read(nt + 4, &header, sizeof header)) {
        Damaged(&imports, "the file ends inside its file header");
        return imports;
    }
    imports.machine = header.Machine;
    if (header.Machine != machine) {
        imports.problem = IMAGE_WRONG_MACHINE;
        return imports;
    }
    const bool wide = machine != IMAGE_FILE_MACHINE_I386;
    const DWORD directories = wide ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                   : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    const DWORD optionalAt = nt + 4 + sizeof header;
    const DWORD optionalSize = header.SizeOfOptionalHeader;
    if (optionalSize < directories) {
        Damaged(&imports, "its optional header is too short");
        return imports;
    }
    BYTE optional[sizeof(IMAGE_OPTIONAL_HEADER64)] = {};
    const DWORD optionalRead = std::min<DWORD>(optionalSize, sizeof optional);
    if (optionalAt > MAXDWORD - optionalSize || !bytes.Read(optionalAt, optional, optionalRead)) {
        Damaged(&imports, "the file ends inside its optional header");
        return imports;
    }
    const WORD magic = At<WORD>(optional, 0);
    if (magic != (wide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC)) {
        Damaged(&imports, wide ? "its optional header is not that of a 64-bit image"
                               : "its optional header is not that of a 32-bit image");
        return imports;
    }
    const ULONGLONG imageBase =
        wide ? At<ULONGLONG>(optional, offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase))
             : At<DWORD>(optional, offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase));
    const DWORD directoryCount = At<DWORD>(optional, directories - 4); // NumberOfRvaAndSizes
    // An entry counts where the header says it has one and its size reaches it.
    const auto directory = [&](DWORD index) {
        const DWORD at = directories + index * sizeof(IMAGE_DATA_DIRECTORY);
        return index < directoryCount && at + sizeof(IMAGE_DATA_DIRECTORY) <= optionalRead
                   ? At<DWORD>(optional, at)
                   : 0;
    };

    ImageView view(bytes);
    view.headerSize = At<DWORD>(optional, offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders));
    const DWORD tableAt = optionalAt + optionalSize;
    const DWORD tableSize = header.NumberOfSections * sizeof(IMAGE_SECTION_HEADER);
    std::vector<IMAGE_SECTION_HEADER> table(header.NumberOfSections);
    if (tableSize > 0 && !bytes.Read(tableAt, table.data(), tableSize)) {
        Damaged(&imports, "its section table runs past the end of the file");
        return imports;
    }
    for (const IMAGE_SECTION_HEADER& s : table) {
        const DWORD extent = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
        const DWORD raw = std::min(s.SizeOfRawData, extent);
        // A section the file does not hold whole cannot be mapped: the file was cut.
        if (raw > 0 &&
            (s.PointerToRawData > bytes.Size() || raw > bytes.Size() - s.PointerToRawData)) {
            Damaged(&imports, "a section runs past the end of the file: the file is cut short");
            return imports;
        }
        view.sections.push_back({s.VirtualAddress, extent, raw, s.PointerToRawData});
    }

    const DWORD importTable = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (importTable != 0 && !ReadImportTable(view, importTable, &imports)) {
        Damaged(&imports, imports.damage);
        return imports;
    }
    const DWORD delayTable = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (delayTable != 0) {
        ReadDelayTable(view, delayTable, imageBase, &imports);
    }
    return imports;
}

bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsApiSetName(const CString& name) {
    return StrEqual(name.Left(11), "api-ms-win-", kIgnoreCase) ||
           StrEqual(name.Left(7), "ext-ms-", kIgnoreCase);
}

// Whether the system's API-set schema resolves name to a library; false also where the
// system has no query for it (before Windows 8.1, and the Windows 95 family).
bool SystemResolvesApiSet(const CString& name) {
    using Query = LONG(WINAPI*)(const UNICODE_STRING*, BOOLEAN*);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const Query query = ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(
                                    GetProcAddress(ntdll, "ApiSetQueryApiSetPresence")))
                              : nullptr;
    std::vector<wchar_t> wide(static_cast<size_t>(name.GetLength()) + 1);
    const int length = MultiByteToWideChar(CP_ACP, 0, name, name.GetLength(), wide.data(),
                                           static_cast<int>(wide.size()));
    if (!query || length <= 0) {
        return false;
    }
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    BOOLEAN present = FALSE;
    return query(&text, &present) >= 0 && present;
}

// The file name the loader looks for: ".dll" added to a name without an extension, and
// a final period (which says "no extension") dropped.
CString LoaderName(const CString& name) {
    if (name.Right(1) == ".") {
        return name.Left(name.GetLength() - 1);
    }
    return name.Find('.') < 0 ? name + ".dll" : name;
}

DWORD ErrorOf(ImageProblem problem, DWORD openError) {
    switch (problem) {
    case IMAGE_FINE:
        return ERROR_SUCCESS;
    case IMAGE_MISSING:
        return ERROR_MOD_NOT_FOUND;
    case IMAGE_UNREADABLE:
        return openError;
    case IMAGE_CHAIN_TOO_DEEP:
        return ERROR_TOO_MANY_MODULES;
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

} // namespace

ImageImports ReadImageImports(CString path, WORD machine) {
    const ScopedFileHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ImageImports imports;
    if (!file.IsValid()) {
        imports.error = GetLastError();
        imports.problem =
            imports.error == ERROR_FILE_NOT_FOUND || imports.error == ERROR_PATH_NOT_FOUND
                ? IMAGE_MISSING
                : IMAGE_UNREADABLE;
        return imports;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file.Get(), &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        imports.error = GetLastError();
        imports.problem = IMAGE_UNREADABLE;
        return imports;
    }
    if (high != 0) {
        return NotAnImage("it is larger than any image can be");
    }
    FileBytes bytes(file.Get(), size);
    imports = ReadImage(bytes, machine);
    // A read that failed says nothing about the file's bytes.
    if (bytes.ReadFailed()) {
        imports = ImageImports();
        imports.error = GetLastError();
        imports.problem = IMAGE_UNREADABLE;
    }
    return imports;
}

CString ImageMachineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "i386";
    case IMAGE_FILE_MACHINE_AMD64:
        return "x86-64";
    case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
        return "ARM64";
    case IMAGE_FILE_MACHINE_ARMNT:
        return "ARM";
    case IMAGE_FILE_MACHINE_IA64:
        return "IA-64";
    default: {
        CString text;
        text.Format("machine 0x%04X", machine);
        return text;
    }
    }
}

std::vector<CString> ImportSearchDirectories(CString imagePath) {
    std::vector<CString> candidates = {GetDirectoryPart(imagePath), QuerySystemDir(),
                                       GetWindowsDir()};
    const DWORD needed = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (needed > 0) {
        std::vector<char> path(needed);
        const DWORD got = GetEnvironmentVariableA("PATH", path.data(), needed);
        if (got > 0 && got < needed) {
            CString rest(path.data(), static_cast<int>(got));
            while (!rest.IsEmpty()) {
                const CString entry = StrTrim(StrBefore(rest, ";"));
                rest = rest.Find(';') >= 0 ? StrAfter(rest, ";") : CString();
                // A relative entry means the client's current directory, which no one
                // knows now.
                if ((entry.GetLength() >= 3 && entry[1] == ':' && entry[2] == '\\') ||
                    entry.Left(2) == "\\\\") {
                    candidates.push_back(entry);
                }
            }
        }
    }
    std::vector<CString> directories;
    for (CString candidate : candidates) {
        NormalizePath(candidate);
        const auto same = [&candidate](const CString& directory) {
            return StrEqual(directory, candidate, kIgnoreCase) == 1;
        };
        if (!candidate.IsEmpty() && std::none_of(directories.begin(), directories.end(), same)) {
            directories.push_back(candidate);
        }
    }
    return directories;
}

int CheckImportChain(CString path, WORD machine, const std::vector<CString>& directories,
                     ImportChainResult* result, const std::vector<ImageStandIn>& standIns) {
    ImportChainResult local;
    ImportChainResult& out = result ? *result : local;
    out = ImportChainResult();
    const auto fail = [&out](ImageProblem problem, const CString& file, const CString& neededBy,
                             const ImageImports& image) {
        out.problem = problem;
        out.file = file;
        out.neededBy = neededBy;
        out.damage = image.damage;
        out.machine = image.machine;
        SetLastError(ErrorOf(problem, image.error));
        return 0;
    };

    // The file to read for path: its stand-in, else path; empty when neither is there.
    const auto fileFor = [&standIns](const CString& candidate) {
        for (const ImageStandIn& s : standIns) {
            if (StrEqual(s.path, candidate, kIgnoreCase)) {
                return s.standIn;
            }
        }
        return IsFile(candidate) ? candidate : CString();
    };
    // Reads path, or its stand-in.
    const auto read = [&](const CString& candidate) {
        const CString file = fileFor(candidate);
        return ReadImageImports(file.IsEmpty() ? candidate : file, machine);
    };

    // Finds name in the directories: the image found and its path, or why there is none.
    // An API-set name that the system resolves is found without a file.
    const auto find = [&](const CString& name, CString* found, ImageImports* image,
                          bool* resolvedApiSet) {
        *resolvedApiSet = false;
        if (IsApiSetName(name) && SystemResolvesApiSet(name)) {
            *resolvedApiSet = true;
            return IMAGE_FINE;
        }
        for (const CString& directory : directories) {
            const CString candidate = JoinPath(directory, name);
            const CString file = fileFor(candidate);
            if (!file.IsEmpty()) {
                *found = candidate;
                *image = ReadImageImports(file, machine);
                return image->problem;
            }
        }
        *image = ImageImports();
        return IMAGE_MISSING;
    };

    const ImageImports top = read(path);
    if (top.problem != IMAGE_FINE) {
        return fail(top.problem, path, CString(), top);
    }
    for (const CString& delayed : top.delayImports) {
        CString found;
        ImageImports imports;
        bool apiSet = false;
        if (find(LoaderName(delayed), &found, &imports, &apiSet) != IMAGE_FINE) {
            out.delayMissing.push_back(delayed);
        }
    }

    struct Pending {
        CString path;
        std::vector<CString> imports;
        int depth;
    };
    std::deque<Pending> pending = {{path, top.imports, 0}};
    // The loader takes a library of a name once: a later import of the name is the
    // module it has, the checked image included.
    std::set<CString> seen = {StrUpper(GetFileNamePart(path))};
    while (!pending.empty()) {
        Pending image = std::move(pending.front());
        pending.pop_front();
        for (const CString& imported : image.imports) {
            const CString name = LoaderName(imported);
            if (!seen.insert(StrUpper(name)).second) {
                continue;
            }
            CString found;
            ImageImports imports;
            bool apiSet = false;
            const ImageProblem problem = find(name, &found, &imports, &apiSet);
            if (problem == IMAGE_MISSING) {
                return fail(problem, name, image.path, imports);
            }
            if (problem != IMAGE_FINE) {
                return fail(problem, found, image.path, imports);
            }
            if (apiSet) {
                continue;
            }
            if (image.depth + 1 > kDeepestImportChain) {
                return fail(IMAGE_CHAIN_TOO_DEEP, found, image.path, ImageImports());
            }
            pending.push_back({found, std::move(imports.imports), image.depth + 1});
        }
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}
