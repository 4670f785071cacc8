// The part of tamrock that reads its command line: four "|"-separated fields.
#pragma once

#include "framework/cstring.h"

struct CommandFields {
    CString sourceDir; // field 1: directory of the ODBC files to install
    CString adminDir;  // field 2: destination of an administrative install
    CString iniPath;   // field 3: the installer's INI file (key InstallType)
    CString options;   // field 4: the options (deployment_options.h), read from here once
};

// The first four "|"-separated fields of a command line tail, each trimmed; a missing
// field is empty and further fields are ignored.
//   " C:\SRC | D:\ADM |C:\SETUP.INI| /silent |x" -> "C:\SRC", "D:\ADM", "C:\SETUP.INI", "/silent"
CommandFields ReadCommandFields(const CString& tail);
