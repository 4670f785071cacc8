#include "setup/install/file_version.h"
#include "setup/install/image_version_resource.h"
#include "base/scoped_handle.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using install_test::Fixture;

constexpr double kTwo16 = 65536.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo48 = 281474976710656.0;

TEST(FileVersion, NumbersAndTextsOfTheFixtures) {
    struct Case {
        const char* fixture;
        double number;
        const char* text;
    };
    const Case cases[] = {
        {"fxfixed", 281483566841860.0, ""}, // 1.2.3.4, no string table
        {"fxtext", 0, "2.5.0.1"},           // text only, fixed block all zeros
        {"fxboth", 3 * kTwo48 + 10 * kTwo32 + 7, "3.10.0.7 (release)"},
        {"fxnone", 0, ""},            // no version resource at all
        {"fxzero", 0, ""},            // fixed block 0.0.0.0: as no version
        {"fxsecond", 0, ""},          // FileVersion only under the second translation
        {"fxlang", 0, "4.7.0.1"},     // first translation 0407/04e4, not 0409/04b0
        {"fxcomma", 0, "1, 2, 0, 0"}, // comma form, exactly as stored
        {"fx1235", 1 * kTwo48 + 2 * kTwo32 + 3 * kTwo16 + 5, ""},
        // dwFileVersionMS with its top bit set is read unsigned.
        {"fxhigh", static_cast<double>((40000ULL << 48) | 1), ""},
        // Larger than a usual resource: the text lies beyond a read of the usual size.
        {"fxlarge", 6 * kTwo48 + 1 * kTwo32 + 2, "6.1.0.2 (large)"},
    };
    for (const Case& c : cases) {
        const std::string path = Fixture(c.fixture);
        ASSERT_TRUE(test::PathExists(path)) << path;
        EXPECT_EQ(GetFileVersionNumber(path.c_str()), c.number) << c.fixture;
        EXPECT_EQ(std::string(GetFileVersionString(path.c_str())), c.text) << c.fixture;
        const FileVersionInfo both = ReadFileVersion(path.c_str());
        EXPECT_EQ(both.number, c.number) << c.fixture;
        EXPECT_EQ(std::string(both.text), c.text) << c.fixture;
    }
    EXPECT_GT(GetFileVersionNumber(Fixture("fxhigh").c_str()), 0);
}

TEST(FileVersion, FilesWithoutAResourceGiveNoVersion) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "plain.dll", "MZ not really a program");
    const std::string longPath = dir.Path() + "\\" + std::string(300, 'x') + ".dll";
    const std::string paths[] = {dir / "missing.dll", dir / "plain.dll", dir.Path(), "", longPath};
    for (const std::string& path : paths) {
        EXPECT_EQ(GetFileVersionNumber(path.c_str()), 0) << path;
        EXPECT_EQ(std::string(GetFileVersionString(path.c_str())), "") << path;
    }
}

// The resource as the system reads it: the size query, then the read; empty when either
// fails.
std::vector<BYTE> SystemResource(const std::string& path, DWORD* size) {
    DWORD unused = 0;
    *size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    std::vector<BYTE> buffer(*size + 1, 0);
    if (*size == 0 || !GetFileVersionInfoA(path.c_str(), 0, *size, buffer.data())) {
        return {};
    }
    return buffer;
}

double SystemFixedVersion(const std::string& path) {
    DWORD size = 0;
    std::vector<BYTE> buffer = SystemResource(path, &size);
    void* block = nullptr;
    UINT length = 0;
    if (buffer.empty() || !VerQueryValueA(buffer.data(), "\\", &block, &length) || !length) {
        return 0;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    return fixed->dwFileVersionMS * 4294967296.0 + fixed->dwFileVersionLS;
}

std::vector<std::string> FilesOf(const std::string& directory, const char* pattern) {
    std::vector<std::string> paths;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((directory + "\\" + pattern).c_str(), &entry));
    if (search.IsValid()) {
        do {
            paths.push_back(directory + "\\" + entry.cFileName);
        } while (FindNextFileA(search.Get(), &entry));
    }
    return paths;
}

