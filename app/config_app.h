// CConfigApp: tamrock's application object. InitInstance runs the whole program.
#pragma once

#include "framework/win_app.h"

struct CommandFields {
    CString sourceDir; // field 1: directory of the ODBC files to install
    CString adminDir;  // field 2: destination of an administrative install
    CString iniPath;   // field 3: the installer's INI file (key InstallType)
    CString options;   // field 4: "/SILENT" anywhere, any case, hides the wait window;
                       // the options of unattended runs (deployment_options.h)
};

// The first four "|"-separated fields of a command line tail, each trimmed.
CommandFields ReadCommandFields(const CString& tail);

class CConfigApp : public CWinApp {
  public:
    CConfigApp();
    ~CConfigApp() override;
    // Reads the fields, runs the ODBC configuration and returns FALSE, so the
    // framework ends the process with ExitInstance's code.
    BOOL InitInstance() override;
    // 0, or with /EXITCODES the code of the run's outcome (deployment_options.h).
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

  private:
    DWORD m_exitCode = 0;
};
