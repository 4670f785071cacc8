// CConfigApp: tamrock's application object. InitInstance runs the whole program.
#pragma once

#include "framework/win_app.h"

class CConfigApp : public CWinApp {
  public:
    CConfigApp();
    ~CConfigApp() override;
    // Reads the fields, runs the ODBC configuration and returns FALSE, so the
    // framework ends the process with ExitInstance's 0.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
