// The example installer that NSIS builds from examples/nsis: it puts the example setup
// on the target, runs tamrock unattended and takes over its outcome as its own exit code
// (3010 from its restart flag); with its pages shown, a box names what failed.
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::ParseLogLine;
using apptest::ReadLogLines;

std::string Outcomes(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        const apptest::LogLine parsed = ParseLogLine(line);
        text += parsed.kind + " " + parsed.subject + " " + parsed.outcome + "\n";
    }
    return text;
}

TEST(ExampleInstaller, RunsTamrockAndTakesOverItsOutcome) {
    apptest::PrefixFileGuard tamtext("tamtext.dll");
    apptest::PrefixFileGuard tamxls("tamxls.dll");
    apptest::PrefixFileGuard tamcore("tamcore.dll");
    apptest::PrefixFileGuard tamsetup("tamsetup.dll");
    // What the installer records besides: the files' shared-file counts and its entry of
    // the list of removable programs.
    const test::RemovedAtEnd counts[] = {{HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, tamtext.Path()},
                                         {HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, tamxls.Path()},
                                         {HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, tamcore.Path()},
                                         {HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, tamsetup.Path()}};
    const test::RemovedAtEnd entry(HKEY_LOCAL_MACHINE,
                                   std::string(UNINSTALL_KEY) + "TamrockSampleDrivers");
    const std::vector<std::string> descriptions = {"Tamrock Sample Text Driver",
                                                   "Tamrock Sample Sheet Driver"};
    apptest::OdbcDriverCleanup cleanup(descriptions);
    // The example's data sources (ODBCDsn.dat), a system and a user one.
    const char kSystemSource[] = "Tamrock Sample Texts";
    const apptest::DataSourceCleanup sources({kSystemSource, "Tamrock Sample Sheets"});
    struct Restart {
        ~Restart() { EXPECT_TRUE(apptest::RestartWindows()); }
    } restartAtEnd;
    struct Row {
        const char* label;
        bool holdCore;       // an older tamcore.dll in the system directory, held open
        const char* results; // the stand-in installer's scripted results; null: Wine's own
        DWORD exitCode;      // the installer's
        const char* outcome; // tamrock's end line
        // With the pages shown: the log line (kind and subject) that the installer's box
        // must show as the failure; null: a silent run.
        const char* reported;
        // What came of the text driver's and the sheet driver's data sources.
        const char* dataSources;
    };
    const Row rows[] = {
        {"everything installed", false, nullptr, 0, "done", nullptr, "configured configured"},
        {"a destination held open", true, nullptr, 3010, "restart-pending", nullptr,
         "configured configured"},
        {"the Driver Manager fails", false, "0", 1603, "failed", nullptr, "configured configured"},
        // The Driver Manager and the text driver register, the sheet driver fails.
        {"a driver fails, pages shown", false, "1,1,0", 1603, "failed",
         "driver\tTamrock Sample Sheet Driver", "configured skipped"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(tamtext.Remove() && tamxls.Remove() && tamcore.Remove() && tamsetup.Remove())
            << row.label;
        std::unique_ptr<apptest::RecorderInstalled> recorder;
        std::unique_ptr<test::ScopedEnvironment> results; // inherited by the installer
        if (row.results) {
            recorder.reset(new apptest::RecorderInstalled);
            ASSERT_TRUE(recorder->Ok()) << row.label;
            results.reset(new test::ScopedEnvironment("ODBC_RESULTS", row.results));
        }
        std::unique_ptr<test::LockedFile> held;
        if (row.holdCore) {
            ASSERT_TRUE(tamcore.Install(apptest::ExampleInstalledFile("tamcore.dll"))) << row.label;
            held.reset(new test::LockedFile(tamcore.Path()));
            ASSERT_TRUE(held->IsLocked()) << row.label;
        }
        test::TempDir target;
        const std::string installDir = target / "Sample Drivers";
        const apptest::InstallerRun run =
            apptest::RunExampleInstaller(installDir, row.reported != nullptr);
        const test::RunResult& setup = run.result;
        held.reset();
        ASSERT_TRUE(setup.finished) << row.label;
        EXPECT_EQ(setup.exitCode, row.exitCode) << row.label;

        const std::vector<std::string> log = ReadLogLines(installDir + "\\tamrock.log");
        ASSERT_FALSE(log.empty()) << row.label << ": no log where the script puts it";
        const apptest::LogLine end = ParseLogLine(log.back());
        EXPECT_EQ(end.kind + " " + end.outcome, std::string("end ") + row.outcome)
            << row.label << "\n"
            << Outcomes(log);
        EXPECT_EQ(apptest::Identify(installDir + "\\setup\\tamrock.exe"),
                  apptest::Identify(apptest::TamrockExe()))
            << row.label << ": the setup was put on the target";
        if (row.reported) {
            std::string failure = "(no such line in the log)";
            for (const std::string& line : log) {
                if (line.compare(0, std::strlen(row.reported), row.reported) == 0) {
                    failure = line;
                }
            }
            std::replace(failure.begin(), failure.end(), '\t', ' ');
            EXPECT_EQ(run.boxes,
                      std::vector<std::string>{"ODBC could not be configured:\r\n" + failure})
                << row.label << "\n"
                << Outcomes(log);
        }
        std::string dataSources;
        for (const std::string& line : log) {
            const apptest::LogLine parsed = ParseLogLine(line);
            if (parsed.kind == "dsn") {
                dataSources += (dataSources.empty() ? "" : " ") + parsed.outcome;
            }
        }
        EXPECT_EQ(dataSources, row.dataSources) << row.label << "\n" << Outcomes(log);
        if (!row.results) {
            // Through the drivers' setup library, which the installer put in place.
            EXPECT_EQ(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE,
                                                  "Software\\ODBC\\ODBC.INI\\ODBC Data Sources",
                                                  kSystemSource)
                          .value,
                      "Tamrock Sample Text Driver")
                << row.label;
            for (const std::string& description : descriptions) {
                EXPECT_EQ(apptest::ReadRegistryString(
                              HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\" + description,
                              "Driver")
                              .found,
                          true)
                    << row.label << ": " << description;
            }
        }
    }
}

} // namespace
