// The example installer (examples/nsis) in the 64-bit prefix: its one run of tamrock with
// /X64 registers both sets, each in its own view with its own files, and a failure of the
// 64-bit set is its failure, named by the 64-bit set's own log line; its uninstaller takes
// both sets off again.
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/system/registry_scratch.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using x64test::Half;

const char* const kFiles[] = {"tamtext.dll", "tamxls.dll", "tamcore.dll", "tamsetup.dll"};
// The example's system data source of each set (ODBCDsn.dat, ODBCDsn64.dat).
const char kDataSourceNames[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
const char kSource32[] = "Tamrock Sample Texts";
const char kSource64[] = "Tamrock Sample Texts 64";
const char* const kDrivers[] = {"Tamrock Sample Text Driver", "Tamrock Sample Sheet Driver"};

TEST(ExampleInstallerOn64BitWindows, RegistersBothSets) {
    std::vector<std::unique_ptr<apptest::PrefixFileGuard>> files;
    for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
        for (const char* file : kFiles) {
            files.emplace_back(new apptest::PrefixFileGuard(half.systemDir, file));
        }
    }
    const std::vector<std::string> drivers(std::begin(kDrivers), std::end(kDrivers));
    apptest::OdbcDriverCleanup views32(drivers, KEY_WOW64_32KEY);
    apptest::OdbcDriverCleanup views64(drivers, KEY_WOW64_64KEY);
    const apptest::DataSourceCleanup sources32({kSource32, "Tamrock Sample Sheets"},
                                               KEY_WOW64_32KEY);
    const apptest::DataSourceCleanup sources64({kSource64}, KEY_WOW64_64KEY);
    // The installer's entry of removable programs, in its own (32-bit) view.
    const test::RemovedAtEnd entry(HKEY_LOCAL_MACHINE,
                                   std::string(UNINSTALL_KEY) + "TamrockSampleDrivers");
    const struct {
        const char* label;
        const char* results; // the 64-bit ODBC installer stand-in's; null: Wine's own
        DWORD exitCode;
    } rows[] = {
        {"silently, everything registered", nullptr, 0},
        // The Driver Manager and the text driver register, the 64-bit sheet driver fails.
        {"a 64-bit driver fails, pages shown", "1,1,0", 1603},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<apptest::RecorderInstalled> recorder;
        std::unique_ptr<test::ScopedEnvironment> results; // inherited down to tamrock64.exe
        if (row.results) {
            recorder.reset(new apptest::RecorderInstalled(
                x64test::Half64().systemDir, apptest::Recorder64Dll(), "tamrock64.exe"));
            ASSERT_TRUE(recorder->Ok());
            results.reset(new test::ScopedEnvironment("ODBC_RESULTS", row.results));
        }
        test::TempDir target;
        const std::string installDir = target / "Sample Drivers";
        const apptest::InstallerRun run =
            apptest::RunExampleInstaller(installDir, row.results != nullptr);
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(run.result.exitCode, row.exitCode);
        const std::string log = installDir + "\\tamrock.log";
        const std::string outline = x64test::Outline(log);
        if (row.results) {
            // The box names the 64-bit set's failed line, not the set's line after it.
            std::string failure = "(no such line in the log)";
            for (const std::string& line : apptest::ReadLogLines(log)) {
                if (line.rfind("driver\tTamrock Sample Sheet Driver\tfailed\tset=64-bit;", 0) ==
                    0) {
                    failure = line;
                }
            }
            std::replace(failure.begin(), failure.end(), '\t', ' ');
            EXPECT_EQ(run.boxes,
                      std::vector<std::string>{"ODBC could not be configured:\r\n" + failure})
                << outline;
            continue;
        }
        EXPECT_EQ(x64test::SetLine(log).outcome, "done") << outline;
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            for (const char* file : kFiles) {
                EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + file), half.machine)
                    << file << " in the " << half.name << " system directory";
            }
            for (const char* driver : kDrivers) {
                const apptest::RegistryValue value = x64test::DriverValue(half, driver, "Driver");
                ASSERT_TRUE(value.found) << driver << " in the " << half.name << " view";
                EXPECT_EQ(x64test::ImageMachine(x64test::FileOfHalf(half, value.value)),
                          half.machine)
                    << driver << " in the " << half.name << " view: " << value.value;
            }
        }

        // Each set's system data source is named in its own view.
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            const bool is64 = half.view == KEY_WOW64_64KEY;
            EXPECT_EQ(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames,
                                                  is64 ? kSource64 : kSource32, half.view)
                          .value,
                      "Tamrock Sample Text Driver")
                << half.name << "\n"
                << outline;
            EXPECT_FALSE(apptest::ReadRegistryString(HKEY_LOCAL_MACHINE, kDataSourceNames,
                                                     is64 ? kSource32 : kSource64, half.view)
                             .found)
                << "the other set's in the " << half.name << " view";
        }

        // _?= runs the uninstaller in place, so that its exit code can be waited for.
        const test::RunResult uninstall =
            test::RunProgram("\"" + installDir + "\\uninstall.exe\" /S _?=" + installDir, 120000);
        ASSERT_TRUE(uninstall.finished);
        EXPECT_EQ(uninstall.exitCode, 0u);
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            for (const char* file : kFiles) {
                EXPECT_FALSE(test::PathExists(half.systemDir + "\\" + file))
                    << file << " in the " << half.name << " system directory after the uninstall";
            }
            for (const char* driver : kDrivers) {
                EXPECT_FALSE(x64test::DriverListed(half, driver))
                    << driver << " in the " << half.name << " view after the uninstall";
            }
        }
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            EXPECT_FALSE(apptest::ReadRegistryString(
                             HKEY_LOCAL_MACHINE, kDataSourceNames,
                             half.view == KEY_WOW64_64KEY ? kSource64 : kSource32, half.view)
                             .found)
                << half.name << " data source after the uninstall";
        }
        EXPECT_FALSE(test::PathExists(installDir + "\\setup")) << "the setup folder";
    }
}

} // namespace
