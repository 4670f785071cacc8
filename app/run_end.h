// The end of a run: the log's end line and the exit code, both written here. The run's
// own end writes them (Finish). Should the process end inside a step first, an exit
// path writes the end line of a run that did not finish, naming the step:
//     end<TAB>tamrock<TAB>failed<TAB>error=the process was ended; during=driver Beta driver
// The exit paths are an ExitProcess or exit on the thread that runs the steps (an ODBC
// installer that ends the process) and an unhandled exception (a crash, after which
// the system's own handling goes on). The exit code is then the one the process ends
// with, which the run does not know. A program killed from outside leaves no end line.
#pragma once

#include "app/deployment_options.h"
#include "app/run_log.h"

#include <windows.h>

class RunEnd {
  public:
    // Arms the exit paths for log until Finish or the end of this object; one at a
    // time in a process.
    RunEnd(RunLog& log, const DeploymentOptions& options);
    ~RunEnd();
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    // The step under way, which an exit path's end line names ("driver", "Beta driver");
    // a null kind: none.
    void Enter(const char* kind, const CString& subject);
    // Writes "end tamrock <failed|restart-pending|done> exit-code=<ExitCodeFor>" once,
    // disarms the exit paths and answers the exit code. A dry run's code is what the
    // real run would give if its ODBC calls succeed. more: items after exit-code (a
    // rollback's rolled-back=yes).
    DWORD Finish(const RunOutcome& outcome, const LogDetail& more = LogDetail());
    // Disarms the exit paths without an end line: the 64-bit set's child, whose end its
    // parent writes (x64_set.h).
    void Disarm();
    // The end line of a run that did not finish, with why (once; nothing after Finish).
    void WriteUnfinished(const CString& error);

  private:
    RunLog& m_log;
    const DeploymentOptions& m_options;
    CString m_step;
    bool m_written = false;
    DWORD m_flsIndex = FLS_OUT_OF_INDEXES;
    LPTOP_LEVEL_EXCEPTION_FILTER m_previousFilter = nullptr;
};
