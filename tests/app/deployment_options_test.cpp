// The options of unattended runs in the fourth field, and the exit codes they give.
#include "app/deployment_options.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <string>

using test::Escaped;

namespace {

TEST(DeploymentOptions, TokensOfTheFourthField) {
    struct Row {
        const char* field;
        const char* log;
        bool suppress;
        bool exitCodes;
        DWORD restartCode;
        bool whatIf;
    };
    const Row rows[] = {
        {"", "", false, false, 3010, false},
        {"/SILENT", "", false, false, 3010, false},
        {"/log=C:\\a.log", "C:\\a.log", false, false, 3010, false},
        {"/LOG=\"C:\\Setup Logs\\odbc.log\" /exitcodes", "C:\\Setup Logs\\odbc.log", false, true,
         3010, false},
        {"/SILENT\t/SuppressMsgBoxes /WHATIF", "", true, false, 3010, true},
        {"/RESTARTEXITCODE=7", "", false, true, 7, false},
        {"/restartexitcode=0 /EXITCODES", "", false, true, 0, false},
        {"/RESTARTEXITCODE=4294967295", "", false, true, 4294967295u, false},
        // The value decides, not the count of digits.
        {"/RESTARTEXITCODE=00000000007", "", false, true, 7, false},
        {"/RESTARTEXITCODE=000000000004294967295", "", false, true, 4294967295u, false},
        // Values that do not fit an option: the token is ignored.
        {"/RESTARTEXITCODE=4294967296", "", false, false, 3010, false},
        {"/RESTARTEXITCODE=04294967296", "", false, false, 3010, false},
        {"/RESTARTEXITCODE=18446744073709551623", "", false, false, 3010, false}, // 2^64 + 7
        {"/RESTARTEXITCODE=x7", "", false, false, 3010, false},
        {"/RESTARTEXITCODE=", "", false, false, 3010, false},
        {"/LOG=", "", false, false, 3010, false},
        // Flags take no value; unknown names and tokens without the slash are ignored.
        {"/WHATIF=NO /EXITCODES=1 /SUPPRESSMSGBOXES=", "", false, false, 3010, false},
        {"/LOGFILE=a.log LOG=b.log -x /WHATIFS", "", false, false, 3010, false},
        {"/EXITCODES/WHATIF", "", false, false, 3010, false},
        // The last of a repeated option wins; a quote left open runs to the end.
        {"/LOG=a.log /LOG=b.log", "b.log", false, false, 3010, false},
        {"/LOG=\"C:\\open quote.log /WHATIF", "C:\\open quote.log /WHATIF", false, false, 3010,
         false},
        {"/LOG=\"C:\\x.log\"glued /WHATIF", "C:\\x.log", false, false, 3010, true},
    };
    for (const Row& row : rows) {
        const DeploymentOptions options = ReadDeploymentOptions(row.field);
        const std::string label = Escaped(row.field);
        EXPECT_EQ(Escaped(options.logPath), Escaped(row.log)) << label;
        EXPECT_EQ(options.suppressBoxes, row.suppress) << label;
        EXPECT_EQ(options.exitCodes, row.exitCodes) << label;
        EXPECT_EQ(options.restartExitCode, row.restartCode) << label;
        EXPECT_EQ(options.whatIf, row.whatIf) << label;
    }
}

// /SILENT keeps the test it had before the options: its text anywhere in the field, in
// any case, whatever is glued to it; the field itself is kept as given for the log.
TEST(DeploymentOptions, SilentIsTheTextAnywhereInTheField) {
    struct Row {
        const char* field;
        bool silent;
    };
    const Row rows[] = {
        {"/SILENT", true},          {"/silent /LOG=a.log", true}, {"x/SiLeNtx", true},
        {"/SILENT=NO", true},       {"/LOG=\"/silent\"", true},   {"", false},
        {"SILENT /SILEN T", false}, {"-silent", false},
    };
    for (const Row& row : rows) {
        const DeploymentOptions options = ReadDeploymentOptions(row.field);
        EXPECT_EQ(options.silent, row.silent) << Escaped(row.field);
        EXPECT_EQ(Escaped(options.text), Escaped(row.field));
    }
}

TEST(DeploymentOptions, FlagsOfCountsAndUninstalls) {
    struct Row {
        const char* field;
        bool sharedCounts;
        bool uninstall;
        bool removeDsn;
    };
    const Row rows[] = {
        {"", false, false, false},
        {"/SHAREDCOUNTS", true, false, false},
        {"/uninstall /RemoveDsn /SILENT", false, true, true},
        // Flags take no value; longer names are other names.
        {"/UNINSTALL=YES /SHAREDCOUNTS=1 /REMOVEDSN=", false, false, false},
        {"/UNINSTALLX /SHAREDCOUNT UNINSTALL", false, false, false},
    };
    for (const Row& row : rows) {
        const DeploymentOptions options = ReadDeploymentOptions(row.field);
        EXPECT_EQ(options.sharedCounts, row.sharedCounts) << Escaped(row.field);
        EXPECT_EQ(options.uninstall, row.uninstall) << Escaped(row.field);
        EXPECT_EQ(options.removeDsn, row.removeDsn) << Escaped(row.field);
    }
}

TEST(DeploymentOptions, ExitCodeOfAnOutcome) {
    struct Row {
        const char* field;
        bool failed;
        bool restart;
        DWORD code;
    };
    const Row rows[] = {
        {"", true, true, 0}, // without exit codes always 0
        {"/EXITCODES", false, false, 0},
        {"/EXITCODES", false, true, 3010},
        {"/EXITCODES", true, false, 1603},
        {"/EXITCODES", true, true, 1603}, // a failure outweighs the restart
        {"/RESTARTEXITCODE=7", false, true, 7},
        {"/RESTARTEXITCODE=7", true, true, 1603},
    };
    for (const Row& row : rows) {
        RunOutcome outcome;
        outcome.failed = row.failed;
        outcome.restartPending = row.restart;
        EXPECT_EQ(ExitCodeFor(ReadDeploymentOptions(row.field), outcome), row.code)
            << row.field << " failed=" << row.failed << " restart=" << row.restart;
    }
}

} // namespace
