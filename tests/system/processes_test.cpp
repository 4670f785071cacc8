// StartProgram, StartProgramAndWait and StartProgramAndPump against a child program
// that reports the command line it saw and ends when told.
#include "setup/system/processes.h"

#include "setup/paths/directories.h"
#include "base/scoped_handle.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/system/process_child_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using StartFunction = int (*)(CString, CString);

// The name goes into the failure messages, so a failure in a loop over the starters tells which
// function caused it.
struct Starter {
    const char* name;
    StartFunction start;
};

// The order matters: WaitingStartsReturnOnlyAfterTheProgramEnded picks entries 1 to 3 by index as
// the ones that wait, so a new entry put before them would shift that choice. The last function
// has two more parameters, so a lambda without captures, which converts to StartFunction, adapts
// it.
const Starter kStarters[] = {
    {"StartProgram", StartProgram},
    {"StartProgramAndWait", StartProgramAndWait},
    {"StartProgramAndPump", StartProgramAndPump},
    {"StartProgramAndPumpSharing",
     [](CString program, CString arguments) {
         // Received only to fit the signature; the exit code has its own test below.
         DWORD exitCode = 0;
         return StartProgramAndPumpSharing(program, arguments, INVALID_HANDLE_VALUE, &exitCode);
     }},
};

