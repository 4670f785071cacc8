#include "setup/install/image_imports.h"

#include "base/bound_function.h"
#include "base/scoped_handle.h"
#include "setup/install/image_reader.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>

namespace {

constexpr DWORD kMostImports = 4096; // entries of one import table before it counts as endless
constexpr DWORD kLongestName = 256;  // bytes of an imported name, its end included

bool NamesPath(const CString& name) {
    return name.Find('\\') >= 0 || name.Find('/') >= 0 || name.Find(':') >= 0;
}

CString TooLargeReason() {
    CString reason;
    reason.Format("its chain holds more than %lu bytes of headers and import tables to read, "
                  "far more than any library's",
                  static_cast<unsigned long>(kMostImageBytesPerCheck));
    return reason;
}

// Fills imports->imports from the table at address; IMAGE_DAMAGED, with the damage, when
// the table or a name cannot be read; IMAGE_CHAIN_TOO_LARGE once the reader has read more
// than allowed.
ImageProblem ReadImportTable(ImageReader& image, DWORD address, ULONGLONG allowed,
                             ImageImports* imports) {
    for (DWORD i = 0;; ++i) {
        if (image.BytesRead() > allowed) {
            return IMAGE_CHAIN_TOO_LARGE;
        }
        if (i == kMostImports) {
            imports->damage = "the import table does not end within 4096 entries";
            return IMAGE_DAMAGED;
        }
        IMAGE_IMPORT_DESCRIPTOR entry;
        if (address > MAXDWORD - (i + 1) * sizeof entry ||
            !image.Read(address + i * sizeof entry, &entry, sizeof entry)) {
            char start = 0;
            imports->damage = i > 0 || image.Read(address, &start, 1)
                                  ? "the import table runs past the end of its section"
                                  : "the import table lies outside the image";
            return IMAGE_DAMAGED;
        }
        // The loader's own end of the table.
        if (entry.Name == 0 || entry.FirstThunk == 0) {
            return IMAGE_FINE;
        }
        std::string text;
        if (!image.ReadText(entry.Name, kLongestName, &text)) {
            imports->damage = "an imported library's name lies outside the image or does not end";
            return IMAGE_DAMAGED;
        }
        const CString name(text.data(), static_cast<int>(text.size()));
        if (name.IsEmpty() || NamesPath(name)) {
            imports->damage = "an import names no library: \"" + name + "\"";
            return IMAGE_DAMAGED;
        }
        imports->imports.push_back(name);
    }
}

// Fills imports->delayImports as far as the table can be read; false once the reader has
// read more than allowed. Old tables (their first attribute bit clear) hold addresses,
// not relative ones.
bool ReadDelayTable(ImageReader& image, DWORD address, ULONGLONG allowed, ImageImports* imports) {
    for (DWORD i = 0; i < kMostImports; ++i) {
        if (image.BytesRead() > allowed) {
            return false;
        }
        IMAGE_DELAYLOAD_DESCRIPTOR entry;
        if (address > MAXDWORD - (i + 1) * sizeof entry ||
            !image.Read(address + i * sizeof entry, &entry, sizeof entry) ||
            entry.DllNameRVA == 0) {
            return true;
        }
        ULONGLONG nameAddress = entry.DllNameRVA;
        if (!(entry.Attributes.AllAttributes & 1)) {
            if (nameAddress < image.ImageBase() || nameAddress - image.ImageBase() > MAXDWORD) {
                return true;
            }
            nameAddress -= image.ImageBase();
        }
        std::string text;
        if (!image.ReadText(static_cast<DWORD>(nameAddress), kLongestName, &text)) {
            return true;
        }
        const CString name(text.data(), static_cast<int>(text.size()));
        if (name.IsEmpty() || NamesPath(name)) {
            return true;
        }
        imports->delayImports.push_back(name);
    }
    return true;
}

ImageProblem ProblemOf(ImageReadFault fault) {
    switch (fault) {
    case IMAGE_READ_FINE:
        return IMAGE_FINE;
    case IMAGE_READ_UNREADABLE:
        return IMAGE_UNREADABLE;
    case IMAGE_READ_NOT_AN_IMAGE:
        return IMAGE_NOT_AN_IMAGE;
    case IMAGE_READ_WRONG_MACHINE:
        return IMAGE_WRONG_MACHINE;
    default: // IMAGE_READ_DAMAGED; the loader's view refuses nothing else
        return IMAGE_DAMAGED;
    }
}

// Reads the image's headers and tables, as long as the reader has read no more than
// allowed bytes.
ImageImports ReadImage(ImageReader& image, ULONGLONG allowed) {
    ImageImports imports;
    imports.problem = ProblemOf(image.ReadHeaders());
    imports.machine = image.Machine();
    if (imports.problem == IMAGE_UNREADABLE) {
        imports.error = image.Error();
        imports.machine = 0;
        return imports;
    }
    if (imports.problem != IMAGE_FINE) {
        if (imports.problem != IMAGE_WRONG_MACHINE) {
            imports.damage = image.Reason();
        }
        return imports;
    }
    const DWORD importTable = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    imports.problem = image.BytesRead() > allowed ? IMAGE_CHAIN_TOO_LARGE
                      : importTable != 0 ? ReadImportTable(image, importTable, allowed, &imports)
                                         : IMAGE_FINE;
    const DWORD delayTable = image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (imports.problem == IMAGE_FINE && delayTable != 0 &&
        !ReadDelayTable(image, delayTable, allowed, &imports)) {
        imports.problem = IMAGE_CHAIN_TOO_LARGE;
    }
    if (imports.problem != IMAGE_FINE) {
        if (imports.problem == IMAGE_CHAIN_TOO_LARGE) {
            imports.damage = TooLargeReason();
        }
        imports.imports.clear();
        imports.delayImports.clear();
    }
    return imports;
}

// ReadImageImports, for a check that has read *used bytes of images (when given): it reads
// no more than kMostImageBytesPerCheck together, and adds what it read.
ImageImports ReadImports(const CString& path, WORD machine, ULONGLONG* used) {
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
    ImageReadOptions options;
    options.machine = machine;
    ImageReader image(file.Get(), options);
    const ULONGLONG allowed =
        used ? kMostImageBytesPerCheck - std::min<ULONGLONG>(*used, kMostImageBytesPerCheck)
             : ~ULONGLONG{0};
    imports = ReadImage(image, allowed);
    // A read that failed says nothing about the file's bytes.
    if (image.ReadFailed()) {
        imports = ImageImports();
        imports.error = image.Error();
        imports.problem = IMAGE_UNREADABLE;
    }
    if (used) {
        *used += image.BytesRead();
    }
    return imports;
}

bool IsApiSetName(const CString& name) {
    return StrEqual(name.Left(11), "api-ms-win-", kIgnoreCase) ||
           StrEqual(name.Left(7), "ext-ms-", kIgnoreCase);
}

// Whether the system's API-set schema resolves name to a library; false also where the
// system has no query for it (before Windows 8.1, and the Windows 95 family).
bool SystemResolvesApiSet(const CString& name) {
    using Query = LONG(WINAPI*)(const UNICODE_STRING*, BOOLEAN*);
    const Query query = LoadedModuleFunction<Query>("ntdll.dll", "ApiSetQueryApiSetPresence");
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
    case IMAGE_CHAIN_TOO_LARGE:
        return ERROR_NOT_ENOUGH_QUOTA;
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

// Whether a directory's last-write time shows every file added to, removed from or renamed
// in it, as the volume itself keeps it: a local fixed disk whose file system is not FAT's
// (FAT, FAT32, exFAT keep no such time for a directory). A share is left out: its
// answers may come from the client's cache of the server's directory.
bool KeepsDirectoryStamps(const CString& directory) {
    using VolumePath = BOOL(WINAPI*)(LPCSTR, LPSTR, DWORD);
    static const VolumePath volumePath =
        LoadedModuleFunction<VolumePath>("kernel32.dll", "GetVolumePathNameA");
    CString root;
    std::vector<char> buffer(static_cast<size_t>(directory.GetLength()) + 2);
    if (volumePath && volumePath(directory, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        root = buffer.data();
    } else if (directory.GetLength() >= 2 && directory[1] == ':') {
        root = directory.Left(2) + "\\";
    } else {
        return false;
    }
    if (GetDriveTypeA(root) != DRIVE_FIXED) {
        return false;
    }
    char fileSystem[MAX_PATH + 1] = {}; // the call's own limit for the name
    if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                               sizeof fileSystem)) {
        return false;
    }
    return CString(fileSystem).Find("FAT") < 0;
}

// Whether a listing answers for name as a lookup of the file would: no name that the
// system rewrites (trailing blanks and periods go), matches as a pattern or reads as a
// path, and none whose case a file system may fold otherwise than the code page does.
bool ListingAnswersFor(const CString& name) {
    if (name.IsEmpty() || name.Right(1) == " " || name.Right(1) == ".") {
        return false;
    }
    for (int i = 0; i < name.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x80 || std::strchr("*?<>\"|:\\/", c)) {
            return false;
        }
    }
    return true;
}

