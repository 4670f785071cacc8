// /ROLLBACK with /X64 in the 64-bit prefix: one configuration, one outcome. A failed
// 64-bit set takes its own changes back and makes the 32-bit set take back its own; a
// failed 32-bit set does not start the 64-bit set's work, but a journal that the 64-bit
// program left is taken back by it all the same.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

using x64test::BothSetsSetup;
using x64test::Half;

std::string JournalOf(const char* name) {
    char folder[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder))) {
        test::Fail("no common application data folder");
    }
    return std::string(folder) + "\\Tamrock\\" + name;
}

// One file and one driver in each set, the 32-bit set's file list with a file that the
// setup lacks when failing32; both halves put back at the end.
struct RollbackSets {
    explicit RollbackSets(bool failing32) {
        const std::string fileList = file + "\r\n";
        const std::string driverList = driver + "|Driver=" + file + "\r\n";
        setup.WriteSet(false, fileList + (failing32 ? test::UniqueName("absent") + ".dll\r\n" : ""),
                       driverList, {{file, apptest::ExampleSetupFile("tamtext.dll")}});
        setup.WriteSet(true, fileList, driverList,
                       {{file, apptest::ExampleSetupFile("x64\\tamtext.dll")}});
    }
    apptest::TamrockRun Run(const apptest::RecorderInstalled& recorder, const std::string& results,
                            const std::string& log) const {
        std::vector<std::pair<std::string, std::string>> environment =
            recorder.Environment(results);
        environment.push_back({"ODBC_KEEP_USAGE", "1"});
        return setup.Run("/ROLLBACK /EXITCODES /SUPPRESSMSGBOXES /X64 /LOG=" + log, "",
                         environment);
    }
    // Neither half holds the file or the driver.
    void ExpectNothingOfEither() const {
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            SCOPED_TRACE(std::string("the ") + half.name + " half");
            EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + file), 0);
            EXPECT_FALSE(x64test::DriverListed(half, driver));
            EXPECT_EQ(x64test::DriverUsageCount(half, driver), -1);
        }
        EXPECT_FALSE(test::PathExists(JournalOf("rollback32.jnl")));
        EXPECT_FALSE(test::PathExists(JournalOf("rollback64.jnl")));
        EXPECT_FALSE(test::PathExists(JournalOf("rollback64.kept")));
    }

    BothSetsSetup setup;
    std::string file = test::UniqueName("tkr") + ".dll";
    std::string driver = test::UniqueName("Tamrock rollback both-sets driver ");
    apptest::PrefixFileGuard file32{x64test::Half32().systemDir, file};
    apptest::PrefixFileGuard file64{x64test::Half64().systemDir, file};
    apptest::OdbcDriverCleanup views32{{driver}, KEY_WOW64_32KEY};
    apptest::OdbcDriverCleanup views64{{driver}, KEY_WOW64_64KEY};
};

// A file of either system directory as each set's program logs it: the system directory
// is its own one to each.
std::string Logged(const std::string& file) {
    char directory[MAX_PATH + 1] = {};
    if (!GetSystemDirectoryA(directory, sizeof directory)) {
        test::Fail("no system directory");
    }
    return std::string(directory) + "\\" + file;
}

bool Has(const std::string& outline, const std::string& line) {
    return outline.find(line + "\n") != std::string::npos;
}