// Kernel plus user time of the whole process, all threads together, in units of 100 ns. Only
// differences between two calls are of use here.
ULONGLONG ProcessorTime100ns() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& time) {
        // The cast comes before the shift because dwHighDateTime has 32 bits, and shifting it by
        // 32 at that width is undefined. High 1 and low 5 give 4294967301.
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

TEST(StartProgram, MissingProgramGivesZeroAndTheReason) {
    test::TempDir dir;
    const std::string missing = dir / "missing.exe";
    for (const Starter& starter : kStarters) {
        // Cleared for each starter, so that the error left by the one before cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(starter.start(missing.c_str(), "-x"), 0) << starter.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << starter.name;
    }
}

TEST(StartProgram, ProgramIsNotLookedForAlongTheSearchPath) {
    // The child's own directory is on the search path, but the bare name is taken as
    // a file of the current directory.
    test::TempDir dir;
    const std::string childPath = test::ProcessChildPath();
    // Cuts at the last backslash and drops it: "C:\t\process_child.exe" gives "C:\t".
    const std::string childDir = childPath.substr(0, childPath.rfind('\\'));
    const std::string report = dir / "report.txt";
    test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", report);
    test::ScopedEnvironment path("PATH", childDir);
    {
        // The inner scope restores the previous directory before dir is destroyed, as Windows does
        // not remove a directory that is current in a process.
        const test::CurrentDirectory inDir(dir.Path());
        for (const Starter& starter : kStarters) {
            EXPECT_EQ(starter.start("process_child.exe", ""), 0) << starter.name;
        }
    }
    EXPECT_FALSE(test::PathExists(report));
}

TEST(StartProgram, ReturnsWhileTheProgramRuns) {
    test::TempDir dir;
    const std::string report = dir / "report.txt";
    const std::string eventName = "process_test_hold_" + std::to_string(GetCurrentProcessId());
    // Must exist before the child starts: the child opens it by name and ends with code 3 when it
    // cannot. Manual reset and initially unset, so the child waits until SetEvent below.
    const ScopedKernelHandle release(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(release.IsValid());
    test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", report);
    test::ScopedEnvironment hold("PROCESS_CHILD_HOLD", eventName);

    ASSERT_EQ(StartProgram(test::ProcessChildPath().c_str(), "held"), 1);
    // The program runs on: it reports, but cannot end before it is let go.
    ASSERT_TRUE(test::WaitForPath(report, 30000)) << "the program never reported";
    // The child writes the report before it waits for the event, and renames it into place, so it
    // can be read whole while the child is held.
    EXPECT_EQ(test::ReadFileBytes(report), " held");
    // Gives a child that did not wait for the event time to write its marker, which the next check
    // would then find.
    Sleep(200);
    EXPECT_FALSE(test::PathExists(report + ".done"));
    SetEvent(release.Get());
    EXPECT_TRUE(test::WaitForPath(report + ".done", 30000)) << "the program never ended";
}

TEST(StartProgram, CommandLineIsABlankAndTheArguments) {
    struct Case {
        const char* arguments;
        const char* seen;
    };
    // What is seen is one blank followed by the arguments unchanged, without the program's path:
    // two leading blanks arrive as three, and quotes stay as they are.
    const Case cases[] = {
        {"", " "},
        {"-x", " -x"},
        {"  two  blanks ", "   two  blanks "},
        {"\"C:\\a b\\c.txt\" /q", " \"C:\\a b\\c.txt\" /q"},
    };
    for (const Starter& starter : kStarters) {
        for (const Case& c : cases) {
            // A new directory for each run, since a ".done" marker from an earlier run would end
            // the wait below at once.
            test::TempDir dir;
            const std::string report = dir / "report.txt";
            test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", report);
            ASSERT_EQ(starter.start(test::ProcessChildPath().c_str(), c.arguments), 1)
                << starter.name << " " << test::Escaped(c.arguments);
            ASSERT_TRUE(test::WaitForPath(report + ".done", 30000));
            EXPECT_EQ(test::ReadFileBytes(report), c.seen)
                << starter.name << " " << test::Escaped(c.arguments);
        }
    }
}

TEST(StartProgram, WaitingStartsReturnOnlyAfterTheProgramEnded) {
    // A start that did not wait returns before the program has even begun its sleep.
    for (const Starter& starter : {kStarters[1], kStarters[2], kStarters[3]}) {
        test::TempDir dir;
        const std::string report = dir / "report.txt";
        test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", report);
        test::ScopedEnvironment sleep("PROCESS_CHILD_SLEEP_MS", "300");
        ASSERT_EQ(starter.start(test::ProcessChildPath().c_str(), ""), 1) << starter.name;
        // Looks once instead of waiting: the child writes the marker only after its 300 ms sleep,
        // so it is there already only if the starter waited.
        EXPECT_TRUE(test::PathExists(report + ".done")) << starter.name << " returned early";
    }
}

// A window of this thread that notes whether the child had ended when a message
// posted to it was dispatched.
struct PumpWatch {
    std::string doneMarker;
    int dispatched = 0;
    bool childRanThen = false;
};
// A window procedure gets no pointer to the test's locals, hence the global. It is null outside
// the pump test, and WM_APP then falls through to DefWindowProcA.
PumpWatch* g_watch = nullptr;

LRESULT CALLBACK WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && g_watch) {
        ++g_watch->dispatched;
        // A missing marker counts as still running, because the child writes it after its sleep,
        // just before it ends.
        g_watch->childRanThen = !test::PathExists(g_watch->doneMarker);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(StartProgramAndPump, DispatchesTheCallersMessagesAndIdlesWhileWaiting) {
    test::TempDir dir;
    const std::string report = dir / "report.txt";
    PumpWatch watch;
    watch.doneMarker = report + ".done";
    g_watch = &watch;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WatchProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ProcessTestPumpWatch";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("ProcessTestPumpWatch", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);

    test::ScopedEnvironment reportTo("PROCESS_CHILD_REPORT", report);
    test::ScopedEnvironment sleep("PROCESS_CHILD_SLEEP_MS", "1000");
    // Posted from another thread once the wait has begun.
    std::thread poster([window] {
        // Falls well inside the child's sleep of 1000 ms, so a pumping wait dispatches the message
        // while the marker is still missing.
        Sleep(250);
        PostMessageA(window, WM_APP, 0, 0);
    });
    const ULONGLONG processorBefore = ProcessorTime100ns();
    const DWORD start = GetTickCount();
    const int result = StartProgramAndPump(test::ProcessChildPath().c_str(), "");
    const DWORD waitedMs = GetTickCount() - start;
    // 10000 units of 100 ns make a millisecond: 500000 units are 50 ms.
    const ULONGLONG processorMs = (ProcessorTime100ns() - processorBefore) / 10000;
    poster.join();
    // watch is a local of this test, so the global must not outlive it.
    g_watch = nullptr;
    DestroyWindow(window);

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(test::PathExists(watch.doneMarker));
    EXPECT_EQ(watch.dispatched, 1);
    EXPECT_TRUE(watch.childRanThen) << "the message was dispatched only after the wait";
    // The child alone sleeps 1000 ms; the lower bound leaves room for coarse ticks.
    EXPECT_GE(waitedMs, 750u);
    // A wait that polled would cost about as much processor time as it waited.
    EXPECT_LT(processorMs * 10, static_cast<ULONGLONG>(waitedMs))
        << "processor " << processorMs << " ms while waiting " << waitedMs << " ms";
}

TEST(StartProgramAndPumpSharing, TheProgramWritesThroughTheHandleAndHandsBackItsExitCode) {
    test::TempDir dir;
    const std::string path = dir / "shared.log";
    // Null security attributes make the handle not inheritable, so the child can write through it
    // only if the start function changes that.
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsValid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), "parent\r\n", 8, &written, nullptr));
    // An inherited handle has the same value in the child, which reads it as decimal from its
    // environment. Windows handle values fit in 32 bits, so the narrowing loses nothing.
    const std::string value =
        std::to_string(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(file.Get())));
    test::ScopedEnvironment write("PROCESS_CHILD_WRITE", value);
    // Larger than a byte, so a code cut to eight bits would show up as 194.
    test::ScopedEnvironment exitWith("PROCESS_CHILD_EXIT", "3010");

    DWORD exitCode = 0;
    ASSERT_EQ(StartProgramAndPumpSharing(test::ProcessChildPath().c_str(), value.c_str(),
                                         file.Get(), &exitCode),
              1);
    EXPECT_EQ(exitCode, 3010u);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(file.Get(), &flags));
    // Left inheritable, the handle would also pass to later programs started with inheritance,
    // which could keep the file open.
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "the handle stays inheritable";
    // The program wrote at the shared position: this process goes on after its line.
    ASSERT_TRUE(WriteFile(file.Get(), "parent again\r\n", 14, &written, nullptr));
    // Closed before the read, since an open that does not share writing fails while a write handle
    // exists.
    file.Close();
    // The first line takes 8 bytes and the child's 7, so the last one starts at 15. Had the
    // position not been shared, it would start at 8 and overwrite the child's line.
    EXPECT_EQ(test::ReadFileBytes(path), "parent\r\nchild\r\nparent again\r\n");
}

} // namespace
