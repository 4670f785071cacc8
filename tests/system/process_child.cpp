// A program for the process tests to start. What it does is told by its environment,
// which a started program inherits, so that its command line stays free for the test:
//   PROCESS_CHILD_REPORT   file that receives the command line, byte for byte
//   PROCESS_CHILD_HOLD     name of an event to wait for (at most a minute) before ending
//   PROCESS_CHILD_COUNT    a shared-DLL count (its file path) to raise by 1 after the
//                          wait, PROCESS_CHILD_COUNT_TIMES times; 5 when a raise fails
//   PROCESS_CHILD_COUNT_SESSION  "1": the raises go through one SharedCountSession;
//                          "exit": so do they, and then the program ends by ExitProcess
//                          (exit code 7) with the session still alive
//   PROCESS_CHILD_SLEEP_MS milliseconds to sleep before ending
//   PROCESS_CHILD_WRITE    decimal value of an inherited file handle to write "child\r\n" to
//   PROCESS_CHILD_EXIT     the exit code to end with (decimal)
// Once done it writes "<report>.done", so a test can tell whether it has ended.
#include "base/scoped_handle.h"
#include "setup/system/shared_counts_uninstall.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return value;
}

// Written beside the file and renamed, so that a reader never sees half of it.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    ScopedStdioFile file(std::fopen(partial.c_str(), "wb"));
    if (!file.IsValid()) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size();
    // The close writes the last bytes: it counts as much as the write.
    return file.Close() && written &&
           MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int main() {
    const std::string report = Environment("PROCESS_CHILD_REPORT");
    if (!report.empty() && !WriteWhole(report, GetCommandLineA())) {
        return 2;
    }
    const std::string hold = Environment("PROCESS_CHILD_HOLD");
    if (!hold.empty()) {
        const ScopedKernelHandle release(OpenEventA(SYNCHRONIZE, FALSE, hold.c_str()));
        if (!release.IsValid()) {
            return 3;
        }
        WaitForSingleObject(release.Get(), 60000);
    }
    const std::string count = Environment("PROCESS_CHILD_COUNT");
    if (!count.empty()) {
        const unsigned long times =
            std::strtoul(Environment("PROCESS_CHILD_COUNT_TIMES").c_str(), nullptr, 10);
        const std::string session = Environment("PROCESS_CHILD_COUNT_SESSION");
        if (session.empty()) {
            for (unsigned long i = 0; i < times; ++i) {
                if (!AdjustSharedDllCount(count.c_str(), 1)) {
                    return 5;
                }
            }
        } else {
            SharedCountSession counts;
            SharedCountChange change;
            for (unsigned long i = 0; i < times; ++i) {
                if (!counts.Raise(count.c_str(), 1, &change)) {
                    return 5;
                }
            }
            if (session == "exit") {
                ExitProcess(7); // as an ODBC installer that ends the process inside a step
            }
        }
    }
    const std::string sleep = Environment("PROCESS_CHILD_SLEEP_MS");
    if (!sleep.empty()) {
        Sleep(static_cast<DWORD>(std::strtoul(sleep.c_str(), nullptr, 10)));
    }
    const std::string write = Environment("PROCESS_CHILD_WRITE");
    if (!write.empty()) {
        // Not owned: the handle is the parent's, which goes on with it after this ends.
        const HANDLE file = reinterpret_cast<HANDLE>(
            static_cast<ULONG_PTR>(std::strtoul(write.c_str(), nullptr, 10)));
        DWORD written = 0;
        if (!WriteFile(file, "child\r\n", 7, &written, nullptr) || written != 7) {
            return 5;
        }
    }
    if (!report.empty() && !WriteWhole(report + ".done", "done")) {
        return 4;
    }
    const std::string exitCode = Environment("PROCESS_CHILD_EXIT");
    return exitCode.empty() ? 0 : static_cast<int>(std::strtoul(exitCode.c_str(), nullptr, 10));
}
