#include "app/config_app.h"

#include "app/command_fields.h"
#include "app/odbc_sequence.h"

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
END_MESSAGE_MAP()

CConfigApp::CConfigApp() = default;

CConfigApp::~CConfigApp() = default;

BOOL CConfigApp::InitInstance() {
    const CommandFields fields = ReadCommandFields(m_lpCmdLine);
    RunOdbcConfiguration(fields);
    return FALSE;
}
