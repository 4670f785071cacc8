// Data sources of both sets with /X64, against the recording ODBC installer of each
// bitness: the 32-bit set configures ODBCDsn.dat through the 32-bit installer, the 64-bit
// set ODBCDsn64.dat through the 64-bit one, after each set's drivers; an uninstall takes
// each set's data sources off before its drivers. Both recorders write one record.
#include "tests/app/app_paths.h"
#include "tests/app/dsn_calls.h"
#include "tests/app/tamrock_run.h"
#include "tests/app/zero_lists.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::Bytes;
using apptest::ConfigDataSourceCall;
using apptest::DetachLine;
using apptest::DriverManagerCall;
using apptest::JoinLines;
using apptest::KeywordCall;

// The lines of a dsn kind in the run's outline, the 64-bit set's marked.
std::string DsnOutline(const std::string& log) {
    const std::string outline = x64test::Outline(log) + "\n";
    std::string picked;
    size_t start = 0;
    while (start < outline.size()) {
        const size_t end = outline.find('\n', start);
        const std::string line = outline.substr(start, end - start);
        if (line.compare(0, 4, "dsn\t") == 0 || line.compare(0, 11, "64-bit dsn\t") == 0) {
            picked += line + "\n";
        }
        start = end + 1;
    }
    return picked;
}

TEST(BothSetsDataSources, EachSetConfiguresItsOwnListThroughItsOwnInstallerAndTakesItOff) {
    const apptest::RecorderInstalled recorder32;
    const apptest::RecorderInstalled recorder64(x64test::Half64().systemDir,
                                                apptest::Recorder64Dll(), "tamrock64.exe");
    ASSERT_TRUE(recorder32.Ok());
    ASSERT_TRUE(recorder64.Ok());
    const x64test::BothSetsSetup setup;
    setup.WriteSet(false, "", "Text32|Driver=t.dll|Setup=ts.dll\r\n", {});
    setup.WriteSet(true, "", "Text64|Driver=t.dll|Setup=ts.dll\r\n", {});
    test::WriteFileBytes(setup / "ODBCDsn.dat",
                         "system|Text32|DSN=Sys32;Dir=C:\\D\r\nuser|Text32|DSN=Usr32\r\n");
    test::WriteFileBytes(setup / "ODBCDsn64.dat", "system|Text64|DSN=Sys64;Dir=C:\\D\r\n");
    const std::string log = setup / "run.log";
    // The 64-bit set's program inherits the variables: one record of both.
    std::vector<std::pair<std::string, std::string>> environment = recorder32.Environment();
    environment.push_back({"ODBC_INSTALLED", "Text32|Text64"});

    recorder32.Clear();
    apptest::TamrockRun run = setup.Run("/X64 /EXITCODES /LOG=" + log, "", environment);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << x64test::Outline(log);
    const std::string keywords = std::string(1, '\0') + "Driver=t.dll" + std::string(1, '\0') +
                                 "Setup=ts.dll" + std::string(2, '\0');
    EXPECT_EQ(
        JoinLines(recorder32.Calls()),
        JoinLines({DriverManagerCall("visible"), KeywordCall("Text32" + keywords, "visible"),
                   ConfigDataSourceCall(4, "Text32", Bytes("DSN=Sys32\0Dir=C:\\D\0\0"), "visible"),
                   ConfigDataSourceCall(1, "Text32", Bytes("DSN=Usr32\0\0"), "visible"),
                   // The 64-bit set's program, which shows no wait window.
                   DriverManagerCall("absent"), KeywordCall("Text64" + keywords, "absent"),
                   ConfigDataSourceCall(4, "Text64", Bytes("DSN=Sys64\0Dir=C:\\D\0\0"), "absent"),
                   DetachLine("absent"), DetachLine("absent")}));
    EXPECT_EQ(DsnOutline(log), "dsn\tSys32\tconfigured\n"
                               "dsn\tUsr32\tconfigured\n"
                               "64-bit dsn\tSys64\tconfigured\n");

    recorder32.Clear();
    run = setup.Run("/X64 /UNINSTALL /EXITCODES /LOG=" + log, "", environment);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << x64test::Outline(log);
    EXPECT_EQ(JoinLines(recorder32.Calls()),
              JoinLines({"SQLGetInstalledDrivers max=4096 buf=set out=set wait=visible",
                         ConfigDataSourceCall(3, "Text32", Bytes("DSN=Usr32\0\0"), "visible"),
                         ConfigDataSourceCall(6, "Text32", Bytes("DSN=Sys32\0\0"), "visible"),
                         "SQLRemoveDriver driver=Text32 remove-dsn=0 count=set wait=visible",
                         "SQLRemoveDriverManager count=set wait=visible",
                         "SQLGetInstalledDrivers max=4096 buf=set out=set wait=absent",
                         ConfigDataSourceCall(6, "Text64", Bytes("DSN=Sys64\0\0"), "absent"),
                         "SQLRemoveDriver driver=Text64 remove-dsn=0 count=set wait=absent",
                         "SQLRemoveDriverManager count=set wait=absent", DetachLine("absent"),
                         DetachLine("absent")}));
    EXPECT_EQ(DsnOutline(log), "dsn\tUsr32\tremoved\n"
                               "dsn\tSys32\tremoved\n"
                               "64-bit dsn\tSys64\tremoved\n");
}

} // namespace
