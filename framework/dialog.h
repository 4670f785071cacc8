// CDialog: a modeless dialog box made from a dialog template of the running program.
// The programs use one such window, without an owner, and no modal dialogs.
#pragma once

#include "framework/message_map.h"

#include <windows.h>

class CDialog;

// What DoDataExchange is given: the direction of the exchange and the dialog.
struct CDataExchange {
    BOOL m_bSaveAndValidate; // TRUE: controls to data; FALSE: data to controls
    CDialog* m_pDlgWnd;
};

class CDialog {
  public:
    // Remembers the template and parent; no window exists until Create.
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    // Destroys the window if it still exists.
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Creates the window modeless from dialog template templateId of the running
    // program, owned by parent (null: a top-level window without owner). The template's
    // WS_VISIBLE decides whether it is visible at once. TRUE when the window exists.
    BOOL Create(UINT templateId, HWND parent = nullptr);
    // Moves the window to the centre of the screen's work area (SPI_GETWORKAREA),
    // kept inside that area when it is larger. The stand-in knows windows without an
    // owner only.
    void CenterWindow();
    // ::ShowWindow, ::UpdateWindow and ::DestroyWindow of the window; FALSE when there
    // is no window.
    BOOL ShowWindow(int command);
    void UpdateWindow();
    BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Exchanges data between members and controls; TRUE when it succeeded.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual const AFX_MSGMAP* GetMessageMap() const { return &messageMap; }

    // The window; null before Create and after the window is destroyed.
    HWND m_hWnd = nullptr;

  protected:
    // Binds controls to members; the base binds nothing.
    virtual void DoDataExchange(CDataExchange* dx);
    // WM_INITDIALOG: fills the controls from the members; TRUE lets the dialog
    // manager give the focus to the first control.
    virtual BOOL OnInitDialog();
    // IDOK and IDCANCEL: a modeless dialog is only hidden (OK takes the controls'
    // data first); the owner of the object destroys the window.
    virtual void OnOK();
    virtual void OnCancel();

    static const AFX_MSGMAP messageMap;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    UINT m_templateId;
    HWND m_parent;
};
