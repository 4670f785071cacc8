// Shutting down and restarting the machine. On Windows NT this needs the privilege
// "SeShutdownPrivilege", which the services enable in the process's token (the whole
// process's) around their call.
#pragma once

#include <windows.h>

// Enables the shut-down privilege, then shuts down (restart 0: EWX_SHUTDOWN |
// EWX_FORCE) or restarts (else: | EWX_REBOOT), applications closed without being
// asked, and disables the privilege again, keeping ExitWindowsEx's last error. Does
// nothing more when the token cannot be opened or the privilege not enabled. 1 if the
// shut-down was started; else 0, the reason in the last error (OpenProcessToken's,
// ERROR_NOT_ALL_ASSIGNED for a privilege the account does not hold, ExitWindowsEx's).
int ForceExitWindows(int restart);
// Enables the shut-down privilege and starts a restart of the local machine at once
// (InitiateSystemShutdownA, time-out 0, applications not forced). Nonzero if the
// restart was started (the privilege then stays enabled); 0 when the token cannot be
// opened, the privilege not enabled, or the restart not started (the privilege is then
// disabled again, and InitiateSystemShutdownA's last error kept).
int RestartNtSystem();
// RestartNtSystem on Windows NT; elsewhere ExitWindowsEx(EWX_REBOOT): applications are
// asked to close, not forced. Nonzero if the restart was started.
int RestartWindows();

// The system calls that the services above make. A test replaces them to watch what
// would happen without ending its session.
struct ShutdownCalls {
    BOOL(WINAPI* openProcessToken)(HANDLE process, DWORD access, HANDLE* token);
    BOOL(WINAPI* lookupPrivilegeValue)(const char* system, const char* name, LUID* luid);
    BOOL(WINAPI* adjustTokenPrivileges)
    (HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD previousSize,
     TOKEN_PRIVILEGES* previous, DWORD* returnedSize);
    BOOL(WINAPI* exitWindowsEx)(UINT flags, DWORD reason);
    BOOL(WINAPI* initiateSystemShutdown)
    (char* machine, char* message, DWORD timeout, BOOL forceAppsClosed, BOOL reboot);
};
// The system's own calls.
const ShutdownCalls& SystemShutdownCalls();
// Makes the services use calls from now on (the system's own again for null); returns
// the calls in use before. The object must outlive its use.
const ShutdownCalls* SetShutdownCalls(const ShutdownCalls* calls);
