// What a /VERIFY run came to, and the exit code it always gives, with or without
// /EXITCODES: a detection rule reads it. The first that applies wins:
//     1603 the check could not be made (a list missing or unreadable, the ODBC installer
//          library absent, a file that could not be read)
//     1    something missing, older, different or broken
//     3010 (or /RESTARTEXITCODE's n) present once the next start carries out what waits
//     0    everything present
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// The exit code of a configuration that is not (all) in place.
inline constexpr DWORD kExitCodeNotPresent = 1;

struct VerifyOutcome {
    bool failed = false;         // the check could not be made
    bool notPresent = false;     // something missing, older, different or broken
    bool restartPending = false; // something present only after the next start
    // Takes in what one subject came to: each state stays.
    void Add(const VerifyOutcome& subject) {
        failed = failed || subject.failed;
        notPresent = notPresent || subject.notPresent;
        restartPending = restartPending || subject.restartPending;
    }
};

// 1603 over 1 over restartExitCode over 0.
DWORD VerifyExitCode(const VerifyOutcome& outcome, DWORD restartExitCode);
// The end line's word: "failed" for 1603 and 1, "restart-pending" or "done".
const char* VerifyOutcomeText(const VerifyOutcome& outcome);
// What the 64-bit set's verifying child answered (VerifyExitCode with 3010 for a
// restart): 0, 1 and 3010 as they are; any other code (1603, a crash) could not check.
VerifyOutcome VerifyOutcomeOfSetExitCode(DWORD code);
