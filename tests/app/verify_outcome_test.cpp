// The exit code and the end line's word of a /VERIFY run, and what the parent makes of
// its 64-bit child's code.
#include "app/deployment_options.h"
#include "app/verify_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VerifyOutcome, TheFirstStateThatAppliesGivesTheCode) {
    struct Row {
        bool failed;
        bool notPresent;
        bool restartPending;
        DWORD code; // with 3010 for a restart
        DWORD codeWith7;
        const char* text;
    };
    const Row rows[] = {
        {false, false, false, 0, 0, "done"},
        {false, false, true, 3010, 7, "restart-pending"},
        {false, true, false, 1, 1, "failed"},
        {false, true, true, 1, 1, "failed"},
        {true, false, false, 1603, 1603, "failed"},
        {true, true, true, 1603, 1603, "failed"},
    };
    for (const Row& row : rows) {
        const std::string label = std::to_string(row.failed) + std::to_string(row.notPresent) +
                                  std::to_string(row.restartPending);
        VerifyOutcome outcome;
        outcome.failed = row.failed;
        outcome.notPresent = row.notPresent;
        outcome.restartPending = row.restartPending;
        EXPECT_EQ(VerifyExitCode(outcome, EXIT_CODE_RESTART), row.code) << label;
        EXPECT_EQ(VerifyExitCode(outcome, 7), row.codeWith7) << label;
        EXPECT_STREQ(VerifyOutcomeText(outcome), row.text) << label;
        // Each state stays once added, whatever comes after it.
        VerifyOutcome total;
        total.Add(outcome);
        total.Add(VerifyOutcome());
        EXPECT_EQ(VerifyExitCode(total, EXIT_CODE_RESTART), row.code) << label;
    }
}

TEST(VerifyOutcome, TheChildsCodeIsTakenBackAsItsState) {
    struct Row {
        DWORD child;
        DWORD code; // the parent's, from the child's alone, with 3010 for a restart
    };
    // 1603 and anything else (a crash) mean the set could not be checked.
    const Row rows[] = {{0, 0}, {1, 1}, {3010, 3010}, {1603, 1603}, {0xC0000005, 1603}, {2, 1603}};
    for (const Row& row : rows) {
        EXPECT_EQ(VerifyExitCode(VerifyOutcomeOfSetExitCode(row.child), EXIT_CODE_RESTART),
                  row.code)
            << row.child;
    }
}

} // namespace
