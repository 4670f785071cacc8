#include "app/config_app.h"

#include "app/odbc_sequence.h"
#include "setup/text/str_helpers.h"

BEGIN_MESSAGE_MAP(CConfigApp, CWinApp)
END_MESSAGE_MAP()

CommandFields ReadCommandFields(const CString& tail) {
    CommandFields fields;
    fields.sourceDir = StrField(tail, "|", 1);
    fields.adminDir = StrField(tail, "|", 2);
    fields.iniPath = StrField(tail, "|", 3);
    fields.options = StrField(tail, "|", 4);
    return fields;
}

CConfigApp::CConfigApp() = default;

CConfigApp::~CConfigApp() = default;

BOOL CConfigApp::InitInstance() {
    const CommandFields fields = ReadCommandFields(m_lpCmdLine);
    RunOdbcConfiguration(fields);
    return FALSE;
}
