// Shared-file counts and uninstalls of tamrock.exe with Wine's own ODBC installer: what
// the registry and the system directory hold after installs and uninstalls.
#include "setup/system/shared_counts_uninstall.h"
#include "tests/app/app_paths.h"
#include "tests/app/uninstall_fixture.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::CountedSystemFile;
using apptest::DriverState;
using apptest::LogLine;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

// Runs wineboot -r when it goes out of scope, so that what a test scheduled for the
// next start is carried out before the files it concerns are put back.
struct RestartAtEnd {
    ~RestartAtEnd() { EXPECT_TRUE(apptest::RestartWindows()) << "the restart at the end failed"; }
};

// The outcome column of every line of kind in the log, "subject: outcome" each.
std::string OutcomesOf(const std::string& log, const std::string& kind) {
    std::string outcomes;
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        if (line.kind == kind) {
            outcomes += line.subject + ": " + line.outcome + "\n";
        }
    }
    return outcomes;
}

// "subject: value" of the item name of every line of kind in the log, "-" for a line
// without it; codeOnly: of an error item only its code, the system's text left out.
std::string ItemsOf(const std::string& log, const std::string& kind, const std::string& name,
                    bool codeOnly = false) {
    std::string items;
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        if (line.kind == kind) {
            bool found = false;
            std::string value = line.Item(name, &found);
            if (codeOnly) {
                value = value.substr(0, value.find(' '));
            }
            items += line.subject + ": " + (found ? value : "-") + "\n";
        }
    }
    return items;
}

// Runs the setup with the source folder and options, boxes suppressed, exit codes on and
// the log at log; its exit code (a run that does not finish fails the test).
DWORD RunLogged(const TamrockSetup& setup, const std::string& source, const std::string& options,
                const std::string& log) {
    RunOptions run;
    run.tail = source + "|||" + options + " /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
    const TamrockRun result = setup.Run(run);
    EXPECT_TRUE(result.finished) << options;
    return result.exitCode;
}

// A file that the install brings counts this setup's user; one that was there before
// without a count counts the setup that put it there as well.
TEST(SharedCounts, EveryFileLeftInPlaceCountsOncePerRunAndOnlyWithTheOption) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const CountedSystemFile fresh;   // installed
    const CountedSystemFile same;    // up to date
    const CountedSystemFile newer;   // kept as newer
    const CountedSystemFile held;    // held open: scheduled
    const CountedSystemFile missing; // no source: failed
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.50.3904"), source / fresh.Name()));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.10.0.0"), source / same.Name()));
    same.Install(apptest::FixtureDll("2.10.0.0"));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.9.0.0"), source / newer.Name()));
    newer.Install(apptest::FixtureDll("3.510.3002.13"));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("3.0.28.22"), source / held.Name()));
    held.Install(apptest::FixtureDll("2.9.0.0"));
    const RestartAtEnd restartAtEnd; // before the files go back: the replacements are carried out
    // Listed twice: counted once per run all the same.
    setup.WriteFileList(fresh.Name() + "\n" + same.Name() + "\n" + newer.Name() + "\n" +
                        held.Name() + "\n" + missing.Name() + "\n" + fresh.Name() + "\n");

    struct Row {
        const char* options;
        const char* freshCount;  // after the run
        const char* foundCount;  // of each file that was there before the first run
        const char* freshLogged; // the first line's shared-count item
        const char* foundLogged;
        const char* repeated; // the second line's of the file listed twice
    };
    // The run without the option comes last: a file that it installed would be one found
    // without a count by the next.
    const Row rows[] = {
        {"/SHAREDCOUNTS", "1", "2", "1", "2", "counted once already"},
        {"/WHATIF /SHAREDCOUNTS", "1", "2", "2", "3", "counted once already"}, // forecast only
        {"/sharedcounts /SILENT", "2", "3", "2", "3", "counted once already"},
        {"", "2", "3", "-", "-", "-"},
    };
    for (const Row& row : rows) {
        const std::string label = row.options;
        const std::string log = logs / "run.log";
        RunOptions options;
        options.tail = source.Path() + "|||" + row.options + " /LOG=" + log;
        TamrockRun run;
        {
            test::LockedFile inUse(held.Path());
            ASSERT_TRUE(inUse.IsLocked()) << label;
            run = setup.Run(options);
        }
        ASSERT_TRUE(run.finished) << label;
        EXPECT_EQ(fresh.Count(), row.freshCount) << label << ": " << fresh.Name();
        for (const CountedSystemFile* file : {&same, &newer, &held}) {
            EXPECT_EQ(file->Count(), row.foundCount) << label << ": " << file->Name();
        }
        EXPECT_EQ(missing.Count(), "none") << label << ": a file that failed is not counted";
        const std::string found = std::string(": ") + row.foundLogged + "\n";
        EXPECT_EQ(ItemsOf(log, "file", "shared-count"),
                  fresh.Name() + ": " + row.freshLogged + "\n" + same.Name() + found +
                      newer.Name() + found + held.Name() + found + missing.Name() + ": -\n" +
                      fresh.Name() + ": " + row.repeated + "\n")
            << label;
    }
}