// directory\name where it is a file, as the loader's lookup of it finds it; else empty.
CString FileIn(const CString& directory, const CString& name) {
    const CString path = JoinPath(directory, name);
    return FileExists(path) ? path : CString();
}

} // namespace

bool ImportCheckCache::TakeStamp(const CString& path, Stamp* stamp) {
    using AttributesEx = BOOL(WINAPI*)(LPCSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
    static const AttributesEx attributesEx =
        LoadedModuleFunction<AttributesEx>("kernel32.dll", "GetFileAttributesExA");
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!attributesEx || !attributesEx(path, GetFileExInfoStandard, &data)) {
        return false;
    }
    stamp->attributes = data.dwFileAttributes;
    stamp->created = data.ftCreationTime;
    stamp->written = data.ftLastWriteTime;
    stamp->sizeHigh = data.nFileSizeHigh;
    stamp->sizeLow = data.nFileSizeLow;
    return true;
}

bool ImportCheckCache::SameStamp(const Stamp& a, const Stamp& b) {
    return a.attributes == b.attributes && CompareFileTime(&a.created, &b.created) == 0 &&
           CompareFileTime(&a.written, &b.written) == 0 && a.sizeHigh == b.sizeHigh &&
           a.sizeLow == b.sizeLow;
}

ImageImports ImportCheckCache::Read(const CString& file, WORD machine, ULONGLONG* used) {
    Stamp stamp;
    if (!TakeStamp(file, &stamp)) {
        ++m_read;
        return ReadImports(file, machine, used);
    }
    CString key;
    key.Format("%04X ", machine);
    key += StrUpper(file);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && SameStamp(found->second.stamp, stamp)) {
        ++m_answered;
        return found->second.imports;
    }
    ++m_read;
    // The stamp taken before the read: a file changed during it gets another stamp.
    ImageImports imports = ReadImports(file, machine, used);
    if (imports.problem == IMAGE_CHAIN_TOO_LARGE || imports.problem == IMAGE_UNREADABLE ||
        imports.problem == IMAGE_MISSING) {
        m_entries.erase(key);
    } else {
        m_entries[key] = Entry{stamp, imports};
    }
    return imports;
}

