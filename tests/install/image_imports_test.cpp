#include "setup/install/image_imports.h"
#include "setup/paths/directories.h"
#include "base/scoped_handle.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using install_test::ImportFixture;

constexpr WORD kI386 = IMAGE_FILE_MACHINE_I386;
constexpr WORD kX64 = IMAGE_FILE_MACHINE_AMD64;

// Copies with memcpy because an offset into the image need not be aligned for T. A value that
// would run past the end of the bytes reads as all zeros instead.
template <typename T> T Get(const std::string& bytes, size_t at) {
    T value{};
    if (at + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + at, sizeof value);
    }
    return value;
}

// Offset 60 is e_lfanew in the MS-DOS header, which holds the file offset of the PE signature. An
// image shorter than 64 bytes gives 0.
size_t NtHeader(const std::string& image) {
    return Get<DWORD>(image, 60);
}

// The section header of the section that holds a relative address in its file bytes;
// all zeros when none holds it.
IMAGE_SECTION_HEADER SectionOf(const std::string& image, DWORD address) {
    // The signature takes 4 bytes and the file header 20, so the optional header starts at nt +
    // 24. Its size is the WORD at nt + 20 and the section table follows it directly; the number of
    // sections is the WORD at nt + 6.
    const size_t nt = NtHeader(image);
    const size_t table = nt + 24 + Get<WORD>(image, nt + 20);
    for (WORD i = 0; i < Get<WORD>(image, nt + 6); ++i) {
        // An entry beyond the end of the file reads as zeros, and with a raw size of 0 it can't
        // match any address.
        const auto s = Get<IMAGE_SECTION_HEADER>(image, table + i * sizeof(IMAGE_SECTION_HEADER));
        // The raw size is compared, not the virtual size, because only bytes present in the file
        // can be patched. Subtracting after the first comparison avoids the overflow that
        // VirtualAddress + SizeOfRawData could have.
        if (address >= s.VirtualAddress && address - s.VirtualAddress < s.SizeOfRawData) {
            return s;
        }
    }
    return IMAGE_SECTION_HEADER{};
}

// The file offset of a relative address; 0 when no section holds it.
size_t FileOffset(const std::string& image, DWORD address) {
    const IMAGE_SECTION_HEADER s = SectionOf(image, address);
    // A raw size of 0 can stand for "not found" because SectionOf never matches a section without
    // file bytes. For example, address 0x3010 in a section at 0x3000 whose bytes start at file
    // offset 0x1200 gives 0x1210.
    return s.SizeOfRawData == 0 ? 0 : s.PointerToRawData + (address - s.VirtualAddress);
}

// Puts one space between names and none at the ends, so an empty list gives "". The order is kept,
// which makes a comparison with the result check the order too.
std::string Join(const std::vector<CString>& names) {
    std::string text;
    for (const CString& name : names) {
        text += (text.empty() ? "" : " ") + name.Str();
    }
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 0x7F can have.
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Names must come back in table order and spelled as the image has them: "c" in the delay-load
// table stays "c", so no extension is added at this stage. Completing a name is left to the chain
// check.
TEST(ImageImports, ReadsTheNamesOfBothTablesOfBothKindsOfImage) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        WORD machine;
        const char* imports;
        const char* delayed;
    };
    // The paths in dir are only put together here. The files are written after the table and
    // before the loop that reads them.
    const Case cases[] = {
        {"system libraries", ImportFixture("chksys"), kI386, "KERNEL32.dll msvcrt.dll USER32.dll",
         ""},
        {"a library of its own", ImportFixture("chkbeside"), kI386,
         "KERNEL32.dll msvcrt.dll chkbase.dll", ""},
        {"an API set", ImportFixture("chkapiset"), kI386,
         "KERNEL32.dll msvcrt.dll api-ms-win-core-synch-l1-2-0.dll", ""},
        {"32-bit, delay-loads", dir / "delay32.dll", kI386, "a.dll", "b.dll c"},
        {"32-bit, old delay-load table", dir / "olddelay.dll", kI386, "a.dll", "b.dll"},
        {"64-bit", dir / "wide.dll", kX64, "kernel32.dll x.dll", "y.dll"},
        {"no imports", dir / "none.dll", kX64, "", ""},
    };
    test::WriteFileBytes(dir / "delay32.dll",
                         install_test::SyntheticImage(kI386, {"a.dll"}, {"b.dll", "c"}));
    test::WriteFileBytes(dir / "olddelay.dll",
                         install_test::SyntheticImage(kI386, {"a.dll"}, {"b.dll"}, true));
    test::WriteFileBytes(dir / "wide.dll",
                         install_test::SyntheticImage(kX64, {"kernel32.dll", "x.dll"}, {"y.dll"}));
    test::WriteFileBytes(dir / "none.dll", install_test::SyntheticImage(kX64, {}));
    for (const Case& c : cases) {
        // The machine asked for is the image's own in each of these cases, so a problem other than
        // IMAGE_FINE means that the tables were not read. The damage text is printed with it to
        // show why.
        const ImageImports read = ReadImageImports(c.path.c_str(), c.machine);
        EXPECT_EQ(read.problem, IMAGE_FINE) << c.what << ": " << read.damage;
        EXPECT_EQ(read.machine, c.machine) << c.what;
        EXPECT_EQ(Join(read.imports), c.imports) << c.what;
        EXPECT_EQ(Join(read.delayImports), c.delayed) << c.what;
    }
}

