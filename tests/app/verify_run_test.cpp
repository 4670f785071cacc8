// /VERIFY after a real install with Wine's own ODBC installer: the machine damaged in one
// way at a time, the check's exit code and lines for each, and after each check the
// system directory, the ODBC keys, the counts and the stores of the next start exactly
// as before it; with the recording installer, the only calls the check makes.
#include "tests/app/app_paths.h"
#include "tests/app/machine_state.h"
#include "tests/app/tamrock_run.h"
#include "tests/install/install_test_support.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::Copy;
using apptest::LogLine;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

const char kQuiet[] = "/SILENT /SUPPRESSMSGBOXES";
const char kDataSources[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";

std::string TempLog() {
    char directory[MAX_PATH + 1] = {};
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "tamrock.log";
}

// The log as "kind subject outcome" lines, the end line with its exit code, each line of
// the 64-bit set with "64-bit " before it.
std::string Outline(const std::string& log) {
    std::string outline;
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        if (line.Item("set") == "64-bit") {
            outline += "64-bit ";
        }
        outline += line.kind + " " + line.subject + " " + line.outcome;
        if (line.kind == "end") {
            outline += " " + line.Item("exit-code");
        }
        outline += "\n";
    }
    return outline;
}

// One item of the line of kind and subject; "-" when there is no such line or item.
std::string ItemOf(const std::string& log, const std::string& kind, const std::string& subject,
                   const std::string& name) {
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        bool found = false;
        const std::string value = line.Item(name, &found);
        if (line.kind == kind && line.subject == subject && found) {
            return value;
        }
    }
    return "-";
}

struct Checked {
    TamrockRun run;
    std::string outline;
};

// A setup folder of three files and two drivers, installed for real, and the check of it.
// file a (version 2.50.3904) is driver 1's, b (2.10.0.0) driver 2's, c has no version.
class InstalledSetup {
  public:
    InstalledSetup() {
        MustCopy(apptest::FixtureDll("2.50.3904"), m_source / A());
        MustCopy(apptest::FixtureDll("2.10.0.0"), m_source / B());
        MustCopy(apptest::FixtureDll("none"), m_source / C());
        m_setup.WriteFileList(A() + "\r\n" + B() + "\r\n" + C() + "\r\n");
        m_setup.WriteDriverList(Driver1() + "|Driver=" + A() + "\r\n" + Driver2() +
                                "|Driver=" + B() + "\r\n");
    }
    const std::string& A() const { return m_aName; }
    const std::string& B() const { return m_bName; }
    const std::string& C() const { return m_cName; }
    std::string Installed(const std::string& name) const {
        return apptest::SystemDir() + "\\" + name;
    }
    const std::string& Driver1() const { return m_driver1; }
    const std::string& Driver2() const { return m_driver2; }
    const TamrockSetup& Setup() const { return m_setup; }
    const test::TempDir& Source() const { return m_source; }
    std::string Log() const { return m_logs / "verify.log"; }
    // A scratch folder outside the system directory.
    const test::TempDir& Aside() const { return m_aside; }

    // The real install: every file installed, every driver registered.
    void Install() const {
        RunOptions options;
        options.tail = m_source.Path() + "|||" + kQuiet + " /EXITCODES";
        const TamrockRun run = m_setup.Run(options);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << "the install itself";
    }

    // /VERIFY with options and the log; the machine must be as it was, no window made.
    Checked Verify(const std::string& options, const std::string& label,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
        const apptest::MachineScope scope{
            {apptest::SystemDir()}, {Installed(A()), Installed(B()), Installed(C()), TempLog()}};
        const std::string before = apptest::MachineState(scope);
        RunOptions run;
        run.tail = m_source.Path() + "|||/VERIFY " + options;
        run.environment = environment;
        Checked checked;
        checked.run = m_setup.Run(run);
        EXPECT_TRUE(checked.run.finished) << label;
        EXPECT_TRUE(checked.run.windowsCreated.empty()) << label << ": a check makes no window";
        EXPECT_TRUE(checked.run.boxes.empty()) << label << ": a check shows no box";
        EXPECT_EQ(apptest::StateChanges(before, apptest::MachineState(scope)), "")
            << label << ": the check wrote";
        checked.outline = test::PathExists(Log()) ? Outline(Log()) : "(no log)";
        return checked;
    }

