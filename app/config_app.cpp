#include "app/config_app.h"

#include "app/command_fields.h"
#include "app/deployment_options.h"
#include "app/odbc_sequence.h"
#include "app/run_log.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
END_MESSAGE_MAP()

CConfigApp::CConfigApp() = default;

CConfigApp::~CConfigApp() = default;

BOOL CConfigApp::InitInstance() {
    const CommandFields fields = ReadCommandFields(m_lpCmdLine);
    const DeploymentOptions options = ReadDeploymentOptions(fields.options);
    RunLog log;
    CString logPath = options.logPath;
    if (logPath.IsEmpty() && options.whatIf) {
        logPath = JoinPath(GetTempDir(), "tamrock.log"); // a dry run is there for its log
    }
    if (!logPath.IsEmpty()) {
        log.Open(logPath); // a log that cannot be made changes nothing else
    }
    const RunOutcome outcome = RunOdbcConfiguration(fields, options, log);
    m_exitCode = ExitCodeFor(options, outcome);
    // A dry run's code is what the real run would give if its ODBC calls succeed.
    const char* summary = outcome.failed           ? "failed"
                          : outcome.restartPending ? "restart-pending"
                                                   : "done";
    CString code;
    code.Format("%lu", m_exitCode);
    log.Write("end", "tamrock", summary, LogDetail().Add("exit-code", code));
    return FALSE;
}

int CConfigApp::ExitInstance() {
    CWinApp::ExitInstance();
    return static_cast<int>(m_exitCode);
}
