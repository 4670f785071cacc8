// The shell folder services under each identity, with Shell Folders values of the
// test's own (HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE point at scratch keys).
#include "setup/system/shell_folders.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "tests/harness/test_support.h"
#include "tests/system/root_override.h"
#include "tests/system/sorted_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using test::CurrentDirectory;
using test::Sorted;

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

enum class Family { Windows95, Nt4OrLater, Neither };

Family RunningFamily() {
    const std::string identity = test::WineIdentity();
    if (identity == "win95") {
        return Family::Windows95;
    }
    if (identity == "nt351" || identity == "win31") {
        return Family::Neither;
    }
    return Family::Nt4OrLater; // nt40 and Wine's default
}

std::string Identity() {
    return "identity '" + test::WineIdentity() + "'";
}

struct FolderService {
    const char* name;
    CString (*get)();
    const char* userValue;
    const char* commonValue;
};

const FolderService kServices[] = {
    {"GetDesktopFolder", GetDesktopFolder, "Desktop", "Common Desktop"},
    {"GetProgramsFolder", GetProgramsFolder, "Programs", "Common Programs"},
    {"GetStartMenuFolder", GetStartMenuFolder, "Start Menu", "Common Start Menu"},
    {"GetStartupFolder", GetStartupFolder, "Startup", "Common Startup"},
};

TEST(ShellFolders, EachIdentityReadsItsValue) {
    test::OverriddenRootKey user(HKEY_CURRENT_USER);
    test::OverriddenRootKey machine(HKEY_LOCAL_MACHINE);
    for (const FolderService& service : kServices) {
        user.SetString(kShellFolders, service.userValue,
                       std::string("C:\\user\\") + service.userValue);
        user.SetString(kShellFolders, service.commonValue,
                       std::string("C:\\common user\\") + service.commonValue);
        machine.SetString(kShellFolders, service.commonValue,
                          std::string("C:\\common machine\\") + service.commonValue);
    }
    for (const FolderService& service : kServices) {
        std::string expected;
        switch (RunningFamily()) {
        case Family::Windows95:
            expected = std::string("C:\\user\\") + service.userValue;
            break;
        case Family::Nt4OrLater:
            expected = std::string("C:\\common user\\") + service.commonValue;
            break;
        case Family::Neither:
            break;
        }
        EXPECT_EQ(std::string(service.get()), expected) << service.name << ", " << Identity();
    }
}

TEST(ShellFolders, CommonValuesComeFromTheMachineWhenTheUserLacksThem) {
    test::OverriddenRootKey user(HKEY_CURRENT_USER);
    test::OverriddenRootKey machine(HKEY_LOCAL_MACHINE);
    for (const FolderService& service : kServices) {
        machine.SetString(kShellFolders, service.commonValue,
                          std::string("C:\\common machine\\") + service.commonValue);
        // Never read: a per-user value lives under HKEY_CURRENT_USER only.
        machine.SetString(kShellFolders, service.userValue, "C:\\wrong root");
    }
    for (const FolderService& service : kServices) {
        const std::string expected = RunningFamily() == Family::Nt4OrLater
                                         ? std::string("C:\\common machine\\") + service.commonValue
                                         : std::string();
        EXPECT_EQ(std::string(service.get()), expected) << service.name << ", " << Identity();
    }
}

TEST(ShellFolders, FontsFolderFallsBackToTheWindowsDirectory) {
    test::TempDir dir;
    const std::string fallBack = std::string(JoinPath(GetWindowsDir(), "fonts"));
    const std::string blocker = dir / "a file";
    test::WriteFileBytes(blocker, "x");
    const bool readsValue = RunningFamily() != Family::Neither;
    struct Case {
        const char* what;
        std::string value; // empty: no value
        std::string expected;
    };
    const Case cases[] = {
        {"writable folder", dir.Path(), readsValue ? dir.Path() : fallBack},
        {"folder that cannot be made", blocker + "\\fonts", fallBack},
        {"no value", "", fallBack},
    };
    CurrentDirectory keep(dir.Path()); // the probe leaves the current directory moved
    for (const Case& c : cases) {
        test::OverriddenRootKey user(HKEY_CURRENT_USER);
        if (!c.value.empty()) {
            user.SetString(kShellFolders, "Fonts", c.value);
        }
        EXPECT_EQ(std::string(GetFontsFolder()), c.expected) << c.what << ", " << Identity();
    }
}

void MakeFolder(const std::string& path, DWORD attributes = 0) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
        test::Fail("MakeFolder: cannot create %s (error %lu)", path.c_str(), GetLastError());
    }
    if (attributes && !SetFileAttributesA(path.c_str(), attributes)) {
        test::Fail("MakeFolder: cannot set the attributes of %s (error %lu)", path.c_str(),
                   GetLastError());
    }
}

