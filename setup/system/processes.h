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
