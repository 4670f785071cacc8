// Shutting down and restarting, watched through the services' system calls: the exit
// and restart calls are recorded instead of made, so the session goes on. The token
// calls are recorded and, unless a case makes them fail, passed on to the system, so
// that the privilege is seen enabled in the real token while the exit call is made.
#include "setup/system/restart.h"

#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How the recorded calls behave, and what they saw.
struct Script {
    bool openFails = false;
    DWORD adjustError = ERROR_SUCCESS; // left behind by the enabling adjustment
    BOOL exitResult = TRUE;
    BOOL shutdownResult = TRUE;
    DWORD failureError = 0; // set by an exit or restart call that fails
    std::vector<std::string> calls;
    // Starts at a value that no check expects, the same one that ShutdownPrivilegeAttributes gives
    // when it finds nothing, so a case whose exit or restart call was not made cannot pass as
    // enabled.
    DWORD privilegeDuringCall = 0xFFFFFFFF; // shut-down privilege attributes then
};
// The recorders are plain functions without a context argument, so they reach the running test's
// Script through this pointer. It is set only between SetUp and TearDown; a recorder called
// outside that span would dereference null.
Script* g_script = nullptr;

// The attributes of the shut-down privilege in this process's real token.
DWORD ShutdownPrivilegeAttributes() {
    LUID luid;
    ScopedKernelHandle token;
    if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &luid) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return 0xFFFFFFFF;
    }
    DWORD size = 0;
    // Asked with no buffer, the system only reports in size how many bytes the list needs; the
    // second call then fills a buffer of that size.
    GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (!GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size)) {
        return 0xFFFFFFFF;
    }
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID& each = privileges->Privileges[i].Luid;
        if (each.LowPart == luid.LowPart && each.HighPart == luid.HighPart) {
            // 0 here means that the privilege is held but disabled; a token without it gives
            // 0xFFFFFFFF below, so the two states stay apart.
            return privileges->Privileges[i].Attributes;
        }
    }
    return 0xFFFFFFFF;
}

// Goes to the system directly and not through the ShutdownCalls table, so the preparation and
// clean-up of a test leave no trace in script.calls.
void SetShutdownPrivilegeAttributes(DWORD attributes) {
    ScopedKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.Receive())) {
        test::Fail("SetShutdownPrivilegeAttributes: no token (error %lu)", GetLastError());
    }
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = attributes;
    AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

// Notes the call before deciding its outcome, so that a refused attempt is in the list too; on
// refusal no handle is written to token.
BOOL WINAPI RecordOpen(HANDLE process, DWORD access, HANDLE* token) {
    g_script->calls.push_back("open " +
                              std::string(process == GetCurrentProcess() ? "self" : "other") +
                              " access " + std::to_string(access));
    if (g_script->openFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return OpenProcessToken(process, access, token);
}

BOOL WINAPI RecordLookup(const char* system, const char* name, LUID* luid) {
    g_script->calls.push_back(std::string("lookup ") + (system ? system : "local") + " " + name);
    return LookupPrivilegeValueA(system, name, luid);
}

BOOL WINAPI RecordAdjust(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD previousSize,
                         TOKEN_PRIVILEGES* previous, DWORD* returned) {
    LUID shutdown;
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown);
    // Counts as the shut-down privilege only when it is the single one in the request, so an
    // adjustment that touches further privileges is recorded as "other".
    const bool isShutdown = state && state->PrivilegeCount == 1 &&
                            state->Privileges[0].Luid.LowPart == shutdown.LowPart &&
                            state->Privileges[0].Luid.HighPart == shutdown.HighPart;
    g_script->calls.push_back("adjust " + std::string(isShutdown ? "shutdown" : "other") +
                              " attributes " +
                              std::to_string(state ? state->Privileges[0].Attributes : 99) +
                              " disableAll " + std::to_string(disableAll) + " previous " +
                              (previous || previousSize || returned ? "asked" : "no"));
    // Only a request with non-zero attributes is faked. Disabling (attributes 0) would still reach
    // the system and clear the real token, even with adjustError set.
    if (g_script->adjustError != ERROR_SUCCESS && state && state->Privileges[0].Attributes != 0) {
        // As for an account without the privilege: the call succeeds, enabling nothing.
        SetLastError(g_script->adjustError);
        return TRUE;
    }
    return AdjustTokenPrivileges(token, disableAll, state, previousSize, previous, returned);
}

