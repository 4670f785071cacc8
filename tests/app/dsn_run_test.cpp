// Whole runs of tamrock.exe with a data-source list (ODBCDsn.dat) against the recording
// ODBC installer library: the exact SQLConfigDataSource calls of both scopes after the
// drivers, the refused lines, a failed call with its box, the data sources of drivers
// that were not registered, the dry run, an unreadable list, the administrative branch,
// and an uninstall's removals before the drivers, last first.
#include "tests/app/app_paths.h"
#include "tests/app/dsn_calls.h"
#include "tests/app/tamrock_run.h"
#include "tests/app/zero_lists.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using apptest::Bytes;
using apptest::ConfigDataSourceCall;
using apptest::DetachLine;
using apptest::DriverManagerCall;
using apptest::JoinLines;
using apptest::KeywordCall;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI\\";
const char kDsnFailed[] = "Could not configure ODBC data source:\n";

// The log's lines after its start line, whose branch is checked.
std::string AfterStart(const std::string& log, const std::string& branch) {
    const std::vector<std::string> lines = apptest::ReadLogLines(log);
    if (lines.empty()) {
        ADD_FAILURE() << "no log at " << log;
        return std::string();
    }
    const apptest::LogLine start = apptest::ParseLogLine(lines[0]);
    EXPECT_EQ(start.kind + " " + start.outcome, "start " + branch) << lines[0];
    return JoinLines(std::vector<std::string>(lines.begin() + 1, lines.end()));
}

// The lines of one kind of a log's lines joined by AfterStart.
std::string LinesOf(const std::string& lines, const std::string& kind) {
    std::string picked;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end - start);
        if (line.compare(0, kind.size() + 1, kind + "\t") == 0) {
            picked += line + "\n";
        }
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return picked;
}

// The calls but the installer's error queries (which a log asks for after a failure).
std::vector<std::string> WithoutErrorQueries(std::vector<std::string> calls) {
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& call) {
                                   return call.compare(0, 17, "SQLInstallerError") == 0;
                               }),
                calls.end());
    return calls;
}

// A dsn line as the log writes it; attributes are the bytes passed, zeros as %00.
std::string DsnLine(const std::string& name, const std::string& outcome, const char* scope,
                    const std::string& driver, const std::string& attributes,
                    const std::string& more = "") {
    std::string escaped;
    for (char c : attributes) {
        escaped += c == '\0' ? std::string("%00") : std::string(1, c);
    }
    return "dsn\t" + name + "\t" + outcome + "\tscope=" + scope + "; driver=" + driver +
           "; attributes=" + escaped + more;
}

class DsnRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.Ok()) << "the recording library could not be installed";
    }

    void WriteDataSources(const std::string& bytes) const {
        test::WriteFileBytes(setup / "ODBCDsn.dat", bytes);
    }
    // A run with the options and /LOG; more: variables besides the recorder's.
    TamrockRun Run(const std::string& options, const std::string& results = "",
                   const std::vector<std::pair<std::string, std::string>>& more = {}) {
        recorder.Clear();
        RunOptions run;
        run.tail = "|||" + options + " /LOG=" + Log();
        run.environment = recorder.Environment(results);
        run.environment.insert(run.environment.end(), more.begin(), more.end());
        TamrockRun result = setup.Run(run);
        EXPECT_TRUE(result.finished) << options;
        return result;
    }
    std::string Log() const { return logs / "run.log"; }

    apptest::RecorderInstalled recorder;
    TamrockSetup setup;
    test::TempDir logs;
};

