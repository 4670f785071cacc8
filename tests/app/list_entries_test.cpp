// List entries that tamrock must not follow: paths that leave the destination
// directory, device names, zero bytes, directories, and a list too large for memory. Each with the
// real tamrock.exe and the prefix's own directories.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::Copy;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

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
    const std::string winIni = test::WindowsDir() + "\\win.ini";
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
        const std::vector<std::string> windowsBefore = Names(test::WindowsDir());
        const std::vector<std::string> rootBefore = Names("C:");
        std::vector<std::string> systemBefore = Names(systemDir);
        const std::vector<std::string> adminBefore = Names(adminDir.Path());

        RunOptions options;
        options.tail = source + "|" + destination + "|" + ini + "|/SILENT";
        const TamrockRun run = setup.Run(options);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);

        EXPECT_EQ(test::ReadFileBytes(winIni), winIniBefore) << "the Windows directory's win.ini";
        EXPECT_EQ(Names(test::WindowsDir()), windowsBefore);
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

// The system reads a path only up to its first zero byte, so an entry holding one would
// reach a device or climb out past every check: it is refused and logged, and the
// entries after it are installed.
TEST(ListEntries, AnEntryHoldingAZeroByteIsRefused) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const std::string name = test::UniqueName("tmkz") + ".dll";
    apptest::PrefixFileGuard installed(name);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / name));
    const std::string entries[] = {std::string("COM1\0", 5), std::string("AUX\0.dll", 8),
                                   std::string("..\0", 3), name + std::string("\0x", 2)};
    std::string list;
    for (const std::string& entry : entries) {
        list += entry + "\r\n";
    }
    setup.WriteFileList(list + name + "\r\n");
    setup.WriteDriverList("");
    RunOptions options;
    const std::string log = logs / "run.log";
    options.tail = source.Path() + "|||/SILENT /EXITCODES /LOG=" + log;
    options.timeoutMs = 20000;
    const TamrockRun run = setup.Run(options);
    ASSERT_TRUE(run.finished) << "still running after 20 s";
    EXPECT_EQ(run.exitCode, 1603u) << "a refused entry counts as failed";
    EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.50.3904");
    const std::vector<std::string> lines = apptest::ReadLogLines(log);
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
        const apptest::LogLine line = apptest::ParseLogLine(lines[i + 1]);
        EXPECT_EQ(line.kind + " " + line.outcome, "file failed") << test::Escaped(entries[i]);
        EXPECT_EQ(line.Item("error"), "the entry holds a zero byte") << test::Escaped(entries[i]);
    }
    EXPECT_EQ(apptest::ParseLogLine(lines[5]).outcome, "installed") << lines[5];
}

// A directory's attributes, put back at the end of the scope.
struct AttributesPutBack {
    explicit AttributesPutBack(std::string directory)
        : path(std::move(directory)), original(GetFileAttributesA(path.c_str())) {
        if (original == INVALID_FILE_ATTRIBUTES) {
            test::Fail("no attributes of %s", path.c_str());
        }
    }
    ~AttributesPutBack() { SetFileAttributesA(path.c_str(), original); }
    AttributesPutBack(const AttributesPutBack&) = delete;
    AttributesPutBack& operator=(const AttributesPutBack&) = delete;
    const std::string path;
    const DWORD original;
};

// Entries that name a directory rather than a file are refused like those that leave
// the destination: logged, counted as failed, and the directory keeps its attributes.
TEST(ListEntries, AnEntryNamingADirectoryIsRefused) {
    const std::string systemDir = apptest::SystemDir();
    const std::string subdir = test::UniqueName("tmkds");
    const std::string entries[] = {"   ", ".", subdir + "\\", subdir + "\\. ", subdir};
    for (const bool administrative : {false, true}) {
        SCOPED_TRACE(administrative ? "administrative run" : "normal run");
        TamrockSetup setup;
        test::TempDir source;
        test::TempDir adminDir;
        test::TempDir logs;
        const std::string destination = administrative ? adminDir.Path() : systemDir;
        const std::string sub = destination + "\\" + subdir;
        ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((source / subdir).c_str(), nullptr));
        const std::string name = test::UniqueName("tmkdn") + ".dll";
        apptest::PrefixFileGuard installed(destination, name);
        ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / name));
        // Hidden, as the install would make them normal.
        const AttributesPutBack putBack(destination);
        ASSERT_TRUE(
            SetFileAttributesA(destination.c_str(), putBack.original | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_HIDDEN));
        const DWORD destinationBefore = GetFileAttributesA(destination.c_str());
        const DWORD subBefore = GetFileAttributesA(sub.c_str());
        std::string list;
        for (const std::string& entry : entries) {
            list += entry + "\r\n";
        }
        setup.WriteFileList(list + name + "\r\n");
        setup.WriteDriverList("");
        const std::string ini = setup / "setup.ini";
        test::WriteFileBytes(ini, administrative ? "[Setup]\r\nInstallType=Adminstrative\r\n"
                                                 : "[Setup]\r\nInstallType=Normal\r\n");
        RunOptions options;
        const std::string log = logs / "run.log";
        options.tail =
            source.Path() + "|" + adminDir.Path() + "|" + ini + "|/SILENT /EXITCODES /LOG=" + log;
        const TamrockRun run = setup.Run(options);
        const DWORD destinationAfter = GetFileAttributesA(destination.c_str());
        const DWORD subAfter = GetFileAttributesA(sub.c_str());
        test::RemoveTree(sub);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1603u) << "a refused entry counts as failed";
        EXPECT_EQ(destinationAfter, destinationBefore) << destination;
        EXPECT_EQ(subAfter, subBefore) << sub;
        EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.50.3904");
        const std::vector<std::string> lines = apptest::ReadLogLines(log);
        ASSERT_GE(lines.size(), 7u);
        for (size_t i = 0; i < 5; ++i) {
            const apptest::LogLine line = apptest::ParseLogLine(lines[i + 1]);
            EXPECT_EQ(line.kind + " " + line.outcome, "file failed") << entries[i];
            EXPECT_EQ(line.Item("error"), "the entry names a directory, not a file") << entries[i];
        }
    }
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
