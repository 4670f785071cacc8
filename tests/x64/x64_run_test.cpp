// tamrock.exe with /X64 in the 64-bit prefix: the 32-bit set as always, then the 64-bit
// set by x64\tamrock64.exe into the native system directory and the 64-bit view, in one
// log with one exit code; without /X64 nothing of the 64-bit set happens.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using x64test::BothSetsSetup;
using x64test::Half;

// One driver of the same description and file name in each set, as drivers ship for
// both bitnesses; each set brings its own build of the file.
struct OneDriverEach {
    std::string file = test::UniqueName("tkx") + ".dll";
    std::string driver = test::UniqueName("Tamrock both-sets driver ");
    void WriteTo(const BothSetsSetup& setup) const {
        const std::string fileList = file + "\r\n";
        const std::string driverList = driver + "|Driver=" + file + "\r\n";
        setup.WriteSet(false, fileList, driverList,
                       {{file, apptest::ExampleSetupFile("tamtext.dll")}});
        setup.WriteSet(true, fileList, driverList,
                       {{file, apptest::ExampleSetupFile("x64\\tamtext.dll")}});
    }
};

// Puts back both system directories and both views as they were.
struct BothHalvesGuard {
    explicit BothHalvesGuard(const OneDriverEach& sets)
        : file32(x64test::Half32().systemDir, sets.file),
          file64(x64test::Half64().systemDir, sets.file), views32({sets.driver}, KEY_WOW64_32KEY),
          views64({sets.driver}, KEY_WOW64_64KEY) {}
    apptest::PrefixFileGuard file32;
    apptest::PrefixFileGuard file64;
    apptest::OdbcDriverCleanup views32;
    apptest::OdbcDriverCleanup views64;
};

std::string ExpectedOutline(const OneDriverEach& sets, bool x64, const char* fileOutcome,
                            const char* registered, const char* end) {
    const std::string set32 = "start\ttamrock\tnormal\n"
                              "file\t" +
                              sets.file + "\t" + fileOutcome +
                              "\n"
                              "manager\tODBC Driver Manager\t" +
                              registered +
                              "\n"
                              "driver\t" +
                              sets.driver + "\t" + registered + "\n";
    if (!x64) {
        return set32 + "end\ttamrock\t" + end + "\n";
    }
    return set32 +
           "64-bit start\ttamrock\tnormal\n"
           "64-bit file\t" +
           sets.file + "\t" + fileOutcome +
           "\n"
           "64-bit manager\tODBC Driver Manager\t" +
           registered +
           "\n"
           "64-bit driver\t" +
           sets.driver + "\t" + registered +
           "\n"
           "set\t64-bit\t" +
           end +
           "\n"
           "end\ttamrock\t" +
           end + "\n";
}

TEST(BothSets, EachHalfIsRegisteredInItsOwnViewWithItsOwnFilesOnlyWithX64) {
    const struct {
        const char* options;
        bool x64;
    } rows[] = {{"/X64", true}, {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("options \"") + row.options + "\"");
        BothSetsSetup setup;
        const OneDriverEach sets;
        sets.WriteTo(setup);
        BothHalvesGuard guard(sets);
        const std::string log = setup / "run.log";

        const apptest::TamrockRun run =
            setup.Run(std::string(row.options) + " /EXITCODES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(x64test::Outline(log),
                  ExpectedOutline(sets, row.x64, "installed", "registered", "done"));

        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            const bool done = half.machine == IMAGE_FILE_MACHINE_I386 || row.x64;
            SCOPED_TRACE(std::string("the ") + half.name + " half");
            const apptest::RegistryValue driver = x64test::DriverValue(half, sets.driver, "Driver");
            EXPECT_EQ(driver.found, done);
            EXPECT_EQ(x64test::DriverListed(half, sets.driver), done);
            // One registration in each view, each counted in its own view.
            EXPECT_EQ(x64test::DriverUsageCount(half, sets.driver), done ? 1 : -1);
            EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + sets.file),
                      done ? half.machine : 0);
            if (driver.found) {
                EXPECT_EQ(x64test::ImageMachine(x64test::FileOfHalf(half, driver.value)),
                          half.machine)
                    << "the file that the Driver value " << driver.value << " names";
            }
        }
    }
}

