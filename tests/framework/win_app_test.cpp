// The command line tail and the windowed entry that drives the application object.
#include "framework/win_app.h"

#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using test::Escaped;

namespace {

TEST(CommandLineTail, Table) {
    struct Row {
        const char* line;
        const char* tail;
    };
    const Row rows[] = {
        {"\"C:\\Program Files\\t.exe\" a|b", "a|b"}, // quoted name, quotes included
        {"\"C:\\Program Files\\t.exe\"a|b", "a|b"},  // nothing to skip after the quote
        {"\"C:\\x y\\t.exe\"", ""},
        {"\"C:\\x y\\t.exe\"   ", ""},
        {"\"C:\\unterminated a|b", ""}, // the name runs to the end
        {"\"\" x", "x"},
        {"C:\\t.exe   a | b ", "a | b "}, // blanks at its end are kept
        {"C:\\t.exe", ""},
        {"C:\\t.exe\t\x01\x1F a", "a"}, // any code of 32 or less is a blank
        {"C:\\t\x01"
         "exe a",
         "exe a"},                    // ... and ends an unquoted name
        {"C:\\t\xE9\xA0.exe a", "a"}, // codes above 127 are not blanks
        {"t.exe \"quoted arg\"", "\"quoted arg\""},
        {"  t.exe a", "t.exe a"}, // a leading blank: the name is empty
        {"", ""},
    };
    for (const Row& r : rows) {
        const char* tail = CommandLineTail(r.line);
        EXPECT_EQ(Escaped(tail), Escaped(r.tail)) << "CommandLineTail(" << Escaped(r.line) << ")";
        // The tail is the end of the given line, not a copy.
        EXPECT_EQ(tail, r.line + std::strlen(r.line) - std::strlen(r.tail)) << Escaped(r.line);
    }
    EXPECT_STREQ(CommandLineTail(nullptr), "");
}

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
