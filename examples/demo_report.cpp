// Runs tamrock on the example setup, first as a dry run and then for real, each with
// its log, which it prints; then tells, in a few lines, what the real run did: which
// listed files were installed or left alone and why, which drivers are registered
// with which values, which data sources are configured, and whether anything waits for
// the next start of Windows. On 64-bit Windows both runs take /X64, and the report tells
// it for each set: the 32-bit one in the 32-bit system directory and registry view, the
// 64-bit one in the native ones.
//
//   demo_report.exe <setup directory> [<listed file held open>]
// The setup directory holds tamrock.exe, its list files (the data sources' too) and
// SETUP.INI, and for the 64-bit set the 64-bit lists and x64\ with tamrock64.exe and its
// files.
#include "setup/install/file_version.h"
#include "setup/install/pending_operations.h"
#include "setup/paths/path_text.h"
#include "base/scoped_handle.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<CString> ListEntries(const CString& path) {
    std::vector<CString> entries;
    LineReader reader(path);
    CString line;
    while (reader.ReadLine(line)) {
        if (!line.IsEmpty()) {
            entries.push_back(line);
        }
    }
    return entries;
}

CString SystemDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? CString(buffer) : CString();
}

CString WindowsDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? CString(buffer) : CString();
}

bool On64BitWindows() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// One set as this 32-bit program sees it: the 64-bit set's system directory is the native
// system32, which it reaches as Sysnative, and its drivers are in the 64-bit view.
struct Set {
    const char* name;       // "32-bit" or "64-bit"
    CString systemDir;      // as this program reaches it
    CString shownSystemDir; // as the set's own program names it
    CString sourceDir;      // where the set's files come from
    std::vector<CString> files;
    std::vector<CString> drivers;
    REGSAM view;
    std::vector<CString> before; // the listed files' versions before the runs
};

CString Shown(const CString& version) {
    return version.IsEmpty() ? CString("none") : version;
}

// Every string and number value of an open key, one a line.
void PrintValues(HKEY handle);

void ReportDriver(const Set& set, const CString& description) {
    const CString key = "Software\\ODBC\\ODBCINST.INI\\" + description;
    ScopedRegKey handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | set.view, handle.Receive()) !=
        ERROR_SUCCESS) {
        std::printf("  driver \"%s\": NOT registered in the %s view\n",
                    static_cast<const char*>(description), set.name);
        return;
    }
    std::printf("  driver \"%s\": registered under HKLM\\%s of the %s view\n",
                static_cast<const char*>(description), static_cast<const char*>(key), set.name);
    PrintValues(handle.Get());
}

// The data sources listed under "ODBC Data Sources" of both roots in the set's view, each
// with the attributes kept under ODBC.INI\<name> of either root. Windows keeps a system
// data source in HKLM and a user one in HKCU; Wine 8 keeps every name in HKLM and every
// attribute in HKCU.
void ReportDataSources(const Set& set) {
    const char kDataSources[] = "Software\\ODBC\\ODBC.INI";
    const struct {
        HKEY key;
        const char* name;
    } roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
    bool any = false;
    for (const auto& root : roots) {
        ScopedRegKey names;
        if (RegOpenKeyExA(root.key, (std::string(kDataSources) + "\\ODBC Data Sources").c_str(), 0,
                          KEY_READ | set.view, names.Receive()) != ERROR_SUCCESS) {
            continue;
        }
        for (DWORD i = 0;; ++i) {
            char name[256];
            BYTE driver[1024];
            DWORD nameSize = sizeof name, driverSize = sizeof driver - 1, type = 0;
            if (RegEnumValueA(names.Get(), i, name, &nameSize, nullptr, &type, driver,
                              &driverSize) != ERROR_SUCCESS) {
                break;
            }
            driver[driverSize] = 0;
            any = true;
            std::printf("  data source \"%s\" (driver \"%s\"): named under %s\\%s\\ODBC Data "
                        "Sources of the %s view\n",
                        name, reinterpret_cast<char*>(driver), root.name, kDataSources, set.name);
            for (const auto& place : roots) {
                ScopedRegKey attributes;
                if (RegOpenKeyExA(place.key, (std::string(kDataSources) + "\\" + name).c_str(), 0,
                                  KEY_READ | set.view, attributes.Receive()) == ERROR_SUCCESS) {
                    std::printf("      its attributes under %s\\%s\\%s:\n", place.name,
                                kDataSources, name);
                    PrintValues(attributes.Get());
                }
            }
        }
    }
    if (!any) {
        std::printf("  no data source in the %s view\n", set.name);
    }
}