// On a mismatch the result must still carry the machine found in the file, since that is what a
// message names, while the list of imports stays empty. Both directions are covered: 64-bit images
// asked for as i386, and an i386 one asked for as x86-64.
TEST(ImageImports, AnImageOfTheOtherMachineIsNamedSo) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "patched.dll",
                         install_test::As64BitImage(test::ReadFileBytes(ImportFixture("chksys"))));
    test::WriteFileBytes(dir / "wide.dll", install_test::SyntheticImage(kX64, {"x.dll"}));
    test::WriteFileBytes(dir / "arm.dll", install_test::SyntheticImage(0xAA64, {"x.dll"}));
    struct Case {
        std::string path;
        WORD asked;
        WORD found;
        const char* name;
    };
    const Case cases[] = {
        {dir / "patched.dll", kI386, kX64, "x86-64"},
        {dir / "wide.dll", kI386, kX64, "x86-64"},
        {dir / "arm.dll", kX64, 0xAA64, "ARM64"},
        {ImportFixture("chksys"), kX64, kI386, "i386"},
    };
    for (const Case& c : cases) {
        const ImageImports read = ReadImageImports(c.path.c_str(), c.asked);
        EXPECT_EQ(read.problem, IMAGE_WRONG_MACHINE) << c.path;
        EXPECT_EQ(read.machine, c.found) << c.path;
        EXPECT_TRUE(read.imports.empty()) << c.path;
        EXPECT_EQ(std::string(ImageMachineName(read.machine)), c.name) << c.path;
    }
    // A machine without a name of its own is written as its number in hexadecimal.
    EXPECT_EQ(std::string(ImageMachineName(0x1234)), "machine 0x1234");
}

const char* ProblemName(ImageProblem problem) {
    switch (problem) {
    case IMAGE_FINE:
        return "fine";
    case IMAGE_MISSING:
        return "missing";
    case IMAGE_UNREADABLE:
        return "unreadable";
    case IMAGE_NOT_AN_IMAGE:
        return "not-an-image";
    case IMAGE_WRONG_MACHINE:
        return "wrong-machine";
    case IMAGE_DAMAGED:
        return "damaged";
    case IMAGE_CHAIN_TOO_DEEP:
        return "too-deep";
    case IMAGE_CHAIN_TOO_LARGE:
        return "too-large";
    }
    return "?";
}

// "missing chkgone.dll by beside\chkabsent.dll": the problem, the file and the file that
// needs it, with each directory given written as its label.
std::string Verdict(const ImportChainResult& result,
                    const std::vector<std::pair<std::string, std::string>>& labels) {
    // Compares without regard to case, as a result may spell a path differently from the test. The
    // backslash is part of the comparison so that a label for C:\t1 does not match C:\t10\a.dll.
    // With C:\t1 labelled "dir", C:\T1\a.dll becomes dir\a.dll; a path under none of the labels is
    // returned unchanged.
    const auto label = [&labels](std::string path) {
        for (const auto& l : labels) {
            if (Upper(path.substr(0, l.first.size() + 1)) == Upper(l.first + "\\")) {
                return l.second + path.substr(l.first.size());
            }
        }
        return path;
    };
    std::string verdict = ProblemName(result.problem);
    if (result.problem != IMAGE_FINE) {
        verdict += " " + label(result.file.Str());
    }
    // neededBy is empty when the problem lies in the checked image itself, so such a verdict has
    // no "by" part.
    if (!result.neededBy.IsEmpty()) {
        verdict += " by " + label(result.neededBy.Str());
    }
    return verdict;
}