// Another setup that does not count put files into the system directory; this setup
// finds them replaced, up to date or newer and counts them. Its uninstall takes only its
// own user: those files stay, counted once, and only the file it brought goes.
TEST(Uninstall, FilesThatWereThereWithoutACountOutliveThisSetupsUninstall) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const CountedSystemFile older; // replaced
    const CountedSystemFile same;  // up to date
    const CountedSystemFile newer; // kept as newer
    const CountedSystemFile fresh; // brought by this setup
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("3.0.28.22"), source / older.Name()));
    older.Install(apptest::FixtureDll("2.9.0.0"));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.10.0.0"), source / same.Name()));
    same.Install(apptest::FixtureDll("2.10.0.0"));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.9.0.0"), source / newer.Name()));
    newer.Install(apptest::FixtureDll("3.510.3002.13"));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.50.3904"), source / fresh.Name()));
    setup.WriteFileList(older.Name() + "\n" + same.Name() + "\n" + newer.Name() + "\n" +
                        fresh.Name() + "\n");
    const std::string log = logs / "run.log";
    const auto run = [&](const std::string& options) {
        return RunLogged(setup, source.Path(), options, log);
    };
    ASSERT_EQ(run("/SHAREDCOUNTS"), 0u);
    EXPECT_EQ(OutcomesOf(log, "file"), older.Name() + ": installed\n" + same.Name() +
                                           ": up-to-date\n" + newer.Name() + ": kept-newer\n" +
                                           fresh.Name() + ": installed\n");
    EXPECT_EQ(older.Count() + " " + same.Count() + " " + newer.Count() + " " + fresh.Count(),
              "2 2 2 1");

    EXPECT_EQ(run("/UNINSTALL"), 0u);
    EXPECT_EQ(OutcomesOf(log, "file"), fresh.Name() + ": deleted\n" + newer.Name() + ": kept\n" +
                                           same.Name() + ": kept\n" + older.Name() + ": kept\n");
    EXPECT_EQ(ItemsOf(log, "file", "shared-count"), fresh.Name() + ": removed\n" + newer.Name() +
                                                        ": 1\n" + same.Name() + ": 1\n" +
                                                        older.Name() + ": 1\n");
    EXPECT_EQ(older.Count() + " " + same.Count() + " " + newer.Count() + " " + fresh.Count(),
              "1 1 1 none");
    EXPECT_EQ(apptest::Identify(older.Path()), "fixture 3.0.28.22");
    EXPECT_EQ(apptest::Identify(same.Path()), "fixture 2.10.0.0");
    EXPECT_EQ(apptest::Identify(newer.Path()), "fixture 3.510.3002.13");
    EXPECT_FALSE(test::PathExists(fresh.Path()));
}

