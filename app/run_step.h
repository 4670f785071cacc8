// One step of the configuration run: what a step decided to do with one subject
// (Decision), what carrying it out came to (StepResult), with what would undo it
// (UndoRecord), and the executor that carries each decision out, logs it and keeps the
// run's journal of what was changed.
#pragma once

#include "app/deployment_options.h"
#include "app/run_end.h"
#include "app/run_log.h"
#include "framework/cstring.h"
#include "setup/install/pending_operations.h"

#include <windows.h>

#include <functional>
#include <vector>

// What would take one change of an applied decision back, as far as the run knows it.
// Only changes are recorded: a file left alone, a refused entry or a failure that
// changed nothing has none. Where the step cannot keep what a rollback would need (the
// bytes of a replaced or deleted file), the record says what was lost, not how to get
// it back.
struct UndoRecord {
    enum Kind {
        kFileInstalled,        // path was put where no file was: delete it
        kFileReplaced,         // path was copied over a file of version (its bytes are gone)
        kReplacementScheduled, // path is replaced by temporary at the next start: withdraw it
        kWaitingWithdrawn,     // operations on path that waited were taken off (their copies too)
        kSharedCountRaised,    // path's count was raised from count (counted false: none)
        kDriverManagerRegistered, // the Driver Manager's usage was raised: remove one use
        kDriverRegistered,        // the driver path (its description) was registered with driver
        kDriverRemoved,        // the driver path was removed (what it was registered with is gone)
        kDriverManagerRemoved, // one use of the Driver Manager was removed
        kSharedCountLowered,   // path's count was lowered to count (counted false: removed)
        kFileDeleted,          // path was deleted (its bytes are gone)
        kDeletionScheduled,    // path is deleted at the next start: withdraw it
        kDataSourceConfigured, // the data source path (its name) was added: remove it
    };
    Kind kind = kFileInstalled;
    CString path;      // the file, or a driver's description
    CString temporary; // kReplacementScheduled: the copy that waits; empty when not known
    CString version;   // kFileReplaced: the version text of the file replaced
    bool counted = false;
    DWORD count = 0;
    std::vector<PendingFileOperation> operations; // kWaitingWithdrawn, in their order
    std::vector<char> driver; // kDriverRegistered: the keyword list, or the description
    CString inf;              // kDriverRegistered: the INF file of the INF form
    CString dataSourceDriver; // kDataSourceConfigured: the driver's description
    bool userScope = false;   // kDataSourceConfigured: a user data source, else a system one
    // /ROLLBACK: kFileReplaced, the former file kept aside under this name, or the keep
    // file that holds it (kept; empty: not kept); kWaitingWithdrawn, each operation's new
    // file kept aside (empty: none).
    CString copy;
    std::vector<CString> copies;
    // kWaitingWithdrawn: each operation's place among all that waited when it was taken
    // off (0 the first), where it goes back; empty: not known (it goes back at the end).
    std::vector<DWORD> positions;
    // kReplacementScheduled and kFileReplaced: the file's attributes before the install,
    // which resets them even where it only schedules or leaves the file (INVALID_FILE_
    // ATTRIBUTES: not known).
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    // kFileReplaced with kept: the former file's bytes are in the journal's keep file
    // (copy names it, run_journal.h) from keptAt, count of them, with its times.
    bool kept = false;
    ULONGLONG keptAt = 0;
    FILETIME created = {};
    FILETIME accessed = {};
    FILETIME written = {};
    // kDriverRegistered: counted, the driver's usage count before it (count) was read.
    // A journal's kFileReplaced under way: count, the size of the file copied aside.
};

// What carrying out (or forecasting) a decision came to: the log line's outcome and its
// last items, what it makes of the run's outcome, and for an applied decision what would
// undo each change it made (a forecast changes nothing and has none).
struct StepResult {
    const char* outcome = "";
    LogDetail detail;
    RunOutcome effect;
    std::vector<UndoRecord> undo;
};

