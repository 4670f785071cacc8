/*
 * InitInstance does the whole run and keeps its code in m_exitCode, from which ExitInstance later
 * ends the process.
 */
#include "app/config_app.h"

#include "app/command_fields.h"
#include "app/deployment_options.h"
#include "app/odbc_sequence.h"
#include "app/x64_set.h"

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
END_MESSAGE_MAP()

CConfigApp::CConfigApp() = default;

CConfigApp::~CConfigApp() = default;

BOOL CConfigApp::InitInstance() {
    const CommandFields fields = ReadCommandFields(m_lpCmdLine);
    // The set role is read from the whole tail, the options only from its fourth field.
    m_exitCode = RunOdbcConfiguration(fields, ReadDeploymentOptions(fields.options),
                                      ReadSetRole(m_lpCmdLine));
    return FALSE;
}

int CConfigApp::ExitInstance() {
    CWinApp::ExitInstance();
    return static_cast<int>(m_exitCode);
}