TEST(BothSets, A64BitFileInUseIsReplacedAtTheNextStart) {
    BothSetsSetup setup;
    const OneDriverEach sets;
    sets.WriteTo(setup);
    BothHalvesGuard guard(sets);
    // An older 64-bit build of another library, held open by a running program.
    const std::string held = test::UniqueName("tkh") + ".dll";
    apptest::PrefixFileGuard heldGuard(x64test::Half64().systemDir, held);
    ASSERT_TRUE(heldGuard.Install(apptest::ExampleInstalled64File("tamcore.dll")));
    setup.WriteSet(true, sets.file + "\r\n" + held + "\r\n", sets.driver + "|Driver=" + sets.file,
                   {{held, apptest::ExampleSetupFile("x64\\tamcore.dll")}});
    const std::string log = setup / "run.log";

    auto lock = std::make_unique<test::LockedFile>(heldGuard.Path());
    ASSERT_TRUE(lock->IsLocked());
    const apptest::TamrockRun run = setup.Run("/X64 /EXITCODES /LOG=" + log);
    lock.reset();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3010u);
    const std::string outline = x64test::Outline(log);
    EXPECT_NE(outline.find("64-bit file\t" + held + "\tscheduled\n"), std::string::npos) << outline;
    EXPECT_EQ(x64test::SetLine(log).outcome, "restart-pending") << outline;
    EXPECT_EQ(test::ReadFileBytes(heldGuard.Path()),
              test::ReadFileBytes(apptest::ExampleInstalled64File("tamcore.dll")))
        << "replaced before the next start";

    ASSERT_TRUE(apptest::RestartWindows());
    EXPECT_EQ(test::ReadFileBytes(heldGuard.Path()),
              test::ReadFileBytes(apptest::ExampleSetupFile("x64\\tamcore.dll")))
        << "not replaced at the next start";
}

// What the 64-bit set comes to decides the one exit code: its failure is the run's
// failure though the 32-bit set succeeded, and the 32-bit set is done all the same.
TEST(BothSets, TheSetsShareOneLogAndOneExitCode) {
    enum Child { kReal, kMissing, kNoProgram, k32BitProgram };
    const struct {
        const char* label;
        Child child;
        const char* results; // the 64-bit ODBC installer's scripted results
        const char* options;
        DWORD exitCode;
        const char* setDetail; // after program=
    } rows[] = {
        {"a 64-bit driver fails", kReal, "1,0", "/EXITCODES", 1603, "exit-code=1603"},
        {"a 64-bit driver fails, no exit codes", kReal, "1,0", "", 0, "exit-code=1603"},
        {"all succeed", kReal, "", "/EXITCODES", 0, "exit-code=0"},
        {"x64\\tamrock64.exe missing", kMissing, "", "/EXITCODES", 1603, nullptr},
        {"x64\\tamrock64.exe no program", kNoProgram, "", "/EXITCODES", 1603, nullptr},
        {"x64\\tamrock64.exe a 32-bit program", k32BitProgram, "", "/EXITCODES", 1603, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        BothSetsSetup setup;
        const OneDriverEach sets;
        sets.WriteTo(setup);
        BothHalvesGuard guard(sets);
        const apptest::RecorderInstalled recorder(x64test::Half64().systemDir,
                                                  apptest::Recorder64Dll(), "tamrock64.exe");
        ASSERT_TRUE(recorder.Ok());
        const std::string program = setup / "x64\\tamrock64.exe";
        DWORD startError = 0;
        if (row.child == kMissing) {
            ASSERT_TRUE(DeleteFileA(program.c_str()));
            startError = ERROR_FILE_NOT_FOUND;
        } else if (row.child == kNoProgram) {
            test::WriteFileBytes(program, "MZ but nothing else");
            startError = ERROR_BAD_EXE_FORMAT;
        } else if (row.child == k32BitProgram) {
            ASSERT_TRUE(apptest::Copy(apptest::TamrockExe(), program));
            startError = ERROR_EXE_MACHINE_TYPE_MISMATCH;
        }
        const std::string log = setup / "run.log";

        const apptest::TamrockRun run =
            setup.Run(std::string(row.options) + " /SUPPRESSMSGBOXES /X64 /LOG=" + log, "",
                      recorder.Environment(row.results));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The 32-bit set is done all the same, with Wine's own ODBC installer.
        EXPECT_TRUE(x64test::DriverListed(x64test::Half32(), sets.driver));
        const apptest::LogLine set = x64test::SetLine(log);
        const bool succeeded = row.child == kReal && row.results[0] == '\0';
        EXPECT_EQ(set.outcome, succeeded ? "done" : "failed") << x64test::Outline(log);
        const std::string detail =
            row.setDetail ? row.setDetail : "error=" + apptest::LoggedErrorDetail(startError);
        EXPECT_EQ(set.detail, "program=" + program + "; " + detail);
        const std::string outline = x64test::Outline(log);
        EXPECT_NE(
            outline.find("\nend\ttamrock\t" + std::string(succeeded ? "done" : "failed") + "\n"),
            std::string::npos)
            << outline;
        if (row.child == kReal) {
            // The child served by the 64-bit recorder: its calls, in a thread without a wait
            // window of its own (the parent's stands for both).
            const std::vector<std::string> calls = recorder.Calls();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0], apptest::DriverManagerCall("absent"));
            EXPECT_NE(outline.find("64-bit driver\t" + sets.driver + "\t" +
                                   (succeeded ? "registered" : "failed") + "\n"),
                      std::string::npos)
                << outline;
        } else {
            EXPECT_TRUE(recorder.Calls().empty()) << "a 64-bit set without its program";
            EXPECT_EQ(outline.find("64-bit "), std::string::npos) << outline;
        }
    }
}

