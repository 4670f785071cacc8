// tamrock.exe with /X64 in the 64-bit prefix: the 32-bit set as always, then the 64-bit
// set by x64\tamrock64.exe into the native system directory and the 64-bit view, in one
// log with one exit code; without /X64 nothing of the 64-bit set happens.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// A setup folder of both sets with one driver each; both halves put back at the end.
struct OneDriverSetup {
    OneDriverSetup() { sets.WriteTo(setup); }
    BothSetsSetup setup;
    OneDriverEach sets;
    BothHalvesGuard guard{sets};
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
        const OneDriverSetup both;
        const std::string log = both.setup / "run.log";

        const apptest::TamrockRun run =
            both.setup.Run(std::string(row.options) + " /EXITCODES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(x64test::Outline(log),
                  ExpectedOutline(both.sets, row.x64, "installed", "registered", "done"));

        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            const bool done = half.machine == IMAGE_FILE_MACHINE_I386 || row.x64;
            SCOPED_TRACE(std::string("the ") + half.name + " half");
            const apptest::RegistryValue driver =
                x64test::DriverValue(half, both.sets.driver, "Driver");
            EXPECT_EQ(driver.found, done);
            EXPECT_EQ(x64test::DriverListed(half, both.sets.driver), done);
            // One registration in each view, each counted in its own view.
            EXPECT_EQ(x64test::DriverUsageCount(half, both.sets.driver), done ? 1 : -1);
            EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + both.sets.file),
                      done ? half.machine : 0);
            if (driver.found) {
                EXPECT_EQ(x64test::ImageMachine(x64test::FileOfHalf(half, driver.value)),
                          half.machine)
                    << "the file that the Driver value " << driver.value << " names";
            }
        }
    }
}