// The 64-bit driver fails: the 64-bit set takes back its file and its Driver Manager,
// and the 32-bit set, done with Wine's own installer, takes back its driver, its Driver
// Manager and its file: the run ends failed, nothing of either set left.
TEST(RollbackBothSets, AFailed64BitSetTakesBothSetsBack) {
    const RollbackSets sets(false);
    const apptest::RecorderInstalled recorder(x64test::Half64().systemDir, apptest::Recorder64Dll(),
                                              "tamrock64.exe");
    ASSERT_TRUE(recorder.Ok());
    const std::string log = sets.setup / "run.log";
    const apptest::TamrockRun run = sets.Run(recorder, "1,0", log);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1603u);
    const std::string outline = x64test::Outline(log);
    const std::string file64 = Logged(sets.file);
    for (const std::string& line : std::vector<std::string>{
             "64-bit rollback\tODBC Driver Manager\tremoved",
             "64-bit rollback\t" + file64 + "\tdeleted",
             "set\t64-bit\tfailed",
             "rollback\t" + sets.driver + "\tremoved",
             "rollback\t" + Logged(sets.file) + "\tdeleted",
             "rollback\tODBC Driver Manager\tremoved",
             "end\ttamrock\tfailed",
         }) {
        EXPECT_TRUE(Has(outline, line)) << line << "\n" << outline;
    }
    sets.ExpectNothingOfEither();
}

// The 32-bit set fails at a listed file it lacks: it takes back what it did, and the
// 64-bit program is not started (it left no journal).
TEST(RollbackBothSets, AFailed32BitSetDoesNotStartThe64BitSet) {
    const RollbackSets sets(true);
    const apptest::RecorderInstalled recorder(x64test::Half64().systemDir, apptest::Recorder64Dll(),
                                              "tamrock64.exe");
    ASSERT_TRUE(recorder.Ok());
    const std::string log = sets.setup / "run.log";
    const apptest::TamrockRun run = sets.Run(recorder, "", log);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_TRUE(recorder.Calls().empty()) << "the 64-bit set was started";
    const std::string outline = x64test::Outline(log);
    EXPECT_EQ(outline.find("64-bit"), std::string::npos) << outline;
    EXPECT_TRUE(Has(outline, "rollback\t" + Logged(sets.file) + "\tdeleted")) << outline;
    sets.ExpectNothingOfEither();
}

// The 64-bit program is killed inside its driver's registration, after it registered:
// its journal stays. The next run's 32-bit set fails, and still the 64-bit program is
// started to take that journal back, and only that: nothing of either set is left.
TEST(RollbackBothSets, AJournalThe64BitProgramLeftIsTakenBackWhenThe32BitSetFails) {
    {
        const RollbackSets first(false);
        const apptest::RecorderInstalled recorder(x64test::Half64().systemDir,
                                                  apptest::Recorder64Dll(), "tamrock64.exe");
        ASSERT_TRUE(recorder.Ok());
        const apptest::TamrockRun killed =
            first.Run(recorder, "1,exit-after", first.setup / "killed.log");
        ASSERT_TRUE(killed.finished);
        EXPECT_EQ(killed.exitCode, 1603u);
        ASSERT_TRUE(test::PathExists(JournalOf("rollback64.jnl")))
            << x64test::Outline(first.setup / "killed.log");
        ASSERT_EQ(x64test::DriverUsageCount(x64test::Half64(), first.driver), 1);
        EXPECT_FALSE(test::PathExists(JournalOf("rollback32.jnl")))
            << "the 32-bit set was not taken back";

        const RollbackSets next(true);
        const std::string log = next.setup / "next.log";
        const apptest::TamrockRun run = next.Run(recorder, "", log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1603u);
        const std::string outline = x64test::Outline(log);
        const std::string file64 = Logged(first.file);
        for (const std::string& line : std::vector<std::string>{
                 "64-bit rollback\t" + first.driver + "\tremoved",
                 "64-bit rollback\tODBC Driver Manager\tremoved",
                 "64-bit rollback\t" + file64 + "\tdeleted",
                 "set\t64-bit\tskipped",
             }) {
            EXPECT_TRUE(Has(outline, line)) << line << "\n" << outline;
        }
        EXPECT_EQ(outline.find("64-bit start"), std::string::npos)
            << "the 64-bit set's own work was started\n"
            << outline;
        first.ExpectNothingOfEither();
        next.ExpectNothingOfEither();
    }
}

} // namespace
