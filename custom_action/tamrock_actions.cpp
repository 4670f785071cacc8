/*
 * Runs the command line that a package hands over and turns the program's exit code into an
 * installer result. Both deferred entry points go through one routine, which cuts the program off
 * the command line, starts it, waits and logs. A needed restart travels through the registry under
 * the product code, and the immediate entry point, which has to run after them, turns it into the
 * installer's reboot mode.
 */
#include "custom_action/tamrock_actions.h"

#include "base/command_line_tail.h"
#include "custom_action/installer_session.h"
#include "custom_action/restart_mark.h"
#include "framework/cstring.h"
#include "setup/system/error_text.h"
#include "setup/system/processes.h"

#include <windows.h>

namespace {

// tamrock's own exit code for "done, a file waits for the next start of Windows".
constexpr DWORD kTamrockRestart = 3010;

void Log(MSIHANDLE session, const char* action, const CString& text) {
    LogToInstaller(session, CString(action) + ": " + text);
}

// The number stands alone when GetErrorText has no text for it: "error 5", else "error 5 (text)".
CString ErrorDetail(DWORD error) {
    CString detail;
    detail.Format("error %lu", static_cast<unsigned long>(error));
    const CString text = GetErrorText(error);
    return text.IsEmpty() ? detail : detail + " (" + text + ")";
}

UINT RunTamrock(MSIHANDLE session, const char* action) {
    CString commandLine;
    if (!GetSessionProperty(session, "CustomActionData", commandLine)) {
        Log(session, action, "CustomActionData could not be read: " + ErrorDetail(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    // tail points into commandLine's own buffer, so commandLine must stay unchanged until the
    // program is started; the distance from its start is the length of the program part.
    const char* tail = CommandLineTail(commandLine);
    CString program(commandLine, static_cast<int>(tail - static_cast<const char*>(commandLine)));
    program.TrimLeft();
    program.TrimRight();
    // The length test keeps a lone quote from counting as both opening and closing one; a bare
    // pair of quotes becomes empty and is refused below.
    if (program.GetLength() >= 2 && program[0] == '"' && program[program.GetLength() - 1] == '"') {
        program = program.Mid(1, program.GetLength() - 2);
    }
    if (program.IsEmpty()) {
        Log(session, action, "CustomActionData holds no command line of tamrock");
        return ERROR_INSTALL_FAILURE;
    }
    Log(session, action, "starting " + commandLine);
    DWORD exitCode = 0;
    if (!StartProgramAndPumpSharing(program, tail, nullptr, &exitCode)) {
        Log(session, action, program + " could not be started: " + ErrorDetail(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    CString ended;
    ended.Format("tamrock ended with exit code %lu", static_cast<unsigned long>(exitCode));
    Log(session, action, ended);
    if (exitCode == 0) {
        return ERROR_SUCCESS;
    }
    if (exitCode != kTamrockRestart) {
        Log(session, action, "tamrock failed: the installation is rolled back");
        return ERROR_INSTALL_FAILURE;
    }
    CString productCode;
    // An unset property reads as success with empty text, so emptiness is tested apart: a mark
    // without a product code would belong to no product.
    if (!GetSessionProperty(session, "ProductCode", productCode) || productCode.IsEmpty() ||
        !SetRestartMark(productCode)) {
        Log(session, action,
            "a restart is needed, but its mark could not be left: " + ErrorDetail(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    Log(session, action, "a restart is needed: mark left for " + productCode);
    return ERROR_SUCCESS;
}

} // namespace

UINT __stdcall TamrockInstall(MSIHANDLE session) {
    return RunTamrock(session, "TamrockInstall");
}

UINT __stdcall TamrockUninstall(MSIHANDLE session) {
    return RunTamrock(session, "TamrockUninstall");
}

UINT __stdcall TamrockRestartAtEnd(MSIHANDLE session) {
    const char action[] = "TamrockRestartAtEnd";
    CString productCode;
    if (!GetSessionProperty(session, "ProductCode", productCode)) {
        Log(session, action, "ProductCode could not be read: " + ErrorDetail(GetLastError()));
        return ERROR_SUCCESS;
    }
    // The mark is taken before the mode is set, so it is used up even if MsiSetMode then fails.
    if (!TakeRestartMark(productCode)) {
        // Saved at once, since building the log text could replace the last error.
        const DWORD error = GetLastError();
        Log(session, action,
            error == ERROR_FILE_NOT_FOUND
                ? CString("no restart is needed")
                : "the restart mark could not be taken: " + ErrorDetail(error));
        return ERROR_SUCCESS;
    }
    // MsiSetMode returns its error directly, so the log shows set and not the last error.
    const UINT set = MsiSetMode(session, MSIRUNMODE_REBOOTATEND, TRUE);
    Log(session, action,
        set == ERROR_SUCCESS ? CString("a restart is needed: the installer asks for it at the end")
                             : "the restart could not be asked for: " + ErrorDetail(set));
    return ERROR_SUCCESS;
}