  private:
    static void MustCopy(const std::string& from, const std::string& to) {
        if (!Copy(from, to)) {
            test::Fail("cannot copy %s to %s", from.c_str(), to.c_str());
        }
    }

    TamrockSetup m_setup;
    test::TempDir m_source;
    test::TempDir m_logs;
    test::TempDir m_aside;
    std::string m_aName = apptest::UniqueShortName("dll");
    std::string m_bName = apptest::UniqueShortName("dll");
    std::string m_cName = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard m_a{m_aName};
    apptest::PrefixFileGuard m_b{m_bName};
    apptest::PrefixFileGuard m_c{m_cName};
    std::string m_driver1 = test::UniqueName("Tamrock verify driver 1 ");
    std::string m_driver2 = test::UniqueName("Tamrock verify driver 2 ");
    apptest::OdbcDriverCleanup m_drivers{{m_driver1, m_driver2}};
};

// The expected outline: every subject of the setup with its outcome; more: the lines
// between the drivers' and the end.
std::string Expected(const InstalledSetup& s, const std::string& startOutcome, const char* a,
                     const char* b, const char* c, const char* driver1, const char* driver2,
                     const char* end, DWORD code, const char* manager = "present",
                     const std::string& more = "") {
    return "start tamrock " + startOutcome + "\nfile " + s.A() + " " + a + "\nfile " + s.B() + " " +
           b + "\nfile " + s.C() + " " + c + "\nmanager ODBC Driver Manager " + manager +
           "\ndriver " + s.Driver1() + " " + driver1 + "\ndriver " + s.Driver2() + " " + driver2 +
           "\n" + more + "end tamrock " + end + " " + std::to_string(code) + "\n";
}

TEST(Verify, AfterARealInstallEachDamageIsFoundAndNothingIsWritten) {
    struct Row {
        const char* label;
        const char* options;
        // What is done to the installed configuration before the check.
        std::function<void(const InstalledSetup&)> damage;
        const char* a;
        const char* b;
        const char* c;
        const char* driver1;
        const char* driver2;
        DWORD exitCode;
        const char* manager = "present";
        // Wine's load orders for tamrock.exe during the check.
        apptest::TamrockDllOverrides::Overrides overrides = {};
    };
    const auto replace = [](const std::string& name, const std::string& fixture) {
        return [name, fixture](const InstalledSetup& s) {
            ASSERT_TRUE(Copy(apptest::FixtureDll(fixture), s.Installed(name == "a"   ? s.A()
                                                                       : name == "b" ? s.B()
                                                                                     : s.C())));
        };
    };
    const auto nothing = [](const InstalledSetup&) {};
    const apptest::TamrockDllOverrides::Overrides disabled = {{"odbccp32", ""}};
    const apptest::TamrockDllOverrides::Overrides nativeOnly = {{"odbccp32", "native"}};
    const Row rows[] = {
        {"as installed", "", nothing, "present", "present", "present", "present", "present", 0},
        {"as installed, a dry run", "/WHATIF", nothing, "present", "present", "present", "present",
         "present", 0},
        {"as installed, with /UNINSTALL", "/UNINSTALL", nothing, "present", "present", "present",
         "present", "present", 0},
        {"as installed, with /PREFLIGHT", "/PREFLIGHT", nothing, "present", "present", "present",
         "present", "present", 0},
        {"a deleted file", "",
         [](const InstalledSetup& s) { ASSERT_TRUE(DeleteFileA(s.Installed(s.C()).c_str())); },
         "present", "present", "missing", "present", "present", 1},
        {"an older file", "", replace("a", "2.9.0.0"), "older", "present", "present", "present",
         "present", 1},
        {"a newer file kept", "", replace("a", "3.0.28.22"), "present", "present", "present",
         "present", "present", 0},
        {"an unversioned file of other bytes", "",
         [](const InstalledSetup& s) {
             test::WriteFileBytes(s.Installed(s.C()), "not the source's bytes");
         },
         "present", "present", "different", "present", "present", 1},
        {"a driver not listed", "",
         [](const InstalledSetup& s) { apptest::OdbcDriverCleanup removed({s.Driver2()}); },
         "present", "present", "present", "present", "missing", 1},
        {"a driver whose file was deleted", "",
         [](const InstalledSetup& s) { ASSERT_TRUE(DeleteFileA(s.Installed(s.B()).c_str())); },
         "present", "missing", "present", "present", "broken", 1},
        {"a driver file that is no image, with /PREFLIGHT", "/PREFLIGHT",
         [](const InstalledSetup& s) { test::WriteFileBytes(s.Installed(s.B()), "no image"); },
         "present", "older", "present", "present", "broken", 1},
        // Another program's move of the file away at the next start: it is there now, yet
        // gone once Windows has started again.
        {"a file that the next start moves away", "",
         [](const InstalledSetup& s) {
             ASSERT_TRUE(MoveFileExA(s.Installed(s.C()).c_str(), (s.Aside() / s.C()).c_str(),
                                     MOVEFILE_DELAY_UNTIL_REBOOT));
         },
         "present", "present", "missing", "present", "present", 1},
        // The installer library that cannot be loaded (its load disabled, or only a native
        // one allowed where the system directory holds Wine's builtin): nothing about the
        // ODBC configuration can be told.
        {"the ODBC installer library disabled", "", nothing, "present", "present", "present",
         "failed", "failed", 1603, "failed", disabled},
        {"no native ODBC installer library", "", nothing, "present", "present", "present", "failed",
         "failed", 1603, "failed", nativeOnly},
    };
    for (const Row& row : rows) {
        const install_test::RebootStateGuard movesAtEnd; // what a row schedules is taken off
        InstalledSetup s;
        ASSERT_NO_FATAL_FAILURE(s.Install()) << row.label;
        row.damage(s);
        std::unique_ptr<apptest::TamrockDllOverrides> overrides;
        if (!row.overrides.empty()) {
            overrides.reset(new apptest::TamrockDllOverrides(row.overrides));
        }
        const Checked checked =
            s.Verify(std::string(row.options) + " " + kQuiet + " /LOG=" + s.Log(), row.label);
        EXPECT_EQ(checked.run.exitCode, row.exitCode) << row.label;
        EXPECT_EQ(checked.outline,
                  Expected(s, "verify", row.a, row.b, row.c, row.driver1, row.driver2,
                           row.exitCode ? "failed" : "done", row.exitCode, row.manager))
            << row.label;
    }
}

