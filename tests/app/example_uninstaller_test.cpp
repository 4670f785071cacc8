// The uninstaller of the example installer (examples/nsis): run silently, it lets tamrock
// take off what the installer configured (the drivers, the files and their counts), then
// removes the setup folder and its entry of the list of removable programs, and takes
// over tamrock's outcome (3010 when a file goes at the next start).
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/app/uninstall_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::CountedSystemFile;
using apptest::DriverState;

// The installer's entry of the list of removable programs.
const std::string kEntry = std::string(UNINSTALL_KEY) + "TamrockSampleDrivers";

std::string TemporaryDir() {
    char path[MAX_PATH + 1] = {};
    GetTempPathA(sizeof path, path);
    return path;
}

TEST(ExampleUninstaller, RemovesWhatTheInstallerRegistered) {
    const CountedSystemFile tamtext("tamtext.dll");
    const CountedSystemFile tamxls("tamxls.dll");
    const CountedSystemFile tamcore("tamcore.dll");
    const CountedSystemFile tamsetup("tamsetup.dll");
    const std::vector<const CountedSystemFile*> files = {&tamtext, &tamxls, &tamcore, &tamsetup};
    const std::vector<std::string> descriptions = {"Tamrock Sample Text Driver",
                                                   "Tamrock Sample Sheet Driver"};
    const apptest::OdbcDriverCleanup cleanup(descriptions);
    // The example's data sources (ODBCDsn.dat), a system and a user one.
    const std::string systemSource = "Tamrock Sample Texts";
    const apptest::DataSourceCleanup sources({systemSource, "Tamrock Sample Sheets"});
    const char kDataSourceNames[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
    const test::RemovedAtEnd entry(HKEY_LOCAL_MACHINE, kEntry);
    struct Restart {
        ~Restart() { EXPECT_TRUE(apptest::RestartWindows()); }
    } restartAtEnd;
    struct Row {
        const char* label;
        bool holdCore; // tamcore.dll held open during the uninstall
        DWORD exitCode;
        const char* outcome; // tamrock's end line
    };
    const Row rows[] = {
        {"everything removed", false, 0, "done"},
        {"a library held open", true, 3010, "restart-pending"},
    };
    for (const Row& row : rows) {
        test::TempDir target;
        const std::string installDir = target / "Sample Drivers";
        const test::RunResult install =
            test::RunProgram("\"" + apptest::ExampleInstaller() + "\" /S /D=" + installDir, 120000);
        ASSERT_TRUE(install.finished) << row.label;
        ASSERT_EQ(install.exitCode, 0u) << row.label;
        for (const CountedSystemFile* file : files) {
            ASSERT_EQ(file->Count(), "1") << row.label << ": " << file->Name();
        }
        for (const std::string& description : descriptions) {
            ASSERT_EQ(DriverState(description), "usage 1, listed") << row.label;
        }
        ASSERT_TRUE(test::KeyExists(HKEY_LOCAL_MACHINE, kEntry)) << row.label;
        ASSERT_TRUE(
            apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, systemSource).found)
            << row.label;

        std::unique_ptr<test::LockedFile> held;
        if (row.holdCore) {
            held.reset(new test::LockedFile(tamcore.Path()));
            ASSERT_TRUE(held->IsLocked()) << row.label;
        }
        // _?= runs the uninstaller in place, so that its exit code can be waited for.
        const test::RunResult uninstall =
            test::RunProgram("\"" + installDir + "\\uninstall.exe\" /S _?=" + installDir, 120000);
        held.reset();
        ASSERT_TRUE(uninstall.finished) << row.label;
        EXPECT_EQ(uninstall.exitCode, row.exitCode) << row.label;

        const std::vector<std::string> log =
            apptest::ReadLogLines(TemporaryDir() + "tamrock-uninstall.log");
        ASSERT_FALSE(log.empty()) << row.label << ": no log where the script puts it";
        const apptest::LogLine end = apptest::ParseLogLine(log.back());
        EXPECT_EQ(end.kind + " " + end.outcome, std::string("end ") + row.outcome) << row.label;
        // The data sources went first, last listed first, through the setup library.
        std::string dataSources;
        for (const std::string& line : log) {
            const apptest::LogLine parsed = apptest::ParseLogLine(line);
            if (parsed.kind == "dsn") {
                dataSources += parsed.subject + " " + parsed.outcome + "\n";
            }
        }
        EXPECT_EQ(dataSources, "Tamrock Sample Sheets removed\nTamrock Sample Texts removed\n")
            << row.label;
        EXPECT_FALSE(
            apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames, systemSource).found)
            << row.label;
        for (const std::string& description : descriptions) {
            EXPECT_EQ(DriverState(description), "absent") << row.label << ": " << description;
        }
        for (const CountedSystemFile* file : files) {
            EXPECT_EQ(file->Count(), "none") << row.label << ": " << file->Name();
            const bool waits = row.holdCore && file == &tamcore;
            EXPECT_EQ(test::PathExists(file->Path()), waits) << row.label << ": " << file->Name();
        }
        EXPECT_FALSE(test::PathExists(installDir + "\\setup")) << row.label;
        EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kEntry)) << row.label;
        if (row.holdCore) {
            ASSERT_TRUE(apptest::RestartWindows()) << row.label;
            EXPECT_FALSE(test::PathExists(tamcore.Path())) << row.label << ": at the next start";
        }
    }
}

} // namespace
