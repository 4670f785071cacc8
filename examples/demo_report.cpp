// Runs tamrock on the example setup, first as a dry run and then for real, each with
// its log, which it prints; then tells, in a few lines, what the real run did: which
// listed files were installed or left alone and why, which drivers are registered
// with which values, and whether anything waits for the next start of Windows.
//
//   demo_report.exe <setup directory>
// The setup directory holds tamrock.exe, its two list files and SETUP.INI.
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

CString Shown(const CString& version) {
    return version.IsEmpty() ? CString("none") : version;
}

void ReportDriver(const CString& description) {
    const CString key = "Software\\ODBC\\ODBCINST.INI\\" + description;
    ScopedRegKey handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.Receive()) != ERROR_SUCCESS) {
        std::printf("  driver \"%s\": NOT registered\n", static_cast<const char*>(description));
        return;
    }
    std::printf("  driver \"%s\": registered under HKLM\\%s\n",
                static_cast<const char*>(description), static_cast<const char*>(key));
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[1024];
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(handle.Get(), i, name, &nameSize, nullptr, &type, data, &dataSize) !=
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_report <setup directory> [<listed file held open>]\n");
        return 2;
    }
    const CString setupDir = argv[1];
    const CString heldName = argc > 2 ? argv[2] : "";
    const CString systemDir = SystemDirectory();
    const std::vector<CString> files = ListEntries(JoinPath(setupDir, "ODBCFile.dat"));
    const std::vector<CString> drivers = ListEntries(JoinPath(setupDir, "ODBCSrce.dat"));

    std::vector<CString> before;
    for (const CString& f : files) {
        before.push_back(GetFileVersionString(JoinPath(systemDir, f)));
    }

    const std::string program =
        std::string("\"") + static_cast<const char*>(JoinPath(setupDir, "tamrock.exe")) + "\" " +
        static_cast<const char*>(setupDir) + " | C:\\demo\\admin | " +
        static_cast<const char*>(JoinPath(setupDir, "SETUP.INI")) + " | ";
    const CString dryLog = JoinPath(GetDirectoryPart(setupDir), "whatif.log");
    const CString realLog = JoinPath(GetDirectoryPart(setupDir), "tamrock.log");
    if (!heldName.IsEmpty()) {
        std::printf("\n(Another program holds %s open during both runs.)\n",
                    static_cast<const char*>(JoinPath(systemDir, heldName)));
    }
    // Held the way a running program holds a library it uses: others may read it.
    ScopedFileHandle held(heldName.IsEmpty()
                              ? INVALID_HANDLE_VALUE
                              : CreateFileA(JoinPath(systemDir, heldName), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));

    const std::string dryRun =
        program + "/WHATIF /EXITCODES /LOG=" + static_cast<const char*>(dryLog);
    std::printf("\nFirst a dry run, which changes nothing and says what a real run would do:\n"
                "  %s\n",
                dryRun.c_str());
    const test::RunResult dry = test::RunProgram(dryRun, 60000);
    std::printf("  exit code %lu%s; its log, %s:\n", dry.exitCode,
                dry.finished ? "" : ", did not finish in time", static_cast<const char*>(dryLog));
    PrintLog(dryLog);
    bool unchanged = true;
    for (size_t i = 0; i < files.size(); ++i) {
        unchanged = unchanged && GetFileVersionString(JoinPath(systemDir, files[i])) == before[i];
    }
    std::printf("  the listed files in the system directory are %s\n",
                unchanged ? "unchanged" : "CHANGED");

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
    held.Close();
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
    for (size_t i = 0; i < files.size(); ++i) {
        const CString& f = files[i];
        const CString target = JoinPath(systemDir, f);
        const CString offered = GetFileVersionString(JoinPath(setupDir, f));
        const CString after = GetFileVersionString(target);
        const char* name = f;
        CString waiting;
        for (const PendingFileOperation& operation : PendingOperationsOn(pending, target)) {
            waiting = operation.newFile; // the last one decides
        }
        if (!waiting.IsEmpty()) {
            std::printf("  %s is in use: the new %s waits beside it as %s and takes its place at "
                        "the next start of Windows\n",
                        name, static_cast<const char*>(offered), static_cast<const char*>(waiting));
        } else if (after == offered && before[i] != offered) {
            std::printf("  installed %s %s into %s (the system had %s)\n", name,
                        static_cast<const char*>(offered), static_cast<const char*>(systemDir),
                        static_cast<const char*>(Shown(before[i])));
        } else if (after == before[i] && !before[i].IsEmpty()) {
            std::printf("  left %s alone: the system's %s is %s than the setup's %s\n", name,
                        static_cast<const char*>(before[i]),
                        CompareVersions(before[i], offered) > 0 ? "newer" : "not older",
                        static_cast<const char*>(Shown(offered)));
        } else {
            std::printf("  %s: system version %s before, %s after (setup brings %s)\n", name,
                        static_cast<const char*>(Shown(before[i])),
                        static_cast<const char*>(Shown(after)),
                        static_cast<const char*>(Shown(offered)));
        }
    }
    for (const CString& entry : drivers) {
        ReportDriver(StrBefore(entry, "|"));
    }
    if (pending.empty()) {
        std::printf("  nothing waits for the next start of Windows\n");
        return 0;
    }
    std::printf("  waiting for the next start of Windows:\n");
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
    for (const CString& f : files) {
        std::printf("  %s in %s is now version %s\n", static_cast<const char*>(f),
                    static_cast<const char*>(systemDir),
                    static_cast<const char*>(Shown(GetFileVersionString(JoinPath(systemDir, f)))));
    }
    return 0;
}
