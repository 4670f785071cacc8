// CWinApp: the one application object of a windowed program, and the framework's
// entry that drives it.
#pragma once

#include "framework/cstring.h"
#include "framework/message_map.h"

#include <windows.h>

// String resource that holds the application title when the object has no name.
constexpr UINT AFX_IDS_APP_TITLE = 57344;

class CWinApp {
  public:
    // Registers this object as the program's one application object.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    // Message loop; ends with ExitInstance's value when WM_QUIT arrives.
    virtual int Run();
    // Writes no settings; returns the wParam of the last WM_QUIT taken (0 if none).
    virtual int ExitInstance();
    // Message box captioned with the application title.
    virtual int DoMessageBox(const char* text, UINT type);

    virtual const AFX_MSGMAP* GetMessageMap() const { return &messageMap; }

    HINSTANCE m_hInstance = nullptr;
    // Command line after the program name and the blanks that follow it.
    const char* m_lpCmdLine = "";
    int m_nCmdShow = SW_SHOWNORMAL;
    // Application title: the name given at construction, else string resource 57344.
    const char* m_pszAppName = nullptr;

  protected:
    static const AFX_MSGMAP messageMap;

  private:
    friend int AfxWinMain(HINSTANCE, const char*, int);
    CString m_title;
    int m_exitCode = 0;
};

// The application object, or null before it is constructed.
CWinApp* AfxGetApp();

// Message box with the stop icon and OK by default, captioned with the title.
int AfxMessageBox(const char* text, UINT type = MB_OK | MB_ICONSTOP);
// The same, with the text of a string resource.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK | MB_ICONSTOP);

// Framework entry: initialises the application object, runs InitApplication and
// InitInstance, then either the message loop or ExitInstance; returns the exit code.
int AfxWinMain(HINSTANCE instance, const char* commandLine, int showCommand);