// Boxes as a run of one set shows them: the 64-bit set's failure in its own box, captioned
// as every box of tamrock; and one wait window, the 32-bit program's.
TEST(BothSets, The64BitSetShowsItsBoxesAndNoWaitWindow) {
    BothSetsSetup setup;
    const OneDriverEach sets;
    sets.WriteTo(setup);
    BothHalvesGuard guard(sets);
    const apptest::RecorderInstalled recorder(x64test::Half64().systemDir, apptest::Recorder64Dll(),
                                              "tamrock64.exe");
    ASSERT_TRUE(recorder.Ok());
    test::MessageBoxWatcher boxes; // of any process: the child's too

    const apptest::TamrockRun run = setup.Run("/X64 /EXITCODES", "", recorder.Environment("1,0"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1603u);
    const std::vector<std::string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Could not install ODBC file:\n" + sets.driver);
    int dialogs = 0;
    for (const std::string& created : run.windowsCreated) {
        dialogs += created == "#32770" ? 1 : 0;
    }
    EXPECT_EQ(dialogs, 1) << "the parent's wait window only (the child's box is its own)";
    const std::vector<std::string> calls = recorder.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], apptest::DriverManagerCall("absent"));
}

TEST(BothSets, ADryRunOfBothSetsChangesNothing) {
    BothSetsSetup setup;
    const OneDriverEach sets;
    sets.WriteTo(setup);
    BothHalvesGuard guard(sets);
    const std::string log = setup / "run.log";

    const apptest::TamrockRun run = setup.Run("/X64 /WHATIF /EXITCODES /LOG=" + log);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(x64test::Outline(log), ExpectedOutline(sets, true, "installed", "planned", "done"));
    EXPECT_TRUE(run.windowsCreated.empty());
    for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
        EXPECT_FALSE(test::PathExists(half.systemDir + "\\" + sets.file)) << half.name;
        EXPECT_FALSE(x64test::DriverValue(half, sets.driver, "Driver").found) << half.name;
        EXPECT_FALSE(x64test::DriverListed(half, sets.driver)) << half.name;
    }
}

} // namespace
