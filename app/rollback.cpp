// The take-back of a /ROLLBACK run that failed, and of the journal of a run that did not
// end: the copies kept aside before an install, the journal kept while the run makes its
// changes, and the order of the take-back (each change is taken back by take_back.h).
#include "app/rollback.h"

#include "app/configuration_run.h"
#include "app/take_back.h"
#include "setup/install/pending_operations.h"
#include "setup/paths/directories.h"
#include "setup/system/shared_counts_uninstall.h"

#include <string>
#include <vector>

namespace {

// The record of path's copy aside under a free name (none when there is no free name),
// noted before the copy is made: a copy cut short by the end of the run shows by its
// size, and is deleted then instead of put back.
UndoRecord CopyRecord(const CString& path) {
    UndoRecord record = Undo(UndoRecord::kFileReplaced, path);
    record.copy = FreeNameBeside(path);
    record.count = SizeOf(path);
    return record;
}

// Makes the copy that record names; empty when it could not be made (nothing is left).
CString CopyAside(const UndoRecord& record) {
    if (record.copy.IsEmpty() || !CopyFileA(record.path, record.copy, TRUE)) {
        DiscardCopy(record.copy);
        return CString();
    }
    return record.copy;
}

struct Item {
    UndoRecord record;
    bool made; // known to be made; false: only begun
};

// Takes items back, last first, one line each; true when none failed. plan: a dry run's
// forecast, every line "planned" and nothing done.
bool TakeBackItems(const std::vector<Item>& items, RunLog& log, const LogDetail& mark, bool plan) {
    bool complete = true;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        LogDetail detail(mark);
        detail.Add("change", ChangeName(it->record.kind));
        if (plan) {
            log.Write("rollback", SubjectOf(it->record), "planned", detail);
            continue;
        }
        const TakenBack taken = TakeBackOne(it->record, it->made);
        if (taken.none) {
            continue;
        }
        complete = complete && !taken.failed;
        log.Write("rollback", SubjectOf(it->record), taken.outcome, detail.Append(taken.detail));
    }
    return complete;
}

// The copies kept aside beside files; the keep file goes with its journal.
void DiscardCopies(const std::vector<UndoRecord>& records) {
    for (const UndoRecord& record : records) {
        if (!record.kept) {
            DiscardCopy(record.copy);
        }
        for (const CString& copy : record.copies) {
            DiscardCopy(copy);
        }
    }
}

// The items of a journal read back: the records of each step as made, or for a step
// that did not end what it may have changed.
std::vector<Item> ItemsOf(const std::vector<JournalStep>& steps) {
    std::vector<Item> items;
    for (const JournalStep& step : steps) {
        for (const UndoRecord& record : step.done ? step.undo : step.changes) {
            items.push_back({record, step.done});
        }
    }
    return items;
}

bool HasItem(const LogDetail& detail, const char* item) {
    return detail.Text().find(item) != std::string::npos;
}

} // namespace

KeptAside PlanKeepAside(const CString& destination, bool sharedCounts, const WaitingView& view) {
    // Every change, in the order the copies and the install make them.
    KeptAside kept;
    const std::vector<PendingFileOperation>& all = view.Operations();
    StoredPathForms forms(destination);
    for (size_t i = 0; i < all.size(); ++i) {
        if (forms.Names(all[i].path)) {
            kept.waiting.push_back(all[i]);
            kept.positions.push_back(static_cast<DWORD>(i));
        }
    }
    for (const PendingFileOperation& operation : kept.waiting) {
        kept.copies.push_back(operation.newFile.IsEmpty() || !FileExists(operation.newFile)
                                  ? Undo(UndoRecord::kFileReplaced, CString())
                                  : CopyRecord(operation.newFile));
        kept.changes.push_back(kept.copies.back());
    }
    if (!kept.waiting.empty()) {
        UndoRecord withdrawn = Undo(UndoRecord::kWaitingWithdrawn, destination);
        withdrawn.operations = kept.waiting;
        withdrawn.positions = kept.positions;
        for (const UndoRecord& copy : kept.copies) {
            withdrawn.copies.push_back(copy.copy);
        }
        kept.changes.push_back(withdrawn);
    }
    kept.attributes = GetFileAttributesA(destination);
    if (kept.attributes != INVALID_FILE_ATTRIBUTES) {
        // Its bytes are kept by the journal (RunRollback::Plan) before the phase.
        UndoRecord replaced = Undo(UndoRecord::kFileReplaced, destination);
        replaced.attributes = kept.attributes;
        kept.changes.push_back(replaced);
    } else {
        kept.changes.push_back(Undo(UndoRecord::kFileInstalled, destination));
    }
    UndoRecord scheduled = Undo(UndoRecord::kReplacementScheduled, destination);
    scheduled.operations = kept.waiting;
    scheduled.attributes = kept.attributes;
    kept.changes.push_back(scheduled);
    if (sharedCounts) {
        UndoRecord raised = Undo(UndoRecord::kSharedCountRaised, destination);
        raised.counted = ReadSharedDllCount(destination, &raised.count) != 0;
        kept.changes.push_back(raised);
    }
    return kept;
}