// After the drivers, each line in order: the system scope as ODBC_ADD_SYS_DSN (4), the
// user scope as ODBC_ADD_DSN (1), the driver as the line names it (matched with the
// driver list trimmed, case ignored), the pairs trimmed and zero-separated; a driver the
// setup does not list may be installed already, and its data source is configured.
TEST_F(DsnRun, EachLineIsConfiguredAfterTheDriversWithItsRequestDriverAndAttributeBytes) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll|Setup=as.dll\nBeta driver|Driver=b.dll\n");
    WriteDataSources("system|Alpha driver|DSN=Sales; Directory=C:\\Data\r\n"
                     "\r\n"
                     "  user | BETA DRIVER | dsn = Mine ; ; X=1 \r\n"
                     "SYSTEM|Installed elsewhere|DSN=Other");
    const TamrockRun run = Run("/EXITCODES");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(
        JoinLines(recorder.Calls()),
        JoinLines(
            {DriverManagerCall("visible"),
             KeywordCall(Bytes("Alpha driver\0Driver=a.dll\0Setup=as.dll\0\0"), "visible"),
             KeywordCall(Bytes("Beta driver\0Driver=b.dll\0\0"), "visible"),
             ConfigDataSourceCall(4, "Alpha driver", Bytes("DSN=Sales\0Directory=C:\\Data\0\0"),
                                  "visible"),
             ConfigDataSourceCall(1, "BETA DRIVER", Bytes("dsn = Mine\0X=1\0\0"), "visible"),
             ConfigDataSourceCall(4, "Installed elsewhere", Bytes("DSN=Other\0\0"), "visible"),
             DetachLine("absent")}));
    EXPECT_EQ(LinesOf(AfterStart(Log(), "normal"), "dsn"),
              JoinLines({DsnLine("Sales", "configured", "system", "Alpha driver",
                                 Bytes("DSN=Sales\0Directory=C:\\Data\0\0")),
                         DsnLine("Mine", "configured", "user", "BETA DRIVER",
                                 Bytes("dsn = Mine\0X=1\0\0")),
                         DsnLine("Other", "configured", "system", "Installed elsewhere",
                                 Bytes("DSN=Other\0\0"))}));
}

// A refused line fails without a call or a box; a failed call shows its box (or logs it
// suppressed) with every error of the installer, and the lines after it are still tried.
TEST_F(DsnRun, RefusedLinesAndAFailedCallFailTheRunAndTheLaterLinesAreStillTried) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll\n");
    WriteDataSources("global|Alpha driver|DSN=Far\n"
                     "system|Alpha driver|Directory=C:\\x\n"
                     "system|Alpha driver|DSN=First\n"
                     "user|Alpha driver|DSN=Second\n");
    const struct {
        const char* options;
        const char* box; // the box line's outcome
        bool shown;
    } rows[] = {{"/EXITCODES", "shown", true},
                {"/SUPPRESSMSGBOXES /EXITCODES", "suppressed", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        // The manager, the driver, First fails, Second succeeds.
        const TamrockRun run =
            Run(row.options, "1,1,0,1", {{"ODBC_ERROR", "11:first error\n13:second error"}});
        EXPECT_EQ(run.exitCode, 1603u);
        ASSERT_EQ(run.boxes.size(), row.shown ? 1u : 0u);
        if (row.shown) {
            EXPECT_EQ(run.boxes[0].caption, "Tamrock");
            EXPECT_EQ(run.boxes[0].text, std::string(kDsnFailed) + "First");
            EXPECT_EQ(run.boxes[0].buttons, std::vector<std::string>{"OK"});
        }
        EXPECT_EQ(
            JoinLines(WithoutErrorQueries(recorder.Calls())),
            JoinLines({DriverManagerCall("visible"),
                       KeywordCall(Bytes("Alpha driver\0Driver=a.dll\0\0"), "visible"),
                       ConfigDataSourceCall(4, "Alpha driver", Bytes("DSN=First\0\0"), "visible"),
                       ConfigDataSourceCall(1, "Alpha driver", Bytes("DSN=Second\0\0"), "visible"),
                       DetachLine("absent")}));
        const std::string lines = AfterStart(Log(), "normal");
        EXPECT_EQ(
            lines.substr(lines.find("dsn\t")),
            JoinLines(
                {"dsn\tFar\tfailed\terror=the scope is neither system nor user",
                 "dsn\tsystem|Alpha driver|Directory=C:\\x\tfailed\terror=the "
                 "attributes hold no DSN=<name>",
                 DsnLine("First", "failed", "system", "Alpha driver", Bytes("DSN=First\0\0"),
                         "; installer-error=11; installer-message=first error; "
                         "installer-error=13; installer-message=second error"),
                 std::string("box\tTamrock\t") + row.box +
                     "\ttext=Could not configure ODBC data source:%0AFirst",
                 DsnLine("Second", "configured", "user", "Alpha driver", Bytes("DSN=Second\0\0")),
                 "end\ttamrock\tfailed\texit-code=1603"}));
    }
}

