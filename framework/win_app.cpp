/*
 * Drives a windowed program from its application object to its exit code. The object registers
 * itself in g_app when constructed, so it must exist before AfxWinMain, which fills its fields,
 * calls both initialisers and enters the message loop. AfxMessageBox reaches the title through the
 * same pointer.
 */
#include "framework/win_app.h"

#include "base/command_line_tail.h"

namespace {
CWinApp* g_app = nullptr;
}

const AFX_MSGMAP CWinApp::messageMap = {nullptr};

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // An object constructed later may have taken over the registration, which then stays.
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    MSG msg = {}; // a failing first GetMessageA leaves it unwritten
    // GetMessageA returns 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return m_exitCode;
}

int CWinApp::DoMessageBox(const char* text, UINT type) {
    return MessageBoxA(nullptr, text, m_pszAppName ? m_pszAppName : "", type);
}

CWinApp* AfxGetApp() {
    return g_app;
}

int AfxMessageBox(const char* text, UINT type) {
    CWinApp* app = AfxGetApp();
    if (app) {
        return app->DoMessageBox(text, type);
    }
    return MessageBoxA(nullptr, text, "", type);
}

int AfxMessageBox(UINT idPrompt, UINT type) {
    CString text;
    text.LoadString(idPrompt);
    return AfxMessageBox(text, type);
}

int AfxWinMain(HINSTANCE instance, const char* commandLine, int showCommand) {
    CWinApp* app = AfxGetApp();
    if (!app) {
        return -1;
    }
    app->m_hInstance = instance;
    app->m_lpCmdLine = CommandLineTail(commandLine);
    app->m_nCmdShow = showCommand;
    if (!app->m_pszAppName) {
        app->m_title.LoadString(AFX_IDS_APP_TITLE);
        // Points into m_title's own buffer, so m_title must stay unchanged from here on.
        app->m_pszAppName = app->m_title;
    }
    if (!app->InitApplication() || !app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}