// The fixtures as the loader meets them: each case puts the listed fixtures beside the
// checked library or into a directory of PATH ("64" after a name: a copy that says it is
// an x86-64 image), and the check must pass exactly where the loader loads the library.
TEST(CheckImportChain, PassesExactlyWhereTheLoaderLoadsTheLibrary) {
    struct Case {
        const char* what;
        const char* image;
        std::vector<std::string> beside;
        std::vector<std::string> onPath;
        const char* verdict;
    };
    // clang-format off
    const Case cases[] = {
        {"system libraries only", "chksys", {}, {}, "fine"},
        {"its library beside it", "chkbeside", {"chkbase"}, {}, "fine"},
        {"its library on PATH", "chkbeside", {}, {"chkbase"}, "fine"},
        {"its library nowhere", "chkbeside", {}, {},
         "missing chkbase.dll by beside\\chkbeside.dll"},
        {"an absent library", "chkabsent", {}, {}, "missing chkgone.dll by beside\\chkabsent.dll"},
        {"absent two levels down", "chkdeep", {"chkabsent"}, {},
         "missing chkgone.dll by beside\\chkabsent.dll"},
        {"absent two levels down, the middle on PATH", "chkdeep", {}, {"chkabsent"},
         "missing chkgone.dll by path\\chkabsent.dll"},
        {"two libraries that import each other", "chkloopa", {"chkloopb"}, {}, "fine"},
        {"one of a loop missing", "chkloopb", {}, {},
         "missing chkloopa.dll by beside\\chkloopb.dll"},
        {"an API set", "chkapiset", {}, {}, "fine"},
        {"itself 64-bit", "chksys64", {}, {}, "wrong-machine beside\\chksys.dll"},
        {"its library 64-bit", "chkbase64", {}, {}, "wrong-machine beside\\chkbase.dll"},
        {"the library it imports 64-bit", "chkbeside", {"chkbase64"}, {},
         "wrong-machine beside\\chkbase.dll by beside\\chkbeside.dll"},
        {"a 64-bit library before the one on PATH", "chkbeside", {"chkbase64"}, {"chkbase"},
         "wrong-machine beside\\chkbase.dll by beside\\chkbeside.dll"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir beside;
        test::TempDir path;
        const auto place = [](const test::TempDir& dir, std::string name) {
            const bool wide = name.size() > 2 && name.substr(name.size() - 2) == "64";
            if (wide) {
                name.resize(name.size() - 2);
            }
            const std::string bytes = test::ReadFileBytes(ImportFixture(name));
            test::WriteFileBytes(dir / (name + ".dll"),
                                 wide ? install_test::As64BitImage(bytes) : bytes);
            return dir / (name + ".dll");
        };
        const std::string image = place(beside, c.image);
        for (const std::string& name : c.beside) {
            place(beside, name);
        }
        for (const std::string& name : c.onPath) {
            place(path, name);
        }
        test::ScopedEnvironment environment("PATH", path.Path() + ";" + QuerySystemDir().Str());

        // The run's cache gives the same verdict, its listings fresh and kept.
        ImportCheckCache cache;
        for (int check = 0; check < 2; ++check) {
            ImportChainResult cached;
            CheckImportChain(image.c_str(), kI386, ImportSearchDirectories(image.c_str()), &cached,
                             {}, &cache);
            EXPECT_EQ(Verdict(cached, {{beside.Path(), "beside"}, {path.Path(), "path"}}),
                      c.verdict)
                << "with a cache";
        }
        ImportChainResult result;
        SetLastError(0);
        const int passed =
            CheckImportChain(image.c_str(), kI386, ImportSearchDirectories(image.c_str()), &result);
        const DWORD error = GetLastError();
        EXPECT_EQ(Verdict(result, {{beside.Path(), "beside"}, {path.Path(), "path"}}), c.verdict);
        EXPECT_EQ(passed, result.problem == IMAGE_FINE ? 1 : 0);
        const DWORD expectedError = result.problem == IMAGE_FINE      ? ERROR_SUCCESS
                                    : result.problem == IMAGE_MISSING ? ERROR_MOD_NOT_FOUND
                                                                      : ERROR_BAD_EXE_FORMAT;
        EXPECT_EQ(error, expectedError);
        if (result.problem == IMAGE_WRONG_MACHINE) {
            EXPECT_EQ(result.machine, kX64);
        }

        const ScopedModule loaded(
            LoadLibraryExA(image.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        EXPECT_EQ(loaded.IsValid(), passed == 1) << "the loader's error " << GetLastError();
    }
}

// Libraries that the loader takes from the program's own directory or the current one
// are not found for a later client; PATH's relative entries mean a current directory too.
TEST(ImportSearchDirectories, TheLibrarysOwnThenTheSystemsThenPath) {
    // Asked from the system instead of written out, since these directories differ between
    // machines.
    const std::string system = QuerySystemDir().Str();
    const std::string windows = GetWindowsDir().Str();
    // Of these entries three are kept: C:\tools\bin, the network share and the module's own
    // directory, which counts here because PATH names it. The relative, blank, quoted and empty
    // entries are dropped. So are two repeats: the system directory with a final backslash and
    // C:\TOOLS\BIN, which show that entries are compared without regard to case or a final
    // backslash.
    test::ScopedEnvironment environment(
        "PATH", "C:\\tools\\bin;relative\\dir; ;\"C:\\quoted\";" + system +
                    "\\;\\\\server\\share\\lib;;C:\\TOOLS\\BIN;" + GetModuleDir().Str());
    const std::vector<CString> directories = ImportSearchDirectories("D:\\drivers\\x\\drv.dll");
    EXPECT_EQ(Join(directories), "D:\\drivers\\x " + system + " " + windows +
                                     " C:\\tools\\bin \\\\server\\share\\lib " +
                                     GetModuleDir().Str());
    // With an empty PATH only the library's directory and the two of the system remain. A drive's
    // root keeps its backslash, because "D:" alone would mean the current directory on that drive.
    test::ScopedEnvironment noPath("PATH", "");
    EXPECT_EQ(Join(ImportSearchDirectories("D:\\drv.dll")), "D:\\ " + system + " " + windows);
}

// Chains made of small images: how deep they may go, loops, names as the loader reads
// them, API sets, 64-bit chains and the delay-loaded libraries noted.
TEST(CheckImportChain, ChainsOfEveryShape) {
    struct Library {
        std::string name;
        WORD machine;
        std::vector<std::string> imports;
        std::vector<std::string> delayed;
    };
    // c00.dll imports c01.dll, ... up to the last, which imports nothing.
    const auto chain = [](int length) {
        std::vector<Library> libraries;
        for (int i = 0; i < length; ++i) {
            char name[16];
            char next[16];
            snprintf(name, sizeof name, "c%02d.dll", i);
            snprintf(next, sizeof next, "c%02d.dll", i + 1);
            libraries.push_back({name, kI386, {}, {}});
            if (i + 1 < length) {
                libraries.back().imports.push_back(next);
            }
        }
        return libraries;
    };
    const std::string synch = "api-ms-win-core-synch-l1-2-0.dll";
    const std::string noSet = "ext-ms-win-tamrock-none-l1-1-0.dll";
    struct Case {
        const char* what;
        std::vector<Library> libraries; // the first is checked
        WORD machine;
        const char* verdict; // as Verdict writes it, the directory as "dir"
        const char* delayMissing;
    };
    // clang-format off
    const Case cases[] = {
        {"64 levels below", chain(kDeepestImportChain + 1), kI386, "fine", ""},
        {"65 levels below", chain(kDeepestImportChain + 2), kI386,
         "too-deep dir\\c65.dll by dir\\c64.dll", ""},
        {"a loop of three", {{"a.dll", kI386, {"b.dll"}, {}}, {"b.dll", kI386, {"c.dll"}, {}},
                             {"c.dll", kI386, {"a.dll", "kernel32.dll"}, {}}},
         kI386, "fine", ""},
        {"imports itself", {{"a.dll", kI386, {"A.DLL"}, {}}}, kI386, "fine", ""},
        {"a name without extension", {{"a.dll", kI386, {"b"}, {}}, {"b.dll", kI386, {}, {}}},
         kI386, "fine", ""},
        {"a name without extension, missing", {{"a.dll", kI386, {"b"}, {}}}, kI386,
         "missing b.dll by dir\\a.dll", ""},
        {"a final period: no extension", {{"a.dll", kI386, {"b."}, {}}, {"b", kI386, {}, {}}},
         kI386, "fine", ""},
        {"a final period, only b.dll there",
         {{"a.dll", kI386, {"b."}, {}}, {"b.dll", kI386, {}, {}}}, kI386,
         "missing b by dir\\a.dll", ""},
        {"an API set the system resolves", {{"a.dll", kI386, {synch}, {}}}, kI386, "fine", ""},
        {"an API set the system does not know", {{"a.dll", kI386, {noSet}, {}}}, kI386,
         "missing ext-ms-win-tamrock-none-l1-1-0.dll by dir\\a.dll", ""},
        {"an unknown API set's name as a file",
         {{"a.dll", kI386, {noSet}, {}}, {noSet, kI386, {}, {}}}, kI386, "fine", ""},
        {"64-bit chain", {{"w1.dll", kX64, {"w2.dll"}, {}}, {"w2.dll", kX64, {}, {}}}, kX64,
         "fine", ""},
        {"64-bit chain, a 32-bit link",
         {{"w1.dll", kX64, {"w2.dll"}, {}}, {"w2.dll", kI386, {}, {}}}, kX64,
         "wrong-machine dir\\w2.dll by dir\\w1.dll", ""},
        {"64-bit chain, a link missing", {{"w1.dll", kX64, {"w2.dll"}, {}}}, kX64,
         "missing w2.dll by dir\\w1.dll", ""},
        {"64-bit image in the 32-bit check", {{"w1.dll", kX64, {}, {}}}, kI386,
         "wrong-machine dir\\w1.dll", ""},
        {"delay-loaded: noted, not needed",
         {{"a.dll", kI386, {}, {"gone.dll", "kernel32.dll", synch, noSet, "d.dll"}},
          {"d.dll", kI386, {}, {}}},
         kI386, "fine", "gone.dll ext-ms-win-tamrock-none-l1-1-0.dll"},
        {"delay-loaded below the checked image: not noted",
         {{"a.dll", kI386, {"b.dll"}, {}}, {"b.dll", kI386, {}, {"gone.dll"}}}, kI386, "fine", ""},
        {"an import table without end",
         {{"a.dll", kI386, std::vector<std::string>(4097, "kernel32.dll"), {}}}, kI386,
         "damaged dir\\a.dll", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const Library& library : c.libraries) {
            test::WriteFileBytes(
                dir / library.name,
                install_test::SyntheticImage(library.machine, library.imports, library.delayed));
        }
        const std::vector<CString> directories = {dir.Path().c_str(), QuerySystemDir(),
                                                  GetWindowsDir()};
        // The run's cache gives the same verdict, read afresh and answered from it.
        ImportCheckCache cache;
        for (ImportCheckCache* answers : {&cache, &cache}) {
            ImportChainResult cached;
            CheckImportChain((dir / c.libraries[0].name).c_str(), c.machine, directories, &cached,
                             {}, answers);
            EXPECT_EQ(Verdict(cached, {{dir.Path(), "dir"}}), c.verdict) << "with a cache";
            EXPECT_EQ(Join(cached.delayMissing), c.delayMissing) << "with a cache";
        }
        ImportChainResult result;
        const int passed =
            CheckImportChain((dir / c.libraries[0].name).c_str(), c.machine, directories, &result);
        const DWORD error = GetLastError();
        EXPECT_EQ(Verdict(result, {{dir.Path(), "dir"}}), c.verdict);
        EXPECT_EQ(passed, result.problem == IMAGE_FINE ? 1 : 0);
        EXPECT_EQ(Join(result.delayMissing), c.delayMissing);
        if (result.problem == IMAGE_DAMAGED) {
            EXPECT_NE(result.damage.Find("4096"), -1) << result.damage;
        }
        if (result.problem == IMAGE_CHAIN_TOO_DEEP) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_TOO_MANY_MODULES));
        }
    }
}