BOOL WINAPI RecordExit(UINT flags, DWORD reason) {
    g_script->calls.push_back("exit flags " + std::to_string(flags) + " reason " +
                              std::to_string(reason));
    // Must run before SetLastError, since its own system calls can overwrite the last error that
    // the service is to find.
    g_script->privilegeDuringCall = ShutdownPrivilegeAttributes();
    if (!g_script->exitResult) {
        SetLastError(g_script->failureError);
    }
    return g_script->exitResult;
}

BOOL WINAPI RecordShutdown(char* machine, char* message, DWORD timeout, BOOL force, BOOL reboot) {
    g_script->calls.push_back(std::string("initiate machine ") + (machine ? machine : "local") +
                              " message " + (message ? message : "none") + " timeout " +
                              std::to_string(timeout) + " force " + std::to_string(force) +
                              " reboot " + std::to_string(reboot));
    g_script->privilegeDuringCall = ShutdownPrivilegeAttributes();
    if (!g_script->shutdownResult) {
        SetLastError(g_script->failureError);
    }
    return g_script->shutdownResult;
}

const ShutdownCalls kRecorders = {RecordOpen, RecordLookup, RecordAdjust, RecordExit,
                                  RecordShutdown};

class Restart : public testing::Test {
  protected:
    void SetUp() override {
        // With the privilege off at the start, seeing it on during the exit call means that the
        // service enabled it. g_script is set before the recorders are installed, so that none of
        // them can meet a null pointer.
        SetShutdownPrivilegeAttributes(0);
        g_script = &script;
        previous = SetShutdownCalls(&kRecorders);
    }
    void TearDown() override {
        SetShutdownCalls(previous);
        g_script = nullptr;
        // A successful RestartNtSystem leaves the privilege enabled, which would otherwise carry
        // over to the next test in this process.
        SetShutdownPrivilegeAttributes(0);
    }
    Script script;
    const ShutdownCalls* previous = nullptr;
};

const char kOpen[] = "open self access 40"; // TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY
const char kLookup[] = "lookup local SeShutdownPrivilege";
// Attributes 2 is SE_PRIVILEGE_ENABLED; the 0 in kDisable switches the privilege off without
// removing it from the token.
const char kEnable[] = "adjust shutdown attributes 2 disableAll 0 previous no";
const char kDisable[] = "adjust shutdown attributes 0 disableAll 0 previous no";
const char kInitiate[] = "initiate machine local message none timeout 0 force 0 reboot 1";

using Calls = std::vector<std::string>;

TEST_F(Restart, ForceExitWindowsForcesAShutDownOrRestartUnderThePrivilege) {
    struct Case {
        int restart;
        const char* exitCall;
    };
    // EWX_SHUTDOWN is 1, EWX_REBOOT 2 and EWX_FORCE 4: 1 + 4 = 5 for a shut-down, 1 + 2 + 4 = 7
    // for a restart. The row with -3 shows that a negative number asks for a restart as well.
    const Case cases[] = {
        {0, "exit flags 5 reason 0"}, // EWX_SHUTDOWN | EWX_FORCE
        {1, "exit flags 7 reason 0"}, // and EWX_REBOOT
        {-3, "exit flags 7 reason 0"},
    };
    for (const Case& c : cases) {
        script.calls.clear();
        EXPECT_EQ(ForceExitWindows(c.restart), 1) << "restart " << c.restart;
        EXPECT_EQ(script.calls, (Calls{kOpen, kLookup, kEnable, c.exitCall, kDisable}))
            << "restart " << c.restart;
        EXPECT_EQ(script.privilegeDuringCall, static_cast<DWORD>(SE_PRIVILEGE_ENABLED))
            << "restart " << c.restart;
        EXPECT_EQ(ShutdownPrivilegeAttributes(), 0u) << "left enabled, restart " << c.restart;
    }
}

