// The executor of the run's decisions: one line per decision, its failure's box, and
// the journal of what the applied ones changed.
#include "app/run_step.h"

#include "app/resource.h"
#include "framework/win_app.h"

StepResult StepExecutor::Carry(const Decision& decision, const std::function<StepResult()>& apply,
                               const std::function<StepResult()>& forecast) {
    if (m_stopped) {
        return StepResult(); // nothing after the first failure is tried
    }
    if (m_watcher && !m_options.whatIf && decision.operation != Decision::kNone) {
        m_watcher->BeforeApply(decision);
    }
    m_end.Enter(decision.kind, decision.subject);
    StepResult result = decision.operation == Decision::kNone ? decision.settled
                        : m_options.whatIf                    ? forecast()
                                                              : apply();
    m_end.Enter(nullptr, CString());
    m_log.Write(decision.kind, decision.subject, result.outcome,
                LogDetail(decision.detail).Append(result.detail));
    m_outcome.Add(result.effect);
    if (!m_options.whatIf) {
        m_journal.insert(m_journal.end(), result.undo.begin(), result.undo.end());
    }
    if (m_watcher) {
        m_watcher->AfterCarry(decision, result);
    }
    if (result.effect.failed && !decision.failureBox.IsEmpty()) {
        ShowFailure(decision.failureBox);
    }
    m_stopped = m_stopAtFailure && result.effect.failed;
    return result;
}

void StepExecutor::ShowFailure(const CString& text) {
    // The caption every box of the program has: the application title.
    CString caption;
    caption.LoadString(IDS_APP_TITLE);
    m_log.Write("box", caption, m_options.suppressBoxes ? "suppressed" : "shown",
                LogDetail().Add("text", text));
    if (!m_options.suppressBoxes) {
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
    }
}
