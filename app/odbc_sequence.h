// The ODBC configuration run that tamrock makes once with its command fields.
#pragma once

#include "app/command_fields.h"

#include <windows.h>

// Administrative install: copies the listed files to line.fields.adminDir. Otherwise shows
// the wait window, installs the listed files into the system directory by version,
// installs the Driver Manager and registers each listed driver; failures in boxes.
// options.sharedCounts raises the shared-file count of each file it leaves in place;
// options.uninstall takes off instead, in reverse order, the drivers the ODBC installer
// lists, one use of the Driver Manager and one user of each file by its count
// (shared_files.h); an administrative run logs that it ignores options.uninstall and does
// nothing.
// The log (options.logPath; a dry run without one writes tamrock.log in the temporary
// directory) gets every step, from the start line to the end line (run_end.h); it is
// made after the lists and the INI are read, and not at all where it would replace a
// file of the run, a file that is not a log, or a device (log_target.h). options.suppressBoxes
// puts the boxes' texts into the log instead; options.whatIf changes nothing and only
// logs what a real run would do (the ODBC calls counted as successful). Answers the exit
// code (ExitCodeFor). options are line.options, and the fields line.fields.
// With options.x64 tamrock.exe then has the 64-bit set done (x64_set.h); as that set's
// child (line.role) the run writes into its parent's log and answers the set's exit code.
DWORD RunOdbcConfiguration(const CommandLine& line);