// An unloadable installer library says why on the manager's and each driver's line.
TEST(Verify, AnUnloadableInstallerLibrarySaysWhy) {
    InstalledSetup s;
    ASSERT_NO_FATAL_FAILURE(s.Install());
    const apptest::TamrockDllOverrides disabled(
        apptest::TamrockDllOverrides::Overrides{{"odbccp32", ""}});
    const Checked checked = s.Verify(std::string(kQuiet) + " /LOG=" + s.Log(), "disabled");
    EXPECT_EQ(checked.run.exitCode, 1603u);
    const char* unloaded = "the ODBC installer library could not be loaded";
    EXPECT_EQ(ItemOf(s.Log(), "manager", "ODBC Driver Manager", "error"), unloaded);
    EXPECT_EQ(ItemOf(s.Log(), "driver", s.Driver1(), "error"), unloaded);
    EXPECT_EQ(ItemOf(s.Log(), "driver", s.Driver2(), "error"), unloaded);
}

// A data-source list that is there but cannot be read: the rest is checked, and the check
// as a whole could not be made.
TEST(Verify, AnUnreadableDataSourceListMeansTheCheckCannotBeMade) {
    struct Row {
        const char* label;
        bool directory; // a directory of the list's name; else a file held open unshared
        DWORD error;
    };
    for (const Row& row : {Row{"held open without sharing", false, ERROR_SHARING_VIOLATION},
                           Row{"a directory", true, ERROR_ACCESS_DENIED}}) {
        InstalledSetup s;
        ASSERT_NO_FATAL_FAILURE(s.Install()) << row.label;
        const std::string list = s.Setup() / "ODBCDsn.dat";
        std::unique_ptr<test::LockedFile> held;
        if (row.directory) {
            ASSERT_TRUE(CreateDirectoryA(list.c_str(), nullptr)) << row.label;
        } else {
            test::WriteFileBytes(list, "system|" + s.Driver1() + "|DSN=x\r\n");
            held.reset(new test::LockedFile(list));
            ASSERT_TRUE(held->IsLocked()) << row.label;
        }
        const Checked checked = s.Verify(std::string(kQuiet) + " /LOG=" + s.Log(), row.label);
        EXPECT_EQ(checked.run.exitCode, 1603u) << row.label;
        EXPECT_EQ(checked.outline,
                  Expected(s, "verify", "present", "present", "present", "present", "present",
                           "failed", 1603, "present", "list " + list + " failed\n"))
            << row.label;
        EXPECT_EQ(ItemOf(s.Log(), "list", list, "error"), apptest::LoggedErrorDetail(row.error))
            << row.label;
        held.reset();
        if (row.directory) {
            EXPECT_TRUE(RemoveDirectoryA(list.c_str())) << row.label;
        }
    }
}