// A log path that spells a destination of either set as the 32-bit program reaches it
// (SysWOW64 for its own system directory, Sysnative for the 64-bit set's) gets no log:
// each half's file is installed as without the option, and no replacement waits.
TEST(BothSets, ALogPathSpellingADestinationOfEitherSetAnotherWayGetsNoLog) {
    const struct {
        const char* label;
        const Half half; // whose destination the log names; none for the control
        bool logged;
    } rows[] = {
        {"the 32-bit destination through SysWOW64", x64test::Half32(), false},
        {"the 64-bit destination through Sysnative", x64test::Half64(), false},
        {"a log of its own", Half{}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const OneDriverSetup both;
        const std::string log =
            row.logged ? both.setup / "run.log" : row.half.systemDir + "\\" + both.sets.file;
        const apptest::TamrockRun run = both.setup.Run("/X64 /EXITCODES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << "nothing waits for the next start";
        for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
            EXPECT_EQ(x64test::ImageMachine(half.systemDir + "\\" + both.sets.file), half.machine)
                << half.name;
        }
        if (row.logged) {
            EXPECT_EQ(x64test::Outline(log),
                      ExpectedOutline(both.sets, true, "installed", "registered", "done"));
        }
    }
}

// Files in use are replaced at the next start in each half, by the same rules; a library
// of the same name in both halves is the usual case, and each half keeps its own build.
TEST(BothSets, FilesInUseOfBothHalvesAreReplacedAtTheNextStart) {
    const struct {
        const char* label;
        bool hold32; // the 32-bit half's copy held open as well
    } rows[] = {{"the 64-bit file in use", false}, {"the same name in use in both halves", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const OneDriverSetup both;
        // An older build of another library in each half, held open by a running program.
        const std::string held = test::UniqueName("tkh") + ".dll";
        const struct {
            bool is64;
            const Half half;
            std::string older, newer;
        } halves[] = {
            {false, x64test::Half32(), apptest::ExampleInstalledFile("tamcore.dll"),
             apptest::ExampleSetupFile("tamcore.dll")},
            {true, x64test::Half64(), apptest::ExampleInstalled64File("tamcore.dll"),
             apptest::ExampleSetupFile("x64\\tamcore.dll")},
        };
        std::vector<std::unique_ptr<apptest::PrefixFileGuard>> heldGuards;
        std::vector<std::unique_ptr<test::LockedFile>> locks;
        for (const auto& half : halves) {
            heldGuards.emplace_back(new apptest::PrefixFileGuard(half.half.systemDir, held));
            ASSERT_TRUE(heldGuards.back()->Install(half.older));
            both.setup.WriteSet(
                half.is64, both.sets.file + "\r\n" + held + "\r\n",
                both.sets.driver + "|Driver=" + both.sets.file,
                {{held, half.newer},
                 {both.sets.file, half.is64 ? apptest::ExampleSetupFile("x64\\tamtext.dll")
                                            : apptest::ExampleSetupFile("tamtext.dll")}});
            if (half.is64 || row.hold32) {
                locks.emplace_back(new test::LockedFile(heldGuards.back()->Path()));
                ASSERT_TRUE(locks.back()->IsLocked());
            }
        }
        const std::string log = both.setup / "run.log";

        const apptest::TamrockRun run = both.setup.Run("/X64 /EXITCODES /LOG=" + log);
        locks.clear();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 3010u);
        const std::string outline = x64test::Outline(log);
        EXPECT_NE(
            outline.find("\nfile\t" + held + (row.hold32 ? "\tscheduled\n" : "\tinstalled\n")),
            std::string::npos)
            << outline;
        EXPECT_NE(outline.find("64-bit file\t" + held + "\tscheduled\n"), std::string::npos)
            << outline;
        EXPECT_EQ(x64test::SetLine(log).outcome, "restart-pending") << outline;

        ASSERT_TRUE(apptest::RestartWindows());
        for (size_t i = 0; i < 2; ++i) {
            const std::string now = test::ReadFileBytes(heldGuards[i]->Path());
            EXPECT_TRUE(now == test::ReadFileBytes(halves[i].newer))
                << "the " << halves[i].half.name << " half's " << held
                << " after the next start is not its new build: "
                << (now.empty() ? std::string("missing")
                    : now == test::ReadFileBytes(halves[i].older)
                        ? std::string("the older one")
                        : std::to_string(now.size()) + " other bytes");
        }
    }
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
        const OneDriverSetup both;
        const apptest::RecorderInstalled recorder(x64test::Half64().systemDir,
                                                  apptest::Recorder64Dll(), "tamrock64.exe");
        ASSERT_TRUE(recorder.Ok());
        const std::string program = both.setup / "x64\\tamrock64.exe";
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
        const std::string log = both.setup / "run.log";

        const apptest::TamrockRun run =
            both.setup.Run(std::string(row.options) + " /SUPPRESSMSGBOXES /X64 /LOG=" + log, "",
                           recorder.Environment(row.results));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The 32-bit set is done all the same, with Wine's own ODBC installer.
        EXPECT_TRUE(x64test::DriverListed(x64test::Half32(), both.sets.driver));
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
            EXPECT_NE(outline.find("64-bit driver\t" + both.sets.driver + "\t" +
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
    const OneDriverSetup both;
    const apptest::RecorderInstalled recorder(x64test::Half64().systemDir, apptest::Recorder64Dll(),
                                              "tamrock64.exe");
    ASSERT_TRUE(recorder.Ok());
    test::MessageBoxWatcher boxes; // of any process: the child's too

    const apptest::TamrockRun run =
        both.setup.Run("/X64 /EXITCODES", "", recorder.Environment("1,0"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1603u);
    const std::vector<std::string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Could not install ODBC file:\n" + both.sets.driver);
    int dialogs = 0;
    for (const std::string& created : run.windowsCreated) {
        dialogs += created == "#32770" ? 1 : 0;
    }
    EXPECT_EQ(dialogs, 1) << "the parent's wait window only (the child's box is its own)";
    const std::vector<std::string> calls = recorder.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], apptest::DriverManagerCall("absent"));
}

// With /PREFLIGHT each set checks its drivers as images of its own bitness: a 32-bit
// build in the 64-bit set is refused there, the 32-bit set registered all the same.
TEST(BothSets, PreflightChecksThe64BitSetsDriversAs64BitImages) {
    const struct {
        const char* label;
        bool wrongBuild; // the 64-bit set brings the 32-bit build of its driver
    } rows[] = {{"the 64-bit build", false}, {"the 32-bit build in the 64-bit set", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const OneDriverSetup both;
        if (row.wrongBuild) {
            ASSERT_TRUE(apptest::Copy(apptest::ExampleSetupFile("tamtext.dll"),
                                      both.setup / ("x64\\" + both.sets.file)));
        }
        const std::string log = both.setup / "run.log";

        const apptest::TamrockRun run =
            both.setup.Run("/X64 /PREFLIGHT /SUPPRESSMSGBOXES /EXITCODES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.wrongBuild ? 1603u : 0u);
        EXPECT_TRUE(x64test::DriverListed(x64test::Half32(), both.sets.driver));
        EXPECT_EQ(x64test::DriverListed(x64test::Half64(), both.sets.driver), !row.wrongBuild);
        bool checked = false;
        for (const std::string& text : apptest::ReadLogLines(log)) {
            const apptest::LogLine line = apptest::ParseLogLine(text);
            if (line.kind != "driver" || line.Item("set") != "64-bit") {
                continue;
            }
            checked = true;
            EXPECT_EQ(line.outcome, row.wrongBuild ? "failed" : "registered") << text;
            bool wrongMachine = false;
            line.Item("wrong-machine", &wrongMachine);
            EXPECT_EQ(wrongMachine, row.wrongBuild) << text;
        }
        EXPECT_TRUE(checked) << x64test::Outline(log);
    }
}

TEST(BothSets, ADryRunOfBothSetsChangesNothing) {
    const OneDriverSetup both;
    const std::string log = both.setup / "run.log";

    const apptest::TamrockRun run = both.setup.Run("/X64 /WHATIF /EXITCODES /LOG=" + log);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(x64test::Outline(log),
              ExpectedOutline(both.sets, true, "installed", "planned", "done"));
    EXPECT_TRUE(run.windowsCreated.empty());
    for (const Half& half : {x64test::Half32(), x64test::Half64()}) {
        EXPECT_FALSE(test::PathExists(half.systemDir + "\\" + both.sets.file)) << half.name;
        EXPECT_FALSE(x64test::DriverValue(half, both.sets.driver, "Driver").found) << half.name;
        EXPECT_FALSE(x64test::DriverListed(half, both.sets.driver)) << half.name;
    }
}

} // namespace