// Where path is read directly, its bytes and size are the system's; where not, nothing
// is given. Either way the version number that the library reports is the system's.
// Counts in versioned whether the system gives a resource; returns whether it was read.
bool ExpectTheSystemsBytesOrNone(const std::string& path, size_t* versioned) {
    DWORD size = 0;
    const std::vector<BYTE> expected = SystemResource(path, &size);
    *versioned += expected.empty() ? 0 : 1;
    std::vector<BYTE> resource;
    const bool read = ReadImageVersionResource(path.c_str(), resource);
    if (read) {
        EXPECT_EQ(size, resource.size() * 2 + 4) << path;
        EXPECT_TRUE(!expected.empty() &&
                    std::memcmp(expected.data(), resource.data(), resource.size()) == 0)
            << path;
    } else {
        EXPECT_TRUE(resource.empty()) << path;
    }
    EXPECT_EQ(ReadFileVersion(path.c_str()).number, SystemFixedVersion(path)) << path;
    return read;
}

// Every library and program of the system directory and every fixture: the usual
// one is read directly, with the system's bytes.
TEST(ImageVersionResource, ReadsTheBytesThatTheSystemGives) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    std::vector<std::string> paths = FilesOf(system, "*.dll");
    for (const std::string& path : FilesOf(system, "*.exe")) {
        paths.push_back(path);
    }
    const size_t systemFiles = paths.size();
    for (const char* name : {"fx1234a", "fxboth", "fxfixed", "fxlang", "fxlarge", "fxtext",
                             "fxzero", "fxsecond", "fxhigh", "fxnone", "fxtwolang", "fxmui"}) {
        paths.push_back(Fixture(name));
    }
    size_t read = 0;
    size_t versioned = 0; // files that the system gives a resource for
    for (const std::string& path : paths) {
        read += ExpectTheSystemsBytesOrNone(path, &versioned) ? 1 : 0;
    }
    // The usual file is read directly: all but 16-bit ones and those of several languages.
    EXPECT_GE(read * 4, versioned * 3) << read << " of " << versioned << " read directly";
    EXPECT_GT(systemFiles, 100u);
}

// Cut or damaged headers: nothing is read beyond what the file holds, and what is read
// is what the system reads.
TEST(ImageVersionResource, DamagedImagesAreReadAsTheSystemReadsThemOrNotAtAll) {
    test::TempDir dir;
    const std::string library = test::ReadFileBytes(Fixture("fxboth"));
    ASSERT_GT(library.size(), 4096u);
    const size_t nt =
        static_cast<unsigned char>(library[60]) | static_cast<unsigned char>(library[61]) << 8;
    struct Damage {
        const char* what;
        size_t at;         // where the bytes are put, or the length of a cut file
        std::string bytes; // empty: the file is cut at at
    };
    const Damage damages[] = {
        {"cut after MZ", 2, ""},
        {"cut in the DOS header", 63, ""},
        {"cut before the signature", nt, ""},
        {"cut in the section table", nt + 300, ""},
        {"cut after the headers", 1024, ""},
        {"cut in the middle", library.size() / 2, ""},
        {"cut before the end", library.size() - 1, ""},
        {"signature far away", 60, std::string("\xf0\xff\xff\xff", 4)},
        {"signature at the end of the headers", 60, std::string("\xfc\x0f\x00\x00", 4)},
        {"no optional header", nt + 20, std::string("\x00\x00", 2)},
        {"optional header too short", nt + 20, std::string("\x40\x00", 2)},
        {"optional header of 64 KB", nt + 20, std::string("\xff\xff", 2)},
        {"65535 sections", nt + 6, std::string("\xff\xff", 2)},
        {"unknown optional header", nt + 24, std::string("\x07\x01", 2)},
    };
    size_t versioned = 0;
    for (const Damage& d : damages) {
        std::string bytes = library.substr(0, d.bytes.empty() ? d.at : library.size());
        bytes.replace(std::min(d.at, bytes.size()), d.bytes.size(), d.bytes);
        const std::string path = dir / "damaged.dll";
        test::WriteFileBytes(path, bytes);
        SCOPED_TRACE(d.what);
        ExpectTheSystemsBytesOrNone(path, &versioned);
    }
}

