// What the tests share: scratch directories, file bytes, starting a program under
// test with a time-out, and watching for its message boxes.
#pragma once

#include "base/scoped_handle.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Throws test::Failure with the printf-style message: for helpers that cannot go on.
// GoogleTest reports it as a failure of the test that called the helper and goes on
// with the next test; a program without GoogleTest ends with the message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const char* format, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

// A Windows path of a Unix path in the build tree (Wine maps / to drive Z:).
std::string WinPath(const std::string& unixPath);

// A fresh directory under the temporary directory (or under base when given), removed
// with all it holds. Its own name is a DOS name ("T" and seven hex digits), so that the
// whole path is in 8.3 form when base is. Gives up after a bounded number of names and
// fails with the reason: a scratch directory that cannot be made leaves nothing to test.
class TempDir {
  public:
    explicit TempDir(const std::string& base = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // The directory's own name, the last component of Path().
    std::string Name() const { return m_path.substr(m_path.rfind('\\') + 1); }
    // Path of name inside the directory.
    std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

  private:
    std::string m_path;
};

// A name no other test or run uses: "<prefix>-<process id>-<tick count>-<n>" (the
// numbers in hexadecimal but n), the tick count keeping a name of an ended process whose
// id comes back from being taken again.
std::string UniqueName(const std::string& prefix);

// Sets a variable of this process's environment, and so of the programs it starts, while
// in scope; then its former value, or its absence, comes back. Fail()s when it cannot be
// set.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string m_name;
    bool m_wasSet = false;
    std::string m_previous;
};

// Makes directory this process's current one while in scope; the previous one is current
// again after it. Fail()s when the directory cannot be made current.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::string& directory);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    std::string m_previous;
};

// Removes a file or a directory tree, clearing attributes that would stop it.
void RemoveTree(const std::string& path);

// Writes the file (replacing it) with exactly these bytes; Fail()s when that cannot be
// done, so that a test never runs on a fixture that is not there.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
// The Windows directory; fails the test when the system cannot tell.
std::string WindowsDir();
// The short form of path as GetShortPathNameA gives it (path itself where it is short
// already); Fail()s when the system gives none (a path that is not there).
std::string ShortPath(const std::string& path);

// A handle opened without sharing, so that other processes meet a sharing violation.
class LockedFile {
  public:
    explicit LockedFile(const std::string& path);
    bool IsLocked() const { return m_handle.IsValid(); }

  private:
    ScopedFileHandle m_handle;
};

struct RunResult {
    bool finished = false; // false: killed at the time-out
    DWORD exitCode = 0;
    DWORD processId = 0;
};

// Starts commandLine (program path first) in currentDir (null: this process's) and
// returns at once with the process's handle (processId, when given, gets its id). Not
// valid when it could not be started, the reason in GetLastError().
ScopedKernelHandle LaunchProgram(const std::string& commandLine, const char* currentDir = nullptr,
                                 DWORD* processId = nullptr);

// Starts commandLine (program path first) in currentDir (null: this process's) and
// waits for it up to timeoutMs; a program still running then is terminated.
RunResult RunProgram(const std::string& commandLine, DWORD timeoutMs = 30000,
                     const char* currentDir = nullptr);

// The whole text of a window (a window's caption, a control's text).
std::string WindowText(HWND hwnd);

// Top-level windows that belong to a process.
std::vector<HWND> WindowsOfProcess(DWORD processId);

// Watches, on a thread of its own, for dialog boxes captioned caption (of any
// process), records each one's text exactly and presses its OK button.
class MessageBoxWatcher {
  public:
    explicit MessageBoxWatcher(const std::string& caption = "Tamrock");
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // The texts of the boxes seen so far, in order.
    std::vector<std::string> Texts();

  private:
    void Watch();
    std::string m_caption;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    std::vector<HWND> m_seen;
    std::thread m_thread;
};

// The Windows identity that Wine reports to this test executable: "win95", "nt351",
// "nt40", "win31", or "" for Wine's default.
std::string WineIdentity();

} // namespace test
