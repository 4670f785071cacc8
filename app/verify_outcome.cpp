// The outcome of a /VERIFY run and its exit code.
#include "app/verify_outcome.h"

#include "app/deployment_options.h"

// Folds the flags of a check into one exit code and one word, and turns a child run's code back
// into flags for its parent to merge.
DWORD VerifyExitCode(const VerifyOutcome& outcome, DWORD restartExitCode) {
    if (outcome.failed) {
        return EXIT_CODE_FAILED;
    }
    if (outcome.notPresent) {
        return kExitCodeNotPresent;
    }
    return outcome.restartPending ? restartExitCode : EXIT_CODE_DONE;
}

const char* VerifyOutcomeText(const VerifyOutcome& outcome) {
    // Both cases share this word, so only the exit code tells them apart.
    return outcome.failed || outcome.notPresent ? "failed"
           : outcome.restartPending             ? "restart-pending"
                                                : "done";
}

VerifyOutcome VerifyOutcomeOfSetExitCode(DWORD code) {
    VerifyOutcome outcome;
    outcome.notPresent = code == kExitCodeNotPresent;
    outcome.restartPending = code == EXIT_CODE_RESTART;
    // Relies on the two flags set above; a code of 5 matches neither and counts as failed.
    outcome.failed = code != EXIT_CODE_DONE && !outcome.notPresent && !outcome.restartPending;
    return outcome;
}
