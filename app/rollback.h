// /ROLLBACK: a normal install that fails takes back, last first and before its end line,
// every change it made; and a run that finds the journal of a run that did not end
// (run_journal.h) takes that run's changes back before its own work.
//
// What each change comes back to (one "rollback" line each, subject the file, driver,
// data source or "ODBC Driver Manager"):
//   a file installed where none was        deleted (at the next start when it is held)
//   a file replaced                        its former bytes, kept before the files'
//                                          phase, written back with its attributes
//                                          and times (at the next start when held)
//   a replacement scheduled                its waiting entries taken off, its copy deleted
//   entries of an earlier run withdrawn    put back where they stood among what waits,
//                                          with the files they bring, kept aside
//   a shared count raised                  lowered by one, the value removed where
//                                          there was none, only where it stands higher
//                                          than it was before
//   the Driver Manager registered          SQLRemoveDriverManager once
//   a driver registered                    SQLRemoveDriver(description, FALSE) once
//   a data source configured               removed by the remove request of its scope
// A change that a run only planned or began (a journal step without its end) is taken
// back only as far as it can be seen: a file that no longer holds its kept bytes gets
// them back, one not there before is deleted, a replacement is taken off where one was
// added, a count is lowered where it stands higher than recorded, a driver removed where
// its usage count does; a Driver Manager registration or a data source begun is left,
// since whether it happened cannot be told.
#pragma once

#include "app/deployment_options.h"
#include "app/run_journal.h"
#include "app/run_log.h"
#include "app/run_step.h"
#include "framework/cstring.h"
#include "setup/install/pending_operations.h"
#include "setup/system/named_lock.h"

#include <memory>
#include <utility>
#include <vector>

// What a /ROLLBACK run keeps aside for one versioned install, planned before the files'
// phase begins: the former file (its bytes kept in the journal's keep file when the
// phase is journaled), the new files of the operations that wait on it (which the
// install deletes when it takes them off) and their copies' names, and every change the
// install may make with the state before it, in the order it would make them.
struct KeptAside {
    DWORD attributes = INVALID_FILE_ATTRIBUTES; // the destination's
    std::vector<PendingFileOperation> waiting;
    std::vector<DWORD> positions;    // each waiting operation's place among all that wait
    std::vector<UndoRecord> copies;  // one per waiting operation; path empty where none
    std::vector<CString> madeCopies; // after MakeWaitingCopies: each copy made, or empty
    std::vector<UndoRecord> changes; // for the journal
};

// The plan for destination, from the run's view of what waits; nothing is changed.
// sharedCounts: the count is raised after the install.
KeptAside PlanKeepAside(const CString& destination, bool sharedCounts, const WaitingView& view);
// Just before the install: copies the new files of what waits on the destination to the
// names planned.
void MakeWaitingCopies(KeptAside& kept);
// Deletes the waiting files' copies unless the install took their operations off.
void DiscardKeptAside(const KeptAside& kept, bool withdrawn);

// The line of a run whose branch does not act on /ROLLBACK: "option /ROLLBACK ignored"
// with why (an administrative copy, or an uninstall).
void LogRollbackIgnored(RunLog& log, bool administrative);

// The rollback of one run: the lock of its set's journal, a journal left by a run that
// did not end, and this run's own journal and take-back.
class RunRollback : public StepWatcher {
  public:
    RunRollback(RunLog& log, const DeploymentOptions& options, StepExecutor& steps)
        : m_log(log), m_options(options), m_steps(steps) {}

    // Before the run's own work: waits for another run of this set that holds the journal
    // (at most a minute), takes back a journal left by a run that did not end (a dry run
    // forecasts that: lines "planned") and deletes it; then, for a normal install
    // (takesPart) with /ROLLBACK, starts this run's journal and has the executor stop at
    // the first failure. False, logged, when the run must do nothing else and fail:
    // another run holds the journal, or a take-back failed (its journal stays).
    bool Begin(bool takesPart);
    // At the end, before the end line: a run of this kind that failed takes back its
    // changes (a dry run names them, "planned"); one that ended well deletes its copies.
    // Either deletes the journal. The end line's items: rolled-back=yes|partly after a
    // take-back, else none.
    LogDetail Finish(const RunOutcome& outcome);

    // Keeps the former bytes of every file that the phase may overwrite in the keep file,
    // then journals the phase (both flushed).
    void Plan(const std::vector<const Decision*>& decisions,
              std::vector<std::vector<UndoRecord>>& changes) override;
    void BeforeApply(const Decision& decision) override;
    void Note(const std::vector<UndoRecord>& changes) override;
    void AfterCarry(const Decision& decision, const StepResult& result) override;

  private:
    RunLog& m_log;
    const DeploymentOptions& m_options;
    StepExecutor& m_steps;
    std::unique_ptr<NamedLock> m_lock;
    RunJournal m_journal;
    // The planned decisions not yet applied, with their steps' numbers in the journal.
    std::vector<std::pair<const Decision*, int>> m_plannedSteps;
    bool m_active = false;             // this run takes its changes back when it fails
    std::vector<UndoRecord> m_planned; // a dry run: what it would take back
};
