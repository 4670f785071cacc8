// Running the real tamrock.exe in a setup directory of its own and seeing what it did:
// its exit code, every message box it showed (caption, text, icon, buttons) and every
// window it created; and the changes to the prefix that such runs need, each undone
// at the end of its scope.
#pragma once

#include "tests/harness/test_support.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace apptest {

struct MessageBoxSeen {
    std::string caption;
    std::string text;
    bool hasIcon = false;
    std::vector<std::string> buttons; // texts of its buttons, in order
};

struct TamrockRun {
    bool finished = false; // false: not started, or killed at the time-out
    DWORD exitCode = 0;
    std::vector<MessageBoxSeen> boxes; // in the order they appeared; each was closed by OK
    // Class names of the windows the process created, in order ("?" when a window was
    // gone before its class could be read).
    std::vector<std::string> windowsCreated;
};

struct RunOptions {
    std::string tail;       // the command line after the program's name
    std::string currentDir; // starting directory; empty: the program's directory
    // Variables added to (or replacing those of) this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    DWORD timeoutMs = 30000;
};

// A scratch setup directory holding a copy of tamrock.exe; the list files lie beside it.
class TamrockSetup {
  public:
    TamrockSetup();
    const std::string& Dir() const { return m_dir.Path(); }
    std::string Exe() const { return m_dir / "tamrock.exe"; }
    std::string operator/(const std::string& name) const { return m_dir / name; }
    void WriteFileList(const std::string& bytes) const;
    void WriteDriverList(const std::string& bytes) const;
    TamrockRun Run(const RunOptions& options) const;

  private:
    test::TempDir m_dir;
};

// Starts exe with options and watches it until it ends.
TamrockRun RunTamrock(const std::string& exe, const RunOptions& options);

// Copies the file from to to, replacing a file there; false when it was not copied.
[[nodiscard]] bool Copy(const std::string& from, const std::string& to);

// A unique file name of the 8.3 form: "tk", six hexadecimal digits and extension.
std::string UniqueShortName(const std::string& extension);

// A file of the system directory (or of another directory of the prefix) that a test
// replaces or removes: the original is saved first and put back at the end (a file
// that was not there is removed again).
class PrefixFileGuard {
  public:
    explicit PrefixFileGuard(const std::string& name);
    PrefixFileGuard(const std::string& directory, const std::string& name);
    ~PrefixFileGuard();
    PrefixFileGuard(const PrefixFileGuard&) = delete;
    PrefixFileGuard& operator=(const PrefixFileGuard&) = delete;
    const std::string& Path() const { return m_path; }
    // Puts a copy of source in its place; true on success.
    [[nodiscard]] bool Install(const std::string& source) const;
    // Removes it; true when it is gone.
    [[nodiscard]] bool Remove() const;

  private:
    test::TempDir m_backupDir;
    std::string m_path;
    std::string m_backup;
    bool m_existed;
};

// Wine's per-program DLL overrides for tamrock.exe, e.g. {{"odbccp32", "native"}}, in
// HKCU\Software\Wine\AppDefaults\tamrock.exe\DllOverrides; removed at the end. Wine
// reads WINEDLLOVERRIDES of a program from its Unix environment, not from the Windows
// environment a CreateProcess caller passes, so the registry is how a test steers one
// run.
class TamrockDllOverrides {
  public:
    using Overrides = std::vector<std::pair<std::string, std::string>>;
    // program: the file name of another program to steer (the 64-bit set's).
    explicit TamrockDllOverrides(const Overrides& overrides,
                                 const std::string& program = "tamrock.exe");
    ~TamrockDllOverrides();
    TamrockDllOverrides(const TamrockDllOverrides&) = delete;
    TamrockDllOverrides& operator=(const TamrockDllOverrides&) = delete;

  private:
    std::string m_programKey;
    bool m_createdProgramKey = false;
    bool m_createdOverridesKey = false;
    std::vector<std::string> m_names;
};

// Wine's version identity for tamrock.exe ("win95", ...), removed at the end.
class TamrockIdentity {
  public:
    explicit TamrockIdentity(const std::string& version);
    ~TamrockIdentity();
    TamrockIdentity(const TamrockIdentity&) = delete;
    TamrockIdentity& operator=(const TamrockIdentity&) = delete;

  private:
    bool m_createdProgramKey = false;
};

// The recording ODBC installer library in the system directory, chosen for tamrock.exe
// (with native odbc32 for version queries), and the file its calls are written to.
class RecorderInstalled {
  public:
    RecorderInstalled();
    // Another build of it (library) in another system directory, chosen for program: the
    // x86_64 build in the native system directory for tamrock64.exe.
    RecorderInstalled(const std::string& systemDir, const std::string& library,
                      const std::string& program);
    bool Ok() const { return m_installed; }
    // Variables that send the record to this log and script the results ("1,0,1").
    std::vector<std::pair<std::string, std::string>>
    Environment(const std::string& results = "") const;
    // The lines recorded so far.
    std::vector<std::string> Calls() const;
    // Empties the log for the next run.
    void Clear() const;