TEST(Verify, TheLinesCarryTheInstallsItemsAndTheDriversFiles) {
    InstalledSetup s;
    ASSERT_NO_FATAL_FAILURE(s.Install());
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), s.Installed(s.A())));
    ASSERT_TRUE(DeleteFileA(s.Installed(s.B()).c_str()));
    const Checked checked = s.Verify(std::string(kQuiet) + " /LOG=" + s.Log(), "older a, no b");
    EXPECT_EQ(checked.run.exitCode, 1u);
    const std::string log = s.Log();
    EXPECT_EQ(ItemOf(log, "file", s.A(), "source"), s.Source() / s.A());
    EXPECT_EQ(ItemOf(log, "file", s.A(), "destination"), s.Installed(s.A()));
    EXPECT_EQ(ItemOf(log, "file", s.A(), "source-version"), "2.50.3904");
    EXPECT_EQ(ItemOf(log, "file", s.A(), "installed-version"), "2.9.0.0");
    EXPECT_EQ(ItemOf(log, "file", s.A(), "reason"), "the source's version is newer");
    EXPECT_EQ(ItemOf(log, "file", s.B(), "reason"), "no installed file");
    // Wine registers the Driver value with the system directory's path.
    const std::string driver2 = ItemOf(log, "driver", s.Driver2(), "driver");
    EXPECT_NE(driver2.find(s.B()), std::string::npos) << driver2;
    EXPECT_EQ(ItemOf(log, "driver", s.Driver2(), "missing"), s.Installed(s.B()));
}

// A file held open while the install ran: its replacement waits for the next start, and
// the configuration is there only after it.
TEST(Verify, AReplacementThatWaitsForTheNextStartGivesTheRestartCode) {
    InstalledSetup s;
    const apptest::PrefixFileGuard wininit(test::WindowsDir(), "wininit.ini");
    struct RestartAtEnd {
        ~RestartAtEnd() { EXPECT_TRUE(apptest::RestartWindows()) << "the restart at the end"; }
    } restartAtEnd; // carries out the replacement before the guards put the files back
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), s.Installed(s.A())));
    {
        test::LockedFile inUse(s.Installed(s.A()));
        ASSERT_TRUE(inUse.IsLocked());
        RunOptions options;
        options.tail = s.Source().Path() + "|||" + kQuiet + " /EXITCODES";
        const TamrockRun run = s.Setup().Run(options);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 3010u) << "the install scheduled the replacement";
    }
    struct Row {
        const char* options;
        DWORD exitCode;
    };
    for (const Row& row : {Row{"", 3010}, Row{"/RESTARTEXITCODE=7", 7}, Row{"/EXITCODES", 3010}}) {
        const Checked checked =
            s.Verify(std::string(row.options) + " " + kQuiet + " /LOG=" + s.Log(), row.options);
        EXPECT_EQ(checked.run.exitCode, row.exitCode) << row.options;
        EXPECT_EQ(checked.outline, Expected(s, "verify", "waiting", "present", "present", "present",
                                            "present", "restart-pending", row.exitCode))
            << row.options;
        EXPECT_EQ(ItemOf(s.Log(), "file", s.A(), "waiting-version"), "2.50.3904") << row.options;
    }
}

