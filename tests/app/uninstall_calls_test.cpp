// Uninstalls of tamrock.exe against the recording ODBC installer library: which drivers
// it asks the installer to remove, in which order and with which arguments, what a
// failure of each call comes to, and the log line of every outcome of a file.
#include "tests/app/app_paths.h"
#include "tests/app/uninstall_fixture.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::CountedSystemFile;
using apptest::JoinLines;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kDrivers[] = "Software\\ODBC\\ODBCINST.INI";
const char kDriverRemoveFailed[] = "Could not remove ODBC driver:%0A";
const char kManagerRemoveFailed[] = "ODBC Driver Manager could not be properly removed.";

// The log's lines after its start line, whose branch is checked.
std::string AfterStart(const std::string& log, const std::string& branch,
                       const std::string& label) {
    std::vector<std::string> lines = apptest::ReadLogLines(log);
    if (lines.empty()) {
        ADD_FAILURE() << label << ": no log";
        return std::string();
    }
    const apptest::LogLine start = apptest::ParseLogLine(lines[0]);
    EXPECT_EQ(start.kind + " " + start.outcome, "start " + branch) << label << ": " << lines[0];
    return JoinLines(std::vector<std::string>(lines.begin() + 1, lines.end()));
}

// The driver's Setup value, as an installer would have registered it.
void RegisterSetup(const std::string& description, const std::string& library) {
    test::SetRawValue(HKEY_LOCAL_MACHINE, std::string(kDrivers) + "\\" + description, "Setup",
                      REG_SZ, library + '\0');
}

class UninstallCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.Ok()) << "the recording library could not be installed";
    }

    // A run of tail with /LOG; installed is the installer's list of drivers ("A|B").
    TamrockRun Run(const std::string& tail, const std::string& installed,
                   const std::string& results = "", const std::string& error = "") {
        recorder.Clear();
        RunOptions options;
        options.tail = tail + " /LOG=" + Log();
        options.environment = recorder.Environment(results);
        options.environment.push_back({"ODBC_INSTALLED", installed});
        options.environment.push_back({"ODBC_ERROR", error});
        TamrockRun run = setup.Run(options);
        EXPECT_TRUE(run.finished) << tail;
        return run;
    }
    std::string Log() const { return logs / "run.log"; }

    apptest::RecorderInstalled recorder;
    TamrockSetup setup;
    test::TempDir logs;
};

// The installer is asked to remove only what it lists, the last driver first; the one
// with a Setup value has its setup library asked first; the data sources go only with
// /REMOVEDSN.
TEST_F(UninstallCalls, OnlyListedDriversAreRemovedLastFirstWithTheDataSourceFlagAsAsked) {
    const std::string alpha = test::UniqueName("Alpha");
    const std::string beta = test::UniqueName("Beta");
    const std::string gamma = test::UniqueName("Gamma");
    const apptest::OdbcDriverCleanup cleanup({gamma});
    RegisterSetup(gamma, "C:\\Setup Dir\\gammas.dll");
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + beta + "|Driver=b.dll\n" + gamma +
                          "|Driver=c.dll\n");
    struct Row {
        const char* options;
        const char* wait;
        const char* flag; // the recorded remove-dsn argument
        const char* logged;
    };
    const Row rows[] = {
        {"/UNINSTALL /SUPPRESSMSGBOXES", "visible", "0", "no"},
        {"/UNINSTALL /REMOVEDSN /SILENT", "hidden", "1", "yes"},
        {"/removedsn /uninstall", "visible", "1", "yes"},
    };
    for (const Row& row : rows) {
        const std::string label = row.options;
        const std::string wait = std::string(" wait=") + row.wait;
        // Listed in another order, with a driver that is not in the setup.
        const TamrockRun run =
            Run(std::string("|||") + row.options, "Other|" + gamma + "|" + alpha);
        EXPECT_TRUE(run.boxes.empty()) << label;
        EXPECT_EQ(JoinLines(recorder.Calls()),
                  JoinLines({"SQLGetInstalledDrivers max=4096 buf=set out=set" + wait,
                             "SQLConfigDriver parent=null request=2 driver=" + gamma +
                                 " args=none msg=set max=512 out=set" + wait,
                             "SQLRemoveDriver driver=" + gamma + " remove-dsn=" + row.flag +
                                 " count=set" + wait,
                             "SQLRemoveDriver driver=" + alpha + " remove-dsn=" + row.flag +
                                 " count=set" + wait,
                             "SQLRemoveDriverManager count=set" + wait, "detach wait=absent"}))
            << label;
        const std::string dsn = std::string("remove-dsn=") + row.logged;
        EXPECT_EQ(AfterStart(Log(), "uninstall", label),
                  JoinLines({"driver\t" + gamma + "\tremoved\tsetup=C:\\Setup Dir\\gammas.dll; " +
                                 dsn + "; setup-removal=done; usage-count=0",
                             "driver\t" + beta +
                                 "\tnot-installed\treason=the ODBC installer does not list it",
                             "driver\t" + alpha + "\tremoved\t" + dsn + "; usage-count=0",
                             "manager\tODBC Driver Manager\tremoved\tusage-count=0",
                             "end\ttamrock\tdone\texit-code=0"}))
            << label;
    }
}

