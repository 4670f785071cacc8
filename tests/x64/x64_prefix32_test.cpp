// /X64 where there is no 64-bit half (the 32-bit prefix): a normal run skips the 64-bit set
// and ends as its own set does; an administrative run copies the 64-bit files all the
// same, into x64 of the destination, since copying takes no 64-bit code.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using x64test::BothSetsSetup;

// The skipped 64-bit set has no say in the result: exit code and end line follow the 32-bit set
// alone. The rows show both ways it can end, 0 with "done" and 1603 with "failed".
TEST(X64On32BitWindows, The64BitSetIsSkippedAndTheExitCodeIsThe32BitSets) {
    const struct {
        const char* label;
        bool sourceMissing; // the 32-bit set's one file
        DWORD exitCode;
        const char* fileOutcome;
        const char* end;
    } rows[] = {
        {"the 32-bit set done", false, 0, "installed", "done"},
        {"the 32-bit set failed", true, 1603, "failed", "failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        BothSetsSetup setup;
        const std::string file32 = test::UniqueName("tk32") + ".dll";
        const std::string file64 = test::UniqueName("tk64") + ".dll";
        apptest::PrefixFileGuard installed32(file32);
        apptest::PrefixFileGuard installed64(file64);
        // In the failing row the list still names file32 but no such file is put in the setup
        // folder, so the run meets a listed file that it can't find.
        setup.WriteSet(false, file32 + "\r\n", "",
                       row.sourceMissing ? std::vector<std::pair<std::string, std::string>>{}
                                         : std::vector<std::pair<std::string, std::string>>{
                                               {file32, apptest::ExampleSetupFile("tamtext.dll")}});
        setup.WriteSet(true, file64 + "\r\n", "",
                       {{file64, apptest::ExampleSetupFile("x64\\tamtext.dll")}});
        const std::string log = setup / "run.log";

        // Without /EXITCODES a failed run can still exit with 0, so the 1603 row depends on this
        // option.
        const apptest::TamrockRun run = setup.Run("/X64 /EXITCODES /LOG=" + log);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The whole outline is compared, so a single line logged by a 64-bit child would fail the
        // test. The manager line says "registered" in both rows: a failed file doesn't stop that
        // step.
        EXPECT_EQ(x64test::Outline(log), "start\ttamrock\tnormal\n"
                                         "file\t" +
                                             file32 + "\t" + row.fileOutcome +
                                             "\n"
                                             "manager\tODBC Driver Manager\tregistered\n"
                                             "set\t64-bit\tskipped\n"
                                             "end\ttamrock\t" +
                                             row.end + "\n");
        // The setup folder does hold x64\tamrock64.exe, so the skip must come from the kind of
        // Windows, as the reason item says, and not from an absent program.
        EXPECT_EQ(x64test::SetLine(log).detail,
                  "program=" + setup / "x64\\tamrock64.exe" + "; reason=not 64-bit Windows");
        EXPECT_FALSE(test::PathExists(installed64.Path())) << "a file of the 64-bit set";
    }
}

// The row without /X64 is the control: the same setup folder with its 64-bit set present, of which
// nothing may be copied or logged.
TEST(X64On32BitWindows, AnAdministrativeInstallCopiesThe64BitFilesIntoX64) {
    const struct {
        const char* options;
        bool x64;
        bool dryRun;
    } rows[] = {{"/X64", true, false}, {"/X64 /WHATIF", true, true}, {"", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("options \"") + row.options + "\"");
        BothSetsSetup setup;
        test::TempDir destination;
        const std::string file32 = test::UniqueName("tk32") + ".dll";
        const std::string file64 = test::UniqueName("tk64") + ".dll";
        setup.WriteSet(false, file32 + "\r\n", "",
                       {{file32, apptest::ExampleSetupFile("tamtext.dll")}});
        setup.WriteSet(true, file64 + "\r\n", "",
                       {{file64, apptest::ExampleSetupFile("x64\\tamtext.dll")}});
        // InstallType with exactly this spelling is what the test relies on for the
        // "administrative" start line expected below.
        test::WriteFileBytes(setup / "SETUP.INI", "[Setup]\r\nInstallType=ADMINSTRATIVE\r\n");
        const std::string log = setup / "run.log";
        apptest::RunOptions options;
        // The command tail is built by hand because BothSetsSetup::Run leaves the second field,
        // the destination, empty, and an administrative run needs one.
        options.tail = setup.Dir() + " | " + destination.Path() + " | " + (setup / "SETUP.INI") +
                       " | " + row.options + " /EXITCODES /LOG=" + log;
        options.currentDir = setup.Dir();

        const apptest::TamrockRun run = apptest::RunTamrock(setup / "tamrock.exe", options);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        // The dry run expects the same "copied" and "done" lines as the real one, so the log can't
        // tell them apart; the checks of the destination do that.
        std::string outline = "start\ttamrock\tadministrative\n"
                              "file\t" +
                              file32 + "\tcopied\n";
        if (row.x64) {
            outline += "64-bit file\t" + file64 +
                       "\tcopied\n"
                       "set\t64-bit\tdone\n";
        }
        EXPECT_EQ(x64test::Outline(log), outline + "end\ttamrock\tdone\n");
        const bool copied = !row.dryRun;
        // An empty string stands for a file that isn't there. Comparing whole contents also shows
        // that each half got its own build: file32 matches tamtext.dll, file64 the one from x64.
        EXPECT_EQ(test::ReadFileBytes(destination / file32),
                  copied ? test::ReadFileBytes(apptest::ExampleSetupFile("tamtext.dll")) : "");
        EXPECT_EQ(test::ReadFileBytes(destination / ("x64\\" + file64)),
                  copied && row.x64
                      ? test::ReadFileBytes(apptest::ExampleSetupFile("x64\\tamtext.dll"))
                      : "");
        // The file check above would also pass with an empty x64 folder left behind, so the folder
        // itself is checked: it exists only in the first row.
        EXPECT_EQ(test::PathExists(destination / "x64"), copied && row.x64);
    }
}

} // namespace