TEST(Verify, AMissingListMeansTheCheckCannotBeMade) {
    for (const char* list : {"ODBCFile.dat", "ODBCSrce.dat"}) {
        InstalledSetup s;
        ASSERT_NO_FATAL_FAILURE(s.Install()) << list;
        ASSERT_TRUE(DeleteFileA((s.Setup() / list).c_str())) << list;
        const Checked checked = s.Verify(std::string(kQuiet) + " /LOG=" + s.Log(), list);
        EXPECT_EQ(checked.run.exitCode, 1603u) << list;
        EXPECT_EQ(checked.outline, "start tamrock verify\nlist " + (s.Setup() / list) +
                                       " failed\nend tamrock failed 1603\n")
            << list;
        EXPECT_EQ(ItemOf(s.Log(), "list", s.Setup() / list, "error"),
                  apptest::LoggedErrorDetail(ERROR_FILE_NOT_FOUND))
            << list;
    }
}

// Without /LOG nothing is logged, a dry run's default log included; the exit code is the
// check's whatever the options.
TEST(Verify, LogsOnlyWithLogAndAlwaysGivesItsExitCode) {
    InstalledSetup s;
    ASSERT_NO_FATAL_FAILURE(s.Install());
    ASSERT_TRUE(DeleteFileA(s.Installed(s.C()).c_str()));
    for (const char* options : {"", "/WHATIF", "/SILENT"}) {
        const Checked checked = s.Verify(options, options); // the temporary log is watched too
        EXPECT_EQ(checked.run.exitCode, 1u) << options;
        EXPECT_EQ(checked.outline, "(no log)") << options;
    }
}