// A dry run checks the files that the real run would have installed by then: where the
// check looks for a file, a stand-in counts as that file, and results name the file.
TEST(CheckImportChain, StandInsCountAsTheFilesTheyStandFor) {
    test::TempDir target; // where the real run would put the files
    test::TempDir source; // where they are now
    for (const char* name : {"chkbeside", "chkbase"}) {
        ASSERT_TRUE(CopyFileA(ImportFixture(name).c_str(),
                              (source / (std::string(name) + ".dll")).c_str(), FALSE));
    }
    test::WriteFileBytes(source / "wide.dll",
                         install_test::As64BitImage(test::ReadFileBytes(ImportFixture("chkbase"))));
    test::WriteFileBytes(target / "chkbase.dll", "not a library: the stand-in counts instead");
    const std::string beside = target / "chkbeside.dll";
    struct Case {
        const char* what;
        std::vector<ImageStandIn> standIns;
        const char* verdict;
    };
    const Case cases[] = {
        {"both stood in for",
         {{beside.c_str(), (source / "chkbeside.dll").c_str()},
          {Upper(target / "chkbase.dll").c_str(), (source / "chkbase.dll").c_str()}},
         "fine"},
        {"the import is the file there",
         {{beside.c_str(), (source / "chkbeside.dll").c_str()}},
         "not-an-image target\\chkbase.dll by target\\chkbeside.dll"},
        {"the import stood in for by a 64-bit one",
         {{beside.c_str(), (source / "chkbeside.dll").c_str()},
          {(target / "chkbase.dll").c_str(), (source / "wide.dll").c_str()}},
         "wrong-machine target\\chkbase.dll by target\\chkbeside.dll"},
        {"no stand-in for the checked one", {}, "missing target\\chkbeside.dll"},
    };
    // Without a cache, and with one for all the cases, as a dry run's checks share it:
    // an entry is the file read, a stand-in's or the one there.
    ImportCheckCache shared;
    for (ImportCheckCache* cache : {static_cast<ImportCheckCache*>(nullptr), &shared, &shared}) {
        for (const Case& c : cases) {
            ImportChainResult result;
            CheckImportChain(beside.c_str(), kI386, {target.Path().c_str(), QuerySystemDir()},
                             &result, c.standIns, cache);
            EXPECT_EQ(Verdict(result, {{target.Path(), "target"}}), c.verdict)
                << c.what << (cache ? " (with a cache)" : "");
        }
    }
}