// A list of drivers longer than the first room given for it is read whole: a driver at
// its end is found.
TEST_F(UninstallCalls, ALongListOfDriversIsReadWhole) {
    std::string installed;
    while (installed.size() < 5000) {
        installed += test::UniqueName("Some other driver") + "|";
    }
    installed += "Last driver";
    setup.WriteDriverList("Last driver|Driver=l.dll\n");
    Run("|||/UNINSTALL /SILENT", installed);
    EXPECT_EQ(JoinLines(recorder.Calls()),
              JoinLines({"SQLGetInstalledDrivers max=4096 buf=set out=set wait=hidden",
                         "SQLGetInstalledDrivers max=8192 buf=set out=set wait=hidden",
                         "SQLRemoveDriver driver=Last driver remove-dsn=0 count=set wait=hidden",
                         "SQLRemoveDriverManager count=set wait=hidden", "detach wait=absent"}));
}

// What a failing call comes to. The setup library's failure is logged and the driver
// removed all the same; a driver that could not be removed, or drivers that the
// installer could not list, may still name a library: no file is touched then. An
// installer that keeps no list of drivers at all lists none.
TEST_F(UninstallCalls, FailuresAreLoggedAndBoxedAndAnUnremovedDriverKeepsTheFiles) {
    const std::string alpha = test::UniqueName("Alpha");
    const std::string gamma = test::UniqueName("Gamma");
    const apptest::OdbcDriverCleanup cleanup({gamma});
    RegisterSetup(gamma, "c.dll");
    setup.WriteDriverList(alpha + "|Driver=a.dll\n" + gamma + "|Driver=c.dll\n");
    const CountedSystemFile file;
    setup.WriteFileList(file.Name() + "\n");
    const std::string installed = alpha + "|" + gamma;
    const std::string errors = "; installer-error=11; installer-message=Component not found";
    const std::string fileDeleted = "file\t" + file.Name() +
                                    "\tdeleted\tdestination=" + file.Path() +
                                    "; reason=no user is counted any more; shared-count=removed";
    const std::string fileSkipped = "file\t" + file.Name() +
                                    "\tskipped\tdestination=" + file.Path() +
                                    "; reason=a driver could not be removed";
    const std::string box = "box\tTamrock\tsuppressed\ttext=";
    const std::string gammaDone = "driver\t" + gamma + "\tremoved\tsetup=c.dll; remove-dsn=no; ";
    const std::string alphaDone = "driver\t" + alpha + "\tremoved\tremove-dsn=no; usage-count=0";
    const std::string managerDone = "manager\tODBC Driver Manager\tremoved\tusage-count=0";
    const std::string listFailed =
        "\tfailed\treason=the ODBC installer could not list its drivers" + errors;
    struct Row {
        const char* label;
        const char* results; // of the calls in order
        const char* error;   // the installer's error after a failed call
        DWORD exitCode;
        std::vector<std::string> lines; // after the start line, without the end line
    };
    const Row rows[] = {
        {"the setup library fails",
         "1,0",
         "11:Component not found",
         0,
         {gammaDone + "setup-removal=failed; setup-error=11; setup-message=Component not found; "
                      "usage-count=0",
          alphaDone, managerDone, fileDeleted}},
        {"a driver cannot be removed",
         "1,1,0",
         "11:Component not found",
         1603,
         {gammaDone.substr(0, gammaDone.find("\tremoved")) + "\tfailed\tsetup=c.dll; " +
              "remove-dsn=no; setup-removal=done" + errors,
          box + kDriverRemoveFailed + gamma, alphaDone, managerDone, fileSkipped}},
        {"the Driver Manager cannot be removed",
         "1,1,1,1,0",
         "11:Component not found",
         1603,
         {gammaDone + "setup-removal=done; usage-count=0", alphaDone,
          "manager\tODBC Driver Manager\tfailed\t" + errors.substr(2), box + kManagerRemoveFailed,
          fileDeleted}},
        {"the installer cannot list its drivers",
         "0",
         "11:Component not found",
         1603,
         {"driver\t" + gamma + listFailed, box + kDriverRemoveFailed + gamma,
          "driver\t" + alpha + listFailed, box + kDriverRemoveFailed + alpha, managerDone,
          fileSkipped}},
        {"the installer keeps no list of drivers",
         "0",
         "6:Component not found",
         0,
         {"driver\t" + gamma + "\tnot-installed\treason=the ODBC installer does not list it",
          "driver\t" + alpha + "\tnot-installed\treason=the ODBC installer does not list it",
          managerDone, fileDeleted}},
    };
    for (const Row& row : rows) {
        file.Install(apptest::FixtureDll("2.9.0.0"));
        file.SetCount(1);
        const TamrockRun run = Run("|||/UNINSTALL /SILENT /SUPPRESSMSGBOXES /EXITCODES", installed,
                                   row.results, row.error);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.label;
        std::vector<std::string> lines = row.lines;
        lines.push_back(std::string("end\ttamrock\t") + (row.exitCode ? "failed" : "done") +
                        "\texit-code=" + std::to_string(row.exitCode));
        EXPECT_EQ(AfterStart(Log(), "uninstall", row.label), JoinLines(lines)) << row.label;
    }
    // Without /SUPPRESSMSGBOXES the failure is a box of tamrock's.
    const TamrockRun shown = Run("|||/UNINSTALL /SILENT", installed, "1,1,0", "");
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].caption + ": " + shown.boxes[0].text,
              "Tamrock: Could not remove ODBC driver:\n" + gamma);
}

