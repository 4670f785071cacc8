// A Windows program's or library's headers and sections, read from its file as data
// (nothing is loaded or mapped): the MS-DOS and PE headers, the optional header of either
// bitness, the section table, and reads at file offsets or at relative virtual addresses.
// The import check and the version reader both read images through it; each says which
// bytes it takes a section to show (ImageSectionRule).
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Why an image's headers were not read as asked; IMAGE_READ_FINE when they were.
enum ImageReadFault {
    IMAGE_READ_FINE = 0,
    IMAGE_READ_UNREADABLE,    // the file's size or a read could not be had: Error() says why
    IMAGE_READ_NOT_AN_IMAGE,  // no program or library: text, an MS-DOS or a 16-bit program
    IMAGE_READ_WRONG_MACHINE, // built for another machine than the one asked for
    IMAGE_READ_DAMAGED,       // a header or the section table is cut or bad
    IMAGE_READ_REFUSED,       // an image that its section rule does not read
};

// Which bytes a section shows at its relative addresses.
enum ImageSectionRule {
    // As the loader maps the image: a section shows VirtualSize bytes (SizeOfRawData where
    // VirtualSize is 0), those past its SizeOfRawData as zeros, and where no section lies
    // the headers show their SizeOfHeaders bytes. A section whose file part runs past the
    // end of the file leaves the image damaged.
    IMAGE_SECTIONS_AS_MAPPED,
    // Only what the file holds as it stands: a section shows its SizeOfRawData bytes (no
    // more than a VirtualSize that is given), the headers show nothing. An image whose
    // sections the system may place apart from their file bytes (a section alignment below
    // a page, a section that does not start at a multiple of 512 bytes of the file, or
    // lies past 4 GB) is refused.
    IMAGE_SECTIONS_FILE_BYTES,
};

struct ImageReadOptions {
    // The machine the image must be built for (its optional header then of that
    // bitness); 0 takes any machine, of the bitness that its optional header says.
    WORD machine = 0;
    ImageSectionRule sections = IMAGE_SECTIONS_AS_MAPPED;
    // Not 0: the headers and the section table must lie within the file's first
    // headersWithin bytes (read at once), or the image is refused.
    DWORD headersWithin = 0;
};

// One image file, read a chunk at a time, the chunks kept: tables and their names usually
// share a chunk or two. Reads larger than a chunk go to the file directly.
//   ImageReader image(file, options);
//   if (image.ReadHeaders() == IMAGE_READ_FINE) image.Read(image.Directory(1), &entry, 20);
class ImageReader {
  public:
    // file: opened for reading, held by the caller while the reader is used; the reader
    // moves its file pointer. Nothing is read before ReadHeaders.
    ImageReader(HANDLE file, const ImageReadOptions& options);
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Reads the headers and the section table, checking them once: IMAGE_READ_FINE, or
    // the fault with its Reason() ("the file ends inside its file header", ...) and, for
    // IMAGE_READ_UNREADABLE, Error(). An image of another machine gives
    // IMAGE_READ_WRONG_MACHINE with Machine() and nothing more read.
    //   an i386 library, options.machine IMAGE_FILE_MACHINE_AMD64 -> WRONG_MACHINE, 0x14C
    //   a file cut inside its section table                       -> DAMAGED
    ImageReadFault ReadHeaders();
    const CString& Reason() const { return m_reason; }
    // The Windows error of the call that failed (IMAGE_READ_UNREADABLE, or ReadFailed()).
    DWORD Error() const { return m_error; }

    // What the headers say, once ReadHeaders has read them.
    WORD Machine() const { return m_machine; }
    ULONGLONG ImageBase() const { return m_imageBase; }
    WORD SectionCount() const { return static_cast<WORD>(m_sections.size()); }
    // The relative address of data directory entry index (IMAGE_DIRECTORY_ENTRY_IMPORT,
    // ...); 0 where the optional header has no such entry.
    DWORD Directory(DWORD index) const;

    // Exactly size bytes at offset of the file; false where the file does not hold them
    // all, or a read fails (ReadFailed()).
    bool ReadAt(DWORD offset, void* buffer, DWORD size);
    // Exactly size bytes from the relative address on, read as the section rule says from
    // the one section (or the headers) that shows address: false where none shows it or
    // it does not show them all, even where the next section shows the rest.
    bool Read(DWORD address, void* buffer, DWORD size);
    // The zero-terminated text at address, its end within longest bytes and within the
    // section (or the headers) that shows address, found by one lookup of the section
    // table: false where it cannot be read or does not end there.
    //   ReadText(name, 256, &text) on "KERNEL32.dll\0" -> true, "KERNEL32.dll"
    bool ReadText(DWORD address, DWORD longest, std::string* text);

    // Whether a read of the file failed (rather than the file not holding the bytes asked
    // for): what was read then says nothing about the image. Error() says why.
    bool ReadFailed() const { return m_readFailed; }
    // Bytes handed out by the reads so far (the headers and section table among them;
    // for a text, its bytes with the end): what the caller has examined of the image.
    ULONGLONG BytesRead() const { return m_bytesRead; }

  private:
    struct Section {
        DWORD address; // relative virtual address
        DWORD extent;  // bytes the section shows from address on
        DWORD raw;     // of them, the bytes that come from the file (the rest are zeros)
        DWORD offset;  // in the file
    };
    // From start on, up to the next span's start, the addresses that the first section
    // of the table to show them shows (section -1: none).
    struct Span {
        ULONGLONG start;
        int section;
    };

    ImageReadFault Fail(ImageReadFault fault, const char* reason);
    ImageReadFault ReadSections(DWORD tableAt, DWORD count, DWORD sectionAlignment);
    void IndexSections();
    // The section, or the headers' stand-in section, that shows address; false for none.
    bool Locate(DWORD address, Section* found) const;
    bool ReadFrom(const Section& section, DWORD address, void* buffer, DWORD size);
    // Bytes of the file: through the kept chunks; from the file itself, once.
    bool ReadFileBytes(DWORD offset, void* buffer, DWORD size);
    const std::vector<BYTE>* Chunk(DWORD start);
    bool ReadThrough(DWORD offset, void* buffer, DWORD size);

    HANDLE m_file;
    ImageReadOptions m_options;
    DWORD m_size = 0;
    CString m_reason;
    DWORD m_error = 0;
    bool m_readFailed = false;
    ULONGLONG m_bytesRead = 0;
    WORD m_machine = 0;
    ULONGLONG m_imageBase = 0;
    DWORD m_headerSize = 0;
    std::vector<BYTE> m_optional; // the optional header, as far as it was read
    DWORD m_directories = 0;      // where its data directories start in it
    std::vector<Section> m_sections;
    std::vector<Span> m_spans;
    std::map<DWORD, std::vector<BYTE>> m_chunks;
};
