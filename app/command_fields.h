// The part of tamrock that reads its command line, once: four "|"-separated fields, the
// options of the fourth (deployment_options.h), and for the 64-bit set's child the
// fields after them (x64_set.h).
#pragma once

#include "app/deployment_options.h"
#include "framework/cstring.h"

#include <windows.h>

struct CommandFields {
    CString sourceDir; // field 1: directory of the ODBC files to install
    CString adminDir;  // field 2: destination of an administrative install
    CString iniPath;   // field 3: the installer's INI file (key InstallType)
    // Field 4, the options, is read into DeploymentOptions, which keeps its text.
};

// How this process takes part in a run of both sets (x64_set.h).
struct SetRole {
    bool child = false;                // started by tamrock.exe for the 64-bit set
    CString listDir;                   // the child's: the directory of the 64-bit lists
    HANDLE log = INVALID_HANDLE_VALUE; // the child's: the parent's log, or none
    bool takeBackOnly = false;         // the child's: only a journal left is taken back
};

// Field 5 of the 64-bit set child's command line: what makes a run that child.
inline constexpr char kX64ChildMark[] = "64-bit set";
// Field 8 of a child that only takes back a journal that the 64-bit program left (its
// parent's set failed with /ROLLBACK, so its own work is not done).
inline constexpr char kX64TakeBackMark[] = "take-back";

// Everything the command line says, read from it once.
struct CommandLine {
    CommandFields fields;
    DeploymentOptions options; // field 4, read once: options.text is the field as given
    SetRole role;
};

// The first four "|"-separated fields of a command line tail, each trimmed (a missing
// field is empty), the options of the fourth, and the role that the fields after it
// give (ReadSetRole); further fields are ignored.
//   " C:\SRC | D:\ADM |C:\SETUP.INI| /silent |x" -> "C:\SRC", "D:\ADM", "C:\SETUP.INI",
//   options.text "/silent" (options.silent), no role
CommandLine ReadCommandLine(const CString& tail);

// The role that the fields after the fourth give. Only the 64-bit build takes the
// child's role; tamrock.exe ignores those fields as it always has.
SetRole ReadSetRole(const CString& tail);
