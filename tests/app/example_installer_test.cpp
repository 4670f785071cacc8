// The example installer that NSIS builds from examples/nsis: run silently, it puts the
// example setup on the target, runs tamrock unattended and takes over its outcome as its
// own exit code (3010 from its restart flag).
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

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

TEST(ExampleInstaller, SilentSetupRunsTamrockAndTakesOverItsOutcome) {
    apptest::PrefixFileGuard tamtext("tamtext.dll");
    apptest::PrefixFileGuard tamxls("tamxls.dll");
    apptest::PrefixFileGuard tamcore("tamcore.dll");
    const std::vector<std::string> descriptions = {"Tamrock Sample Text Driver",
                                                   "Tamrock Sample Sheet Driver"};
    apptest::OdbcDriverCleanup cleanup(descriptions);
    struct Restart {
        ~Restart() { EXPECT_TRUE(apptest::RestartWindows()); }
    } restartAtEnd;
    struct Row {
        const char* label;
        bool holdCore;       // an older tamcore.dll in the system directory, held open
        bool failManager;    // the stand-in installer fails the Driver Manager
        DWORD exitCode;      // the installer's
        const char* outcome; // tamrock's end line
    };
    const Row rows[] = {
        {"everything installed", false, false, 0, "done"},
        {"a destination held open", true, false, 3010, "restart-pending"},
        {"the Driver Manager fails", false, true, 1603, "failed"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(tamtext.Remove() && tamxls.Remove() && tamcore.Remove()) << row.label;
        std::unique_ptr<apptest::RecorderInstalled> recorder;
        std::unique_ptr<test::ScopedEnvironment> results; // inherited by the installer
        if (row.failManager) {
            recorder.reset(new apptest::RecorderInstalled);
            ASSERT_TRUE(recorder->Ok()) << row.label;
            results.reset(new test::ScopedEnvironment("ODBC_RESULTS", "0"));
        }
        std::unique_ptr<test::LockedFile> held;
        if (row.holdCore) {
            ASSERT_TRUE(tamcore.Install(apptest::ExampleInstalledFile("tamcore.dll"))) << row.label;
            held.reset(new test::LockedFile(tamcore.Path()));
            ASSERT_TRUE(held->IsLocked()) << row.label;
        }
        test::TempDir target;
        const std::string installDir = target / "Sample Drivers";
        // /D= comes last and unquoted, blanks and all.
        const test::RunResult setup =
            test::RunProgram("\"" + apptest::ExampleInstaller() + "\" /S /D=" + installDir, 120000);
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
        if (!row.failManager) {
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
