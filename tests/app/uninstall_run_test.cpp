// Shared-file counts and uninstalls of tamrock.exe with Wine's own ODBC installer: what
// the registry and the system directory hold after installs and uninstalls.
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
// without it.
std::string ItemsOf(const std::string& log, const std::string& kind, const std::string& name) {
    std::string items;
    for (const std::string& text : apptest::ReadLogLines(log)) {
        const LogLine line = apptest::ParseLogLine(text);
        if (line.kind == kind) {
            bool found = false;
            const std::string value = line.Item(name, &found);
            items += line.subject + ": " + (found ? value : "-") + "\n";
        }
    }
    return items;
}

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
        const char* count;    // of each file but the missing one, after the run
        const char* logged;   // the first line's shared-count item of each of those files
        const char* repeated; // the second line's of the file listed twice
    };
    const Row rows[] = {
        {"", "none", "-", "-"},
        {"/SHAREDCOUNTS", "1", "1", "counted once already"},
        {"/WHATIF /SHAREDCOUNTS", "1", "2", "counted once already"}, // forecast only
        {"/sharedcounts /SILENT", "2", "2", "counted once already"},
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
        for (const CountedSystemFile* file : {&fresh, &same, &newer, &held}) {
            EXPECT_EQ(file->Count(), row.count) << label << ": " << file->Name();
        }
        EXPECT_EQ(missing.Count(), "none") << label << ": a file that failed is not counted";
        const std::string counted = std::string(": ") + row.logged + "\n";
        EXPECT_EQ(ItemsOf(log, "file", "shared-count"),
                  fresh.Name() + counted + same.Name() + counted + newer.Name() + counted +
                      held.Name() + counted + missing.Name() + ": -\n" + fresh.Name() + ": " +
                      row.repeated + "\n")
            << label;
    }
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
