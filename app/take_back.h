// The take-back of one change that a /ROLLBACK run made (rollback.h tells what each kind
// comes back to), shared by the run's take-back (rollback.cpp), the kinds on files
// (take_back_files.cpp) and the others (take_back.cpp). Internal to tamrock.
#pragma once

#include "app/run_log.h"
#include "app/run_step.h"
#include "framework/cstring.h"

#include <windows.h>

// What taking back one change came to; none: nothing was there to take back (no line).
struct TakenBack {
    bool none = false;
    const char* outcome = "";
    LogDetail detail;
    bool failed = false;
};

// A TakenBack of nothing to take back (no line).
TakenBack Nothing();
// A TakenBack that came to outcome ("deleted", "restored", ...), not failed.
TakenBack Outcome(const char* outcome);
// A failed TakenBack whose line names error (a reason, or the Windows error's text).
TakenBack Failure(const CString& error);
TakenBack Failure(DWORD error);

// Takes back record's change, whatever its kind. made: the change is known to be made;
// false: its step was only begun, and what it did not get to is left alone. An
// uninstall's changes are not acted on (Nothing).
TakenBack TakeBackOne(const UndoRecord& record, bool made);

// The name of record kind's change on its line ("installed", "replaced", ...).
const char* ChangeName(UndoRecord::Kind kind);
// The subject of record's line: its path, or the driver manager's name.
CString SubjectOf(const UndoRecord& record);

// The take-back of each kind of change on files (take_back_files.cpp).
// A file installed where none was: deleted, at the next start when it is held.
TakenBack DeleteInstalled(const CString& path);
// The copy kept aside goes back in the file's place: renamed, so that its bytes,
// attributes and times are the former file's; a held file gets it at the next start.
// Its kept bytes are restored instead where the keep file holds them. A step not known
// to be made may not have got so far: a copy cut short is deleted, and a file that still
// holds its former bytes only gets its attributes back.
TakenBack RestoreReplaced(const UndoRecord& record, bool made);
// Takes off what waits on the file that this run (or the step begun) added: every
// operation but those that waited before it (record.operations), with the copies they
// would have moved into place; those that waited before stay where they stand. The
// install reset the file's attributes even where it only scheduled: they go back too.
TakenBack WithdrawScheduled(const UndoRecord& record, bool made);
// Puts back what an earlier run left waiting and the install took off, where it stood,
// with the files it brings; what waits again already stays as it is.
TakenBack RestoreWithdrawn(const UndoRecord& record);

// A free name beside path for its copy: "<path>.<process id>~", or one of
// MakeUniqueName's when that is taken. Derived from the file's own name, so that a
// thousand copies made in one second need no search for a free number.
CString FreeNameBeside(const CString& path);
// Deletes a copy kept aside (a read-only one too); a copy already gone (or none) is fine.
void DiscardCopy(const CString& copy);
// The size of a file, for telling a whole copy from one cut short; 0 for none.
DWORD SizeOf(const CString& path);

// The driver's usage count as the ODBC installer keeps it (in this program's view), 0
// where it has none; false when the driver has no key.
bool ReadDriverUsage(const CString& description, DWORD* count);
