#include "setup/install/image_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <queue>

namespace {

constexpr DWORD kChunk = 4096;          // bytes read from the file at a time
constexpr DWORD kDosHeader = 64;        // IMAGE_DOS_HEADER, e_lfanew its last field
constexpr DWORD kPage = 4096;           // below it, sections are not moved apart
constexpr DWORD kFileSectorAlign = 512; // the loader reads a section from a multiple of it

template <typename T> T At(const BYTE* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

ImageReader::ImageReader(HANDLE file, const ImageReadOptions& options)
    : m_file(file), m_options(options) {}

ImageReadFault ImageReader::Fail(ImageReadFault fault, const char* reason) {
    m_reason = reason;
    return fault;
}

ImageReadFault ImageReader::ReadHeaders() {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    m_size = GetFileSize(m_file, &high);
    if (m_size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        m_error = GetLastError();
        return Fail(IMAGE_READ_UNREADABLE, "its size cannot be read");
    }
    if (high != 0) {
        return Fail(IMAGE_READ_NOT_AN_IMAGE, "it is larger than any image can be");
    }
    const ImageReadFault fault = [this]() -> ImageReadFault {
        BYTE dos[kDosHeader];
        if (!ReadAt(0, dos, 2) || At<WORD>(dos, 0) != IMAGE_DOS_SIGNATURE) {
            return Fail(IMAGE_READ_NOT_AN_IMAGE, "it has no MZ header: no program or library");
        }
        if (!ReadAt(0, dos, sizeof dos)) {
            return Fail(IMAGE_READ_DAMAGED, "the file ends inside its MS-DOS header");
        }
        const DWORD nt = At<DWORD>(dos, offsetof(IMAGE_DOS_HEADER, e_lfanew));
        BYTE signature[4];
        if (!ReadAt(nt, signature, sizeof signature)) {
            return Fail(IMAGE_READ_DAMAGED, "its PE header would lie beyond the end of the file");
        }
        if (At<DWORD>(signature, 0) != IMAGE_NT_SIGNATURE) {
            const WORD old = At<WORD>(signature, 0);
            return Fail(IMAGE_READ_NOT_AN_IMAGE,
                        old == IMAGE_OS2_SIGNATURE || old == IMAGE_OS2_SIGNATURE_LE ||
                                old == 0x584C // "LX"
                            ? "it is a 16-bit program or library"
                            : "it has no PE header: an MS-DOS program");
        }
        IMAGE_FILE_HEADER header;
        if (nt > MAXDWORD - 4 - sizeof header || !ReadAt(nt + 4, &header, sizeof header)) {
            return Fail(IMAGE_READ_DAMAGED, "the file ends inside its file header");
        }
        m_machine = header.Machine;
        if (m_options.machine != 0 && header.Machine != m_options.machine) {
            return Fail(IMAGE_READ_WRONG_MACHINE, "it is built for another machine");
        }
        const DWORD optionalAt = nt + 4 + sizeof header;
        const DWORD optionalSize = header.SizeOfOptionalHeader;
        const ULONGLONG tableEnd =
            ULONGLONG{optionalAt} + optionalSize +
            ULONGLONG{header.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
        if (m_options.headersWithin != 0 && tableEnd > m_options.headersWithin) {
            return Fail(IMAGE_READ_REFUSED, "its headers lie beyond the part of the file read");
        }

        // The data directories follow the optional header's fixed part, which is longer
        // in 64-bit images. Asked for a machine, the header must be of its bitness; else
        // the header's own magic says which it is.
        const auto directoriesOf = [](bool wide) {
            return static_cast<DWORD>(wide ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                           : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
        };
        const bool asked = m_options.machine != 0;
        const bool askedWide = m_options.machine != IMAGE_FILE_MACHINE_I386;
        if (optionalSize < (asked ? directoriesOf(askedWide) : sizeof(WORD))) {
            return Fail(IMAGE_READ_DAMAGED, "its optional header is too short");
        }
        m_optional.assign(std::min<DWORD>(optionalSize, sizeof(IMAGE_OPTIONAL_HEADER64)), 0);
        if (optionalAt > MAXDWORD - optionalSize ||
            !ReadAt(optionalAt, m_optional.data(), static_cast<DWORD>(m_optional.size()))) {
            return Fail(IMAGE_READ_DAMAGED, "the file ends inside its optional header");
        }
        const WORD magic = At<WORD>(m_optional.data(), 0);
        if (asked &&
            magic != (askedWide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC)) {
            return Fail(IMAGE_READ_DAMAGED,
                        askedWide ? "its optional header is not that of a 64-bit image"
                                  : "its optional header is not that of a 32-bit image");
        }
        if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            return Fail(IMAGE_READ_DAMAGED, "its optional header is of no kind known");
        }
        const bool wide = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        m_directories = directoriesOf(wide);
        if (optionalSize < m_directories) {
            return Fail(IMAGE_READ_DAMAGED, "its optional header is too short");
        }
        const BYTE* optional = m_optional.data();
        m_imageBase = wide ? At<ULONGLONG>(optional, offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase))
                           : At<DWORD>(optional, offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase));
        // Both fields lie at the same place in either header.
        m_headerSize = At<DWORD>(optional, offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders));
        const DWORD alignment =
            At<DWORD>(optional, offsetof(IMAGE_OPTIONAL_HEADER32, SectionAlignment));
        return ReadSections(optionalAt + optionalSize, header.NumberOfSections, alignment);
    }();
    // A read that failed says nothing about the file's bytes.
    if (m_readFailed) {
        return Fail(IMAGE_READ_UNREADABLE, "a read of the file failed");
    }
    return fault;
}

