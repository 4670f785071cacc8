#include "setup/system/processes.h"

#include "base/scoped_handle.h"
#include "setup/text/message_pump.h"

#include <windows.h>

#include <vector>

namespace {

// CreateProcessA of the program with the command line " " + arguments; on success the
// process handle goes to process (the thread handle is closed at once).
int CreateProgramProcess(const CString& programPath, const CString& arguments,
                         STARTUPINFOA& startup, DWORD flags, ScopedKernelHandle& process,
                         BOOL inheritHandles = FALSE) {
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    const CString commandLine = " " + arguments;
    std::vector<char> line(commandLine.Str().begin(), commandLine.Str().end());
    line.push_back('\0');
    PROCESS_INFORMATION created = {};
    if (!CreateProcessA(programPath, line.data(), nullptr, nullptr, inheritHandles, flags, nullptr,
                        nullptr, &startup, &created)) {
        return 0;
    }
    ScopedKernelHandle thread(created.hThread);
    process.Reset(created.hProcess);
    return 1;
}

// A program the caller waits for: default startup information and no creation flags,
// so that it shares the caller's console.
int StartWaitedProgram(const CString& programPath, const CString& arguments,
                       ScopedKernelHandle& process, BOOL inheritHandles = FALSE) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProgramProcess(programPath, arguments, startup, 0, process, inheritHandles);
}

void PumpUntilEnded(HANDLE process) {
    // One message per round, the process tested before each, so that a window which
    // keeps posting to itself cannot hold the caller here after the program ended.
    while (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        if (DispatchOnePendingMessage()) {
            continue;
        }
        // Nothing waits: sleep until the program ends or a message comes. Input that
        // is already queued counts, so no message can be slept over.
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_FAILED) {
            // Cannot happen with a process handle of our own; never spin.
            WaitForSingleObject(process, INFINITE);
        }
    }
}

} // namespace

int StartProgram(CString programPath, CString arguments) {
    STARTUPINFOA startup = {};
    GetStartupInfoA(&startup);
    ScopedKernelHandle process;
    return CreateProgramProcess(programPath, arguments, startup, CREATE_NEW_CONSOLE, process);
}

int StartProgramAndWait(CString programPath, CString arguments) {
    ScopedKernelHandle process;
    if (!StartWaitedProgram(programPath, arguments, process)) {
        return 0;
    }
    WaitForSingleObject(process.Get(), INFINITE);
    return 1;
}

int StartProgramAndPump(CString programPath, CString arguments) {
    ScopedKernelHandle process;
    if (!StartWaitedProgram(programPath, arguments, process)) {
        return 0;
    }
    PumpUntilEnded(process.Get());
    return 1;
}

int StartProgramAndPumpSharing(CString programPath, CString arguments, HANDLE shared,
                               DWORD* exitCode) {
    const bool share = shared && shared != INVALID_HANDLE_VALUE;
    // Inheritable only for this one start, so that no other program started by this
    // process gets it.
    if (share && !SetHandleInformation(shared, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return 0;
    }
    ScopedKernelHandle process;
    const int started = StartWaitedProgram(programPath, arguments, process, share);
    const DWORD error = GetLastError();
    if (share) {
        SetHandleInformation(shared, HANDLE_FLAG_INHERIT, 0);
    }
    if (!started) {
        SetLastError(error);
        return 0;
    }
    PumpUntilEnded(process.Get());
    if (!GetExitCodeProcess(process.Get(), exitCode)) {
        return 0;
    }
    return 1;
}