// Every outcome of a file, forecast by a dry run that changes nothing and calls no
// remove function, then done by the real run as forecast.
TEST_F(UninstallCalls, EveryOutcomeOfAFileAsForecastAndAsDone) {
    const CountedSystemFile shared; // another user left
    shared.Install(apptest::FixtureDll("2.9.0.0"));
    shared.SetCount(2);
    const CountedSystemFile last; // listed twice: one user taken once
    last.Install(apptest::FixtureDll("2.9.0.0"));
    last.SetCount(1);
    const CountedSystemFile held; // in use: at the next start
    held.Install(apptest::FixtureDll("2.9.0.0"));
    held.SetCount(1);
    const CountedSystemFile uncounted;
    uncounted.Install(apptest::FixtureDll("2.9.0.0"));
    const CountedSystemFile manager("odbcint.dll");
    manager.Install(apptest::FixtureDll("2.9.0.0"));
    manager.SetCount(1);
    const CountedSystemFile gone; // counted, but not there
    gone.SetCount(1);
    const CountedSystemFile zero; // a count that some setup left at 0
    zero.Install(apptest::FixtureDll("2.9.0.0"));
    zero.SetCount(0);
    char windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const apptest::PrefixFileGuard winIni(windows, "win.ini");
    const std::string winIniBefore = apptest::Identify(winIni.Path());
    setup.WriteFileList(last.Name() + "\n..\\win.ini\n" + zero.Name() + "\n" + gone.Name() + "\n" +
                        manager.Name() + "\n" + uncounted.Name() + "\n" + held.Name() + "\n" +
                        shared.Name() + "\n" + last.Name() + "\n");
    setup.WriteDriverList("Alpha|Driver=a.dll\n");
    struct RestartAtEnd {
        ~RestartAtEnd() { EXPECT_TRUE(apptest::RestartWindows()); }
    } restartAtEnd;

    const auto line = [](const CountedSystemFile& file, const std::string& outcome,
                         const std::string& reason, const std::string& count) {
        return "file\t" + file.Name() + "\t" + outcome + "\tdestination=" + file.Path() +
               "; reason=" + reason + "; shared-count=" + count;
    };
    const std::string lastUser = "no user is counted any more";
    const std::vector<std::string> files = {
        line(last, "deleted", lastUser, "removed"),
        line(shared, "kept", "other users are counted", "1"),
        line(held, "deleted-at-next-start", lastUser, "removed") + "; in-use=yes",
        line(uncounted, "kept", "the file has no shared-file count", "none"),
        line(manager, "kept", "a file of the ODBC Driver Manager is never deleted", "removed"),
        line(gone, "not-installed", lastUser, "removed"),
        line(zero, "deleted", lastUser, "removed"),
        "file\t..\\win.ini\tfailed\tdestination=" + apptest::SystemDir() +
            "\\..\\win.ini; error=the entry leaves the destination directory",
        "file\t" + last.Name() + "\tskipped\tdestination=" + last.Path() +
            "; reason=listed before: one user is taken once per run",
    };
    struct Row {
        const char* options;
        const char* driver;  // the driver's and the Driver Manager's line
        const char* manager; //
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"/WHATIF /UNINSTALL",
         "planned\tremove-dsn=no",
         "planned\t",
         {"SQLGetInstalledDrivers max=4096 buf=set out=set wait=absent", "detach wait=absent"}},
        {"/UNINSTALL",
         "removed\tremove-dsn=no; usage-count=0",
         "removed\tusage-count=0",
         {"SQLGetInstalledDrivers max=4096 buf=set out=set wait=visible",
          "SQLRemoveDriver driver=Alpha remove-dsn=0 count=set wait=visible",
          "SQLRemoveDriverManager count=set wait=visible", "detach wait=absent"}},
    };
    for (const Row& row : rows) {
        const std::string label = row.options;
        TamrockRun run;
        {
            test::LockedFile inUse(held.Path());
            ASSERT_TRUE(inUse.IsLocked()) << label;
            run = Run(std::string("|||") + row.options + " /SUPPRESSMSGBOXES /EXITCODES", "Alpha");
        }
        EXPECT_EQ(run.exitCode, 1603u) << label << ": the refused entry fails the run";
        EXPECT_EQ(JoinLines(recorder.Calls()), JoinLines(row.calls)) << label;
        std::vector<std::string> lines = {std::string("driver\tAlpha\t") + row.driver,
                                          std::string("manager\tODBC Driver Manager\t") +
                                              row.manager};
        lines.insert(lines.end(), files.begin(), files.end());
        lines.push_back("end\ttamrock\tfailed\texit-code=1603");
        EXPECT_EQ(AfterStart(Log(), "uninstall", label), JoinLines(lines)) << label;
        EXPECT_EQ(apptest::Identify(winIni.Path()), winIniBefore) << label;
    }
    // What the real run left; the dry run before it left everything as it was, or the
    // real run's lines would differ.
    EXPECT_EQ(shared.Count() + " " + last.Count() + " " + held.Count() + " " + uncounted.Count() +
                  " " + manager.Count() + " " + gone.Count() + " " + zero.Count(),
              "1 none none none none none none");
    EXPECT_TRUE(test::PathExists(shared.Path()));
    EXPECT_FALSE(test::PathExists(last.Path()));
    EXPECT_TRUE(test::PathExists(held.Path())) << "until the next start";
    EXPECT_TRUE(test::PathExists(uncounted.Path()));
    EXPECT_TRUE(test::PathExists(manager.Path()));
    EXPECT_FALSE(test::PathExists(zero.Path()));
    ASSERT_TRUE(apptest::RestartWindows());
    EXPECT_FALSE(test::PathExists(held.Path()));
}

