// Names that must stay one registry name or one file name, in the code page the test runs
// under (the entry runs again under code page 932). A zero byte ends the name for the
// system wherever it stands, also right after a lead byte, where a search by character
// would take it for the trail byte and step over it.
#include "setup/system/fonts.h"
#include "setup/system/registry_names.h"
#include "setup/system/shared_counts_uninstall.h"
#include "setup/system/shortcuts.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/system/root_override.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CString Counted(const std::string& bytes) {
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

// 0x81 and 0x83 lead double-byte characters in code page 932 and are characters of their
// own in code page 1252.
bool DoubleByteCodePage() {
    return IsDBCSLeadByte(0x81) != 0;
}

TEST(RegistryNames, OneNameByCharacterAndEveryZeroByte) {
    struct Row {
        std::string name;
        int oneName;
        int oneNameInDoubleByte; // where code page 932 reads it otherwise
    };
    const Row rows[] = {
        {"Sample Sans", 1, 1},
        {"a/b", 1, 1},
        {"..", 1, 1},
        {"", 1, 1},
        {"Sub\\Face", 0, 0},
        {"Face\\", 0, 0},
        {std::string("A\0B", 3), 0, 0},
        {std::string("Tool\x81\0X", 7), 0, 0},
        {std::string("Tool\x81\0", 6), 0, 0},
        {std::string("\x81\0", 2), 0, 0},
        // The trail byte 0x5C of a double-byte character is no backslash there.
        {"Tool\x83\x5C", 0, 1},
        {"\x83\x5C\\x", 0, 0},
    };
    const bool doubleByte = DoubleByteCodePage();
    for (const Row& row : rows) {
        EXPECT_EQ(IsOneRegistryName(Counted(row.name)),
                  doubleByte ? row.oneNameInDoubleByte : row.oneName)
            << test::Escaped(row.name) << " in code page " << GetACP();
    }
}

// The names that hold a zero byte after a lead byte, refused by each service that takes a
// name of its own before anything is written.
const std::string kZeroAfterLead[] = {
    std::string("Tool\x81\0X", 7),
    std::string("Tool\x81\0", 6),
    std::string("Tool\x81\0\\..\\..\\x", 13),
};

TEST(RegistryNames, AZeroByteAfterALeadByteIsRefusedByEachService) {
    const test::OverriddenRootKey machine(HKEY_LOCAL_MACHINE);
    test::TempDir folder;
    for (const std::string& name : kZeroAfterLead) {
        const std::string row = test::Escaped(name) + " in code page " + std::to_string(GetACP());
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(AddUninstallEntry(Counted(name), "Tool", "remove.exe"), 0) << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        EXPECT_FALSE(test::KeyExists(machine.Key(), std::string(UNINSTALL_KEY) + "Tool\x81"))
            << row;
        EXPECT_FALSE(test::KeyExists(machine.Key(), std::string(UNINSTALL_KEY) + "Tool")) << row;

        // Refused before the font file is looked at: the file need not be there.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(InstallFont((folder.Path() + "\\absent.ttf").c_str(), Counted(name)), 0) << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;

        SetLastError(0xDEADBEEF);
        EXPECT_EQ(CreateShortcut(folder.Path().c_str(), Counted(name), "C:\\App\\TOOL.EXE", ""), 0)
            << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
    }
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((folder / "*").c_str(), &entry));
    ASSERT_TRUE(search.IsValid()) << folder.Path();
    do {
        const std::string found = entry.cFileName;
        EXPECT_TRUE(found == "." || found == "..") << "written: " << test::Escaped(found);
    } while (FindNextFileA(search.Get(), &entry));
}

} // namespace