TEST(ListProgramGroups, ListsTheFoldersOfTheProgramsFolder) {
    test::TempDir programs;
    MakeFolder(programs / "Accessories");
    MakeFolder(programs / "Accessories\\Deeper"); // second level: not a group
    MakeFolder(programs / "Hidden Group", FILE_ATTRIBUTE_HIDDEN);
    MakeFolder(programs / "Kept", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    test::WriteFileBytes(programs / "Not a group.lnk", "x");
    // Where the programs folder is unknown, the current directory is listed instead.
    test::TempDir current;
    MakeFolder(current / "Current Group");
    test::WriteFileBytes(current / "file.txt", "x");
    CurrentDirectory inCurrent(current.Path());

    test::OverriddenRootKey user(HKEY_CURRENT_USER);
    user.SetString(kShellFolders, "Programs", programs.Path());
    user.SetString(kShellFolders, "Common Programs", programs.Path());
    CStringArray groups;
    groups.Add("left over");
    ListProgramGroups(groups);
    const std::vector<std::string> expected =
        RunningFamily() == Family::Neither
            ? std::vector<std::string>{"Current Group"}
            : std::vector<std::string>{"Accessories", "Hidden Group", "Kept"};
    EXPECT_EQ(Sorted(groups), expected) << Identity();
    test::RemoveTree(programs / "Kept"); // its attributes stop the directory's removal
}

TEST(ListProgramGroups, AnEmptyProgramsFolderGivesNoGroups) {
    test::TempDir programs;
    test::OverriddenRootKey user(HKEY_CURRENT_USER);
    user.SetString(kShellFolders, "Programs", programs.Path());
    user.SetString(kShellFolders, "Common Programs", programs.Path());
    test::TempDir current;
    CurrentDirectory inCurrent(current.Path());
    CStringArray groups;
    groups.Add("left over");
    ListProgramGroups(groups);
    EXPECT_EQ(groups.GetSize(), 0) << Identity();
}

// Top-level shell windows (Wine's explorer) that exist now.
std::set<HWND> ShellWindows() {
    std::set<HWND> windows;
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "ExplorerWClass", nullptr)) != nullptr) {
        windows.insert(window);
    }
    return windows;
}

// The shell windows that were not there before, waiting up to timeoutMs for count; a
// window that came and went meanwhile counts too.
std::vector<HWND> NewShellWindows(const std::set<HWND>& before, size_t count, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    std::set<HWND> seen;
    for (;;) {
        for (HWND window : ShellWindows()) {
            if (!before.count(window)) {
                seen.insert(window);
            }
        }
        if (seen.size() >= count || GetTickCount() - start > timeoutMs) {
            return std::vector<HWND>(seen.begin(), seen.end());
        }
        Sleep(50);
    }
}

void CloseShellWindows(const std::vector<HWND>& windows) {
    for (HWND window : windows) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

// Closes, however the test ends, the shell windows opened since it began; after a failure
// it first waits a while for windows still to come. An open one keeps its explorer
// running, which holds the test's output open (Wine hands its stderr to every program
// that it starts), and ctest would wait for that until its own time-out.
class ShellWindowsClosedAtEnd {
  public:
    ShellWindowsClosedAtEnd() : m_before(ShellWindows()) {}
    ~ShellWindowsClosedAtEnd() {
        const DWORD waitMs = testing::Test::HasFailure() ? 30000 : 0;
        const DWORD start = GetTickCount();
        do {
            CloseShellWindows(NewShellWindows(m_before, 0, 0));
            Sleep(50);
        } while (GetTickCount() - start < waitMs);
    }
    ShellWindowsClosedAtEnd(const ShellWindowsClosedAtEnd&) = delete;
    ShellWindowsClosedAtEnd& operator=(const ShellWindowsClosedAtEnd&) = delete;

  private:
    const std::set<HWND> m_before;
};

TEST(ShellOpenFolder, CreatesTheFolderAndOpensAShellWindow) {
    if (!test::WineIdentity().empty()) {
        // The shell windows of parallel runs would mix; the service does not branch on
        // the platform, so one identity shows it.
        GTEST_SKIP() << "runs under Wine's default identity only";
    }
    // Wine's explorer shows every folder window, whatever the show command says
    // (measured), so what is seen is the window of each opening: one for a hidden
    // opening, two where the shown window is opened again minimised.
    test::TempDir dir;
    const ShellWindowsClosedAtEnd closedAtEnd;
    struct Case {
        int showMinimised;
        size_t windows;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}}) {
        const std::string folder = dir / ("new " + std::to_string(c.showMinimised) + "\\deeper");
        const std::set<HWND> before = ShellWindows();
        EXPECT_EQ(ShellOpenFolder(folder.c_str(), c.showMinimised), 1) << c.showMinimised;
        EXPECT_TRUE(test::PathExists(folder)) << c.showMinimised;
        const std::vector<HWND> opened = NewShellWindows(before, c.windows, 30000);
        ASSERT_EQ(opened.size(), c.windows) << "shell windows for flag " << c.showMinimised;
        CloseShellWindows(opened);
    }
    // A folder that cannot be made cannot be opened.
    const std::string blocker = dir / "a file";
    test::WriteFileBytes(blocker, "x");
    EXPECT_EQ(ShellOpenFolder((blocker + "\\folder").c_str(), 0), 0);
}

} // namespace
