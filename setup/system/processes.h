// Starting another program: without waiting, waiting, or waiting while the caller's
// windows are served. The program path is the module to run (never searched for along
// the search path); the program's command line is a blank followed by the arguments,
// so StartProgram("C:\Tools\x.exe", "-q") gives the program the command line " -q".
// A program that cannot be started gives 0 with CreateProcessA's last error kept.
#pragma once

#include "framework/cstring.h"

// Starts the program with the caller's own start-up information in a new console and
// returns at once: 1 if the process was created, else 0.
int StartProgram(CString programPath, CString arguments);
// Starts the program and waits until it has ended: 1 if it was created, else 0. The
// calling thread's windows are not served meanwhile.
int StartProgramAndWait(CString programPath, CString arguments);
// As StartProgramAndWait, but the calling thread's messages are dispatched while it
// waits. It sleeps until the program ends or a message arrives, so waiting costs no
// processor time.
int StartProgramAndPump(CString programPath, CString arguments);
// As StartProgramAndPump, for a program that takes part in the caller's work: it inherits
// shared (unless that is null or INVALID_HANDLE_VALUE) under the same value, which the
// caller tells it in the arguments, and its exit code goes to *exitCode. The caller
// leaves the handle alone until the program has ended: a log that both write to in turn.
// 1 once the program has ended; 0 when it could not be started (or, which cannot happen
// with a process of our own, its exit code not read), the reason in the last error.
//     StartProgramAndPumpSharing("C:\S\child.exe", "1234", log, &code)  child writes to 1234
int StartProgramAndPumpSharing(CString programPath, CString arguments, HANDLE shared,
                               DWORD* exitCode);
