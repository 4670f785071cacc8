// CConfigApp: tamrock's application object. InitInstance runs the whole program.
#pragma once

#include "framework/win_app.h"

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