// A data source of a driver that failed, or was skipped after it, is skipped; one of a
// registered driver, or of a driver the setup does not list, is configured.
TEST_F(DsnRun, TheDataSourcesOfDriversThatWereNotRegisteredAreSkipped) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll\nBeta driver|Driver=b.dll\n"
                          "Gamma driver|Driver=c.dll\n");
    WriteDataSources("system|beta driver |DSN=B\n"
                     "system|Gamma driver|DSN=G\n"
                     "user|Alpha driver|DSN=A\n"
                     "user|Delta driver|DSN=D\n");
    const TamrockRun run = Run("/SUPPRESSMSGBOXES /EXITCODES", "1,1,0");
    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_EQ(JoinLines(WithoutErrorQueries(recorder.Calls())),
              JoinLines({DriverManagerCall("visible"),
                         KeywordCall(Bytes("Alpha driver\0Driver=a.dll\0\0"), "visible"),
                         KeywordCall(Bytes("Beta driver\0Driver=b.dll\0\0"), "visible"),
                         ConfigDataSourceCall(1, "Alpha driver", Bytes("DSN=A\0\0"), "visible"),
                         ConfigDataSourceCall(1, "Delta driver", Bytes("DSN=D\0\0"), "visible"),
                         DetachLine("absent")}));
    EXPECT_EQ(LinesOf(AfterStart(Log(), "normal"), "dsn"),
              JoinLines({DsnLine("B", "skipped", "system", "beta driver", Bytes("DSN=B\0\0"),
                                 "; reason=its driver failed"),
                         DsnLine("G", "skipped", "system", "Gamma driver", Bytes("DSN=G\0\0"),
                                 "; reason=its driver was skipped"),
                         DsnLine("A", "configured", "user", "Alpha driver", Bytes("DSN=A\0\0")),
                         DsnLine("D", "configured", "user", "Delta driver", Bytes("DSN=D\0\0"))}));
}

// The dry run plans every data source and calls nothing; a refused line is forecast as
// the failure it is.
TEST_F(DsnRun, ADryRunPlansEveryDataSourceAndCallsNothing) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll\n");
    const struct {
        const char* label;
        const char* more; // a further line
        DWORD exitCode;
    } rows[] = {{"valid lines", "", 0}, {"and a refused one", "user|Alpha driver|X=1\n", 1603}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        WriteDataSources(std::string("system|Alpha driver|DSN=S;K=V\nuser|Other driver|DSN=U\n") +
                         row.more);
        const TamrockRun run = Run("/WHATIF /EXITCODES");
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(JoinLines(recorder.Calls()), "") << "no ODBC call";
        std::vector<std::string> expected = {
            DsnLine("S", "planned", "system", "Alpha driver", Bytes("DSN=S\0K=V\0\0")),
            DsnLine("U", "planned", "user", "Other driver", Bytes("DSN=U\0\0"))};
        if (*row.more) {
            expected.push_back(
                "dsn\tuser|Alpha driver|X=1\tfailed\terror=the attributes hold no DSN=<name>");
        }
        EXPECT_EQ(LinesOf(AfterStart(Log(), "normal"), "dsn"), JoinLines(expected));
    }
}

