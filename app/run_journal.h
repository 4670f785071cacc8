// The journal that a /ROLLBACK run keeps on the disk while it makes its changes, so that
// a run that does not end (killed, crashed, power lost) is taken back by the next one.
// Each change is written, and flushed, before it is made; the file goes when the run
// ends. One file per set, in a per-machine folder that survives a restart:
//     <common application data>\Tamrock\rollback32.jnl   (tamrock.exe)
//     <common application data>\Tamrock\rollback64.jnl   (tamrock64.exe)
// (the Windows directory takes the place of the common application data folder where
// the system has none).
//
// The file is text, one record a line, ended by CR LF, its fields separated by tabs and
// each written with the log's escapes (run_log.h: bytes below 0x20, 0x7F, "%" and ";"
// as "%" and two hexadecimal digits):
//     tamrock-journal <TAB> 1 <TAB> <process id>      the first line
//     step <TAB> <kind> <TAB> <subject>               a decision about to be applied
//     change <TAB> <record>                           a change about to be made
//     done                                            the step's changes were made...
//     undo <TAB> <record>                             ...as these records say
// A step without "done" was under way when the run ended: its "change" records tell
// what it may have changed and the state before. A record is an undo record
// (run_step.h) in fields:
//     <kind> path temporary version counted count copy inf data-source-driver
//     user-scope attributes driver <n> (<operation path> <operation new file>) x n <m> (<copy>) x m
// with kind one of file-installed, file-replaced, replacement-scheduled,
// waiting-withdrawn, shared-count-raised, manager-registered, driver-registered,
// data-source-configured (the others are not journaled), counted and user-scope 0 or 1,
// count and attributes in decimal, driver the keyword list's bytes.
#pragma once

#include "app/run_step.h"
#include "base/scoped_handle.h"
#include "framework/cstring.h"

#include <vector>

// The journal of this program's set; RunJournalFolder() holds it.
CString RunJournalFolder();
CString RunJournalPath();
// The name of the lock that a run holds while it may read or write its set's journal
// (setup/system/named_lock.h): one per set, the 64-bit set's child runs inside its
// parent's run.
const char* RunJournalLockName();

// One step of a journal read back.
struct JournalStep {
    CString kind;
    CString subject;
    std::vector<UndoRecord> changes; // what it may have changed, in order
    bool done = false;               // the changes were made as undo says
    std::vector<UndoRecord> undo;
};

class RunJournal {
  public:
    // Creates the journal at path (its folder too), replacing what is there, with its
    // first line flushed. False, the reason in the last error, when it cannot.
    bool Create(const CString& path);
    bool IsOpen() const { return m_file.IsValid(); }
    const CString& Path() const { return m_path; }
    // A decision about to be applied; flushed with its first change.
    void BeginStep(const char* kind, const CString& subject);
    // Changes about to be made, flushed (once) before this returns. False when they could
    // not be written (the run then goes on: the in-memory take-back of a failed run
    // remains).
    bool WriteChanges(const std::vector<UndoRecord>& changes);
    // The step's changes were made, as undo says (not flushed: a step that loses this
    // line is taken back from its change records).
    void WriteDone(const std::vector<UndoRecord>& undo);
    // Closes the file and deletes it; 1 when it is gone.
    int Remove();

  private:
    bool WriteLine(const std::string& line, bool flush);

    ScopedFileHandle m_file;
    CString m_path;
    std::string m_pendingStep; // the step line, written with the step's first record
};

// Reads the journal at path into steps. False when it cannot be read (the last error) or
// is no journal (ERROR_INVALID_DATA); a last line cut short by the end of a run is left
// out.
bool ReadRunJournal(const CString& path, std::vector<JournalStep>& steps);