void MakeWaitingCopies(KeptAside& kept) {
    kept.madeCopies.clear();
    for (const UndoRecord& copy : kept.copies) {
        kept.madeCopies.push_back(copy.path.IsEmpty() ? CString() : CopyAside(copy));
    }
}

void DiscardKeptAside(const KeptAside& kept, bool withdrawn) {
    if (!withdrawn) {
        for (const CString& copy : kept.madeCopies) {
            DiscardCopy(copy);
        }
    }
}

void LogRollbackIgnored(RunLog& log, bool administrative) {
    log.Write("option", "/ROLLBACK", "ignored",
              LogDetail().Add("reason", administrative
                                            ? "an administrative install only copies files: "
                                              "nothing of it is taken back"
                                            : "an uninstall is not taken back"));
}

bool RunRollback::Begin(bool takesPart) {
    const CString path = RunJournalPath();
    m_lock.reset(new NamedLock(RunJournalLockName(), kNamedLockWaitMs));
    if (!m_lock->IsHeld()) {
        const DWORD error = GetLastError();
        m_log.Write("rollback", path, "failed",
                    LogDetail().Add("error", error == ERROR_TIMEOUT
                                                 ? CString("another run of tamrock is under way")
                                                 : ErrorDetail(error)));
        return false;
    }
    if (FileExists(path)) {
        const LogDetail mark = LogDetail().Add("journal", path);
        std::vector<JournalStep> steps;
        if (!ReadRunJournal(path, steps)) {
            m_log.Write("rollback", path, "failed",
                        LogDetail().Add("error", ErrorDetail(GetLastError())));
            return false;
        }
        if (!TakeBackItems(ItemsOf(steps), m_log, mark, m_options.whatIf)) {
            return false;
        }
        if (!m_options.whatIf) {
            std::vector<UndoRecord> records;
            for (const Item& item : ItemsOf(steps)) {
                records.push_back(item.record);
            }
            DiscardCopies(records);
            DiscardCopy(RunJournalKeepPath(path)); // written, perhaps, before its phase's lines
            if (!DeleteFileA(path)) {
                m_log.Write("rollback", path, "failed",
                            LogDetail().Add("error", ErrorDetail(GetLastError())));
                return false;
            }
        }
    }
    m_active = takesPart && m_options.rollback;
    if (!m_active) {
        m_lock.reset(); // this run writes no journal
        return true;
    }
    m_steps.StopAtFirstFailure();
    m_steps.Watch(this);
    if (!m_options.whatIf && !m_journal.Create(path)) {
        // The run goes on: a failure is still taken back, only a killed run is not.
        m_log.Write("rollback", path, "failed",
                    LogDetail().Add("error", "the journal could not be written: " +
                                                 ErrorDetail(GetLastError())));
    }
    return true;
}