TEST_F(Restart, ForceExitWindowsStopsWhereThePrivilegeCannotBeHad) {
    script.openFails = true;
    // A marker, so that an error left over from earlier calls cannot pass for the one that the
    // service reports.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(ForceExitWindows(1), 0) << "token not opened";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "token not opened";
    EXPECT_EQ(script.calls, (Calls{kOpen})) << "token not opened";

    // Assigning a fresh Script resets openFails and the list in place; g_script still points at
    // the same object.
    script = Script();
    script.adjustError = ERROR_NOT_ALL_ASSIGNED; // the account does not hold it
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(ForceExitWindows(1), 0) << "privilege not enabled";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED)) << "not enabled";
    // The list ends at the enabling: neither the exit call nor a disabling follows, as nothing was
    // enabled.
    EXPECT_EQ(script.calls, (Calls{kOpen, kLookup, kEnable})) << "privilege not enabled";
}

TEST_F(Restart, ForceExitWindowsKeepsTheReasonOfAFailedExit) {
    script.exitResult = FALSE;
    script.failureError = ERROR_PRIVILEGE_NOT_HELD;
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(ForceExitWindows(0), 0);
    // The disabling runs after the failed exit and reaches the real AdjustTokenPrivileges, which
    // sets a last error of its own. ERROR_PRIVILEGE_NOT_HELD can be seen below only if the service
    // keeps the exit's error across it.
    EXPECT_EQ(script.calls.back(), kDisable);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

TEST_F(Restart, RestartNtSystemStartsARestartAtOnce) {
    EXPECT_NE(RestartNtSystem(), 0);
    EXPECT_EQ(script.calls, (Calls{kOpen, kLookup, kEnable, kInitiate}));
    EXPECT_EQ(script.privilegeDuringCall, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
    // Started: the privilege stays enabled for the restart under way.
    EXPECT_EQ(ShutdownPrivilegeAttributes(), static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
}

TEST_F(Restart, RestartNtSystemFailures) {
    struct Case {
        const char* name;
        bool openFails;
        DWORD adjustError;
        BOOL shutdownResult;
        Calls calls;
    };
    // The first two rows stop before the restart call, so their shutdownResult has no effect. Only
    // the third gets as far as enabling the privilege, and so only its list ends with kDisable.
    const Case cases[] = {
        {"token not opened", true, ERROR_SUCCESS, TRUE, {kOpen}},
        {"privilege not enabled", false, ERROR_NOT_ALL_ASSIGNED, TRUE, {kOpen, kLookup, kEnable}},
        {"restart refused",
         false,
         ERROR_SUCCESS,
         FALSE,
         {kOpen, kLookup, kEnable, kInitiate, kDisable}},
    };
    for (const Case& c : cases) {
        script = Script();
        script.openFails = c.openFails;
        script.adjustError = c.adjustError;
        script.shutdownResult = c.shutdownResult;
        script.failureError = ERROR_NOT_READY;
        EXPECT_EQ(RestartNtSystem(), 0) << c.name;
        // Read at once, because the expectations below query the token and can change the last
        // error.
        const DWORD reason = GetLastError();
        EXPECT_EQ(script.calls, c.calls) << c.name;
        EXPECT_EQ(ShutdownPrivilegeAttributes(), 0u) << c.name;
        if (!c.shutdownResult) {
            EXPECT_EQ(reason, static_cast<DWORD>(ERROR_NOT_READY)) << c.name;
        }
    }
}

TEST_F(Restart, RestartWindowsByPlatform) {
    const int result = RestartWindows();
    // 2 is VER_PLATFORM_WIN32_NT, where the calls are the same as for RestartNtSystem. Elsewhere a
    // single exit call is expected, with no token calls around it.
    if (GetPlatformId() == 2) {
        EXPECT_NE(result, 0);
        EXPECT_EQ(script.calls, (Calls{kOpen, kLookup, kEnable, kInitiate}));
    } else {
        // Applications are asked to close (EWX_REBOOT alone); no privilege is needed.
        EXPECT_NE(result, 0);
        EXPECT_EQ(script.calls, (Calls{"exit flags 2 reason 0"}));
        script = Script();
        script.exitResult = FALSE;
        EXPECT_EQ(RestartWindows(), 0);
    }
}

} // namespace
