// The libraries a Windows program or library imports, read from its file as data (its
// headers and import tables; nothing is loaded), and whether its whole import chain
// would be found by the loader of a later client.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <map>
#include <vector>

// Why an image or its chain cannot be loaded; IMAGE_FINE when it can.
enum ImageProblem {
    IMAGE_FINE = 0,
    IMAGE_MISSING,         // the file is not there (for an import: in no directory searched)
    IMAGE_UNREADABLE,      // the file is there but cannot be opened or read
    IMAGE_NOT_AN_IMAGE,    // not a Windows program or library (text, a DOS or 16-bit program)
    IMAGE_WRONG_MACHINE,   // an image built for another machine (the other bitness)
    IMAGE_DAMAGED,         // a header, the section table or the import table is cut or bad
    IMAGE_CHAIN_TOO_DEEP,  // more than kDeepestImportChain levels of imports below the image
    IMAGE_CHAIN_TOO_LARGE, // more than kMostImageBytesPerCheck to read for one check
};

// Levels of imports followed below the checked image: far more than any real chain, few
// enough that a crafted one cannot make the check read without end.
constexpr int kDeepestImportChain = 64;

// Bytes of the images' headers, section tables, import tables and names that one check
// reads at most (each read counted, a name by its bytes and its end). A real chain,
// system libraries and all, reads well under 1 MB; a crafted image of 65,535 sections and
// 4,095 imports of a 200-character name reads 3.5 MB, and a chain of them could keep the
// check reading for minutes.
constexpr DWORD kMostImageBytesPerCheck = 8 * 1024 * 1024;

// One image's machine and the libraries it names.
struct ImageImports {
    ImageProblem problem = IMAGE_FINE;
    CString damage;                    // IMAGE_NOT_AN_IMAGE, IMAGE_DAMAGED: what is wrong
    DWORD error = 0;                   // IMAGE_MISSING, IMAGE_UNREADABLE: the Windows error
    WORD machine = 0;                  // the file header's machine, once it was read
    std::vector<CString> imports;      // the import directory's names, in order, as written
    std::vector<CString> delayImports; // the delay-load directory's names, where readable
};

// Reads path's headers and import names. machine is what the image must be built for:
// IMAGE_FILE_MACHINE_I386 (a 32-bit image) or IMAGE_FILE_MACHINE_AMD64 (a 64-bit one);
// an image of another machine gives IMAGE_WRONG_MACHINE with its machine and nothing
// more read. A damaged delay-load directory only cuts delayImports short: the loader
// does not read it before a delayed call. Sections are read as the loader maps them
// (IMAGE_SECTIONS_AS_MAPPED); a name must end inside the section that holds its start.
//   i386 library importing KERNEL32.dll, msvcrt.dll  -> IMAGE_FINE, imports as written
//   a 64-bit library, asked for i386                  -> IMAGE_WRONG_MACHINE, 0x8664
//   a file cut in its section table                   -> IMAGE_DAMAGED, "the section table..."
ImageImports ReadImageImports(CString path, WORD machine);

// "i386", "x86-64", "ARM64", ...; "machine 0x1234" for one without a name here.
CString ImageMachineName(WORD machine);

// Where a client's loader looks for the imports of a library loaded by its full path:
// the library's own directory, the system directory, the Windows directory and every
// fully qualified directory of PATH, in that order, each once. The running program's
// own directory is not among them (unless it is one of these): the loader searches it
// for this program only, and a later client of the library lies elsewhere.
std::vector<CString> ImportSearchDirectories(CString imagePath);

// A file that stands in for another in a check: where the check looks for path, it
// finds standIn there and reads it instead (a dry run's forecast of a file that the real
// run installs before the check). Results name path.
struct ImageStandIn {
    CString path;
    CString standIn;
};

// Why CheckImportChain failed, and what it noticed on the way.
struct ImportChainResult {
    ImageProblem problem = IMAGE_FINE;
    CString file;        // the file at fault: its path, or for a missing import its name
    CString neededBy;    // the image whose import table names file; empty for the checked one
    CString damage;      // IMAGE_NOT_AN_IMAGE, IMAGE_DAMAGED, IMAGE_CHAIN_TOO_LARGE: why
    WORD machine = 0;    // IMAGE_WRONG_MACHINE: file's machine
    DWORD bytesRead = 0; // of the images, as kMostImageBytesPerCheck counts them
    // Libraries that the checked image delay-loads and that no directory holds: the
    // image loads without them, but a call into one fails later.
    std::vector<CString> delayMissing;
};

// Milliseconds after a directory's last-write time before ImportCheckCache lists it: more
// than twice the longest tick of the clock that file systems take the time from (16 ms).
constexpr DWORD kUnsettledDirectoryMs = 40;