// The administrative branch: the destination's copies byte for byte against the source.
TEST(Verify, TheAdministrativeCheckComparesTheCopiesByteForByte) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir admin;
    test::TempDir logs;
    const std::string ini = source / "SETUP.INI";
    test::WriteFileBytes(ini, "[Setup]\r\nInstallType=ADMINSTRATIVE\r\n");
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / "same.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), admin / "same.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / "other.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("3.0.28.22"), admin / "other.dll")); // newer, yet other
    ASSERT_TRUE(Copy(apptest::FixtureDll("none"), source / "gone.dll"));
    setup.WriteDriverList(""); // an administrative install reads none
    // The 64-bit set's sources in the source's x64 folder, their copies in the admin's.
    const std::string source64 = source / "x64";
    const std::string admin64 = admin / "x64";
    ASSERT_TRUE(CreateDirectoryA(source64.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(admin64.c_str(), nullptr));
    ASSERT_TRUE(Copy(apptest::ExampleSetupFile("x64\\tamtext.dll"), source64 + "\\same64.dll"));
    ASSERT_TRUE(Copy(apptest::ExampleSetupFile("x64\\tamtext.dll"), admin64 + "\\same64.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source64 + "\\other64.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.9.0.0"), admin64 + "\\other64.dll"));
    ASSERT_TRUE(Copy(apptest::FixtureDll("none"), source64 + "\\gone64.dll"));
    struct Row {
        const char* list;
        const char* list64; // with /X64, ODBCFile64.dat; nullptr: none
        DWORD exitCode;
        std::string lines;
    };
    const Row rows[] = {
        {"same.dll\r\n", nullptr, 0, "file same.dll present\nend tamrock done 0\n"},
        {"same.dll\r\nother.dll\r\ngone.dll\r\n", nullptr, 1,
         "file same.dll present\nfile other.dll different\nfile gone.dll missing\n"
         "end tamrock failed 1\n"},
        {"nosource.dll\r\n", nullptr, 1603, "file nosource.dll failed\nend tamrock failed 1603\n"},
        {"same.dll\r\n", "same64.dll\r\n", 0,
         "file same.dll present\n64-bit file same64.dll present\nset 64-bit done\n"
         "end tamrock done 0\n"},
        // The 32-bit copies in place, the 64-bit set's not: the whole is not.
        {"same.dll\r\n", "same64.dll\r\ngone64.dll\r\n", 1,
         "file same.dll present\n64-bit file same64.dll present\n64-bit file gone64.dll missing\n"
         "set 64-bit failed\nend tamrock failed 1\n"},
        {"same.dll\r\n", "other64.dll\r\n", 1,
         "file same.dll present\n64-bit file other64.dll different\nset 64-bit failed\n"
         "end tamrock failed 1\n"},
        {"same.dll\r\n", "", 1603,
         "file same.dll present\n64-bit list " + (setup / "ODBCFile64.dat") +
             " failed\nset 64-bit failed\nend tamrock failed 1603\n"},
    };
    for (const Row& row : rows) {
        const std::string label =
            row.list + (row.list64 != nullptr ? std::string("/X64 ") + row.list64 : "");
        setup.WriteFileList(row.list);
        DeleteFileA((setup / "ODBCFile64.dat").c_str());
        if (row.list64 != nullptr && *row.list64 != '\0') {
            test::WriteFileBytes(setup / "ODBCFile64.dat", row.list64);
        }
        const std::string log = logs / "admin.log";
        const apptest::MachineScope scope{{admin.Path(), admin64, apptest::SystemDir()}, {}};
        const std::string before = apptest::MachineState(scope);
        RunOptions options;
        options.tail = source.Path() + "|" + admin.Path() + "|" + ini + "|/VERIFY " + kQuiet +
                       (row.list64 != nullptr ? " /X64" : "") + " /LOG=" + log;
        const TamrockRun run = setup.Run(options);
        ASSERT_TRUE(run.finished) << label;
        EXPECT_EQ(run.exitCode, row.exitCode) << label;
        EXPECT_EQ(Outline(log), "start tamrock verify\n" + row.lines) << label;
        EXPECT_EQ(apptest::StateChanges(before, apptest::MachineState(scope)), "")
            << label << ": the check wrote";
    }
}

// With the recording installer: the check asks the installer for its list of drivers and
// nothing else, in every option it takes; the data sources are looked up by name in their
// scope's hive.
TEST(Verify, TheRecordingInstallerSeesNoCallThatWrites) {
    apptest::RecorderInstalled recorder;
    ASSERT_TRUE(recorder.Ok());
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const std::string file = apptest::UniqueShortName("dll");
    apptest::PrefixFileGuard installed(file);
    ASSERT_TRUE(Copy(apptest::FixtureDll("2.50.3904"), source / file));
    ASSERT_TRUE(installed.Install(source / file));
    const std::string listed = test::UniqueName("Tamrock verify listed ");
    const std::string unlisted = test::UniqueName("Tamrock verify unlisted ");
    apptest::OdbcDriverCleanup cleanup({listed, unlisted});
    test::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\" + listed, "Driver",
                      REG_SZ, file + std::string(1, '\0'));
    setup.WriteFileList(file + "\r\n");
    setup.WriteDriverList(listed + "|Driver=" + file + "\r\n" + unlisted + "|Driver=" + file +
                          "\r\n");
    const std::string systemName = test::UniqueName("TamrockVerifySystem");
    const std::string userName = test::UniqueName("TamrockVerifyUser");
    const test::RemovedAtEnd systemAtEnd(HKEY_LOCAL_MACHINE, kDataSources, systemName);
    const test::RemovedAtEnd userAtEnd(HKEY_CURRENT_USER, kDataSources, userName);
    test::SetRawValue(HKEY_LOCAL_MACHINE, kDataSources, systemName, REG_SZ,
                      listed + std::string(1, '\0'));
    // The user one's name is under HKLM, as Wine keeps it: not where a user's belongs.
    test::SetRawValue(HKEY_LOCAL_MACHINE, kDataSources, userName, REG_SZ,
                      listed + std::string(1, '\0'));
    const test::RemovedAtEnd userInHklm(HKEY_LOCAL_MACHINE, kDataSources, userName);
    test::WriteFileBytes(setup / "ODBCDsn.dat", "system | " + listed + " | DSN=" + systemName +
                                                    "\r\nuser|" + listed + "|DSN=" + userName +
                                                    "\r\nglobal|" + listed + "|DSN=x\r\n");
    const std::string expected = "start tamrock verify\nfile " + file +
                                 " present\nmanager ODBC Driver Manager present\ndriver " + listed +
                                 " present\ndriver " + unlisted + " missing\ndsn " + systemName +
                                 " present\ndsn " + userName +
                                 " missing\ndsn x failed\nend tamrock failed 1603\n";
    for (const char* options :
         {"", "/WHATIF", "/UNINSTALL", "/PREFLIGHT", "/REMOVEDSN /UNINSTALL", "/SHAREDCOUNTS"}) {
        recorder.Clear();
        const std::string log = logs / "recorded.log";
        const apptest::MachineScope scope{{apptest::SystemDir()}, {installed.Path()}};
        const std::string before = apptest::MachineState(scope);
        RunOptions run;
        run.tail = source.Path() + "|||/VERIFY " + options + " " + kQuiet + " /LOG=" + log;
        run.environment = recorder.Environment();
        run.environment.push_back({"ODBC_INSTALLED", listed});
        const TamrockRun result = setup.Run(run);
        ASSERT_TRUE(result.finished) << options;
        EXPECT_EQ(result.exitCode, 1603u) << options << ": the refused data source";
        EXPECT_EQ(Outline(log), expected) << options;
        EXPECT_EQ(apptest::StateChanges(before, apptest::MachineState(scope)), "")
            << options << ": the check wrote";
        const std::vector<std::string> calls = recorder.Calls();
        ASSERT_FALSE(calls.empty()) << options;
        for (const std::string& call : calls) {
            EXPECT_TRUE(call.compare(0, 23, "SQLGetInstalledDrivers ") == 0 ||
                        call.compare(0, 7, "detach ") == 0)
                << options << ": " << call << "\nall calls:\n"
                << apptest::JoinLines(calls);
        }
    }
    // Once the user's name stands under HKCU and the refused line is gone, everything is
    // present but the driver that the installer does not list.
    test::SetRawValue(HKEY_CURRENT_USER, kDataSources, userName, REG_SZ,
                      listed + std::string(1, '\0'));
    test::WriteFileBytes(setup / "ODBCDsn.dat", "system | " + listed + " | DSN=" + systemName +
                                                    "\r\nuser|" + listed + "|DSN=" + userName +
                                                    "\r\n");
    setup.WriteDriverList(listed + "|Driver=" + file + "\r\n");
    RunOptions run;
    run.tail = source.Path() + "|||/VERIFY " + kQuiet;
    run.environment = recorder.Environment();
    run.environment.push_back({"ODBC_INSTALLED", listed});
    const TamrockRun result = setup.Run(run);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
}

// The README's detection script, with this setup's paths: 0 and "Installed" while the
// configuration is in place, 1 and nothing once a file is gone.
TEST(Verify, TheReadmesDetectionScriptMapsTheExitCode) {
    InstalledSetup s;
    ASSERT_NO_FATAL_FAILURE(s.Install());
    const std::string script = s.Setup() / "detect.bat";
    const std::string output = s.Setup() / "detect.out";
    test::WriteFileBytes(script, "@echo off\r\n"
                                 "rem Is the ODBC configuration of this setup folder in place?\r\n"
                                 "start \"\" /wait " +
                                     s.Setup().Exe() + " " + s.Source().Path() +
                                     " ^| ^| ^| /VERIFY /SILENT\r\n"
                                     "set code=%ERRORLEVEL%\r\n"
                                     "if \"%code%\"==\"0\" goto installed\r\n"
                                     "if \"%code%\"==\"3010\" goto installed\r\n"
                                     "exit /b 1\r\n"
                                     ":installed\r\n"
                                     "echo Installed\r\n"
                                     "exit /b 0\r\n");
    struct Row {
        const char* label;
        bool deleteFile;
        DWORD exitCode;
        const char* printed;
    };
    for (const Row& row :
         {Row{"in place", false, 0, "Installed\r\n"}, Row{"a file deleted", true, 1, ""}}) {
        if (row.deleteFile) {
            ASSERT_TRUE(DeleteFileA(s.Installed(s.C()).c_str())) << row.label;
        }
        const test::RunResult run =
            test::RunProgram("cmd.exe /s /c \"\"" + script + "\" > \"" + output + "\"\"", 60000);
        ASSERT_TRUE(run.finished) << row.label;
        EXPECT_EQ(run.exitCode, row.exitCode) << row.label;
        EXPECT_EQ(test::ReadFileBytes(output), row.printed) << row.label;
    }
}

} // namespace
