// /VERIFY /X64 in the 64-bit prefix: after a real install of both sets, the 64-bit set is
// checked by x64\tamrock64.exe in its own view and system directory, and the run gives one
// exit code for both; neither half's files, views or stores change.
#include "tests/app/app_paths.h"
#include "tests/app/machine_state.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using x64test::BothSetsSetup;
using x64test::Half;

TEST(VerifyBothSets, EachHalfIsCheckedInItsOwnViewWithOneExitCode) {
    struct Row {
        const char* label;
        bool delete32; // the 32-bit half's file deleted after the install
        bool delete64;
        DWORD exitCode;
        const char* outcome32; // of the file and the driver in that half
        const char* driver32;
        const char* outcome64;
        const char* driver64;
        const char* set; // the set line's outcome
    };
    const Row rows[] = {
        {"as installed", false, false, 0, "present", "present", "present", "present", "done"},
        {"the 64-bit file deleted", false, true, 1, "present", "present", "missing", "broken",
         "failed"},
        {"the 32-bit file deleted", true, false, 1, "missing", "broken", "present", "present",
         "done"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        BothSetsSetup setup;
        const std::string file = test::UniqueName("tkv") + ".dll";
        const std::string driver = test::UniqueName("Tamrock verify both sets ");
        const Half half32 = x64test::Half32();
        const Half half64 = x64test::Half64();
        apptest::PrefixFileGuard file32(half32.systemDir, file);
        apptest::PrefixFileGuard file64(half64.systemDir, file);
        apptest::OdbcDriverCleanup views32({driver}, KEY_WOW64_32KEY);
        apptest::OdbcDriverCleanup views64({driver}, KEY_WOW64_64KEY);
        const std::string fileList = file + "\r\n";
        const std::string driverList = driver + "|Driver=" + file + "\r\n";
        setup.WriteSet(false, fileList, driverList,
                       {{file, apptest::ExampleSetupFile("tamtext.dll")}});
        setup.WriteSet(true, fileList, driverList,
                       {{file, apptest::ExampleSetupFile("x64\\tamtext.dll")}});
        const apptest::TamrockRun install = setup.Run("/X64 /EXITCODES");
        ASSERT_TRUE(install.finished);
        ASSERT_EQ(install.exitCode, 0u) << "the install itself";
        if (row.delete32) {
            ASSERT_TRUE(file32.Remove());
        }
        if (row.delete64) {
            ASSERT_TRUE(file64.Remove());
        }

        const std::string log = setup / "verify.log";
        const apptest::MachineScope scope{{half32.systemDir, half64.systemDir},
                                          {file32.Path(), file64.Path()},
                                          {KEY_WOW64_32KEY, KEY_WOW64_64KEY}};
        const std::string before = apptest::MachineState(scope);
        const apptest::TamrockRun run = setup.Run("/VERIFY /X64 /SUPPRESSMSGBOXES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE(run.windowsCreated.empty());
        EXPECT_EQ(apptest::StateChanges(before, apptest::MachineState(scope)), "")
            << "the check wrote";
        const std::string end = row.exitCode ? "failed" : "done";
        EXPECT_EQ(x64test::Outline(log), "start\ttamrock\tverify\n"
                                         "file\t" +
                                             file + "\t" + row.outcome32 +
                                             "\n"
                                             "manager\tODBC Driver Manager\tpresent\n"
                                             "driver\t" +
                                             driver + "\t" + row.driver32 +
                                             "\n"
                                             "64-bit start\ttamrock\tverify\n"
                                             "64-bit file\t" +
                                             file + "\t" + row.outcome64 +
                                             "\n"
                                             "64-bit manager\tODBC Driver Manager\tpresent\n"
                                             "64-bit driver\t" +
                                             driver + "\t" + row.driver64 +
                                             "\n"
                                             "set\t64-bit\t" +
                                             row.set +
                                             "\n"
                                             "end\ttamrock\t" +
                                             end + "\n");
        EXPECT_EQ(x64test::SetLine(log).Item("exit-code"), row.delete64 ? "1" : "0");
    }
}

// Against the recording installer of each bitness: the check of both sets asks each
// installer for its list of drivers and nothing else, whatever the options it takes.
TEST(VerifyBothSets, TheRecordingInstallersSeeNoCallThatWrites) {
    const apptest::RecorderInstalled recorder32;
    const apptest::RecorderInstalled recorder64(x64test::Half64().systemDir,
                                                apptest::Recorder64Dll(), "tamrock64.exe");
    ASSERT_TRUE(recorder32.Ok());
    ASSERT_TRUE(recorder64.Ok());
    const BothSetsSetup setup;
    setup.WriteSet(false, "", "Text32|Driver=t.dll|Setup=ts.dll\r\n", {});
    setup.WriteSet(true, "", "Text64|Driver=t.dll|Setup=ts.dll\r\n", {});
    test::WriteFileBytes(setup / "ODBCDsn.dat", "system|Text32|DSN=Sys32;Dir=C:\\D\r\n");
    test::WriteFileBytes(setup / "ODBCDsn64.dat", "system|Text64|DSN=Sys64;Dir=C:\\D\r\n");
    // The 64-bit set's program inherits the variables: one record of both.
    std::vector<std::pair<std::string, std::string>> environment = recorder32.Environment();
    environment.push_back({"ODBC_INSTALLED", "Text32|Text64"});
    const std::string log = setup / "verify.log";
    for (const char* options :
         {"", "/WHATIF", "/UNINSTALL", "/PREFLIGHT", "/REMOVEDSN /UNINSTALL", "/SHAREDCOUNTS"}) {
        SCOPED_TRACE(options);
        recorder32.Clear();
        const apptest::MachineScope scope{
            {x64test::Half32().systemDir, x64test::Half64().systemDir},
            {},
            {KEY_WOW64_32KEY, KEY_WOW64_64KEY}};
        const std::string before = apptest::MachineState(scope);
        const apptest::TamrockRun run =
            setup.Run(std::string("/VERIFY /X64 /SUPPRESSMSGBOXES ") + options + " /LOG=" + log, "",
                      environment);
        ASSERT_TRUE(run.finished);
        // Both drivers listed, neither has its registered values: broken, 1.
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(apptest::StateChanges(before, apptest::MachineState(scope)), "")
            << "the check wrote";
        EXPECT_EQ(x64test::Outline(log), "start\ttamrock\tverify\n"
                                         "manager\tODBC Driver Manager\tpresent\n"
                                         "driver\tText32\tbroken\n"
                                         "dsn\tSys32\tmissing\n"
                                         "64-bit start\ttamrock\tverify\n"
                                         "64-bit manager\tODBC Driver Manager\tpresent\n"
                                         "64-bit driver\tText64\tbroken\n"
                                         "64-bit dsn\tSys64\tmissing\n"
                                         "set\t64-bit\tfailed\n"
                                         "end\ttamrock\tfailed\n");
        // One query and one detach of each program's installer, which no window waits on.
        const std::string query = "SQLGetInstalledDrivers max=4096 buf=set out=set wait=absent";
        EXPECT_EQ(apptest::JoinLines(recorder32.Calls()),
                  apptest::JoinLines({query, query, apptest::DetachLine("absent"),
                                      apptest::DetachLine("absent")}));
    }
}

} // namespace