// The run's cache reads each image once however many checks meet it; a check answered
// from it reads nothing of it, so that its bytes do not count again; a file replaced in
// between is read again.
TEST(ImportCheckCache, ReadsEachImageOnceAndAgainWhenItIsReplaced) {
    test::TempDir dir;
    const auto write = [&](const char* name, const std::vector<std::string>& imports) {
        test::WriteFileBytes(dir / name, install_test::SyntheticImage(kI386, imports));
    };
    write("one.dll", {"shared.dll"});
    write("two.dll", {"shared.dll"});
    write("shared.dll", {"base.dll"});
    write("base.dll", {});
    const std::vector<CString> directories = {dir.Path().c_str()};
    const auto check = [&](const char* name, ImportCheckCache* cache, ImportChainResult* result) {
        return CheckImportChain((dir / name).c_str(), kI386, directories, result, {}, cache);
    };
    ImportChainResult alone;
    ASSERT_EQ(check("two.dll", nullptr, &alone), 1) << Verdict(alone, {{dir.Path(), "dir"}});
    ImportChainResult below; // shared.dll and base.dll, which two.dll's chain holds
    ASSERT_EQ(check("shared.dll", nullptr, &below), 1);

    ImportCheckCache cache;
    ImportChainResult first;
    ImportChainResult second;
    ASSERT_EQ(check("one.dll", &cache, &first), 1);
    EXPECT_EQ(cache.ImagesRead(), 3u);
    EXPECT_EQ(first.bytesRead, alone.bytesRead) << "a cold cache reads what a check alone does";
    ASSERT_EQ(check("two.dll", &cache, &second), 1);
    EXPECT_EQ(cache.ImagesRead(), 4u) << "two.dll only";
    EXPECT_EQ(cache.ImagesAnswered(), 2u) << "shared.dll and base.dll";
    EXPECT_EQ(second.bytesRead, alone.bytesRead - below.bytesRead) << "its own image's only";

    // shared.dll replaced by one whose import is missing, base.dll by one of another machine.
    write("shared.dll", {"base.dll", "gone.dll"});
    ImportChainResult replaced;
    EXPECT_EQ(check("two.dll", &cache, &replaced), 0);
    EXPECT_EQ(Verdict(replaced, {{dir.Path(), "dir"}}), "missing gone.dll by dir\\shared.dll");
    test::WriteFileBytes(dir / "shared.dll", install_test::SyntheticImage(kI386, {"base.dll"}));
    test::WriteFileBytes(dir / "base.dll",
                         install_test::SyntheticImage(IMAGE_FILE_MACHINE_AMD64, {}));
    EXPECT_EQ(check("one.dll", &cache, &replaced), 0);
    EXPECT_EQ(Verdict(replaced, {{dir.Path(), "dir"}}),
              "wrong-machine dir\\base.dll by dir\\shared.dll");
}

// The run's cache sees, at the next check, a file added to, removed from or renamed in a
// search directory: the same verdicts as checks without a cache, at once after the
// change (the directory not listed yet) and once the directory has settled (listed again,
// as the file system's own time of the directory says it changed).
TEST(ImportCheckCache, SeesFilesAddedRemovedAndRenamedBetweenChecks) {
    for (const bool settle : {false, true}) {
        SCOPED_TRACE(settle ? "once settled" : "at once");
        test::TempDir own;   // the checked library's directory, searched first
        test::TempDir later; // searched after it
        test::WriteFileBytes(own / "top.dll", install_test::SyntheticImage(kI386, {"lib.dll"}));
        const std::vector<CString> directories = {own.Path().c_str(), later.Path().c_str()};
        const auto write = [](const std::string& path, WORD machine) {
            test::WriteFileBytes(path, install_test::SyntheticImage(machine, {}));
        };
        const auto remove = [](const std::string& path) {
            ASSERT_TRUE(DeleteFileA(path.c_str())) << path << ": error " << GetLastError();
        };
        const auto rename = [](const std::string& from, const std::string& to) {
            ASSERT_TRUE(MoveFileA(from.c_str(), to.c_str()))
                << from << ": error " << GetLastError();
        };
        struct Step {
            const char* what;
            std::function<void()> change;
            const char* verdict;
            size_t listings; // once settled: the directories listed again for the check
        };
        // clang-format off
        const Step steps[] = {
            {"in the later directory", [&] { write(later / "lib.dll", kI386); }, "fine", 2},
            {"nothing changed", [] {}, "fine", 0},
            {"a 64-bit one added to the first directory", [&] { write(own / "lib.dll", kX64); },
             "wrong-machine own\\lib.dll by own\\top.dll", 1},
            {"the 64-bit one removed", [&] { remove(own / "lib.dll"); }, "fine", 1},
            {"removed from the later one too", [&] { remove(later / "lib.dll"); },
             "missing lib.dll by own\\top.dll", 1},
            {"added again, in another case", [&] { write(later / "LIB.DLL", kI386); }, "fine", 1},
            {"renamed away", [&] { rename(later / "LIB.DLL", later / "other.dll"); },
             "missing lib.dll by own\\top.dll", 1},
            {"renamed back", [&] { rename(later / "other.dll", later / "Lib.Dll"); }, "fine", 1},
            {"a 64-bit one renamed into the first directory",
             [&] { write(own / "wide.tmp", kX64); rename(own / "wide.tmp", own / "lib.dll"); },
             "wrong-machine own\\lib.dll by own\\top.dll", 1},
        };
        // clang-format on
        const std::vector<std::pair<std::string, std::string>> labels = {{own.Path(), "own"},
                                                                         {later.Path(), "later"}};
        ImportCheckCache cache;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            if (settle) {
                Sleep(2 * kUnsettledDirectoryMs);
            }
            const size_t listed = cache.DirectoriesListed();
            ImportChainResult cached;
            CheckImportChain((own / "top.dll").c_str(), kI386, directories, &cached, {}, &cache);
            EXPECT_EQ(Verdict(cached, labels), step.verdict) << "with the cache";
            if (settle) {
                EXPECT_EQ(cache.DirectoriesListed() - listed, step.listings);
            }
            ImportChainResult alone;
            CheckImportChain((own / "top.dll").c_str(), kI386, directories, &alone);
            EXPECT_EQ(Verdict(alone, labels), step.verdict) << "without a cache";
        }
    }
}

