// The names of files under the file system redirection of 64-bit Windows, as this 32-bit
// test program meets it: in the 64-bit prefix its system directory is SysWOW64 and the
// native one Sysnative; in the 32-bit prefix nothing is redirected and every path is itself.
#include "setup/paths/redirection.h"

#include "tests/harness/test_support.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Redirection, PathsInsideTheRedirectedDirectoriesAreRenamedBothWays) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(IsRedirected32BitProgram(), wow64 ? 1 : 0);
    const std::string w = test::WindowsDir();
    const std::string system32 = w + "\\system32";
    const std::string wow = w + "\\syswow64"; // as GetSystemWow64DirectoryA spells it here
    const std::string native = w + "\\Sysnative";
    const struct {
        std::string path;         // as this program names it
        std::string unredirected; // as native code names it; empty: the path itself
    } rows[] = {
        {system32 + "\\tamtext.dll", wow + "\\tamtext.dll"},
        {w + "\\SYSTEM32\\Sub\\x.dll", wow + "\\Sub\\x.dll"},
        {system32, wow},
        {native + "\\tamtext.dll", system32 + "\\tamtext.dll"},
        // The folders that both bitnesses share, and paths outside system32.
        {system32 + "\\spool\\x.txt", ""},
        {system32 + "\\drivers\\etc\\hosts", ""},
        {system32 + "\\catroot2", ""},
        {system32 + "\\drivers\\x.sys", wow + "\\drivers\\x.sys"},
        {system32 + "x\\a.dll", ""},
        {w + "\\win.ini", ""},
        {"C:\\other\\system32\\a.dll", ""},
    };
    for (const auto& row : rows) {
        const std::string unredirected =
            wow64 && !row.unredirected.empty() ? row.unredirected : row.path;
        EXPECT_EQ(std::string(UnredirectedPath(row.path.c_str())), unredirected) << row.path;
        EXPECT_EQ(lstrcmpiA(RedirectedPath(unredirected.c_str()), row.path.c_str()), 0)
            << unredirected << " back to " << row.path;
    }
}

TEST(Redirection, ARelativePathIsTakenFromTheCurrentDirectory) {
    char system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(system, sizeof system), 0u);
    const test::CurrentDirectory inSystem(system);
    const std::string expected = IsRedirected32BitProgram()
                                     ? test::WindowsDir() + "\\syswow64\\a.dll"
                                     : std::string("a.dll");
    EXPECT_EQ(std::string(UnredirectedPath("a.dll")), expected);
}

} // namespace
