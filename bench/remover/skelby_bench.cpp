// Deleting 10,000 matching files in one directory: skelby.exe against the system's own
// "cmd /c del /f /q /a:-d", and with backups against a copy loop of cmd followed by the
// same del. Every run gets freshly made files; whole process runs are timed, start-up
// included, and the median of the rounds is printed. Under Wine, making a new file in a
// large directory costs milliseconds (its case-insensitive name lookup reads the
// directory), so the runs with backups take minutes and get one round.
#include "bench/common/bench_clock.h"
#include "setup/system/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;

void MakeFiles(const std::string& directory) {
    const std::string content(100, 'x');
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\f%05d.tmp", i);
        test::WriteFileBytes(directory + name, content);
    }
}

// Names in directory that match pattern (files only).
int Count(const std::string& directory, const char* pattern) {
    int count = 0;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((directory + "\\" + pattern).c_str(), &entry));
    if (!search.IsValid()) {
        return 0;
    }
    do {
        count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    } while (FindNextFileA(search.Get(), &entry));
    return count;
}

// Seconds for the command lines, run one after the other on fresh files; checks that
// no .tmp file is left and that backups (when expected) are all there.
double TimeRun(const std::vector<std::string>& commandLines, bool backups) {
    test::TempDir directory;
    MakeFiles(directory.Path());
    const double start = bench::Now();
    for (std::string commandLine : commandLines) {
        const std::string marker = "<D>";
        for (size_t at; (at = commandLine.find(marker)) != std::string::npos;) {
            commandLine.replace(at, marker.size(), directory.Path());
        }
        if (!test::RunProgram(commandLine, 600000).finished) {
            std::printf("time-out: %s\n", commandLine.c_str());
        }
    }
    const double seconds = bench::Now() - start;
    const int left = Count(directory.Path(), "*.tmp");
    const int copies = Count(directory.Path(), "*.bak");
    if (left != 0 || copies != (backups ? kFiles : 0)) {
        std::printf("  unexpected result: %d .tmp left, %d .bak made\n", left, copies);
    }
    return seconds;
}

void Compare(const char* title, int rounds, const std::vector<std::string>& skelby,
             const std::vector<std::string>& system, bool backups) {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(TimeRun(skelby, backups));
        theirs.push_back(TimeRun(system, backups));
    }
    const double a = bench::Median(ours);
    const double b = bench::Median(theirs);
    std::printf("%s (%d round%s)\n", title, rounds, rounds == 1 ? "" : "s");
    std::printf("  skelby  %8.3f s  %7.1f us/file\n", a, a * 1e6 / kFiles);
    std::printf("  cmd     %8.3f s  %7.1f us/file\n", b, b * 1e6 / kFiles);
    std::printf("  ratio skelby/cmd %.2f\n", a / b);
}

} // namespace

int main() {
    const std::string skelby = "\"" + test::WinPath(SKELBY_EXE) + "\" ";
    // The temporary directory's path has no blanks: Wine's for expands no wildcard in a
    // quoted set.
    const std::string del = "cmd /c del /f /q /a:-d \"<D>\\*.tmp\"";
    const std::string copyLoop =
        "cmd /c for %f in (<D>\\*.tmp) do @copy /y \"%f\" \"%~dpnf.bak\" >nul";
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%d files of 100 bytes in one directory, whole runs timed, median of the rounds\n",
                kFiles);
    Compare("delete", 3, {skelby + "<D>\\*.tmp"}, {del}, false);
    Compare("backup, then delete", 1, {skelby + "<D>\\*.tmp|TRUE"}, {copyLoop, del}, true);
    return 0;
}