bool ImportCheckCache::List(const CString& directory, Listing* listing) {
    listing->files.clear();
    if (!KeepsDirectoryStamps(directory)) {
        listing->direct = true;
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    Stamp before;
    if (!TakeStamp(directory, &before) || !(before.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    // The file system takes a directory's time from a clock that ticks every few
    // milliseconds: a change in the tick of the last one leaves the time as it was, and a
    // listing taken in that tick would be kept past it. Until the tick is surely over,
    // each lookup asks for the file itself.
    const auto ticks = [](const FILETIME& time) {
        return ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart;
    };
    if (ticks(now) < ticks(before.written) ||
        ticks(now) - ticks(before.written) < kUnsettledDirectoryMs * 10000ULL) {
        return false;
    }
    ++m_listed;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA(JoinPath(directory, "*"), &entry));
    if (search.IsValid()) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            listing->files[StrUpper(entry.cFileName)] = entry.cFileName;
            // The short name finds the file too; NTFS gives no short name that another
            // file has as its long one.
            if (entry.cAlternateFileName[0] != '\0') {
                listing->files.emplace(StrUpper(entry.cAlternateFileName), entry.cFileName);
            }
        } while (FindNextFileA(search.Get(), &entry));
    }
    // An empty root has no entry at all; any other end of the listing leaves it unknown.
    const DWORD end = GetLastError();
    if (end != ERROR_NO_MORE_FILES && !(end == ERROR_FILE_NOT_FOUND && !search.IsValid())) {
        listing->files.clear();
        return false;
    }
    // A file added or removed while the directory was listed may be in the listing or not.
    Stamp after;
    if (!TakeStamp(directory, &after) || !SameStamp(before, after)) {
        listing->files.clear();
        return false;
    }
    listing->stamp = before;
    return true;
}

