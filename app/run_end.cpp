// The run's end line and exit code, and the exit paths that write the end line of a run
// that did not finish.
#include "app/run_end.h"

#include "base/bound_function.h"

namespace {

RunEnd* g_armed = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

using FlsAllocFn = DWORD(WINAPI*)(PFLS_CALLBACK_FUNCTION);
using FlsSetValueFn = BOOL(WINAPI*)(DWORD, PVOID);
using FlsFreeFn = BOOL(WINAPI*)(DWORD);

// Fiber-local storage is bound at run time: the Windows versions before it lack it, and
// there a process that ends inside a step leaves no end line.
template <typename Function> Function Kernel32(const char* name) {
    return LoadedModuleFunction<Function>("kernel32.dll", name);
}

// Called with the thread's value when the thread that armed the run ends; Wine calls it
// as well when that thread ends the process (ExitProcess, exit). Nothing once the run
// has finished.
void WINAPI OnThreadEnd(PVOID) {
    if (g_armed) {
        g_armed->WriteUnfinished("the process was ended");
    }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    if (g_armed) {
        CString code;
        code.Format("exception %08lX", exception->ExceptionRecord->ExceptionCode);
        g_armed->WriteUnfinished(code);
    }
    return g_previousFilter ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

RunEnd::RunEnd(RunLog& log, const DeploymentOptions& options) : m_log(log), m_options(options) {
    g_armed = this;
    g_previousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
    const auto flsAlloc = Kernel32<FlsAllocFn>("FlsAlloc");
    const auto flsSetValue = Kernel32<FlsSetValueFn>("FlsSetValue");
    if (flsAlloc && flsSetValue) {
        m_flsIndex = flsAlloc(OnThreadEnd);
        // The callback is only called for a value that is not null.
        if (m_flsIndex != FLS_OUT_OF_INDEXES) {
            flsSetValue(m_flsIndex, this);
        }
    }
}

RunEnd::~RunEnd() {
    g_armed = nullptr; // before FlsFree, which calls the callback as well
    const auto flsFree = Kernel32<FlsFreeFn>("FlsFree");
    if (m_flsIndex != FLS_OUT_OF_INDEXES && flsFree) {
        flsFree(m_flsIndex);
    }
    SetUnhandledExceptionFilter(g_previousFilter);
}

void RunEnd::Enter(const char* kind, const CString& subject) {
    m_step = kind ? CString(kind) + " " + subject : CString();
}

DWORD RunEnd::Finish(const RunOutcome& outcome, const LogDetail& more) {
    g_armed = nullptr;
    const DWORD exitCode = ExitCodeFor(m_options, outcome);
    if (!m_written) {
        m_written = true;
        CString code;
        code.Format("%lu", exitCode);
        m_log.Write("end", "tamrock", OutcomeText(outcome),
                    LogDetail().Add("exit-code", code).Append(more));
    }
    return exitCode;
}

void RunEnd::Disarm() {
    g_armed = nullptr;
    m_written = true;
}

void RunEnd::WriteUnfinished(const CString& error) {
    if (m_written) {
        return;
    }
    m_written = true;
    g_armed = nullptr;
    LogDetail detail;
    detail.Add("error", error);
    if (!m_step.IsEmpty()) {
        detail.Add("during", m_step);
    }
    m_log.Write("end", "tamrock", "failed", detail);
}
