// The two branches of a tamrock run, told apart by the installer's INI file, and how
// relative paths in the command fields resolve in each.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

class Branches : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(recorder.Ok()); }

    TamrockRun Run(const RunOptions& given) {
        recorder.Clear();
        RunOptions options = given;
        options.environment = recorder.Environment();
        TamrockRun run = setup.Run(options);
        EXPECT_TRUE(run.finished) << options.tail;
        EXPECT_EQ(run.exitCode, 0u) << options.tail;
        return run;
    }

    apptest::RecorderInstalled recorder;
    TamrockSetup setup;
};

// An administrative run copies every listed file to the destination whatever its
// version, and does nothing else: no window, no box, no call of the ODBC installer.
// Any other install type is a normal run, which installs into the system directory.
TEST_F(Branches, InstallTypeSelectsTheAdministrativeBranch) {
    struct Row {
        const char* ini; // nullptr: no INI file
        bool administrative;
    };
    const Row rows[] = {
        {"[Setup]\r\nInstallType=Adminstrative\r\n", true},
        {"[Setup]\r\nInstallType=NETWORK ADMINSTRATIVE SETUP\r\n", true},
        {"[Setup]\r\n  installtype = adminSTRATIVE\r\n", true},
        {"[Setup]\r\nInstallType=ADMINISTRATIVE\r\n", false}, // the other spelling
        {"[Setup]\r\nInstallType=Normal\r\n", false},
        {"[Setup]\r\nOther=Adminstrative\r\n", false},
        {"[First]\r\nKey=1\r\n[Later]\r\nInstallType=Adminstrative\r\n", true},
        {"[A]\r\nInstallType=Normal\r\n[B]\r\nInstallType=Adminstrative\r\n", false},
        {"[A]\r\nInstallType=Adminstrative\r\n[B]\r\nInstallType=Normal\r\n", true},
        {nullptr, false},
    };
    for (const Row& row : rows) {
        const std::string label = row.ini ? test::Escaped(row.ini) : "no INI file";
        test::TempDir source;
        test::TempDir destination;
        const std::string name = test::UniqueName("tmk") + ".dll";
        apptest::PrefixFileGuard installed(name); // where a normal run puts it
        // The source is older than the destination's copy: only an administrative run
        // copies it all the same.
        ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), source / name)) << label;
        ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), destination / name)) << label;
        setup.WriteFileList(name + "\n");
        setup.WriteDriverList("Branch driver|K=V\n");
        const std::string ini = setup / "setup.ini";
        DeleteFileA(ini.c_str());
        if (row.ini) {
            test::WriteFileBytes(ini, row.ini);
        }
        RunOptions options;
        options.tail = source.Path() + "|" + destination.Path() + "|" + ini;
        const TamrockRun run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << label;
        if (row.administrative) {
            EXPECT_EQ(apptest::Identify(destination / name), "fixture 2.9.0.0") << label;
            EXPECT_FALSE(test::PathExists(installed.Path())) << label;
            EXPECT_EQ(recorder.Calls(), std::vector<std::string>{})
                << label << ": the ODBC installer is not even loaded";
            EXPECT_EQ(run.windowsCreated, std::vector<std::string>{}) << label;
        } else {
            EXPECT_EQ(apptest::Identify(destination / name), "fixture 3.0.28.22") << label;
            EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 2.9.0.0") << label;
            EXPECT_EQ(recorder.Calls().size(), 3u) << label;
        }
    }
}

TEST_F(Branches, AdministrativeRunCopiesEveryListedFileEvenWhenSilent) {
    test::TempDir source;
    test::TempDir destination;
    CreateDirectoryA((source / "sub").c_str(), nullptr);
    test::WriteFileBytes(source / "plain.txt", "plain text");
    test::WriteFileBytes(source / "sub\\nested.txt", "nested text");
    setup.WriteFileList("plain.txt\r\nsub\\nested.txt\r\nmissing.txt\r\n");
    setup.WriteDriverList("Never registered|K=V\n");
    const std::string ini = setup / "setup.ini";
    test::WriteFileBytes(ini, "[Setup]\nInstallType=Adminstrative\n");
    for (const char* field4 : {"", "/SILENT"}) {
        RunOptions options;
        options.tail = source.Path() + "|" + destination.Path() + "\\new dir|" + ini + "|" + field4;
        const TamrockRun run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << field4;
        EXPECT_EQ(run.windowsCreated, std::vector<std::string>{}) << field4;
        EXPECT_EQ(recorder.Calls(), std::vector<std::string>{}) << field4;
        EXPECT_EQ(test::ReadFileBytes(destination / "new dir\\plain.txt"), "plain text");
        EXPECT_EQ(test::ReadFileBytes(destination / "new dir\\sub\\nested.txt"), "nested text");
        EXPECT_FALSE(test::PathExists(destination / "new dir\\missing.txt"));
        test::RemoveTree(destination / "new dir");
    }
}

// In a normal run the source directory resolves against the system directory, which
// the run makes current when it probes it; the files and the source Driver Manager
// come from there, not from the starting directory. (The program's own directory is
// kept apart: a version query of a relative path looks there first, as libraries are
// searched.)
TEST_F(Branches, NormalRunResolvesARelativeSourceAgainstTheSystemDirectory) {
    const test::TempDir inSystem(apptest::SystemDir());
    const std::string relative = inSystem.Name();
    const std::string name = test::UniqueName("tmk") + ".dll";
    test::TempDir start;
    ASSERT_TRUE(CreateDirectoryA((start / relative).c_str(), nullptr));
    apptest::PrefixFileGuard installed(name);
    apptest::PrefixFileGuard systemOdbc("odbc32.dll");
    ASSERT_TRUE(systemOdbc.Install(apptest::FixtureDll("2.50.3904")));
    // Under the system directory: a smaller source version (INF form) and one file;
    // under the starting directory: a greater one (keyword form) and another file.
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.10.2401"), inSystem / "odbc32.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), inSystem / name));
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), start / (relative + "\\odbc32.dll")));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), start / (relative + "\\" + name)));
    setup.WriteFileList(name + "\n");
    setup.WriteDriverList("Relative driver|K=V\n");

    RunOptions options;
    options.tail = relative + "|||";
    options.currentDir = start.Path();
    const TamrockRun run = Run(options);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(apptest::Identify(installed.Path()), "fixture 3.0.28.22");
    EXPECT_EQ(recorder.Calls(),
              (std::vector<std::string>{apptest::DriverManagerCall("visible"),
                                        apptest::InfCall(apptest::SystemDir() + "\\ODBC.INF",
                                                         "Relative driver", "visible"),
                                        apptest::DetachLine("absent")}));
}

// In an administrative run nothing changes the current directory: all three paths
// resolve against the starting directory.
TEST_F(Branches, AdministrativeRunResolvesRelativeFieldsAgainstTheStartingDirectory) {
    test::TempDir start;
    ASSERT_TRUE(CreateDirectoryA((start / "src").c_str(), nullptr));
    test::WriteFileBytes(start / "src\\listed.txt", "from the starting directory");
    test::WriteFileBytes(start / "setup.ini", "[Setup]\r\nInstallType=Adminstrative\r\n");
    setup.WriteFileList("listed.txt\n");
    RunOptions options;
    options.tail = "src|dest|setup.ini";
    options.currentDir = start.Path();
    const TamrockRun run = Run(options);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(test::ReadFileBytes(start / "dest\\listed.txt"), "from the starting directory");
    EXPECT_EQ(recorder.Calls(), std::vector<std::string>{});
}

} // namespace