TEST(ImageVersionResource, LeavesEveryDoubtToTheSystem) {
    test::TempDir dir;
    const std::string library = Fixture("fx1234a");
    ASSERT_TRUE(CopyFileA(library.c_str(), (dir / "noext").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(library.c_str(), (dir / "copy.dll").c_str(), FALSE));
    test::WriteFileBytes(dir / "text.dll", "MZ but no program");
    std::vector<BYTE> resource;
    ASSERT_TRUE(ReadImageVersionResource((dir / "copy.dll").c_str(), resource));
    const std::string unsure[] = {
        "copy.dll",                     // relative: the system searches its path
        dir / "noext",                  // no extension: the system adds .dll
        "\\\\?\\" + (dir / "copy.dll"), // verbatim path
        dir / "missing.dll",            //
        dir / "text.dll",               // not a program
        Fixture("fxnone"),              // no version resource
        Fixture("fxtwolang"),           // two languages: the system picks one
        Fixture("fxmui"),               // points to language files
    };
    for (const std::string& path : unsure) {
        EXPECT_FALSE(ReadImageVersionResource(path.c_str(), resource)) << path;
        EXPECT_TRUE(resource.empty()) << path;
    }
    // Held open for writing by someone else, it is not opened as the system opens it.
    const ScopedFileHandle writer(CreateFileA((dir / "copy.dll").c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.IsValid());
    EXPECT_FALSE(ReadImageVersionResource((dir / "copy.dll").c_str(), resource));
}

TEST(CompareVersions, OrdersFieldByField) {
    struct Case {
        const char* first;
        const char* second;
        int result;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "1.0", -1},
        {"1.0", "", 1},
        {"", "x", -1},                   // any text is newer than none
        {"x", "", 1},                    //
        {"0", "", 1},                    //
        {"1.2", "1.2.0.0", 0},           // missing fields are 0
        {"1.2.3", "1.2.3.0", 0},         //
        {"1.2.3.1", "1.2.3", 1},         //
        {"1.10", "1.9", 1},              // numbers, not text
        {"1.9", "1.10", -1},             //
        {"01.002", "1.2", 0},            //
        {"1.2.3.4", "1.2.3.5", -1},      // the fourth field counts
        {"1.2.3.5", "1.2.3.4", 1},       //
        {"2.0.0.0.9", "2.0.0.0.1", 0},   // the fifth does not
        {"1.2.3.4.5", "1.2.3.4", 0},     //
        {"3.5a", "3.5", 0},              // a field's reading ends at a non-digit
        {"3.5a", "3.6", -1},             //
        {"1 2", "1", 0},                 //
        {"a", "b", 0},                   // no digits read as 0
        {"1..3", "1.0.3", 0},            // an empty field is 0
        {"1, 2, 0, 0", "1, 0, 0, 0", 0}, // no ".": one field, read as 1
        {" 1 . 2 ", "1.2", 0},           // fields are trimmed
        {"-1", "0", -1},                 // signed fields
        {"1.-2", "1.-3", 1},             //
        {"+3", "3", 0},                  //
        {"-2147483648", "2147483647", -1},
        // Readings beyond 32 bits stop at the range's ends instead of wrapping.
        {"2147483648", "2147483647", 0},
        {"4294967297", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.first, c.second), c.result)
            << "'" << c.first << "' against '" << c.second << "'";
    }
}

} // namespace