void PrintValues(HKEY handle) {
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[1024];
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(handle, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        data[dataSize] = 0;
        if (type == REG_SZ) {
            std::printf("      %s = %s\n", name, reinterpret_cast<char*>(data));
        } else if (type == REG_DWORD) {
            std::printf("      %s = %lu\n", name, *reinterpret_cast<DWORD*>(data));
        }
    }
}

// The log's lines, indented, its columns set apart by blanks.
void PrintLog(const CString& path) {
    LineReader reader(path);
    CString line;
    while (reader.ReadLine(line)) {
        if (!line.IsEmpty()) {
            std::printf("      %s\n",
                        static_cast<const char*>(StrReplace(line, "\t", "  |  ", kMatchCase)));
        }
    }
}

// What the real run did with the listed files of one set.
void ReportFiles(const Set& set, const std::vector<PendingFileOperation>& pending) {
    for (size_t i = 0; i < set.files.size(); ++i) {
        const CString& f = set.files[i];
        const CString target = JoinPath(set.systemDir, f);
        const CString offered = GetFileVersionString(JoinPath(set.sourceDir, f));
        const CString after = GetFileVersionString(target);
        const char* name = f;
        CString waiting;
        for (const PendingFileOperation& operation : PendingOperationsOn(pending, target)) {
            waiting = operation.newFile; // the last one decides
        }
        if (!waiting.IsEmpty()) {
            std::printf("  %s is in use: the new %s waits beside it as %s and takes its place at "
                        "the next start of Windows\n",
                        name, static_cast<const char*>(offered),
                        static_cast<const char*>(GetFileNamePart(waiting)));
        } else if (after == offered && set.before[i] != offered) {
            std::printf("  installed %s %s into %s (the system had %s)\n", name,
                        static_cast<const char*>(offered),
                        static_cast<const char*>(set.shownSystemDir),
                        static_cast<const char*>(Shown(set.before[i])));
        } else if (after == set.before[i] && !set.before[i].IsEmpty()) {
            std::printf("  left %s alone: the system's %s is %s than the setup's %s\n", name,
                        static_cast<const char*>(set.before[i]),
                        CompareVersions(set.before[i], offered) > 0 ? "newer" : "not older",
                        static_cast<const char*>(Shown(offered)));
        } else {
            std::printf("  %s: system version %s before, %s after (setup brings %s)\n", name,
                        static_cast<const char*>(Shown(set.before[i])),
                        static_cast<const char*>(Shown(after)),
                        static_cast<const char*>(Shown(offered)));
        }
    }
    for (const CString& entry : set.drivers) {
        ReportDriver(set, StrBefore(entry, "|"));
    }
    ReportDataSources(set);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_report <setup directory> [<listed file held open>]\n");
        return 2;
    }
    const CString setupDir = argv[1];
    const CString heldName = argc > 2 ? argv[2] : "";
    const bool bothSets = On64BitWindows();
    std::vector<Set> sets;
    sets.push_back(Set{"32-bit",
                       SystemDirectory(),
                       SystemDirectory(),
                       setupDir,
                       ListEntries(JoinPath(setupDir, "ODBCFile.dat")),
                       ListEntries(JoinPath(setupDir, "ODBCSrce.dat")),
                       KEY_WOW64_32KEY,
                       {}});
    if (bothSets) {
        sets.push_back(Set{"64-bit",
                           JoinPath(WindowsDirectory(), "Sysnative"),
                           JoinPath(WindowsDirectory(), "system32"),
                           JoinPath(setupDir, "x64"),
                           ListEntries(JoinPath(setupDir, "ODBCFile64.dat")),
                           ListEntries(JoinPath(setupDir, "ODBCSrce64.dat")),
                           KEY_WOW64_64KEY,
                           {}});
    }
    for (Set& set : sets) {
        for (const CString& f : set.files) {
            set.before.push_back(GetFileVersionString(JoinPath(set.systemDir, f)));
        }
    }

    const std::string program =
        std::string("\"") + static_cast<const char*>(JoinPath(setupDir, "tamrock.exe")) + "\" " +
        static_cast<const char*>(setupDir) + " | C:\\demo\\admin | " +
        static_cast<const char*>(JoinPath(setupDir, "SETUP.INI")) + " | " +
        (bothSets ? "/X64 " : "");
    const CString dryLog = JoinPath(GetDirectoryPart(setupDir), "whatif.log");
    const CString realLog = JoinPath(GetDirectoryPart(setupDir), "tamrock.log");
    // Held the way a running program holds a library it uses: others may read it.
    std::vector<ScopedFileHandle> held;
    if (!heldName.IsEmpty()) {
        for (const Set& set : sets) {
            const CString path = JoinPath(set.systemDir, heldName);
            std::printf("\n(Another program holds the %s set's %s open during both runs.)",
                        set.name, static_cast<const char*>(JoinPath(set.shownSystemDir, heldName)));
            held.emplace_back(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        }
        std::printf("\n");
    }

    const std::string dryRun =
        program + "/WHATIF /EXITCODES /LOG=" + static_cast<const char*>(dryLog);
    std::printf("\nFirst a dry run, which changes nothing and says what a real run would do:\n"
                "  %s\n",
                dryRun.c_str());
    const test::RunResult dry = test::RunProgram(dryRun, 60000);
    std::printf("  exit code %lu%s; its log, %s:\n", dry.exitCode,
                dry.finished ? "" : ", did not finish in time", static_cast<const char*>(dryLog));
    PrintLog(dryLog);
    for (const Set& set : sets) {
        bool unchanged = true;
        for (size_t i = 0; i < set.files.size(); ++i) {
            unchanged = unchanged && GetFileVersionString(JoinPath(set.systemDir, set.files[i])) ==
                                         set.before[i];
        }
        std::printf("  the listed files in the %s system directory are %s\n", set.name,
                    unchanged ? "unchanged" : "CHANGED");
    }

    const std::string commandLine =
        program + "/EXITCODES /LOG=" + static_cast<const char*>(realLog);
    std::printf("\nThe real run:\n  %s\n", commandLine.c_str());
    test::RunResult run;
    std::vector<std::string> boxes;
    {
        test::MessageBoxWatcher watcher;
        run = test::RunProgram(commandLine, 60000);
        boxes = watcher.Texts();
    }
    held.clear();
    std::printf("  its log, %s:\n", static_cast<const char*>(realLog));
    PrintLog(realLog);
    std::printf("\nWhat tamrock did (exit code %lu%s):\n", run.exitCode,
                run.finished ? "" : ", did not finish in time");
    for (const std::string& text : boxes) {
        std::printf("  message box \"Tamrock\": %s\n", text.c_str());
    }
    if (boxes.empty()) {
        std::printf("  no message box\n");
    }
    const std::vector<PendingFileOperation> pending = ReadPendingFileOperations();
    for (const Set& set : sets) {
        if (bothSets) {
            std::printf(" The %s set:\n", set.name);
        }
        ReportFiles(set, pending);
    }
    if (pending.empty()) {
        std::printf("  nothing waits for the next start of Windows\n");
        return 0;
    }
    std::printf("  waiting for the next start of Windows%s:\n",
                bothSets ? " (the files as this 32-bit program names them)" : "");
    for (const PendingFileOperation& operation : pending) {
        if (operation.newFile.IsEmpty()) {
            std::printf("      delete %s\n", static_cast<const char*>(operation.path));
        } else {
            std::printf("      rename %s to %s\n", static_cast<const char*>(operation.newFile),
                        static_cast<const char*>(operation.path));
        }
    }
    std::printf("\nRestarting Windows (wineboot -r carries out what waits)...\n");
    const test::RunResult restart = test::RunProgram("wineboot.exe -r", 120000);
    if (!restart.finished) {
        std::printf("  the restart did not finish in time\n");
        return 0;
    }
    for (const Set& set : sets) {
        for (const CString& f : set.files) {
            std::printf(
                "  the %s set's %s in %s is now version %s\n", set.name,
                static_cast<const char*>(f), static_cast<const char*>(set.shownSystemDir),
                static_cast<const char*>(Shown(GetFileVersionString(JoinPath(set.systemDir, f)))));
        }
    }
    return 0;
}