// A directory is listed once while its time is unchanged, not while its time is recent
// (a second change in the clock's tick would not change it), and again once a change has
// set another time; a check lists each directory where it looks at most once.
TEST(ImportCheckCache, ListsADirectoryOnceUntilItChanges) {
    test::TempDir own;
    test::TempDir later;
    test::WriteFileBytes(own / "top.dll",
                         install_test::SyntheticImage(kI386, {"a.dll", "b.dll", "c.dll"}));
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        test::WriteFileBytes(later / name, install_test::SyntheticImage(kI386, {}));
    }
    const std::vector<CString> directories = {own.Path().c_str(), later.Path().c_str()};
    const time_t now = time(nullptr);
    ASSERT_TRUE(install_test::SetWriteTime(own.Path(), now - 3600));
    ASSERT_TRUE(install_test::SetWriteTime(later.Path(), now - 3600));
    ImportCheckCache cache;
    const auto check = [&](const char* verdict) {
        ImportChainResult result;
        CheckImportChain((own / "top.dll").c_str(), kI386, directories, &result, {}, &cache);
        EXPECT_EQ(Verdict(result, {{own.Path(), "own"}, {later.Path(), "later"}}), verdict);
    };
    check("fine");
    EXPECT_EQ(cache.DirectoriesListed(), 2u) << "each directory once for three names";
    check("fine");
    check("fine");
    EXPECT_EQ(cache.DirectoriesListed(), 2u) << "kept while unchanged";
    EXPECT_EQ(cache.ImagesAnswered(), 8u) << "the four images answered at each later check";

    ASSERT_TRUE(DeleteFileA((later / "b.dll").c_str()));
    check("missing b.dll by own\\top.dll");
    // A time the clock has not reached yet stands for one just set: not listed.
    ASSERT_TRUE(install_test::SetWriteTime(later.Path(), now + 3600));
    const size_t listed = cache.DirectoriesListed();
    check("missing b.dll by own\\top.dll");
    check("missing b.dll by own\\top.dll");
    EXPECT_EQ(cache.DirectoriesListed(), listed) << "a directory of a recent time";
    ASSERT_TRUE(install_test::SetWriteTime(later.Path(), now - 3600, 1));
    check("missing b.dll by own\\top.dll");
    check("missing b.dll by own\\top.dll");
    EXPECT_EQ(cache.DirectoriesListed(), listed + 1) << "listed once its time is old";
}

// A listing finds a file by its short name as a lookup does, and answers for the long
// name; a name that the system rewrites (a trailing blank) is looked up as before.
TEST(ImportCheckCache, FindsFilesByEitherNameInAnyCase) {
    test::TempDir dir;
    const std::string longName = "a library of a long name.dll";
    test::WriteFileBytes(dir / longName, install_test::SyntheticImage(kI386, {}));
    ASSERT_TRUE(install_test::SetWriteTime(dir.Path(), time(nullptr) - 3600));
    char shortPath[MAX_PATH + 1] = {};
    ASSERT_NE(GetShortPathNameA((dir / longName).c_str(), shortPath, sizeof shortPath), 0u);
    const std::string shortName =
        std::string(shortPath).substr(std::string(shortPath).rfind('\\') + 1);
    ImportCheckCache cache;
    cache.BeginCheck();
    struct Case {
        std::string name;
        std::string found; // the file's name as Find gives it; empty: none
    };
    const Case cases[] = {
        {longName, longName},  {Upper(longName), longName},
        {shortName, longName}, {"a library of a long name", ""},
        {"absent.dll", ""},
    };
    for (const Case& c : cases) {
        const CString found = cache.Find(dir.Path().c_str(), c.name.c_str());
        EXPECT_EQ(found.Str(), c.found.empty() ? std::string() : dir / c.found) << c.name;
        EXPECT_EQ(FileExists((dir / c.name).c_str()), c.found.empty() ? 0 : 1) << c.name;
    }
    EXPECT_EQ(cache.DirectoriesListed(), 1u);
    // Looked up as the system does it, whatever it makes of the blank.
    const std::string blank = longName + " ";
    const CString found = cache.Find(dir.Path().c_str(), blank.c_str());
    EXPECT_EQ(found.IsEmpty(), FileExists((dir / blank).c_str()) == 0) << found.Str();
}