// What a step decided to do with one subject, before anything is done. The executor
// carries out the operation, or in a dry run forecasts it; kNone is its own result.
struct Decision {
    enum Operation {
        kNone,                 // nothing to do: settled says what it comes to
        kCopyFile,             // an administrative copy, whatever the versions
        kInstallByVersion,     // into the system directory, unless the installed one is newer
        kInstallDriverManager, // the ODBC installer's call
        kInstallDriver,        // the ODBC installer's call, keyword or INF form
        kRemoveDriver,         // its setup library's removal (configure), then the installer's
        kRemoveDriverManager,  // the ODBC installer's call
        kRemoveFile,           // one user of a file of the system directory, by its count
        kConfigureDataSource,  // the ODBC installer's add request of the data source's scope
        kRemoveDataSource,     // the ODBC installer's remove request of its scope
    };
    Operation operation = kNone;
    const char* kind = ""; // the log line's
    CString subject;
    CString source;           // a file's
    CString destination;      // a file's
    CString inf;              // a driver's INF file; empty for the keyword form
    std::vector<char> driver; // the keyword list, or the description with its zero byte
    LogDetail detail;         // the line's first items, known before anything is done
    CString failureBox;       // the text of the box that a failure shows; empty: none
    bool configure = false;   // a driver's removal: its setup library is asked first
    StepResult settled;       // kNone
};

// What a run with /ROLLBACK watches in the executor: each decision before it is applied
// (not in a dry run), each change that an apply records just before it makes it, and
// each decision's result once it is carried (or forecast).
class StepWatcher {
  public:
    virtual ~StepWatcher() = default;
    // The decisions of a phase, with the changes each may make, before the first of them
    // is applied (each is then told to BeforeApply as well).
    // The watcher may complete the records (where it keeps a former file's bytes).
    virtual void Plan(const std::vector<const Decision*>& decisions,
                      std::vector<std::vector<UndoRecord>>& changes) = 0;
    virtual void BeforeApply(const Decision& decision) = 0;
    // changes, in the order they will be made, all recorded before this returns.
    virtual void Note(const std::vector<UndoRecord>& changes) = 0;
    virtual void AfterCarry(const Decision& decision, const StepResult& result) = 0;
};

// Carries the run's decisions out one at a time: applies each (or in a dry run forecasts
// it), names it as the step under way while it runs (run_end.h), writes its line, adds
// it to the run's outcome, shows its failure's box (or logs it with suppressed boxes)
// and keeps what would undo an applied one in the journal, in the order done.
class StepExecutor {
  public:
    StepExecutor(RunLog& log, RunEnd& end, const DeploymentOptions& options, RunOutcome& outcome)
        : m_log(log), m_end(end), m_options(options), m_outcome(outcome) {}

    // apply changes the system; forecast, for a dry run, changes nothing. A kNone
    // decision calls neither and comes to its settled result.
    StepResult Carry(const Decision& decision, const std::function<StepResult()>& apply,
                     const std::function<StepResult()>& forecast);
    // What the applied decisions changed, each as it would be undone, oldest first.
    const std::vector<UndoRecord>& Journal() const { return m_journal; }

    // /ROLLBACK: after the first failed decision the run stops: every later Carry does
    // nothing, writes no line and comes to an empty result.
    void StopAtFirstFailure() { m_stopAtFailure = true; }
    bool Stopped() const { return m_stopped; }
    // Has watcher told of every decision from now on (null: none).
    void Watch(StepWatcher* watcher) { m_watcher = watcher; }
    // The changes that each decision of a phase may make, recorded before the first of
    // them is applied (to the watcher, if any; a dry run records nothing).
    void Plan(const std::vector<const Decision*>& decisions,
              std::vector<std::vector<UndoRecord>>& changes) {
        if (m_watcher && !m_options.whatIf) {
            m_watcher->Plan(decisions, changes);
        }
    }
    // An apply's records of the changes it is about to make, in their order (to the
    // watcher, if any).
    void Note(const std::vector<UndoRecord>& changes) {
        if (m_watcher) {
            m_watcher->Note(changes);
        }
    }
    // Whether changes are kept aside for a take-back: a watcher is told of them.
    bool Watched() const { return m_watcher != nullptr; }

  private:
    void ShowFailure(const CString& text);

    RunLog& m_log;
    RunEnd& m_end;
    const DeploymentOptions& m_options;
    RunOutcome& m_outcome;
    std::vector<UndoRecord> m_journal;
    bool m_stopAtFailure = false;
    bool m_stopped = false;
    StepWatcher* m_watcher = nullptr;
};