CString ImportCheckCache::Find(const CString& directory, const CString& name) {
    if (!ListingAnswersFor(name)) {
        return FileIn(directory, name);
    }
    Listing& listing = m_listings[StrUpper(directory)];
    if (!listing.direct && (m_check == 0 || listing.check != m_check)) {
        listing.check = m_check;
        Stamp now;
        if (!listing.listed || !TakeStamp(directory, &now) || !SameStamp(now, listing.stamp)) {
            listing.listed = List(directory, &listing);
        }
    }
    if (!listing.listed) {
        return FileIn(directory, name);
    }
    const auto found = listing.files.find(StrUpper(name));
    return found == listing.files.end() ? CString() : JoinPath(directory, found->second);
}

ImageImports ReadImageImports(CString path, WORD machine) {
    return ReadImports(path, machine, nullptr);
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
                if (IsFullyQualifiedPath(entry)) {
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
                     ImportChainResult* result, const std::vector<ImageStandIn>& standIns,
                     ImportCheckCache* cache) {
    ImportChainResult local;
    ImportChainResult& out = result ? *result : local;
    out = ImportChainResult();
    if (cache) {
        cache->BeginCheck();
    }
    // What the check has read of the images, whichever they are.
    ULONGLONG used = 0;
    const auto fail = [&out, &used](ImageProblem problem, const CString& file,
                                    const CString& neededBy, const ImageImports& image) {
        out.problem = problem;
        out.file = file;
        out.neededBy = neededBy;
        out.damage = image.damage;
        out.machine = image.machine;
        out.bytesRead = static_cast<DWORD>(std::min<ULONGLONG>(used, MAXDWORD));
        SetLastError(ErrorOf(problem, image.error));
        return 0;
    };

    // candidate's stand-in; empty for none.
    const auto standInFor = [&standIns](const CString& candidate) {
        for (const ImageStandIn& s : standIns) {
            if (StrEqual(s.path, candidate, kIgnoreCase)) {
                return s.standIn;
            }
        }
        return CString();
    };
    // The file to read for path: its stand-in, else path; empty when neither is there.
    const auto fileFor = [&standInFor](const CString& candidate) {
        const CString standIn = standInFor(candidate);
        return !standIn.IsEmpty() || !FileExists(candidate) ? standIn : candidate;
    };
    // Reads file (through the run's cache, when given).
    const auto readFile = [&](const CString& file) {
        return cache ? cache->Read(file, machine, &used) : ReadImports(file, machine, &used);
    };
    // Reads path, or its stand-in.
    const auto read = [&](const CString& candidate) {
        const CString file = fileFor(candidate);
        return readFile(file.IsEmpty() ? candidate : file);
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
            // The run's listing gives the file as the directory spells it, so that asking
            // for its stamp needs no search of the directory for another case.
            CString file = standInFor(candidate);
            if (file.IsEmpty()) {
                file = cache ? cache->Find(directory, name) : FileIn(directory, name);
            }
            if (!file.IsEmpty()) {
                *found = candidate;
                *image = readFile(file);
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
        const ImageProblem problem = find(LoaderName(delayed), &found, &imports, &apiSet);
        if (problem == IMAGE_CHAIN_TOO_LARGE) {
            return fail(problem, found, path, imports);
        }
        if (problem != IMAGE_FINE) {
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
    out.bytesRead = static_cast<DWORD>(used);
    SetLastError(ERROR_SUCCESS);
    return 1;
}