LogDetail RunRollback::Finish(const RunOutcome& outcome) {
    LogDetail items;
    if (!m_active) {
        return items;
    }
    m_steps.Watch(nullptr);
    if (m_options.whatIf) {
        std::vector<Item> planned;
        for (const UndoRecord& record : m_planned) {
            planned.push_back({record, true});
        }
        TakeBackItems(planned, m_log, LogDetail(), true);
        return items;
    }
    if (outcome.failed) {
        std::vector<Item> made;
        for (const UndoRecord& record : m_steps.Journal()) {
            made.push_back({record, true});
        }
        const bool complete = TakeBackItems(made, m_log, LogDetail(), false);
        items.Add("rolled-back", complete ? "yes" : "partly");
    }
    DiscardCopies(m_steps.Journal());
    if (m_journal.IsOpen() && !m_journal.Remove()) {
        m_log.Write("rollback", m_journal.Path(), "failed",
                    LogDetail().Add("error", ErrorDetail(GetLastError())));
    }
    m_lock.reset();
    return items;
}

void RunRollback::Plan(const std::vector<const Decision*>& decisions,
                       std::vector<std::vector<UndoRecord>>& changes) {
    if (!m_journal.IsOpen()) {
        return;
    }
    std::vector<JournalPlan> steps;
    for (size_t i = 0; i < decisions.size() && i < changes.size(); ++i) {
        for (UndoRecord& change : changes[i]) {
            // A file that cannot be read (held open) stays not kept: a take-back of its
            // replacement then fails, logged.
            if (change.kind == UndoRecord::kFileReplaced && change.copy.IsEmpty() &&
                !change.path.IsEmpty()) {
                m_journal.Keep(change);
            }
        }
        steps.push_back({decisions[i]->kind, decisions[i]->subject, changes[i]});
    }
    const std::vector<int> numbers = m_journal.WritePlan(steps);
    for (size_t i = 0; i < numbers.size(); ++i) {
        m_plannedSteps.push_back({decisions[i], numbers[i]});
    }
}

void RunRollback::BeforeApply(const Decision& decision) {
    for (auto it = m_plannedSteps.begin(); it != m_plannedSteps.end(); ++it) {
        if (it->first == &decision) {
            m_journal.Resume(it->second); // its changes are in the journal already
            m_plannedSteps.erase(m_plannedSteps.begin(), it + 1);
            return;
        }
    }
    m_journal.BeginStep(decision.kind, decision.subject);
    if (decision.operation == Decision::kInstallDriverManager) {
        Note({Undo(UndoRecord::kDriverManagerRegistered, decision.subject)});
    } else if (decision.operation == Decision::kInstallDriver) {
        UndoRecord driver = Undo(UndoRecord::kDriverRegistered, decision.subject);
        driver.counted = ReadDriverUsage(decision.subject, &driver.count);
        driver.driver = decision.driver;
        driver.inf = decision.inf;
        Note({driver});
    }
}

void RunRollback::Note(const std::vector<UndoRecord>& changes) {
    if (m_journal.IsOpen()) {
        m_journal.WriteChanges(changes);
    }
}

void RunRollback::AfterCarry(const Decision& decision, const StepResult& result) {
    if (!m_options.whatIf) {
        if (m_journal.IsOpen() && decision.operation != Decision::kNone) {
            m_journal.WriteDone(result.undo);
        }
        return;
    }
    // A dry run names what the real run would take back, from what it forecasts.
    const CString outcome = result.outcome;
    if (decision.operation == Decision::kInstallByVersion && !result.effect.failed) {
        if (HasItem(result.detail, "pending-action=withdrawn")) {
            m_planned.push_back(Undo(UndoRecord::kWaitingWithdrawn, decision.destination));
        }
        if (outcome == "installed") {
            m_planned.push_back(Undo(FileExists(decision.destination) ? UndoRecord::kFileReplaced
                                                                      : UndoRecord::kFileInstalled,
                                     decision.destination));
        } else if (outcome == "scheduled") {
            m_planned.push_back(Undo(UndoRecord::kReplacementScheduled, decision.destination));
        }
        if (HasItem(result.detail, "shared-count=") &&
            !HasItem(result.detail, "shared-count=counted once already")) {
            m_planned.push_back(Undo(UndoRecord::kSharedCountRaised, decision.destination));
        }
    } else if (decision.operation == Decision::kInstallDriverManager) {
        m_planned.push_back(Undo(UndoRecord::kDriverManagerRegistered, decision.subject));
    } else if (decision.operation == Decision::kInstallDriver) {
        m_planned.push_back(Undo(UndoRecord::kDriverRegistered, decision.subject));
    }
}
