// Runs tamrock on the example setup and tells, in a few lines, what it did: which
// listed files were installed or left alone and why, which drivers are registered
// with which values, and whether anything waits for the next start of Windows.
//
//   demo_report.exe <setup directory>
// The setup directory holds tamrock.exe, its two list files and SETUP.INI.
#include "setup/install/file_version.h"
#include "setup/paths/path_text.h"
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
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        std::printf("  driver \"%s\": NOT registered\n", static_cast<const char*>(description));
        return;
    }
    std::printf("  driver \"%s\": registered under HKLM\\%s\n",
                static_cast<const char*>(description), static_cast<const char*>(key));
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
    RegCloseKey(handle);
}

void ReportNextStart() {
    HKEY handle = nullptr;
    DWORD size = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ, &handle) == ERROR_SUCCESS) {
        if (RegQueryValueExA(handle, "PendingFileRenameOperations", nullptr, nullptr, nullptr,
                             &size) != ERROR_SUCCESS) {
            size = 0;
        }
        RegCloseKey(handle);
    }
    std::printf("  replacement at the next start of Windows: %s\n",
                size > 2 ? "scheduled (a listed file was in use)" : "none scheduled");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_report <setup directory>\n");
        return 2;
    }
    const CString setupDir = argv[1];
    const CString systemDir = SystemDirectory();
    const std::vector<CString> files = ListEntries(JoinPath(setupDir, "ODBCFile.dat"));
    const std::vector<CString> drivers = ListEntries(JoinPath(setupDir, "ODBCSrce.dat"));

    std::vector<CString> before;
    for (const CString& f : files) {
        before.push_back(GetFileVersionString(JoinPath(systemDir, f)));
    }

    const std::string commandLine =
        std::string("\"") + static_cast<const char*>(JoinPath(setupDir, "tamrock.exe")) + "\" " +
        static_cast<const char*>(setupDir) + " | C:\\demo\\admin | " +
        static_cast<const char*>(JoinPath(setupDir, "SETUP.INI")) + " | ";
    std::printf("Running: %s\n", commandLine.c_str());
    test::RunResult run;
    std::vector<std::string> boxes;
    {
        test::MessageBoxWatcher watcher;
        run = test::RunProgram(commandLine, 60000);
        boxes = watcher.Texts();
    }
    std::printf("\nWhat tamrock did (exit code %lu%s):\n", run.exitCode,
                run.finished ? "" : ", did not finish in time");
    for (const std::string& text : boxes) {
        std::printf("  message box \"Tamrock\": %s\n", text.c_str());
    }
    if (boxes.empty()) {
        std::printf("  no message box\n");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const CString& f = files[i];
        const CString offered = GetFileVersionString(JoinPath(setupDir, f));
        const CString after = GetFileVersionString(JoinPath(systemDir, f));
        const char* name = f;
        if (after == offered && before[i] != offered) {
            std::printf("  installed %s %s into %s (the system had %s)\n", name,
                        static_cast<const char*>(offered), static_cast<const char*>(systemDir),
                        static_cast<const char*>(Shown(before[i])));
        } else if (after == before[i] && !before[i].IsEmpty()) {
            std::printf("  left %s alone: the system's %s is %s than the setup's %s\n", name,
                        static_cast<const char*>(before[i]),
                        CompareVersions(before[i], offered) > 0 ? "newer" : "the same or newer",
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
    ReportNextStart();
    return 0;
}
