// The windowed entry that drives the application object (the command line tail it
// hands over: tests/text/command_line_tail_test.cpp).
#include "framework/win_app.h"

#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using test::Escaped;

namespace {

// An application object that records what the entry does with it.
class RecordingApp : public CWinApp {
  public:
    using CWinApp::CWinApp;
    BOOL InitApplication() override {
        calls += "InitApplication ";
        return CWinApp::InitApplication();
    }
    BOOL InitInstance() override {
        calls += "InitInstance ";
        tail = m_lpCmdLine;
        title = m_pszAppName ? m_pszAppName : "(none)";
        if (quitCode >= 0) {
            PostQuitMessage(quitCode);
        }
        return quitCode >= 0;
    }
    int ExitInstance() override {
        calls += "ExitInstance ";
        return CWinApp::ExitInstance();
    }
    std::string calls, tail, title;
    int quitCode = -1; // >= 0: InitInstance succeeds and the loop meets this quit code
};

TEST(AfxWinMain, FailedInitInstanceEndsThroughExitInstanceWithZero) {
    RecordingApp app;
    ASSERT_EQ(AfxGetApp(), &app);
    const int code = AfxWinMain(GetModuleHandleA(nullptr), "\"C:\\a b\\t.exe\"  x | y", SW_HIDE);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app.calls, "InitApplication InitInstance ExitInstance ");
    EXPECT_EQ(app.tail, "x | y");
    EXPECT_EQ(app.title, "Framework Test"); // string resource 57344 of this program
    EXPECT_EQ(app.m_hInstance, GetModuleHandleA(nullptr));
    EXPECT_EQ(app.m_nCmdShow, SW_HIDE);
}

TEST(AfxWinMain, GivenNameIsTheTitle) {
    RecordingApp app("Given Name");
    EXPECT_EQ(AfxWinMain(GetModuleHandleA(nullptr), "t.exe", SW_SHOW), 0);
    EXPECT_EQ(app.title, "Given Name");
    EXPECT_EQ(app.tail, "");
}

TEST(AfxWinMain, SuccessfulInitInstanceRunsTheLoopUntilQuit) {
    RecordingApp app;
    app.quitCode = 3;
    EXPECT_EQ(AfxWinMain(GetModuleHandleA(nullptr), "t.exe", SW_SHOW), 3);
    EXPECT_EQ(app.calls, "InitApplication InitInstance ExitInstance ");
}

TEST(AfxWinMain, TheObjectIsGoneAfterItsDestruction) {
    {
        RecordingApp app;
        EXPECT_EQ(AfxGetApp(), &app);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxWinMain(GetModuleHandleA(nullptr), "t.exe", SW_SHOW), -1);
}

// The box is captioned with the title and shows the string resource's text exactly.
TEST(AfxMessageBox, CaptionIsTheTitleTextFromTheStringTable) {
    RecordingApp app;
    AfxWinMain(GetModuleHandleA(nullptr), "t.exe", SW_SHOW);
    test::MessageBoxWatcher watcher("Framework Test");
    EXPECT_EQ(AfxMessageBox(1u), IDOK);
    EXPECT_EQ(AfxMessageBox("literal text", MB_OK | MB_ICONSTOP), IDOK);
    EXPECT_EQ(watcher.Texts(), (std::vector<std::string>{"short", "literal text"}));
}

} // namespace
