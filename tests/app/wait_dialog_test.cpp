// The wait window as the dialog class makes it from tamrock's template (the test
// program carries tamrock's resource script): created visible without owner, centred
// on the work area, its two controls at their sizes, OK and Cancel only hiding it,
// and the window gone with the object.
#include "app/resource.h"
#include "app/wait_dialog.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

RECT WorkArea() {
    RECT area = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// A rectangle of dialog units in pixels of dialog, its position and its size converted
// each on its own, as the dialog manager places controls.
RECT DialogRect(HWND dialog, int x, int y, int cx, int cy) {
    RECT units = {x, y, cx, cy};
    MapDialogRect(dialog, &units);
    return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
}

// A child's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

::testing::AssertionResult SameRect(const RECT& actual, const RECT& expected) {
    if (EqualRect(&actual, &expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.left << "," << actual.top << ")-(" << actual.right << ","
           << actual.bottom << ") instead of (" << expected.left << "," << expected.top << ")-("
           << expected.right << "," << expected.bottom << ")";
}

TEST(WaitDialog, IsCreatedVisibleWithoutOwnerAndCentredOnTheWorkArea) {
    CWaitDialog wait;
    EXPECT_EQ(wait.GetSafeHwnd(), nullptr) << "no window before Create";
    ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
    HWND hwnd = wait.GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd)) << "the template makes it visible";
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
    EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow()) << "a top-level window";
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), 0) << std::hex << style;
    EXPECT_EQ(test::WindowText(hwnd), "");

    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(SameRect(client, DialogRect(hwnd, 0, 0, 164, 34)));

    wait.CenterWindow();
    RECT window;
    GetWindowRect(hwnd, &window);
    const RECT area = WorkArea();
    // Centred to the pixel: both margins are equal, or differ by the odd pixel.
    const LONG leftMargin = window.left - area.left;
    const LONG rightMargin = area.right - window.right;
    const LONG topMargin = window.top - area.top;
    const LONG bottomMargin = area.bottom - window.bottom;
    EXPECT_GE(leftMargin, 0);
    EXPECT_GE(topMargin, 0);
    EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << leftMargin << " / " << rightMargin;
    EXPECT_LE(std::abs(topMargin - bottomMargin), 1) << topMargin << " / " << bottomMargin;
}

TEST(WaitDialog, ShowsTheIconAndTheTwoLinesAtTheirSizes) {
    CWaitDialog wait;
    ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
    HWND hwnd = wait.GetSafeHwnd();
    const std::vector<HWND> children = Children(hwnd);
    ASSERT_EQ(children.size(), 2u);

    HWND icon = children[0];
    EXPECT_EQ(GetDlgCtrlID(icon), 0xFFFF);
    const LONG iconStyle = GetWindowLongA(icon, GWL_STYLE);
    EXPECT_EQ(iconStyle & SS_TYPEMASK, SS_ICON) << std::hex << iconStyle;
    EXPECT_TRUE(iconStyle & SS_CENTERIMAGE) << std::hex << iconStyle;
    EXPECT_NE(SendMessageA(icon, STM_GETICON, 0, 0), 0) << "icon 130 is shown";
    // A control of its own size (an ICON statement would make it take the icon's).
    EXPECT_TRUE(SameRect(ClientRectOf(icon), DialogRect(hwnd, 7, 7, 18, 20)));

    HWND text = children[1];
    EXPECT_EQ(GetDlgCtrlID(text), 0xFFFF);
    EXPECT_EQ(GetWindowLongA(text, GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
    EXPECT_EQ(test::WindowText(text), "Please wait while setup configures\nODBC for your system.");
    EXPECT_TRUE(SameRect(ClientRectOf(text), DialogRect(hwnd, 32, 9, 125, 17)));
}

TEST(WaitDialog, OkAndCancelOnlyHideTheWindow) {
    CWaitDialog wait;
    ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
    HWND hwnd = wait.GetSafeHwnd();
    for (const int command : {IDOK, IDCANCEL}) {
        wait.ShowWindow(SW_SHOW);
        ASSERT_TRUE(IsWindowVisible(hwnd));
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
        EXPECT_FALSE(IsWindowVisible(hwnd)) << "command " << command;
        EXPECT_TRUE(IsWindow(hwnd)) << "command " << command;
        EXPECT_EQ(wait.GetSafeHwnd(), hwnd) << "command " << command;
    }
}

TEST(WaitDialog, IsDestroyedByDestroyWindowOrWithTheObject) {
    HWND destroyed;
    {
        CWaitDialog wait;
        ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
        destroyed = wait.GetSafeHwnd();
        wait.ShowWindow(SW_HIDE);
        EXPECT_TRUE(wait.DestroyWindow()) << "a hidden window is destroyed as well";
        EXPECT_FALSE(IsWindow(destroyed));
        EXPECT_EQ(wait.GetSafeHwnd(), nullptr);
        EXPECT_FALSE(wait.DestroyWindow()) << "nothing left to destroy";
    } // the object outlives its window without harm

    HWND leftAlive;
    {
        CWaitDialog wait;
        ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
        leftAlive = wait.GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(leftAlive)) << "the destructor destroys a window that still exists";
}

TEST(WaitDialog, CenteringKeepsAWindowLargerThanTheWorkAreaInsideIt) {
    CWaitDialog wait;
    ASSERT_TRUE(wait.Create(IDD_WAIT, nullptr));
    const RECT area = WorkArea();
    SetWindowPos(wait.GetSafeHwnd(), nullptr, 0, 0, area.right - area.left + 100,
                 area.bottom - area.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    wait.CenterWindow();
    RECT window;
    GetWindowRect(wait.GetSafeHwnd(), &window);
    EXPECT_EQ(window.left, area.left);
    EXPECT_EQ(window.top, area.top);
}

// The framework's exchange of data: controls filled at initialisation, read back by OK
// before the window is hidden, untouched by Cancel.
class RecordingDialog : public CDialog {
  public:
    RecordingDialog() : CDialog(IDD_WAIT) {}
    std::vector<BOOL> exchanges;

  protected:
    void DoDataExchange(CDataExchange* dx) override {
        EXPECT_EQ(dx->m_pDlgWnd, this);
        exchanges.push_back(dx->m_bSaveAndValidate);
    }
};

TEST(Dialog, InitialisationAndOkExchangeDataCancelDoesNot) {
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_WAIT, nullptr));
    EXPECT_EQ(dialog.exchanges, (std::vector<BOOL>{FALSE}));
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(dialog.exchanges, (std::vector<BOOL>{FALSE}));
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(dialog.exchanges, (std::vector<BOOL>{FALSE, TRUE}));
}

TEST(Dialog, CreateFailsForATemplateThatDoesNotExist) {
    CDialog dialog(4242);
    EXPECT_FALSE(dialog.Create(4242, nullptr));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

} // namespace
