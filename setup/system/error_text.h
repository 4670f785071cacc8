// The system's own text for a Windows error code, for logs.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

// FormatMessageA's text of error in the user's language, without the line end it
// ends with; empty when the system has no text for it.
//     GetErrorText(ERROR_FILE_NOT_FOUND) -> "The system cannot find the file specified."
CString GetErrorText(DWORD error);
