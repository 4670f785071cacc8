// The custom actions by which a Windows Installer package runs tamrock: a DLL (type 1)
// action, because only such an action can tell the installer that a restart is needed
// (an exe action that ends with anything but 0 fails the package). Built as
// tamrock_actions.dll for i686 and x86_64; a package stores one in its Binary table.
//
// Exported under these undecorated names (the DllEntry column):
//
//   TamrockInstall    deferred, no impersonation, after InstallFiles, condition e.g.
//                     NOT Installed AND NOT REMOVE~="ALL"
//   TamrockUninstall  deferred, no impersonation, before RemoveFiles, condition
//                     REMOVE~="ALL"
//     Each reads its CustomActionData (set by a type-51 action whose Property is the
//     deferred action's name): tamrock's whole command line, the program's full path
//     first (quoted when it holds blanks) and then the four fields, e.g.
//       "C:\Program Files\S\setup\tamrock.exe" C:\Program Files\S\setup\ | |
//       C:\Program Files\S\setup\SETUP.INI | /SILENT /SUPPRESSMSGBOXES /EXITCODES ...
//     (/UNINSTALL in the uninstall's). The options must turn exit codes on
//     (/EXITCODES): without them tamrock always answers 0. The action starts that
//     program, waits for it and writes each step and tamrock's exit code into the
//     Windows Installer log. 0 gives ERROR_SUCCESS; 3010 gives ERROR_SUCCESS and leaves
//     the product's restart mark (custom_action/restart_mark.h); any other code, no
//     CustomActionData, or a program that cannot be started gives
//     ERROR_INSTALL_FAILURE, which makes the installer roll the package back. So does a
//     3010 whose mark cannot be left: the restart it needs could not be asked for.
//     The two differ only in the name they log under.
//
//   TamrockRestartAtEnd  immediate, after InstallFinalize, no condition (it serves
//     installs and removals alike): takes the product's restart mark away, if there
//     is one, and sets MSIRUNMODE_REBOOTATEND, so that the installation ends with
//     3010 (ERROR_SUCCESS_REBOOT_REQUIRED) under /norestart, or asks for the restart.
//     Always ERROR_SUCCESS: the installation is done by then; a failure is logged.
#pragma once

#include <windows.h>

#include <msiquery.h>

extern "C" {
UINT __stdcall TamrockInstall(MSIHANDLE session);
UINT __stdcall TamrockUninstall(MSIHANDLE session);
UINT __stdcall TamrockRestartAtEnd(MSIHANDLE session);
}
