// What a custom action reads from and tells the Windows Installer session that runs it:
// a property's text, and a line of the installer's log.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <msiquery.h>

// Sets value to the text of the session's property name, sized from what the installer
// reports, and gives 1; an unset property is the empty text. 0 when the installer
// refuses (an invalid handle; the installer's error in the last error). In a deferred
// action only CustomActionData, ProductCode and UserSID can be read.
//     GetSessionProperty(session, "CustomActionData", data)
int GetSessionProperty(MSIHANDLE session, const char* name, CString& value);

// Writes text into the Windows Installer log (/l*v: one "Info" line) as an information
// message: taken as it is, brackets included (it is never formatted as a template).
// 1 when the installer took it; 0 otherwise, the log is not one of the action's results.
int LogToInstaller(MSIHANDLE session, const CString& text);