// A count that another setup wrote as text is that setup's number: raised and lowered
// from it, written back as a number. One that holds no number is left as it is: the
// install fails to count, and the uninstall neither lowers it nor deletes the file.
TEST(SharedCounts, ACountWrittenAsTextKeepsItsNumberAndOneWithoutANumberIsNeverTaken) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const CountedSystemFile numbered;
    const CountedSystemFile worded;
    for (const CountedSystemFile* file : {&numbered, &worded}) {
        ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.10.0.0"), source / file->Name()));
        file->Install(apptest::FixtureDll("2.10.0.0"));
    }
    const std::string five("5\0", 2);
    const std::string many("many\0", 5);
    test::SetRawValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, numbered.Path(), REG_SZ, five);
    test::SetRawValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, worded.Path(), REG_SZ, many);
    const std::string wordedAsIs = worded.Count();
    ASSERT_EQ(wordedAsIs, "type 1 5 bytes");
    setup.WriteFileList(numbered.Name() + "\n" + worded.Name() + "\n");
    const std::string log = logs / "run.log";
    const auto run = [&](const std::string& options) {
        return RunLogged(setup, source.Path(), options, log);
    };
    const std::string unreadable = "13"; // ERROR_INVALID_DATA

    for (const char* options : {"/WHATIF /SHAREDCOUNTS", "/SHAREDCOUNTS"}) {
        EXPECT_EQ(run(options), 1603u) << options << ": a count could not be raised";
        EXPECT_EQ(ItemsOf(log, "file", "shared-count"),
                  numbered.Name() + ": 6\n" + worded.Name() + ": -\n")
            << options;
        EXPECT_EQ(ItemsOf(log, "file", "shared-count-error", true),
                  numbered.Name() + ": -\n" + worded.Name() + ": " + unreadable + "\n")
            << options;
        EXPECT_EQ(worded.Count(), wordedAsIs) << options;
    }
    EXPECT_EQ(numbered.Count(), "6") << "a number now";

    EXPECT_EQ(run("/UNINSTALL"), 1603u) << "a file could not be taken";
    EXPECT_EQ(OutcomesOf(log, "file"), worded.Name() + ": failed\n" + numbered.Name() + ": kept\n");
    EXPECT_EQ(ItemsOf(log, "file", "error", true),
              worded.Name() + ": " + unreadable + "\n" + numbered.Name() + ": -\n");
    EXPECT_EQ(numbered.Count() + "; " + worded.Count(), "5; " + wordedAsIs);
    EXPECT_EQ(apptest::Identify(worded.Path()), "fixture 2.10.0.0") << "never deleted";

    // The last user of a count written as text takes the file with it.
    test::SetRawValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, numbered.Path(), REG_SZ,
                      std::string("1\0", 2));
    test::RemoveValue(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, worded.Path());
    EXPECT_EQ(run("/UNINSTALL"), 0u);
    EXPECT_EQ(OutcomesOf(log, "file"),
              worded.Name() + ": kept\n" + numbered.Name() + ": deleted\n");
    EXPECT_EQ(numbered.Count(), "none");
    EXPECT_FALSE(test::PathExists(numbered.Path()));
}

// Two installs count two users of each file and driver: the first uninstall leaves both
// in place for the other, the second takes them off; a file held open then goes at the
// next start, and the run says so with its restart code.
TEST(Uninstall, TwoInstallsNeedTwoUninstalls) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const CountedSystemFile free;
    const CountedSystemFile held;
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.50.3904"), source / free.Name()));
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("3.0.28.22"), source / held.Name()));
    setup.WriteFileList(free.Name() + "\r\n" + held.Name() + "\r\n");
    const std::string first = test::UniqueName("Tamrock uninstall A ");
    const std::string second = test::UniqueName("Tamrock uninstall B ");
    const apptest::OdbcDriverCleanup cleanup({first, second});
    setup.WriteDriverList(first + "|Driver=" + free.Name() + "\r\n" + second +
                          "|Driver=" + held.Name() + "\r\n");
    const RestartAtEnd restartAtEnd;

    const std::string log = logs / "run.log";
    const auto run = [&](const std::string& options, bool holdOne) {
        RunOptions run;
        run.tail = source.Path() + "|||" + options + " /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
        std::unique_ptr<test::LockedFile> inUse;
        if (holdOne) {
            inUse.reset(new test::LockedFile(held.Path()));
            EXPECT_TRUE(inUse->IsLocked()) << options;
        }
        const TamrockRun result = setup.Run(run);
        EXPECT_TRUE(result.finished) << options;
        return result.exitCode;
    };
    ASSERT_EQ(run("/SHAREDCOUNTS", false), 0u);
    ASSERT_EQ(run("/SHAREDCOUNTS", false), 0u);
    ASSERT_EQ(free.Count() + " " + held.Count(), "2 2");
    ASSERT_EQ(DriverState(first) + "; " + DriverState(second), "usage 2, listed; usage 2, listed");

    EXPECT_EQ(run("/UNINSTALL", false), 0u);
    EXPECT_EQ(DriverState(first) + "; " + DriverState(second), "usage 1, listed; usage 1, listed")
        << "another install still counts";
    EXPECT_EQ(free.Count() + " " + held.Count(), "1 1");
    EXPECT_EQ(apptest::Identify(free.Path()), "fixture 2.50.3904");
    EXPECT_EQ(apptest::Identify(held.Path()), "fixture 3.0.28.22");

    EXPECT_EQ(run("/UNINSTALL", true), 3010u) << "a file waits for the next start";
    EXPECT_EQ(DriverState(first) + "; " + DriverState(second), "absent; absent");
    EXPECT_EQ(free.Count() + " " + held.Count(), "none none") << "the counts go with the files";
    EXPECT_FALSE(test::PathExists(free.Path()));
    EXPECT_EQ(apptest::Identify(held.Path()), "fixture 3.0.28.22") << "held open: still there";
    EXPECT_EQ(OutcomesOf(log, "file"),
              held.Name() + ": deleted-at-next-start\n" + free.Name() + ": deleted\n");
    ASSERT_TRUE(apptest::RestartWindows());
    EXPECT_FALSE(test::PathExists(held.Path())) << "deleted at the next start";
}

