// Shared-file counts and uninstalls of tamrock.exe with Wine's own ODBC installer: what
// the registry and the system directory hold after installs and uninstalls.
#include "tests/app/app_paths.h"
#include "tests/app/shared_count_fixture.h"
#include "tests/app/tamrock_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::CountedSystemFile;
using apptest::LogLine;
using apptest::RunOptions;
using apptest::TamrockRun;
using apptest::TamrockSetup;

// Runs wineboot -r when it goes out of scope, so that what a test scheduled for the
// next start is carried out before the files it concerns are put back.
struct RestartAtEnd {
    ~RestartAtEnd() { EXPECT_TRUE(apptest::RestartWindows()) << "the restart at the end failed"; }
};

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
    RestartAtEnd restartAtEnd; // last out: the held file's replacements are carried out first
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

} // namespace