ImageReadFault ImageReader::ReadSections(DWORD tableAt, DWORD count, DWORD sectionAlignment) {
    const bool fileBytes = m_options.sections == IMAGE_SECTIONS_FILE_BYTES;
    if (fileBytes && sectionAlignment < kPage) {
        return Fail(IMAGE_READ_REFUSED, "its sections are aligned below a page");
    }
    std::vector<IMAGE_SECTION_HEADER> table(count);
    const DWORD tableSize = count * sizeof(IMAGE_SECTION_HEADER);
    if (tableSize > 0 && !ReadAt(tableAt, table.data(), tableSize)) {
        return Fail(IMAGE_READ_DAMAGED, "its section table runs past the end of the file");
    }
    for (const IMAGE_SECTION_HEADER& s : table) {
        DWORD extent = 0;
        DWORD raw = 0;
        if (fileBytes) {
            extent = s.Misc.VirtualSize != 0 ? std::min(s.Misc.VirtualSize, s.SizeOfRawData)
                                             : s.SizeOfRawData;
            raw = extent;
            if (s.PointerToRawData % kFileSectorAlign != 0 ||
                s.PointerToRawData > MAXDWORD - extent) {
                return Fail(IMAGE_READ_REFUSED,
                            "a section does not start at a multiple of 512 bytes of the file");
            }
        } else {
            extent = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
            raw = std::min(s.SizeOfRawData, extent);
            // A section the file does not hold whole cannot be mapped: the file was cut.
            if (raw > 0 && (s.PointerToRawData > m_size || raw > m_size - s.PointerToRawData)) {
                return Fail(IMAGE_READ_DAMAGED,
                            "a section runs past the end of the file: the file is cut short");
            }
        }
        m_sections.push_back({s.VirtualAddress, extent, raw, s.PointerToRawData});
    }
    IndexSections();
    return IMAGE_READ_FINE;
}

// A crafted table of 65,535 sections must not cost a pass over the table per read: the
// addresses are split once into spans, each shown by one section, the first of the table
// that shows them (the one the loader's view takes where sections overlap).
void ImageReader::IndexSections() {
    std::vector<ULONGLONG> points;
    std::vector<int> byAddress;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        if (s.extent > 0) {
            points.push_back(s.address);
            points.push_back(ULONGLONG{s.address} + s.extent);
            byAddress.push_back(static_cast<int>(i));
        }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::stable_sort(byAddress.begin(), byAddress.end(), [this](int a, int b) {
        return m_sections[a].address < m_sections[b].address;
    });
    const auto end = [this](int i) {
        return ULONGLONG{m_sections[i].address} + m_sections[i].extent;
    };
    // The sections that show the current point, the first of the table on top; those that
    // ended are dropped when they come to the top.
    std::priority_queue<int, std::vector<int>, std::greater<int>> showing;
    size_t next = 0;
    m_spans.clear();
    for (const ULONGLONG point : points) {
        while (next < byAddress.size() && m_sections[byAddress[next]].address == point) {
            showing.push(byAddress[next++]);
        }
        while (!showing.empty() && end(showing.top()) <= point) {
            showing.pop();
        }
        const int first = showing.empty() ? -1 : showing.top();
        if (m_spans.empty() || m_spans.back().section != first) {
            m_spans.push_back({point, first});
        }
    }
}