// A list that is there but cannot be read is a failed list: no data source is tried, the
// drivers are registered all the same, and the run fails; in a dry run too.
TEST_F(DsnRun, AnUnreadableListFailsTheRunAndNoDataSourceIsTried) {
    setup.WriteDriverList("Alpha driver|Driver=a.dll\n");
    ASSERT_TRUE(CreateDirectoryA((setup / "ODBCDsn.dat").c_str(), nullptr));
    const struct {
        const char* options;
        std::vector<std::string> calls;
        const char* driver;
    } rows[] = {
        {"/EXITCODES",
         {DriverManagerCall("visible"),
          KeywordCall(Bytes("Alpha driver\0Driver=a.dll\0\0"), "visible"), DetachLine("absent")},
         "registered"},
        {"/WHATIF /EXITCODES", {}, "planned"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        const TamrockRun run = Run(row.options);
        EXPECT_EQ(run.exitCode, 1603u);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(JoinLines(recorder.Calls()), JoinLines(row.calls));
        const std::string lines = AfterStart(Log(), "normal");
        EXPECT_EQ(lines.substr(lines.find("driver\t")),
                  JoinLines({std::string("driver\tAlpha driver\t") + row.driver +
                                 "\tform=keyword; keywords=Alpha driver%00Driver=a.dll%00%00",
                             "list\t" + (setup / "ODBCDsn.dat") + "\tfailed\terror=" +
                                 apptest::LoggedErrorDetail(ERROR_ACCESS_DENIED),
                             "end\ttamrock\tfailed\texit-code=1603"}));
    }
}

// The administrative branch neither reads the list nor copies it.
TEST_F(DsnRun, TheAdministrativeBranchLeavesTheListAlone) {
    test::TempDir admin;
    const std::string ini = setup / "SETUP.INI";
    test::WriteFileBytes(ini, "[Setup]\r\nInstallType=ADMINSTRATIVE\r\n");
    WriteDataSources("system|Alpha driver|DSN=S\n");
    recorder.Clear();
    RunOptions run;
    run.tail = setup.Dir() + "|" + admin.Path() + "|" + ini + "|/EXITCODES /LOG=" + Log();
    run.environment = recorder.Environment();
    const TamrockRun result = setup.Run(run);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(AfterStart(Log(), "administrative"), "end\ttamrock\tdone\texit-code=0\n");
    EXPECT_FALSE(test::PathExists(admin / "ODBCDsn.dat"));
    EXPECT_EQ(JoinLines(recorder.Calls()), "");
}

// A log path that names the list, however it spells it, gets no log: the list keeps its
// bytes and its data source is configured.
TEST_F(DsnRun, ALogPathNamingTheListGetsNoLog) {
    const std::string list = "system|Alpha driver|DSN=S\r\n";
    WriteDataSources(list);
    recorder.Clear();
    RunOptions run;
    run.tail = "|||/EXITCODES /LOG=" + (setup / "odbcdsn.DAT");
    run.environment = recorder.Environment();
    const TamrockRun result = setup.Run(run);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(test::ReadFileBytes(setup / "ODBCDsn.dat"), list);
    const std::vector<std::string> calls = recorder.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        ConfigDataSourceCall(4, "Alpha driver", Bytes("DSN=S\0\0"), "visible")),
              calls.end())
        << JoinLines(calls);
}