// Cut and damaged copies of a library with an import of its own (its import found beside
// it), checked themselves and as another's import: each gives its reason and no crash;
// what the loader ignores changes nothing.
TEST(CheckImportChain, DamagedImagesGiveTheirReason) {
    const std::string library = test::ReadFileBytes(ImportFixture("chkbeside"));
    ASSERT_GT(library.size(), 4096u);
    const size_t nt = NtHeader(library);
    const size_t directories = nt + 24 + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    const size_t importEntry = directories + IMAGE_DIRECTORY_ENTRY_IMPORT * 8;
    const DWORD tableAddress = Get<DWORD>(library, importEntry);
    const size_t table = FileOffset(library, tableAddress);
    ASSERT_NE(table, 0u);
    const IMAGE_SECTION_HEADER tableSection = SectionOf(library, tableAddress);
    const DWORD tableSectionEnd = tableSection.VirtualAddress + tableSection.Misc.VirtualSize;
    // The third entry names chkbase.dll (see the first test).
    const size_t third = table + 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR);
    const size_t name =
        FileOffset(library, Get<DWORD>(library, third + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name)));
    ASSERT_EQ(library.compare(name, 12, std::string("chkbase.dll\0", 12)), 0);
    const auto dword = [](DWORD value) { return std::string(reinterpret_cast<char*>(&value), 4); };
    // A section header's size, address and file size that make it show 16 bytes of zeros
    // over the third name, where it is the first section of the table or the last.
    const size_t sectionTable = nt + 24 + Get<WORD>(library, nt + 20);
    const size_t lastSection =
        sectionTable + (Get<WORD>(library, nt + 6) - 1) * sizeof(IMAGE_SECTION_HEADER);
    const std::string overName =
        dword(16) + dword(Get<DWORD>(library, third + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name))) +
        dword(0);
    struct Damage {
        const char* what;
        size_t at;         // where the bytes go, or the length of a cut file
        std::string bytes; // empty: the file is cut at at
        ImageProblem problem;
        const char* reason; // a part of the damage's text
    };
    const Damage damages[] = {
        {"empty", 0, "", IMAGE_NOT_AN_IMAGE, "no MZ header"},
        {"text", 0, "This is not a program", IMAGE_NOT_AN_IMAGE, "no MZ header"},
        {"cut after MZ", 2, "", IMAGE_DAMAGED, "MS-DOS header"},
        {"cut before the PE header", nt, "", IMAGE_DAMAGED, "beyond the end"},
        {"cut in the file header", nt + 10, "", IMAGE_DAMAGED, "file header"},
        {"cut in the optional header", nt + 100, "", IMAGE_DAMAGED, "optional header"},
        {"cut in the section table", nt + 24 + Get<WORD>(library, nt + 20) + 20, "", IMAGE_DAMAGED,
         "section table"},
        {"cut in half", library.size() / 2, "", IMAGE_DAMAGED, "cut short"},
        {"cut in the symbols after the sections", library.size() - 1, "", IMAGE_FINE, ""},
        {"PE header far away", 60, dword(0xFFFFFFF0), IMAGE_DAMAGED, "beyond the end"},
        {"a 16-bit library", nt, "NE", IMAGE_NOT_AN_IMAGE, "16-bit"},
        {"an MS-DOS program", nt, "XX", IMAGE_NOT_AN_IMAGE, "MS-DOS program"},
        {"no optional header", nt + 20, std::string("\0\0", 2), IMAGE_DAMAGED, "too short"},
        {"optional header of 64 KB", nt + 20, "\xff\xff", IMAGE_DAMAGED, ""},
        {"65535 sections", nt + 6, "\xff\xff", IMAGE_DAMAGED, "section table"},
        {"a 64-bit optional header", nt + 24, "\x0b\x02", IMAGE_DAMAGED, "32-bit image"},
        {"an x86-64 machine", nt + 4, "\x64\x86", IMAGE_WRONG_MACHINE, ""},
        {"no data directories", directories - 4, dword(0), IMAGE_FINE, ""},
        {"import table outside the image", importEntry, dword(0x7FFFFFF0), IMAGE_DAMAGED,
         "outside the image"},
        {"import table at the end of its section", importEntry, dword(tableSectionEnd - 8),
         IMAGE_DAMAGED, "runs past"},
        {"a name outside the image", third + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name),
         dword(0x7FFFFFF0), IMAGE_DAMAGED, "name"},
        {"a name without end", name, std::string(300, 'A'), IMAGE_DAMAGED, "name"},
        {"an empty name", name, std::string("\0", 1), IMAGE_DAMAGED, "names no library"},
        {"a name with a path", name, "c:\\", IMAGE_DAMAGED, "names no library"},
        // Where sections overlap, the first of the table shows the bytes.
        {"an earlier section over a name", sectionTable + 8, overName, IMAGE_DAMAGED,
         "names no library"},
        {"a later section over a name", lastSection + 8, overName, IMAGE_FINE, ""},
        // The loader ends the table at an entry without thunks, whatever its name.
        {"the table ended early", third + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name),
         dword(0x7FFFFFF0) + dword(0), IMAGE_FINE, ""},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        test::TempDir dir;
        ASSERT_TRUE(
            CopyFileA(ImportFixture("chkbase").c_str(), (dir / "chkbase.dll").c_str(), FALSE));
        std::string bytes = library.substr(0, d.bytes.empty() ? d.at : library.size());
        if (!d.bytes.empty()) {
            bytes.replace(d.at, std::min(d.bytes.size(), bytes.size() - d.at), d.bytes);
        }
        const std::string path = dir / "chkbeside.dll";
        test::WriteFileBytes(path, bytes);
        // Checked itself, and as the import of another library.
        test::WriteFileBytes(dir / "top.dll",
                             install_test::SyntheticImage(kI386, {"chkbeside.dll"}));
        for (const std::string& checked : {path, dir / "top.dll"}) {
            ImportChainResult result;
            const int passed = CheckImportChain(checked.c_str(), kI386,
                                                {dir.Path().c_str(), QuerySystemDir()}, &result);
            EXPECT_EQ(passed, d.problem == IMAGE_FINE ? 1 : 0) << checked;
            EXPECT_EQ(result.problem, d.problem) << checked << ": " << result.damage;
            EXPECT_NE(result.damage.Find(d.reason), -1) << checked << ": " << result.damage;
            if (d.problem != IMAGE_FINE) {
                EXPECT_EQ(result.file.Str(), path);
                EXPECT_EQ(result.neededBy.Str(), checked == path ? std::string() : checked);
            }
        }
    }
}