DWORD ImageReader::Directory(DWORD index) const {
    const DWORD count = m_optional.size() >= m_directories && m_directories >= 4
                            ? At<DWORD>(m_optional.data(), m_directories - 4) // NumberOfRvaAndSizes
                            : 0;
    // An entry counts where the header says it has one and its size reaches it.
    const size_t at = m_directories + size_t{index} * sizeof(IMAGE_DATA_DIRECTORY);
    return index < count && at + sizeof(IMAGE_DATA_DIRECTORY) <= m_optional.size()
               ? At<DWORD>(m_optional.data(), at)
               : 0;
}

bool ImageReader::Locate(DWORD address, Section* found) const {
    const auto span =
        std::upper_bound(m_spans.begin(), m_spans.end(), address,
                         [](DWORD value, const Span& s) { return ULONGLONG{value} < s.start; });
    if (span != m_spans.begin() && std::prev(span)->section >= 0) {
        *found = m_sections[static_cast<size_t>(std::prev(span)->section)];
        return true;
    }
    if (m_options.sections == IMAGE_SECTIONS_AS_MAPPED && address < m_headerSize) {
        *found = {0, m_headerSize, m_headerSize, 0};
        return true;
    }
    return false;
}

bool ImageReader::ReadFrom(const Section& s, DWORD address, void* buffer, DWORD size) {
    const DWORD within = address - s.address;
    if (size > s.extent - within) {
        return false;
    }
    const DWORD fromFile = within >= s.raw ? 0 : std::min(size, s.raw - within);
    std::memset(static_cast<BYTE*>(buffer) + fromFile, 0, size - fromFile);
    return fromFile == 0 || ReadFileBytes(s.offset + within, buffer, fromFile);
}

bool ImageReader::ReadAt(DWORD offset, void* buffer, DWORD size) {
    m_bytesRead += size;
    return ReadFileBytes(offset, buffer, size);
}

bool ImageReader::Read(DWORD address, void* buffer, DWORD size) {
    m_bytesRead += size;
    Section s;
    return Locate(address, &s) && ReadFrom(s, address, buffer, size);
}

bool ImageReader::ReadText(DWORD address, DWORD longest, std::string* text) {
    Section s;
    if (!Locate(address, &s)) {
        return false;
    }
    std::vector<char> bytes(std::min(longest, s.extent - (address - s.address)));
    if (bytes.empty() || !ReadFrom(s, address, bytes.data(), static_cast<DWORD>(bytes.size()))) {
        return false;
    }
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    m_bytesRead += static_cast<DWORD>(end - bytes.begin()) + 1;
    if (end == bytes.end()) {
        return false;
    }
    text->assign(bytes.begin(), end);
    return true;
}

bool ImageReader::ReadFileBytes(DWORD offset, void* buffer, DWORD size) {
    if (offset > m_size || size > m_size - offset) {
        return false;
    }
    BYTE* out = static_cast<BYTE*>(buffer);
    if (size > kChunk) {
        // A section table or a resource: read once, not kept.
        return ReadThrough(offset, out, size);
    }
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

const std::vector<BYTE>* ImageReader::Chunk(DWORD start) {
    const auto found = m_chunks.find(start);
    if (found != m_chunks.end()) {
        return &found->second;
    }
    std::vector<BYTE> bytes(std::min<DWORD>(kChunk, m_size - start));
    if (!ReadThrough(start, bytes.data(), static_cast<DWORD>(bytes.size()))) {
        return nullptr;
    }
    return &m_chunks.emplace(start, std::move(bytes)).first->second;
}

bool ImageReader::ReadThrough(DWORD offset, void* buffer, DWORD size) {
    LONG high = 0; // with it, the offset is taken as unsigned
    DWORD got = 0;
    SetLastError(NO_ERROR);
    if ((SetFilePointer(m_file, static_cast<LONG>(offset), &high, FILE_BEGIN) ==
             INVALID_SET_FILE_POINTER &&
         GetLastError() != NO_ERROR) ||
        !::ReadFile(m_file, buffer, size, &got, nullptr) || got != size) {
        m_readFailed = true;
        // Short of what its size promised, the file changed while it was read.
        m_error = GetLastError() != NO_ERROR ? GetLastError() : ERROR_HANDLE_EOF;
        return false;
    }
    return true;
}
