/*
 * Ties a modeless dialog window to a C++ object. Create passes the object's address to the system,
 * and DialogProc stores it in the window's DWLP_USER slot and records the window in m_hWnd. Later
 * messages find the object through that slot, and clicks on OK and Cancel reach the virtual
 * handlers. WM_NCDESTROY undoes both links, so the window methods test m_hWnd before they call the
 * system.
 */
#include "framework/dialog.h"

const AFX_MSGMAP CDialog::messageMap = {nullptr};

CDialog::CDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
    // WM_NCDESTROY arrives within this call, while the members still exist.
    if (m_hWnd && IsWindow(m_hWnd)) {
        ::DestroyWindow(m_hWnd);
    }
}

BOOL CDialog::Create(UINT templateId, HWND parent) {
    m_templateId = templateId;
    m_parent = parent;
    // The object reaches the dialog procedure with WM_INITDIALOG, which sets m_hWnd.
    CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), parent, DialogProc,
                       reinterpret_cast<LPARAM>(this));
    // Tests the member, not the returned handle: a window destroyed during OnInitDialog has
    // already set it back to null.
    return m_hWnd != nullptr;
}

void CDialog::CenterWindow() {
    RECT window;
    RECT area;
    if (!m_hWnd || !GetWindowRect(m_hWnd, &window) ||
        !SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        return;
    }
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    // In a work area from 0 to 1000, a width of 400 gives left = 300.
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    // A window larger than the area keeps its top left corner inside it.
    if (left + width > area.right) {
        left = area.right - width;
    }
    // This check comes after the one for the right edge, so the left edge wins: width 1200 in 0 to
    // 1000 gives -100, then -200, then 0.
    if (left < area.left) {
        left = area.left;
    }
    if (top + height > area.bottom) {
        top = area.bottom - height;
    }
    if (top < area.top) {
        top = area.top;
    }
    SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CDialog::ShowWindow(int command) {
    return m_hWnd ? ::ShowWindow(m_hWnd, command) : FALSE;
}

void CDialog::UpdateWindow() {
    if (m_hWnd) {
        ::UpdateWindow(m_hWnd);
    }
}

BOOL CDialog::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx = {saveAndValidate, this};
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) {
        ShowWindow(SW_HIDE);
    }
}

void CDialog::OnCancel() {
    ShowWindow(SW_HIDE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        // Set before OnInitDialog, so that it and the data exchange it starts can reach the
        // controls.
        dialog->m_hWnd = hwnd;
        return dialog->OnInitDialog();
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet.
    auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!dialog) {
        return FALSE;
    }
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
            dialog->OnOK();
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
            dialog->OnCancel();
            return TRUE;
        }
        return FALSE;
    case WM_NCDESTROY:
        // The window is gone, whoever destroyed it; the object outlives it.
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        // FALSE leaves the message to the dialog manager's default handling.
        return FALSE;
    default:
        return FALSE;
    }
}
