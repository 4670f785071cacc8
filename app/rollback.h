// /ROLLBACK: a normal install that fails takes back, last first and before its end line,
// every change it made; and a run that finds the journal of a run that did not end
// (run_journal.h) takes that run's changes back before its own work.
//
// What each change comes back to (one "rollback" line each, subject the file, driver,
// data source or "ODBC Driver Manager"):
//   a file installed where none was        deleted (at the next start when it is held)
//   a file replaced                        its copy kept aside put back: bytes,
//                                          attributes and times (at the next start
//                                          when the file is held)
//   a replacement scheduled                its waiting entries taken off, its copy deleted
//   entries of an earlier run withdrawn    put back (after what waits now), with the
//                                          files they bring, which were kept aside
//   a shared count raised                  lowered by one, the value removed where
//                                          there was none, only where it stands higher
//                                          than it was before
//   the Driver Manager registered          SQLRemoveDriverManager once
//   a driver registered                    SQLRemoveDriver(description, FALSE) once
//   a data source configured               removed by the remove request of its scope
// A change that a run only began (a journal step without its end) is taken back only as
// far as it can be seen: a file or count by the state recorded before it, a driver only
// where its usage count stands higher than recorded; a Driver Manager registration or a
// data source begun is left, since whether it happened cannot be told.
#pragma once

#include "app/deployment_options.h"
#include "app/run_journal.h"
#include "app/run_log.h"
#include "app/run_step.h"
#include "framework/cstring.h"
#include "setup/install/pending_operations.h"
#include "setup/system/named_lock.h"

#include <memory>
#include <vector>

// What was kept aside before a versioned install: the destination's copy, and the new
// files of the operations that waited on it (which the install deletes when it takes
// them off).
struct KeptAside {
    CString copy; // empty: the destination was not there, or could not be copied
    std::vector<PendingFileOperation> waiting;
    std::vector<CString> waitingCopies;         // one per waiting operation; empty where none
    DWORD attributes = INVALID_FILE_ATTRIBUTES; // the destination's
};

// With /ROLLBACK, just before a versioned install of destination: copies the file and
// what waits on it aside under free names beside them, and tells steps' watcher (the
// journal) of each change the install may make, in the order it would make them, each
// before it is made. sharedCounts: the count is raised after the install.
KeptAside KeepAsideBeforeInstall(const CString& destination, bool sharedCounts,
                                 StepExecutor& steps);
// Deletes the copies of kept that the install did not need: the destination's unless
// replaced, the waiting files' unless withdrawn.
void DiscardKeptAside(const KeptAside& kept, bool replaced, bool withdrawn);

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

    void BeforeApply(const Decision& decision) override;
    void Note(const std::vector<UndoRecord>& changes) override;
    void AfterCarry(const Decision& decision, const StepResult& result) override;

  private:
    RunLog& m_log;
    const DeploymentOptions& m_options;
    StepExecutor& m_steps;
    std::unique_ptr<NamedLock> m_lock;
    RunJournal m_journal;
    bool m_active = false;             // this run takes its changes back when it fails
    std::vector<UndoRecord> m_planned; // a dry run: what it would take back
};