  private:
    PrefixFileGuard m_library;
    TamrockDllOverrides m_overrides;
    test::TempDir m_logDir;
    std::string m_log;
    bool m_installed;
};

// The record's form of bytes: printable ASCII but the backslash as it is, every other
// byte as \xHH.
std::string Escape(const std::string& bytes);
// Expected record lines of the recording library. wait: "visible", "hidden", "absent".
std::string DriverManagerCall(const std::string& wait);
std::string KeywordCall(const std::string& keywords, const std::string& wait);
std::string InfCall(const std::string& infPath, const std::string& description,
                    const std::string& wait);
std::string DetachLine(const std::string& wait);

// Removes the registrations of the given drivers from HKLM\Software\ODBC\ODBCINST.INI
// at the end (the key of each and its entry under "ODBC Drivers"). On 64-bit Windows view
// KEY_WOW64_64KEY removes them from the 64-bit view instead of the caller's own.
class OdbcDriverCleanup {
  public:
    explicit OdbcDriverCleanup(std::vector<std::string> descriptions, REGSAM view = 0)
        : m_descriptions(std::move(descriptions)), m_view(view) {}
    ~OdbcDriverCleanup();
    OdbcDriverCleanup(const OdbcDriverCleanup&) = delete;
    OdbcDriverCleanup& operator=(const OdbcDriverCleanup&) = delete;

  private:
    std::vector<std::string> m_descriptions;
    REGSAM m_view;
};

// Removes the given data sources at the end wherever an ODBC installer may have put them:
// each name under "ODBC Data Sources" and its key under HKLM and HKCU
// Software\ODBC\ODBC.INI (Wine keeps names and attributes in other roots than Windows).
// view as for OdbcDriverCleanup.
class DataSourceCleanup {
  public:
    explicit DataSourceCleanup(std::vector<std::string> names, REGSAM view = 0)
        : m_names(std::move(names)), m_view(view) {}
    ~DataSourceCleanup();
    DataSourceCleanup(const DataSourceCleanup&) = delete;
    DataSourceCleanup& operator=(const DataSourceCleanup&) = delete;

  private:
    std::vector<std::string> m_names;
    REGSAM m_view;
};

// A string value of a registry key; found is false when the key or value is missing.
struct RegistryValue {
    bool found = false;
    std::string value;
};
// view: 0 for the caller's own view, KEY_WOW64_64KEY or KEY_WOW64_32KEY for the other.
RegistryValue ReadRegistryString(HKEY root, const std::string& key, const std::string& name,
                                 REGSAM view = 0);

// What a file holds, for comparisons with readable failures: "fixture <version>" for
// the bytes of a fixture library, "missing" when it cannot be read, else its size.
std::string Identify(const std::string& path);

// One line of tamrock's log: its four tab-separated columns, escapes as written.
struct LogLine {
    std::string kind;
    std::string subject;
    std::string outcome;
    std::string detail; // "name=value" items joined by "; "
    // The value of the first item called name; found is false when there is none.
    std::string Item(const std::string& name, bool* found = nullptr) const;
};
// The lines of a log (each ended by CR LF, which is not part of it); a last line
// without CR LF is reported as "<unterminated>" followed by its text. Empty when the
// file cannot be read.
std::vector<std::string> ReadLogLines(const std::string& path);
LogLine ParseLogLine(const std::string& line);
// The lines, each followed by "\n": for comparisons whose failures show them one a line.
std::string JoinLines(const std::vector<std::string>& lines);

// The system's own text of a Windows error as a log's item shows it, "2 File not found."
// (a "%" of the text written as "%25").
std::string LoggedErrorDetail(DWORD error);

// The example installer (examples/nsis) run with its pages shown, as a user who clicks
// through them would: Install or Close on each page where it is enabled, else Cancel; its
// message boxes are read and closed by OK. finished is false when it was still running
// after two minutes (it is then ended).
struct InstallerRun {
    test::RunResult result;
    std::vector<std::string> boxes;
};
InstallerRun RunInstallerWithPages(const std::string& installDir);
// The example installer silently (/S, no boxes) or with its pages shown; /D= comes last
// and unquoted, blanks and all.
InstallerRun RunExampleInstaller(const std::string& installDir, bool withPages);

// Runs wineboot -r in the prefix: Wine's next start of Windows, which carries out what
// was scheduled for it. True when it ran and ended.
[[nodiscard]] bool RestartWindows();

} // namespace apptest