// Files that others may need stay whatever the uninstall: one that no setup counted, and
// the Driver Manager's own, here with a count of 1 that the uninstall takes.
TEST(Uninstall, UncountedFilesAndTheDriverManagersFilesStay) {
    TamrockSetup setup;
    test::TempDir logs;
    const CountedSystemFile uncounted;
    uncounted.Install(apptest::FixtureDll("2.9.0.0"));
    const CountedSystemFile library("odbc32.dll"); // the prefix's own
    library.SetCount(1);
    const CountedSystemFile program("odbcad32.exe");
    program.Install(apptest::FixtureDll("2.10.0.0"));
    program.SetCount(1);
    const std::string libraryBefore = apptest::Identify(library.Path());
    ASSERT_NE(libraryBefore, "missing");
    // As an installer may list them, in its own case.
    setup.WriteFileList(uncounted.Name() + "\nODBC32.DLL\nOdbcAd32.Exe\n");
    const std::string log = logs / "run.log";
    RunOptions run;
    run.tail = "|||/UNINSTALL /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log;
    const TamrockRun result = setup.Run(run);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(apptest::Identify(uncounted.Path()), "fixture 2.9.0.0");
    EXPECT_EQ(apptest::Identify(library.Path()), libraryBefore);
    EXPECT_EQ(apptest::Identify(program.Path()), "fixture 2.10.0.0");
    EXPECT_EQ(uncounted.Count() + " " + library.Count() + " " + program.Count(), "none none none")
        << "a Driver Manager file's count goes as any other's";
    EXPECT_EQ(OutcomesOf(log, "file"),
              "OdbcAd32.Exe: kept\nODBC32.DLL: kept\n" + uncounted.Name() + ": kept\n");
}

// A dry run of an uninstall forecasts it and changes nothing: the drivers keep their
// usage counts, the files and their counts stay.
TEST(Uninstall, DryRunChangesNothing) {
    TamrockSetup setup;
    test::TempDir source;
    test::TempDir logs;
    const CountedSystemFile file;
    ASSERT_TRUE(apptest::Copy(apptest::FixtureDll("2.50.3904"), source / file.Name()));
    setup.WriteFileList(file.Name() + "\n");
    const std::string driver = test::UniqueName("Tamrock dry uninstall ");
    const apptest::OdbcDriverCleanup cleanup({driver});
    setup.WriteDriverList(driver + "|Driver=" + file.Name() + "\n");
    RunOptions install;
    install.tail = source.Path() + "|||/SHAREDCOUNTS";
    ASSERT_TRUE(setup.Run(install).finished);
    ASSERT_EQ(DriverState(driver) + "; " + file.Count(), "usage 1, listed; 1");

    const std::string log = logs / "run.log";
    RunOptions dryRun;
    dryRun.tail = source.Path() + "|||/WHATIF /UNINSTALL /EXITCODES /LOG=" + log;
    const TamrockRun result = setup.Run(dryRun);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(DriverState(driver) + "; " + file.Count(), "usage 1, listed; 1");
    EXPECT_EQ(apptest::Identify(file.Path()), "fixture 2.50.3904");
    EXPECT_EQ(OutcomesOf(log, "driver") + OutcomesOf(log, "file"),
              driver + ": planned\n" + file.Name() + ": deleted\n")
        << "what the real run would do";
}

} // namespace
