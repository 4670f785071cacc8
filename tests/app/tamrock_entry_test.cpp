// The real tamrock.exe, started the way an installer starts it: it ends by itself with
// exit code 0 whatever its command line holds.
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& TamrockPath() {
    static const std::string path = test::WinPath(TAMROCK_EXE);
    return path;
}

// The tails of the command lines an installer may pass.
const char* const kTails[] = {
    "",                                                          // empty tail
    "C:\\SRC\\ODBC|D:\\SHARED\\ODBC|C:\\SRC\\SETUP.INI|/SILENT", // four fields
    "C:\\A | C:\\B |C:\\C.INI| /Silent ",                        // blanks around the bars
    "a|b|c|d|e|f",                                               // more than four
    "C:\\ONLY\\ONE",                                             // no bar
};

void ExpectCleanEnd(const std::string& commandLine) {
    // Any box the program shows is answered, so that a run cannot hang on one.
    test::MessageBoxWatcher watcher;
    const test::RunResult run = test::RunProgram(commandLine, 30000);
    EXPECT_TRUE(run.finished) << "still running after 30 s: " << commandLine;
    EXPECT_EQ(run.exitCode, 0u) << commandLine;
}

TEST(TamrockEntry, UnquotedProgramPath) {
    ASSERT_EQ(TamrockPath().find(' '), std::string::npos) << TamrockPath();
    for (const char* tail : kTails) {
        ExpectCleanEnd(TamrockPath() + (*tail ? " " : "") + tail);
    }
    ExpectCleanEnd(TamrockPath() + "   "); // only blanks after the name
}

TEST(TamrockEntry, QuotedProgramPathWithBlanks) {
    test::TempDir temp;
    const std::string dir = temp / "Program Files (x86) copy";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
    const std::string copy = dir + "\\tamrock.exe";
    ASSERT_TRUE(CopyFileA(TamrockPath().c_str(), copy.c_str(), FALSE)) << GetLastError();
    for (const char* tail : kTails) {
        ExpectCleanEnd("\"" + copy + "\"" + (*tail ? " " : "") + tail);
    }
    ExpectCleanEnd("\"" + copy + "\"C:\\A|C:\\B"); // no blank after the closing quote
}

// An installer starts tamrock as a windowed 32-bit program on a machine that has only
// Windows' own libraries: the header says so, and every imported DLL is a system one.
TEST(TamrockEntry, IsAWindowedProgramImportingOnlySystemLibraries) {
    const std::string image = test::ReadFileBytes(TamrockPath());
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    auto at = [&image](size_t offset, size_t size) -> const char* {
        return offset + size <= image.size() ? image.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        at(static_cast<size_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32)));
    ASSERT_NE(nt, nullptr);
    ASSERT_EQ(nt->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // File offset of a relative virtual address, through the section table.
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
                return rva - s.VirtualAddress + s.PointerToRawData;
            }
        }
        return image.size();
    };
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const char* const allowed[] = {"kernel32.dll", "user32.dll",  "gdi32.dll",   "advapi32.dll",
                                   "version.dll",  "msvcrt.dll",  "shell32.dll", "ole32.dll",
                                   "oleaut32.dll", "comctl32.dll"};
    std::vector<std::string> imported;
    for (size_t offset = offsetOf(dir.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        ASSERT_NE(desc, nullptr);
        if (desc->Name == 0) {
            break;
        }
        const char* name = at(offsetOf(desc->Name), 1);
        ASSERT_NE(name, nullptr);
        std::string lower(name, strnlen(name, image.size() - offsetOf(desc->Name)));
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        imported.push_back(lower);
        bool known = false;
        for (const char* a : allowed) {
            known = known || lower == a;
        }
        EXPECT_TRUE(known) << "imports " << name << ", which Windows does not bring";
    }
    EXPECT_FALSE(imported.empty());
}

} // namespace
