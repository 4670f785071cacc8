#include "setup/system/restart.h"

#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"

namespace {

const ShutdownCalls* g_calls = nullptr;

const ShutdownCalls& Calls() {
    return g_calls ? *g_calls : SystemShutdownCalls();
}

// The process's token, open for adjusting and querying privileges (0x28); empty when
// it cannot be opened.
ScopedKernelHandle OpenOwnToken() {
    ScopedKernelHandle token;
    if (!Calls().openProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                  token.Receive())) {
        token.Release(); // whatever a failed call left there is no handle of ours
    }
    return token;
}

TOKEN_PRIVILEGES ShutdownPrivilege(DWORD attributes) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    Calls().lookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = attributes;
    return privileges;
}

// 1 if the privilege was enabled. The call reports a privilege that the account does
// not hold only through the last error (ERROR_NOT_ALL_ASSIGNED), so that is what
// counts; it is cleared first so that an older error cannot stop the shut-down.
int EnablePrivilege(HANDLE token, TOKEN_PRIVILEGES& privileges) {
    SetLastError(ERROR_SUCCESS);
    Calls().adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS ? 1 : 0;
}

// Disables the privilege again, leaving the last error as the call before left it.
void DisablePrivilege(HANDLE token, TOKEN_PRIVILEGES privileges) {
    const DWORD error = GetLastError();
    privileges.Privileges[0].Attributes = 0;
    Calls().adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    SetLastError(error);
}

} // namespace

const ShutdownCalls& SystemShutdownCalls() {
    static const ShutdownCalls calls = {OpenProcessToken, LookupPrivilegeValueA,
                                        AdjustTokenPrivileges, ExitWindowsEx,
                                        InitiateSystemShutdownA};
    return calls;
}

const ShutdownCalls* SetShutdownCalls(const ShutdownCalls* calls) {
    const ShutdownCalls* previous = g_calls;
    g_calls = calls;
    return previous;
}

int ForceExitWindows(int restart) {
    const ScopedKernelHandle token = OpenOwnToken();
    if (!token.IsValid()) {
        return 0;
    }
    TOKEN_PRIVILEGES privileges = ShutdownPrivilege(SE_PRIVILEGE_ENABLED);
    if (!EnablePrivilege(token.Get(), privileges)) {
        return 0;
    }
    const UINT flags = restart ? EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE : EWX_SHUTDOWN | EWX_FORCE;
    const BOOL started = Calls().exitWindowsEx(flags, 0);
    DisablePrivilege(token.Get(), privileges);
    return started ? 1 : 0;
}

int RestartNtSystem() {
    const ScopedKernelHandle token = OpenOwnToken();
    if (!token.IsValid()) {
        return 0;
    }
    TOKEN_PRIVILEGES privileges = ShutdownPrivilege(SE_PRIVILEGE_ENABLED);
    if (!EnablePrivilege(token.Get(), privileges)) {
        return 0;
    }
    const BOOL started = Calls().initiateSystemShutdown(nullptr, nullptr, 0, FALSE, TRUE);
    if (!started) {
        DisablePrivilege(token.Get(), privileges);
    }
    return started;
}

int RestartWindows() {
    if (GetPlatformId() == 2) {
        return RestartNtSystem();
    }
    return Calls().exitWindowsEx(EWX_REBOOT, 0);
}