// An uninstall takes each data source off before the drivers, last first, while its
// driver goes with this uninstall (a usage count of at most 1, none counting as 1) or is
// not one of the setup's; it keeps one whose driver another setup counts on, and asks
// nothing for one whose driver the installer no longer lists. A failed removal fails the
// run, and the drivers are still removed.
TEST_F(DsnRun, AnUninstallRemovesTheDataSourcesLastFirstBeforeTheDrivers) {
    const std::string alpha = test::UniqueName("Alpha");
    const std::string beta = test::UniqueName("Beta");
    const std::string gamma = test::UniqueName("Gamma");
    const std::string delta = test::UniqueName("Delta");
    const std::string other = test::UniqueName("Other");
    const apptest::OdbcDriverCleanup cleanup({alpha, beta, other});
    const auto setUsage = [](const std::string& driver, DWORD count) {
        test::SetRawValue(HKEY_LOCAL_MACHINE, kDrivers + driver, "UsageCount", REG_DWORD,
                          std::string(reinterpret_cast<const char*>(&count), sizeof count));
    };
    setUsage(alpha, 1);
    setUsage(beta, 2);  // another setup's install counts on it
    setUsage(other, 5); // not the setup's: its count says nothing of this uninstall
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n" + gamma +
                          "|Driver=c.dll\n" + delta + "|Driver=d.dll\n");
    WriteDataSources("system|" + alpha + "|DSN=A1;X=1\n" + "user|" + beta + "|DSN=B1\n" + "user|" +
                     delta + "|DSN=D1\n" + "user|" + gamma + "|DSN=G1\n" + "user|" + other +
                     "|DSN=O1\n" + "system|" + alpha + "|DSN=A2\n");
    const std::string installed = other + "|" + delta + "|" + beta + "|" + alpha;
    const struct {
        const char* label;
        const char* options;
        const char* results; // the installer's list, then the calls
        DWORD exitCode;
    } rows[] = {
        {"all succeed", "/UNINSTALL /EXITCODES", "", 0},
        {"the removal of D1 fails", "/UNINSTALL /SUPPRESSMSGBOXES /EXITCODES", "1,1,1,0", 1603},
        {"a dry run", "/UNINSTALL /WHATIF /EXITCODES", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const bool dry = std::string(row.options).find("/WHATIF") != std::string::npos;
        const bool fails = row.exitCode == 1603;
        const TamrockRun run = Run(row.options, row.results,
                                   {{"ODBC_INSTALLED", installed}, {"ODBC_ERROR", "11:gone"}});
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE(run.boxes.empty()) << "a removal's failure is logged";
        const std::string wait = dry ? "absent" : "visible";
        const std::string list = "SQLGetInstalledDrivers max=4096 buf=set out=set wait=" + wait;
        EXPECT_EQ(
            JoinLines(WithoutErrorQueries(recorder.Calls())),
            dry ? JoinLines({list, DetachLine("absent")})
                : JoinLines(
                      {list, ConfigDataSourceCall(6, alpha, Bytes("DSN=A2\0\0"), wait),
                       ConfigDataSourceCall(3, other, Bytes("DSN=O1\0\0"), wait),
                       ConfigDataSourceCall(3, delta, Bytes("DSN=D1\0\0"), wait),
                       ConfigDataSourceCall(6, alpha, Bytes("DSN=A1\0\0"), wait),
                       "SQLRemoveDriver driver=" + delta + " remove-dsn=0 count=set wait=" + wait,
                       "SQLRemoveDriver driver=" + beta + " remove-dsn=0 count=set wait=" + wait,
                       "SQLRemoveDriver driver=" + alpha + " remove-dsn=0 count=set wait=" + wait,
                       "SQLRemoveDriverManager count=set wait=" + wait, DetachLine("absent")}));
        const std::string called = dry ? "planned" : "removed";
        const std::string lines = AfterStart(Log(), "uninstall");
        EXPECT_EQ(LinesOf(lines, "dsn"),
                  JoinLines({DsnLine("A2", called, "system", alpha, Bytes("DSN=A2\0\0")),
                             DsnLine("O1", called, "user", other, Bytes("DSN=O1\0\0")),
                             "dsn\tG1\tnot-installed\tscope=user; driver=" + gamma +
                                 "; reason=the ODBC installer does not list its driver",
                             fails ? DsnLine("D1", "failed", "user", delta, Bytes("DSN=D1\0\0"),
                                             "; installer-error=11; installer-message=gone")
                                   : DsnLine("D1", called, "user", delta, Bytes("DSN=D1\0\0")),
                             "dsn\tB1\tkept\tscope=user; driver=" + beta +
                                 "; reason=its driver stays in use by another setup; usage-count=2",
                             DsnLine("A1", called, "system", alpha, Bytes("DSN=A1\0\0"))}));
        // The drivers after the data sources, removed whatever came of them.
        EXPECT_EQ(LinesOf(lines, "driver").substr(0, 7 + delta.size() + 9),
                  "driver\t" + delta + "\t" + (dry ? "planned\t" : "removed\t"));
        EXPECT_LT(lines.rfind("dsn\t"), lines.find("driver\t"));
    }
}

} // namespace