// The administrative branch does not undo anything: it says so and makes no call.
TEST_F(UninstallCalls, TheAdministrativeBranchIgnoresTheUninstall) {
    test::TempDir source;
    test::TempDir admin;
    const CountedSystemFile file;
    file.Install(apptest::FixtureDll("2.9.0.0"));
    file.SetCount(1);
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.9.0.0"), source / file.Name()));
    setup.WriteFileList(file.Name() + "\n");
    setup.WriteDriverList("Alpha|Driver=a.dll\n");
    test::WriteFileBytes(source / "SETUP.INI", "[Setup]\r\nInstallType=ADMINSTRATIVE\r\n");
    const TamrockRun run = Run(source.Path() + "|" + admin.Path() + "|" + (source / "SETUP.INI") +
                                   "|/UNINSTALL /EXITCODES",
                               "Alpha");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(JoinLines(recorder.Calls()), "");
    EXPECT_EQ(AfterStart(Log(), "administrative", "administrative"),
              JoinLines({"option\t/UNINSTALL\tignored\treason=an administrative install is not "
                         "undone: nothing is copied or removed",
                         "end\ttamrock\tdone\texit-code=0"}));
    EXPECT_FALSE(test::PathExists(admin / file.Name())) << "nothing copied";
    EXPECT_EQ(file.Count(), "1");
    EXPECT_EQ(apptest::Identify(file.Path()), "fixture 2.9.0.0");
}

} // namespace
