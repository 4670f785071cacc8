// tamrock's application object: the command line read once, the run made, its exit code
// handed to the framework.
#include "app/config_app.h"

#include "app/command_fields.h"
#include "app/odbc_sequence.h"

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
END_MESSAGE_MAP()

CConfigApp::CConfigApp() = default;

CConfigApp::~CConfigApp() = default;

BOOL CConfigApp::InitInstance() {
    m_exitCode = RunOdbcConfiguration(ReadCommandLine(m_lpCmdLine));
    return FALSE;
}

int CConfigApp::ExitInstance() {
    CWinApp::ExitInstance();
    return static_cast<int>(m_exitCode);
}
