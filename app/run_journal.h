// The journal that a /ROLLBACK run keeps on the disk while it makes its changes, so that
// a run that does not end (killed, crashed, power lost) is taken back by the next one.
// Each change is written, and flushed, before it is made; the file goes when the run
// ends. One file per set, in a per-machine folder that survives a restart:
//     <common application data>\Tamrock\rollback32.jnl   (tamrock.exe)
//     <common application data>\Tamrock\rollback64.jnl   (tamrock64.exe)
// (the Windows directory takes the place of the common application data folder where
// the system has none). Beside it, its keep file (rollback32.kept, rollback64.kept): the
// former bytes of the files that the listed files' phase may overwrite, one after the
// other, written and flushed before the phase's journal lines.
//
// The file is text, one record a line, ended by CR LF, its fields separated by tabs and
// each written with the log's escapes (run_log.h: bytes below 0x20, 0x7F, "%" and ";"
// as "%" and two hexadecimal digits). Every line after the first names its step by
// number (1, 2, ...):
//     tamrock-journal <TAB> 2 <TAB> <process id>          the first line
//     step <TAB> <n> <TAB> <kind> <TAB> <subject>         a decision about to be applied
//     change <TAB> <n> <TAB> <record>                     a change it may make
//     done <TAB> <n>                                      the step's changes were made...
//     undo <TAB> <n> <TAB> <record>                       ...as these records say
// A phase of many steps (the listed files) writes the step and change lines of all its
// steps at once, flushed once, before the first of them is applied; another step writes
// its own just before it is applied. A step without "done" was not applied, or was under
// way when the run ended: its "change" records tell what it may have changed and the
// state before. A record is an undo record (run_step.h) in fields:
//     <kind> path temporary version counted count copy inf data-source-driver
//     user-scope attributes driver <n> (<operation path> <operation new file>) x n
//     <m> (<copy>) x m <k> (<position>) x k kept kept-at created accessed written
// with kind one of file-installed, file-replaced, replacement-scheduled,
// waiting-withdrawn, shared-count-raised, manager-registered, driver-registered,
// data-source-configured (the others are not journaled), counted and user-scope 0 or 1,
// count, attributes, positions, kept-at and the times (FILETIMEs as 64-bit numbers) in
// decimal, kept 0 or 1, driver the keyword list's bytes.
#pragma once

#include "app/run_step.h"
#include "base/scoped_handle.h"
#include "framework/cstring.h"

#include <vector>

// The journal of this program's set; RunJournalFolder() holds it.
CString RunJournalFolder();
CString RunJournalPath();
// The journal of either set, from either program (x64: rollback64.jnl).
CString RunJournalPathOfSet(bool x64);
// The keep file of the journal at journal: its name with ".kept" for ".jnl".
CString RunJournalKeepPath(const CString& journal);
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

// The changes that one step may make, journaled before its phase begins.
struct JournalPlan {
    const char* kind;
    CString subject;
    std::vector<UndoRecord> changes;
};

class RunJournal {
  public:
    // Creates the journal at path (its folder too), replacing what is there, with its
    // first line flushed. False, the reason in the last error, when it cannot.
    bool Create(const CString& path);
    bool IsOpen() const { return m_file.IsValid(); }
    const CString& Path() const { return m_path; }
    // Keeps record.path's bytes and times at the end of the keep file (created at the
    // first), flushed with the next WritePlan: sets kept, copy, keptAt, count and the
    // times. False, the record as it was and the reason in the last error, when the file
    // cannot be read whole or the keep file written.
    bool Keep(UndoRecord& record);
    // The steps of a phase and the changes each may make, written and flushed once, after
    // the keep file is flushed.
    // Answers their numbers in order, which Resume takes; none when they could not be
    // written (the run then goes on: the in-memory take-back of a failed run remains).
    std::vector<int> WritePlan(const std::vector<JournalPlan>& steps);
    // A planned step (number) is about to be applied.
    void Resume(int step) { m_step = step; }
    // A decision not planned is about to be applied; its line is flushed with its first
    // change.
    void BeginStep(const char* kind, const CString& subject);
    // Changes of the step under way about to be made, flushed (once) before this returns.
    bool WriteChanges(const std::vector<UndoRecord>& changes);
    // The step's changes were made, as undo says (written, not flushed: a step that loses
    // this line is taken back from its change records).
    void WriteDone(const std::vector<UndoRecord>& undo);
    // Closes the file and its keep file and deletes them; 1 when both are gone.
    int Remove();

  private:
    bool WriteLine(const std::string& line, bool flush);

    ScopedFileHandle m_file;
    CString m_path;
    ScopedFileHandle m_keep;
    ULONGLONG m_keptSize = 0;
    bool m_keepDirty = false; // written since the last flush
    std::vector<char> m_buffer;
    int m_steps = 0;           // numbers given so far
    int m_step = 0;            // the step under way
    bool m_recorded = false;   // it has a line in the file
    std::string m_pendingStep; // an unplanned step's line, written with its first record
};

// Reads the journal at path into steps. False when it cannot be read (the last error) or
// is no journal (ERROR_INVALID_DATA); a last line cut short by the end of a run is left
// out.
bool ReadRunJournal(const CString& path, std::vector<JournalStep>& steps);
// The bytes that record (kept) names in its keep file. False when they cannot be read
// whole (the last error; ERROR_HANDLE_EOF for a keep file cut short).
bool ReadKeptBytes(const UndoRecord& record, std::string& bytes);