// What the import checks of one run have read of images, so that each file is read once
// per run however many checks meet it (the system's libraries, which every driver's chain
// holds): an entry per file read, by its full path (in any case) and machine, kept with
// the file's stamp as the directory shows it (size, creation and last-write time,
// attributes; asked by name, without opening the file). A check answered from an entry
// reads nothing of the file; it asks for the stamp again first, and a file replaced or
// rewritten in between (another stamp) is read again. Answers that depend on the check
// rather than the file are not kept: a read cut short by the check's budget
// (IMAGE_CHAIN_TOO_LARGE) or a file that could not be read. Where the system cannot give
// a stamp by name (before Windows 98 and NT 4.0) every file is read each time.
//
// It also keeps where the search directories hold which files, so that an import's name
// is not looked up again in every directory by every check: each directory is listed
// once (its files' names, long and short, in any case) and the listing kept with the
// directory's stamp (creation and last-write time, attributes). A file added to, removed
// from or renamed in a directory changes its last-write time, so each check asks for the
// directory's stamp once, before its first lookup there, and lists a directory whose
// stamp has changed again: a check sees every change made before it began. That time
// comes from a clock of a few milliseconds' ticks, and a second change in one tick
// leaves it as the first one set it: until kUnsettledDirectoryMs have passed since a
// directory's time, it is not listed. Where no listing is kept, each lookup asks for the
// file itself, as without a cache: in such a directory, one whose stamp changed while it
// was listed or that cannot be stamped or listed, one on a FAT volume (which keeps no
// directory's write time) or on no local fixed disk (a share's answers may come from a
// cache), and for a name that the system would rewrite or match as a pattern (trailing
// blanks or periods, wildcards, characters above 0x7F).
//     ImportCheckCache cache;
//     for (driver : drivers) CheckImportChain(driver, machine, dirs, &result, {}, &cache);
class ImportCheckCache {
  public:
    // How many images were read, and how many reads an entry answered instead.
    size_t ImagesRead() const { return m_read; }
    size_t ImagesAnswered() const { return m_answered; }
    // How many times a directory was listed.
    size_t DirectoriesListed() const { return m_listed; }

    // ReadImageImports of file for a check that has read *used bytes: an entry's answer
    // while file's stamp is unchanged (nothing added to *used), else the file read (what
    // it read added) and kept. CheckImportChain calls it for every image it reads.
    ImageImports Read(const CString& file, WORD machine, ULONGLONG* used);

    // Starts a check: the next lookup in each directory asks for its stamp again.
    // CheckImportChain calls it first.
    void BeginCheck() { ++m_check; }
    // The file of name in directory (a file, not a directory), as directory\name spelt as
    // the directory holds it (its long name where name is the short one); empty where
    // directory holds no file of the name. CheckImportChain calls it for every directory
    // where it looks for an import.
    //   Find("C:\\WINDOWS\\SYSTEM32", "KERNEL32.dll") -> "C:\\WINDOWS\\SYSTEM32\\kernel32.dll"
    CString Find(const CString& directory, const CString& name);

  private:
    struct Stamp {
        DWORD attributes = 0;
        FILETIME created = {};
        FILETIME written = {};
        DWORD sizeHigh = 0;
        DWORD sizeLow = 0;
    };
    struct Entry {
        Stamp stamp;
        ImageImports imports;
    };
    // One directory's files by upper-case name (long and short), each its name as held.
    struct Listing {
        bool listed = false; // files is the directory's as stamp shows it
        bool direct = false; // on a volume where no listing is used: every lookup asks
        size_t check = 0;    // the check that last compared stamp, 0 for none
        Stamp stamp;
        std::map<CString, CString> files;
    };
    // The stamp of path (a file or a directory) as the directory shows it; false where the
    // system gives none.
    static bool TakeStamp(const CString& path, Stamp* stamp);
    static bool SameStamp(const Stamp& a, const Stamp& b);
    // Lists directory into *listing; false where the listing could not be trusted (the
    // directory changed less than kUnsettledDirectoryMs ago, or while it was listed), or
    // where its volume keeps no directory times (direct then set).
    bool List(const CString& directory, Listing* listing);

    std::map<CString, Entry> m_entries;    // by machine and upper-case path
    std::map<CString, Listing> m_listings; // by upper-case directory
    size_t m_read = 0;
    size_t m_answered = 0;
    size_t m_listed = 0;
    size_t m_check = 0;
};

// 1 when path is an image of machine (as ReadImageImports) and every library it
// imports, and every library those import, to any depth, is found as an image of
// machine in directories (in their order: the first file of the name counts, and one of
// another machine fails, as it fails the loader; a name without an extension is looked
// for with ".dll", one that ends in a period without it). An API-set name ("api-ms-win-*",
// "ext-ms-*") counts as found where the system's own API-set query says it resolves it;
// otherwise, and on a system without the query, it is looked for as a file. A chain that
// loops is checked once per library name. 0 otherwise, with result (when
// given) saying which file and why, and the last error ERROR_MOD_NOT_FOUND (missing),
// ERROR_BAD_EXE_FORMAT (wrong machine, not an image, damaged), ERROR_TOO_MANY_MODULES
// (too deep), ERROR_NOT_ENOUGH_QUOTA (too large: file is the one whose reading passed
// kMostImageBytesPerCheck, a delay-loaded one among them) or the open's error
// (unreadable). The first failure found is the one at the least depth. standIns (paths
// compared in any case) count as the files they stand in for, path itself included.
// cache: the run's cache (see ImportCheckCache); an image it answers adds nothing to the
// check's bytesRead and its budget, since nothing of it is read again, and the names are
// looked up in its listings of the directories (the same order, the same answers).
//   drv.dll -> client.dll -> absent.dll  -> 0, file "absent.dll", neededBy ...\client.dll
int CheckImportChain(CString path, WORD machine, const std::vector<CString>& directories,
                     ImportChainResult* result = nullptr,
                     const std::vector<ImageStandIn>& standIns = {},
                     ImportCheckCache* cache = nullptr);