// Crafted images of 65,535 sections with 4,095 imports of one 200-character name, each
// naming the next (the last names a plain library): one is checked whole, a chain of
// four is refused once the check has read more than its budget, with its reason. A
// library's real chain, system libraries and all, stays far below the budget.
TEST(CheckImportChain, CraftedImagesAreRefusedOnceTheCheckHasReadItsBudget) {
    const WORD kSections = 65535;
    const size_t kImports = 4095;
    const size_t kNameLength = 200;
    // "crafted2xxx...x.dll", 200 characters.
    const auto name = [&](int link) {
        std::string text = "crafted" + std::to_string(link);
        return text + std::string(kNameLength - text.size() - 4, 'x') + ".dll";
    };
    const auto crafted = [&](int link) {
        return install_test::SyntheticImage(
            kI386, std::vector<std::string>(kImports, name(link + 1)), {}, false, kSections - 1);
    };
    ASSERT_EQ(Get<WORD>(crafted(1), NtHeader(crafted(1)) + 6), kSections);
    // One image reads its section table and its names once: within the budget.
    const DWORD oneImage =
        static_cast<DWORD>(kSections * sizeof(IMAGE_SECTION_HEADER) +
                           kImports * (sizeof(IMAGE_IMPORT_DESCRIPTOR) + kNameLength + 1));
    ASSERT_LT(oneImage, kMostImageBytesPerCheck);
    ASSERT_GT(3 * oneImage, kMostImageBytesPerCheck);
    struct Case {
        const char* what;
        int links; // crafted images chained before the plain library
        const char* verdict;
    };
    const Case cases[] = {
        {"one crafted image", 1, "fine"},
        {"four chained", 4, "too-large dir\\crafted3 by dir\\crafted2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir chain;
        ASSERT_LT((chain / name(1)).size(), size_t{MAX_PATH}) << "the crafted names do not fit";
        for (int link = 1; link <= c.links; ++link) {
            test::WriteFileBytes(chain / name(link), crafted(link));
        }
        test::WriteFileBytes(chain / name(c.links + 1), install_test::SyntheticImage(kI386, {}));
        ImportChainResult result;
        SetLastError(0);
        const int passed =
            CheckImportChain((chain / name(1)).c_str(), kI386, {chain.Path().c_str()}, &result);
        const DWORD error = GetLastError();
        // The long names shortened to their first part.
        std::string verdict = Verdict(result, {{chain.Path(), "dir"}});
        for (int link = 1; link <= c.links + 1; ++link) {
            for (size_t at = verdict.find(name(link)); at != std::string::npos;
                 at = verdict.find(name(link))) {
                verdict.replace(at, name(link).size(), "crafted" + std::to_string(link));
            }
        }
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(passed, result.problem == IMAGE_FINE ? 1 : 0);
        if (passed) {
            EXPECT_GE(result.bytesRead, oneImage);
            EXPECT_LE(result.bytesRead, kMostImageBytesPerCheck);
        } else {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
            EXPECT_NE(
                result.damage.Find((std::to_string(kMostImageBytesPerCheck) + " bytes").c_str()),
                -1)
                << result.damage;
            EXPECT_GT(result.bytesRead, kMostImageBytesPerCheck);
        }
    }

    // The fixtures' chains read the system's own libraries too.
    for (const char* fixture : {"chksys", "chkapiset"}) {
        ImportChainResult result;
        const std::string image = ImportFixture(fixture);
        EXPECT_EQ(
            CheckImportChain(image.c_str(), kI386, ImportSearchDirectories(image.c_str()), &result),
            1)
            << fixture;
        EXPECT_LT(result.bytesRead, kMostImageBytesPerCheck / 8) << fixture;
    }
}

TEST(CheckImportChain, FilesThatAreNoImages) {
    test::TempDir dir;
    // The text starts with "MZ" and so gets past the first test, but its 38 bytes are fewer than
    // the 64 of an MS-DOS header. That makes it a damaged image and not a file that is no image.
    test::WriteFileBytes(dir / "text.dll", "MZ but nothing more that a program has");
    struct Case {
        std::string path;
        ImageProblem problem;
        DWORD error;
    };
    // A missing directory counts the same as a missing file. A directory in place of a file exists
    // but can't be read, and here the error is access denied, not one of the two loader errors.
    const Case cases[] = {
        {dir / "missing.dll", IMAGE_MISSING, ERROR_MOD_NOT_FOUND},
        {dir / "nodir\\missing.dll", IMAGE_MISSING, ERROR_MOD_NOT_FOUND},
        {dir.Path(), IMAGE_UNREADABLE, ERROR_ACCESS_DENIED},
        {dir / "text.dll", IMAGE_DAMAGED, ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        ImportChainResult result;
        // The last error is read right after this call; a call put between the two could change
        // it.
        EXPECT_EQ(CheckImportChain(c.path.c_str(), kI386, {QuerySystemDir()}, &result), 0)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        EXPECT_EQ(result.problem, c.problem) << c.path;
        EXPECT_EQ(result.file.Str(), c.path);
    }
}

} // namespace
