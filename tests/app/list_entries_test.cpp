// List entries that tamrock must not follow: paths that leave the destination
// directory, device names, and a list too large for memory. Each with the real
// tamrock.exe and the prefix's own directories.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

std::string WindowsDir() {
    char directory[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(directory, sizeof directory);
    return directory;
}

// The names in directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((directory + "\\*").c_str(), &entry));
    EXPECT_TRUE(search.IsValid()) << directory;
    if (!search.IsValid()) {
        return names;
    }
    do {
        names.push_back(entry.cFileName);
    } while (FindNextFileA(search.Get(), &entry));
    std::sort(names.begin(), names.end());
    return names;
}

// Entries that climb out of the destination directory, each with a source where it
// points, so that the copy rule would copy: neither file has a version. Only the entry
// below a subdirectory is installed, in both branches.
TEST(ListEntries, AnEntryThatLeavesTheDestinationIsNotInstalled) {
    const std::string systemDir = apptest::SystemDir();
    const std::string winIni = WindowsDir() + "\\win.ini";
    const std::string winIniBefore = test::ReadFileBytes(winIni);
    ASSERT_FALSE(winIniBefore.empty()) << winIni;
    const std::string rootName = apptest::UniqueShortName("dll");
    const std::string subdir = test::UniqueName("tmksub");
    for (const bool administrative : {false, true}) {
        SCOPED_TRACE(administrative ? "administrative run" : "normal run");
        TamrockSetup setup;
        test::TempDir outer; // outer\a\src is the source directory
        const std::string source = outer / "a\\src";
        ASSERT_TRUE(CreateDirectoryA((outer / "a").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(source.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((source + "\\" + subdir).c_str(), nullptr));
        test::WriteFileBytes(outer / "a\\win.ini", "[overwritten]\r\n");
        test::WriteFileBytes(outer / rootName, "written to the root");
        test::WriteFileBytes(source + "\\" + subdir + "\\x.dll", "inside");
        test::TempDir adminDir;
        const std::string destination = administrative ? adminDir / "dest" : systemDir;
        if (administrative) {
            ASSERT_TRUE(CreateDirectoryA(destination.c_str(), nullptr));
            test::WriteFileBytes(adminDir / "win.ini", "admin's neighbour");
        }
        const std::string entries[] = {
            "..\\win.ini",      "..\\..\\" + rootName,   "sub/../../win.ini",
            "C:\\abs\\x.dll",   "\\\\srv\\share\\x.dll", "\\x.dll",
            subdir + "\\x.dll",
        };
        std::string list;
        for (const std::string& entry : entries) {
            list += entry + "\r\n";
        }
        setup.WriteFileList(list);
        setup.WriteDriverList("");
        const std::string ini = setup / "setup.ini";
        test::WriteFileBytes(ini, administrative ? "[Setup]\r\nInstallType=Adminstrative\r\n"
                                                 : "[Setup]\r\nInstallType=Normal\r\n");
        const std::vector<std::string> windowsBefore = Names(WindowsDir());
        const std::vector<std::string> rootBefore = Names("C:");
        std::vector<std::string> systemBefore = Names(systemDir);
        const std::vector<std::string> adminBefore = Names(adminDir.Path());

        RunOptions options;
        options.tail = source + "|" + destination + "|" + ini + "|/SILENT";
        const TamrockRun run = setup.Run(options);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);

        EXPECT_EQ(test::ReadFileBytes(winIni), winIniBefore) << "the Windows directory's win.ini";
        EXPECT_EQ(Names(WindowsDir()), windowsBefore);
        EXPECT_EQ(Names("C:"), rootBefore) << "the root of C:";
        EXPECT_EQ(Names(adminDir.Path()), adminBefore) << "beside the administrative destination";
        EXPECT_EQ(test::ReadFileBytes(adminDir / "win.ini"),
                  administrative ? "admin's neighbour" : "");
        const std::string installed = destination + "\\" + subdir + "\\x.dll";
        EXPECT_EQ(test::ReadFileBytes(installed), "inside") << installed;
        if (!administrative) {
            test::RemoveTree(systemDir + "\\" + subdir);
        }
        EXPECT_EQ(Names(systemDir), systemBefore) << "no junk directories below it";
    }
}

// A device as an entry would be opened and read (a serial port blocks the read for
// ever): it is passed over, and the entries after it are installed.
TEST(ListEntries, ADeviceNameIsNeverOpened) {
    TamrockSetup setup;
    test::TempDir source;
    const std::string name = test::UniqueName("tmkd") + ".dll";
    apptest::PrefixFileGuard installed(name);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / name));
    setup.WriteFileList("COM1\r\nAUX\r\ncom2.dll\r\nsub\\LPT1\r\n" + name + "\r\n");
    setup.WriteDriverList("");
    RunOptions options;
    options.tail = source.Path() + "|||/SILENT";
    options.timeoutMs = 20000;
    const TamrockRun run = setup.Run(options);
    ASSERT_TRUE(run.finished) << "still running after 20 s";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.50.3904");
    EXPECT_FALSE(test::PathExists(apptest::SystemDir() + "\\sub"));
}

// 20 million entries do not fit in the memory of a 32-bit process: the run ends with
// exit code 0 before anything is done, not even the listed file before them.
TEST(ListEntries, AListTooLargeForMemoryEndsTheRunCleanly) {
    TamrockSetup setup;
    test::TempDir source;
    const std::string name = test::UniqueName("tmkl") + ".dll";
    apptest::PrefixFileGuard installed(name);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / name));
    std::string list = name + "\n";
    list.reserve(list.size() + 40000000);
    for (int i = 0; i < 20000000; ++i) {
        list += "x\n";
    }
    setup.WriteFileList(list);
    list = std::string();
    setup.WriteDriverList("Never registered|K=V\r\n");
    RunOptions options;
    options.tail = source.Path();
    options.timeoutMs = 120000;
    const TamrockRun run = setup.Run(options);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(test::PathExists(installed.Path()));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.windowsCreated, std::vector<std::string>{}) << "not even the wait window";
}

} // namespace
